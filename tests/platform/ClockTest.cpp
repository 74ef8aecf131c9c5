#include "platform/Clock.h"
#include "platform/TimerSetup.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace orvane;

TEST(Clock, TickCountAdvancesWithSleep) {
    const std::uint32_t start = GetTickCount();
    Sleep(30);
    const std::uint32_t spent = GetTickCount() - start;  // unsigned: right across a wrap
    EXPECT_GE(spent, 30u);
    EXPECT_LT(spent, 5000u);
}

TEST(Clock, CalendarSecondsIsUnixTime) {
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = CalendarSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    // The finer reading is the same calendar: its whole seconds agree.
    const std::int64_t nanoseconds = CalendarNanoseconds();
    EXPECT_GE(nanoseconds / 1000000000, now);
    EXPECT_LE(nanoseconds / 1000000000, before + 2);
}

TEST(TimerSetup, ReportsTheMonotonicClockResolution) {
    CTimerSetup setup;
    EXPECT_TRUE(setup.m_bHighResCounter);
    // Linux reports nanosecond resolution for the monotonic clock.
    EXPECT_GE(setup.m_liFrequency, 1000);
}
