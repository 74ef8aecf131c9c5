// End to end: a station on a grid streams the standard test signals to a PDC
// on TCP. The test decodes CFG-2 and the data frames with its own decoder and
// computes every true value from the signal's formula at the frame's stamp,
// then holds the frames to the error it asked for: none, a TVE, an FE, an
// RFE or a time-stamp offset.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StationFile.h"
#include "platform/NotificationLoop.h"
#include "support/FrameDecoder.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what)) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// A station on a grid, streamed to one PDC on TCP; the frames are decoded
// with the CFG-2 the PDC asked for.
class GridStream {
  public:
    explicit GridStream(const std::string& json) {
        SetNotificationLoop(&m_loop);
        auto station = std::make_shared<StationFile>();
        std::string error;
        m_ok = ReadStationFile(json, *station, error);
        EXPECT_TRUE(m_ok) << error;
        if (!m_ok) {
            return;
        }
        ApplyStation(station, m_settings);
        m_settings.nLocalPort = 0;
        m_doc = std::make_unique<CSimulatorDoc>();
        m_doc->OnNewDocument();
        m_ok = StartSimulation(*m_doc, m_settings).start.Started();
        EXPECT_TRUE(m_ok);
        if (!m_ok) {
            return;
        }
        m_pdc = ConnectPdc(m_loop, *m_doc, m_doc->m_pListenSocket->LocalPort());
        EXPECT_TRUE(m_pdc->Send(CommandFrame(1, 5)));
        EXPECT_TRUE(m_loop.RunUntil(
            [&] {
                int queued = 0;
                ::ioctl(m_pdc->Handle(), FIONREAD, &queued);
                return queued > 0;
            },
            5000));
        m_ok = DecodeConfig2(m_pdc->ReadFrame(), m_config);
        EXPECT_TRUE(m_ok) << "no CFG-2";
        m_ok = m_ok && EnableData(m_loop, *m_doc, *m_pdc);
    }
    ~GridStream() {
        m_pdc.reset();
        if (m_doc) {
            StopSimulation(*m_doc, m_settings);
        }
        m_doc.reset();
        SetNotificationLoop(nullptr);
    }
    GridStream(const GridStream&) = delete;
    GridStream& operator=(const GridStream&) = delete;

    bool Ok() const { return m_ok; }
    const DecodedConfig& Config() const { return m_config; }

    std::vector<DecodedData> Frames(std::size_t n) {
        std::vector<DecodedData> frames;
        while (m_ok && frames.size() < n) {
            m_loop.RunOnce(0);
            const Bytes bytes = m_pdc->ReadFrame(3000);
            if (bytes.empty()) {
                break;
            }
            DecodedData data;
            if (DecodeData(bytes, m_config, data)) {
                frames.push_back(std::move(data));
            }
        }
        return frames;
    }

  private:
    PollLoop m_loop;
    SimulatorSettings m_settings;
    std::unique_ptr<CSimulatorDoc> m_doc;
    std::unique_ptr<PdcClient> m_pdc;
    DecodedConfig m_config;
    bool m_ok = false;
};

// The true system at t from the signal's formula (IEEE/IEC 60255-118-1):
// magnitude factor, angle against f0, frequency, ROCOF.
struct Reference {
    double magnitude = 1.0;
    double angle = 0.0;
    double freq = 0.0;
    double rocof = 0.0;
};

using Formula = std::function<Reference(double t, double at, double f0)>;

Reference Modulation(double t, double f0, double kx, double ka, double fm) {
    const double x = kTwoPi * fm * t;
    return {1.0 + kx * std::cos(x), ka * std::cos(x - kPi), f0 - ka * fm * std::sin(x - kPi),
            -kTwoPi * ka * fm * fm * std::cos(x - kPi)};
}

// Every PMU of a station: phases A, B, C and the positive sequence of its
// voltage, and phase A of its current, on a bus at 20 degrees, 100 V and
// 10 A lagging 30 degrees.
constexpr double kBusDeg = 20.0;
constexpr double kVolts = 100.0;
constexpr double kAmps = 10.0;
constexpr double kCurrentDeg = -30.0;

