/*
 * Grades the machine's clock from the kernel's state and marks frames with the grade. QualityOf
 * turns the estimated error into the two codes, WithClockQuality puts the result into a STAT word,
 * and Describe words it for the log. The functions keep no state.
 */
#include "engine/ClockQuality.h"

#include <cstdio>

#include "engine/Frame.h"
#include "model/Stat.h"

namespace orvane {

ClockQuality QualityOf(const KernelClockState& clock) {
    if (!clock.synchronised || clock.estimatedErrorUs < 0) {
        // The struct's defaults are the marks of an unreliable clock; a negative error estimate
        // counts as one too.
        return {};
    }
    ClockQuality q;
    q.syncError = false;
    // FRACSEC codes 4 to 11: within 1 us, 10 us ... 10 s.
    q.timeQuality = 15;
    std::int64_t bound = 1;
    // An error of 50 us passes the bounds 1 and 10 and stops at 100, which is code 6.
    for (std::int32_t code = 4; code <= 11; ++code, bound *= 10) {
        if (clock.estimatedErrorUs <= bound) {
            q.timeQuality = code;
            break;
        }
    }
    // STAT codes 2 to 6: below 1 us, 10 us ... 10 ms; 7 beyond. The kernel
    // counts whole microseconds, so 0 is the finest it tells (below 1 us).
    q.statTimeQuality = 7;
    // The bounds start over, and here they are strict: 10 us gets FRACSEC code 5 above, but STAT
    // code 4, since it isn't below 10.
    bound = 1;
    for (std::uint16_t code = 2; code <= 6; ++code, bound *= 10) {
        if (clock.estimatedErrorUs < bound) {
            q.statTimeQuality = code;
            break;
        }
    }
    return q;
}

std::string Describe(const ClockQuality& quality) {
    char line[120];
    std::snprintf(line, sizeof line, "System clock %s: time quality %d, STAT time quality %u",
                  quality.syncError ? "not synchronised" : "synchronised", quality.timeQuality,
                  static_cast<unsigned>(quality.statTimeQuality));
    return line;
}

std::uint16_t WithClockQuality(std::uint16_t stat, const ClockQuality& quality,
                               std::uint8_t version) {
    // The sync-error flag below is set or cleared for both versions; just the time quality depends
    // on the version.
    const unsigned statTimeQuality =
        version == frame::kVersion2011 ? quality.statTimeQuality : 0u;
    return stat::WithPmuTimeQuality(stat::WithFlag(stat, stat::kSyncError, quality.syncError),
                                    statTimeQuality);
}

}  // namespace orvane
