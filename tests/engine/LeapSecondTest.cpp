/*
 * Checks the leap-second rules as plain arithmetic on UTC seconds, without reading a clock. A
 * table gives the bits expected at offsets from one midnight, the instant just after the leap.
 * Further cases decide whether a jump of the clock is the announced leap, and turn dates into the
 * midnight that ends them.
 */
#include "engine/LeapSecond.h"

#include <gtest/gtest.h>

#include "engine/Frame.h"

using namespace orvane;

namespace {

constexpr std::int64_t kNewYear2027 = 1798761600;  // 2027-01-01 00:00:00 UTC
constexpr std::int64_t kNs = 1000000000;

// An offset of 0 is the first second after the leap, so negative offsets lie before it.
struct BitsCase {
    const char* name;
    bool remove;
    std::int64_t soc;  // from the leap's `at`
    std::uint8_t bits;
};

class LeapBitsAt : public ::testing::TestWithParam<BitsCase> {};

}  // namespace

TEST_P(LeapBitsAt, PendingTheMinuteBeforeOccurredTheDayAfter) {
    const BitsCase& c = GetParam();
    EXPECT_EQ(LeapBits(LeapSecond{kNewYear2027, c.remove}, kNewYear2027 + c.soc), c.bits);
}

// The cases sit on both sides of each edge: pending from -60 to -1, occurred from 0 to 86399,
// nothing at -61 or 86400. A deleted second adds kDelete only while one of the other two bits is
// set.
INSTANTIATE_TEST_SUITE_P(
    LeapSecond, LeapBitsAt,
    ::testing::Values(
        BitsCase{"LongBefore", false, -61, 0},
        BitsCase{"MinuteBefore", false, -60, frame::leap::kPending},
        BitsCase{"LastSecond", false, -1, frame::leap::kPending},
        BitsCase{"SecondAfter", false, 0, frame::leap::kOccurred},
        BitsCase{"DayAfter", false, 86399, frame::leap::kOccurred},
        BitsCase{"DayGone", false, 86400, 0},
        BitsCase{"DeletedPending", true, -30, frame::leap::kPending | frame::leap::kDelete},
        BitsCase{"DeletedOccurred", true, 5, frame::leap::kOccurred | frame::leap::kDelete},
        BitsCase{"DeletedLongBefore", true, -100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeapSecond, NoneAnnouncedSetsNoBit) {
    EXPECT_EQ(LeapBits(std::nullopt, kNewYear2027), 0);
}

// The arguments are the size of the jump and the time read after it, both in nanoseconds.
TEST(LeapSecond, OnlyTheAnnouncedStepIsTheLeap) {
    const LeapSecond inserted{kNewYear2027, false};
    const LeapSecond deleted{kNewYear2027, true};
    // A tenth of a second: the first case is 3 ms off a whole second and read 20 ms late, and
    // still counts.
    const std::int64_t tolerance = kNs / 10;
    // The repeated 23:59:59, read a little after the step.
    EXPECT_TRUE(
        IsLeapStep(inserted, -kNs + 3000000, (kNewYear2027 - 1) * kNs + 20000000, tolerance));
    EXPECT_FALSE(IsLeapStep(inserted, kNs, kNewYear2027 * kNs, tolerance));         // wrong way
    EXPECT_FALSE(IsLeapStep(inserted, -kNs, (kNewYear2027 - 2) * kNs, tolerance));  // wrong second
    EXPECT_FALSE(IsLeapStep(inserted, -2 * kNs, (kNewYear2027 - 1) * kNs, tolerance));  // too far
    // A deleted 23:59:59 sends the clock forward from 23:59:58 straight to midnight.
    EXPECT_TRUE(IsLeapStep(deleted, kNs, kNewYear2027 * kNs + 1000, tolerance));
    EXPECT_FALSE(IsLeapStep(deleted, kNs, (kNewYear2027 + 1) * kNs, tolerance));
}

TEST(LeapSecond, DaysEndAtUtcMidnight) {
    EXPECT_EQ(NextUtcMidnight(kNewYear2027 - 1), kNewYear2027);
    // Midnight itself belongs to the day it begins, so the next one is a full 86400 s later.
    EXPECT_EQ(NextUtcMidnight(kNewYear2027), kNewYear2027 + 86400);
    EXPECT_EQ(EndOfUtcDay("2026-12-31"), kNewYear2027);
    EXPECT_EQ(EndOfUtcDay("2028-02-29"), 1835481600);  // 2028-03-01
    for (const char* bad : {"2027-02-29", "2026-13-01", "2026-12-32", "26-12-31", "2026/12/31",
                            "2026-12-3x", "1969-12-31", ""}) {
        EXPECT_FALSE(EndOfUtcDay(bad)) << bad;
    }
    EXPECT_EQ(Describe(LeapSecond{kNewYear2027, false}),
              "one second inserted before 2027-01-01 00:00:00 UTC");
    // 3725 s is 1 h 2 min 5 s: the time of day is printed from the value, not assumed to be
    // midnight.
    EXPECT_EQ(Describe(LeapSecond{kNewYear2027 + 3725, true}),
              "one second deleted before 2027-01-01 01:02:05 UTC");
}
