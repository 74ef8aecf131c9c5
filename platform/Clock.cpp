/*
 * Reads the standard clocks: the tick count comes from the steady clock, which setting the system
 * time does not move, and the calendar figures come from the system clock, which can jump.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace orvane {

std::uint32_t GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits: 4294967301 ms gives 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::int64_t CalendarSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

std::int64_t CalendarNanoseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

void Sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace orvane
