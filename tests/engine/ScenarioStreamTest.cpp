// End to end: a scenario played on a running stream. The simulator streams
// data frames as UDP datagrams to a receiver on 127.0.0.1 while a PDC on TCP
// turns data on; the test decodes every datagram (and tshark reads a capture
// of them) to check that the frames carry what the scenario says.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "model/Stat.h"
#include "platform/Clock.h"
#include "platform/NotificationLoop.h"
#include "scenario/Replay.h"
#include "scenario/ScenarioFile.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint32_t kRate = 50;
// The Create step's PMU: float polar phasors, float FREQ and analog values.
constexpr std::size_t kPhasors = 6;
constexpr std::size_t kAnalogs = 3;
constexpr std::size_t kDigitals = 1;

struct PmuValues {
    std::uint16_t stat = 0;
    std::vector<double> magnitudes;
    std::vector<double> angles;  // radians
    double freq = 0.0;
    double dfreq = 0.0;
    std::vector<double> analogs;
    std::vector<std::uint16_t> digitals;
};

struct DataFrame {
    std::int64_t stampUs = 0;  // SOC and FRACSEC in microseconds
    std::uint32_t timeQuality = 0;
    std::vector<PmuValues> pmus;
};

// Reads a data frame of pmus PMUs of the Create step's shape with the given
// phasor count.
DataFrame Decode(const Bytes& f, std::size_t pmus, std::size_t phasors = kPhasors) {
    DataFrame d;
    const std::uint32_t fracsec = frame::GetU32(&f[frame::kFracSecOffset]);
    d.stampUs = std::int64_t{frame::GetU32(&f[frame::kSocOffset])} * 1000000 + (fracsec & 0xFFFFFF);
    d.timeQuality = (fracsec >> 24) & 0x0F;
    std::size_t at = 14;
    for (std::size_t k = 0; k < pmus; ++k) {
        PmuValues v;
        v.stat = frame::GetU16(&f[at]);
        at += 2;
        for (std::size_t p = 0; p < phasors; ++p, at += 8) {
            v.magnitudes.push_back(frame::GetFloat(&f[at]));
            v.angles.push_back(frame::GetFloat(&f[at + 4]));
        }
        v.freq = frame::GetFloat(&f[at]);
        v.dfreq = frame::GetFloat(&f[at + 4]);
        at += 8;
        for (std::size_t a = 0; a < kAnalogs; ++a, at += 4) {
            v.analogs.push_back(frame::GetFloat(&f[at]));
        }
        for (std::size_t g = 0; g < kDigitals; ++g, at += 2) {
            v.digitals.push_back(frame::GetU16(&f[at]));
        }
        d.pmus.push_back(std::move(v));
    }
    return d;
}

// The difference of two angles, -pi to pi.
double AngleStep(double from, double to) {
    return std::remainder(to - from, kTwoPi);
}

struct Arrival {
    Bytes bytes;
    std::int64_t calendarNs = 0;  // when it was read
};

// A stream of pmus Create-step PMUs at kRate reports per second, aligned on
// the grid, playing the scenario text; data frames go to a UDP receiver.
class ScenarioStream {
  public:
    using Loader = std::function<std::shared_ptr<const ScenarioSetup>(const CSimulatorDoc&)>;

    ScenarioStream(const std::string& json, std::int32_t pmus, const std::string& baseDir = ".")
        : ScenarioStream(
              [&](const CSimulatorDoc& doc) {
                  return MakeScenarioSetup(scenario::ParseScenario(json, "test.json"), doc.m_arrPMU,
                                           baseDir, "test.json");
              },
              pmus) {}

    ScenarioStream(const Loader& load, std::int32_t pmus) {
        SetNotificationLoop(&m_loop);
        m_doc = std::make_unique<CSimulatorDoc>();
        m_settings.nLocalPort = 0;
        m_settings.nPMUCount = pmus;
        m_settings.nFrameRate = kRate;
        m_settings.bUdpUnicast = true;
        m_settings.nRemotePort = m_udp.Port();
        CreatePMUSet(*m_doc, m_settings);
        SetScenario(*m_doc, load(*m_doc));
        PacingSettings pacing;
        pacing.mode = PacingMode::Aligned;
        EXPECT_TRUE(SetPacing(*m_doc, pacing));
        EXPECT_TRUE(StartSimulator(*m_doc, m_settings).Started());
        m_doc->OnNewDocument();
        m_pdc = ConnectPdc(m_loop, *m_doc, m_doc->m_pListenSocket->LocalPort());
        m_config = RequestConfig();
        EXPECT_TRUE(EnableData(m_loop, *m_doc, *m_pdc));
    }
    ~ScenarioStream() {
        m_pdc.reset();
        m_doc.reset();
        SetNotificationLoop(nullptr);
    }
    ScenarioStream(const ScenarioStream&) = delete;
    ScenarioStream& operator=(const ScenarioStream&) = delete;

    // CFG-2 as the PDC gets it now.
    Bytes RequestConfig() {
        EXPECT_TRUE(m_pdc->Send(CommandFrame(7, 5)));
        // The command is obeyed on this thread's notices.
        EXPECT_TRUE(m_loop.RunUntil(
            [&] {
                int queued = 0;
                ::ioctl(m_pdc->Handle(), FIONREAD, &queued);
                return queued > 0;
            },
            5000));
        return m_pdc->ReadFrame();
    }

