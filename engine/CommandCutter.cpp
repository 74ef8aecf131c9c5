#include "engine/CommandCutter.h"

#include "engine/Frame.h"

namespace orvane {
namespace {
// CMD follows the common header; a frame must reach past it to carry one.
constexpr std::size_t kCmdOffset = frame::kHeaderSize;
constexpr std::size_t kMinCommandFrame = kCmdOffset + 2;
constexpr std::size_t kSizeFieldEnd = frame::kFrameSizeOffset + 2;
}  // namespace

CutResult CutCommandFrame(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != frame::kSyncByte) {
        ++at;
    }
    if (bytes.size() - at < kSizeFieldEnd) {
        // Only skipped bytes, or a start whose FRAMESIZE has not arrived.
        return {at, std::nullopt, std::nullopt};
    }
    const std::span<const std::uint8_t> rest = bytes.subspan(at);
    const std::size_t size = frame::GetU16(rest.data() + frame::kFrameSizeOffset);
    if (size < kSizeFieldEnd) {
        // Such a frame ends with its FRAMESIZE field.
        return {at + kSizeFieldEnd, std::nullopt, std::nullopt};
    }
    if (rest.size() < size) {
        return {at, std::nullopt, std::nullopt};
    }
    CutResult result{at + size, std::nullopt, std::nullopt};
    if (size >= frame::kIdCodeOffset + 2) {
        result.idCode = frame::GetU16(rest.data() + frame::kIdCodeOffset);
    }
    const bool isCommand = frame::TypeOfSync(rest[1]) == frame::FrameType::Command;
    if (!isCommand || size < kMinCommandFrame) {
        return result;
    }
    const bool hasChk = size >= kMinCommandFrame + frame::kChkSize;
    result.command = ReceivedCommand{
        frame::GetU16(rest.data() + frame::kIdCodeOffset),
        frame::GetU16(rest.data() + kCmdOffset),
        hasChk && frame::GetU16(rest.data() + size - frame::kChkSize) ==
                      frame::ComputeCRC(rest.first(size - frame::kChkSize)),
        hasChk ? size - kMinCommandFrame - frame::kChkSize : 0,
    };
    return result;
}

}  // namespace orvane
