// The headless program relays another run of itself (the "device": a 2011
// stream of two PMUs, aligned pacing) to a PDC on 127.0.0.1: frames byte for byte, a
// scenario's faults on exactly the frames it names, data-invalid frames while
// the device is away, and the command lines a relay refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Frame = std::vector<std::uint8_t>;

// A Create-step PMU in a data frame: STAT, six float phasors, FREQ, DFREQ,
// three float analogs, one digital word.
constexpr std::size_t kPmuBlock = 2 + 6 * 8 + 2 * 4 + 3 * 4 + 2;
constexpr std::size_t kPmus = 2;

std::uint64_t StampOf(const Frame& f) {
    return std::uint64_t{frame::GetU32(&f[6])} << 32 | (frame::GetU32(&f[10]) & 0x00FFFFFFu);
}

bool IsData(const Frame& f) {
    return f.size() >= 16 && frame::TypeOfSync(f[1]) == frame::FrameType::Data;
}

bool ChkGood(const Frame& f) {
    return frame::GetU16(&f[f.size() - 2]) == frame::ComputeCRC(std::span(f).first(f.size() - 2));
}

// Every PMU's STAT says data invalid and its FREQ is NaN.
bool IsDataInvalid(const Frame& f) {
    for (std::size_t k = 0; k < kPmus; ++k) {
        const std::size_t at = 14 + k * kPmuBlock;
        if (frame::GetU16(&f[at]) != 0x8000 || !std::isnan(frame::GetFloat(&f[at + 2 + 6 * 8]))) {
            return false;
        }
    }
    return true;
}

// A fleet of one stream: its pacing is aligned, and it takes data on at once.
std::vector<std::string> DeviceArgs(const std::string& port) {
    return {"--headless", "--streams", "1",  "--pmus",     "2", "--protocol",
            "2011",       "--port",    port, "--max-pdcs", "4"};
}

// The device's port, from its line "stream 0 listening on TCP port P" (port
// 0 asked for) or "listening on TCP ports P to P: streams 0 to 0".
std::uint16_t WaitForDevicePort(HeadlessProcess& device) {
    std::uint16_t port = 0;
    device.WaitForLine([&](const std::string& l) {
        for (const std::string prefix :
             {"stream 0 listening on TCP port ", "listening on TCP ports "}) {
            if (l.rfind(prefix, 0) == 0) {
                port = static_cast<std::uint16_t>(std::atoi(l.c_str() + prefix.size()));
            }
        }
        return port != 0;
    });
    return port;
}

// A PDC that has asked for CFG-2 and data; its CFG-2 kept.
struct Pdc {
    explicit Pdc(std::uint16_t port) : client(port) {}
    bool Start() {
        if (!client.Connected() || !client.Send(CommandFrame(1, 5))) {
            return false;
        }
        config = client.ReadFrame();
        return config.size() > 16 && frame::TypeOfSync(config[1]) == frame::FrameType::Config2 &&
               client.Send(CommandFrame(1, 2));
    }
    // The next data frame; empty on time-out or close.
    Frame NextData(int timeoutMs = 3000) {
        for (;;) {
            Frame f = client.ReadFrame(timeoutMs);
            if (f.empty() || IsData(f)) {
                return f;
            }
        }
    }
    PdcClient client;
    Frame config;
};

// Whether the process has written, or writes within 10 s, a line that
// matches: the relay's thread may log before the line that names the port.
bool Wrote(HeadlessProcess& process, const std::function<bool(const std::string&)>& matches) {
    const std::vector<std::string>& lines = process.Lines();
    return std::any_of(lines.begin(), lines.end(), matches) ||
           process.WaitForLine(matches).has_value();
}

