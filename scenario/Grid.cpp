/*
 * Computes what a PMU on a grid bus should measure at time t, both exactly and with stated errors
 * added. SystemState combines the base signal with the frequency events shared by all buses;
 * BusStateAt adds the bus's own angle and the events that name it; ChannelPhasor turns that state
 * into the phasor of one channel. TrueValues runs this chain for a list of channels, and
 * ReportedValues runs it at a shifted time and then applies the errors. Angles are in radians
 * relative to a reference turning at f0, so a steady signal at f0 has a constant angle.
 * SignalRangeFault stands apart and checks a signal's parameters against the limits for a service
 * class and reporting rate.
 */
#include "scenario/Grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace orvane::scenario {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;

// Must run before any event is added, because it assigns freq, angle and magnitude where the event
// functions add or multiply. Fields a signal does not touch keep the defaults of BusState.
void AddSignal(const GridSignal& s, double f0, double t, BusState& state) {
    state.freq = f0;
    switch (s.kind) {
        case SignalKind::Steady:
            state.freq += s.offsetHz;
            state.angle = kTwoPi * s.offsetHz * t;
            break;
        case SignalKind::Modulation: {
            const double x = kTwoPi * s.fm * t;
            state.magnitude = 1.0 + s.kx * std::cos(x);
            // FREQ and ROCOF follow from this angle: its derivative over 2 pi is the frequency
            // deviation, and the derivative of that is the ROCOF. A change to one of the three
            // lines needs the other two changed with it.
            state.angle = s.ka * std::cos(x - kPi);
            state.freq -= s.ka * s.fm * std::sin(x - kPi);
            state.rocof = -kTwoPi * s.ka * s.fm * s.fm * std::cos(x - kPi);
            break;
        }
        case SignalKind::Ramp: {
            // The ramp runs from f0 + from to f0 + to and holds there; the
            // angle is the integral of 2 pi (f - f0).
            const double span = s.rate != 0.0 ? (s.to - s.from) / s.rate : 0.0;
            // A ramp from -1 to 1 Hz at 0.5 Hz/s ends after 4 s. At t = 5 the angle is 2 pi (-4 +
            // 4 + 1), one full turn ahead. A zero rate, or one pointing away from the target,
            // gives an end of 0, so the signal holds at s.to for every t above 0.
            const double end = std::max(span, 0.0);
            if (t < 0.0) {
                state.freq += s.from;
                state.angle = kTwoPi * s.from * t;
            } else if (t <= end) {
                state.freq += s.from + s.rate * t;
                state.rocof = s.rate;
                state.angle = kTwoPi * (s.from * t + s.rate * t * t / 2.0);
            } else {
                state.freq += s.to;
                state.angle = kTwoPi * (s.from * end + s.rate * end * end / 2.0 + s.to * (t - end));
            }
            break;
        }
        case SignalKind::Step:
            if (t >= s.at) {
                state.magnitude = 1.0 + s.kx;
                state.angle = s.ka;
            }
            break;
    }
}

// Times count from the event's start. The angle is the integral of the added frequency, so it
// grows from 0 and stays continuous when the event begins; other event kinds are ignored here.
void AddFrequencyEvent(const GridEvent& e, double tau, BusState& state) {
    if (e.kind == GridEventKind::FreqStep) {
        state.freq += e.deltaHz;
        state.angle += kTwoPi * e.deltaHz * tau;
    } else if (e.kind == GridEventKind::FreqRamp) {
        const double r = e.rocofHzS;
        const double d = e.duration;
        if (tau < d) {
            state.freq += r * tau;
            state.rocof += r;
            state.angle += kTwoPi * r * tau * tau / 2.0;
        } else {
            // After the ramp its final offset stays and ROCOF gets nothing more. With 0.5 Hz/s for
            // 2 s, at tau = 3 the frequency is 1 Hz higher and the angle has gained 2 pi (1 + 1).
            // Both branches agree at tau = d.
            state.freq += r * d;
            state.angle += kTwoPi * (r * d * d / 2.0 + r * d * (tau - d));
        }
    }
}

// A name can mean the bus itself or its whole area. A bus without an area falls back to its own
// name, so an empty string does not match it through the empty area.
bool Names(const std::string& name, const GridBus& bus, const std::string& busName) {
    return name == busName || name == (bus.area.empty() ? busName : bus.area);
}

bool NamesAny(const std::vector<std::string>& names, const GridBus& bus,
              const std::string& busName) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return Names(n, bus, busName); });
}

