#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/Frame.h"
#include "model/PMU.h"

namespace orvane::frame {

// The one place where frame sizes are computed: the data and CFG-2 builders, the
// Create step's figures and any reader of our frames agree because they all ask
// here (a strict reader drops a data frame whose size differs from what the
// CFG-2 announces).

struct PmuShape {
    std::size_t phasors;
    std::size_t analogs;
    std::size_t digitals;
};

// Every PMU the Create step builds: six phasors, three analog values, one digital word.
inline constexpr PmuShape kCreateShape{6, 3, 1};

inline constexpr std::size_t kChannelNameBytes = 16;
inline constexpr std::size_t kBitsPerDigitalWord = 16;

// STAT, polar float phasors, float FREQ and DFREQ, float analog values, digital words.
constexpr std::size_t DataBlockSize(const PmuShape& shape) {
    return 2 + 8 * shape.phasors + 4 + 4 + 4 * shape.analogs + 2 * shape.digitals;
}

// STN, IDCODE, FORMAT, PHNMR, ANNMR, DGNMR, the channel names (sixteen per digital
// word), PHUNIT, ANUNIT, DIGUNIT, FNOM, CFGCNT.
constexpr std::size_t ConfigBlockSize(const PmuShape& shape) {
    return 16 + 2 + 2 + 2 + 2 + 2 +
           kChannelNameBytes *
               (shape.phasors + shape.analogs + kBitsPerDigitalWord * shape.digitals) +
           4 * shape.phasors + 4 * shape.analogs + 4 * shape.digitals + 2 + 2;
}

// Header and CHK.
inline constexpr std::size_t kDataFrameFixedSize = kHeaderSize + kChkSize;
// Header, TIME_BASE, NUM_PMU, DATA_RATE and CHK.
inline constexpr std::size_t kConfigFrameFixedSize = kHeaderSize + 4 + 2 + 2 + kChkSize;

// Sizes for pmuCount PMUs of the Create shape. Signed, so that any count typed
// on the form yields a figure (24 and 16 for none).
constexpr std::int64_t DataFrameSize(std::int64_t pmuCount) {
    return static_cast<std::int64_t>(kDataFrameFixedSize) +
           pmuCount * static_cast<std::int64_t>(DataBlockSize(kCreateShape));
}
constexpr std::int64_t ConfigFrameSize(std::int64_t pmuCount) {
    return static_cast<std::int64_t>(kConfigFrameFixedSize) +
           pmuCount * static_cast<std::int64_t>(ConfigBlockSize(kCreateShape));
}

// The largest count of Create-shape PMUs whose CFG-2 frame fits the 16-bit FRAMESIZE.
inline constexpr std::int64_t kMaxPmuCount =
    (static_cast<std::int64_t>(kMaxFrameSize) - static_cast<std::int64_t>(kConfigFrameFixedSize)) /
    static_cast<std::int64_t>(ConfigBlockSize(kCreateShape));

// The shape a PMU's frames carry: PHNMR, ANNMR and DGNMR as the CFG-2 frame
// announces them.
inline PmuShape ShapeOf(const CPMU& pmu) {
    return {pmu.m_nPhasors, pmu.m_nAnalogs, pmu.m_nDigitals};
}

// Sizes of the frames that describe and carry this PMU set, whatever its shapes.
inline std::size_t DataFrameSize(std::span<const std::unique_ptr<CPMU>> pmus) {
    std::size_t size = kDataFrameFixedSize;
    for (const auto& pmu : pmus) {
        size += DataBlockSize(ShapeOf(*pmu));
    }
    return size;
}
inline std::size_t ConfigFrameSize(std::span<const std::unique_ptr<CPMU>> pmus) {
    std::size_t size = kConfigFrameFixedSize;
    for (const auto& pmu : pmus) {
        size += ConfigBlockSize(ShapeOf(*pmu));
    }
    return size;
}

}  // namespace orvane::frame