bool WroteText(HeadlessProcess& process, const std::string& text) {
    return Wrote(process, [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The next frame of type `type` the PDC gets, past its data frames; empty on
// time-out.
Frame NextOfType(PdcClient& client, frame::FrameType type) {
    for (;;) {
        Frame f = client.ReadFrame(3000);
        if (f.empty() || frame::TypeOfSync(f[1]) == type) {
            return f;
        }
    }
}

// The body of a plain HTTP/1.1 GET on 127.0.0.1, read to the server's close.
std::string HttpGet(std::uint16_t port, const std::string& path) {
    PdcClient client(port);
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (!client.Connected() ||
        !client.Send(std::vector<std::uint8_t>(request.begin(), request.end()))) {
        return {};
    }
    const std::vector<std::uint8_t> bytes = client.Read(1 << 20, 3000);
    const std::string response(bytes.begin(), bytes.end());
    const std::size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// The device's frames by stamp, read from a PDC connected to it directly
// until one is stamped after `until`.
std::map<std::uint64_t, Frame> DeviceFramesUntil(Pdc& direct, Frame first, std::uint64_t until) {
    std::map<std::uint64_t, Frame> frames;
    frames.emplace(StampOf(first), std::move(first));
    for (Frame f = direct.NextData(); !f.empty(); f = direct.NextData()) {
        const std::uint64_t stamp = StampOf(f);
        frames.emplace(stamp, std::move(f));
        if (stamp > until) {
            break;
        }
    }
    return frames;
}

}  // namespace

TEST(RelayRun, ForwardsEachDataFrameAsTheDeviceSentIt) {
    HeadlessProcess device(DeviceArgs("0"));
    const std::uint16_t devicePort = WaitForDevicePort(device);
    ASSERT_NE(devicePort, 0);
    HeadlessProcess relay({"--headless", "--relay", "127.0.0.1:" + std::to_string(devicePort),
                           "--port", "0", "--http", "127.0.0.1:0"});
    const std::uint16_t relayPort = WaitForPort(relay);
    ASSERT_NE(relayPort, 0);
    ASSERT_TRUE(WroteText(relay, ": data frames coming"));
    std::uint16_t httpPort = 0;
    ASSERT_TRUE(Wrote(relay, [&](const std::string& l) {
        const std::string prefix = "HTTP API on http://127.0.0.1:";
        httpPort = l.starts_with(prefix)
                       ? static_cast<std::uint16_t>(std::atoi(l.c_str() + prefix.size()))
                       : 0;
        return httpPort != 0;
    }));

    Pdc direct(devicePort);
    ASSERT_TRUE(direct.Start());
    // The device sends to the direct PDC from here on, before the relay's PDC
    // turns its data on: every frame the relay's PDC gets, the direct one gets.
    Frame firstDirect = direct.NextData();
    ASSERT_FALSE(firstDirect.empty());
    Pdc pdc(relayPort);
    ASSERT_TRUE(pdc.Start());
    // The device's own CFG-2, stamped anew: IDCODE and everything after the
    // stamp as the device sent it, and a good CHK.
    ASSERT_EQ(pdc.config.size(), direct.config.size());
    EXPECT_TRUE(std::equal(pdc.config.begin(), pdc.config.begin() + 6, direct.config.begin()));
    EXPECT_TRUE(
        std::equal(pdc.config.begin() + 14, pdc.config.end() - 2, direct.config.begin() + 14));
    EXPECT_TRUE(ChkGood(pdc.config));

    std::vector<Frame> relayed;
    while (relayed.size() < 20) {
        Frame f = pdc.NextData();
        ASSERT_FALSE(f.empty()) << "after " << relayed.size() << " frames";
        relayed.push_back(std::move(f));
    }
    const std::map<std::uint64_t, Frame> sent =
        DeviceFramesUntil(direct, std::move(firstDirect), StampOf(relayed.back()));
    for (const Frame& f : relayed) {
        const auto found = sent.find(StampOf(f));
        ASSERT_NE(found, sent.end()) << "a relayed frame the device did not send";
        EXPECT_EQ(f, found->second);
    }

    // The header, CFG-1 and CFG-3 too are the device's own, stamped afresh.
    for (const auto& [cmd, type] :
         {std::pair{3, frame::FrameType::Header}, std::pair{4, frame::FrameType::Config1},
          std::pair{6, frame::FrameType::Config3}}) {
        ASSERT_TRUE(direct.client.Send(CommandFrame(1, static_cast<std::uint16_t>(cmd))));
        ASSERT_TRUE(pdc.client.Send(CommandFrame(1, static_cast<std::uint16_t>(cmd))));
        const Frame own = NextOfType(direct.client, type);
        const Frame relayedAnswer = NextOfType(pdc.client, type);
        ASSERT_GT(own.size(), 16u) << "command " << cmd;
        ASSERT_EQ(relayedAnswer.size(), own.size()) << "command " << cmd;
        EXPECT_TRUE(
            std::equal(relayedAnswer.begin() + 14, relayedAnswer.end() - 2, own.begin() + 14))
            << "command " << cmd;
        EXPECT_TRUE(ChkGood(relayedAnswer)) << "command " << cmd;
    }

    ASSERT_TRUE(relay.WriteLine("stream 0 status"));
    const std::optional<std::string> status = relay.WaitForLine(
        [](const std::string& l) { return l.find("; relaying 127.0.0.1:") != std::string::npos; });
    ASSERT_TRUE(status);
    const std::size_t at = status->find(" frames relayed");
    ASSERT_NE(at, std::string::npos) << *status;
    EXPECT_GE(std::atoll(status->c_str() + status->rfind(' ', at - 1) + 1), 20) << *status;
    const std::size_t mean = status->find("latency mean ");
    const std::size_t most = status->find(" us max ");
    ASSERT_TRUE(mean != std::string::npos && most != std::string::npos) << *status;
    EXPECT_LE(std::atoll(status->c_str() + mean + 13), std::atoll(status->c_str() + most + 8))
        << *status;
    ASSERT_TRUE(relay.WriteLine("stats"));
    EXPECT_TRUE(relay.WaitForLine([](const std::string& l) {
        return l.find("relay=up") != std::string::npos &&
               l.find(" relay_latency_us=") != std::string::npos;
    }));

    const std::string metrics = HttpGet(httpPort, "/metrics");
    EXPECT_NE(metrics.find("\norvane_relay_device_up{stream=\"0\"} 1\n"), std::string::npos)
        << metrics;
    const std::size_t count = metrics.find("\norvane_relay_latency_seconds_count{stream=\"0\"} ");
    ASSERT_NE(count, std::string::npos) << metrics;
    EXPECT_GE(std::atoll(metrics.c_str() + metrics.find("} ", count) + 2), 20);
    EXPECT_NE(metrics.find("\norvane_relay_latency_max_seconds{stream=\"0\"} 0."),
              std::string::npos)
        << metrics;
}

TEST(RelayRun, PutsTheScenarioFaultsOnExactlyTheFramesItNames) {
    const TempDir dir;
    const std::string scenario = dir.Write("faults.json", R"({"events": [
        {"at": 0.1, "kind": "drop", "count": 5},
        {"at": 0.4, "kind": "bad-crc", "count": 3},
        {"at": 0.5, "kind": "delay", "delay_ms": 100, "count": 2}]})");
    HeadlessProcess device(DeviceArgs("0"));
    const std::uint16_t devicePort = WaitForDevicePort(device);
    ASSERT_NE(devicePort, 0);
    HeadlessProcess relay({"--headless", "--relay", "127.0.0.1:" + std::to_string(devicePort),
                           "--port", "0", "--scenario", scenario});
    const std::uint16_t relayPort = WaitForPort(relay);
    ASSERT_NE(relayPort, 0);
    ASSERT_TRUE(WroteText(relay, ": data frames coming"));

    Pdc direct(devicePort);
    ASSERT_TRUE(direct.Start());
    // The device sends to the direct PDC from here on, before the relay's PDC
    // turns its data on: every frame the relay's PDC gets, the direct one gets.
    Frame firstDirect = direct.NextData();
    ASSERT_FALSE(firstDirect.empty());
    Pdc pdc(relayPort);
    ASSERT_TRUE(pdc.Start());
    // Reports 0 to 22 at 30 frames/s: five dropped from report 3, three
    // with a wrong CHK from report 12, two sent 100 ms late from report 15
    // (after reports 17 to 19 or so, and long before report 22).
    std::vector<Frame> relayed;
    while (relayed.size() < 18) {
        Frame f = pdc.NextData();
        ASSERT_FALSE(f.empty()) << "after " << relayed.size() << " frames";
        relayed.push_back(std::move(f));
    }
    std::uint64_t lastStamp = 0;
    std::map<std::uint64_t, const Frame*> byStamp;
    std::map<std::uint64_t, std::size_t> arrival;  // by stamp
    for (std::size_t k = 0; k < relayed.size(); ++k) {
        byStamp.emplace(StampOf(relayed[k]), &relayed[k]);
        arrival.emplace(StampOf(relayed[k]), k);
        lastStamp = std::max(lastStamp, StampOf(relayed[k]));
    }
    const std::map<std::uint64_t, Frame> sent =
        DeviceFramesUntil(direct, std::move(firstDirect), lastStamp);
    // In the device's order: which reports went missing, and which came with
    // a wrong CHK; every other frame as the device sent it.
    std::vector<std::size_t> missing;
    std::vector<std::size_t> badChk;
    std::vector<std::size_t> late;  // came after a frame of a later report
    std::size_t index = 0;
    for (auto it = sent.lower_bound(StampOf(relayed.front())); it != sent.end(); ++it, ++index) {
        if (it->first > lastStamp) {
            break;
        }
        const auto found = byStamp.find(it->first);
        if (found == byStamp.end()) {
            missing.push_back(index);
            continue;
        }
        const std::size_t came = arrival[it->first];
        if (std::any_of(arrival.upper_bound(it->first), arrival.end(),
                        [&](const auto& later) { return later.second < came; })) {
            late.push_back(index);
        }
        const Frame& got = *found->second;
        ASSERT_EQ(got.size(), it->second.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end() - 2, it->second.begin()))
            << "report " << index << " changed beyond its CHK";
        if (!ChkGood(got)) {
            badChk.push_back(index);
        } else {
            EXPECT_EQ(got, it->second) << "report " << index;
        }
    }
    ASSERT_EQ(missing.size(), 5u);
    EXPECT_EQ(missing.back() - missing.front(), 4u) << "five reports in a row";
    ASSERT_EQ(badChk.size(), 3u);
    EXPECT_EQ(badChk.back() - badChk.front(), 2u) << "three reports in a row";
    EXPECT_GT(badChk.front(), missing.back());
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late.back() - late.front(), 1u) << "two reports in a row";
    EXPECT_GT(late.front(), badChk.back());
}

