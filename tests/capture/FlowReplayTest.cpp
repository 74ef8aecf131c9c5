// A captured flow made ready to replay: which frame goes on which report of
// the replay under each option, what is counted, and how a frame is stamped
// anew.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CaptureFrames.h"
#include "capture/ConfigReader.h"
#include "capture/FlowReplay.h"

using namespace orvane;
using namespace orvane::test;
using capture::ReplayFaults;
using capture::ReplayTiming;

namespace {

// One data frame of the capture: the report its stamp gives, its fill byte
// (which tells it apart), and its damage.
struct Captured {
    // Only differences between these numbers show in the results: a flow that starts at 10 is
    // replayed from report 0.
    int report;
    bool badChk = false;
    bool wrongSize = false;
    // Index into the two configurations FlowOf makes: 0 has one PMU, 1 has two.
    std::size_t config = 0;
};

// Builds the flow in memory as a reader would hand it over, so the damage is declared by flags
// here and not found by parsing.
capture::CapturedFlow FlowOf(const std::vector<Captured>& frames) {
    capture::CapturedFlow flow;
    flow.idCode = kStreamIdCode;
    const std::vector<std::uint8_t> config = StreamConfig();
    for (std::uint32_t k = 0; k < 2; ++k) {
        // The second configuration differs: two PMUs.
        const auto bytes = k == 0 ? config : StreamConfig(2);
        flow.configs.push_back({frame::FrameType::Config2, bytes, 0, *capture::ReadConfig2(bytes)});
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Captured& c = frames[i];
        // Frame i is filled with 0x20 + i, which the placing test reads back to learn which frame
        // it was given. This must fit a byte, so i can go up to 223.
        std::vector<std::uint8_t> bytes =
            StreamData(c.report, 1, static_cast<std::uint8_t>(0x20 + i));
        // Counts FRACSEC as microseconds and takes all four of its bytes, so the stream's frames
        // must have a zero time quality byte. It is worked out before bytes is moved from.
        const std::int64_t stampNs =
            std::int64_t{frame::GetU32(bytes.data() + frame::kSocOffset)} * 1000000000 +
            std::int64_t{frame::GetU32(bytes.data() + frame::kFracSecOffset)} * 1000;
        // Captured 5 ms after its stamp, frame 2 another 7 ms later.
        capture::CapturedFrame f{std::move(bytes), stampNs + 5000000 + (i == 2 ? 7000000 : 0),
                                 c.config, !c.wrongSize, flow.dataFrames.size()};
        // The frame was already marked as not fitting its configuration; the extra byte makes its
        // length agree with that mark.
        if (c.wrongSize) {
            f.bytes.push_back(0);
        }
        if (c.badChk) {
            f.bytes.back() ^= 0x5A;
            // Bad frames have a list of their own, so the last value given to f, the number of
            // good frames before it, is what keeps their place. For 10, 11 (bad), 12 the values
            // are 0, 1, 1.
            flow.badChkDataFrames.push_back(std::move(f));
        } else {
            flow.dataFrames.push_back(std::move(f));
        }
    }
    return flow;
}

struct PlaceCase {
    std::string name;
    std::vector<Captured> frames;
    ReplayFaults faults;
    // Each replayed frame as (its index in `frames`, its report).
    std::vector<std::pair<int, std::int64_t>> placed;
    // What was seen in the capture, even if skipped, except for frames, which counts those
    // replayed.
    capture::ReplayCounts counts;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

// From 11 to 14 is one gap of two missed reports. Keep places 14 at 14 - 10 = 4, Skip closes up
// and places it at 2, and both count the same. A skipped bad frame leaves a gap in the count but
// no hole in the replay. With 10, 12, 11, 13 under Keep, 12 takes report 2, the late 11 takes the
// next one, 3, and 13 is pushed from 3 to 4.
const PlaceCase kPlaces[] = {
    {"WholeFlow", {{10}, {11}, {12}}, ReplayFaults::Keep, {{0, 0}, {1, 1}, {2, 2}}, {.frames = 3}},
    {"GapKept",
     {{10}, {11}, {14}, {15}},
     ReplayFaults::Keep,
     {{0, 0}, {1, 1}, {2, 4}, {3, 5}},
     {.frames = 4, .gaps = 1, .missedReports = 2}},
    {"GapClosed",
     {{10}, {11}, {14}, {15}},
     ReplayFaults::Skip,
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
     {.frames = 4, .gaps = 1, .missedReports = 2}},
    {"BadChkKeptInItsPlace",
     {{10}, {11, true}, {12}},
     ReplayFaults::Keep,
     {{0, 0}, {1, 1}, {2, 2}},
     {.frames = 3, .badChk = 1}},
    {"BadChkSkippedLeavesNoHole",
     {{10}, {11, true}, {12}},
     ReplayFaults::Skip,
     {{0, 0}, {2, 1}},
     {.frames = 2, .badChk = 1, .gaps = 1, .missedReports = 1}},
    {"WrongSizeKept",
     {{10}, {11, false, true}, {12}},
     ReplayFaults::Keep,
     {{0, 0}, {1, 1}, {2, 2}},
     {.frames = 3, .sizeMismatch = 1}},
    {"OutOfOrderSentInCaptureOrder",
     {{10}, {12}, {11}, {13}},
     ReplayFaults::Keep,
     {{0, 0}, {1, 2}, {2, 3}, {3, 4}},
     {.frames = 4, .gaps = 1, .missedReports = 1, .outOfOrder = 1}},
    {"OutOfOrderSkipped",
     {{10}, {12}, {11}, {13}},
     ReplayFaults::Skip,
     {{0, 0}, {1, 1}, {3, 2}},
     {.frames = 3, .gaps = 1, .missedReports = 1, .outOfOrder = 1}},
    {"LaterConfigurationLeftOut",
     {{10}, {11}, {12, false, false, 1}},
     ReplayFaults::Keep,
     {{0, 0}, {1, 1}},
     {.frames = 2, .otherConfig = 1}},
};

class ReplayPlacing : public ::testing::TestWithParam<PlaceCase> {};

}  // namespace

TEST_P(ReplayPlacing, PutsEachFrameOnItsReportAndCountsTheDamage) {
    const PlaceCase& c = GetParam();
    const auto replay = capture::PrepareReplay(FlowOf(c.frames), {ReplayTiming::Grid, c.faults});
    // The result can be empty, as for a flow without data frames, and is dereferenced below.
    ASSERT_TRUE(replay);
    std::vector<std::pair<int, std::int64_t>> placed;
    for (const capture::ReplayFrame& f : replay->frames) {
        // The byte after the header and the two bytes of STAT is the first fill byte.
        placed.emplace_back(f.bytes[frame::kHeaderSize + 2] - 0x20, f.report);
        // Grid timing drops the capture delays, even the additional 7 ms that FlowOf gives frame
        // 2.
        EXPECT_EQ(f.lateNs, 0);
    }
    EXPECT_EQ(placed, c.placed);
    // Reports count from 0 and include the holes: GapKept has 4 frames on 5 + 1 = 6 reports. A
    // case therefore needs at least one placed frame, the last having the highest report.
    EXPECT_EQ(replay->reports, c.placed.back().second + 1);
    const capture::ReplayCounts& n = replay->counts;
    EXPECT_EQ(n.frames, c.counts.frames);
    EXPECT_EQ(n.badChk, c.counts.badChk);
    EXPECT_EQ(n.sizeMismatch, c.counts.sizeMismatch);
    EXPECT_EQ(n.gaps, c.counts.gaps);
    EXPECT_EQ(n.missedReports, c.counts.missedReports);
    EXPECT_EQ(n.outOfOrder, c.counts.outOfOrder);
    EXPECT_EQ(n.otherConfig, c.counts.otherConfig);
    // The replay runs under the first configuration, with one PMU, though the flow also holds one
    // with two.
    EXPECT_EQ(replay->config2, StreamConfig());
    EXPECT_EQ(replay->dataRate, kStreamRate);
    EXPECT_EQ(replay->layout.timeBase, kStreamTimeBase);
}

INSTANTIATE_TEST_SUITE_P(Flows, ReplayPlacing, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return info.param.name; });

