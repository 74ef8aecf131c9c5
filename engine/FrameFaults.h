#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::frame {

// Deliberate damage to finished frames, for testing how a PDC copes. Each
// takes a whole frame as a builder wrote it (FRAMESIZE and CHK right).

// Inverts CHK, so that it can never match the frame's bytes. A frame shorter
// than a CHK is left alone.
void CorruptCheckWord(std::span<std::uint8_t> frame);

// Adds delta to FRAMESIZE (modulo 16 bits) and writes CHK anew over the changed
// bytes, so that the size is the only fault. A frame shorter than a header is
// left alone.
void SetWrongFrameSize(std::span<std::uint8_t> frame, std::int32_t delta);

// How many bytes of a frame of `length` bytes a truncated send keeps: cutBytes
// fewer (half the frame for 0), and at least one byte.
std::size_t TruncatedLength(std::size_t length, std::uint32_t cutBytes);

}  // namespace orvane::frame
