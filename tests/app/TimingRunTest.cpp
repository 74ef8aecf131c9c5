// The headless program's timing controls end to end: a rate of one frame every
// N seconds, a leap second announced by a live command, and the pacing thread
// at a real-time priority.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::size_t kDataRateOffsetOfOnePmu = 490;  // DATA_RATE in CFG-2 of one PMU

std::uint32_t SocOf(const std::vector<std::uint8_t>& frame) {
    return frame::GetU32(&frame[6]);
}
std::uint32_t FracSecOf(const std::vector<std::uint8_t>& frame) {
    return frame::GetU32(&frame[frame::kFracSecOffset]);
}
std::uint8_t LeapBitsOf(const std::vector<std::uint8_t>& frame) {
    return static_cast<std::uint8_t>((FracSecOf(frame) >> 28) & 0x07);
}

// A simulator streaming one PMU to a PDC that has turned data on.
struct Streaming {
    HeadlessProcess orvane;
    std::unique_ptr<PdcClient> pdc;
    std::vector<std::uint8_t> config;

    explicit Streaming(std::vector<std::string> args) : orvane(WithDefaults(std::move(args))) {
        const std::uint16_t port = WaitForPort(orvane);
        if (port == 0) {
            return;
        }
        pdc = std::make_unique<PdcClient>(port);
        if (pdc->Send(CommandFrame(1, 5))) {
            config = pdc->ReadFrame();
        }
        pdc->Send(CommandFrame(1, 2));
    }
    static std::vector<std::string> WithDefaults(std::vector<std::string> args) {
        args.insert(args.begin(), {"--headless", "--port", "0", "--no-udp"});
        return args;
    }
};

}  // namespace

TEST(TimingRun, ANegativeRateSendsOneFrameEveryNSeconds) {
    Streaming run({"--rate", "-2"});
    ASSERT_TRUE(run.pdc && run.pdc->Connected());
    ASSERT_EQ(run.config.size(), 494u);
    EXPECT_EQ(frame::GetU16(&run.config[kDataRateOffsetOfOnePmu]), 0xFFFE);  // DATA_RATE -2
    const std::vector<std::uint8_t> first = run.pdc->ReadFrame(5000);
    const std::vector<std::uint8_t> second = run.pdc->ReadFrame(5000);
    ASSERT_EQ(first.size(), 88u);
    ASSERT_EQ(second.size(), 88u);
    EXPECT_EQ(SocOf(first) % 2, 0u);
    EXPECT_EQ(SocOf(second), SocOf(first) + 2);
    EXPECT_EQ(FracSecOf(first) & 0x00FFFFFF, 0u);
}

TEST(TimingRun, ALeapSecondCommandMarksTheMinuteBeforeAndTheDayAfter) {
    Streaming run({"--rate", "10", "--pacing", "aligned"});
    ASSERT_TRUE(run.pdc && run.pdc->Connected());
    ASSERT_EQ(run.pdc->ReadFrame().size(), 88u);

    ASSERT_TRUE(run.orvane.WriteLine("leap insert tomorrow"));
    ASSERT_TRUE(run.orvane.WaitForLine(
        [](const std::string& l) { return l.rfind("error: 'tomorrow' is neither +S", 0) == 0; }));
    ASSERT_TRUE(run.orvane.WriteLine("leap insert +2"));
    ASSERT_TRUE(run.orvane.WaitForLine([](const std::string& l) {
        return l.rfind("ok leap one second inserted before ", 0) == 0;
    }));

    // Pending until the announced second, occurred from it on: the bits change
    // once, at a whole second, and never go back.
    std::uint32_t firstOccurred = 0;
    std::uint32_t lastPending = 0;
    for (int i = 0; i < 60 && firstOccurred == 0; ++i) {
        const std::vector<std::uint8_t> data = run.pdc->ReadFrame();
        ASSERT_EQ(data.size(), 88u);
        const std::uint8_t bits = LeapBitsOf(data);
        if (bits == frame::leap::kPending) {
            lastPending = SocOf(data);
        } else if (bits == frame::leap::kOccurred) {
            firstOccurred = SocOf(data);
            EXPECT_EQ(FracSecOf(data) & 0x00FFFFFF, 0u);
        } else {
            ASSERT_EQ(bits, 0) << "no bit before the command, never two at once";
        }
    }
    ASSERT_NE(lastPending, 0u);
    EXPECT_EQ(firstOccurred, lastPending + 1);

    ASSERT_TRUE(run.orvane.WriteLine("leap delete +30"));
    ASSERT_TRUE(run.orvane.WaitForLine([](const std::string& l) {
        return l.rfind("ok leap one second deleted before ", 0) == 0;
    }));
    bool deletedPending = false;
    for (int i = 0; i < 40 && !deletedPending; ++i) {
        deletedPending =
            LeapBitsOf(run.pdc->ReadFrame()) == (frame::leap::kPending | frame::leap::kDelete);
    }
    EXPECT_TRUE(deletedPending);

    ASSERT_TRUE(run.orvane.WriteLine("leap clear"));
    ASSERT_TRUE(run.orvane.WaitForLine("ok leap clear"));
    bool cleared = false;
    for (int i = 0; i < 40 && !cleared; ++i) {
        cleared = LeapBitsOf(run.pdc->ReadFrame()) == 0;
    }
    EXPECT_TRUE(cleared);
    ASSERT_TRUE(run.orvane.Signal(SIGTERM));
    EXPECT_TRUE(run.orvane.WaitExit());
}

namespace {

// The scheduling policy of each thread of process pid (field 41 of its stat).
std::vector<int> ThreadPolicies(pid_t pid) {
    std::vector<int> policies;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the command name, which may hold spaces, start at 3.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 41 && fields >> field; ++i) {
        }
        policies.push_back(std::atoi(field.c_str()));
    }
    return policies;
}

struct PriorityCase {
    const char* name;
    std::vector<std::string> args;
    std::string readyPrefix;  // the line that says the program serves
    long fifoThreads;         // the pacing threads: one per fleet worker
};

class RealtimePacing : public ::testing::TestWithParam<PriorityCase> {};

}  // namespace

// The pacing threads, and no other, run first-in, first-out when the machine
// allows it; when it does not, the program ends at once and says why rather
// than run untimed.
TEST_P(RealtimePacing, RunsThePacingThreadsFirstInFirstOutOrRefusesToStart) {
    std::vector<std::string> args{"--headless", "--port", "0", "--no-udp", "--rt-priority", "3"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    HeadlessProcess orvane(args);
    const std::string prefix = GetParam().readyPrefix;
    const auto ready =
        orvane.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    if (!ready) {
        const std::optional<int> status = orvane.WaitExit();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1);
        EXPECT_NE(orvane.ErrorText().find("thread at real-time priority 3: "), std::string::npos);
        return;
    }
    const std::vector<int> policies = ThreadPolicies(orvane.Pid());
    EXPECT_EQ(std::count(policies.begin(), policies.end(), SCHED_FIFO), GetParam().fifoThreads);
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    EXPECT_EQ(orvane.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    TimingRun, RealtimePacing,
    ::testing::Values(PriorityCase{"OneStream", {}, std::string(kListening), 1},
                      PriorityCase{"Fleet",
                                   {"--streams", "3", "--threads", "2"},
                                   "stream 2 listening on TCP port ",
                                   2}),
    [](const auto& info) { return std::string(info.param.name); });
