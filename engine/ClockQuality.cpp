#include "engine/ClockQuality.h"

#include <cstdio>

namespace orvane {

ClockQuality QualityOf(const KernelClockState& clock) {
    if (!clock.synchronised || clock.estimatedErrorUs < 0) {
        return {};
    }
    ClockQuality q;
    q.syncError = false;
    // FRACSEC codes 4 to 11: within 1 us, 10 us ... 10 s.
    q.timeQuality = 15;
    std::int64_t bound = 1;
    for (std::int32_t code = 4; code <= 11; ++code, bound *= 10) {
        if (clock.estimatedErrorUs <= bound) {
            q.timeQuality = code;
            break;
        }
    }
    // STAT codes 2 to 6: below 1 us, 10 us ... 10 ms; 7 beyond. The kernel
    // counts whole microseconds, so 0 is the finest it tells (below 1 us).
    q.statTimeQuality = 7;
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

}  // namespace orvane