    // The next datagrams, n of them or as many as arrive before a quiet spell.
    std::vector<Arrival> Receive(std::size_t n) {
        std::vector<Arrival> got;
        while (got.size() < n) {
            m_loop.RunOnce(0);
            Bytes bytes = m_udp.Receive(5000);
            if (bytes.empty()) {
                break;
            }
            got.push_back({std::move(bytes), CalendarNanoseconds()});
        }
        return got;
    }

    // Decoded frames of the next n reports (no fault expected).
    std::vector<DataFrame> Frames(std::size_t n) {
        std::vector<DataFrame> frames;
        for (const Arrival& a : Receive(n)) {
            frames.push_back(Decode(a.bytes, static_cast<std::size_t>(m_settings.nPMUCount)));
        }
        return frames;
    }

    // Runs this thread's notices until done holds, or gives up after timeoutMs.
    bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs = 10000) {
        return m_loop.RunUntil(done, timeoutMs);
    }
    // The datagrams already waiting, none waited for.
    std::vector<Bytes> TakeWaiting() {
        std::vector<Bytes> got;
        for (Bytes bytes = m_udp.Receive(0); !bytes.empty(); bytes = m_udp.Receive(0)) {
            got.push_back(std::move(bytes));
        }
        return got;
    }
    void Stop() { StopSimulator(*m_doc, m_settings); }
    CSimulatorDoc& Doc() { return *m_doc; }
    const Bytes& Config() const { return m_config; }
    PdcClient& Pdc() { return *m_pdc; }

  private:
    PollLoop m_loop;
    UdpReceiver m_udp;
    SimulatorSettings m_settings;
    std::unique_ptr<CSimulatorDoc> m_doc;
    std::unique_ptr<PdcClient> m_pdc;
    Bytes m_config;
};

// The report of a stamp on the stream's grid from the first frame's stamp.
std::int64_t ReportOf(std::int64_t stampUs, std::int64_t firstUs) {
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(stampUs - firstUs) * kRate / 1e6));
}

}  // namespace

TEST(ScenarioSignal, FrequencyStepsAtItsReportAndTheAnglesTurnWithIt) {
    // 0.2 s at 50 reports per second: report 10.
    ScenarioStream stream(
        R"({"events": [{"at": 0.2, "kind": "freq-step", "pmu": 2, "delta_hz": 0.2}]})", 2);
    const auto frames = stream.Frames(20);
    ASSERT_EQ(frames.size(), 20u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("report " + std::to_string(k));
        EXPECT_EQ(ReportOf(frames[k].stampUs, frames[0].stampUs), static_cast<std::int64_t>(k));
        EXPECT_NEAR(frames[k].pmus[0].freq, 60.0, 1e-5);
        EXPECT_NEAR(frames[k].pmus[1].freq, k < 10 ? 60.0 : 60.2, 1e-5);
        EXPECT_NEAR(frames[k].pmus[1].dfreq, 0.0, 1e-6);
        if (k > 0) {
            // Each phasor turns by 2 pi (f - FNOM) / rate per report.
            const double turn = k <= 10 ? 0.0 : kTwoPi * 0.2 / kRate;
            for (std::size_t p = 0; p < kPhasors; ++p) {
                EXPECT_NEAR(AngleStep(frames[k - 1].pmus[1].angles[p], frames[k].pmus[1].angles[p]),
                            turn, 1e-4);
                EXPECT_NEAR(AngleStep(frames[k - 1].pmus[0].angles[p], frames[k].pmus[0].angles[p]),
                            0.0, 1e-4);
            }
        }
    }
    // Balanced three-phase at 100.
    EXPECT_NEAR(frames[0].pmus[0].magnitudes[0], 100.0, 1e-3);
    EXPECT_NEAR(AngleStep(frames[0].pmus[0].angles[0], frames[0].pmus[0].angles[1]), -kTwoPi / 3,
                1e-4);
}

TEST(ScenarioSignal, RampHasDfreqEqualToTheSlopeOfFreq) {
    ScenarioStream stream(
        R"({"events": [{"at": 0.1, "kind": "freq-ramp", "rocof_hz_s": 0.5, "duration_s": 0.4}]})",
        1);
    const auto frames = stream.Frames(40);
    ASSERT_EQ(frames.size(), 40u);
    // Reports 5 to 24 ramp; from 25 on FREQ holds at 60 + 0.5 x 0.4.
    for (std::size_t k = 1; k < frames.size(); ++k) {
        SCOPED_TRACE("report " + std::to_string(k));
        const PmuValues& now = frames[k].pmus[0];
        const double slope = (now.freq - frames[k - 1].pmus[0].freq) * kRate;
        if (k >= 6 && k < 25) {
            EXPECT_NEAR(now.dfreq, 0.5, 1e-6);
            EXPECT_NEAR(slope, now.dfreq, 5e-3);  // FREQ is a float near 60
        } else if (k < 5 || k > 25) {
            EXPECT_NEAR(now.dfreq, 0.0, 1e-6);
            EXPECT_NEAR(slope, 0.0, 5e-3);
        }
    }
    EXPECT_NEAR(frames.back().pmus[0].freq, 60.2, 1e-5);
}

