#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A leap second announced for the stream. `at` is the SOC of the first second
// after it: the UTC midnight that ends the day which gains (or loses) a second.
// An inserted second (23:59:60) carries the SOC of the second before it again,
// as the machine's clock repeats it; a deleted one (23:59:59) does not exist.
struct LeapSecond {
    std::int64_t at = 0;
    bool remove = false;  // the second is deleted, not inserted

    bool operator==(const LeapSecond&) const = default;
};

// The FRACSEC leap-second bits of a report stamped with soc (frame::leap):
// pending in the minute up to the leap, the inserted second included, and
// cleared in the second after it; occurred for a day from there; the
// direction while either is set.
std::uint8_t LeapBits(const std::optional<LeapSecond>& leap, std::int64_t soc);

// Whether a step of the calendar by stepNs, read as calendarNs, is the leap
// second itself: a step back (inserted) or forward (deleted) of one second,
// within tolerance, that leaves the calendar in the second just before
// `at` (inserted) or at `at` (deleted).
bool IsLeapStep(const LeapSecond& leap, std::int64_t stepNs, std::int64_t calendarNs,
                std::int64_t toleranceNs);

// The SOC of the UTC midnight that ends the day holding the calendar second t.
std::int64_t NextUtcMidnight(std::int64_t t);

// "one second inserted before 2027-01-01 00:00:00 UTC" and the like.
std::string Describe(const LeapSecond& leap);

// Reads "YYYY-MM-DD": a leap second at the end of that UTC day; the SOC of the
// midnight after it, or nothing when the text is not such a date.
std::optional<std::int64_t> EndOfUtcDay(std::string_view date);

}  // namespace orvane
