/*
 * Checks the totals, frame rate and text line made from stream snapshots, with no stream running.
 * Hand-filled snapshots go through FiguresOf and StatsLine, and RateBetween gets pairs of
 * readings. StatsSampler keeps the reading before, so its lines depend on the order of calls. Time
 * points are made up, so nothing waits.
 */
#include "engine/StreamStats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "engine/SimulatorControl.h"

using namespace orvane;
using namespace std::chrono_literals;

namespace {

StreamSnapshot TwoPdcsAndUdp() {
    StreamSnapshot snapshot{};
    snapshot.nDataFramesSent = 300;
    snapshot.strUdpDestination = "127.0.0.1:4713";
    // 301 is one more than the stream's 300 data frames; adding up both sessions would give 302.
    snapshot.sessions.push_back({"127.0.0.1:5000", true, 0, 301, 26000, 2, 88});
    snapshot.sessions.push_back({"127.0.0.1:5001", false, 0, 1, 454, 0, 0});
    return snapshot;
}

TEST(StreamStats, FiguresAddEverySessionAndCountEachFrameOnce) {
    const StreamFigures f = FiguresOf(TwoPdcsAndUdp());
    EXPECT_EQ(f.pdcs, 2u);
    // The stream's own count: not the sum of the sessions' (which holds their
    // CFG-2 answers and counts a frame once per PDC).
    EXPECT_EQ(f.frames, 300u);
    EXPECT_EQ(f.bytes, 26454u);
    EXPECT_EQ(f.dropped, 2u);
    EXPECT_EQ(f.queued, 88u);
    EXPECT_EQ(f.udp, 1u);
    // The rate is printed with one decimal, so 29.96 becomes 30.0.
    EXPECT_EQ(StatsLine(f, 29.96),
              "pdcs=2 frames=300 rate=30.0 bytes=26454 dropped=2 queued=88 udp=1");
}

struct RateCase {
    const char* name;
    std::chrono::milliseconds span;
    std::uint64_t from;
    std::uint64_t to;
    double rate;
};

// GoogleTest finds this by its name and prints the case's name rather than the struct's raw bytes.
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class RateBetweenReadings : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateBetweenReadings, IsFramesOverSeconds) {
    const RateCase& c = GetParam();
    const RateClock::time_point t0{};
    EXPECT_DOUBLE_EQ(RateBetween(t0, c.from, t0 + c.span, c.to), c.rate);
}

// HalfASecond is 60 / 0.5 s = 120. The last three must give 0: no division by a zero span, no
// negative rate, and no 20 - 500 wrapping round in unsigned counts.
INSTANTIATE_TEST_SUITE_P(StreamStats, RateBetweenReadings,
                         ::testing::Values(RateCase{"OneSecond", 1000ms, 100, 130, 30.0},
                                           RateCase{"HalfASecond", 500ms, 0, 60, 120.0},
                                           RateCase{"NoFrames", 2000ms, 7, 7, 0.0},
                                           RateCase{"ZeroInterval", 0ms, 0, 30, 0.0},
                                           RateCase{"BackwardsInTime", -1000ms, 0, 30, 0.0},
                                           RateCase{"CountRestarted", 1000ms, 500, 20, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamStats, EachLineCountsSinceTheLineBefore) {
    const RateClock::time_point t0{};
    StatsSampler sampler;
    sampler.Restart(t0);
    StreamSnapshot snapshot{};
    snapshot.nDataFramesSent = 60;
    EXPECT_EQ(sampler.Line(snapshot, t0 + 2s),
              "pdcs=0 frames=60 rate=30.0 bytes=0 dropped=0 queued=0 udp=0");
    // Only what came since the last line counts: 60 more frames in 0.5 s make 120, where 120
    // frames over the whole 2.5 s would make 48.
    snapshot.nDataFramesSent = 120;
    EXPECT_EQ(sampler.Line(snapshot, t0 + 2500ms),
              "pdcs=0 frames=120 rate=120.0 bytes=0 dropped=0 queued=0 udp=0");
    // Asked twice at the same instant: no division by a zero interval.
    EXPECT_EQ(sampler.Line(snapshot, t0 + 2500ms),
              "pdcs=0 frames=120 rate=0.0 bytes=0 dropped=0 queued=0 udp=0");
}

}  // namespace
