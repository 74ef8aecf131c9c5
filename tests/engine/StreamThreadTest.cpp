#include "engine/StreamThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr std::int64_t kT = 1700000000;  // calendar second at the fake clock's origin
using Clock = StreamPort::Clock;

// A port on a simulated clock: sleeps advance it at once to their deadline, a
// send takes sendCost. Nothing waits for real time.
class FakePort : public StreamPort {
  public:
    struct Sent {
        std::uint32_t soc;
        std::uint32_t fraction;
        Clock::duration at;       // since the origin
        std::int64_t calendarNs;  // the calendar at the send
    };

    bool sendData = true;
    bool pdc = true;
    std::uint16_t rate = 30;
    std::int32_t delay = 0;
    Clock::duration sendCost{};
    bool quit = false;
    std::function<void(std::size_t sentSoFar)> afterSend;
    std::function<void()> afterSleep;

    std::vector<Sent> sent;
    int eventSets = 0;
    const Clock::time_point origin = Clock::time_point{} + 1000h;
    Clock::time_point now = origin + 250ms;  // a burst need not start on a whole second

    bool SendDataEnabled() override { return sendData; }
    bool PdcConnected() override { return pdc; }
    std::uint16_t DataRate() override { return rate; }
    std::int32_t DelayMs() override { return delay; }
    PacingSettings pacing;
    PacingSettings Pacing() override { return pacing; }
    std::uint32_t TimeBase() override { return 1000000; }
    void SendFrame(std::uint32_t fraction, std::uint32_t soc) override {
        sent.push_back({soc, fraction, now - origin, CalendarNanoseconds()});
        now += sendCost;
        if (afterSend) {
            afterSend(sent.size());
        }
    }
    void SetStreamEvent() override { ++eventSets; }
    Clock::time_point Now() override { return now; }
    // The calendar runs with the steady clock, moved by calendarStep (a clock step).
    Clock::duration calendarStep{};
    // A leap second as the kernel makes it: from real instant leapRealNs on the
    // calendar reads leapStepNs off (-1 s: the second repeats; +1 s: skipped).
    std::int64_t leapRealNs = 0;
    std::int64_t leapStepNs = 0;
    std::optional<LeapSecond> leap;
    std::optional<LeapSecond> Leap() override { return leap; }
    std::int64_t RealNanoseconds() const {
        return kT * 1000000000 +
               std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin + calendarStep)
                   .count();
    }
    std::int64_t CalendarNanoseconds() override {
        const std::int64_t real = RealNanoseconds();
        return leapStepNs != 0 && real >= leapRealNs ? real + leapStepNs : real;
    }
    std::int64_t CalendarSeconds() {
        const std::int64_t ns = CalendarNanoseconds();
        return ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
    }
    bool SleepUntil(Clock::time_point deadline) override {
        if (quit) {
            return false;
        }
        now = std::max(now, deadline);
        TurnDataOnBy(now);
        if (afterSleep) {
            afterSleep();
        }
        return true;
    }
    // Data goes on at this instant (a PDC's command), within whatever sleep
    // holds it; only the idle sleep of aligned pacing ends there.
    std::optional<Clock::time_point> dataOnAt;
    int idleSleeps = 0;
    void TurnDataOnBy(Clock::time_point instant) {
        if (dataOnAt && *dataOnAt <= instant) {
            sendData = true;
            dataOnAt.reset();
        }
    }
    bool IdleSleepUntil(Clock::time_point deadline) override {
        ++idleSleeps;
        if (!quit && dataOnAt && *dataOnAt < deadline) {
            now = std::max(now, *dataOnAt);
            TurnDataOnBy(now);
            return true;
        }
        return SleepUntil(deadline);
    }

    std::vector<std::uint32_t> Fractions() const {
        std::vector<std::uint32_t> f;
        for (const auto& s : sent) {
            f.push_back(s.fraction);
        }
        return f;
    }
    std::vector<std::uint32_t> Socs() const {
        std::vector<std::uint32_t> f;
        for (const auto& s : sent) {
            f.push_back(s.soc);
        }
        return f;
    }
};

std::vector<std::uint32_t> Nominal(std::uint32_t count, std::uint32_t rate) {
    std::vector<std::uint32_t> f;
    for (std::uint32_t i = 0; i < count; ++i) {
        f.push_back(static_cast<std::uint32_t>(std::uint64_t{1000000} * i / rate));
    }
    return f;
}

}  // namespace

