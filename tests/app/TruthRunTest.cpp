// The truth file of a large grid run against the frames a PDC received: one
// line per PMU per report, in order, carrying exactly what the frame carried
// and the true values of the signal's formula, computed here. The CI run
// lasts a few seconds; the soak (ORVANE_TRUTH_SECONDS=60) runs the same for a
// minute.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "support/FrameDecoder.h"
#include "support/PdcClient.h"
#include "support/SoakLength.h"

namespace orvane::test {
namespace {

constexpr int kPmus = 139;
constexpr int kRate = 60;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFm = 2.0;
constexpr double kKx = 0.1;

// The stream: 139 PMUs of three voltage and three current phases each, on a
// grid with amplitude modulation, every PMU reporting with 1 % TVE.
std::string StationText(std::int64_t start) {
    std::string pmus;
    for (int k = 1; k <= kPmus; ++k) {
        pmus += std::string(k == 1 ? "" : ",\n") + R"({ "station": "BUS)" + std::to_string(k) +
                R"(", "idcode": )" + std::to_string(1000 + k) + R"(, "phasors": [
      { "name": "VA", "kind": "voltage", "component": "A" },
      { "name": "VB", "kind": "voltage", "component": "B" },
      { "name": "VC", "kind": "voltage", "component": "C" },
      { "name": "IA", "kind": "current", "component": "A" },
      { "name": "IB", "kind": "current", "component": "B" },
      { "name": "IC", "kind": "current", "component": "C" } ] })";
    }
    return R"({ "grid": { "start": )" + std::to_string(start) +
           R"(, "signal": { "kind": "modulation", "kx": 0.1, "fm": 2 },
             "error": { "tvePercent": 1 } },
  "streams": [ { "rate": 60, "tcpPort": 0, "data": "tcp", "pmus": [ )" +
           pmus + " ] } ] }\n";
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

std::uint64_t Field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    return at == std::string::npos ? ~0ull : std::stoull(line.substr(at + key.size() + 1));
}

}  // namespace