TEST(ScenarioSignal, OscillationHasItsModeFrequencyInTheDecodedFreq) {
    ScenarioStream stream(
        R"({"events": [{"at": 0, "kind": "oscillation", "mode_hz": 2.5, "amplitude_hz": 0.1}]})",
        1);
    const auto frames = stream.Frames(100);
    ASSERT_EQ(frames.size(), 100u);
    // Upward zero crossings of FREQ - FNOM, placed by linear interpolation.
    std::vector<double> crossings;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const double a = frames[k - 1].pmus[0].freq - 60.0;
        const double b = frames[k].pmus[0].freq - 60.0;
        if (a < 0.0 && b >= 0.0) {
            crossings.push_back((static_cast<double>(k) - 1.0 + a / (a - b)) / kRate);
        }
    }
    ASSERT_GE(crossings.size(), 3u);
    const double measured =
        static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR(measured, 2.5, 0.02);
    double peak = 0.0;
    for (const DataFrame& f : frames) {
        peak = std::max(peak, std::abs(f.pmus[0].freq - 60.0));
    }
    EXPECT_NEAR(peak, 0.1, 0.01);
}

TEST(ScenarioSignal, PhaseJumpMovesTheChosenAnglesOnce) {
    ScenarioStream stream(
        R"({"events": [{"at": 0.2, "kind": "phase-jump", "angle_deg": 30, "phasors": [1, 4]}]})",
        1);
    const auto frames = stream.Frames(20);
    ASSERT_EQ(frames.size(), 20u);
    for (std::size_t k = 1; k < frames.size(); ++k) {
        for (std::size_t p = 0; p < kPhasors; ++p) {
            const bool jumps = k == 10 && (p == 0 || p == 3);
            EXPECT_NEAR(AngleStep(frames[k - 1].pmus[0].angles[p], frames[k].pmus[0].angles[p]),
                        jumps ? kTwoPi * 30.0 / 360.0 : 0.0, 1e-4)
                << "report " << k << ", phasor " << p + 1;
        }
    }
}

TEST(ScenarioSignal, SagHoldsItsDepthThenRecoversLinearly) {
    ScenarioStream stream(R"({"events": [{"at": 0.2, "kind": "sag", "depth_pu": 0.3,
                                          "duration_s": 0.2, "recovery_s": 0.2}]})",
                          1);
    const auto frames = stream.Frames(35);
    ASSERT_EQ(frames.size(), 35u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Full for reports 0-9, 70 % for 10-19, back to full over 20-30.
        double expected = 100.0;
        if (k >= 10 && k < 20) {
            expected = 70.0;
        } else if (k >= 20 && k < 30) {
            expected = 70.0 + 30.0 * static_cast<double>(k - 20) / 10.0;
        }
        for (std::size_t p = 0; p < kPhasors; ++p) {
            EXPECT_NEAR(frames[k].pmus[0].magnitudes[p], expected, 1e-3)
                << "report " << k << ", phasor " << p + 1;
        }
    }
}

// A process of one stream runs stream 0 of a fleet's scenario: an event that
// names other streams alone does not happen here.
TEST(ScenarioSignal, OneStreamPlaysTheEventsOfStreamZero) {
    ScenarioStream stream(R"({"events": [
        {"at": 0, "kind": "freq-step", "delta_hz": 0.5, "streams": [1, 2]},
        {"at": 0, "kind": "freq-step", "delta_hz": -0.2, "streams": [0]}]})",
                          1);
    const auto frames = stream.Frames(3);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_NEAR(f.pmus[0].freq, 59.8, 1e-5);
    }
    EXPECT_EQ(GetScenarioStatus(stream.Doc()).fired, 1u);
}

TEST(ScenarioSignal, AnEventFiredWhileStreamingReachesTheFollowingFrames) {
    ScenarioStream stream(R"({"events": []})", 2);
    ASSERT_EQ(stream.Frames(3).size(), 3u);
    scenario::Event step;
    step.kind = scenario::EventKind::FreqStep;
    step.pmus = scenario::Selection::Of({1});
    step.deltaHz = -0.3;
    ASSERT_EQ(FireScenarioEvent(stream.Doc(), step), FireStatus::Done);
    step.pmus = scenario::Selection::Of({3});
    EXPECT_EQ(FireScenarioEvent(stream.Doc(), step), FireStatus::NoSuchPmu);
    // From the first frame built after the event was handed over, every frame
    // carries the step on PMU 1 alone.
    const auto frames = stream.Frames(100);
    ASSERT_EQ(frames.size(), 100u);
    std::size_t first = frames.size();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (first == frames.size() && frames[k].pmus[0].freq < 59.9) {
            first = k;
        }
        EXPECT_NEAR(frames[k].pmus[0].freq, k < first ? 60.0 : 59.7, 1e-5) << "frame " << k;
        EXPECT_NEAR(frames[k].pmus[1].freq, 60.0, 1e-5) << "frame " << k;
    }
    EXPECT_LT(first, frames.size());
    const ScenarioStatus status = GetScenarioStatus(stream.Doc());
    EXPECT_TRUE(status.loaded);
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.fired, 1u);
    EXPECT_EQ(status.pending, 0u);
    // The window's view: placed at the report of the first frame carrying it
    // (the three frames read before it are reports 0 to 2).
    ASSERT_NE(status.run, nullptr);
    ASSERT_EQ(status.run->byHand.size(), 1u);
    const auto placed = PlacedEvents(*status.run);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].firstReport, static_cast<std::int64_t>(3 + first));
    EXPECT_DOUBLE_EQ(placed[0].event.deltaHz, -0.3);
    EXPECT_GE(status.report, placed[0].firstReport);
    EXPECT_TRUE(status.queued.empty());
}

