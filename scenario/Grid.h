#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::scenario {

// One power system seen by many PMUs: a system frequency that every bus
// shares, a standard test signal on it, events that act on all buses or on
// those they name, and for each PMU a bus with its angle, voltage level and
// three-phase sets. Every value is a closed-form function of t, the seconds
// since the grid's start, so the true phasors, FREQ and ROCOF are known
// exactly at any time stamp (docs/signals.md).

using Complex = std::complex<double>;

// The dynamic and steady-state test signals of IEEE/IEC 60255-118-1 at the
// phasor level. Steady with an offset is the off-nominal steady state.
enum class SignalKind { Steady, Modulation, Ramp, Step };

struct GridSignal {
    SignalKind kind = SignalKind::Steady;
    double offsetHz = 0.0;  // steady: f - f0
    // Modulation: x = Xm (1 + kx cos(2 pi fm t)), angle ka cos(2 pi fm t - pi).
    double kx = 0.0;
    double ka = 0.0;  // radians
    double fm = 0.0;  // Hz
    // Ramp: f = f0 + from + rate t until f0 + to is reached, then held there;
    // f0 + from before t = 0.
    double rate = 0.0;  // Hz/s
    double from = 0.0;  // Hz
    double to = 0.0;    // Hz
    // Step at t = at: magnitude x (1 + kx), angle + ka.
    double at = 0.0;

    bool operator==(const GridSignal&) const = default;
};

enum class GridEventKind { FreqStep, FreqRamp, Oscillation, PhaseJump, Sag };

// One bus's (or area's) part in an oscillation's mode shape.
struct ModeShare {
    std::string bus;  // a bus or an area name
    double amplitudeDeg = 0.0;
    double phaseDeg = 0.0;

    bool operator==(const ModeShare&) const = default;
};

struct GridEvent {
    GridEventKind kind = GridEventKind::FreqStep;
    double at = 0.0;  // seconds since the grid's start
    double deltaHz = 0.0;
    double rocofHzS = 0.0;
    double duration = 0.0;
    double modeHz = 0.0;
    double damping = 0.0;  // 1/s, the envelope being e^(-damping tau)
    std::vector<ModeShare> shape{};
    double angleDeg = 0.0;
    double depthPu = 0.0;
    std::vector<std::string> buses{};  // phase jump and sag: bus or area names

    bool operator==(const GridEvent&) const = default;
};

enum class ErrorSplit { Magnitude, Phase, Vector };

// The error a PMU reports with against the truth.
struct StatedError {
    double tvePercent = 0.0;
    ErrorSplit split = ErrorSplit::Magnitude;
    double splitDeg = 0.0;  // Vector: the error's direction against the phasor
    double feHz = 0.0;
    double rfeHzS = 0.0;
    double timeOffsetUs = 0.0;

    bool operator==(const StatedError&) const = default;
};

struct GridBus {
    std::string name;  // empty: the PMU's station name
    std::string area;  // empty: the bus's name
    double angleDeg = 0.0;
    double voltage = 100.0;        // phase magnitude, V
    double current = 10.0;         // phase magnitude, A
    double currentAngleDeg = 0.0;  // current against voltage
    // Phases A, B, C of the sets: magnitude factors and angle deviations.
    std::array<double, 3> unbalance{1.0, 1.0, 1.0};
    std::array<double, 3> unbalanceDeg{0.0, 0.0, 0.0};
    std::optional<StatedError> error;  // none: the grid's

    bool operator==(const GridBus&) const = default;
};

struct GridDescription {
    std::optional<std::int64_t> start;  // UTC second of t = 0; none: when the process loads it
    GridSignal signal;
    std::vector<GridEvent> events;
    StatedError error;
    std::vector<GridBus> buses;  // bus k is PMU k's; PMUs past the list take the default bus

    bool operator==(const GridDescription&) const = default;
};

// The system and a bus at one instant: frequency, its rate of change, the
// angle against a phasor turning at f0 (radians) and the magnitude factor.
struct BusState {
    double freq = 0.0;
    double rocof = 0.0;
    double angle = 0.0;
    double magnitude = 1.0;
};

// What every bus shares: the test signal and the frequency events.
BusState SystemState(const GridDescription& grid, double f0, double t);

// A bus: the system, its own angle, the oscillations it takes part in and the
// phase jumps and sags that name it (by its name or area).
BusState BusStateAt(const GridDescription& grid, const GridBus& bus, const std::string& busName,
                    double f0, double t);

// Phases A, B, C of a set of magnitude m (V or A, RMS) at angle a, B lagging
// by 120 degrees, with the bus's unbalance.
std::array<Complex, 3> PhaseSet(double m, double a, const GridBus& bus);

// IEEE C37.118 components: 0 zero, 1 positive, 2 negative sequence, as
// X1 = (Xa + alpha Xb + alpha^2 Xc) / 3 with alpha = e^(j 2 pi / 3).
Complex Sequence(const std::array<Complex, 3>& abc, int which);

// The phasor of a channel: current or voltage, component by the CFG-3 code
// (4, 5, 6 phases A, B, C; 0, 1, 2 zero, positive, negative sequence).
Complex ChannelPhasor(const BusState& state, const GridBus& bus, bool current,
                      std::uint8_t componentCode);

// The truth moved by the stated TVE as split: |reported - truth| / |truth|
// is tvePercent / 100 exactly.
Complex WithTve(Complex truth, const StatedError& error);

// IEEE C37.118.1: total vector error as a fraction.
double Tve(Complex reported, Complex truth);

// One PMU's values at one instant.
struct PmuValues {
    double freq = 0.0;
    double rocof = 0.0;
    std::vector<Complex> phasors;
};

struct ChannelKind {
    bool current = false;
    std::uint8_t component = 4;
};

// The truth of a PMU on bus at t, one phasor per channel.
void TrueValues(const GridDescription& grid, const GridBus& bus, const std::string& busName,
                double f0, const std::vector<ChannelKind>& channels, double t, PmuValues& out);

// What the PMU reports at the stamp t with the stated error: the values of
// t + offset seen against the stamp's reference (turned by 2 pi f0 offset),
// each phasor moved by the TVE, FREQ and ROCOF by FE and RFE.
void ReportedValues(const GridDescription& grid, const GridBus& bus, const std::string& busName,
                    double f0, const std::vector<ChannelKind>& channels, const StatedError& error,
                    double t, PmuValues& out);

// The ranges of the standard's test signals for a reporting rate and class
// ('P' or 'M'): empty when the signal keeps to them, else the field and its
// range, e.g. "fm: expected 0.1 to 2 Hz (P class at 60 frames/s)".
std::string SignalRangeFault(const GridSignal& signal, char serviceClass, double rate);

}  // namespace orvane::scenario
