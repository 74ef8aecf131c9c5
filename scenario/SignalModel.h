#pragma once

#include <cstdint>
#include <vector>

#include "scenario/Timeline.h"

namespace orvane::scenario {

struct PhasorShape {
    bool current = false;
    double magnitude = 100.0;  // nominal
    double angleDeg = 0.0;     // at the origin, before any event
};

// What one PMU measures and at which nominal frequency.
struct PmuShape {
    double fnom = 60.0;
    std::vector<PhasorShape> phasors;
    std::uint16_t analogs = 0;
    std::uint16_t digitals = 0;
};

// Balanced three-phase: phasors 1, 2, 3 at 0, -120 and +120 degrees, and again
// from phasor 4 on, each with the given nominal magnitude.
PmuShape BalancedShape(std::uint16_t phasors, std::uint16_t analogs, std::uint16_t digitals,
                       double fnom, double magnitude = 100.0);

struct PhasorValue {
    double magnitude = 0.0;
    double angle = 0.0;  // radians, -pi to pi
};

struct PmuSample {
    double freq = 0.0;   // Hz
    double dfreq = 0.0;  // Hz/s
    std::vector<PhasorValue> phasors;
    std::vector<double> analogs;
    std::vector<std::uint16_t> digitals;
};

// The values of PMU pmuNumber (from 1) at report `report` of the timeline's
// stream, with every signal event that applies to it added on top of the
// nominal values. Each event contributes in closed form from its start, so the
// result depends only on the report and not on which reports came before:
// no drift, and the same values in every run with the same seed.
//
// Angles follow the frequency: each phasor turns at f - FNOM, its angle being
// the integral of 2 pi (f - FNOM) dt, so a PDC that derives the frequency from
// consecutive angles agrees with FREQ. DFREQ is the derivative of FREQ (0 across
// a step). Noise touches magnitudes and angles only, never FREQ.
// out's vectors are resized to the shape, so a reused sample allocates nothing.
void EvaluateSignal(const Timeline& timeline, std::uint32_t pmuNumber, const PmuShape& shape,
                    std::int64_t report, PmuSample& out);

}  // namespace orvane::scenario
