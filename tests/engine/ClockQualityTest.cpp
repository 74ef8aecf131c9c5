/*
 * Checks how the kernel clock's state becomes the quality codes a stream sends. A table pins the
 * mapping from one reading to its codes; further tests feed successive readings to a document and
 * look at its time quality, the STAT word of each PMU and the log, where only a change may add a
 * line. Leap second announcements are followed the same way, with the time passed in. The last
 * test reads this machine's real clock, so it checks only what holds in any state.
 */
#include "engine/ClockQuality.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "model/Stat.h"
#include "support/Simulator.h"

using namespace orvane;

namespace {

struct QualityCase {
    const char* name;
    // In the rows' order: synchronised, estimated error in microseconds, leap second pending, and
    // whether that second is deleted.
    KernelClockState clock;
    // In the rows' order: the time quality of the frame, the STAT time quality, and the sync error
    // flag.
    ClockQuality quality;
};

class KernelClockQuality : public ::testing::TestWithParam<QualityCase> {};

}  // namespace

TEST_P(KernelClockQuality, ChoosesTheCodesThatBoundTheEstimatedError) {
    EXPECT_EQ(QualityOf(GetParam().clock), GetParam().quality);
}

// The two codes treat their bounds differently. An error equal to the bound keeps its time quality
// but moves to the next STAT code: 0 and 1 us both give time quality 4, while STAT goes from 2 to
// 3. An error above 10 s gives 15 without a sync error; that flag is for a clock that is
// unsynchronised or reports a negative error, whatever the size of the error.
INSTANTIATE_TEST_SUITE_P(
    ClockQuality, KernelClockQuality,
    ::testing::Values(
        QualityCase{"Unsynchronised", {false, 0, false, false}, {15, 7, true}},
        QualityCase{"UnsynchronisedWithSmallError", {false, 3, false, false}, {15, 7, true}},
        QualityCase{"ExactToTheMicrosecond", {true, 0, false, false}, {4, 2, false}},
        QualityCase{"OneMicrosecond", {true, 1, false, false}, {4, 3, false}},
        QualityCase{"ElevenMicroseconds", {true, 11, false, false}, {6, 4, false}},
        QualityCase{"OneMillisecond", {true, 1000, false, false}, {7, 6, false}},
        QualityCase{"TenMilliseconds", {true, 10000, false, false}, {8, 7, false}},
        QualityCase{"TenSeconds", {true, 10000000, false, false}, {11, 7, false}},
        QualityCase{"BeyondTenSeconds", {true, 10000001, false, false}, {15, 7, false}},
        QualityCase{"NegativeError", {true, -1, false, false}, {15, 7, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClockQuality, FollowingTheSystemClockMarksEveryPmuAndLogsOnlyChanges) {
    test::LogRecorder log;
    CSimulatorDoc doc;
    SimulatorSettings settings;
    settings.nPMUCount = 3;
    settings.nProtocolVersion = frame::kVersion2011;  // the stream that carries STAT bits 8-6
    CreatePMUSet(doc, settings);
    // Presets bits outside the time quality field, so that the check below shows they survive when
    // the code is written into bits 8-6.
    doc.m_arrPMU[1]->m_wStat = stat::kDataError | 0x0003;  // other bits stay as they are
    ClockFollower follower;

    // An error of 50 us is above 10 us and within 100 us, hence time quality 6 and STAT code 4,
    // which in bits 8-6 is 0x0100.
    EXPECT_TRUE(FollowSystemClock(doc, follower, KernelClockState{true, 50, false, false}));
    EXPECT_EQ(doc.m_nTimeQuality, 6);
    EXPECT_EQ(doc.m_arrPMU[0]->m_wStat.load(), 4u << stat::kPmuTimeQualityShift);
    EXPECT_EQ(doc.m_arrPMU[1]->m_wStat.load(),
              stat::kDataError | (4u << stat::kPmuTimeQualityShift) | 0x0003);

    // 60 us falls in the same ranges as 50 us, so the codes stay the same, the call returns false
    // and no line is logged.
    EXPECT_FALSE(FollowSystemClock(doc, follower, KernelClockState{true, 60, false, false}));

    // A clock that cannot be read counts as unreliable.
    EXPECT_TRUE(FollowSystemClock(doc, follower, std::nullopt));
    EXPECT_EQ(doc.m_nTimeQuality, 15);
    for (const auto& pmu : doc.m_arrPMU) {
        EXPECT_TRUE(pmu->m_wStat & stat::kSyncError);
        EXPECT_EQ((pmu->m_wStat & stat::kPmuTimeQualityMask) >> stat::kPmuTimeQualityShift, 7u);
    }
    const auto lines = log.Lines();
    // Three readings but two lines: the second reading changed no code. The size is asserted
    // because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "System clock synchronised: time quality 6, STAT time quality 4");
    EXPECT_EQ(lines[1], "System clock not synchronised: time quality 15, STAT time quality 7");
}

namespace {

struct VersionCase {
    const char* name;
    std::uint8_t version;
    bool carriesTimeQuality;  // IEEE C37.118-2005 reserves STAT bits 8-6 as zero
};

class ClockQualityVersion : public ::testing::TestWithParam<VersionCase> {};

}  // namespace

// Runs the same two readings on both protocol versions. The sync error bit must follow the clock
// on either, while the time quality bits must stay zero on a 2005 stream.
TEST_P(ClockQualityVersion, StatTimeQualityOnlyOnA2011Stream) {
    const VersionCase& c = GetParam();
    test::LogRecorder log;
    CSimulatorDoc doc;
    SimulatorSettings settings;
    settings.nPMUCount = 2;
    settings.nProtocolVersion = c.version;
    CreatePMUSet(doc, settings);
    ClockFollower follower;
    // Synchronised within 50 us, then unreadable: STAT codes 4, then 7.
    for (const auto& [reading, code, syncError] :
         {std::tuple{std::optional<KernelClockState>{KernelClockState{true, 50, false, false}}, 4u,
                     false},
          std::tuple{std::optional<KernelClockState>{}, 7u, true}}) {
        FollowSystemClock(doc, follower, reading);
        for (const auto& pmu : doc.m_arrPMU) {
            const std::uint16_t word = pmu->m_wStat.load();
            // With the 50 us reading a 2011 stream must show 4 here and a 2005 stream 0; with the
            // unreadable clock, 7 and 0.
            EXPECT_EQ((word & stat::kPmuTimeQualityMask) >> stat::kPmuTimeQualityShift,
                      c.carriesTimeQuality ? code : 0u);
            EXPECT_EQ((word & stat::kSyncError) != 0, syncError);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClockQuality, ClockQualityVersion,
                         ::testing::Values(VersionCase{"Protocol2005", frame::kVersion, false},
                                           VersionCase{"Protocol2011", frame::kVersion2011, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClockQuality, AKernelLeapSecondIsAnnouncedForTheDaysEndOnce) {
    test::LogRecorder log;
    CSimulatorDoc doc;
    // Noon lies 43200 s before the midnight at which the leap second is due, so the expected
    // instant 1798761600 can only come from rounding the given time up to the end of its UTC day.
    constexpr std::int64_t kNoon = 1798761600 - 12 * 3600;  // 2026-12-31 12:00:00 UTC
    // Neither a clock without a pending leap second nor an unreadable one announces anything.
    EXPECT_FALSE(FollowKernelLeap(doc, KernelClockState{true, 50, false, false}, kNoon));
    EXPECT_FALSE(FollowKernelLeap(doc, std::nullopt, kNoon));
    EXPECT_TRUE(FollowKernelLeap(doc, KernelClockState{true, 50, true, false}, kNoon));
    // A minute later the flag still points to the same midnight and the same kind of second, so
    // there is nothing new to announce.
    EXPECT_FALSE(FollowKernelLeap(doc, KernelClockState{true, 50, true, false}, kNoon + 60));
    EXPECT_EQ(doc.m_leap, (LeapSecond{1798761600, false}));
    // The kernel changing its mind to a deleted second is followed.
    EXPECT_TRUE(FollowKernelLeap(doc, KernelClockState{true, 50, true, true}, kNoon + 120));
    EXPECT_EQ(doc.m_leap, (LeapSecond{1798761600, true}));
    const auto lines = log.Lines();
    // Five calls, two lines: one for the insertion and one for the change to a deletion.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Leap second announced: one second inserted before 2027-01-01 00:00:00 UTC");
    EXPECT_EQ(lines[1], "Leap second announced: one second deleted before 2027-01-01 00:00:00 UTC");
}

TEST(ClockQuality, TheKernelClockCanBeRead) {
    // Reading needs no privilege; whatever this machine's state, it maps to a
    // quality whose codes are offered ones.
    const auto clock = ReadKernelClock();
    // Asserted, not just expected, because the optional is dereferenced next.
    ASSERT_TRUE(clock.has_value());
    const ClockQuality q = QualityOf(*clock);
    EXPECT_TRUE((q.timeQuality >= 4 && q.timeQuality <= 11) || q.timeQuality == 15);
    // The same rule as in the table above: the sync error is set exactly when the clock is
    // unsynchronised or its error is negative.
    EXPECT_EQ(q.syncError, !clock->synchronised || clock->estimatedErrorUs < 0);
}