// A e^(-s tau) sin(w tau + phi) on the bus's angle, with its first and second
// derivatives over 2 pi on FREQ and ROCOF.
void AddOscillation(const GridEvent& e, const ModeShare& share, double tau, BusState& state) {
    const double a = share.amplitudeDeg * kDegree;
    const double s = e.damping;
    const double w = kTwoPi * e.modeHz;
    const double x = w * tau + share.phaseDeg * kDegree;
    const double decay = std::exp(-s * tau);
    const double sine = std::sin(x);
    const double cosine = std::cos(x);
    state.angle += a * decay * sine;
    // The factor with s comes from differentiating the decay; without it FREQ and ROCOF would no
    // longer match the angle of a damped mode.
    state.freq += a / kTwoPi * decay * (w * cosine - s * sine);
    state.rocof += a / kTwoPi * decay * ((s * s - w * w) * sine - 2.0 * s * w * cosine);
}

std::string Text(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

}  // namespace

// Event times are inclusive, and the contributions add up, so overlapping events need no
// particular order.
BusState SystemState(const GridDescription& grid, double f0, double t) {
    BusState state;
    AddSignal(grid.signal, f0, t, state);
    for (const GridEvent& e : grid.events) {
        if (t >= e.at) {
            AddFrequencyEvent(e, t - e.at, state);
        }
    }
    return state;
}

// Only the event kinds that differ from bus to bus are handled here. The frequency kinds fall to
// the default branch because SystemState has already added them, and handling them again would
// count them twice.
BusState BusStateAt(const GridDescription& grid, const GridBus& bus, const std::string& busName,
                    double f0, double t) {
    BusState state = SystemState(grid, f0, t);
    state.angle += bus.angleDeg * kDegree;
    for (const GridEvent& e : grid.events) {
        if (t < e.at) {
            continue;
        }
        const double tau = t - e.at;
        switch (e.kind) {
            case GridEventKind::Oscillation: {
                // The first entry that matches is used alone. A shape that lists both an area and
                // one of its buses must put the bus first for its own share to count.
                const auto share =
                    std::find_if(e.shape.begin(), e.shape.end(),
                                 [&](const ModeShare& m) { return Names(m.bus, bus, busName); });
                if (share != e.shape.end()) {
                    AddOscillation(e, *share, tau, state);
                }
                break;
            }
            case GridEventKind::PhaseJump:
                if (NamesAny(e.buses, bus, busName)) {
                    // The jump stays for good and leaves FREQ and ROCOF untouched.
                    state.angle += e.angleDeg * kDegree;
                }
                break;
            case GridEventKind::Sag:
                if (tau < e.duration && NamesAny(e.buses, bus, busName)) {
                    // Overlapping sags multiply: depths of 0.2 and 0.5 leave 0.8 * 0.5 = 0.4 of
                    // the magnitude. The magnitude returns at once when the duration is over.
                    state.magnitude *= 1.0 - e.depthPu;
                }
                break;
            default:
                break;
        }
    }
    return state;
}

// Phases follow each other at 120 degrees, each lagging the one before, and then take the bus's
// own factor and angle offset. Factors of 1 and offsets of 0 give a balanced set.
std::array<Complex, 3> PhaseSet(double m, double a, const GridBus& bus) {
    std::array<Complex, 3> abc;
    for (std::size_t k = 0; k < 3; ++k) {
        const double angle =
            a - static_cast<double>(k) * kTwoPi / 3.0 + bus.unbalanceDeg[k] * kDegree;
        abc[k] = std::polar(m * bus.unbalance[k], angle);
    }
    return abc;
}

// Symmetrical components: 0 is zero sequence, 1 positive, and any other value negative. In a
// balanced set from PhaseSet, alpha and alpha2 turn the second and third phases onto the first, so
// the positive sequence equals phase 0 and the other two cancel to zero.
Complex Sequence(const std::array<Complex, 3>& abc, int which) {
    const Complex alpha = std::polar(1.0, kTwoPi / 3.0);
    const Complex alpha2 = alpha * alpha;
    switch (which) {
        case 0:
            return (abc[0] + abc[1] + abc[2]) / 3.0;
        case 1:
            return (abc[0] + alpha * abc[1] + alpha2 * abc[2]) / 3.0;
        default:
            return (abc[0] + alpha2 * abc[1] + alpha * abc[2]) / 3.0;
    }
}

Complex ChannelPhasor(const BusState& state, const GridBus& bus, bool current,
                      std::uint8_t componentCode) {
    const double m = (current ? bus.current : bus.voltage) * state.magnitude;
    const double a = state.angle + (current ? bus.currentAngleDeg * kDegree : 0.0);
    const std::array<Complex, 3> abc = PhaseSet(m, a, bus);
    // Codes 0 to 2 go straight to Sequence as its own selector. Codes 5 and 6 pick the second and
    // third phase; all others, not just one code, give the first.
    switch (componentCode) {
        case 0:
        case 1:
        case 2:
            return Sequence(abc, componentCode);
        case 5:
            return abc[1];
        case 6:
            return abc[2];
        default:
            return abc[0];
    }
}

