/*
 * Checks the phasor reports that EvaluateSignal computes from a Timeline of events, a PMU number,
 * a PmuShape and a report number. A test builds its events, binds them to a report rate, evaluates
 * one report or a run of them from 0, and compares FREQ, DFREQ, magnitudes or angles with expected
 * values. Event times are in seconds, so the report where an event shows is its time multiplied by
 * the rate. Two suites also derive the frequency back from the angles, so that the two
 * descriptions of one signal have to agree.
 */
#include "scenario/SignalModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane::scenario;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

Event MakeEvent(EventKind kind, double at) {
    Event event;
    event.kind = kind;
    event.at = at;
    return event;
}

Timeline MakeTimeline(std::vector<Event> events, std::uint32_t rate, std::uint64_t seed = 0) {
    Scenario scenario;
    scenario.seed = seed;
    scenario.events = std::move(events);
    return Timeline(scenario, 0, rate);
}

// FREQ, DFREQ and the phasors of reports 0 to count - 1.
std::vector<PmuSample> Sample(const Timeline& timeline, const PmuShape& shape, std::int64_t count,
                              std::uint32_t pmu = 1) {
    std::vector<PmuSample> samples(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        EvaluateSignal(timeline, pmu, shape, k, samples[static_cast<std::size_t>(k)]);
    }
    return samples;
}

// The frequency a PDC derives from phasor p's angles between reports k - 1 and k.
double FrequencyFromAngles(const std::vector<PmuSample>& s, std::size_t k, std::size_t p,
                           double fnom, std::uint32_t rate) {
    // remainder brings the difference back to -pi to pi, so an angle that wraps from 179 to -179
    // degrees counts as 2 and not -358. This holds while the frequency is within rate / 2 of fnom.
    // At 50 reports/s an offset of 0.2 Hz turns 0.0251 rad, and 0.0251 * 50 / (2 pi) gives 0.2
    // back. k must be at least 1.
    const double turn = std::remainder(s[k].phasors[p].angle - s[k - 1].phasors[p].angle, 2 * kPi);
    return fnom + turn * rate / (2 * kPi);
}

}  // namespace

TEST(BalancedShape, ThreePhasesRepeatFromPhasorFour) {
    const PmuShape shape = BalancedShape(6, 3, 1, 50.0);
    ASSERT_EQ(shape.phasors.size(), 6u);
    const double expected[] = {0, -120, 120, 0, -120, 120};
    for (std::size_t p = 0; p < 6; ++p) {
        EXPECT_EQ(shape.phasors[p].angleDeg, expected[p]) << "phasor " << p + 1;
    }
    PmuSample sample;
    // With no events, a report far from the start still has the shape's own angles, so nothing
    // drifts with the report number.
    EvaluateSignal(MakeTimeline({}, 50), 1, shape, 1234, sample);
    EXPECT_EQ(sample.freq, 50.0);
    EXPECT_EQ(sample.dfreq, 0.0);
    EXPECT_NEAR(sample.phasors[1].angle, -120 * kDeg, 1e-12);
    EXPECT_NEAR(sample.phasors[2].angle, 120 * kDeg, 1e-12);
    EXPECT_EQ(sample.phasors[0].magnitude, 100.0);
    EXPECT_EQ(sample.analogs.size(), 3u);
    EXPECT_EQ(sample.digitals.size(), 1u);
}

