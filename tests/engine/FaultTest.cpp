// Faults on the PDC's side of a streaming simulator, over real loopback TCP: a
// PDC that stops reading, one that vanishes in the middle of a burst, a storm
// of connection take-overs, and Stop/Start under a PDC that keeps coming
// back. Each ends with no descriptor or thread left over and the simulator
// serving the next PDC whole frames.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"
#include "support/SoakLength.h"

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

namespace {

std::size_t CountEntries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}
// Both counts include the descriptor that reads the directory; what matters
// is the difference between two counts.
std::size_t OpenDescriptors() {
    return CountEntries("/proc/self/fd");
}
std::size_t Threads() {
    return CountEntries("/proc/self/task");
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool ChecksOut(const Bytes& f) {
    return f.size() >= 16 && frame::GetU16(&f[frame::kFrameSizeOffset]) == f.size() &&
           frame::GetU16(&f[f.size() - 2]) == frame::ComputeCRC(std::span(f).first(f.size() - 2));
}

std::uint16_t SyncOf(const Bytes& f) {
    return frame::GetU16(&f[frame::kSyncOffset]);
}

// The TCP state of a connection, as the kernel holds it.
int TcpState(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 ? info.tcpi_state : -1;
}

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sanitizer runtimes start a helper thread of their own with the first
        // thread of the process; it must not count as the simulator's.
        // Counted while it runs, then awaited off the list: a joined thread
        // can stay listed for a moment after the join returns.
        std::size_t whileRunning = 0;
        std::thread([&whileRunning] { whileRunning = Threads(); }).join();
        baseDescriptors = OpenDescriptors();
        EXPECT_TRUE(ThreadsSettleAt(whileRunning - 1));
        baseThreads = Threads();
        SetNotificationLoop(&loop);
        settings.nLocalPort = 0;
        settings.bUdpUnicast = false;
    }
    void TearDown() override {
        doc.reset();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
        // The test's own clients are gone by now: nothing may be left over.
        EXPECT_EQ(OpenDescriptors(), baseDescriptors);
        EXPECT_TRUE(ThreadsSettleAt(baseThreads))
            << Threads() << " threads, " << baseThreads << " before";
    }

    // A joined thread can stay listed for a moment after the join returns.
    static bool ThreadsSettleAt(std::size_t count) {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (Threads() != count && SteadyClock::now() < deadline) {
            std::this_thread::yield();
        }
        return Threads() == count;
    }

    void Start() {
        CreatePMUSet(*doc, settings);
        ASSERT_TRUE(StartSimulator(*doc, settings).Started());
        port = doc->m_pListenSocket->LocalPort();
        doc->OnNewDocument();
    }

    std::unique_ptr<PdcClient> Connect(int receiveBuffer = 0) {
        return ConnectPdc(loop, *doc, port, receiveBuffer);
    }

    // The time stamp, in microseconds, of the data frame built last. Each frame
    // is built and sent under one hold of the stream lock, so a later stamp is
    // a frame whose send was tried.
    std::uint64_t LastFrameStamp() {
        std::lock_guard lock(doc->m_csStream);
        const std::uint8_t* f = doc->m_byDataFrame.data();
        return std::uint64_t{frame::GetU32(f + frame::kSocOffset)} * 1'000'000 +
               (frame::GetU32(f + frame::kFracSecOffset) & 0x00FFFFFF);
    }

    // Waits for condition, with a deadline, while no notice is delivered.
    template <typename Condition>
    static bool WaitWithoutNotices(Condition condition) {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (!condition() && SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    void EnableData(PdcClient& pdc) { ASSERT_TRUE(test::EnableData(loop, *doc, pdc)); }

    // The next whole frame, running notices while it is awaited; empty on
    // time-out or close.
    Bytes NextFrame(PdcClient& pdc) {
        if (!loop.RunUntil([&] { return Readable(pdc.Handle(), 0); }, 5000)) {
            return {};
        }
        return pdc.ReadFrame();
    }

    // A new PDC asks for CFG-2 and gets it, then turns data on and gets data
    // frames: every frame whole, of the size the PMU count gives, with a good
    // CHK. Data frames may come before CFG-2 when data is still on.
    void ExpectServesTheNextPdc() {
        const auto configSize =
            static_cast<std::size_t>(frame::ConfigFrameSize(settings.nPMUCount));
        const auto dataSize = static_cast<std::size_t>(frame::DataFrameSize(settings.nPMUCount));
        auto pdc = Connect();
        ASSERT_TRUE(pdc->Send(CommandFrame(7, 5)));
        Bytes config;
        for (int i = 0; i < 10000 && config.empty(); ++i) {
            const Bytes f = NextFrame(*pdc);
            ASSERT_TRUE(ChecksOut(f)) << "frame " << i << " of " << f.size() << " bytes";
            if (SyncOf(f) == frame::kSyncConfig2) {
                config = f;
            } else {
                ASSERT_EQ(SyncOf(f), frame::kSyncData);
                ASSERT_EQ(f.size(), dataSize);
            }
        }
        ASSERT_EQ(config.size(), configSize);
        EnableData(*pdc);
        for (int i = 0; i < 20; ++i) {
            const Bytes f = NextFrame(*pdc);
            ASSERT_TRUE(ChecksOut(f)) << "data frame " << i << " of " << f.size() << " bytes";
            EXPECT_EQ(SyncOf(f), frame::kSyncData);
            EXPECT_EQ(f.size(), dataSize);
        }
    }

    PollLoop loop;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    std::uint16_t port = 0;
    std::size_t baseDescriptors = 0;
    std::size_t baseThreads = 0;
};

}  // namespace

