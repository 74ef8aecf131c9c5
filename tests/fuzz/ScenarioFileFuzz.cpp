// Arbitrary text as a scenario file; what it accepts must play without fault.
#include <cstdlib>
#include <string_view>

#include "scenario/FaultPlan.h"
#include "scenario/ScenarioFile.h"
#include "scenario/SignalModel.h"

using namespace orvane::scenario;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Scenario scenario;
    try {
        scenario = ParseScenario(text, "fuzz.json");
    } catch (const ScenarioError&) {
        // ScenarioError is the one accepted way to refuse a text; another exception type would
        // escape and end the run as a finding.
        return 0;
    }
    const Timeline timeline(scenario, 1'797'489'000'000'000'000, 60);
    const PmuShape shape = BalancedShape(6, 3, 1, 50.0);
    PmuSample sample;
    for (const TimedEvent& timed : timeline.Events()) {
        // An event that first applies at report 120 is played at 120 and again at 127, so both its
        // onset and a later report are evaluated.
        for (const std::int64_t k : {timed.firstReport, timed.firstReport + 7}) {
            EvaluateSignal(timeline, 1, shape, k, sample);
            PlanFrameFaults(timeline, k, 3);
            PlannedStatBits(timeline, k, 2);
            PlanConfig(timeline, k, 1);
            for (const PhasorValue& phasor : sample.phasors) {
                // Accepted values keep every phasor finite.
                if (!(phasor.magnitude >= 0.0) || !(phasor.angle >= -4.0 && phasor.angle <= 4.0)) {
                    // The bounds are negated because a NaN fails every comparison, so a NaN
                    // magnitude or angle lands here too.
                    std::abort();
                }
            }
        }
    }
    return 0;
}