// firstReport is at * rate rounded up to a whole report: 0.105 s at 50 reports/s is 5.25, so the
// step shows from report 6.
struct StepCase {
    std::string name;
    std::uint32_t rate;
    double fnom;
    double at;
    std::int64_t firstReport;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class FrequencyStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(FrequencyStep, StartsAtTheFirstReportAtOrAfterItsTimeOnTheChosenPmuOnly) {
    const StepCase& c = GetParam();
    Event step = MakeEvent(EventKind::FreqStep, c.at);
    step.deltaHz = 0.2;
    step.pmus = Selection::Of({2});
    const Timeline timeline = MakeTimeline({step}, c.rate);
    const PmuShape shape = BalancedShape(3, 0, 0, c.fnom);
    const auto samples = Sample(timeline, shape, c.firstReport + 2 * c.rate, 2);
    const auto untouched = Sample(timeline, shape, c.firstReport + 2 * c.rate, 1);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // FREQ changes in the step's own report, the angles one interval later. With firstReport
        // 50, report 50 reads 50.2 while the angles of 49 and 50 still give 50.0; 51 is the first
        // to give 50.2.
        const bool stepped = static_cast<std::int64_t>(k) >= c.firstReport;
        EXPECT_DOUBLE_EQ(samples[k].freq, c.fnom + (stepped ? 0.2 : 0.0)) << "report " << k;
        EXPECT_EQ(untouched[k].freq, c.fnom);
        if (k > 0) {
            // Angles turn 0.2 Hz faster from the step on, so the PDC sees the new
            // frequency over the interval after the step's report.
            const bool after = static_cast<std::int64_t>(k) - 1 >= c.firstReport;
            const double derived = FrequencyFromAngles(samples, k, 0, c.fnom, c.rate);
            EXPECT_NEAR(derived, c.fnom + (after ? 0.2 : 0.0), 1e-9) << "report " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrequencyStep,
                         ::testing::Values(StepCase{"At1sOf50Hz", 50, 50.0, 1.0, 50},
                                           StepCase{"At0p1sOf30Hz", 30, 60.0, 0.1, 3},
                                           StepCase{"Between0p1And0p12Of50Hz", 50, 50.0, 0.105, 6},
                                           StepCase{"AtDataOn60Hz", 60, 60.0, 0.0, 0},
                                           StepCase{"At2p5sOf25Hz", 25, 50.0, 2.5, 63}),
                         [](const auto& info) { return info.param.name; });

TEST(FrequencyRamp, DfreqEqualsTheSlopeOfFreqThenHolds) {
    Event ramp = MakeEvent(EventKind::FreqRamp, 1.0);
    ramp.rocofHzS = -0.5;
    ramp.duration = 2.0;
    const std::uint32_t rate = 50;
    const PmuShape shape = BalancedShape(3, 0, 0, 50.0);
    const auto s = Sample(MakeTimeline({ramp}, rate), shape, 5 * rate);
    for (std::size_t k = 1; k < s.size(); ++k) {
        const double slope = (s[k].freq - s[k - 1].freq) * rate;
        // slope belongs to the interval from k - 1 to k, so the first sloped one is 50 to 51 and
        // the last 149 to 150. DFREQ is read at the interval's start and so has to be -0.5 in
        // reports 50 to 149.
        if (k > 50 && k <= 150) {
            EXPECT_NEAR(slope, -0.5, 1e-9) << "report " << k;
            EXPECT_DOUBLE_EQ(s[k - 1].dfreq, -0.5) << "report " << k - 1;
        } else {
            EXPECT_NEAR(slope, 0.0, 1e-9) << "report " << k;
        }
    }
    EXPECT_EQ(s[49].dfreq, 0.0);
    // The ramp's end is not part of it: DFREQ is already 0 in the report where FREQ reaches 49.
    EXPECT_EQ(s[150].dfreq, 0.0);
    EXPECT_NEAR(s[150].freq, 49.0, 1e-12);
    EXPECT_NEAR(s.back().freq, 49.0, 1e-12);
}

// The mode frequency from the upward zero crossings of FREQ - FNOM, and the
// decay from the ratio of successive peaks, as a PDC's oscillation monitor sees them.
TEST(Oscillation, SampledFreqHasTheModeFrequencyAndDamping) {
    Event mode = MakeEvent(EventKind::Oscillation, 0.5);
    mode.modeHz = 0.7;
    mode.amplitudeHz = 0.05;
    mode.damping = 0.1;
    const std::uint32_t rate = 60;
    const PmuShape shape = BalancedShape(3, 0, 0, 60.0);
    const auto s = Sample(MakeTimeline({mode}, rate), shape, 20 * rate);

    std::vector<double> crossings;
    std::vector<double> peaks;
    // The mode starts at 0.5 s * 60 = report 30. Starting at 31 keeps the look back at k - 1
    // inside the mode, and the loop ends early because it reads k + 1.
    for (std::size_t k = 31; k + 1 < s.size(); ++k) {
        const double a = s[k].freq - 60.0;
        const double b = s[k + 1].freq - 60.0;
        if (a < 0.0 && b >= 0.0) {
            // A straight line between the two samples places the crossing: a = -0.001 and b =
            // 0.003 give 0.25 of an interval after report k. A sample of exactly 0 counts as b but
            // not as the next a, so it is counted once.
            crossings.push_back((k + a / (a - b)) / rate);
        }
        // A peak rises strictly from the sample before but may equal the one after, so two equal
        // samples at the top count once.
        if (a > s[k - 1].freq - 60.0 && a >= b && a > 0.0) {
            peaks.push_back(a);
        }
    }
    ASSERT_GE(crossings.size(), 10u);
    const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
    EXPECT_NEAR(1.0 / period, 0.7, 0.7 * 0.002);

    ASSERT_GE(peaks.size(), 10u);
    EXPECT_NEAR(peaks.front(), 0.05, 0.005);
    for (std::size_t i = 1; i < peaks.size(); ++i) {
        // damping is a rate per second, so one cycle of 1 / 0.7 = 1.43 s leaves exp(-0.1 * 1.43) =
        // 0.867 of the peak before.
        EXPECT_NEAR(peaks[i] / peaks[i - 1], std::exp(-0.1 / 0.7), 0.005) << "peak " << i;
    }
    EXPECT_EQ(s[29].freq, 60.0);
}

struct ConsistencyCase {
    std::string name;
    std::vector<Event> events;
};

void PrintTo(const ConsistencyCase& c, std::ostream* os) {
    *os << c.name;
}

class AnglesFollowFrequency : public ::testing::TestWithParam<ConsistencyCase> {};

// The frequency derived from two consecutive angles is the mean of FREQ over
// the interval; for these continuous frequencies the mean of its two ends.
TEST_P(AnglesFollowFrequency, DerivedFrequencyAgreesWithFreq) {
    const std::uint32_t rate = 50;
    const PmuShape shape = BalancedShape(6, 0, 0, 50.0);
    const auto s = Sample(MakeTimeline(GetParam().events, rate), shape, 30 * rate);
    for (std::size_t k = 1; k < s.size(); ++k) {
        for (std::size_t p = 0; p < 6; ++p) {
            const double derived = FrequencyFromAngles(s, k, p, 50.0, rate);
            // The mean of the ends is exact on a ramp, whose corners here fall on reports. On a
            // sinusoid it is off by about h * h * f'' / 12: for the 1.2 Hz mode of 0.01 Hz, 0.0004
            // * 0.57 / 12 = 1.9e-5, within the 5e-5 allowed.
            ASSERT_NEAR(derived, (s[k].freq + s[k - 1].freq) / 2, 5e-5)
                << "report " << k << " phasor " << p + 1;
        }
    }
}

Event Ramp(double at, double rocof, double duration) {
    Event e = MakeEvent(EventKind::FreqRamp, at);
    e.rocofHzS = rocof;
    e.duration = duration;
    return e;
}
Event Oscillation(double at, double hz, double amplitude, double damping) {
    Event e = MakeEvent(EventKind::Oscillation, at);
    e.modeHz = hz;
    e.amplitudeHz = amplitude;
    e.damping = damping;
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Events, AnglesFollowFrequency,
    ::testing::Values(ConsistencyCase{"Ramp", {Ramp(1.0, 0.25, 4.0)}},
                      ConsistencyCase{"RampDown", {Ramp(0.0, -1.0, 2.0)}},
                      ConsistencyCase{"Oscillation", {Oscillation(2.0, 0.3, 0.1, 0.05)}},
                      ConsistencyCase{"RampAndTwoModes",
                                      {Ramp(3.0, 0.1, 5.0), Oscillation(1.0, 0.25, 0.02, 0.0),
                                       Oscillation(4.0, 1.2, 0.01, 0.3)}}),
    [](const auto& info) { return info.param.name; });

TEST(PhaseJump, ShiftsTheChosenPhasorsAtItsReport) {
    Event jump = MakeEvent(EventKind::PhaseJump, 0.5);
    jump.angleDeg = 30.0;
    jump.phasors = Selection::Of({1, 3});
    const std::uint32_t rate = 60;
    const PmuShape shape = BalancedShape(3, 0, 0, 60.0);
    const auto s = Sample(MakeTimeline({jump}, rate), shape, 60);
    const double before[] = {0, -120, 120};
    // Selection counts phasors from 1, so {1, 3} moves indices 0 and 2 and leaves -120 alone.
    const double after[] = {30, -120, 150};
    for (std::size_t k = 0; k < s.size(); ++k) {
        for (std::size_t p = 0; p < 3; ++p) {
            const double expected = (k >= 30 ? after[p] : before[p]) * kDeg;
            EXPECT_NEAR(s[k].phasors[p].angle, std::remainder(expected, 2 * kPi), 1e-12)
                << "report " << k << " phasor " << p + 1;
        }
        // The jump does not count as frequency: FREQ stays nominal even at report 30, where the
        // angles of 29 and 30 would give 60 + 30 / 360 * 60 = 65 Hz for phasor 1.
        EXPECT_EQ(s[k].freq, 60.0);
    }
}

TEST(Sag, FallsHoldsAndRecoversLinearly) {
    Event sag = MakeEvent(EventKind::Sag, 1.0);
    sag.depthPu = 0.4;
    sag.duration = 0.2;
    sag.recovery = 0.3;
    Event step = MakeEvent(EventKind::MagStep, 2.0);
    step.deltaPu = 0.1;
    step.phasors = Selection::Of({2});
    const std::uint32_t rate = 50;
    const PmuShape shape = BalancedShape(3, 0, 0, 50.0, 230.0);
    const auto s = Sample(MakeTimeline({sag, step}, rate), shape, 3 * rate);
    struct Expect {
        std::size_t report;
        double relative;
    };
    // The sag holds from report 50 to 60 and recovers over the 15 reports up to 75. Report 65 is a
    // third of the way: 0.6 + 0.4 / 3 = 0.733, or 168.7 of 230.
    for (const Expect e : {Expect{49, 1.0}, Expect{50, 0.6}, Expect{59, 0.6}, Expect{60, 0.6},
                           Expect{65, 0.6 + 0.4 * 5 / 15}, Expect{70, 0.6 + 0.4 * 10 / 15},
                           Expect{75, 1.0}, Expect{99, 1.0}}) {
        for (std::size_t p = 0; p < 3; ++p) {
            EXPECT_NEAR(s[e.report].phasors[p].magnitude, 230.0 * e.relative, 1e-9)
                << "report " << e.report << " phasor " << p + 1;
        }
    }
    EXPECT_NEAR(s[100].phasors[1].magnitude, 253.0, 1e-9);
    EXPECT_NEAR(s[100].phasors[0].magnitude, 230.0, 1e-9);
}

TEST(Noise, RepeatableWithItsSeedWhateverTheOrderAndSizedBySigma) {
    Event noise = MakeEvent(EventKind::Noise, 0.0);
    noise.sigmaPu = 0.01;
    noise.sigmaDeg = 0.5;
    const std::uint32_t rate = 50;
    const PmuShape shape = BalancedShape(3, 0, 0, 50.0);
    const Timeline timeline = MakeTimeline({noise}, rate, 7);
    const auto s = Sample(timeline, shape, 4000);

    PmuSample alone;
    // Report 1234 evaluated alone has to equal the one from the run exactly, so the noise must
    // follow from the seed and the report, not from a generator that advances with each call.
    EvaluateSignal(timeline, 1, shape, 1234, alone);
    EXPECT_EQ(alone.phasors[2].magnitude, s[1234].phasors[2].magnitude);
    EXPECT_EQ(alone.phasors[2].angle, s[1234].phasors[2].angle);

    PmuSample otherSeed;
    EvaluateSignal(MakeTimeline({noise}, rate, 8), 1, shape, 1234, otherSeed);
    EXPECT_NE(otherSeed.phasors[2].magnitude, alone.phasors[2].magnitude);

    double sumM = 0, sumM2 = 0, sumA2 = 0;
    for (const PmuSample& x : s) {
        const double m = x.phasors[0].magnitude / 100.0 - 1.0;
        const double a = x.phasors[0].angle / kDeg;
        sumM += m;
        sumM2 += m * m;
        sumA2 += a * a;
        EXPECT_EQ(x.freq, 50.0);
    }
    // Over 4000 reports the mean strays by about 0.01 / sqrt(4000) = 0.00016 and the RMS by about
    // 0.00011, so the bounds are several times wider than chance.
    EXPECT_NEAR(sumM / s.size(), 0.0, 0.001);
    EXPECT_NEAR(std::sqrt(sumM2 / s.size()), 0.01, 0.001);
    EXPECT_NEAR(std::sqrt(sumA2 / s.size()), 0.5, 0.05);
    EXPECT_NE(s[10].phasors[0].magnitude, s[10].phasors[1].magnitude);
}

TEST(Noise, EndsAfterItsDuration) {
    Event noise = MakeEvent(EventKind::Noise, 1.0);
    noise.sigmaPu = 0.05;
    noise.duration = 1.0;
    const PmuShape shape = BalancedShape(1, 0, 0, 50.0);
    const auto s = Sample(MakeTimeline({noise}, 10), shape, 30);
    // At 10 reports/s the noise covers reports 10 to 19: its start is included, its end at 2.0 s
    // is not.
    EXPECT_EQ(s[9].phasors[0].magnitude, 100.0);
    EXPECT_NE(s[10].phasors[0].magnitude, 100.0);
    EXPECT_NE(s[19].phasors[0].magnitude, 100.0);
    EXPECT_EQ(s[20].phasors[0].magnitude, 100.0);
}