// The streaming thread sits in a send on a full connection, holding the stream
// lock: Stop must still end, by shutting the connection down before it takes
// the lock, and leave nothing behind but the streaming thread.
TEST_F(Faults, StopWhileThePdcNeverReads) {
    settings.nPMUCount = 139;
    settings.nFrameRate = 1000;
    Start();
    {
        auto pdc = Connect(4096);
        EnableData(*pdc);
        ASSERT_TRUE(WaitUntilFull(loop, *pdc)) << "the connection never filled up";

        const auto t0 = SteadyClock::now();
        StopSimulator(*doc, settings);
        // Stop waits at most 3 s for an idle pass; the bound is loose on purpose.
        EXPECT_LT(SteadyClock::now() - t0, std::chrono::seconds(15));
        EXPECT_TRUE(doc->m_arrSessions.empty());
        EXPECT_TRUE(pdc->SeesClose());
    }
    EXPECT_EQ(OpenDescriptors(), baseDescriptors);
    EXPECT_TRUE(ThreadsSettleAt(baseThreads + 1));  // the streaming thread
    Start();
    ExpectServesTheNextPdc();
}

namespace {

struct DisconnectCase {
    const char* name;
    bool reset;     // SO_LINGER {1, 0}: RST instead of the kernel's own close
    bool midFrame;  // leave after part of a frame rather than after whole ones
};

void PrintTo(const DisconnectCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultsDisconnect : public Faults, public ::testing::WithParamInterface<DisconnectCase> {};

}  // namespace

// The PDC goes while frames flow at full tilt: the sends that follow fail
// without SIGPIPE and the connection's end is noticed; the next PDC is served.
TEST_P(FaultsDisconnect, InTheMiddleOfABurst) {
    const auto& c = GetParam();
    settings.nPMUCount = 139;
    settings.nFrameRate = 1000;
    Start();
    {
        auto pdc = Connect();
        EnableData(*pdc);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(ChecksOut(NextFrame(*pdc)));
        }
        if (c.midFrame) {
            ASSERT_EQ(pdc->Read(100).size(), 100u);
        }
        const int server = doc->m_arrSessions.front()->pSocket->Handle();
        if (c.reset) {
            const linger abort{1, 0};
            ::setsockopt(pdc->Handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        pdc->Close();
        // The end reaches the simulator's side; its notice waits, so the
        // connection is still served and the streaming thread sends a few more
        // frames on it, which fail.
        EXPECT_TRUE(WaitWithoutNotices([&] { return TcpState(server) != TCP_ESTABLISHED; }));
        const std::uint64_t ended = LastFrameStamp();
        EXPECT_TRUE(WaitWithoutNotices([&] { return LastFrameStamp() >= ended + 5 * 1000; }));
        // Told of the end, the simulator drops the connection.
        EXPECT_TRUE(loop.RunUntil([&] { return doc->m_arrSessions.empty(); }, 5000));
    }
    ExpectServesTheNextPdc();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsDisconnect,
                         ::testing::Values(DisconnectCase{"CloseAfterWholeFrames", false, false},
                                           DisconnectCase{"CloseMidFrame", false, true},
                                           DisconnectCase{"ResetAfterWholeFrames", true, false},
                                           DisconnectCase{"ResetMidFrame", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each new PDC replaces the one before while data streams; the previous client
// leaves only after it has been replaced, so the simulator drops a live
// connection each time.
TEST_F(Faults, ThousandTakeOversWhileStreaming) {
    constexpr int kTakeOvers = 1000;
    settings.nPMUCount = 20;
    settings.nFrameRate = 1000;
    Start();
    auto previous = Connect();
    EnableData(*previous);
    for (int i = 0; i < kTakeOvers; ++i) {
        auto next = std::make_unique<PdcClient>(port);
        ASSERT_TRUE(next->Connected()) << "take-over " << i;
        ASSERT_TRUE(loop.RunUntil([&] { return Holds(*doc, *next); }, 5000)) << "take-over " << i;
        previous = std::move(next);
    }
    previous.reset();
    ExpectServesTheNextPdc();
}

// A PDC thread connects, turns data on, asks for CFG-2, reads a little and
// leaves, over and over, while the simulator is stopped and started.
TEST_F(Faults, StopAndStartWhileAPdcKeepsReconnecting) {
    // Each Stop waits for the streaming thread's idle second, so a round takes
    // about a second: a few rounds in the unit run, twenty as a soak (label
    // soak, outside CI), which sets ORVANE_RECONNECT_ROUNDS=20.
    const int kRounds = SoakLength("ORVANE_RECONNECT_ROUNDS", 5);
    settings.nPMUCount = 139;
    settings.nFrameRate = 1000;
    std::atomic<std::uint16_t> listening{0};  // 0 while stopped
    std::atomic<bool> done{false};
    std::atomic<int> sessions{0};
    std::thread reconnecting([&] {
        while (!done) {
            const std::uint16_t p = listening;
            if (p == 0) {
                std::this_thread::yield();
                continue;
            }
            PdcClient pdc(p);
            if (!pdc.Connected() || !pdc.Send(CommandFrame(7, 2)) ||
                !pdc.Send(CommandFrame(7, 5))) {
                continue;
            }
            ++sessions;
            pdc.Read(20000, 50);
        }
    });

    for (int round = 0; round < kRounds; ++round) {
        Start();
        listening = port;
        // Some of the PDC's connections are accepted and streamed to in each round.
        std::set<std::uint16_t> seen;
        EXPECT_TRUE(loop.RunUntil(
            [&] {
                if (!doc->m_arrSessions.empty()) {
                    if (const std::uint16_t peer =
                            PeerPortOf(doc->m_arrSessions.front()->pSocket->Handle())) {
                        seen.insert(peer);
                    }
                }
                return seen.size() >= 3 && doc->m_bSendData;
            },
            10000))
            << "round " << round;
        listening = 0;
        StopSimulator(*doc, settings);
        EXPECT_TRUE(doc->m_arrSessions.empty());
    }
    done = true;
    reconnecting.join();
    EXPECT_GE(sessions.load(), kRounds);
    EXPECT_EQ(OpenDescriptors(), baseDescriptors);
    EXPECT_TRUE(ThreadsSettleAt(baseThreads + 1));  // the streaming thread

    Start();
    ExpectServesTheNextPdc();
}