TEST(RelayRun, ForwardsTheDevicesOwnBadChkAsItCame) {
    const TempDir dir;
    const std::string scenario =
        dir.Write("device.json", R"({"events": [{"at": 0.5, "kind": "bad-crc", "count": 3}]})");
    std::vector<std::string> args = DeviceArgs("0");
    args.insert(args.end(), {"--scenario", scenario});
    HeadlessProcess device(args);
    const std::uint16_t devicePort = WaitForDevicePort(device);
    ASSERT_NE(devicePort, 0);
    HeadlessProcess relay(
        {"--headless", "--relay", "127.0.0.1:" + std::to_string(devicePort), "--port", "0"});
    const std::uint16_t relayPort = WaitForPort(relay);
    ASSERT_NE(relayPort, 0);
    ASSERT_TRUE(WroteText(relay, ": data frames coming"));
    Pdc pdc(relayPort);
    ASSERT_TRUE(pdc.Start());
    // The device's timeline starts at the relay's data on, before the PDC's.
    std::vector<std::uint64_t> bad;
    std::uint64_t previous = 0;
    for (int i = 0; i < 25 && bad.size() < 3; ++i) {
        const Frame f = pdc.NextData();
        ASSERT_FALSE(f.empty());
        EXPECT_GT(StampOf(f), previous) << "frame " << i << (ChkGood(f) ? "" : ", bad CHK");
        previous = StampOf(f);
        if (!ChkGood(f)) {
            bad.push_back(StampOf(f));
        }
    }
    ASSERT_EQ(bad.size(), 3u);
    ASSERT_TRUE(relay.WriteLine("stream 0 status"));
    EXPECT_TRUE(relay.WaitForLine(
        [](const std::string& l) { return l.find(", 3 bad CHK,") != std::string::npos; }));
    EXPECT_TRUE(WroteText(relay, ": a frame with a bad CHK from the device forwarded as it came"));
}