namespace {

struct StampCase {
    const char* name;
    std::uint16_t rate;
    std::int32_t delay;
    std::uint32_t i;
    std::int64_t socOffset;  // from t
    std::uint32_t fraction;
};

class FrameStamps : public ::testing::TestWithParam<StampCase> {};

}  // namespace

TEST_P(FrameStamps, NominalFractionLessTheDelay) {
    const auto& c = GetParam();
    const FrameStamp stamp = StampFrame(kT, c.i, c.rate, c.delay, 1000000);
    EXPECT_EQ(stamp.soc, static_cast<std::uint32_t>(kT + c.socOffset));
    EXPECT_EQ(stamp.fraction, c.fraction);
}

INSTANTIATE_TEST_SUITE_P(
    StreamThread, FrameStamps,
    ::testing::Values(StampCase{"Rate30First", 30, 0, 0, 0, 0},
                      StampCase{"Rate30Second", 30, 0, 1, 0, 33333},
                      StampCase{"Rate30Last", 30, 0, 29, 0, 966666},
                      StampCase{"Delay100Borrows", 30, 100, 0, -1, 900000},
                      StampCase{"Delay100BorrowsThird", 30, 100, 2, -1, 966666},
                      // The borrowed fraction would be exactly TIME_BASE: carried into second t.
                      StampCase{"Delay100Boundary", 30, 100, 3, 0, 0},
                      StampCase{"Delay100Fifth", 30, 100, 4, 0, 33333},
                      StampCase{"Rate1", 1, 0, 0, 0, 0},
                      StampCase{"Rate1Delay250", 1, 250, 0, -1, 750000},
                      StampCase{"Rate1Delay999", 1, 999, 0, -1, 1000},
                      // Whole-millisecond periods let the borrowed fraction pass TIME_BASE too.
                      StampCase{"Rate7Delay426", 7, 426, 3, 0, 2571},
                      // Above 4294 frames per second TIME_BASE x i overflows 32 bits.
                      StampCase{"Rate5000Last", 5000, 0, 4999, 0, 999800},
                      StampCase{"Rate65535Last", 65535, 0, 65534, 0, 999984},
                      StampCase{"Rate2000Delay100", 2000, 100, 1000, 0, 400000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamThread, BurstAtThirtyFramesPerSecond) {
    FakePort port;
    StreamSchedule schedule;
    const auto start = port.now - port.origin;
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    ASSERT_EQ(port.sent.size(), 30u);
    EXPECT_THAT(port.Fractions(), ElementsAreArray(Nominal(30, 30)));
    EXPECT_EQ(port.sent[29].fraction, 966666u);
    // One SOC for the whole burst, read at its start, though the burst crosses a second.
    EXPECT_THAT(port.Socs(), ::testing::Each(static_cast<std::uint32_t>(kT)));
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(port.sent[i].at, start + i * 33ms) << "frame " << i;
    }
    EXPECT_EQ(port.now - port.origin, start + 1000ms);  // the rest fills the second
    EXPECT_EQ(port.eventSets, 0);
}

TEST(StreamThread, DelayBorrowsFromThePreviousSecond) {
    FakePort port;
    StreamSchedule schedule;
    port.delay = 100;
    RunStreamPass(port, schedule);
    ASSERT_EQ(port.sent.size(), 30u);
    const std::uint32_t t = kT;
    const auto socs = port.Socs();
    const auto fractions = port.Fractions();
    EXPECT_THAT(std::vector(socs.begin(), socs.begin() + 5),
                ElementsAre(t - 1, t - 1, t - 1, t, t));
    EXPECT_THAT(std::vector(fractions.begin(), fractions.begin() + 5),
                ElementsAre(900000, 933333, 966666, 0, 33333));
    EXPECT_EQ(port.sent[29].fraction, 866666u);
}

TEST(StreamThread, DeadlinesDoNotDriftWithSendTime) {
    FakePort port;
    StreamSchedule schedule;
    port.sendCost = 2ms;
    const auto start = port.now - port.origin;
    RunStreamPass(port, schedule);
    ASSERT_EQ(port.sent.size(), 30u);
    EXPECT_EQ(port.sent[29].at, start + 29 * 33ms);
    EXPECT_EQ(port.now - port.origin, start + 1000ms);
}

TEST(StreamThread, SlowBurstStartsTheNextAtOnce) {
    FakePort port;
    StreamSchedule schedule;
    port.sendCost = 40ms;  // longer than the 33 ms period
    const auto start = port.now - port.origin;
    RunStreamPass(port, schedule);
    ASSERT_EQ(port.sent.size(), 30u);
    EXPECT_EQ(port.sent[29].at, start + 29 * 40ms);        // back to back once behind schedule
    EXPECT_EQ(port.now - port.origin, start + 30 * 40ms);  // no rest after 1200 ms
}

namespace {

class BurstSpacing : public ::testing::TestWithParam<int> {};

}  // namespace

// Up to 1000 frames per second the period is the whole milliseconds of
// 1000 / rate; above, where that would be 0 ms, frames lie 1 / rate of a
// second apart to the nanosecond, the first at the burst's start.
TEST_P(BurstSpacing, FramesLieTheirPeriodApartFromTheBurstsStart) {
    const auto rate = static_cast<std::uint16_t>(GetParam());
    FakePort port;
    StreamSchedule schedule;
    port.rate = rate;
    const auto start = port.now - port.origin;
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    ASSERT_EQ(port.sent.size(), std::size_t{rate});
    for (std::uint32_t i = 0; i < rate; ++i) {
        const Clock::duration due =
            rate <= 1000 ? Clock::duration(i * std::chrono::milliseconds(1000 / rate))
                         : Clock::duration(std::chrono::nanoseconds(std::int64_t{i} * 1000000000 /
                                                                    std::int64_t{rate}));
        ASSERT_EQ(port.sent[i].at, start + due) << "frame " << i;
    }
    EXPECT_THAT(port.Fractions(), ElementsAreArray(Nominal(rate, rate)));
    EXPECT_EQ(port.now - port.origin, start + 1000ms);
    if (rate > 1000) {
        // Never two frames at one instant, and the last near the end of the second.
        EXPECT_GT(port.sent[1].at, port.sent[0].at);
        EXPECT_GT(port.sent[rate - 1].at - start,
                  1000ms - std::chrono::nanoseconds(2000000000 / rate));
    }
}

INSTANTIATE_TEST_SUITE_P(StreamThread, BurstSpacing,
                         ::testing::Values(30, 999, 1000, 1001, 2000, 3000, 32767),
                         [](const auto& info) { return "Rate" + std::to_string(info.param); });

TEST(StreamThread, RateOneSendsOneFramePerSecond) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = 1;
    port.delay = 250;
    const auto start = port.now - port.origin;
    RunStreamPass(port, schedule);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].soc, kT - 1);
    EXPECT_EQ(port.sent[0].fraction, 750000u);
    EXPECT_EQ(port.now - port.origin, start + 1000ms);
}

