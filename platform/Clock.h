#pragma once

#include <cstdint>

namespace orvane {

// Milliseconds since an arbitrary start, as a 32-bit count that wraps after
// about 49.7 days; differences taken in unsigned 32-bit arithmetic stay right
// across the wrap.
std::uint32_t GetTickCount();

// Whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t CalendarSeconds();

// Nanoseconds since 1970-01-01 00:00:00 UTC, for comparisons finer than a second.
std::int64_t CalendarNanoseconds();

void Sleep(std::uint32_t ms);

}  // namespace orvane
