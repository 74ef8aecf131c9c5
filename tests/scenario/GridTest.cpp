// The grid's closed forms checked against what they must be: FREQ the
// derivative of the angle over 2 pi, ROCOF the derivative of FREQ (taken
// numerically here), the positive sequence from the three phases, and the
// stated TVE exact whatever its split.
#include "scenario/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace orvane::scenario;

namespace {

// Divides radians per second into hertz; the same constant serves as one full turn when alpha is
// built below.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kF0 = 50.0;

// One grid and the instants at which its closed forms are compared with finite differences. The
// instants must lie further than the test's step h from any jump or corner, or the two outer
// samples would straddle it.
struct DerivativeCase {
    std::string name;
    GridDescription grid;
    std::vector<double> times;  // away from steps, where the derivative exists
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const DerivativeCase& c, std::ostream* os) {
    *os << c.name;
}

GridDescription WithSignal(GridSignal signal) {
    GridDescription grid;
    grid.signal = signal;
    return grid;
}

// Leaves the signal at its default, so what turns the angle beyond that comes from the one event.
GridDescription WithEvent(GridEvent event) {
    GridDescription grid;
    grid.events.push_back(std::move(event));
    return grid;
}

// The area has to match the "north" entry in the oscillation case's shape. The fixed -12 degree
// angle is a constant offset and drops out of the differences taken below.
GridBus NamedBus() {
    GridBus bus;
    bus.name = "B1";
    bus.area = "north";
    bus.angleDeg = -12.0;
    return bus;
}

}  // namespace

class GridDerivatives : public ::testing::TestWithParam<DerivativeCase> {};

// Uses central differences, whose truncation error shrinks with the square of h. The angle is
// differenced raw, so a fold by a whole turn between the two outer samples would read as 1 / (2h)
// = 50000 Hz.
TEST_P(GridDerivatives, FrequencyIsTheAngleTurningAndRocofItsChange) {
    const GridBus bus = NamedBus();
    const double h = 1e-5;
    for (const double t : GetParam().times) {
        SCOPED_TRACE("t = " + std::to_string(t));
        const BusState now = BusStateAt(GetParam().grid, bus, "B1", kF0, t);
        const BusState before = BusStateAt(GetParam().grid, bus, "B1", kF0, t - h);
        const BusState after = BusStateAt(GetParam().grid, bus, "B1", kF0, t + h);
        // The angle is measured against a reference turning at kF0, hence the comparison with freq
        // - kF0 and not freq. For OffNominal the angle gains 2 pi * 0.7 * 2e-5 = 8.8e-5 rad
        // between the samples; divided by 2e-5 s and by 2 pi, that is 0.7 Hz.
        const double turning = (after.angle - before.angle) / (2.0 * h) / kTwoPi;
        EXPECT_NEAR(now.freq - kF0, turning, 1e-6);
        EXPECT_NEAR(now.rocof, (after.freq - before.freq) / (2.0 * h), 1e-4);
    }
}

// Instants are picked for the phases of each shape. The ramp from -2 to 2 Hz at 1 Hz/s takes 4 s,
// so 3.9 and 4.5 fall either side of a corner at 4 s. The ramp event runs from 1 s to 3 s, with
// one instant before, one within and one after. The oscillation is sampled only after its start at
// 0.5 s. Case names become part of the test name, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Grid, GridDerivatives,
    ::testing::Values(
        DerivativeCase{"OffNominal", WithSignal({.offsetHz = 0.7}), {0.0, 1.3, 20.0}},
        DerivativeCase{"AmplitudeModulation",
                       WithSignal({.kind = SignalKind::Modulation, .kx = 0.1, .fm = 2.0}),
                       {0.1, 0.37, 5.0}},
        DerivativeCase{"PhaseModulation",
                       WithSignal({.kind = SignalKind::Modulation, .ka = 0.1, .fm = 1.7}),
                       {0.1, 0.37, 5.0}},
        DerivativeCase{"Ramp",
                       WithSignal({.kind = SignalKind::Ramp, .rate = 1.0, .from = -2.0, .to = 2.0}),
                       {-1.0, 0.5, 3.9, 4.5}},
        DerivativeCase{
            "FrequencyRampEvent",
            WithEvent(
                {.kind = GridEventKind::FreqRamp, .at = 1.0, .rocofHzS = -0.5, .duration = 2.0}),
            {0.5, 1.5, 3.5}},
        DerivativeCase{"Oscillation",
                       WithEvent({.kind = GridEventKind::Oscillation,
                                  .at = 0.5,
                                  .modeHz = 0.8,
                                  .damping = 0.3,
                                  .shape = {{"north", 4.0, 30.0}}}),
                       {0.7, 1.1, 2.9}}),
    [](const auto& info) { return info.param.name; });

