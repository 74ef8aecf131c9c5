// Arbitrary text as a replay file of a small layout taken from the first bytes;
// what it accepts must sample without fault, once and in a loop.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "scenario/Replay.h"

using namespace orvane::scenario;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ReplayLayout layout;
    layout.phasors = input.ConsumeIntegralInRange<std::uint16_t>(0, 3);
    layout.analogs = input.ConsumeIntegralInRange<std::uint16_t>(0, 2);
    layout.digitals = input.ConsumeIntegralInRange<std::uint16_t>(0, 2);
    const double t = input.ConsumeFloatingPoint<double>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    ReplayTrack track;
    try {
        track = ParseReplayCsv(text, "fuzz.csv", layout);
    } catch (const ReplayError&) {
        return 0;
    }
    PmuSample sample;
    for (const bool loop : {false, true}) {
        for (const double at : {t, 0.0, 0.013, 1e6}) {
            SampleReplay(track, at, loop, sample);
            if (sample.phasors.size() != layout.phasors ||
                sample.digitals.size() != layout.digitals) {
                std::abort();
            }
        }
    }
    return 0;
}
