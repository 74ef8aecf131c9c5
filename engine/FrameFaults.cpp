#include "engine/FrameFaults.h"

#include "engine/Frame.h"

namespace orvane::frame {

void CorruptCheckWord(std::span<std::uint8_t> frame) {
    if (frame.size() < kChkSize) {
        return;
    }
    frame[frame.size() - 2] = static_cast<std::uint8_t>(~frame[frame.size() - 2]);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(~frame[frame.size() - 1]);
}

void SetWrongFrameSize(std::span<std::uint8_t> frame, std::int32_t delta) {
    if (frame.size() < kHeaderSize + kChkSize) {
        return;
    }
    const auto size = static_cast<std::uint16_t>(GetU16(frame.data() + kFrameSizeOffset) + delta);
    PutU16(frame.data() + kFrameSizeOffset, size);
    const std::size_t body = frame.size() - kChkSize;
    PutU16(frame.data() + body, ComputeCRC(frame.first(body)));
}

std::size_t TruncatedLength(std::size_t length, std::uint32_t cutBytes) {
    const std::size_t cut = cutBytes == 0 ? length / 2 : cutBytes;
    return cut >= length ? (length == 0 ? 0 : 1) : length - cut;
}

}  // namespace orvane::frame
