#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wire/DataFrameReader.h"
#include "engine/FrameLayout.h"
#include "engine/FrameSizes.h"

namespace orvane {

// Reads a data frame whose PMU blocks all have shape, as many as its
// FRAMESIZE holds, by the IDCODE and version it carries: the frames of the
// Create step's stream. A stream of its own shapes is read by its layout
// (ReadDataFrame). Nothing when the bytes are not one whole data frame of
// that shape.
std::optional<DataFrameValues> DecodeDataFrame(std::span<const std::uint8_t> bytes,
                                               const frame::PmuShape& shape);

// A STAT word as a reader wants it: the flags that are set, by name, then the
// unlocked time and trigger reason codes ("ok" for a clear word).
std::string DescribeStat(std::uint16_t wStat);

}  // namespace orvane
