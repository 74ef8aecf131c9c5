// The headless program replays a packet capture that a scenario names: a PDC
// on 127.0.0.1 reads data frames whose values are those the capture carried,
// worked out here from the raw fields written into it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "HandFrames.h"
#include "app/HeadlessProcess.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int kRows = 6;
constexpr std::int16_t kRate = 60;         // the capture's and the program's
constexpr std::uint32_t kTimeBase = 3000;  // reports fall on whole counts
constexpr std::uint32_t kSoc = 1600000000;
constexpr int kPhasors = 6;
constexpr int kAnalogs = 3;
constexpr std::uint32_t kPhUnit = 915527;  // 9.15527 V per bit
constexpr std::int32_t kAnUnit = 2000;     // 0.02 per bit

// Row k's raw fields: integer polar phasors, FREQ, DFREQ and analogs.
std::uint16_t Magnitude(int p, int k) {
    return static_cast<std::uint16_t>(7000 + 500 * p + 37 * k);
}
std::int16_t Angle(int p, int k) {
    return static_cast<std::int16_t>(-30000 + 10000 * p + 900 * k);
}
std::int16_t FreqDeviation(int k) {
    return static_cast<std::int16_t>(-40 + 17 * k);  // mHz from 60 Hz
}
std::int16_t Analog(int a, int k) {
    return static_cast<std::int16_t>(100 * a - 250 + 45 * k);
}

void WriteCapture(const std::string& path) {
    // The program's PMU: six phasors, three analogs, one digital word.
    const HandPmu pmu{"REC",
                      0x0001,
                      std::vector<std::uint32_t>(kPhasors, kPhUnit),
                      std::vector<std::int32_t>(kAnalogs, kAnUnit),
                      1,
                      false};
    PcapWriter pcap(path);
    pcap.TcpSegment(4712, 50000, HandConfig(3, kSoc, kTimeBase, kRate, {pmu}));
    for (int k = 0; k < kRows; ++k) {
        BlockWriter b;
        for (int p = 0; p < kPhasors; ++p) {
            b.U16(Magnitude(p, k)).I16(Angle(p, k));
        }
        b.I16(FreqDeviation(k)).I16(static_cast<std::int16_t>(12 * k - 30));
        for (int a = 0; a < kAnalogs; ++a) {
            b.I16(Analog(a, k));
        }
        b.U16(static_cast<std::uint16_t>(0xA000 + k));
        pcap.TcpSegment(4712, 50000,
                        HandData(3, kSoc, static_cast<std::uint32_t>(k * kTimeBase / kRate), {b}));
    }
}

double Wrapped(double radians) {
    return std::remainder(radians, 2 * std::numbers::pi);
}

}  // namespace

TEST(CaptureReplayRun, APdcReadsTheCapturedValues) {
    const TempDir folder;
    const std::string& dir = folder.Path();
    WriteCapture(dir + "/trace.pcap");
    std::ofstream(dir + "/lab.json")
        << R"({"events": [], "replay": [{"pmu": 1, "file": "trace.pcap"}]})";
    HeadlessProcess orvane({"--headless", "--scenario", dir + "/lab.json", "--port", "0",
                            "--no-udp", "--pacing", "aligned", "--rate", std::to_string(kRate)});
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();
    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Send(CommandFrame(7, 2)));

    // A data frame of the program's PMU: STAT, six float polar phasors, float
    // FREQ and DFREQ, three float analogs, one digital word.
    constexpr std::size_t kFirst = frame::kHeaderSize + 2;
    constexpr std::size_t kFreq = kFirst + kPhasors * 8;
    constexpr std::size_t kSize = kFreq + 8 + kAnalogs * 4 + 2 + frame::kChkSize;
    double first = -1;
    // Twice through the capture: the replay loops by default.
    for (int frames = 0; frames < 2 * kRows; ++frames) {
        const std::vector<std::uint8_t> f = pdc.ReadFrame();
        ASSERT_EQ(f.size(), kSize);
        const double t = frame::GetU32(&f[frame::kSocOffset]) +
                         (frame::GetU32(&f[frame::kFracSecOffset]) & 0xFFFFFF) / 1e6;
        first = first < 0 ? t : first;
        const auto report = std::lround((t - first) * kRate);
        const int k = static_cast<int>(report % kRows);
        SCOPED_TRACE("report " + std::to_string(report));
        for (int p = 0; p < kPhasors; ++p) {
            const std::uint8_t* phasor = &f[kFirst + 8 * p];
            EXPECT_NEAR(frame::GetFloat(phasor), Magnitude(p, k) * (kPhUnit * 1e-5), 1e-2);
            EXPECT_NEAR(Wrapped(frame::GetFloat(phasor + 4) - Angle(p, k) * 1e-4), 0.0, 1e-5);
        }
        EXPECT_NEAR(frame::GetFloat(&f[kFreq]), 60.0 + FreqDeviation(k) / 1000.0, 1e-5);
        EXPECT_NEAR(frame::GetFloat(&f[kFreq + 4]), (12 * k - 30) / 100.0, 1e-5);
        for (int a = 0; a < kAnalogs; ++a) {
            EXPECT_NEAR(frame::GetFloat(&f[kFreq + 8 + 4 * a]), Analog(a, k) * (kAnUnit * 1e-5),
                        1e-5);
        }
        EXPECT_EQ(frame::GetU16(&f[kFreq + 8 + 4 * kAnalogs]), 0xA000 + k);
    }
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}
