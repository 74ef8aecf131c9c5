/*
 * Checks how a timeline of events is turned into what happens at each report k: faults on the
 * frame, STAT bits of a PMU, and the configuration in force. Each test builds events, places them
 * on a Timeline with a rate and an origin, and queries the planning functions around the edges of
 * the event. Times convert to reports by multiplying seconds by the rate, so an event at 1.0 s at
 * 10 per second begins at report 10.
 */
#include "scenario/FaultPlan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/Stat.h"

using namespace orvane;
using namespace orvane::scenario;

namespace {

// With the default origin of 0, a test that places its events by seconds after data on need not
// mention UTC.
Timeline MakeTimeline(std::vector<Event> events, std::uint32_t rate, std::int64_t originUtcNs = 0) {
    Scenario scenario;
    scenario.events = std::move(events);
    return Timeline(scenario, originUtcNs, rate);
}

// The PMU selection keeps its default, and tests that do not set one rely on it to cover PMU 1.
Event Fault(EventKind kind, double at, std::uint32_t count) {
    Event event;
    event.kind = kind;
    event.at = at;
    event.count = count;
    return event;
}

// An event and the faults it must plan on the reports it covers; the test itself supplies the rate
// and the expected range of reports.
struct FaultCase {
    std::string name;
    Event event;
    FrameFaults expected;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts from default faults and changes a few fields, so comparing whole structs also proves that
// an event sets nothing else. Lambdas passed here must not capture, or they would not convert to a
// function pointer.
FrameFaults Planned(void (*set)(FrameFaults&)) {
    FrameFaults faults;
    set(faults);
    return faults;
}

// The event is taken by value, so the change is made to a copy and the result can be used inside
// the table.
Event With(Event event, void (*set)(Event&)) {
    set(event);
    return event;
}

}  // namespace

class FrameFaultPlan : public ::testing::TestWithParam<FaultCase> {};

// Rate 10: the event at 1.0 s covers reports 10 to 12 and nothing around them.
TEST_P(FrameFaultPlan, CoversItsCountOfReportsFromItsTime) {
    const FaultCase& c = GetParam();
    const Timeline timeline = MakeTimeline({c.event}, 10);
    for (std::int64_t k = 0; k < 20; ++k) {
        const FrameFaults expected = k >= 10 && k < 13 ? c.expected : FrameFaults{};
        EXPECT_EQ(PlanFrameFaults(timeline, k, 1), expected) << "report " << k;
    }
}

// Each event has to cover reports 10 to 12 at 10 per second, because the test has that range
// fixed. Reorder starts at 0.95 s, which is 9.5 reports, and must still land on report 10.
// TimeQuality gets its length from duration instead of count.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FrameFaultPlan,
    ::testing::Values(
        FaultCase{"Drop", Fault(EventKind::Drop, 1.0, 3),
                  Planned([](FrameFaults& f) { f.drop = true; })},
        FaultCase{"Delay", With(Fault(EventKind::Delay, 1.0, 3), [](Event& e) { e.delayMs = 250; }),
                  Planned([](FrameFaults& f) { f.delayMs = 250; })},
        FaultCase{"Duplicate", Fault(EventKind::Duplicate, 1.0, 3),
                  Planned([](FrameFaults& f) { f.duplicate = true; })},
        FaultCase{"Reorder", Fault(EventKind::Reorder, 0.95, 3),
                  Planned([](FrameFaults& f) { f.swapWithNext = true; })},
        FaultCase{"BadCrc", Fault(EventKind::BadCrc, 1.0, 3),
                  Planned([](FrameFaults& f) { f.corruptCheckWord = true; })},
        FaultCase{"BadSize",
                  With(Fault(EventKind::BadSize, 1.0, 3), [](Event& e) { e.sizeDelta = -4; }),
                  Planned([](FrameFaults& f) { f.sizeDelta = -4; })},
        FaultCase{"Truncate",
                  With(Fault(EventKind::Truncate, 1.0, 3), [](Event& e) { e.cutBytes = 7; }),
                  Planned([](FrameFaults& f) {
                      f.truncate = true;
                      f.cutBytes = 7;
                  })},
        FaultCase{"Split",
                  With(Fault(EventKind::Split, 1.0, 3),
                       [](Event& e) {
                           e.gapMs = 20;
                           e.headBytes = 6;
                       }),
                  Planned([](FrameFaults& f) {
                      f.split = true;
                      f.gapMs = 20;
                      f.headBytes = 6;
                  })},
        FaultCase{"TimeQuality",
                  With(Fault(EventKind::TimeQuality, 1.0, 1),
                       [](Event& e) {
                           e.code = 15;
                           // 0.3 s at 10 per second is three reports, which matches the count of 3
                           // in the other cases although count is 1 here.
                           e.duration = 0.3;
                       }),
                  Planned([](FrameFaults& f) { f.timeQuality = 15; })}),
    [](const auto& info) { return info.param.name; });