TEST(ScenarioMarks, StatBurstAndTimeQualityMarkTheirReportsOnly) {
    ScenarioStream stream(R"({"events": [
        {"at": 0.2, "kind": "stat-burst", "pmu": 2, "flags": ["pmu-error", "data-sorting"],
         "count": 3},
        {"at": 0.1, "kind": "time-quality", "code": 15, "duration_s": 0.2}]})",
                          2);
    const auto frames = stream.Frames(20);
    ASSERT_EQ(frames.size(), 20u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("report " + std::to_string(k));
        // Clock failure for reports 5 to 14; the flags on PMU 2 for 10 to 12.
        EXPECT_EQ(frames[k].timeQuality, k >= 5 && k < 15 ? 15u : 0u);
        EXPECT_EQ(frames[k].pmus[0].stat, 0);
        EXPECT_EQ(frames[k].pmus[1].stat,
                  k >= 10 && k < 13 ? stat::kPmuError | stat::kDataSorting : 0);
    }
}

TEST(ScenarioReplay, FramesCarryTheRecordedRowsAtTheStreamsRate) {
    const std::string dir = ORVANE_SOURCE_DIR "/docs/examples/scenarios";
    ScenarioStream stream(
        R"({"events": [], "replay": [{"pmu": 1, "file": "replay-fault.csv", "loop": false}]})", 2,
        dir);
    const scenario::ReplayTrack track =
        scenario::LoadReplayFile(dir + "/replay-fault.csv", {kPhasors, kAnalogs, kDigitals});
    ASSERT_GE(track.rows.size(), 3u);
    const double interval = track.rows[1].time - track.rows[0].time;
    const auto reportsPerRow = static_cast<std::size_t>(std::lround(interval * kRate));
    ASSERT_GE(reportsPerRow, 2u);
    const std::size_t rows = std::min<std::size_t>(track.rows.size(), 8);
    const auto frames = stream.Frames((rows - 1) * reportsPerRow + 1);
    ASSERT_EQ(frames.size(), (rows - 1) * reportsPerRow + 1);
    for (std::size_t r = 0; r < rows; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const scenario::ReplayRow& row = track.rows[r];
        const PmuValues& got = frames[r * reportsPerRow].pmus[0];
        for (std::size_t p = 0; p < kPhasors; ++p) {
            EXPECT_NEAR(got.magnitudes[p], row.magnitudes[p], 1e-3);
            EXPECT_NEAR(AngleStep(row.angles[p], got.angles[p]), 0.0, 1e-5);
        }
        EXPECT_NEAR(got.freq, row.freq, 1e-5);
        EXPECT_NEAR(got.dfreq, row.dfreq, 1e-5);
        for (std::size_t a = 0; a < kAnalogs; ++a) {
            EXPECT_NEAR(got.analogs[a], row.analogs[a], 1e-3);
        }
        EXPECT_EQ(got.digitals, row.digitals);
        // Between rows FREQ is resampled linearly.
        if (r + 1 < rows) {
            const PmuValues& mid = frames[r * reportsPerRow + 1].pmus[0];
            EXPECT_NEAR(mid.freq, row.freq + (track.rows[r + 1].freq - row.freq) / reportsPerRow,
                        1e-5);
        }
    }
    // PMU 2 keeps the signal model.
    EXPECT_NEAR(frames.back().pmus[1].freq, 60.0, 1e-5);
}