TEST(RelayRun, SendsDataInvalidFramesWhileTheDeviceIsAway) {
    auto device = std::make_unique<HeadlessProcess>(DeviceArgs("0"));
    const std::uint16_t devicePort = WaitForDevicePort(*device);
    ASSERT_NE(devicePort, 0);
    HeadlessProcess relay(
        {"--headless", "--relay", "127.0.0.1:" + std::to_string(devicePort), "--port", "0"});
    const std::uint16_t relayPort = WaitForPort(relay);
    ASSERT_NE(relayPort, 0);
    ASSERT_TRUE(WroteText(relay, ": data frames coming"));
    Pdc pdc(relayPort);
    ASSERT_TRUE(pdc.Start());
    Frame f = pdc.NextData();
    ASSERT_FALSE(f.empty());
    EXPECT_FALSE(IsDataInvalid(f));

    // Killed: its sockets go at once, as when a device fails.
    ASSERT_TRUE(device->Signal(SIGKILL));
    ASSERT_TRUE(device->WaitExit());
    // The same port again, as a device that restarts; the relay's first
    // attempt comes 0.5 s after the close, meanwhile it sends its own frames.
    std::vector<std::string> args = DeviceArgs(std::to_string(devicePort));
    args[4] = "3";  // a PMU more: a new configuration
    device = std::make_unique<HeadlessProcess>(args);
    ASSERT_EQ(WaitForDevicePort(*device), devicePort);
    // The last real frames may still be on their way; then the relay's own.
    // No report comes twice, nor out of order.
    int invalid = 0;
    std::uint64_t lastStamp = StampOf(f);
    while (invalid < 3) {
        f = pdc.NextData();
        ASSERT_FALSE(f.empty()) << "the relay's PDC lost its data";
        EXPECT_GT(StampOf(f), lastStamp);
        lastStamp = StampOf(f);
        if (IsDataInvalid(f)) {
            ++invalid;
            EXPECT_EQ(f.size(), 14 + kPmus * kPmuBlock + 2);
            EXPECT_TRUE(ChkGood(f));
            // On the 30 frames/s grid of the device's TIME_BASE of 1000000.
            const std::uint32_t fraction = frame::GetU32(&f[10]) & 0x00FFFFFFu;
            const long report = std::lround(fraction * 30.0 / 1e6);
            EXPECT_EQ(fraction, static_cast<std::uint32_t>(std::lround(report * 1e6 / 30.0)));
        }
    }
    do {
        f = pdc.NextData(10000);
        ASSERT_FALSE(f.empty()) << "no real frame after the device came back";
        EXPECT_GT(StampOf(f), lastStamp);
        lastStamp = StampOf(f);
    } while (IsDataInvalid(f));
    EXPECT_TRUE(ChkGood(f));
    EXPECT_EQ(f.size(), 14 + 3 * kPmuBlock + 2);
    EXPECT_TRUE(WroteText(relay, ": data frames again, after "));
    EXPECT_TRUE(WroteText(relay,
                          "CFG-2 of 3 PMUs at 30 frames/s, IDCODE 1, version 2: the "
                          "configuration changed"));
    // The PDC, still on its first connection, is answered with the new one.
    ASSERT_TRUE(pdc.client.Send(CommandFrame(1, 5)));
    const Frame config = NextOfType(pdc.client, frame::FrameType::Config2);
    ASSERT_GT(config.size(), 20u);
    EXPECT_EQ(frame::GetU16(&config[18]), 3) << "NUM_PMU";
}

