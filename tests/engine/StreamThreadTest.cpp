#include "engine/StreamThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr std::int64_t kT = 1700000000;  // calendar second at the fake clock's origin

// A port on a simulated clock: sleeps advance it at once to their deadline, a
// send takes sendCost. Nothing waits for real time.
class FakePort : public StreamPort {
  public:
    struct Sent {
        std::uint32_t soc;
        std::uint32_t fraction;
        Clock::duration at;  // since the origin
    };

    bool sendData = true;
    bool pdc = true;
    std::uint16_t rate = 30;
    std::int32_t delay = 0;
    Clock::duration sendCost{};
    bool quit = false;
    std::function<void(std::size_t sentSoFar)> afterSend;

    std::vector<Sent> sent;
    int eventSets = 0;
    const Clock::time_point origin = Clock::time_point{} + 1000h;
    Clock::time_point now = origin + 250ms;  // a burst need not start on a whole second

    bool SendDataEnabled() override { return sendData; }
    bool PdcConnected() override { return pdc; }
    std::uint16_t DataRate() override { return rate; }
    std::int32_t DelayMs() override { return delay; }
    std::uint32_t TimeBase() override { return 1000000; }
    void SendFrame(std::uint32_t fraction, std::uint32_t soc) override {
        sent.push_back({soc, fraction, now - origin});
        now += sendCost;
        if (afterSend) {
            afterSend(sent.size());
        }
    }
    void SetStreamEvent() override { ++eventSets; }
    Clock::time_point Now() override { return now; }
    std::int64_t CalendarSeconds() override {
        return kT + std::chrono::duration_cast<std::chrono::seconds>(now - origin).count();
    }
    bool SleepUntil(Clock::time_point deadline) override {
        if (quit) {
            return false;
        }
        now = std::max(now, deadline);
        return true;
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

TEST(StreamThread, RateAboveOneThousandSendsBackToBack) {
    FakePort port;
    StreamSchedule schedule;
    port.rate = 2000;
    const auto start = port.now - port.origin;
    RunStreamPass(port, schedule);
    ASSERT_EQ(port.sent.size(), 2000u);
    EXPECT_EQ(port.sent[1999].at, start);
    EXPECT_THAT(port.Fractions(), ElementsAreArray(Nominal(2000, 2000)));
    EXPECT_EQ(port.now - port.origin, start + 1000ms);
}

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