Complex WithTve(Complex truth, const StatedError& error) {
    const double e = error.tvePercent / 100.0;
    switch (error.split) {
        case ErrorSplit::Magnitude:
            return truth * (1.0 + e);
        case ErrorSplit::Phase:
            // |e^(j theta) - 1| = 2 sin(theta / 2)
            return truth * std::polar(1.0, 2.0 * std::asin(e / 2.0));
        case ErrorSplit::Vector:
            return truth * (1.0 + std::polar(e, error.splitDeg * kDegree));
    }
    return truth;
}

// A ratio, not a percentage, and relative to the true phasor, which must not be zero.
double Tve(Complex reported, Complex truth) {
    return std::abs(reported - truth) / std::abs(truth);
}

// The state is computed once and shared by all channels, so they describe the same instant. out is
// overwritten and resized to the channel list, so one object can be reused for many reports.
void TrueValues(const GridDescription& grid, const GridBus& bus, const std::string& busName,
                double f0, const std::vector<ChannelKind>& channels, double t, PmuValues& out) {
    const BusState state = BusStateAt(grid, bus, busName, f0, t);
    out.freq = state.freq;
    out.rocof = state.rocof;
    out.phasors.resize(channels.size());
    for (std::size_t p = 0; p < channels.size(); ++p) {
        out.phasors[p] = ChannelPhasor(state, bus, channels[p].current, channels[p].component);
    }
}

void ReportedValues(const GridDescription& grid, const GridBus& bus, const std::string& busName,
                    double f0, const std::vector<ChannelKind>& channels, const StatedError& error,
                    double t, PmuValues& out) {
    const double offset = error.timeOffsetUs * 1e-6;
    TrueValues(grid, bus, busName, f0, channels, t + offset, out);
    // Measured offset late but stamped t: against the stamp's reference the
    // wave has turned 2 pi f0 offset further.
    const Complex turn = std::polar(1.0, kTwoPi * f0 * offset);
    for (Complex& x : out.phasors) {
        x = WithTve(x * turn, error);
    }
    out.freq += error.feHz;
    out.rocof += error.rfeHzS;
}

// Returns the first problem found, or an empty string if the signal is within range. Any class
// other than 'P' gets the M limits.
std::string SignalRangeFault(const GridSignal& s, char serviceClass, double rate) {
    const bool p = serviceClass == 'P';
    const std::string where =
        std::string(" (") + (p ? "P" : "M") + " class at " + Text(rate) + " frames/s)";
    // At 50 frames/s the modulation limit is 2 Hz for P and 5 Hz for M; at 10 frames/s it falls to
    // 1 Hz and 2 Hz.
    const double fmHigh = p ? std::min(rate / 10.0, 2.0) : std::min(rate / 5.0, 5.0);
    const double span = p ? 2.0 : std::min(rate / 5.0, 5.0);
    // Written as a negated "inside" test so that NaN, which fails every comparison, counts as
    // outside.
    const auto outside = [](double x, double low, double high) { return !(x >= low && x <= high); };
    switch (s.kind) {
        case SignalKind::Steady:
            if (outside(s.offsetHz, -span, span)) {
                return "offsetHz: expected -" + Text(span) + " to " + Text(span) + " Hz" + where;
            }
            break;
        case SignalKind::Modulation:
            if (outside(s.fm, 0.1, fmHigh)) {
                return "fm: expected 0.1 to " + Text(fmHigh) + " Hz" + where;
            }
            if (outside(s.kx, 0.0, 0.1)) {
                return "kx: expected 0 to 0.1";
            }
            if (outside(s.ka, 0.0, 0.1)) {
                return "ka: expected 0 to 0.1 rad";
            }
            break;
        case SignalKind::Ramp:
            if (outside(s.rate, -1.0, 1.0) || s.rate == 0.0) {
                return "rate: expected -1 to 1 Hz/s, not 0";
            }
            if (outside(s.from, -span, span)) {
                return "from: expected -" + Text(span) + " to " + Text(span) + " Hz" + where;
            }
            if (outside(s.to, -span, span)) {
                return "to: expected -" + Text(span) + " to " + Text(span) + " Hz" + where;
            }
            // From 1 to -1 Hz with a positive rate gives a negative product and is refused, as
            // AddSignal would jump to the target instead of ramping. Equal ends give 0 and pass.
            if ((s.to - s.from) * s.rate < 0.0) {
                return "to: expected a frequency the rate's sign leads to from \"from\"";
            }
            break;
        case SignalKind::Step:
            if (outside(s.kx, -0.1, 0.1)) {
                return "kx: expected -0.1 to 0.1";
            }
            if (outside(s.ka, -kPi / 18.0, kPi / 18.0)) {
                return "ka: expected -pi/18 to pi/18 rad (10 degrees)";
            }
            break;
    }
    return {};
}

}  // namespace orvane::scenario
