#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvane::fleet {

// One IEEE C37.118 command frame as a PDC sent it, taken out of its byte stream.
struct CommandFrame {
    std::uint16_t idCode;
    std::uint16_t cmd;
    bool chkGood;              // CHK covers every byte before it
    std::size_t extendedSize;  // bytes between CMD and CHK (EXTFRAME)
};

// Cuts the next frame out of bytes, which a PDC connection has received and
// not yet used. Bytes before a SYNC byte are skipped. Returns how many bytes
// are used up (the frame and what was skipped before it) and the frame when it
// is a command frame long enough to hold CMD; a frame of another type, or too
// short, is used up and yields nothing. Returns 0 used bytes when the frame is
// not complete yet: the caller keeps the bytes and adds the next ones.
struct CutResult {
    std::size_t used = 0;
    std::optional<CommandFrame> command;
};
CutResult CutCommandFrame(std::span<const std::uint8_t> bytes);

}  // namespace orvane::fleet
