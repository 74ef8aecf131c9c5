// The example files of docs/examples/scenarios, loaded as they stand: one per
// event kind, each doing what its kind says on the stream it is played on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scenario/FaultPlan.h"
#include "scenario/Replay.h"
#include "scenario/ScenarioFile.h"
#include "scenario/SignalModel.h"

using namespace orvane::scenario;

namespace {

const std::string kDir = ORVANE_EXAMPLES_DIR;

// The Create step's shape: six phasors, three analog values, one digital word.
PmuShape CreateShape() {
    // The counts must agree with the ReplayLayout given to LoadReplayFile below, which describes
    // the same stream.
    return BalancedShape(6, 3, 1, 60.0);
}

// The comparison is exact, which works because both samples come from the same calculation and
// should be equal when no event acts. Analog and digital values are not compared. The loop runs
// over a's phasors, so b needs at least as many.
bool SignalDiffers(const PmuSample& a, const PmuSample& b) {
    if (a.freq != b.freq || a.dfreq != b.dfreq) {
        return true;
    }
    for (std::size_t p = 0; p < a.phasors.size(); ++p) {
        if (a.phasors[p].magnitude != b.phasors[p].magnitude ||
            a.phasors[p].angle != b.phasors[p].angle) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace orvane::scenario {
// This has to live in the namespace of EventKind, because GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(EventKind kind, std::ostream* os) {
    *os << KindName(kind);
}
}  // namespace orvane::scenario

class Example : public ::testing::TestWithParam<EventKind> {};

TEST_P(Example, LoadsAndActsOnTheStream) {
    const std::string name(KindName(GetParam()));
    const Scenario scenario = LoadScenarioFile(kDir + "/" + name + ".json");
    ASSERT_FALSE(scenario.events.empty());
    for (const Event& event : scenario.events) {
        EXPECT_EQ(event.kind, GetParam());
    }
    const std::uint32_t rate = 30;
    const std::uint32_t pmuCount = 2;
    const Timeline timeline(scenario, 0, rate);
    // An empty scenario at the same origin and rate gives the undisturbed signal to compare
    // against.
    const Timeline quiet(Scenario{}, 0, rate);
    const PmuShape shape = CreateShape();
    bool acted = false;
    PmuSample sample, nominal;
    // 120 seconds at 30 reports per second is 3600 reports; the loop stops at the first one where
    // something acts.
    for (std::int64_t k = 0; k < 120 * rate && !acted; ++k) {
        for (std::uint32_t pmu = 1; pmu <= pmuCount; ++pmu) {
            EvaluateSignal(timeline, pmu, shape, k, sample);
            EvaluateSignal(quiet, pmu, shape, k, nominal);
            acted = acted || SignalDiffers(sample, nominal) ||
                    PlannedStatBits(timeline, k, pmu) != 0 ||
                    PlanConfig(timeline, k, pmu).changes != 0;
        }
        // Frame faults are planned once per report for the whole stream, so this stays outside the
        // loop over PMUs.
        acted = acted || PlanFrameFaults(timeline, k, pmuCount) != FrameFaults{};
    }
    EXPECT_TRUE(acted) << name << ".json changes nothing in its first two minutes";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Example, ::testing::ValuesIn(kAllEventKinds), [](const auto& info) {
    std::string name(KindName(info.param));
    // GoogleTest does not allow hyphens in test names, so "freq-step" becomes "freqstep".
    std::erase(name, '-');
    return name;
});

TEST(Example, ReplayFileAndItsRecordingLoad) {
    const Scenario scenario = LoadScenarioFile(kDir + "/replay.json");
    ASSERT_EQ(scenario.replays.size(), 1u);
    // The recording's path is taken relative to the examples directory, next to the scenario that
    // names it.
    const ReplayTrack track =
        LoadReplayFile(kDir + "/" + scenario.replays[0].file, ReplayLayout{6, 3, 1});
    EXPECT_GE(track.rows.size(), 10u);
}