// The block open at the run's last report goes out with it, so that the
// frames that follow the run are written on their own.
TEST(FrameFaultPlan, CoalesceClosesItsBlockAtTheLastReportOfTheRun) {
    Event coalesce = Fault(EventKind::Coalesce, 1.0, 4);
    // The run covers reports 10 to 13. With three frames per send, 10, 11 and 12 fill one block
    // and 13 opens another that cannot fill, so closeBlock is expected at 13. It is not expected
    // at 12, where the block is simply full.
    coalesce.framesPerSend = 3;
    const Timeline timeline = MakeTimeline({coalesce}, 10);
    for (std::int64_t k = 0; k < 20; ++k) {
        const FrameFaults faults = PlanFrameFaults(timeline, k, 1);
        const bool inRun = k >= 10 && k < 14;
        EXPECT_EQ(faults.framesPerSend, inRun ? 3u : 0u) << "report " << k;
        EXPECT_EQ(faults.closeBlock, k == 13) << "report " << k;
    }
}

TEST(FrameFaultPlan, FaultOnAPmuOutsideTheStreamLeavesItsFramesAlone) {
    Event drop = Fault(EventKind::Drop, 0.0, 5);
    // The last argument of PlanFrameFaults is the number of PMUs in the stream. With 3, neither 4
    // nor 5 is present and the frame is untouched; with 4, one selected PMU is enough to drop it.
    drop.pmus = Selection::Of({4, 5});
    const Timeline timeline = MakeTimeline({drop}, 30);
    EXPECT_FALSE(PlanFrameFaults(timeline, 2, 3).drop);
    EXPECT_TRUE(PlanFrameFaults(timeline, 2, 4).drop);
}

TEST(FrameFaultPlan, TimeQualityForGoodAndTheLatestBegunWins) {
    // No duration is set, so this event lasts for good: code 15 holds from report 20 on.
    Event lost = Fault(EventKind::TimeQuality, 2.0, 1);
    lost.code = 15;
    Event back = Fault(EventKind::TimeQuality, 5.0, 1);
    back.code = 0;
    // One second covers reports 50 to 59. The later event wins there with code 0, and at report 60
    // the older one shows through again.
    back.duration = 1.0;
    // Listed out of order: the timeline orders them by when they begin.
    const Timeline timeline = MakeTimeline({back, lost}, 10);
    EXPECT_FALSE(PlanFrameFaults(timeline, 19, 1).timeQuality);
    EXPECT_EQ(PlanFrameFaults(timeline, 20, 1).timeQuality, 15u);
    EXPECT_EQ(PlanFrameFaults(timeline, 50, 1).timeQuality, 0u);
    EXPECT_EQ(PlanFrameFaults(timeline, 59, 1).timeQuality, 0u);
    EXPECT_EQ(PlanFrameFaults(timeline, 60, 1).timeQuality, 15u);
    EXPECT_EQ(PlanFrameFaults(timeline, 100000, 1).timeQuality, 15u);
}

TEST(StatPlan, BurstSetsItsFlagsOnItsPmusForItsReports) {
    // 0.5 s at 20 per second is report 10, and a count of 4 makes 13 the last one. Reports 9 and
    // 14 check both edges, and PMU 1 checks that the selection holds.
    Event burst = Fault(EventKind::StatBurst, 0.5, 4);
    burst.statBits = stat::kDataError | stat::kPmuTrigger;
    burst.pmus = Selection::Of({2});
    const Timeline timeline = MakeTimeline({burst}, 20);
    EXPECT_EQ(PlannedStatBits(timeline, 9, 2), 0);
    EXPECT_EQ(PlannedStatBits(timeline, 10, 2), stat::kDataError | stat::kPmuTrigger);
    EXPECT_EQ(PlannedStatBits(timeline, 13, 2), stat::kDataError | stat::kPmuTrigger);
    EXPECT_EQ(PlannedStatBits(timeline, 14, 2), 0);
    EXPECT_EQ(PlannedStatBits(timeline, 10, 1), 0);
}

