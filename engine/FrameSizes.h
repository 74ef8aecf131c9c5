#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/Frame.h"
#include "model/PMU.h"
#include "model/Stat.h"

namespace orvane::frame {

// The one place where frame sizes are computed: the data and CFG-2 builders, the
// Create step's figures and any reader of our frames agree because they all ask
// here (a strict reader drops a data frame whose size differs from what the
// CFG-2 announces).

struct PmuShape {
    std::size_t phasors;
    std::size_t analogs;
    std::size_t digitals;
    std::uint16_t format = format::kSimulated;  // FORMAT: which values are floats
};

// Every PMU the Create step builds: six phasors, three analog values, one digital word.
inline constexpr PmuShape kCreateShape{6, 3, 1};

inline constexpr std::size_t kChannelNameBytes = 16;
inline constexpr std::size_t kBitsPerDigitalWord = 16;

// STAT, phasors, FREQ and DFREQ, analog values, digital words: each value two
// 16-bit integers or 32-bit floats as FORMAT says (a phasor is two values).
constexpr std::size_t DataBlockSize(const PmuShape& shape) {
    const std::size_t phasor = (shape.format & format::kPhasorFloat) ? 8 : 4;
    const std::size_t freq = (shape.format & format::kFreqFloat) ? 4 : 2;
    const std::size_t analog = (shape.format & format::kAnalogFloat) ? 4 : 2;
    return 2 + phasor * shape.phasors + 2 * freq + analog * shape.analogs + 2 * shape.digitals;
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
    return {pmu.m_nPhasors, pmu.m_nAnalogs, pmu.m_nDigitals, pmu.m_wFormat};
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

// The largest count of leading PMUs of this set whose CFG-1 or CFG-2 frame fits
// the 16-bit FRAMESIZE (the whole set when it fits).
inline std::size_t ConfigFramePmuLimit(std::span<const std::unique_ptr<CPMU>> pmus) {
    std::size_t size = kConfigFrameFixedSize;
    std::size_t count = 0;
    for (const auto& pmu : pmus) {
        size += ConfigBlockSize(ShapeOf(*pmu));
        if (size > kMaxFrameSize) {
            break;
        }
        ++count;
    }
    return count;
}

// CFG-3 (2011): the header, CONT_IDX and CHK of each frame of the set; the
// payload (TIME_BASE, NUM_PMU, the PMU blocks, DATA_RATE) is cut over as many
// frames as it takes, each within the 16-bit FRAMESIZE.
inline constexpr std::size_t kConfig3FrameOverhead = kHeaderSize + 2 + kChkSize;
inline constexpr std::size_t kConfig3MaxPayload = kMaxFrameSize - kConfig3FrameOverhead;

// STN, IDCODE, G_PMU_ID, FORMAT, PHNMR, ANNMR, DGNMR, the length-prefixed
// names, PHSCALE, ANSCALE, DIGUNIT, PMU_LAT, PMU_LON, PMU_ELEV, SVC_CLASS,
// WINDOW, GRP_DLY, FNOM, CFGCNT.
std::size_t Config3BlockSize(const CPMU& pmu);
std::size_t Config3PayloadSize(std::span<const std::unique_ptr<CPMU>> pmus);
// Every frame of the set together.
std::size_t Config3FramesSize(std::span<const std::unique_ptr<CPMU>> pmus);

}  // namespace orvane::frame