// Reads channels 4, 5 and 6 as phases a, b and c, recombines them, and expects channels 0, 1 and 2
// to hold the zero, positive and negative sequence. Reordering the channels breaks this test.
TEST(Grid, PositiveSequenceOfAnUnbalancedSetIsTheChannel) {
    GridBus bus = NamedBus();
    bus.unbalance = {1.0, 0.93, 1.05};
    bus.unbalanceDeg = {0.0, 2.5, -4.0};
    const BusState state = BusStateAt(GridDescription{}, bus, "B1", kF0, 0.25);
    const Complex a = ChannelPhasor(state, bus, false, 4);
    const Complex b = ChannelPhasor(state, bus, false, 5);
    const Complex c = ChannelPhasor(state, bus, false, 6);
    // A turn of +120 degrees. In a balanced set b lags a by 120 degrees, so alpha * b and alpha^2
    // * c both land on a and the positive sequence equals a.
    const Complex alpha = std::polar(1.0, kTwoPi / 3.0);
    const Complex positive = (a + alpha * b + alpha * alpha * c) / 3.0;
    // The two factors change places here, which makes the three terms of a balanced set cancel.
    const Complex negative = (a + alpha * alpha * b + alpha * c) / 3.0;
    const Complex zero = (a + b + c) / 3.0;
    EXPECT_LT(std::abs(ChannelPhasor(state, bus, false, 1) - positive), 1e-12 * std::abs(positive));
    // The tolerance is scaled by the positive sequence for this and the zero channel too: they are
    // small remainders of large terms, so their rounding error follows the phases and not their
    // own size.
    EXPECT_LT(std::abs(ChannelPhasor(state, bus, false, 2) - negative), 1e-12 * std::abs(positive));
    EXPECT_LT(std::abs(ChannelPhasor(state, bus, false, 0) - zero), 1e-12 * std::abs(positive));
    // Unbalanced, so neither sequence but the positive one is nil.
    EXPECT_GT(std::abs(negative), 0.01 * std::abs(positive));
}

struct TveCase {
    std::string name;
    StatedError error;
};

void PrintTo(const TveCase& c, std::ostream* os) {
    *os << c.name;
}

class StatedTve : public ::testing::TestWithParam<TveCase> {};

// TVE is the length of the error vector over the length of the truth, so 1 percent must come out
// as 0.01. The total is checked for each split, the direction only for Magnitude and Phase.
TEST_P(StatedTve, IsExactAndSplitAsAsked) {
    const StatedError& error = GetParam().error;
    const double expected = error.tvePercent / 100.0;
    // The truths differ in length and quadrant. The last two lie at about 172 and -179 degrees,
    // close to where an angle changes sign.
    for (const Complex truth : {Complex(70.0, 20.0), std::polar(1.0, 3.0), Complex(-5.0, -0.1)}) {
        const Complex reported = WithTve(truth, error);
        EXPECT_NEAR(std::abs(reported - truth) / std::abs(truth), expected, 1e-12);
        // A pure magnitude error scales the phasor, so the quotient is real and positive. Taking
        // the argument of the quotient avoids subtracting two angles across the 180 degree seam.
        if (error.split == ErrorSplit::Magnitude) {
            EXPECT_NEAR(std::arg(reported / truth), 0.0, 1e-12);
        }
        // Turning by d gives a TVE of 2 sin(d / 2), so 1 percent needs d = 2 asin(0.005). The
        // shortcut d = 0.01 would miss by about 4e-8 and fail the 1e-12 bound above.
        if (error.split == ErrorSplit::Phase) {
            EXPECT_NEAR(std::abs(reported), std::abs(truth), 1e-12 * std::abs(truth));
        }
    }
}