// Bit 10 for the minute before, then CFGCNT + 1 and the new shape.
TEST(ConfigPlan, WarnsAMinuteBeforeThenCountsTheChangeWithItsShape) {
    // The default warning of 60 s starts at 90 - 60 = 30 s, report 300, and ends where the change
    // takes effect at report 900. The second change warns for 10 s, from report 1900 up to report
    // 2000.
    Event change = Fault(EventKind::ConfigChange, 90.0, 1);
    change.newPhasors = 3;
    change.newDigitals = 0;
    Event again = Fault(EventKind::ConfigChange, 200.0, 1);
    again.warn = 10.0;
    again.newAnalogs = 1;
    const Timeline timeline = MakeTimeline({change, again}, 10);

    EXPECT_EQ(PlannedStatBits(timeline, 299, 1), 0);
    EXPECT_EQ(PlannedStatBits(timeline, 300, 1), stat::kConfChanged);
    EXPECT_EQ(PlannedStatBits(timeline, 899, 1), stat::kConfChanged);
    EXPECT_EQ(PlannedStatBits(timeline, 900, 1), 0);
    EXPECT_EQ(PlannedStatBits(timeline, 1899, 1), 0);
    EXPECT_EQ(PlannedStatBits(timeline, 1900, 1), stat::kConfChanged);

    // The fields are the number of changes so far, then phasors, analogs and digitals, with
    // nullopt where no change has set a value. Changes add up: the second sets one analog and
    // keeps the 3 phasors and 0 digitals of the first.
    EXPECT_EQ(PlanConfig(timeline, 899, 1), PlannedConfig{});
    EXPECT_EQ(PlanConfig(timeline, 900, 1), (PlannedConfig{1, 3, std::nullopt, 0}));
    EXPECT_EQ(PlanConfig(timeline, 2000, 1), (PlannedConfig{2, 3, 1, 0}));
}

TEST(ConfigPlan, ChangeSoonAfterDataOnWarnsFromDataOn) {
    // The warning would begin at 2 - 60 = -58 s, so it is already on at report 0 and ends at
    // report 20 with the change.
    const Timeline timeline = MakeTimeline({Fault(EventKind::ConfigChange, 2.0, 1)}, 10);
    EXPECT_EQ(PlannedStatBits(timeline, 0, 1), stat::kConfChanged);
    EXPECT_EQ(PlannedStatBits(timeline, 20, 1), 0);
    EXPECT_EQ(PlanConfig(timeline, 20, 1).changes, 1u);
}

TEST(Timeline, UtcInstantsAndFiredEventsLandOnTheReportGrid) {
    const std::int64_t origin = 1'797'000'000'000'000'000;
    Event drop = Fault(EventKind::Drop, 0.0, 1);
    // 1.55 s after the origin is 15.5 reports, so the event begins at report 16 and not at 15.
    drop.utc = origin + 1'550'000'000;  // between reports 15 and 16 at 10 per second
    Event past = Fault(EventKind::BadCrc, 0.0, 3);
    // 0.1 s before the origin is report -1. A count of 3 covers -1, 0 and 1, so report 2 is clear.
    past.utc = origin - 100'000'000;  // one report before data on: its last two still count
    Timeline timeline = MakeTimeline({drop, past}, 10, origin);
    EXPECT_FALSE(PlanFrameFaults(timeline, 15, 1).drop);
    EXPECT_TRUE(PlanFrameFaults(timeline, 16, 1).drop);
    EXPECT_TRUE(PlanFrameFaults(timeline, 1, 1).corruptCheckWord);
    EXPECT_FALSE(PlanFrameFaults(timeline, 2, 1).corruptCheckWord);

    // Firing places the event at the given report: its own time of 99 s plays no part.
    timeline.Fire(Fault(EventKind::Duplicate, 99.0, 1), 42);
    EXPECT_FALSE(PlanFrameFaults(timeline, 41, 1).duplicate);
    EXPECT_TRUE(PlanFrameFaults(timeline, 42, 1).duplicate);

    Event change = Fault(EventKind::ConfigChange, 0.0, 1);
    // A fired change begins its warning at the report it is fired on, unlike a listed one, whose
    // time is that of the change itself. Two seconds at 10 per second are 20 reports, so the
    // warning starts at 50 and the new configuration at 70.
    change.warn = 2.0;
    timeline.Fire(change, 50);
    EXPECT_EQ(PlannedStatBits(timeline, 49, 1), 0);
    EXPECT_EQ(PlannedStatBits(timeline, 50, 1), stat::kConfChanged);
    EXPECT_EQ(PlanConfig(timeline, 69, 1).changes, 0u);
    EXPECT_EQ(PlanConfig(timeline, 70, 1).changes, 1u);
}

TEST(Timeline, ZeroRateIsTakenAsOnePerSecond) {
    // With the rate raised from 0 to 1, seconds and reports coincide, and the event at 3.0 s falls
    // on report 3.
    const Timeline timeline = MakeTimeline({Fault(EventKind::Drop, 3.0, 1)}, 0);
    EXPECT_EQ(timeline.Rate(), 1u);
    EXPECT_TRUE(PlanFrameFaults(timeline, 3, 1).drop);
}