namespace {

struct IdleCase {
    const char* name;
    bool sendData;
    bool pdc;
    std::uint16_t rate;
    StreamPass pass;
    int eventSets;
};

class QuietPass : public ::testing::TestWithParam<IdleCase> {};

}  // namespace

TEST_P(QuietPass, SleepsOneSecondAndSendsNothing) {
    const auto& c = GetParam();
    FakePort port;
    StreamSchedule schedule;
    port.sendData = c.sendData;
    port.pdc = c.pdc;
    port.rate = c.rate;
    const auto start = port.now;
    EXPECT_EQ(RunStreamPass(port, schedule), c.pass);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(port.now - start, 1000ms);
    EXPECT_EQ(port.eventSets, c.eventSets);
}

INSTANTIATE_TEST_SUITE_P(
    StreamThread, QuietPass,
    ::testing::Values(IdleCase{"DataOff", false, true, 30, StreamPass::Idle, 1},
                      IdleCase{"DataOffNoPdc", false, false, 30, StreamPass::Idle, 1},
                      IdleCase{"NoPdc", true, false, 30, StreamPass::Waiting, 0},
                      IdleCase{"RateZero", true, true, 0, StreamPass::Idle, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamThread, RateIsReadAfreshWithinABurst) {
    FakePort port;
    StreamSchedule schedule;
    port.afterSend = [&](std::size_t sentSoFar) {
        if (sentSoFar == 10) {
            port.rate = 12;
        }
    };
    RunStreamPass(port, schedule);
    ASSERT_EQ(port.sent.size(), 12u);
    EXPECT_EQ(port.sent[9].fraction, 300000u);
    EXPECT_EQ(port.sent[10].fraction, 833333u);
    EXPECT_EQ(port.sent[11].fraction, 916666u);
}

TEST(StreamThread, RateDroppingToZeroWithinABurstEndsIt) {
    FakePort port;
    StreamSchedule schedule;
    port.afterSend = [&](std::size_t sentSoFar) {
        if (sentSoFar == 5) {
            port.rate = 0;
        }
    };
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    EXPECT_EQ(port.sent.size(), 5u);
}

TEST(StreamThread, BurstCompletesWhenDataIsTurnedOffMeanwhile) {
    FakePort port;
    StreamSchedule schedule;
    port.afterSend = [&](std::size_t sentSoFar) {
        if (sentSoFar == 3) {
            port.sendData = false;
        }
    };
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    EXPECT_EQ(port.sent.size(), 30u);
    EXPECT_EQ(port.eventSets, 0);
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Idle);
    EXPECT_EQ(port.eventSets, 1);
}

TEST(StreamThread, ShutDownEndsABurstAtItsNextSleep) {
    FakePort port;
    StreamSchedule schedule;
    port.afterSend = [&](std::size_t sentSoFar) {
        if (sentSoFar == 5) {
            port.quit = true;
        }
    };
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Stopped);
    EXPECT_EQ(port.sent.size(), 5u);
}

