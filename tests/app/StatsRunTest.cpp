// The headless program's stats lines, end to end: a PDC on 127.0.0.1 turns
// data on, and the lines that --stats-interval prints and the stats command
// answers count what the stream really sends, by TCP or by UDP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int kRate = 20;

// "pdcs=1 frames=40 ..." as its pairs; empty for any other line.
std::map<std::string, std::string> Pairs(std::string_view line) {
    std::map<std::string, std::string> pairs;
    while (!line.empty()) {
        const std::size_t end = line.find(' ');
        const std::string_view word = line.substr(0, end);
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            return {};
        }
        pairs[std::string(word.substr(0, equals))] = std::string(word.substr(equals + 1));
        line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 1);
    }
    return pairs;
}

bool IsStatsLine(const std::string& line) {
    const auto pairs = Pairs(line);
    for (const char* key : {"pdcs", "frames", "rate", "bytes", "dropped", "queued", "udp"}) {
        if (!pairs.contains(key)) {
            return false;
        }
    }
    return true;
}

double Number(const std::map<std::string, std::string>& pairs, const char* key) {
    return std::strtod(pairs.at(key).c_str(), nullptr);
}

struct TransportCase {
    const char* name;
    bool udp;
};

void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.name;
}

class StatsRun : public ::testing::TestWithParam<TransportCase> {};

TEST_P(StatsRun, LinesCountTheFramesThePdcGets) {
    UdpReceiver receiver;
    std::vector<std::string> args{"--headless",          "--port",           "0",  "--rate",
                                  std::to_string(kRate), "--stats-interval", "0.5"};
    if (GetParam().udp) {
        args.insert(args.end(), {"--udp", "127.0.0.1:" + std::to_string(receiver.Port())});
    } else {
        args.push_back("--no-udp");
    }
    HeadlessProcess orvane(args);
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();

    // Before any PDC: the lines come, and nothing is sent.
    const std::optional<std::string> idle = orvane.WaitForLine(IsStatsLine);
    ASSERT_TRUE(idle);
    EXPECT_EQ(Pairs(*idle).at("pdcs"), "0");
    EXPECT_EQ(Pairs(*idle).at("frames"), "0");
    EXPECT_EQ(Pairs(*idle).at("udp"), GetParam().udp ? "1" : "0");

    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Connected());
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));  // real-time data on

    // Two lines a whole interval apart once frames flow; the second one's
    // rate covers exactly the interval between them.
    const auto flowing = [](const std::string& line) {
        return IsStatsLine(line) && Pairs(line).at("pdcs") == "1" &&
               Number(Pairs(line), "frames") >= kRate;
    };
    const std::optional<std::string> first = orvane.WaitForLine(flowing, 20000);
    ASSERT_TRUE(first) << "no frames counted";
    const std::optional<std::string> second = orvane.WaitForLine(IsStatsLine);
    ASSERT_TRUE(second);
    const auto a = Pairs(*first);
    const auto b = Pairs(*second);
    EXPECT_EQ(b.at("pdcs"), "1");
    EXPECT_GT(Number(b, "frames"), Number(a, "frames"));
    // Generous bounds: the machine may be loaded.
    EXPECT_GT(Number(b, "rate"), 0.3 * kRate) << *second;
    EXPECT_LT(Number(b, "rate"), 3.0 * kRate) << *second;
    EXPECT_EQ(b.at("dropped"), "0");
    // The PDC really gets them where the line says.
    const std::vector<std::uint8_t> data = GetParam().udp ? receiver.Receive() : pdc.ReadFrame();
    ASSERT_EQ(data.size(), 88u);
    EXPECT_EQ(data[1], 0x01) << "a data frame";
    if (!GetParam().udp) {
        EXPECT_GE(Number(b, "bytes"), 88.0 * kRate);
    }

    // The stats command answers with the same figures at once.
    ASSERT_TRUE(orvane.WriteLine("stats"));
    const std::optional<std::string> answer = orvane.WaitForLine(
        [](const std::string& line) { return line.rfind("ok pdcs=1 frames=", 0) == 0; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(IsStatsLine(answer->substr(3))) << *answer;
    EXPECT_GE(Number(Pairs(answer->substr(3)), "frames"), Number(b, "frames"));

    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

INSTANTIATE_TEST_SUITE_P(HeadlessStats, StatsRun,
                         ::testing::Values(TransportCase{"DataByTcp", false},
                                           TransportCase{"DataByUdp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
