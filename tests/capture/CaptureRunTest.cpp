// The real program's streams captured by dumpcap on the loopback and read
// back: the flow is found, its configuration is the one a test PDC received
// on the same connection, and its data frames are exactly the ones the PDC
// received, frame for frame; and replayed, it serves them again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/HeadlessProcess.h"
#include "capture/CaptureReader.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Data frames read before the program is stopped: under a second at 30
// frames/s, so that each capture stays short.
constexpr std::size_t kFrames = 15;

struct RunCase {
    std::string name;
    std::vector<std::string> args;
    bool udp = false;
    std::uint16_t configCommand = 5;  // 5 CFG-2, 6 CFG-3
    std::uint8_t version = 1;
    std::size_t pmus = 1;
    std::size_t stationPmus = 0;  // a 2011 station file of this many wide-named PMUs
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

const RunCase kRuns[] = {
    {"Tcp2005OnePmu", {"--pmus", "1"}, false, 5, 1, 1},
    {"Udp2005Pmus139", {"--pmus", "139"}, true, 5, 1, 139},
    {"Tcp2011Pmus139", {"--pmus", "139", "--protocol", "2011"}, false, 5, 2, 139},
    {"Udp2011OnePmu", {"--pmus", "1", "--protocol", "2011"}, true, 5, 2, 1},
    // 250 PMUs with 250-byte station names: their CFG-3 takes two frames.
    {"Tcp2011FragmentedConfig3", {}, false, 6, 2, 250, 250},
};

std::string WideStation(std::size_t pmus) {
    std::string json = R"({"protocol": 2011, "rate": 30, "idcode": 7, "data": "tcp", "pmus": [)";
    for (std::size_t i = 0; i < pmus; ++i) {
        std::string name = "Substation " + std::to_string(10000 + i).substr(1) + " ";
        name.resize(250, 'x');
        json += std::string(i == 0 ? "" : ",") + R"({"station": ")" + name + R"(", "idcode": )" +
                std::to_string(100 + i) +
                R"(, "phasors": [{"name": "VA", "kind": "voltage", "component": "A"}]})";
    }
    return json + "]}";
}

bool IsConfig3Last(const std::vector<std::uint8_t>& f) {
    const std::uint16_t index = frame::GetU16(&f[frame::kHeaderSize]);
    return index == 0 || index == 0xFFFF;
}

bool ChkGood(const std::vector<std::uint8_t>& f) {
    return frame::GetU16(&f[f.size() - 2]) == frame::ComputeCRC(std::span(f).first(f.size() - 2));
}

// Frames (one or several back to back) without what a replay stamps anew:
// IDCODE, SOC, FRACSEC's count (not its quality byte) and CHK.
std::vector<std::uint8_t> Unstamped(std::vector<std::uint8_t> frames) {
    for (std::size_t at = 0; at + 16 <= frames.size();) {
        const std::size_t size = frame::GetU16(&frames[at + frame::kFrameSizeOffset]);
        if (size < 16 || at + size > frames.size()) {
            break;
        }
        std::fill_n(frames.begin() + static_cast<std::ptrdiff_t>(at + frame::kIdCodeOffset), 2 + 4,
                    0);
        std::fill_n(frames.begin() + static_cast<std::ptrdiff_t>(at + frame::kFracSecOffset + 1), 3,
                    0);
        std::fill_n(frames.begin() + static_cast<std::ptrdiff_t>(at + size - 2), 2, 0);
        at += size;
    }
    return frames;
}

// The port of a fleet's stream 0 listening on a free port.
std::uint16_t WaitForStreamPort(HeadlessProcess& process) {
    constexpr std::string_view kLine = "stream 0 listening on TCP port ";
    const std::optional<std::string> line =
        process.WaitForLine([&](const std::string& l) { return l.rfind(kLine, 0) == 0; });
    return line ? static_cast<std::uint16_t>(std::atoi(line->c_str() + kLine.size())) : 0;
}

// What the test's PDC received.
struct Received {
    std::vector<std::uint8_t> config;  // the configuration frame, or CFG-3 frames joined
    std::vector<std::vector<std::uint8_t>> data;
};

class CaptureRun : public ::testing::TestWithParam<RunCase> {};

}  // namespace