TEST(StreamThread, ShutDownEndsAnIdlePassWithoutTheEvent) {
    FakePort port;
    StreamSchedule schedule;
    port.sendData = false;
    port.quit = true;
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Stopped);
    EXPECT_EQ(port.eventSets, 0);
}

TEST(StreamThread, ConsecutiveBurstsCarryConsecutiveSecondsWhateverTheWakeUpDelays) {
    FakePort port;
    StreamSchedule schedule;
    // The first burst starts half a millisecond before a second boundary, and
    // every frame costs 0.3 ms: a burst anchored on its own wake-up would drift
    // across the boundary within a few passes and skip or repeat a second.
    port.now = port.origin + 999500us;
    port.sendCost = 300us;
    constexpr int kPasses = 100;
    for (int pass = 0; pass < kPasses; ++pass) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
    ASSERT_EQ(port.sent.size(), 30u * kPasses);
    for (std::size_t k = 0; k < port.sent.size(); ++k) {
        EXPECT_EQ(port.sent[k].soc, kT + k / 30) << k;
        EXPECT_EQ(port.sent[k].fraction, 1000000u * (k % 30) / 30) << k;
    }
}

TEST(StreamThread, ScheduleStartsAfreshAfterAPauseAndAfterFallingBehind) {
    FakePort port;
    StreamSchedule schedule;
    ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    EXPECT_EQ(port.sent.back().soc, kT);

    port.sendData = false;
    ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Idle);
    EXPECT_FALSE(schedule.bStreaming);
    port.sendData = true;
    port.now += 3500ms;  // the calendar is read again: second kT + 5
    ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    EXPECT_EQ(port.sent.back().soc, kT + 5);

    // A send that blocks for three seconds: the next burst cannot keep the
    // schedule and starts on the calendar's second.
    port.afterSend = [&](std::size_t sentSoFar) {
        if (sentSoFar == 61) {
            port.now += 3s;
        }
    };
    ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    port.afterSend = nullptr;
    const std::int64_t calendar = port.CalendarSeconds();
    ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    EXPECT_EQ(port.sent.back().soc, calendar);
}

namespace {

struct StepCase {
    const char* name;
    std::chrono::milliseconds step;
};

class ClockStep : public ::testing::TestWithParam<StepCase> {};

}  // namespace

