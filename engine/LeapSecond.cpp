#include "engine/LeapSecond.h"

#include <charconv>
#include <cstdio>

#include "engine/Frame.h"

namespace orvane {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m;
    unsigned d;
};

Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool ReadNumber(std::string_view text, std::int64_t& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leapYear ? 29 : kDays[m - 1];
}

}  // namespace

std::uint8_t LeapBits(const std::optional<LeapSecond>& leap, std::int64_t soc) {
    if (!leap) {
        return 0;
    }
    std::uint8_t bits = 0;
    if (soc >= leap->at - 60 && soc < leap->at) {
        bits = frame::leap::kPending;
    } else if (soc >= leap->at && soc < leap->at + kDay) {
        bits = frame::leap::kOccurred;
    }
    if (bits != 0 && leap->remove) {
        bits |= frame::leap::kDelete;
    }
    return bits;
}

bool IsLeapStep(const LeapSecond& leap, std::int64_t stepNs, std::int64_t calendarNs,
                std::int64_t toleranceNs) {
    const std::int64_t expected = leap.remove ? kNsPerSecond : -kNsPerSecond;
    if (stepNs < expected - toleranceNs || stepNs > expected + toleranceNs) {
        return false;
    }
    const std::int64_t second = FloorDiv(calendarNs, kNsPerSecond);
    return second == (leap.remove ? leap.at : leap.at - 1);
}

std::int64_t NextUtcMidnight(std::int64_t t) {
    return (FloorDiv(t, kDay) + 1) * kDay;
}

std::string Describe(const LeapSecond& leap) {
    const Civil day = CivilFromDays(FloorDiv(leap.at, kDay));
    const std::int64_t into = leap.at - FloorDiv(leap.at, kDay) * kDay;
    char text[96];
    std::snprintf(text, sizeof text,
                  "one second %s before %04lld-%02u-%02u %02lld:%02lld:%02lld UTC",
                  leap.remove ? "deleted" : "inserted", static_cast<long long>(day.y), day.m, day.d,
                  static_cast<long long>(into / 3600), static_cast<long long>(into / 60 % 60),
                  static_cast<long long>(into % 60));
    return text;
}

std::optional<std::int64_t> EndOfUtcDay(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
        return std::nullopt;
    }
    std::int64_t y = 0;
    std::int64_t m = 0;
    std::int64_t d = 0;
    if (!ReadNumber(date.substr(0, 4), y) || !ReadNumber(date.substr(5, 2), m) ||
        !ReadNumber(date.substr(8, 2), d) || y < 1970 || m < 1 || m > 12 || d < 1 ||
        d > DaysInMonth(y, static_cast<unsigned>(m))) {
        return std::nullopt;
    }
    return (DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + 1) * kDay;
}

}  // namespace orvane
