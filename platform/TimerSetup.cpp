/*
 * Turns the monotonic clock's resolution into counts per second: 1 ns gives 1,000,000,000, 4 ms
 * gives 250.
 */
#include "platform/TimerSetup.h"

#include <time.h>

namespace orvane {

CTimerSetup::CTimerSetup() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0 || res.tv_sec != 0 || res.tv_nsec <= 0) {
        return;
    }
    m_bHighResCounter = true;
    m_liFrequency = 1'000'000'000 / res.tv_nsec;
}

}  // namespace orvane