namespace {

// One stream fault of one report, and the order in which tshark must see the
// reports (numbers relative to data on) with their checksums.
struct FaultCase {
    std::string name;
    std::string event;  // the event at 0.2 s (report 10)
    std::vector<int> order;
    std::vector<int> badChecksum;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<int> Reports(int from, int to) {
    std::vector<int> r;
    for (int k = from; k <= to; ++k) {
        r.push_back(k);
    }
    return r;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class ScenarioFault : public ::testing::TestWithParam<FaultCase> {};

// Writes the CFG-2 and the datagrams into a capture of one UDP conversation
// and returns tshark's SOC, FRACSEC and checksum status of each data frame.
std::vector<std::vector<std::string>> TsharkRows(const Bytes& config,
                                                 const std::vector<Arrival>& arrivals) {
    char name[] = "/tmp/orvane-scenario-XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    const std::string path = name;
    {
        PcapWriter pcap(path);
        EXPECT_TRUE(pcap.ok());
        pcap.UdpDatagram(4713, 4713, config);
        for (const Arrival& a : arrivals) {
            pcap.UdpDatagram(4713, 4713, a.bytes);
        }
    }
    auto rows = TsharkFields(path, "udp.port==4713,synphasor",
                             {"synphasor.frtype", "synphasor.soc", "synphasor.fracsec_raw",
                              "synphasor.checksum.status", "synphasor.data.CFGchange"});
    std::filesystem::remove(path);
    return rows;
}

// tshark prints SOC as a date ("Nov 14, 2023 22:13:20.000000000 UTC") and
// FRACSEC's fraction in decimal: microseconds into the day, enough to tell
// the reports of a short run apart.
std::int64_t TsharkStampUs(const std::vector<std::string>& row) {
    const std::string& soc = row[1];
    const std::size_t colon = soc.find(':');
    if (colon < 2 || colon + 6 > soc.size()) {
        ADD_FAILURE() << "SOC " << soc;
        return 0;
    }
    const std::int64_t seconds = std::stoll(soc.substr(colon - 2, 2)) * 3600 +
                                 std::stoll(soc.substr(colon + 1, 2)) * 60 +
                                 std::stoll(soc.substr(colon + 4, 2));
    return seconds * 1000000 + (std::stoll(row[2]) & 0xFFFFFF);
}

// A numeric field, printed in hexadecimal or decimal.
long Field(const std::string& text) {
    return text.empty() ? -1 : std::stol(text, nullptr, 0);
}

// The report of a tshark stamp, across midnight as well.
int TsharkReport(std::int64_t us, std::int64_t firstUs) {
    constexpr std::int64_t kDayUs = 86400LL * 1000000;
    return static_cast<int>(ReportOf(us < firstUs - kDayUs / 2 ? us + kDayUs : us, firstUs));
}

}  // namespace

TEST_P(ScenarioFault, TsharkSeesTheReportsInTheFaultsOrder) {
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "tshark needs root and /usr/bin/tshark";
    }
    const FaultCase& c = GetParam();
    ScenarioStream stream(R"({"events": [)" + c.event + "]}", 1);
    const auto arrivals = stream.Receive(c.order.size());
    ASSERT_EQ(arrivals.size(), c.order.size());
    const auto rows = TsharkRows(stream.Config(), arrivals);
    ASSERT_EQ(rows.size(), arrivals.size() + 1);
    ASSERT_EQ(Field(rows[0][0]), 3);  // CFG-2
    const std::int64_t firstUs = TsharkStampUs(rows[1]);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
        const auto& row = rows[i + 1];
        SCOPED_TRACE("datagram " + std::to_string(i));
        EXPECT_EQ(Field(row[0]), 0);  // data
        const int report = TsharkReport(TsharkStampUs(row), firstUs);
        EXPECT_EQ(report, c.order[i]);
        const bool bad =
            std::find(c.badChecksum.begin(), c.badChecksum.end(), report) != c.badChecksum.end();
        EXPECT_EQ(row[3], bad ? "0" : "1");  // tshark: 0 bad, 1 good
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScenarioFault,
    ::testing::Values(
        FaultCase{"DropTwo",
                  R"({"at": 0.2, "kind": "drop", "count": 2})",
                  Join({Reports(0, 9), Reports(12, 19)}),
                  {}},
        FaultCase{"BadCheckWord", R"({"at": 0.2, "kind": "bad-crc"})", Reports(0, 19), {10}},
        FaultCase{"Duplicate",
                  R"({"at": 0.2, "kind": "duplicate"})",
                  Join({Reports(0, 10), Reports(10, 19)}),
                  {}},
        FaultCase{"Reorder",
                  R"({"at": 0.2, "kind": "reorder"})",
                  Join({Reports(0, 9), {11, 10}, Reports(12, 19)}),
                  {}}),
    [](const auto& info) { return info.param.name; });

TEST(ScenarioFaultDelay, LateFrameComesAfterItsFollowersAndNoEarlierThanItsDelay) {
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "tshark needs root and /usr/bin/tshark";
    }
    // 300 ms at 50 reports per second: fifteen report periods.
    ScenarioStream stream(R"({"events": [{"at": 0.2, "kind": "delay", "delay_ms": 300}]})", 1);
    const auto arrivals = stream.Receive(40);
    ASSERT_EQ(arrivals.size(), 40u);
    const auto rows = TsharkRows(stream.Config(), arrivals);
    ASSERT_EQ(rows.size(), arrivals.size() + 1);
    std::vector<int> reports;
    const std::int64_t firstUs = TsharkStampUs(rows[1]);
    std::size_t lateAt = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][3], "1");
        reports.push_back(TsharkReport(TsharkStampUs(rows[i]), firstUs));
        if (reports.back() == 10) {
            lateAt = i - 1;
        }
    }
    // Every report once, each in its place but report 10, which comes after
    // report 11 at least (later ones too, as the machine allows).
    std::vector<int> sorted = reports;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, Reports(0, 39));
    ASSERT_GT(lateAt, 10u);
    EXPECT_EQ(reports[lateAt - 1], static_cast<int>(lateAt)) << "report 10 follows report 11...";
    // It reached the receiver no sooner than 300 ms after its time stamp (the
    // aligned stream sends each report at its stamp), and within a generous bound.
    const std::int64_t stampNs = Decode(arrivals[lateAt].bytes, 1).stampUs * 1000;
    EXPECT_GE(arrivals[lateAt].calendarNs - stampNs, 300'000'000);
    EXPECT_LT(arrivals[lateAt].calendarNs - stampNs, 10'000'000'000);
}

