#pragma once

#include <cstdint>

namespace orvane {

// What the streaming thread relies on from the clock: its resolution. Linux
// sleeps already have sub-millisecond resolution, so nothing is started or
// raised here; the record only keeps what the clock reports.
class CTimerSetup {
public:
    CTimerSetup();  // fills the record from the monotonic clock's resolution

    // Counts per second of the high-resolution clock; 1000 when it has none.
    std::int64_t m_liFrequency = 1000;
    bool m_bHighResCounter = false;
};

}  // namespace orvane
