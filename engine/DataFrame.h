#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/Frame.h"
#include "model/Generators.h"
#include "model/PMU.h"
#include "scenario/SignalModel.h"

namespace orvane {

// IDCODE of every data frame.
inline constexpr std::uint16_t kDataFrameIdCode = 1;

// What a stream sets beyond the Create step's: protocol version, leap-second
// bits of FRACSEC (2011) and the data stream's IDCODE.
struct DataFrameOptions {
    std::uint8_t version = frame::kVersion;
    std::uint8_t leapSecond = 0;
    std::uint16_t idCode = kDataFrameIdCode;
};

// Builds one data frame into buffer: one block per PMU carrying its values as
// they were before this frame in the PMU's FORMAT (integers scaled through
// PHUNIT and ANUNIT, FREQ as the deviation from nominal in mHz, DFREQ x 100),
// then steps every magnitude, angle and frequency and the digital counters. Returns the frame's
// length, or 0 (nothing built, nothing stepped) when the frame would not fit the buffer or the
// 16-bit FRAMESIZE. Allocates nothing.
std::size_t BuildDataFrame(std::span<std::uint8_t> buffer,
                           std::span<const std::unique_ptr<CPMU>> pmus, std::int32_t timeQuality,
                           std::uint32_t fraction, std::uint32_t soc,
                           const SimulationParams& params, RandomSource& random,
                           const DataFrameOptions& options = {});

// What one bit of an integer analog value is worth for ANUNIT's signed 24-bit
// factor: factor x 10^-5; with a factor of 0 there is nothing to scale by, and
// the value goes as it is. CFG-3 gives the same as ANSCALE.
double AnalogPerBit(std::int32_t factor);

// Builds one data frame as BuildDataFrame does, but with each PMU's values
// given: samples[k] and STAT | extraStat[k] for pmus[k]. Steps nothing, draws
// nothing. Integer analog values are divided by AnalogPerBit of ANUNIT's
// factor. Returns 0 when the frame would not fit or the spans do not match the
// PMU set.
std::size_t BuildSampledDataFrame(std::span<std::uint8_t> buffer,
                                  std::span<const std::unique_ptr<CPMU>> pmus,
                                  std::int32_t timeQuality, std::uint32_t fraction,
                                  std::uint32_t soc, std::span<const scenario::PmuSample> samples,
                                  std::span<const std::uint16_t> extraStat,
                                  const DataFrameOptions& options = {});

}  // namespace orvane