// The first two cases leave split unset and so depend on its default. Vector45 enters neither
// branch on split; only its total is checked.
INSTANTIATE_TEST_SUITE_P(
    Grid, StatedTve,
    ::testing::Values(TveCase{"Magnitude1", {.tvePercent = 1.0}},
                      TveCase{"Magnitude3", {.tvePercent = 3.0}},
                      TveCase{"Phase1", {.tvePercent = 1.0, .split = ErrorSplit::Phase}},
                      TveCase{"Phase0p5", {.tvePercent = 0.5, .split = ErrorSplit::Phase}},
                      TveCase{"Vector45",
                              {.tvePercent = 2.0, .split = ErrorSplit::Vector, .splitDeg = 45.0}}),
    [](const auto& info) { return info.param.name; });

struct RangeCase {
    std::string name;
    GridSignal signal;
    char serviceClass;
    double rate;
    std::string fault;  // empty: within range
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalRanges : public ::testing::TestWithParam<RangeCase> {};

// Compares the whole fault text, so the wording, the field named and the limits quoted are all
// fixed here.
TEST_P(SignalRanges, FollowTheClassAndRate) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(SignalRangeFault(c.signal, c.serviceClass, c.rate), c.fault);
}

// Pairs show which input moves a limit: fm = 2.5 is refused for M at 10 frames/s while 5.0 passes
// at 60, and an offset of -4 Hz passes M at 25 but not at 10. ModulationP60 sits exactly on kx =
// 0.1 and fm = 2, so both limits are inclusive. StepTooLarge uses 0.2 rad against pi/18 = 0.1745.
INSTANTIATE_TEST_SUITE_P(
    Grid, SignalRanges,
    ::testing::Values(
        RangeCase{
            "ModulationP60", {.kind = SignalKind::Modulation, .kx = 0.1, .fm = 2.0}, 'P', 60, ""},
        RangeCase{"ModulationTooFastForP",
                  {.kind = SignalKind::Modulation, .kx = 0.1, .fm = 2.5},
                  'P',
                  60,
                  "fm: expected 0.1 to 2 Hz (P class at 60 frames/s)"},
        RangeCase{"ModulationM10",
                  {.kind = SignalKind::Modulation, .ka = 0.1, .fm = 2.5},
                  'M',
                  10,
                  "fm: expected 0.1 to 2 Hz (M class at 10 frames/s)"},
        RangeCase{
            "ModulationM60", {.kind = SignalKind::Modulation, .ka = 0.1, .fm = 5.0}, 'M', 60, ""},
        RangeCase{"AmplitudeTooDeep",
                  {.kind = SignalKind::Modulation, .kx = 0.2, .fm = 1.0},
                  'M',
                  60,
                  "kx: expected 0 to 0.1"},
        RangeCase{"RampTooSteep",
                  {.kind = SignalKind::Ramp, .rate = 1.5, .from = -1, .to = 1},
                  'P',
                  60,
                  "rate: expected -1 to 1 Hz/s, not 0"},
        RangeCase{"RampTooWideForP",
                  {.kind = SignalKind::Ramp, .rate = 1, .from = 0, .to = 3},
                  'P',
                  60,
                  "to: expected -2 to 2 Hz (P class at 60 frames/s)"},
        RangeCase{"RampM", {.kind = SignalKind::Ramp, .rate = 1, .from = -5, .to = 5}, 'M', 60, ""},
        RangeCase{"StepTooLarge",
                  {.kind = SignalKind::Step, .ka = 0.2, .at = 1},
                  'P',
                  60,
                  "ka: expected -pi/18 to pi/18 rad (10 degrees)"},
        RangeCase{"OffNominalM", {.offsetHz = -4.0}, 'M', 25, ""},
        RangeCase{"OffNominalTooFarForM",
                  {.offsetHz = -4.0},
                  'M',
                  10,
                  "offsetHz: expected -2 to 2 Hz (M class at 10 frames/s)"}),
    [](const auto& info) { return info.param.name; });