TEST(FlowReplay, CapturedTimingKeepsHowLateEachFrameWasBeyondTheEarliest) {
    const auto replay = capture::PrepareReplay(FlowOf({{10}, {11}, {12}, {13}}),
                                               {ReplayTiming::Captured, ReplayFaults::Keep});
    ASSERT_TRUE(replay);
    std::vector<std::int64_t> late;
    for (const capture::ReplayFrame& f : replay->frames) {
        late.push_back(f.lateNs);
    }
    // The frames arrive 5, 5, 12 and 5 ms after their stamps. Taking off the smallest delay, 5 ms,
    // leaves 0, 0, 7 and 0.
    EXPECT_EQ(late, (std::vector<std::int64_t>{0, 0, 7000000, 0}));
}

TEST(FlowReplay, AFlowWithoutDataFramesHasNothingToReplay) {
    // The flow still holds two configurations, so it is the lack of data frames that leaves
    // nothing.
    EXPECT_FALSE(capture::PrepareReplay(FlowOf({}), {}));
}

TEST(FlowReplay, RestampingKeepsTheQualityBitsAndAWrongCheckWordStaysWrongAlike) {
    std::vector<std::uint8_t> f = StreamData(3);
    f[frame::kFracSecOffset] = 0x2B;  // leap bits and time quality
    // Done after the quality byte is set, since CHK covers it. The XOR makes CHK wrong by a known
    // pattern.
    frame::PutU16(f.data() + f.size() - 2,
                  frame::ComputeCRC(std::span(f).first(f.size() - 2)) ^ 0x0101);
    std::vector<std::uint8_t> out(f.size());
    ASSERT_EQ(capture::RestampFrame(f, 1800000000, 123456, out), f.size());
    EXPECT_EQ(frame::GetU32(out.data() + frame::kSocOffset), 1800000000u);
    // The new fraction fills the low 24 bits and the old top byte stays above it.
    EXPECT_EQ(frame::GetU32(out.data() + frame::kFracSecOffset), 0x2B000000u | 123456u);
    // The stored CHK still differs from the right one by 0x0101. A freshly computed CHK would give
    // 0 here and hide the damage.
    EXPECT_EQ(frame::GetU16(out.data() + out.size() - 2) ^
                  frame::ComputeCRC(std::span(out).first(out.size() - 2)),
              0x0101);
    // Everything but the stamp and CHK as it was.
    for (std::size_t i : {std::size_t{0}, std::size_t{5}, std::size_t{14}, out.size() - 3}) {
        // Bytes 5 and 14 are the neighbours of the stamp, which takes up bytes 6 to 13, and size()
        // - 3 is the last byte before CHK.
        EXPECT_EQ(out[i], f[i]) << "byte " << i;
    }
}