TEST_P(ClockStep, BurstsFollowTheCalendarAgainWithinOneSecond) {
    FakePort port;
    StreamSchedule schedule;
    Clock::duration steppedAt{};
    port.afterSend = [&](std::size_t sentSoFar) {
        if (sentSoFar == 3 * 30 + 10) {  // within the fourth burst
            port.calendarStep = GetParam().step;
            steppedAt = port.now - port.origin;
        }
    };
    for (int pass = 0; pass < 8; ++pass) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
    // A burst carries the calendar second in which it starts; a burst start
    // (fraction 0) from one second after the step on must agree with the
    // stepped calendar again.
    const auto calendarSecondAt = [&](Clock::duration at) {
        return kT + std::chrono::floor<std::chrono::seconds>(at + GetParam().step).count();
    };
    int checked = 0;
    for (const auto& frame : port.sent) {
        if (frame.fraction == 0 && frame.at >= steppedAt + 1s) {
            EXPECT_EQ(frame.soc, calendarSecondAt(frame.at)) << "burst at " << frame.at.count();
            ++checked;
        }
    }
    EXPECT_GE(checked, 3);
    // Nor does the schedule restart after the first correction.
    const std::uint32_t lastSoc = port.sent.back().soc;
    EXPECT_EQ(port.sent[port.sent.size() - 31].soc + 1, lastSoc);
}

