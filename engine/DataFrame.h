#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "model/Generators.h"
#include "model/PMU.h"

namespace orvane {

// IDCODE of every data frame.
inline constexpr std::uint16_t kDataFrameIdCode = 1;

// Builds one data frame into buffer: one block per PMU carrying its values as
// they were before this frame, then steps every magnitude, angle and frequency
// and the digital counters. Returns the frame's length, or 0 (nothing built,
// nothing stepped) when the frame would not fit the buffer or the 16-bit
// FRAMESIZE. Allocates nothing.
std::size_t BuildDataFrame(std::span<std::uint8_t> buffer,
                           std::span<const std::unique_ptr<CPMU>> pmus, std::int32_t timeQuality,
                           std::uint32_t fraction, std::uint32_t soc,
                           const SimulationParams& params, RandomSource& random);

}  // namespace orvane
