// The values route of the real program against a real PDC: the values it
// reports are those of a data frame the PDC itself received, decoded here by
// the CFG-2 the PDC asked for.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HeadlessProcess.h"
#include "support/FrameDecoder.h"
#include "support/PdcClient.h"

namespace orvane::test {
namespace {

struct ValuesCase {
    const char* name;
    std::vector<std::string> args;
    int stream;             // the stream the PDC reads
    const char* route;      // the route that reports it
    const char* stdinLine;  // the same on standard input
};

void PrintTo(const ValuesCase& c, std::ostream* os) {
    *os << c.name;
}

const ValuesCase kCases[] = {
    // Without a stream named, the route answers for the process's first.
    {"OneStreamByDefault",
     {"--port", "0", "--no-udp", "--rate", "50", "--pacing", "aligned"},
     0,
     "/api/v1/values",
     "values"},
    {"FleetStreamNamed",
     {"--streams", "2", "--first-stream", "10", "--port", "0", "--rate", "50"},
     11,
     "/api/v1/streams/11/values",
     "stream 11 values"},
};

double Degrees(double radians) {
    return std::remainder(radians, 2 * std::numbers::pi) * 180 / std::numbers::pi;
}

class ValuesRun : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(ValuesRun, TheRouteReportsAFrameThePdcReceived) {
    const ValuesCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--http", "127.0.0.1:0"});
    HeadlessProcess process(args);
    ASSERT_TRUE(process.Spawned());
    // A fleet names the stream of each port; a process of one stream does not.
    const bool fleet = c.args[0] == "--streams";
    const std::string tcp = (fleet ? "stream " + std::to_string(c.stream) + " " : std::string()) +
                            "listening on TCP port ";
    const auto tcpLine =
        process.WaitForLine([&](const std::string& l) { return l.rfind(tcp, 0) == 0; });
    ASSERT_TRUE(tcpLine);
    const std::string http = "HTTP API on http://127.0.0.1:";
    const auto httpLine =
        process.WaitForLine([&](const std::string& l) { return l.rfind(http, 0) == 0; });
    ASSERT_TRUE(httpLine);
    httplib::Client client("127.0.0.1", std::stoi(httpLine->substr(http.size())));

    PdcClient pdc(static_cast<std::uint16_t>(std::stoi(tcpLine->substr(tcp.size()))));
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 5)));  // send CFG-2
    DecodedConfig config;
    ASSERT_TRUE(DecodeConfig2(pdc.ReadFrame(), config));
    ASSERT_FALSE(config.pmus.empty());
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));  // turn data on

    // Every data frame the PDC gets, by its time stamp.
    std::mutex cs;
    std::map<std::pair<std::uint32_t, std::uint32_t>, DecodedData> received;
    std::atomic<bool> done{false};
    std::atomic<std::size_t> count{0};
    std::thread reader([&] {
        while (!done) {
            const std::vector<std::uint8_t> f = pdc.ReadFrame(2000);
            if (f.empty()) {
                return;
            }
            DecodedData data;
            if (DecodeData(f, config, data)) {
                std::lock_guard lock(cs);
                received[{data.soc, data.fraction}] = data;
                ++count;
            }
        }
    });
    struct StopReader {
        std::atomic<bool>& done;
        std::thread& reader;
        ~StopReader() {
            done = true;
            reader.join();
        }
    } stopReader{done, reader};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto waitFor = [&](const auto& condition) {
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return count >= 10; }));

    const auto result = client.Get(c.route);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const auto answer = nlohmann::json::parse(result->body);
    const auto& values = answer["values"];
    EXPECT_EQ(values["stream"], c.stream);
    const std::pair<std::uint32_t, std::uint32_t> stamp{values["soc"], values["fracsec"]};
    EXPECT_DOUBLE_EQ(values["time"].get<double>(),
                     stamp.first + stamp.second / static_cast<double>(config.timeBase));
    // The frame went to the PDC before the route read it back: it has
    // arrived, or is on its way.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(cs);
        return received.count(stamp) == 1;
    })) << result->body;
    DecodedData frame;
    {
        std::lock_guard lock(cs);
        frame = received.at(stamp);
    }
    ASSERT_EQ(values["pmus"].size(), config.pmus.size());
    for (std::size_t k = 0; k < config.pmus.size(); ++k) {
        const auto& pmu = values["pmus"][k];
        EXPECT_EQ(pmu["station"], config.pmus[k].station);
        EXPECT_EQ(pmu["stat"], frame.pmus[k].stat);
        EXPECT_NEAR(pmu["freq"].get<double>(), frame.pmus[k].freq, 1e-4);
        EXPECT_NEAR(pmu["dfreq"].get<double>(), frame.pmus[k].rocof, 1e-4);
        ASSERT_EQ(pmu["phasors"].size(), frame.pmus[k].phasors.size());
        for (std::size_t p = 0; p < frame.pmus[k].phasors.size(); ++p) {
            const std::complex<double> phasor = frame.pmus[k].phasors[p];
            const auto& reported = pmu["phasors"][p];
            EXPECT_EQ(reported["name"], config.pmus[k].phasorNames[p]);
            EXPECT_NEAR(reported["magnitude"].get<double>(), std::abs(phasor),
                        1e-5 * std::abs(phasor) + 1e-6);
            EXPECT_NEAR(reported["angle"].get<double>(), Degrees(std::arg(phasor)), 1e-3);
        }
    }

    // The standard input reads the same command from the same table.
    ASSERT_TRUE(process.WriteLine(c.stdinLine));
    const auto line = process.WaitForLine(
        [](const std::string& l) { return l.rfind("ok", 0) == 0 || l.rfind("error", 0) == 0; });
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("ok stream " + std::to_string(c.stream) + " values: ", 0), 0u) << *line;
    EXPECT_NE(line->find(config.pmus[0].station + " freq "), std::string::npos) << *line;
}

INSTANTIATE_TEST_SUITE_P(Processes, ValuesRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