INSTANTIATE_TEST_SUITE_P(StreamThread, ClockStep,
                         ::testing::Values(StepCase{"BackOneSecond", -1000ms},
                                           StepCase{"ForwardOneSecond", 1000ms},
                                           StepCase{"BackTwoHundredMs", -200ms},
                                           StepCase{"ForwardHalfASecond", 500ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamThread, ASmallCalendarWobbleKeepsTheSchedule) {
    FakePort port;
    StreamSchedule schedule;
    ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    const auto anchor = schedule.start;
    port.calendarStep = 80ms;  // under the limit: an adjustment, not a step
    for (int pass = 0; pass < 5; ++pass) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
    EXPECT_EQ(schedule.start, anchor + 5s);
    EXPECT_EQ(port.sent.back().soc, kT + 5);
}

namespace {

constexpr std::int64_t kNs = 1000000000;

PacingSettings Aligned(std::chrono::nanoseconds latency = {}) {
    PacingSettings pacing;
    pacing.mode = PacingMode::Aligned;
    pacing.latency = latency;
    return pacing;
}

// Runs aligned passes until count reports went out.
void StreamReports(FakePort& port, StreamSchedule& schedule, std::size_t count) {
    while (port.sent.size() < count) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
}

// Every report from the first on lies on the grid of rate with no gap or
// repeat, and left latency after its stamp.
void ExpectOnTheGrid(const FakePort& port, std::int16_t rate, std::chrono::nanoseconds latency,
                     std::size_t from = 0) {
    ASSERT_LT(from, port.sent.size());
    // The stamp rounds its instant to the microsecond; the grid's points lie
    // more than a microsecond apart.
    GridPoint p = FirstGridPointAtOrAfter(std::int64_t{port.sent[from].soc} * kNs +
                                              std::int64_t{port.sent[from].fraction} * 1000 - 1000,
                                          rate);
    for (std::size_t k = from; k < port.sent.size(); ++k) {
        const FrameStamp stamp = AlignedStamp(p.t, p.n, rate, 1000000);
        ASSERT_EQ(port.sent[k].soc, stamp.soc) << "report " << k;
        ASSERT_EQ(port.sent[k].fraction, stamp.fraction) << "report " << k;
        ASSERT_EQ(port.sent[k].calendarNs, AlignedInstantNs(p.t, p.n, rate) + latency.count())
            << "report " << k;
        p = NextGridPoint(p, rate);
    }
}

class AlignedRate : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(AlignedRate, StampsExactFractionsOfTheSecondAndSendsThemTheLatencyLater) {
    const auto rate = static_cast<std::int16_t>(GetParam());
    FakePort port;
    StreamSchedule schedule;
    port.rate = static_cast<std::uint16_t>(rate);
    port.pacing = Aligned(3ms);
    StreamReports(port, schedule, 3 * static_cast<std::size_t>(rate) + 1);
    // Streaming began 250 ms into second kT: the first report is the first
    // whose send instant had not passed.
    const GridPoint first = FirstGridPointAtOrAfter(kT * kNs + 250000000 - 3000000, rate);
    EXPECT_EQ(port.sent[0].soc, AlignedStamp(first.t, first.n, rate, 1000000).soc);
    EXPECT_EQ(port.sent[0].fraction, AlignedStamp(first.t, first.n, rate, 1000000).fraction);
    ExpectOnTheGrid(port, rate, 3ms);
    // FRACSEC is n x TIME_BASE / rate rounded: each second holds rate distinct
    // stamps, the first on the second itself.
    const auto whole = std::count_if(port.sent.begin(), port.sent.end(),
                                     [](const auto& f) { return f.fraction == 0; });
    EXPECT_GE(whole, 3);
}

INSTANTIATE_TEST_SUITE_P(StreamThread, AlignedRate,
                         ::testing::Values(1, 7, 30, 50, 60, 120, 240, 1000, 32767),
                         [](const auto& info) { return "Rate" + std::to_string(info.param); });

TEST(StreamThread, AlignedStampsRoundTheFractionToTheNearestTick) {
    EXPECT_EQ(AlignedStamp(kT, 1, 30, 1000000).fraction, 33333u);  // 33333.33
    EXPECT_EQ(AlignedStamp(kT, 2, 30, 1000000).fraction, 66667u);  // 66666.67
    EXPECT_EQ(AlignedStamp(kT, 29, 30, 1000000).fraction, 966667u);
    EXPECT_EQ(AlignedStamp(kT, 1, 7, 1000000).fraction, 142857u);  // 142857.14
    EXPECT_EQ(AlignedStamp(kT, 1, 16, 1000000).fraction, 62500u);
    EXPECT_EQ(AlignedStamp(kT, 1, 32767, 1000000).fraction, 31u);  // 30.52
    EXPECT_EQ(AlignedStamp(kT, 1, -5, 1000000).fraction, 0u);
    EXPECT_EQ(AlignedInstantNs(kT, 1, 7), kT * kNs + 142857142);
}

TEST(StreamThread, AlignedReportsKeepTheGridThroughADayOfSimulatedTime) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = 7;  // a period of 142.857... ms: added up, it would drift
    port.pacing = Aligned(20ms);
    port.sendCost = 300us;
    constexpr std::size_t kDay = 86400 * 7;
    StreamReports(port, schedule, kDay + 1);
    ExpectOnTheGrid(port, 7, 20ms);
    EXPECT_EQ(port.sent[kDay].soc, port.sent[0].soc + 86400);
    EXPECT_EQ(port.sent[kDay].fraction, port.sent[0].fraction);
}

TEST_P(ClockStep, AlignedGridFollowsTheSteppedCalendarWithinTheLimit) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = 60;
    port.pacing = Aligned(5ms);
    StreamReports(port, schedule, 100);
    port.calendarStep = GetParam().step;
    const auto steppedAt = port.now - port.origin;
    const std::size_t before = port.sent.size();
    StreamReports(port, schedule, 400);
    // Reports sent from the limit on are on the grid of the stepped calendar.
    std::size_t from = before;
    while (port.sent[from].at < steppedAt + kClockStepLimit) {
        ++from;
    }
    ExpectOnTheGrid(port, 60, 5ms, from);
    // A forward step skips the reports of the lost time; a backward one sends
    // those of the second again, as the clock says.
    const std::int64_t jumpNs =
        (std::int64_t{port.sent[before].soc} - port.sent[before - 1].soc) * kNs +
        (std::int64_t{port.sent[before].fraction} - port.sent[before - 1].fraction) * 1000;
    EXPECT_NEAR(static_cast<double>(jumpNs),
                static_cast<double>(std::chrono::nanoseconds(GetParam().step).count()), 0.05 * kNs);
}

TEST(StreamThread, AlignedNegativeRateSendsOneReportEveryNSeconds) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = static_cast<std::uint16_t>(-5);
    port.pacing = Aligned(1ms);
    StreamReports(port, schedule, 4);
    ExpectOnTheGrid(port, -5, 1ms);
    for (const auto& f : port.sent) {
        EXPECT_EQ(f.soc % 5, 0u);
        EXPECT_EQ(f.fraction, 0u);
    }
    EXPECT_EQ(port.sent[3].soc, port.sent[0].soc + 15);
}

TEST(StreamThread, BurstNegativeRateSendsOneFrameEveryNSeconds) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = static_cast<std::uint16_t>(-3);
    for (int pass = 0; pass < 9; ++pass) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
    ASSERT_EQ(port.sent.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(port.sent[k].soc % 3, 0u);
        EXPECT_EQ(port.sent[k].fraction, 0u);
    }
    EXPECT_EQ(port.sent[2].soc, port.sent[0].soc + 6);
}

