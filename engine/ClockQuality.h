#pragma once

#include <cstdint>
#include <string>

#include "platform/KernelClock.h"

namespace orvane {

// The time-quality marks of every frame, chosen from the machine's clock.
struct ClockQuality {
    std::int32_t timeQuality = 15;      // FRACSEC message time-quality code
    std::uint16_t statTimeQuality = 7;  // STAT bits 8-6 (IEEE C37.118-2011)
    bool syncError = true;              // STAT bit 13

    bool operator==(const ClockQuality&) const = default;
};

// An unsynchronised clock is unreliable: code 15 (clock failure), STAT time
// quality 7 (unknown) and the sync error. A synchronised one is marked by the
// kernel's estimated error: the smallest FRACSEC bound (code 4 within 1 us, 5
// within 10 us ... 11 within 10 s) and STAT bound (2 below 1 us ... 6 below
// 10 ms, 7 beyond) that holds it. Code 0 (locked to a UTC-traceable source)
// is never claimed: the kernel cannot vouch for its source.
ClockQuality QualityOf(const KernelClockState& clock);

// A PMU's STAT word marked with the quality: the sync-error bit (13), and
// bits 8-6 on a 2011 stream only (IEEE C37.118-2005 reserves them as zero,
// and some 2005 PDCs refuse a frame that sets them).
std::uint16_t WithClockQuality(std::uint16_t stat, const ClockQuality& quality,
                               std::uint8_t version);

// One line for the event log.
std::string Describe(const ClockQuality& quality);

}  // namespace orvane