Complex ChannelTruth(std::size_t channel, const Reference& r) {
    static const double kOffsetsDeg[] = {0.0, -120.0, 120.0, 0.0, kCurrentDeg};
    const double level = channel == 4 ? kAmps : kVolts;
    return std::polar(level * r.magnitude, r.angle + (kBusDeg + kOffsetsDeg[channel]) * kDeg);
}

// What a case asks of its PMU's frames.
enum class Check { Exact, Tve, Fe, Rfe, TimeOffset, IntegerPolar, IntegerRectangular };

// One PMU of a station: the error it is asked to report with, its format and
// how its frames are held to them.
struct PmuCase {
    std::string name;
    std::string serviceClass;
    std::string error = "{}";
    Check check = Check::Exact;
    double asked = 0.0;  // TVE as a fraction, FE in Hz, RFE in Hz/s, offset in s
    std::string format{};
    std::uint32_t scale = 0;
};

// A station on one test signal. Its PMUs share the run, each on a bus of its
// own with its own error: the first takes the grid's error, the others give
// theirs on their bus, which replaces the grid's ("{}": none).
struct SignalCase {
    std::string name;
    std::string signal;  // "%AT%" stands for the step's instant
    Formula formula;
    std::vector<PmuCase> pmus;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Station(const SignalCase& c, const std::string& signal, std::int64_t start) {
    std::string pmus;
    std::string buses;
    for (std::size_t k = 0; k < c.pmus.size(); ++k) {
        const PmuCase& p = c.pmus[k];
        const std::string separator = k == 0 ? "" : ",\n    ";
        pmus +=
            separator +
            Replace(
                Replace(
                    Replace(
                        Replace(
                            Replace(
                                R"({ "station": "BUS%K%", "idcode": %K%, "serviceClass": "%CLASS%", %FORMAT%
      "phasors": [
        { "name": "VA", "kind": "voltage", "component": "A", "scale": %SCALE% },
        { "name": "VB", "kind": "voltage", "component": "B", "scale": %SCALE% },
        { "name": "VC", "kind": "voltage", "component": "C", "scale": %SCALE% },
        { "name": "V1", "kind": "voltage", "component": "positive", "scale": %SCALE% },
        { "name": "IA", "kind": "current", "component": "A", "scale": %SCALE% } ] })",
                                "%K%", std::to_string(k + 1)),
                            "%CLASS%", p.serviceClass),
                        "%FORMAT%", p.format),
                    "%SCALE%", std::to_string(p.scale)),
                "%K%", std::to_string(k + 1));
        buses += separator +
                 R"({ "angleDeg": 20, "voltage": 100, "current": 10, "currentAngleDeg": -30)" +
                 (k == 0 ? std::string() : R"(, "error": )" + p.error) + " }";
    }
    return R"({
  "rate": 60, "data": "tcp",
  "pmus": [ )" +
           pmus + R"( ],
  "grid": { "start": )" +
           std::to_string(start) + R"(, "signal": )" + signal + R"(, "error": )" +
           c.pmus.front().error + R"(,
    "buses": [ )" +
           buses + R"( ] }
})";
}

const Formula kAmplitudeModulation = [](double t, double, double f0) {
    return Modulation(t, f0, 0.1, 0.0, 2.0);
};
const Formula kPhaseModulation = [](double t, double, double f0) {
    return Modulation(t, f0, 0.0, 0.1, 2.0);
};
const Formula kRamp = [](double t, double, double f0) {
    // From f0 - 2 Hz at +1 Hz/s: the angle is the integral of 2 pi (f - f0).
    return Reference{1.0, kTwoPi * (-2.0 * t + t * t / 2.0), f0 - 2.0 + t, 1.0};
};
const Formula kMagnitudeStep = [](double t, double at, double f0) {
    return Reference{t >= at ? 1.1 : 1.0, 0.0, f0, 0.0};
};
const Formula kPhaseStep = [](double t, double at, double f0) {
    return Reference{1.0, t >= at ? -kPi / 18.0 : 0.0, f0, 0.0};
};
const Formula kOffNominal = [](double t, double, double f0) {
    return Reference{1.0, kTwoPi * 0.7 * t, f0 + 0.7, 0.0};
};