TEST(StreamThread, LatencyJitterStaysInRangeAndRepeatsWithTheSeed) {
    for (const auto distribution : {LatencyDistribution::Uniform, LatencyDistribution::Normal}) {
        const auto run = [&](std::uint64_t seed) {
            FakePort port;
            StreamSchedule schedule;
            port.rate = 50;
            port.pacing = Aligned(2ms);
            port.pacing.jitter = 10ms;  // under the 20 ms period: sends stay in stamp order
            port.pacing.distribution = distribution;
            port.pacing.seed = seed;
            StreamReports(port, schedule, 500);
            std::vector<std::int64_t> latencies;
            for (const auto& f : port.sent) {
                latencies.push_back(f.calendarNs -
                                    (std::int64_t{f.soc} * kNs + std::int64_t{f.fraction} * 1000));
            }
            return latencies;
        };
        const auto first = run(42);
        EXPECT_EQ(run(42), first);
        EXPECT_NE(run(43), first);
        const auto [low, high] = std::minmax_element(first.begin(), first.end());
        EXPECT_GE(*low, 2000000);
        EXPECT_LE(*high, 12000000);
        EXPECT_GT(*high - *low, 5000000);  // spread over the range, not one value
    }
}

namespace {

// Data goes on 911 ms into calendar second kT, during an idle second that
// began 250 ms into it.
struct DataOnCase {
    const char* name;
    PacingMode mode;
    std::int16_t rate;
};

class DataOnDuringIdle : public ::testing::TestWithParam<DataOnCase> {};

}  // namespace