TEST_P(CaptureRun, ReadsBackWhatThePdcReceived) {
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "capturing needs root and Wireshark's dumpcap";
    }
    const RunCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args{"--port", "0"};
    if (c.stationPmus > 0) {
        const std::string station = dir.Path("wide.json");
        std::ofstream(station) << WideStation(c.stationPmus);
        args.insert(args.end(), {"--station", station});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());

    UdpReceiver receiver;
    std::unique_ptr<LoopbackCapture> capture;
    if (c.udp) {
        // Spontaneous data starts with the program: the capture is there first.
        args.insert(args.end(),
                    {"--udp", "127.0.0.1:" + std::to_string(receiver.Port()), "--spontaneous"});
        capture = std::make_unique<LoopbackCapture>("udp port " + std::to_string(receiver.Port()));
        ASSERT_TRUE(capture->Running());
    } else {
        args.push_back("--no-udp");
    }
    HeadlessProcess orvane(args);
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();

    Received got;
    std::uint16_t flowPort = 0;  // the captured flow's PMU-side port
    if (c.udp) {
        std::vector<std::uint8_t> first = receiver.Receive();
        ASSERT_GE(first.size(), 16u);
        ASSERT_EQ(frame::TypeOfSync(first[1]), frame::FrameType::Config2);
        got.config = first;
        while (got.data.size() < kFrames) {
            auto d = receiver.Receive();
            ASSERT_FALSE(d.empty()) << "data stopped after " << got.data.size();
            got.data.push_back(std::move(d));
        }
        orvane.Signal(SIGTERM);
        ASSERT_TRUE(orvane.WaitExit());
        // What was sent before the end is in the receiver's buffer by now.
        for (auto d = receiver.Receive(500); !d.empty(); d = receiver.Receive(500)) {
            got.data.push_back(std::move(d));
        }
    } else {
        capture = std::make_unique<LoopbackCapture>("tcp port " + std::to_string(port));
        ASSERT_TRUE(capture->Running());
        PdcClient pdc(port);
        ASSERT_TRUE(pdc.Connected());
        flowPort = port;
        ASSERT_TRUE(pdc.Send(CommandFrame(7, c.configCommand)));
        while (true) {
            const auto f = pdc.ReadFrame();
            ASSERT_GE(f.size(), 18u) << "no configuration";
            got.config.insert(got.config.end(), f.begin(), f.end());
            if (c.configCommand == 5 || IsConfig3Last(f)) {
                break;
            }
        }
        ASSERT_TRUE(pdc.Send(CommandFrame(7, 2)));
        while (got.data.size() < kFrames) {
            auto f = pdc.ReadFrame();
            ASSERT_FALSE(f.empty()) << "data stopped after " << got.data.size();
            got.data.push_back(std::move(f));
        }
        orvane.Signal(SIGTERM);
        // Every frame sent before the connection closed.
        for (auto f = pdc.ReadFrame(); !f.empty(); f = pdc.ReadFrame()) {
            got.data.push_back(std::move(f));
        }
        ASSERT_TRUE(orvane.WaitExit());
    }

    // dumpcap writes what it took from the kernel a little later: the
    // growing file is read until it holds as many data frames as the PDC got.
    auto flowOf = [&](const capture::CaptureContents& contents) -> const capture::CapturedFlow* {
        for (const auto& flow : contents.flows) {
            if (c.udp ? flow.destination.port == receiver.Port() : flow.source.port == flowPort) {
                return &flow;
            }
        }
        return nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            const auto contents = capture::ReadCapture(capture->Path());
            const auto* flow = flowOf(contents);
            if (flow != nullptr && flow->dataFrames.size() >= got.data.size()) {
                break;
            }
        } catch (const capture::CaptureError&) {
            // Nothing of the stream written yet.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const capture::CaptureContents contents = capture::ReadCapture(capture->Stop());
    EXPECT_TRUE(contents.truncation.empty()) << contents.truncation;
    ASSERT_EQ(contents.flows.size(), 1u) << "commands make no flow; nothing else was captured";
    const capture::CapturedFlow* flow = flowOf(contents);
    ASSERT_NE(flow, nullptr);

    EXPECT_EQ(flow->transport, c.udp ? capture::Transport::Udp : capture::Transport::Tcp);
    EXPECT_EQ(flow->source.ip, 0x7F000001u);
    EXPECT_EQ(flow->version, c.version);
    EXPECT_EQ(flow->idCode, frame::GetU16(&got.data[0][frame::kIdCodeOffset]));
    ASSERT_EQ(flow->configs.size(), 1u);
    const capture::FlowConfig& config = flow->configs[0];
    EXPECT_EQ(config.type,
              c.configCommand == 5 ? frame::FrameType::Config2 : frame::FrameType::Config3);
    EXPECT_EQ(config.bytes, got.config);
    EXPECT_EQ(config.content.layout.pmus.size(), c.pmus);
    if (c.configCommand == 6) {
        EXPECT_GT(config.bytes.size(), frame::kMaxFrameSize) << "the CFG-3 came in pieces";
    }

    ASSERT_EQ(flow->dataFrames.size(), got.data.size());
    for (std::size_t i = 0; i < got.data.size(); ++i) {
        ASSERT_EQ(flow->dataFrames[i].bytes, got.data[i]) << "data frame " << i;
        EXPECT_TRUE(flow->dataFrames[i].sizeMatches) << "data frame " << i;
    }
    for (std::size_t i = 1; i < flow->dataFrames.size(); ++i) {
        EXPECT_LE(flow->dataFrames[i - 1].timeNs, flow->dataFrames[i].timeNs);
    }
    const capture::FlowCounts& n = flow->counts;
    EXPECT_EQ(n.badChk, 0u);
    EXPECT_EQ(n.tcpGaps, 0u);
    EXPECT_EQ(n.skippedBytes, 0u);
    EXPECT_EQ(n.sizeMismatch, 0u);
    EXPECT_EQ(n.missedReports, 0u);
    EXPECT_EQ(n.dataBeforeConfig, 0u);
    EXPECT_EQ(n.badConfigs, 0u);
    EXPECT_EQ(n.commands, c.udp ? 0u : 2u);

    // Served again from the capture: a PDC gets the same configuration and
    // the same data frames, all but their stamps, in order from the first.
    HeadlessProcess replay({"--replay-pcap", capture->Path(), "--port", "0"});
    const std::uint16_t replayPort = WaitForStreamPort(replay);
    ASSERT_NE(replayPort, 0) << replay.ErrorText();
    PdcClient pdc(replayPort);
    ASSERT_TRUE(pdc.Send(CommandFrame(7, c.configCommand)));
    std::vector<std::uint8_t> served;
    while (served.size() < config.bytes.size()) {
        const auto f = pdc.ReadFrame();
        ASSERT_GE(f.size(), 18u) << "no configuration";
        EXPECT_TRUE(ChkGood(f));
        served.insert(served.end(), f.begin(), f.end());
    }
    EXPECT_EQ(Unstamped(served), Unstamped(config.bytes));
    ASSERT_TRUE(pdc.Send(CommandFrame(7, 2)));
    for (std::size_t i = 0; i < kFrames; ++i) {
        const auto f = pdc.ReadFrame();
        ASSERT_EQ(f.size(), got.data[i].size()) << "replayed data frame " << i;
        EXPECT_TRUE(ChkGood(f)) << "replayed data frame " << i;
        EXPECT_EQ(frame::GetU16(&f[frame::kIdCodeOffset]), flow->idCode);
        ASSERT_EQ(Unstamped(f), Unstamped(got.data[i])) << "replayed data frame " << i;
    }
    replay.Signal(SIGTERM);
    EXPECT_TRUE(replay.WaitExit());
}

INSTANTIATE_TEST_SUITE_P(Streams, CaptureRun, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return info.param.name; });