const char* const kAmSignal = R"({ "kind": "modulation", "kx": 0.1, "fm": 2 })";
const char* const kPmSignal = R"({ "kind": "modulation", "ka": 0.1, "fm": 2 })";
const char* const kRampSignal = R"({ "kind": "ramp", "rate": 1, "from": -2, "to": 2 })";
const char* const kOffSignal = R"({ "kind": "off-nominal", "offsetHz": 0.7 })";

// One PMU's reports against the truth and the error asked of it.
void CheckPmu(const PmuCase& c, const Reference& truth, const DecodedPmuData& pmu,
              const Formula& formula, double t, double at, double f0) {
    ASSERT_EQ(pmu.phasors.size(), 5u);
    for (std::size_t p = 0; p < pmu.phasors.size(); ++p) {
        SCOPED_TRACE("phasor " + std::to_string(p));
        const Complex x = ChannelTruth(p, truth);
        const double tve = std::abs(pmu.phasors[p] - x) / std::abs(x);
        switch (c.check) {
            case Check::Exact:
            case Check::Fe:
            case Check::Rfe:
                EXPECT_LT(tve, 1e-5);
                break;
            case Check::Tve:
                EXPECT_GE(tve, 0.98 * c.asked);
                EXPECT_LE(tve, 1.02 * c.asked);
                break;
            case Check::TimeOffset: {
                // Sampled `asked` seconds late, stamped on time.
                const Complex late = ChannelTruth(p, formula(t + c.asked, at, f0)) *
                                     std::polar(1.0, kTwoPi * f0 * c.asked);
                const double expected = std::abs(late - x) / std::abs(x);
                EXPECT_GE(tve, 0.98 * expected);
                EXPECT_LE(tve, 1.02 * expected);
                break;
            }
            case Check::IntegerPolar: {
                const double q = c.scale * 1e-5;
                EXPECT_LE(std::abs(pmu.raw[p].first - std::abs(x)), q / 2 + 1e-9);
                EXPECT_LE(std::abs(std::remainder(pmu.raw[p].second - std::arg(x), kTwoPi)),
                          0.5e-4 + 1e-6);
                break;
            }
            case Check::IntegerRectangular: {
                const double q = c.scale * 1e-5;
                EXPECT_LE(std::abs(pmu.raw[p].first - x.real()), q / 2 + 1e-9);
                EXPECT_LE(std::abs(pmu.raw[p].second - x.imag()), q / 2 + 1e-9);
                break;
            }
        }
    }
    const bool integerFreq = c.check == Check::IntegerPolar || c.check == Check::IntegerRectangular;
    const double fe = std::abs(pmu.freq - truth.freq);
    const double rfe = std::abs(pmu.rocof - truth.rocof);
    if (c.check == Check::Fe) {
        EXPECT_GE(fe, 0.98 * c.asked);
        EXPECT_LE(fe, 1.02 * c.asked);
    } else {
        // A time offset moves FREQ by what the frequency changes in it.
        EXPECT_LE(fe, integerFreq ? 0.0005 + 1e-9 : 1e-5);
    }
    if (c.check == Check::Rfe) {
        EXPECT_GE(rfe, 0.98 * c.asked);
        EXPECT_LE(rfe, 1.02 * c.asked);
    } else if (c.check != Check::TimeOffset) {
        EXPECT_LE(rfe, integerFreq ? 0.005 + 1e-9 : 1e-5);
    }
}

}  // namespace

class GridSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(GridSignal, FramesCarryTheFormulaAndTheAskedError) {
    const SignalCase& c = GetParam();
    // t = 0 at the current whole second: the ramp runs four seconds from it.
    const double now = NowSeconds();
    const auto start = static_cast<std::int64_t>(std::floor(now));
    // The first report is stamped at a whole second after data on: a step
    // half way through the second after next has reports on both sides.
    const double at = 2.5;
    const std::string signal = Replace(c.signal, "%AT%", std::to_string(at));
    GridStream stream(Station(c, signal, start));
    ASSERT_TRUE(stream.Ok());
    ASSERT_EQ(stream.Config().pmus.size(), c.pmus.size());
    std::vector<DecodedData> frames = stream.Frames(36);
    ASSERT_EQ(frames.size(), 36u);
    // A step is seen from both sides: reports go on until a few are past it.
    const auto stampOf = [&](const DecodedData& f) {
        return static_cast<double>(std::int64_t{f.soc} - start) +
               f.fraction / static_cast<double>(stream.Config().timeBase);
    };
    const bool step = c.signal.find("%AT%") != std::string::npos;
    while (step && stampOf(frames.back()) < at + 0.1 && frames.size() < 300) {
        std::vector<DecodedData> more = stream.Frames(1);
        ASSERT_EQ(more.size(), 1u);
        frames.push_back(std::move(more[0]));
    }

    std::size_t before = 0;
    for (const DecodedData& frame : frames) {
        const double t = stampOf(frame);
        SCOPED_TRACE("t = " + std::to_string(t));
        before += t < at ? 1 : 0;
        ASSERT_EQ(frame.pmus.size(), c.pmus.size());
        for (std::size_t k = 0; k < c.pmus.size(); ++k) {
            SCOPED_TRACE(c.pmus[k].name);
            const double f0 = stream.Config().pmus[k].fnom;
            CheckPmu(c.pmus[k], c.formula(t, at, f0), frame.pmus[k], c.formula, t, at, f0);
        }
    }
    if (step) {
        EXPECT_GT(before, 0u) << "no frame before the step";
        EXPECT_LT(before, frames.size()) << "no frame after the step";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Standard, GridSignal,
    ::testing::Values(
        SignalCase{
            "AmplitudeModulation",
            kAmSignal,
            kAmplitudeModulation,
            {{"ModulationWithTveInMagnitude", "P", R"({ "tvePercent": 1 })", Check::Tve, 0.01},
             {"AmplitudeModulation", "P"},
             {"ModulationWithRfe", "M", R"({ "rfeHzS": -0.1 })", Check::Rfe, 0.1}}},
        SignalCase{"PhaseModulation",
                   kPmSignal,
                   kPhaseModulation,
                   {{"ModulationWithTveInPhase", "P", R"({ "tvePercent": 1, "split": "phase" })",
                     Check::Tve, 0.01},
                    {"PhaseModulation", "P"},
                    {"ModulationIntegerPolar", "P", "{}", Check::IntegerPolar, 0,
                     R"("format": { "phasors": "integer", "frequency": "integer" },)", 200}}},
        SignalCase{
            "FrequencyRamp",
            kRampSignal,
            kRamp,
            {{"RampWithTveAtAnAngle", "P", R"({ "tvePercent": 3, "split": 60 })", Check::Tve, 0.03},
             {"FrequencyRamp", "P"},
             {"RampWithFe", "P", R"({ "feHz": 0.005 })", Check::Fe, 0.005}}},
        SignalCase{"MagnitudeStep",
                   R"({ "kind": "step", "at": %AT%, "kx": 0.1 })",
                   kMagnitudeStep,
                   {{"MagnitudeStep", "M"}}},
        SignalCase{"PhaseStep",
                   R"({ "kind": "step", "at": %AT%, "ka": -0.17453292519943295 })",
                   kPhaseStep,
                   {{"PhaseStep", "M"}}},
        SignalCase{"OffNominal",
                   kOffSignal,
                   kOffNominal,
                   {{"OffNominalWithTimeOffset", "M", R"({ "timeOffsetUs": 26.5 })",
                     Check::TimeOffset, 26.5e-6},
                    {"OffNominal", "M"}}},
        SignalCase{"StepIntegerRectangular",
                   R"({ "kind": "step", "at": %AT%, "kx": -0.1 })",
                   [](double t, double at, double f0) {
                       return Reference{t >= at ? 0.9 : 1.0, 0.0, f0, 0.0};
                   },
                   {{"StepIntegerRectangular", "M", "{}", Check::IntegerRectangular, 0,
                     R"("format": { "phasors": "integer", "notation": "rectangular",
                                  "frequency": "integer" },)",
                     400}}}),
    [](const auto& info) { return info.param.name; });

