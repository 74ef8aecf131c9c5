#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "model/PMU.h"

namespace orvane {

// The header frame's text, ASCII: the program, its version and the stream it serves.
std::string HeaderText(std::span<const std::unique_ptr<CPMU>> pmus, std::uint16_t dataRate,
                       std::uint8_t version);
// The same from the number of PMUs alone, which is all it tells of them.
std::string HeaderText(std::size_t pmuCount, std::uint16_t dataRate, std::uint8_t version);

// Builds a header frame (IEEE C37.118: the common header, free ASCII text, CHK)
// into buffer and returns its length, or 0 when it would not fit the buffer or
// the 16-bit FRAMESIZE.
std::size_t BuildHeaderFrame(std::span<std::uint8_t> buffer, std::uint16_t idCode,
                             std::uint32_t soc, std::string_view text, std::uint8_t version);

}  // namespace orvane
