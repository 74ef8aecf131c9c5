/*
 * Works out what one PMU reports at one report number by summing the contributions of the events
 * that have started and apply to it. EvaluateSignal walks the timeline's events once for
 * frequency, because the phase they have turned enters the angle of every phasor, then again for
 * each phasor to gather magnitude changes, phase jumps and noise. The helpers depend only on their
 * arguments and keep nothing between calls, so reports can be evaluated in any order.
 */
#include "scenario/SignalModel.h"

#include <cmath>
#include <numbers>

namespace orvane::scenario {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;

struct FrequencyPart {
    double deviation = 0.0;  // Hz above FNOM
    double slope = 0.0;      // Hz/s
    double phase = 0.0;      // radians turned since the event began
};

// tau: seconds since the event began, 0 or more.
FrequencyPart FrequencyOf(const Event& event, double tau) {
    FrequencyPart part;
    switch (event.kind) {
        case EventKind::FreqStep:
            // A constant offset turns the phase linearly: 0.5 Hz held for 2 s is one full turn, 2
            // pi.
            part.deviation = event.deltaHz;
            part.phase = kTwoPi * event.deltaHz * tau;
            break;
        case EventKind::FreqRamp: {
            const double r = event.rocofHzS;
            const double d = event.duration;
            // Past the duration the frequency holds at r * d and the slope falls back to 0. Both
            // branches agree at tau = d. With 0.5 Hz/s over 4 s, tau = 6 gives 2 Hz and 4 + 4 = 8
            // turns.
            if (tau < d) {
                part.deviation = r * tau;
                part.slope = r;
                part.phase = kTwoPi * r * tau * tau / 2.0;
            } else {
                part.deviation = r * d;
                part.phase = kTwoPi * (r * d * d / 2.0 + r * d * (tau - d));
            }
            break;
        }
        case EventKind::Oscillation: {
            // A e^(-s tau) sin(w tau) and its integral.
            const double a = event.amplitudeHz;
            const double s = event.damping;
            const double w = kTwoPi * event.modeHz;
            const double decay = std::exp(-s * tau);
            const double sine = std::sin(w * tau);
            const double cosine = std::cos(w * tau);
            part.deviation = a * decay * sine;
            part.slope = a * decay * (w * cosine - s * sine);
            // The lone w is the value at tau = 0, so the phase starts from 0. With positive
            // damping it settles at a lasting offset, not at 0. The divisor needs damping or
            // modeHz to be non-zero.
            part.phase = kTwoPi * a * (w - decay * (s * sine + w * cosine)) / (s * s + w * w);
            break;
        }
        default:
            break;
    }
    return part;
}

// Relative change of the magnitude, e.g. -0.3 for a sag to 70 %.
double MagnitudeChangeOf(const Event& event, double tau) {
    // A step has no end here: its duration is not looked at.
    if (event.kind == EventKind::MagStep) {
        return event.deltaPu;
    }
    if (event.kind == EventKind::Sag) {
        if (tau < event.duration) {
            return -event.depthPu;
        }
        // The recovery is a straight line back to nominal. A 0.3 sag lasting 2 s with 1 s of
        // recovery gives -0.15 at tau = 2.5. A recovery of 0 fails the test below, so nothing is
        // divided by it.
        const double recovered = tau - event.duration;
        if (recovered < event.recovery) {
            return -event.depthPu * (1.0 - recovered / event.recovery);
        }
    }
    return 0.0;
}

// Mixes 64 bits with wrapping unsigned arithmetic. Each step can be undone, so different inputs
// give different outputs.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A standard normal draw that depends only on its key, so noise is the same
// whatever order the reports are evaluated in.
double Gaussian(std::uint64_t seed, std::uint64_t event, std::uint64_t pmu, std::uint64_t channel,
                std::int64_t report) {
    // Each part of the key is mixed in before the next joins, so swapping the event and PMU
    // numbers leads to another draw. Changing this order changes the noise that a given seed
    // yields.
    std::uint64_t h = SplitMix(seed);
    h = SplitMix(h ^ event);
    h = SplitMix(h ^ pmu);
    h = SplitMix(h ^ channel);
    h = SplitMix(h ^ static_cast<std::uint64_t>(report));
    // A further mix gives the second uniform. Both keep the top 53 bits, as many as a double holds
    // exactly. The + 1 keeps u1 above 0, where the logarithm would be infinite; u2 may be 0, as
    // only the cosine takes it.
    const std::uint64_t second = SplitMix(h);
    // Two uniforms in (0, 1], then Box-Muller.
    const double u1 = (static_cast<double>(h >> 11) + 1.0) / 9007199254740992.0;
    const double u2 = static_cast<double>(second >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

// A duration of 0 or less means noise without end.
bool NoiseActive(const Event& event, double tau) {
    return event.duration <= 0.0 || tau < event.duration;
}

}  // namespace

PmuShape BalancedShape(std::uint16_t phasors, std::uint16_t analogs, std::uint16_t digitals,
                       double fnom, double magnitude) {
    static constexpr double kPhaseAngles[] = {0.0, -120.0, 120.0};
    PmuShape shape;
    shape.fnom = fnom;
    shape.analogs = analogs;
    shape.digitals = digitals;
    for (std::uint16_t i = 0; i < phasors; ++i) {
        shape.phasors.push_back({false, magnitude, kPhaseAngles[i % 3]});
    }
    return shape;
}

void EvaluateSignal(const Timeline& timeline, std::uint32_t pmuNumber, const PmuShape& shape,
                    std::int64_t report, PmuSample& out) {
    const std::size_t phasorCount = shape.phasors.size();
    // resize may leave values of an earlier report in place, so the phasor loop must write both
    // fields of each element. Analogs and digitals are zeroed here and no event changes them.
    out.phasors.resize(phasorCount);
    out.analogs.assign(shape.analogs, 0.0);
    out.digitals.assign(shape.digitals, 0);

    const double t = timeline.TimeOf(report);
    FrequencyPart total;
    for (const TimedEvent& timed : timeline.Events()) {
        // Comparing report numbers rather than times keeps to the start the timeline chose, and
        // makes the elapsed time 0 or more, as FrequencyOf requires. The event's phasor selection
        // is not consulted, since frequency belongs to the whole PMU.
        if (report >= timed.firstReport && timed.event.pmus.Contains(pmuNumber)) {
            const FrequencyPart part = FrequencyOf(timed.event, t - timed.start);
            total.deviation += part.deviation;
            total.slope += part.slope;
            total.phase += part.phase;
        }
    }
    out.freq = shape.fnom + total.deviation;
    out.dfreq = total.slope;

    const auto& events = timeline.Events();
    for (std::size_t p = 0; p < phasorCount; ++p) {
        const PhasorShape& nominal = shape.phasors[p];
        const auto phasorNumber = static_cast<std::uint32_t>(p + 1);
        // Changes add up and do not multiply: two overlapping sags of 0.3 leave 0.4 of nominal,
        // not 0.49.
        double relative = 1.0;
        double angle = nominal.angleDeg * kDegree + total.phase;
        double magnitudeNoise = 0.0;
        for (const TimedEvent& timed : events) {
            const Event& event = timed.event;
            if (report < timed.firstReport || !event.pmus.Contains(pmuNumber) ||
                !event.phasors.Contains(phasorNumber)) {
                continue;
            }
            const double tau = t - timed.start;
            relative += MagnitudeChangeOf(event, tau);
            if (event.kind == EventKind::PhaseJump) {
                angle += event.angleDeg * kDegree;
            } else if (event.kind == EventKind::Noise && NoiseActive(event, tau)) {
                // Channels 2p and 2p + 1 give magnitude and angle separate draws: 0 and 1 for the
                // first phasor, 2 and 3 for the second. The event id keeps two noise events on one
                // phasor apart.
                magnitudeNoise +=
                    event.sigmaPu * Gaussian(timeline.Seed(), timed.id, pmuNumber, 2 * p, report);
                angle += event.sigmaDeg * kDegree *
                         Gaussian(timeline.Seed(), timed.id, pmuNumber, 2 * p + 1, report);
            }
        }
        // Noise is scaled by the nominal magnitude, so it does not shrink during a sag. The clamp
        // below turns a negative sum into 0.
        const double magnitude = nominal.magnitude * (relative + magnitudeNoise);
        out.phasors[p].magnitude = magnitude > 0.0 ? magnitude : 0.0;
        // Wraps to the nearest turn: 3.5 pi becomes -0.5 pi.
        out.phasors[p].angle = std::remainder(angle, kTwoPi);
    }
}

}  // namespace orvane::scenario