TEST(GridThreePhase, PositiveSequenceChannelIsTheThreePhasesSequence) {
    const auto start = static_cast<std::int64_t>(std::floor(NowSeconds()));
    GridStream stream(Replace(R"({
  "rate": 50, "data": "tcp",
  "pmus": [ { "station": "UNBAL", "idcode": 9, "nominalFrequency": 50,
    "phasors": [
      { "name": "V1", "kind": "voltage", "component": "positive" },
      { "name": "VA", "kind": "voltage", "component": "A" },
      { "name": "VB", "kind": "voltage", "component": "B" },
      { "name": "VC", "kind": "voltage", "component": "C" },
      { "name": "IA", "kind": "current", "component": "A" },
      { "name": "IB", "kind": "current", "component": "B" },
      { "name": "IC", "kind": "current", "component": "C" },
      { "name": "I1", "kind": "current", "component": "positive" } ] } ],
  "grid": { "start": %START%, "signal": { "kind": "modulation", "ka": 0.1, "fm": 1 },
    "buses": [ { "angleDeg": -35, "voltage": 230, "current": 55, "currentAngleDeg": -20,
                 "unbalance": [1, 0.92, 1.06], "unbalanceDeg": [0, 3, -5] } ] }
})",
                              "%START%", std::to_string(start)));
    ASSERT_TRUE(stream.Ok());
    const std::vector<DecodedData> frames = stream.Frames(20);
    ASSERT_EQ(frames.size(), 20u);
    const Complex alpha = std::polar(1.0, kTwoPi / 3.0);
    for (const DecodedData& frame : frames) {
        const auto& x = frame.pmus[0].phasors;
        ASSERT_EQ(x.size(), 8u);
        const Complex v1 = (x[1] + alpha * x[2] + alpha * alpha * x[3]) / 3.0;
        const Complex i1 = (x[4] + alpha * x[5] + alpha * alpha * x[6]) / 3.0;
        EXPECT_LE(std::abs(x[0] - v1), 1e-6 * std::abs(v1));
        EXPECT_LE(std::abs(x[7] - i1), 1e-6 * std::abs(i1));
        // The set is truly unbalanced: phase A alone is not the sequence.
        EXPECT_GT(std::abs(x[1] - v1), 1e-3 * std::abs(v1));
    }
}

namespace {

// Least squares of y = c + e^(-s tau) (a sin(w tau) + b cos(w tau)) for given s
// and w: the residual, and a, b.
double Residual(const std::vector<double>& tau, const std::vector<double>& y, double s, double w,
                double& a, double& b) {
    double m[3][3] = {};
    double r[3] = {};
    for (std::size_t i = 0; i < tau.size(); ++i) {
        const double e = std::exp(-s * tau[i]);
        const double basis[3] = {1.0, e * std::sin(w * tau[i]), e * std::cos(w * tau[i])};
        for (int j = 0; j < 3; ++j) {
            r[j] += basis[j] * y[i];
            for (int k = 0; k < 3; ++k) {
                m[j][k] += basis[j] * basis[k];
            }
        }
    }
    // Gaussian elimination on the 3 x 3 normal equations.
    for (int j = 0; j < 3; ++j) {
        for (int k = j + 1; k < 3; ++k) {
            const double f = m[k][j] / m[j][j];
            for (int l = j; l < 3; ++l) {
                m[k][l] -= f * m[j][l];
            }
            r[k] -= f * r[j];
        }
    }
    double sol[3];
    for (int j = 2; j >= 0; --j) {
        sol[j] = r[j];
        for (int k = j + 1; k < 3; ++k) {
            sol[j] -= m[j][k] * sol[k];
        }
        sol[j] /= m[j][j];
    }
    a = sol[1];
    b = sol[2];
    double sum = 0.0;
    for (std::size_t i = 0; i < tau.size(); ++i) {
        const double e = std::exp(-s * tau[i]);
        const double d = y[i] - sol[0] - e * (a * std::sin(w * tau[i]) + b * std::cos(w * tau[i]));
        sum += d * d;
    }
    return sum;
}

}  // namespace