namespace {

// How the frames held back by a long reorder run are let go.
enum class Release { DataOff, Stop };

class ScenarioReorderRelease : public ::testing::TestWithParam<Release> {};

}  // namespace

// From report 10 on, every frame is held to go after the next one; none ever
// comes, so whatever is held goes out, latest first, when data goes off or the
// stream stops: every frame built reaches the receiver.
TEST_P(ScenarioReorderRelease, HeldFramesGoOutLatestFirst) {
    ScenarioStream stream(R"({"events": [{"at": 0.2, "kind": "reorder", "count": 100000}]})", 1);
    const auto before = stream.Receive(10);
    ASSERT_EQ(before.size(), 10u);
    const std::int64_t firstUs = Decode(before[0].bytes, 1).stampUs;
    CSimulatorDoc& doc = stream.Doc();
    ASSERT_TRUE(stream.RunUntil([&] { return doc.m_nDataFramesSent >= 13; }));
    ASSERT_TRUE(stream.TakeWaiting().empty()) << "a held frame went out on its own";
    if (GetParam() == Release::DataOff) {
        ASSERT_TRUE(stream.Pdc().Send(CommandFrame(7, 1)));
        ASSERT_TRUE(stream.RunUntil([&] { return !doc.m_bSendData; }));
    } else {
        stream.Stop();
    }
    // The held frames are out once the timeline has ended.
    ASSERT_TRUE(stream.RunUntil([&] { return !doc.m_bScenarioRunning; }));
    const std::vector<Bytes> held = stream.TakeWaiting();
    const auto built = static_cast<std::int64_t>(doc.m_nDataFramesSent.load());
    ASSERT_EQ(static_cast<std::int64_t>(held.size()), built - 10);
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(ReportOf(Decode(held[i], 1).stampUs, firstUs),
                  built - 1 - static_cast<std::int64_t>(i))
            << "datagram " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Reorder, ScenarioReorderRelease,
                         ::testing::Values(Release::DataOff, Release::Stop), [](const auto& info) {
                             return info.param == Release::DataOff ? "WhenDataGoesOff"
                                                                   : "WhenTheStreamStops";
                         });

namespace {

// A fault that damages one frame's bytes, and what the bytes then are.
struct DamageCase {
    std::string name;
    std::string event;  // at 0.2 s: report 10
    std::function<bool(const Bytes& damaged, const Bytes& whole)> shape;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioDamage : public ::testing::TestWithParam<DamageCase> {};

}  // namespace

// tshark, with the flow's CFG-2, reads report 10 as malformed or flags it,
// and every other report as a clean data frame.
TEST_P(ScenarioDamage, TsharkFlagsTheDamagedFrameAlone) {
    const DamageCase& c = GetParam();
    ScenarioStream stream(R"({"events": [)" + c.event + "]}", 1);
    const auto arrivals = stream.Receive(20);
    ASSERT_EQ(arrivals.size(), 20u);
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        if (i != 10) {
            EXPECT_EQ(arrivals[i].bytes.size(), arrivals[0].bytes.size()) << i;
        }
    }
    EXPECT_TRUE(c.shape(arrivals[10].bytes, arrivals[9].bytes));
    if (!TsharkAvailable()) {
        return;
    }
    std::string path = (std::filesystem::temp_directory_path() / "orvane-damage-XXXXXX").string();
    ::close(::mkstemp(path.data()));
    {
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        pcap.UdpDatagram(4713, 4713, stream.Config());
        for (const Arrival& a : arrivals) {
            pcap.UdpDatagram(4713, 4713, a.bytes);
        }
    }
    const auto rows = TsharkAllFields(
        path, "udp.port==4713,synphasor",
        {"synphasor.frtype", "synphasor.checksum.status", "_ws.malformed", "_ws.expert"});
    std::filesystem::remove(path);
    ASSERT_EQ(rows.size(), 1 + arrivals.size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i - 1));
        const auto& row = rows[i];
        const bool flagged = !row[2].empty() || !row[3].empty() || row[1] != "1";
        EXPECT_EQ(flagged, i - 1 == 10)
            << row[0] << " " << row[1] << " " << row[2] << " " << row[3];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScenarioDamage,
    ::testing::Values(DamageCase{"WrongFrameSize",
                                 R"({"at": 0.2, "kind": "bad-size", "size_delta": 4})",
                                 [](const Bytes& damaged, const Bytes& whole) {
                                     return damaged.size() == whole.size() &&
                                            frame::GetU16(&damaged[frame::kFrameSizeOffset]) ==
                                                whole.size() + 4;
                                 }},
                      DamageCase{"Truncated", R"({"at": 0.2, "kind": "truncate", "cut_bytes": 10})",
                                 [](const Bytes& damaged, const Bytes& whole) {
                                     return damaged.size() == whole.size() - 10 &&
                                            frame::GetU16(&damaged[frame::kFrameSizeOffset]) ==
                                                whole.size();
                                 }}),
    [](const auto& info) { return info.param.name; });

