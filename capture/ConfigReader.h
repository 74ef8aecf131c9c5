#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/FrameLayout.h"

namespace orvane::capture {

// What a configuration frame says about the data frames that follow it.
struct ConfigContent {
    FrameLayout layout;         // version, IDCODE, TIME_BASE and each PMU's block
    std::int16_t dataRate = 0;  // DATA_RATE: frames per second, or seconds per frame if negative
    std::size_t dataFrameSize = 0;  // what a data frame of this configuration measures
};

// Reads a whole CFG-1 or CFG-2 frame (CHK already checked); nothing when its
// fields do not add up to its FRAMESIZE.
std::optional<ConfigContent> ReadConfig2(std::span<const std::uint8_t> frame);

// Reads the joined CFG-3 payload (TIME_BASE ... DATA_RATE, the pieces between
// CONT_IDX and CHK of each frame of one configuration), with the common header
// of its first frame for version and IDCODE.
std::optional<ConfigContent> ReadConfig3(std::span<const std::uint8_t> firstFrame,
                                         std::span<const std::uint8_t> payload);

// The report a data frame's stamp falls on at rate (DATA_RATE), counted from
// the epoch: successive reports differ by one. Nothing for a rate of 0.
std::optional<std::int64_t> ReportIndex(std::uint32_t soc, std::uint32_t fraction,
                                        std::uint32_t timeBase, std::int16_t dataRate);

}  // namespace orvane::capture