// A device that takes the connection but has not answered yet: nothing to
// serve, so a PDC's CFG-2 command is logged as unanswered.
TEST(RelayRun, LeavesCfg2UnansweredUntilTheDeviceGivesOne) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    HeadlessProcess relay({"--headless", "--relay",
                           "127.0.0.1:" + std::to_string(LocalPortOf(silent)), "--port", "0"});
    const std::uint16_t relayPort = WaitForPort(relay);
    ASSERT_NE(relayPort, 0) << relay.ErrorText();
    PdcClient pdc(relayPort);
    ASSERT_TRUE(pdc.Connected());
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 5)));
    EXPECT_TRUE(relay.WaitForLine([](const std::string& l) {
        return l.find(
                   "Stream 0: CFG-2 not available from the relayed device, the command from "
                   "PDC 127.0.0.1:") != std::string::npos &&
               l.ends_with(" is unanswered");
    }));
    EXPECT_FALSE(relay.WaitExit(0));
    ::close(silent);
}

TEST(RelayRun, TakesUdpDataFromTheDeviceAlone) {
    const auto freeUdpPort = [](const char* address) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        return fd;
    };
    const int probe = freeUdpPort("127.0.0.1");
    const std::string udpPort = std::to_string(LocalPortOf(probe));
    ::close(probe);
    std::vector<std::string> args = DeviceArgs("0");
    args.insert(args.end(), {"--udp", "127.0.0.1:" + udpPort});
    HeadlessProcess device(args);
    const std::uint16_t devicePort = WaitForDevicePort(device);
    ASSERT_NE(devicePort, 0);
    HeadlessProcess relay({"--headless", "--relay", "127.0.0.1:" + std::to_string(devicePort),
                           "--relay-udp", udpPort, "--port", "0"});
    const std::uint16_t relayPort = WaitForPort(relay);
    ASSERT_NE(relayPort, 0);
    ASSERT_TRUE(WroteText(relay, ": data frames coming"));

    // A frame from another address of this machine is not the device's.
    const int stranger = freeUdpPort("127.0.0.2");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(udpPort)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Pdc pdc(relayPort);
    ASSERT_TRUE(pdc.Start());
    const Frame first = pdc.NextData();
    ASSERT_FALSE(first.empty());
    Frame forged = first;
    frame::PutU32(&forged[6], frame::GetU32(&first[6]) + 100);
    frame::PutU16(&forged[forged.size() - 2],
                  frame::ComputeCRC(std::span(forged).first(forged.size() - 2)));
    ASSERT_EQ(::sendto(stranger, forged.data(), forged.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(forged.size()));
    ::close(stranger);
    EXPECT_TRUE(relay.WaitForLine([](const std::string& l) {
        return l.find(": UDP datagram from 127.0.0.2:") != std::string::npos &&
               l.find(" dropped: only the device's are taken") != std::string::npos;
    }));
    for (int i = 0; i < 10; ++i) {
        const Frame f = pdc.NextData();
        ASSERT_FALSE(f.empty());
        EXPECT_TRUE(ChkGood(f));
        EXPECT_NE(StampOf(f), StampOf(forged));
    }
    ASSERT_TRUE(relay.WriteLine("stream 0 status"));
    EXPECT_TRUE(relay.WaitForLine([](const std::string& l) {
        return l.find(", 1 foreign datagrams,") != std::string::npos;
    }));
}

