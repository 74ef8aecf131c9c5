#pragma once

#include <cstdint>
#include <optional>

#include "scenario/Timeline.h"

namespace orvane::scenario {

// What to do with the frame of one report. A data frame carries every PMU of
// the stream, so a fault on any of them hits the whole frame.
struct FrameFaults {
    bool drop = false;
    double delayMs = 0.0;           // send this long after its slot
    bool duplicate = false;         // send it twice
    bool swapWithNext = false;      // hold it back and send it after the next report's frame
    bool corruptCheckWord = false;  // CHK no longer matches
    std::int32_t sizeDelta = 0;     // added to FRAMESIZE (CHK kept right)
    bool truncate = false;          // cut cutBytes from the end (0: half the frame)
    std::uint32_t cutBytes = 0;
    // Written with the frames before and after it, this many to one write of
    // the connection (0: on its own); the block open at the last report of
    // the run goes out with it (closeBlock).
    std::uint32_t framesPerSend = 0;
    bool closeBlock = false;
    bool split = false;           // written in two parts, gapMs apart (a coalesced frame is not)
    std::uint32_t headBytes = 0;  // the first part's size; 0: half the frame
    double gapMs = 0.0;
    std::optional<std::uint32_t> timeQuality;  // replaces the time-quality code

    bool operator==(const FrameFaults&) const = default;
};

// The stream faults planned for report `report` of a stream of pmuCount PMUs.
FrameFaults PlanFrameFaults(const Timeline& timeline, std::int64_t report, std::uint32_t pmuCount);

// STAT bits to set on top of PMU pmuNumber's own in that report: the flags of a
// burst, and bit 10 (configuration change) during the warning before a
// configuration change.
std::uint16_t PlannedStatBits(const Timeline& timeline, std::int64_t report,
                              std::uint32_t pmuNumber);

// The configuration of PMU pmuNumber in force at that report: how many changes
// have happened (CFGCNT goes up by one for each) and the counts that the latest
// of them set; unset counts stay as the station file has them.
struct PlannedConfig {
    std::uint32_t changes = 0;
    std::optional<std::uint16_t> phasors;
    std::optional<std::uint16_t> analogs;
    std::optional<std::uint16_t> digitals;

    bool operator==(const PlannedConfig&) const = default;
};
PlannedConfig PlanConfig(const Timeline& timeline, std::int64_t report, std::uint32_t pmuNumber);

}  // namespace orvane::scenario
