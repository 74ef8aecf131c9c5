// The headless program under peers and limits that used to stall its loop: a
// PDC that asks for CFG-2 again and again and never reads, and a process out
// of descriptors with a connection waiting. Neither may stop the UDP stream,
// the answers to other PDCs, the stop signal, or make the loop spin.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::optional<std::string> WaitForLogContaining(HeadlessProcess& process, const std::string& text,
                                                int timeoutMs = 10000) {
    return process.WaitForLine(
        [&](const std::string& l) { return l.find(text) != std::string::npos; }, timeoutMs);
}

// Microseconds since 1970 of a data frame's time stamp.
std::int64_t StampOf(const Bytes& f) {
    return std::int64_t{frame::GetU32(&f[frame::kSocOffset])} * 1'000'000 +
           (frame::GetU32(&f[frame::kFracSecOffset]) & 0x00FFFFFF);
}

// User plus system CPU time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

// The descriptor that the process's next open would get: the lowest unused.
rlim_t LowestFreeDescriptorOf(pid_t pid) {
    std::set<rlim_t> open;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        open.insert(std::stoul(entry.path().filename().string()));
    }
    rlim_t fd = 0;
    while (open.count(fd) != 0) {
        ++fd;
    }
    return fd;
}

}  // namespace

TEST(HeadlessStall, APdcThatNeverReadsStallsNeitherTheUdpStreamNorTheLoop) {
    constexpr int kRate = 50;
    UdpReceiver udp;
    HeadlessProcess orvane({"--headless", "--port", "0", "--pmus", "139", "--rate",
                            std::to_string(kRate), "--udp",
                            "127.0.0.1:" + std::to_string(udp.Port())});
    ASSERT_TRUE(orvane.Spawned());
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0);

    // The stalled PDC: a tiny window, data on, then CFG-2 requests for some
    // 900 kB of answers that it never reads: more than the kernel holds for
    // it, less than its queue.
    const auto configSize = static_cast<std::size_t>(frame::ConfigFrameSize(139));
    const auto requests = [](std::size_t count) {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            const Bytes request = CommandFrame(7, 5);
            bytes.insert(bytes.end(), request.begin(), request.end());
        }
        return bytes;
    };
    PdcClient stalled(port, 4096);
    ASSERT_TRUE(stalled.Connected());
    ASSERT_TRUE(stalled.Send(CommandFrame(7, 2)));
    ASSERT_TRUE(stalled.Send(requests(900'000 / configSize)));

    // The UDP flow keeps its schedule: two seconds of frames, no slot skipped.
    const auto dataSize = static_cast<std::size_t>(frame::DataFrameSize(139));
    Bytes previous = udp.Receive();
    ASSERT_EQ(previous.size(), dataSize);
    for (int i = 0; i < 2 * kRate; ++i) {
        const Bytes next = udp.Receive();
        ASSERT_EQ(next.size(), dataSize) << "datagram " << i;
        const std::int64_t step = StampOf(next) - StampOf(previous);
        ASSERT_EQ(step, 1'000'000 / kRate) << "datagram " << i << " skipped or repeated a slot";
        previous = next;
    }

    // More answers than the kernel (up to 4 MiB) and its queue hold: the PDC
    // is dropped, and named.
    ASSERT_TRUE(stalled.Send(requests(8'000'000 / configSize)));
    const std::string stalledName = "127.0.0.1:" + std::to_string(LocalPortOf(stalled.Handle()));
    ASSERT_TRUE(WaitForLogContaining(orvane, "PDC " + stalledName + " fell behind"))
        << "the PDC that never reads was not dropped; last line: "
        << (orvane.Lines().empty() ? "" : orvane.Lines().back());

    // Another PDC is answered at once.
    PdcClient next(port);
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(next.Send(CommandFrame(9, 5)));
    const Bytes config = next.ReadFrame();
    ASSERT_EQ(config.size(), static_cast<std::size_t>(frame::ConfigFrameSize(139)));
    EXPECT_EQ(frame::GetU16(&config[frame::kIdCodeOffset]), 9);

    // And the stop signal still ends the program; a stop waits for the
    // streaming thread's next idle second, so a few seconds is ample.
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit(5000);
    ASSERT_TRUE(status) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(HeadlessStall, AConnectionWaitingWhileOutOfDescriptorsDoesNotSpinTheLoop) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtime opens descriptors of its own while it checks a
    // call, so with none left it reports faults that are not there.
    GTEST_SKIP() << "runs in the build without sanitizers";
#endif
    HeadlessProcess orvane({"--headless", "--port", "0", "--no-udp"});
    ASSERT_TRUE(orvane.Spawned());
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0);
    const pid_t pid = orvane.Pid();

    // No descriptor left for the next accept: a new one must lie below the limit.
    rlimit tiny{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &tiny), 0);
    const rlimit saved = tiny;
    tiny.rlim_cur = LowestFreeDescriptorOf(pid);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tiny, nullptr), 0);

    PdcClient first(port);
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(WaitForLogContaining(orvane, "Cannot accept a PDC connection"));
    PdcClient second(port);
    ASSERT_TRUE(second.Connected());

    // A loop that spins on the waiting connection burns a whole core; an idle
    // one next to nothing. The bound is a fifth of the interval.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long before = CpuTicks(pid);
    const auto interval = std::chrono::seconds(2);
    std::this_thread::sleep_for(interval);
    const long used = CpuTicks(pid) - before;
    EXPECT_LT(used, ticksPerSecond * 2 / 5) << used << " ticks of CPU in 2 s";

    // Free descriptors again: the next PDC is served.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
    PdcClient served(port);
    ASSERT_TRUE(served.Connected());
    ASSERT_TRUE(served.Send(CommandFrame(1, 5)));
    EXPECT_EQ(served.ReadFrame().size(), static_cast<std::size_t>(frame::ConfigFrameSize(1)));

    ASSERT_TRUE(orvane.Signal(SIGTERM));
    ASSERT_TRUE(orvane.WaitExit());
    int logged = 0;
    for (const std::string& line : orvane.Lines()) {
        logged += line.find("Cannot accept a PDC connection") != std::string::npos;
    }
    EXPECT_EQ(logged, 1) << "the failed accept is logged once";
}