namespace {

struct BadLineCase {
    std::string name;
    std::vector<std::string> args;  // after --headless
    int status;
    std::string expected;  // on standard error
};

void PrintTo(const BadLineCase& c, std::ostream* os) {
    *os << c.name;
}

class RelayBadLine : public ::testing::TestWithParam<BadLineCase> {};

}  // namespace

TEST_P(RelayBadLine, ExitsWithOneLine) {
    const BadLineCase& c = GetParam();
    const TempDir dir;
    const std::string signal =
        dir.Write("signal.json",
                  R"({"events": [{"at": 1, "kind": "freq-step", "pmu": 1, "delta_hz": 0.1}]})");
    std::vector<std::string> args{"--headless"};
    // A port nobody listens on: taken and let go.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string closed = "127.0.0.1:" + std::to_string(LocalPortOf(taken));
    ::close(taken);
    for (const std::string& arg : c.args) {
        args.push_back(arg == "SIGNAL-SCENARIO" ? signal : arg == "CLOSED" ? closed : arg);
    }
    HeadlessProcess orvane(args);
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status;
    const std::string error = orvane.ErrorText();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RelayBadLine,
    ::testing::Values(
        BadLineCase{"Streams",
                    {"--relay", "127.0.0.1:4712", "--streams", "2"},
                    2,
                    "--relay cannot be combined with --streams"},
        BadLineCase{"Pmus",
                    {"--relay", "127.0.0.1:4712", "--pmus", "3"},
                    2,
                    "--relay cannot be combined with --pmus"},
        BadLineCase{"Rate",
                    {"--relay", "127.0.0.1:4712", "--rate", "50"},
                    2,
                    "--relay cannot be combined with --rate"},
        BadLineCase{"Station",
                    {"--relay", "127.0.0.1:4712", "--station", "lab.json"},
                    2,
                    "--relay cannot be combined with --station"},
        BadLineCase{"AlignedPacing",
                    {"--relay", "127.0.0.1:4712", "--pacing", "aligned"},
                    2,
                    "--relay cannot be combined with --pacing"},
        BadLineCase{"ReplayPcap",
                    {"--relay", "127.0.0.1:4712", "--replay-pcap", "device.pcapng"},
                    2,
                    "--relay cannot be combined with --replay-pcap"},
        BadLineCase{"NoPort", {"--relay", "127.0.0.1"}, 2, "is not HOST:PORT"},
        BadLineCase{"UdpWithoutRelay", {"--relay-udp", "4713"}, 2, "--relay-udp needs --relay"},
        BadLineCase{"IdCodeZero",
                    {"--relay", "127.0.0.1:4712", "--relay-idcode", "0"},
                    2,
                    "--relay-idcode: 0 is not between 1 and 65535"},
        BadLineCase{"SignalEvents",
                    {"--relay", "127.0.0.1:4712", "--scenario", "SIGNAL-SCENARIO"},
                    1,
                    "freq-step cannot change frames played as they came from a capture or a "
                    "device"},
        BadLineCase{"Unreachable", {"--relay", "CLOSED", "--port", "0"}, 1, ": cannot connect: "},
        BadLineCase{"Unresolvable",
                    {"--relay", "no-such-host.invalid:4712"},
                    1,
                    "--relay no-such-host.invalid:4712: cannot resolve no-such-host.invalid"}),
    [](const auto& info) { return info.param.name; });