TEST(ScenarioConfigChange, WarningThenANewCfgcntAndShape) {
    // Bit 10 for 0.2 s (reports 10 to 19), then from report 20 on three
    // phasors instead of six and CFGCNT 1.
    ScenarioStream stream(R"({"events": [{"at": 0.4, "kind": "config-change", "warn_s": 0.2,
                                          "new_phasors": 3}]})",
                          1);
    const Bytes oldConfig = stream.Config();
    const auto before = stream.Receive(20);
    ASSERT_EQ(before.size(), 20u);
    for (std::size_t k = 0; k < before.size(); ++k) {
        const DataFrame f = Decode(before[k].bytes, 1);
        EXPECT_EQ((f.pmus[0].stat & stat::kConfChanged) != 0, k >= 10) << "report " << k;
    }
    const auto after = stream.Receive(5);
    ASSERT_EQ(after.size(), 5u);
    const Bytes newConfig = stream.RequestConfig();
    ASSERT_FALSE(newConfig.empty());
    for (const Arrival& a : after) {
        EXPECT_EQ(a.bytes.size(), before[0].bytes.size() - 3 * 8);
        const DataFrame f = Decode(a.bytes, 1, 3);
        EXPECT_EQ(f.pmus[0].stat & stat::kConfChanged, 0);
        EXPECT_NEAR(f.pmus[0].magnitudes[2], 100.0, 1e-3);
        EXPECT_NEAR(f.pmus[0].freq, 60.0, 1e-5);
    }
    if (!TsharkAvailable()) {
        return;
    }
    // tshark: the old CFG-2 with CFGCNT 0, data frames flagged during the
    // warning, the new CFG-2 with CFGCNT 1, and the new frames read by it.
    char name[] = "/tmp/orvane-cfgchange-XXXXXX";
    ::close(::mkstemp(name));
    const std::string path = name;
    {
        PcapWriter pcap(path);
        pcap.UdpDatagram(4713, 4713, oldConfig);
        for (const Arrival& a : before) {
            pcap.UdpDatagram(4713, 4713, a.bytes);
        }
        pcap.UdpDatagram(4713, 4713, newConfig);
        for (const Arrival& a : after) {
            pcap.UdpDatagram(4713, 4713, a.bytes);
        }
    }
    const auto rows =
        TsharkAllFields(path, "udp.port==4713,synphasor",
                        {"synphasor.frtype", "synphasor.conf.cfgcnt", "synphasor.num_phasors",
                         "synphasor.checksum.status", "_ws.malformed", "synphasor.data.CFGchange"});
    std::filesystem::remove(path);
    ASSERT_EQ(rows.size(), 1 + before.size() + 1 + after.size());
    EXPECT_EQ(Field(rows[0][1]), 0);
    EXPECT_EQ(Field(rows[0][2]), 6);
    EXPECT_EQ(Field(rows[21][0]), 3);
    EXPECT_EQ(Field(rows[21][1]), 1);
    EXPECT_EQ(Field(rows[21][2]), 3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][3], "1") << "frame " << i;
        EXPECT_EQ(rows[i][4], "") << "frame " << i << " malformed";
    }
    // Read by the configuration before it: flagged during the warning only.
    EXPECT_EQ(Field(rows[1 + 9][5]), 0) << rows[1 + 9][5];
    EXPECT_EQ(Field(rows[1 + 10][5]), 1) << rows[1 + 10][5];
    EXPECT_EQ(Field(rows[22][5]), 0) << rows[22][5];
}

