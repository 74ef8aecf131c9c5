#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/FrameSizes.h"

namespace orvane {

struct PhasorValue {
    float fMagnitude;
    float fAngle;  // radians
};

// One PMU's block of a data frame.
struct PmuValues {
    std::uint16_t wStat = 0;
    std::vector<PhasorValue> phasors;
    float fFreq = 0;
    float fDFreq = 0;
    std::vector<float> analogs;
    std::vector<std::uint16_t> digitals;
};

struct DataFrameValues {
    std::uint32_t soc = 0;
    std::uint32_t fraction = 0;  // FRACSEC without its time-quality byte
    int nTimeQuality = 0;
    std::vector<PmuValues> pmus;
};

// Reads a data frame whose PMU blocks all have shape (float polar phasors,
// float FREQ, DFREQ and analog values, as our CFG-2 announces them). Nothing
// when the bytes are not one whole data frame of that shape.
std::optional<DataFrameValues> DecodeDataFrame(std::span<const std::uint8_t> bytes,
                                               const frame::PmuShape& shape);

// A STAT word as a reader wants it: the flags that are set, by name, then the
// unlocked time and trigger reason codes ("ok" for a clear word).
std::string DescribeStat(std::uint16_t wStat);

}  // namespace orvane