TEST(TruthFile, MatchesTheFramesSentLineForLine) {
    const auto start = static_cast<std::int64_t>(std::time(nullptr));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvane-truth-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string station = (dir / "grid.json").string();
    const std::string csv = (dir / "truth.csv").string();
    std::ofstream(station) << StationText(start);

    HeadlessProcess process({"--station", station, "--truth", csv});
    ASSERT_TRUE(process.Spawned());
    // "listening on TCP ports P to P: streams 0 to 0", or "stream 0 listening on TCP port P".
    const auto listening = process.WaitForLine(
        [](const std::string& l) { return l.find("listening on TCP port") != std::string::npos; });
    ASSERT_TRUE(listening) << process.ErrorText();
    const auto digits = listening->find_first_of("0123456789", listening->find("TCP port"));
    PdcClient pdc(static_cast<std::uint16_t>(std::stoi(listening->substr(digits))));
    ASSERT_TRUE(pdc.Connected());
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 5)));
    DecodedConfig config;
    ASSERT_TRUE(DecodeConfig2(pdc.ReadFrame(), config));
    ASSERT_EQ(config.pmus.size(), static_cast<std::size_t>(kPmus));
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));

    std::vector<std::vector<std::uint8_t>> frames;
    const std::size_t wanted =
        static_cast<std::size_t>(SoakLength("ORVANE_TRUTH_SECONDS", 3)) * kRate;
    while (frames.size() < wanted) {
        std::vector<std::uint8_t> f = pdc.ReadFrame();
        ASSERT_FALSE(f.empty()) << "the stream stopped after " << frames.size() << " frames";
        frames.push_back(std::move(f));
    }
    // Data off; then every frame built before it is read, however many are
    // still on their way: the fleet's count of frames sent says when.
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 1)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two answers in a row with data off and the same count: no frame was
    // still being built when the first was given. The count is of every
    // frame handed to the PDC, its CFG-2 included.
    const auto handed = [&frames] { return frames.size() + 1; };
    std::uint64_t sent = ~0ull;
    std::uint64_t before = ~1ull;
    while ((handed() != sent || sent != before) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(process.WriteLine("stream 0 status"));
        const auto status = process.WaitForLine([](const std::string& l) {
            return l.rfind("ok stream 0: ", 0) == 0 && l.find("; PDC ") != l.npos;
        });
        ASSERT_TRUE(status);
        const auto off = status->find(" data off, ", status->find("; PDC "));
        if (off == std::string::npos) {
            continue;
        }
        const auto at = status->find(" frames, ", off);
        const auto from = status->rfind(", ", at);
        before = sent;
        sent = std::stoull(status->substr(from + 2, at - from - 2));
        while (handed() < sent) {
            std::vector<std::uint8_t> f = pdc.ReadFrame();
            ASSERT_FALSE(f.empty());
            frames.push_back(std::move(f));
        }
    }
    ASSERT_EQ(handed(), sent);
    ASSERT_TRUE(process.WriteLine("stats"));
    const auto stats = process.WaitForLine(
        [](const std::string& l) { return l.find("truth-dropped=") != std::string::npos; });
    ASSERT_TRUE(stats);
    EXPECT_EQ(Field(*stats, "truth-dropped"), 0u) << *stats;
    std::cout << "[ truth ] " << frames.size() << " frames of " << kPmus << " PMUs; " << *stats
              << "\n";
    ASSERT_TRUE(process.Signal(SIGTERM));
    const auto status = process.WaitExit(20000);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    std::ifstream in(csv);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::string header =
        "soc,fracsec,time_s,stream,pmu,idcode,true_freq,true_rocof,sent_freq,sent_rocof";
    for (int p = 1; p <= 6; ++p) {
        const std::string n = "ph" + std::to_string(p);
        header += "," + n + "_true_mag," + n + "_true_ang," + n + "_sent_mag," + n + "_sent_ang";
    }
    EXPECT_EQ(line, header);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        DecodedData data;
        ASSERT_TRUE(DecodeData(frames[i], config, data));
        const double t = static_cast<double>(std::int64_t{data.soc} - start) + data.fraction / 1e6;
        const double x = kTwoPi * kFm * t;
        const double magnitude = 1.0 + kKx * std::cos(x);
        for (int k = 0; k < kPmus; ++k) {
            ASSERT_TRUE(std::getline(in, line)) << "the file ends at frame " << i;
            const std::vector<std::string> c = Split(line);
            ASSERT_EQ(c.size(), 10u + 24u);
            const DecodedPmuData& pmu = data.pmus[static_cast<std::size_t>(k)];
            bool same = std::stoul(c[0]) == data.soc && std::stoul(c[1]) == data.fraction &&
                        c[3] == "0" && std::stoi(c[4]) == k + 1 &&
                        std::stoul(c[5]) == config.pmus[static_cast<std::size_t>(k)].idCode &&
                        static_cast<float>(std::stod(c[8])) == static_cast<float>(pmu.freq) &&
                        static_cast<float>(std::stod(c[9])) == static_cast<float>(pmu.rocof);
            // The truth of the formula: FREQ and ROCOF stay nominal under
            // amplitude modulation.
            same = same && std::abs(std::stod(c[6]) - 60.0) < 1e-12 && std::stod(c[7]) == 0.0;
            for (std::size_t p = 0; p < 6; ++p) {
                const double trueMag = std::stod(c[10 + 4 * p]);
                const double trueAng = std::stod(c[11 + 4 * p]);
                const float sentMag = static_cast<float>(std::stod(c[12 + 4 * p]));
                const float sentAng = static_cast<float>(std::stod(c[13 + 4 * p]));
                same = same && sentMag == static_cast<float>(pmu.raw[p].first) &&
                       sentAng == static_cast<float>(pmu.raw[p].second);
                const double level = p < 3 ? 100.0 : 10.0;
                const double angle =
                    std::remainder(-kTwoPi / 3.0 * static_cast<double>(p % 3), kTwoPi);
                same = same && std::abs(trueMag - level * magnitude) < 1e-9 * level &&
                       std::abs(std::remainder(trueAng - angle, kTwoPi)) < 1e-9;
                const std::complex<double> truth = std::polar(trueMag, trueAng);
                const double tve = std::abs(pmu.phasors[p] - truth) / std::abs(truth);
                same = same && tve >= 0.0098 && tve <= 0.0102;
            }
            mismatches += same ? 0 : 1;
            if (!same && mismatches < 5) {
                ADD_FAILURE() << "frame " << i << ", PMU " << k + 1 << ": " << line;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(std::getline(in, line)) << "a line for a frame never received: " << line;
    std::filesystem::remove_all(dir);
}

}  // namespace orvane::test
