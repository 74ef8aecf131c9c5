#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/Frame.h"
#include "engine/FrameLayout.h"

namespace orvane {

struct PhasorValue {
    float fMagnitude;  // volts or amperes
    float fAngle;      // radians
};

// One PMU's block of a data frame, in engineering units whatever its FORMAT.
struct PmuValues {
    std::uint16_t wStat = 0;
    std::vector<PhasorValue> phasors;
    float fFreq = 0;   // Hz
    float fDFreq = 0;  // Hz/s
    std::vector<float> analogs;
    std::vector<std::uint16_t> digitals;
};

struct DataFrameValues {
    std::uint8_t version = frame::kVersion;
    std::uint32_t soc = 0;
    std::uint32_t fraction = 0;  // FRACSEC without its time-quality byte
    int nTimeQuality = 0;
    std::vector<PmuValues> pmus;
};

// What a data frame of this layout measures: one PMU's block, and the whole
// frame with its header and CHK.
std::size_t DataBlockSizeOf(const PmuLayout& pmu);
std::size_t DataFrameSizeOf(const FrameLayout& layout);

// Walks a data frame by the stream's layout: each PMU block in its own FORMAT
// (16-bit integers scaled by PHUNIT, ANUNIT and FNOM, or floats; polar or
// rectangular), 2005 or 2011 SYNC. Nothing when the bytes are not one whole
// data frame of that stream: SYNC, FRAMESIZE, IDCODE or CHK disagree.
std::optional<DataFrameValues> ReadDataFrame(std::span<const std::uint8_t> bytes,
                                             const FrameLayout& layout);

}  // namespace orvane