namespace {

class ScenarioExample : public ::testing::TestWithParam<std::string> {};
class TcpScenarioExample : public ::testing::TestWithParam<std::string> {};

// The examples whose events shape the PDC's TCP writes (tcp) or not: those go
// on a TCP connection only.
std::vector<std::string> ExampleFiles(bool tcp) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(ORVANE_SOURCE_DIR "/docs/examples/scenarios")) {
        if (entry.path().extension() == ".json" &&
            scenario::FirstTcpOnlyEvent(scenario::LoadScenarioFile(entry.path().string()), 0, 1)
                    .has_value() == tcp) {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExampleName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

}  // namespace

// Each example as --scenario takes it: read with its replay files for a
// stream of the panel's PMUs, then streamed for a moment (its events lie
// further on; the cases above play each kind).
TEST_P(ScenarioExample, LoadsAndStreams) {
    const std::string path = ORVANE_SOURCE_DIR "/docs/examples/scenarios/" + GetParam() + ".json";
    ScenarioStream stream(
        [&](const CSimulatorDoc& doc) { return LoadScenarioSetup(path, doc.m_arrPMU); }, 4);
    const auto arrivals = stream.Receive(10);
    EXPECT_EQ(arrivals.size(), 10u);
    for (const Arrival& a : arrivals) {
        ASSERT_GE(a.bytes.size(), 16u);
        EXPECT_EQ(frame::GetU16(&a.bytes[0]) & 0xFF70, 0xAA00);  // a data frame
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, ScenarioExample, ::testing::ValuesIn(ExampleFiles(false)),
                         ExampleName);

// An example that shapes the TCP writes: refused by a stream that sends by
// UDP, naming the file and the event; on the PDC's connection it streams.
TEST_P(TcpScenarioExample, IsRefusedOverUdpAndStreamsOnTheTcpConnection) {
    const std::string path = ORVANE_SOURCE_DIR "/docs/examples/scenarios/" + GetParam() + ".json";
    PollLoop loop;
    SetNotificationLoop(&loop);
    auto doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    settings.nLocalPort = 0;
    settings.nPMUCount = 4;
    settings.nFrameRate = kRate;
    settings.bUdpUnicast = true;
    test::UdpReceiver udp;
    settings.nRemotePort = udp.Port();
    CreatePMUSet(*doc, settings);
    SetScenario(*doc, LoadScenarioSetup(path, doc->m_arrPMU));
    const StartResult refused = StartSimulator(*doc, settings);
    EXPECT_FALSE(refused.Started());
    EXPECT_EQ(refused.strMessage, path + ": /events/0: " + GetParam() +
                                      " needs the data frames on the PDC's TCP connection, and "
                                      "this stream sends them by UDP");
    EXPECT_EQ(doc->m_pListenSocket, nullptr);

    settings.bUdpUnicast = false;
    ASSERT_TRUE(StartSimulator(*doc, settings).Started());
    doc->OnNewDocument();
    auto pdc = ConnectPdc(loop, *doc, doc->m_pListenSocket->LocalPort());
    ASSERT_TRUE(EnableData(loop, *doc, *pdc));
    for (int k = 0; k < 10; ++k) {
        const Bytes f = pdc->ReadFrame();
        ASSERT_GE(f.size(), 16u) << "frame " << k;
        EXPECT_EQ(frame::GetU16(&f[0]) & 0xFF70, 0xAA00);  // a data frame
        EXPECT_EQ(frame::GetU16(&f[f.size() - 2]),
                  frame::ComputeCRC(std::span(f).first(f.size() - 2)));
    }
    pdc.reset();
    doc.reset();
    SetNotificationLoop(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Docs, TcpScenarioExample, ::testing::ValuesIn(ExampleFiles(true)),
                         ExampleName);

namespace {

// Whether a CFG-2 is whole: its CHK holds and its FRAMESIZE is what its own
// counts of PMUs and channels make it (IEEE C37.118 CFG-2 layout).
bool WholeConfig(const Bytes& f) {
    if (f.size() < 24 || frame::GetU16(&f[2]) != f.size() ||
        frame::GetU16(&f[f.size() - 2]) != frame::ComputeCRC(std::span(f).first(f.size() - 2))) {
        return false;
    }
    std::size_t at = 20;  // after the header, TIME_BASE and NUM_PMU
    for (std::size_t k = 0; k < frame::GetU16(&f[18]); ++k) {
        if (at + 26 > f.size()) {
            return false;
        }
        const std::size_t phasors = frame::GetU16(&f[at + 20]);
        const std::size_t analogs = frame::GetU16(&f[at + 22]);
        const std::size_t digitals = frame::GetU16(&f[at + 24]);
        at +=
            26 + 16 * (phasors + analogs + 16 * digitals) + 4 * (phasors + analogs + digitals) + 4;
    }
    return at + 4 == f.size();
}

}  // namespace

// The window's CFG-2 answers are built on its thread while the streaming
// thread reshapes the PMUs: every answer describes one shape whole, never a
// PMU half changed (and a thread sanitizer sees no race).
TEST(ScenarioConfigChange, Cfg2AskedWhileTheShapesChangeIsAlwaysWhole) {
    std::string events;
    for (int i = 1; i <= 10; ++i) {
        events += std::string(i > 1 ? "," : "") + R"({"at": )" + std::to_string(i * 0.1) +
                  R"(, "kind": "config-change", "new_phasors": )" + (i % 2 ? "3" : "6") + "}";
    }
    ScenarioStream stream(R"({"events": [)" + events + "]}", 20);
    std::set<std::uint16_t> cfgCnts;
    std::size_t answers = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // CFGCNT of the first PMU goes up by one with each change, to 10.
    while (cfgCnts.count(10) == 0 && std::chrono::steady_clock::now() < deadline) {
        const Bytes config = stream.RequestConfig();
        ASSERT_TRUE(WholeConfig(config)) << "answer " << answers;
        ++answers;
        // STN, IDCODE, FORMAT, the counts, then names and units: CFGCNT ends the block.
        const std::size_t phasors = frame::GetU16(&config[20 + 20]);
        const std::size_t block = 26 + 16 * (phasors + 3 + 16) + 4 * (phasors + 3 + 1) + 4;
        cfgCnts.insert(frame::GetU16(&config[20 + block - 2]));
        stream.TakeWaiting();
    }
    EXPECT_EQ(cfgCnts.count(10), 1u) << answers << " answers";
    EXPECT_GT(cfgCnts.size(), 2u) << "answers asked while the shapes changed";
}