TEST_P(DataOnDuringIdle, AlignedStartsAtTheNextGridInstantBurstAfterTheIdleSecond) {
    const DataOnCase& c = GetParam();
    FakePort port;
    StreamSchedule schedule;
    port.rate = static_cast<std::uint16_t>(c.rate);
    port.pacing = c.mode == PacingMode::Aligned ? Aligned() : PacingSettings{};
    port.sendData = false;
    port.dataOnAt = port.origin + 911ms;
    const auto idleStart = port.now;
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Idle);
    ASSERT_TRUE(port.sendData);
    EXPECT_EQ(port.eventSets, 1);
    while (port.sent.empty()) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
    if (c.mode == PacingMode::Aligned) {
        // The first report whose instant is at or after data on: for rate r,
        // n = ceil(0.911 r) of second kT, or the next second's first.
        const std::int64_t n = (911 * std::int64_t{c.rate} + 999) / 1000;
        const std::int64_t t = n >= c.rate ? kT + 1 : kT;
        const std::int64_t k = n >= c.rate ? 0 : n;
        EXPECT_EQ(port.sent[0].soc, static_cast<std::uint32_t>(t));
        EXPECT_EQ(port.sent[0].fraction,
                  static_cast<std::uint32_t>((2 * k * 1000000 + c.rate) / (2 * c.rate)));
        EXPECT_EQ(port.sent[0].calendarNs, t * kNs + k * kNs / c.rate);
    } else {
        // As ever: the burst starts once the idle second is over, stamped
        // with the calendar second it starts in.
        EXPECT_EQ(port.idleSleeps, 0);
        EXPECT_EQ(port.sent[0].at, idleStart - port.origin + 1000ms);
        EXPECT_EQ(port.sent[0].soc, static_cast<std::uint32_t>(kT + 1));
        EXPECT_EQ(port.sent[0].fraction, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(StreamThread, DataOnDuringIdle,
                         ::testing::Values(DataOnCase{"Aligned50", PacingMode::Aligned, 50},
                                           DataOnCase{"Aligned10", PacingMode::Aligned, 10},
                                           DataOnCase{"Aligned1", PacingMode::Aligned, 1},
                                           DataOnCase{"Aligned1000", PacingMode::Aligned, 1000},
                                           DataOnCase{"Burst30", PacingMode::Burst, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamThread, AlignedIdleSleepWithoutDataOnLastsTheSecond) {
    FakePort port;
    StreamSchedule schedule;
    port.pacing = Aligned();
    port.sendData = false;
    const auto start = port.now;
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Idle);
    EXPECT_EQ(port.idleSleeps, 1);
    EXPECT_EQ(port.now - start, 1000ms);
    EXPECT_EQ(port.eventSets, 1);
    EXPECT_TRUE(port.sent.empty());
}

TEST(StreamThread, AlignedPassEndsWhenDataIsTurnedOffDuringALongWait) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = static_cast<std::uint16_t>(-100);
    port.pacing = Aligned();
    const auto start = port.now;
    port.afterSleep = [&] { port.sendData = false; };
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_LE(port.now - start, kClockStepLimit);
    port.afterSleep = nullptr;
    EXPECT_EQ(RunStreamPass(port, schedule), StreamPass::Idle);
}

namespace {

// A leap second announced for the end of second kT + 2 (at = kT + 3), with the
// machine's clock stepping through it (or not), at rate 10.
struct LeapCase {
    const char* name;
    bool remove;
    bool clockSteps;
    PacingMode mode;
    std::chrono::milliseconds latency;
};

class LeapStep : public ::testing::TestWithParam<LeapCase> {};

// The stamps, in tenths of a second, that a PMU measuring at every tenth sends
// between the tenths first and last of real time: its clock repeats or skips
// the second before `at` as the kernel does.
std::vector<std::int64_t> ExpectedTenths(const LeapCase& c, std::int64_t at, std::int64_t first,
                                         std::int64_t last) {
    std::vector<std::int64_t> tenths;
    for (std::int64_t real = first; real <= last; ++real) {
        std::int64_t stamp = real;
        if (c.clockSteps && !c.remove && real >= at * 10) {
            stamp -= 10;  // 23:59:60 carries the SOC of 23:59:59 again
        } else if (c.clockSteps && c.remove && real >= (at - 1) * 10) {
            stamp += 10;  // 23:59:59 does not exist
        }
        tenths.push_back(stamp);
    }
    return tenths;
}

}  // namespace

TEST_P(LeapStep, EveryReportOnceThroughTheRepeatedOrSkippedSecond) {
    const LeapCase& c = GetParam();
    FakePort port;
    StreamSchedule schedule;
    port.rate = 10;
    port.pacing = c.mode == PacingMode::Aligned ? Aligned(c.latency) : PacingSettings{};
    const std::int64_t at = kT + 3;
    port.leap = LeapSecond{at, c.remove};
    if (c.clockSteps) {
        port.leapStepNs = c.remove ? kNs : -kNs;
        port.leapRealNs = (c.remove ? at - 1 : at) * kNs;
    }
    while (port.RealNanoseconds() < (at + 2) * kNs) {
        ASSERT_EQ(RunStreamPass(port, schedule), StreamPass::Streaming);
    }
    std::vector<std::int64_t> tenths;
    for (const auto& f : port.sent) {
        ASSERT_EQ(f.fraction % 100000, 0u);
        tenths.push_back(std::int64_t{f.soc} * 10 + f.fraction / 100000);
    }
    // Streaming began at kT + 0.25 (real): burst mode stamps its whole first
    // second, aligned pacing starts at the first report not yet due.
    const std::int64_t first = c.mode == PacingMode::Burst ? kT * 10 : tenths.front();
    const std::int64_t last = first + static_cast<std::int64_t>(tenths.size()) - 1;
    EXPECT_EQ(tenths, ExpectedTenths(c, at, first, last));
    if (c.mode == PacingMode::Aligned) {
        // Each report leaves the latency after the real instant it describes.
        for (std::size_t k = 0; k < port.sent.size(); ++k) {
            const std::int64_t realNs =
                kT * kNs +
                std::chrono::duration_cast<std::chrono::nanoseconds>(port.sent[k].at).count();
            EXPECT_EQ(realNs, (first + static_cast<std::int64_t>(k)) * (kNs / 10) +
                                  std::chrono::nanoseconds(c.latency).count())
                << "report " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    StreamThread, LeapStep,
    ::testing::Values(LeapCase{"InsertedAligned", false, true, PacingMode::Aligned, 0ms},
                      LeapCase{"InsertedAlignedLate", false, true, PacingMode::Aligned, 450ms},
                      LeapCase{"DeletedAligned", true, true, PacingMode::Aligned, 0ms},
                      LeapCase{"DeletedAlignedLate", true, true, PacingMode::Aligned, 450ms},
                      LeapCase{"InsertedBurst", false, true, PacingMode::Burst, 0ms},
                      LeapCase{"DeletedBurst", true, true, PacingMode::Burst, 0ms},
                      LeapCase{"ClockKeepsRunning", false, false, PacingMode::Aligned, 20ms}),
    [](const auto& info) { return std::string(info.param.name); });