TEST(GridOscillation, TwoAreasSwingAgainstEachOtherAtTheMode) {
    const double now = NowSeconds();
    const auto start = static_cast<std::int64_t>(std::floor(now));
    const double at = now - static_cast<double>(start) + 0.1;
    constexpr double kModeHz = 1.5;
    constexpr double kDamping = 0.4;
    constexpr double kAmplitudeDeg = 3.0;
    std::string pmus;
    const char* const names[] = {"N1", "N2", "S1", "S2"};
    for (int k = 0; k < 4; ++k) {
        pmus +=
            std::string(k == 0 ? "" : ",") + R"({ "station": ")" + names[k] + R"(", "idcode": )" +
            std::to_string(k + 1) +
            R"(, "phasors": [ { "name": "V1", "kind": "voltage", "component": "positive" } ] })";
    }
    GridStream stream(R"({ "rate": 50, "data": "tcp", "pmus": [ )" + pmus + R"( ],
  "grid": { "start": )" +
                      std::to_string(start) +
                      R"(, "signal": { "kind": "off-nominal", "offsetHz": 0.05 },
    "events": [ { "kind": "oscillation", "at": )" +
                      std::to_string(at) + R"(, "modeHz": 1.5, "damping": 0.4,
      "shape": [ { "bus": "north", "amplitudeDeg": 3, "phaseDeg": 0 },
                 { "bus": "south", "amplitudeDeg": 3, "phaseDeg": 180 } ] } ],
    "buses": [ { "area": "north", "angleDeg": 10 }, { "area": "north", "angleDeg": 12 },
               { "area": "south", "angleDeg": -5 }, { "area": "south", "angleDeg": -8 } ] } })");
    ASSERT_TRUE(stream.Ok());
    // The stream's first reports may be stamped before the event (a burst
    // carries its whole second): read on until 2 s of the swing are in.
    std::vector<double> tau, difference;
    for (int read = 0; read < 400 && tau.size() < 100; ++read) {
        const std::vector<DecodedData> frames = stream.Frames(1);
        ASSERT_EQ(frames.size(), 1u);
        const DecodedData& frame = frames.front();
        const double t =
            static_cast<double>(std::int64_t{frame.soc} - start) + frame.fraction / 1e6;
        if (t < at) {
            continue;
        }
        // North 1 against south 1: their shares are opposite, so the
        // difference swings with twice the amplitude.
        tau.push_back(t - at);
        difference.push_back(std::arg(frame.pmus[0].phasors[0] / frame.pmus[2].phasors[0]) / kDeg);
    }
    ASSERT_EQ(tau.size(), 100u);
    // A coarse grid over mode and damping, then finer grids around the best.
    double bestS = 0.0, bestW = 0.0, best = INFINITY, a = 0.0, b = 0.0;
    double sLow = 0.0, sHigh = 2.0, wLow = kTwoPi * 0.5, wHigh = kTwoPi * 3.0;
    for (int pass = 0; pass < 4; ++pass) {
        const int steps = 60;
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; j <= steps; ++j) {
                const double s = sLow + (sHigh - sLow) * i / steps;
                const double w = wLow + (wHigh - wLow) * j / steps;
                const double r = Residual(tau, difference, s, w, a, b);
                if (r < best) {
                    best = r;
                    bestS = s;
                    bestW = w;
                }
            }
        }
        const double sSpan = (sHigh - sLow) / steps * 2;
        const double wSpan = (wHigh - wLow) / steps * 2;
        sLow = bestS - sSpan;
        sHigh = bestS + sSpan;
        wLow = bestW - wSpan;
        wHigh = bestW + wSpan;
    }
    Residual(tau, difference, bestS, bestW, a, b);
    EXPECT_NEAR(bestW / kTwoPi, kModeHz, 0.005 * kModeHz);
    EXPECT_NEAR(bestS, kDamping, 0.02 * kDamping);
    EXPECT_NEAR(std::hypot(a, b), 2 * kAmplitudeDeg, 0.01 * 2 * kAmplitudeDeg);
    // In phase with the swing's start: sin, not cos.
    EXPECT_NEAR(std::atan2(b, a), 0.0, 0.02);
}
