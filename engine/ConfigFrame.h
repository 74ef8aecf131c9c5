#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/PMU.h"

namespace orvane {

struct ConfigFrameHeader {
    std::uint16_t idCode;  // of the command being answered
    std::uint32_t soc;
    std::uint32_t timeBase;
    std::uint16_t dataRate;
};

// Builds a CFG-2 frame describing every PMU into buffer and returns its
// length, or 0 when the frame would not fit the buffer or its 16-bit
// FRAMESIZE (nothing is then written).
std::size_t BuildConfigFrame(std::span<std::uint8_t> buffer,
                             const std::vector<std::unique_ptr<CPMU>>& pmus,
                             const ConfigFrameHeader& header);

}  // namespace orvane
