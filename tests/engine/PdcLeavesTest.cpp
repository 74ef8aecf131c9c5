// A PDC that closes its end, whether one PDC is served or several, over real
// loopback TCP: its connection is logged, dropped and closed; with several
// PDCs the data switch follows those that are still there.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"

using namespace orvane;
using namespace orvane::test;

namespace {

enum class Leaving {
    Close,      // the kernel's own FIN
    Reset,      // SO_LINGER {1, 0}: RST
    HalfClose,  // shutdown(SHUT_WR): the PDC still reads, so it sees our end close
};

enum class Other { None, DataOff, DataOn };  // a second PDC that stays

struct LeaveCase {
    const char* name;
    int maxPdcs;
    bool dataOnWhenLeaving;
    Leaving how;
    Other other;
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

std::string NameOf(const PdcClient& pdc) {
    return "127.0.0.1:" + std::to_string(LocalPortOf(pdc.Handle()));
}

// What a descriptor of this process refers to ("socket:[1234]"), or empty.
std::string Target(int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

class PdcSessionEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNotificationLoop(&loop);
        settings.nLocalPort = 0;
        settings.bUdpUnicast = false;
        settings.nPMUCount = 1;
        settings.nFrameRate = 50;
    }
    void TearDown() override {
        doc.reset();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
    }

    void Start() {
        doc->OnNewDocument();
        ASSERT_TRUE(StartSimulation(*doc, settings).start.Started());
        port = doc->m_pListenSocket->LocalPort();
    }

    // The switch of the PDC at peer as the Stream pane reads it, or nothing
    // when it is not served.
    std::optional<bool> SwitchOf(const std::string& peer) {
        for (const PdcSessionSnapshot& session : TakeStreamSnapshot(*doc).sessions) {
            if (session.strPeer == peer) {
                return session.bSendData;
            }
        }
        return std::nullopt;
    }

    // Sends command 1 or 2 and runs notices until the PDC's switch reads back as asked.
    bool SetData(PdcClient& pdc, bool on) {
        const std::string peer = NameOf(pdc);
        return pdc.Send(CommandFrame(7, on ? 2 : 1)) &&
               loop.RunUntil([&] { return SwitchOf(peer) == on; }, 5000);
    }

    // The next whole frame, running notices while it is awaited; empty on
    // time-out or close.
    std::vector<std::uint8_t> NextFrame(PdcClient& pdc) {
        const auto readable = [&] {
            pollfd p{pdc.Handle(), POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        };
        if (!loop.RunUntil(readable, 5000)) {
            return {};
        }
        return pdc.ReadFrame();
    }

    std::uint16_t SyncOfNextFrame(PdcClient& pdc) {
        const std::vector<std::uint8_t> f = NextFrame(pdc);
        return f.size() >= 4 ? frame::GetU16(f.data()) : 0;
    }

    bool HasLine(const std::string& line) {
        const auto lines = log.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    LogRecorder log;
    PollLoop loop;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    std::uint16_t port = 0;
};

class PdcLeaves : public PdcSessionEnd, public ::testing::WithParamInterface<LeaveCase> {};

}  // namespace

TEST_P(PdcLeaves, ItsConnectionIsLoggedDroppedAndClosed) {
    const LeaveCase& c = GetParam();
    settings.nMaxPdcs = c.maxPdcs;
    Start();
    auto pdc = ConnectPdc(loop, *doc, port);
    std::unique_ptr<PdcClient> other;
    if (c.other != Other::None) {
        other = ConnectPdc(loop, *doc, port);
        ASSERT_TRUE(SetData(*other, c.other == Other::DataOn));
    }
    ASSERT_TRUE(SetData(*pdc, true));
    ASSERT_EQ(SyncOfNextFrame(*pdc), frame::kSyncData);
    if (!c.dataOnWhenLeaving) {
        ASSERT_TRUE(SetData(*pdc, false));
    }
    const int server = doc->m_arrSessions.front()->pSocket->Handle();
    const std::string serverSocket = Target(server);
    ASSERT_EQ(serverSocket.rfind("socket:", 0), 0u) << serverSocket;

    const std::string left = "PDC " + NameOf(*pdc) + " left";
    switch (c.how) {
        case Leaving::Close:
            pdc->Close();
            break;
        case Leaving::Reset: {
            const linger abort{1, 0};
            ::setsockopt(pdc->Handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            pdc->Close();
            break;
        }
        case Leaving::HalfClose:
            ::shutdown(pdc->Handle(), SHUT_WR);
            break;
    }
    ASSERT_TRUE(loop.RunUntil([&] { return HasLine(left); }, 5000)) << left;

    const std::size_t staying = other ? 1 : 0;
    EXPECT_EQ(doc->m_arrSessions.size(), staying);
    EXPECT_EQ(TakeStreamSnapshot(*doc).sessions.size(), staying);
    // With one PDC the switch is the document's and stays as it was; with
    // several it is on only while a PDC still there asked for data.
    const bool switchOn = c.maxPdcs == 1 ? c.dataOnWhenLeaving : c.other == Other::DataOn;
    EXPECT_EQ(doc->m_bSendData.load(), switchOn);
    // Our end is closed, not left in CLOSE-WAIT: the descriptor goes once the
    // streaming thread has let go of its copy.
    EXPECT_TRUE(loop.RunUntil([&] { return Target(server) != serverSocket; }, 5000));
    if (c.how == Leaving::HalfClose) {
        EXPECT_TRUE(pdc->SeesClose());
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), left), 1);

    // The place is free again. With one PDC served, the next one gets data
    // frames without a command of its own if data was on when the last one
    // left; otherwise its first frame is the CFG-2 it asks for.
    auto next = ConnectPdc(loop, *doc, port);
    if (c.maxPdcs == 1 && c.dataOnWhenLeaving) {
        EXPECT_EQ(SyncOfNextFrame(*next), frame::kSyncData);
    } else {
        ASSERT_TRUE(next->Send(CommandFrame(7, 5)));
        EXPECT_EQ(SyncOfNextFrame(*next), frame::kSyncConfig2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, PdcLeaves,
    ::testing::Values(LeaveCase{"OneServedDataOffThenClose", 1, false, Leaving::Close, Other::None},
                      LeaveCase{"OneServedDataOnClose", 1, true, Leaving::Close, Other::None},
                      LeaveCase{"OneServedDataOnReset", 1, true, Leaving::Reset, Other::None},
                      LeaveCase{"OneServedDataOffHalfClose", 1, false, Leaving::HalfClose,
                                Other::None},
                      LeaveCase{"TwoServedOtherDataOff", 2, true, Leaving::Close, Other::DataOff},
                      LeaveCase{"TwoServedOtherDataOn", 2, true, Leaving::Reset, Other::DataOn}),
    [](const auto& info) { return std::string(info.param.name); });

// With one PDC served, a PDC that takes over a live connection inherits the
// data switch as it stands: frames flow to it without a command of its own.
TEST_F(PdcSessionEnd, OneThatTakesOverALiveConnectionGetsDataAtOnce) {
    settings.nMaxPdcs = 1;
    Start();
    auto first = ConnectPdc(loop, *doc, port);
    ASSERT_TRUE(SetData(*first, true));
    auto second = ConnectPdc(loop, *doc, port);
    EXPECT_EQ(SyncOfNextFrame(*second), frame::kSyncData);
    EXPECT_TRUE(doc->m_bSendData);
    // Replaced, not left: the simulator ended that connection itself.
    EXPECT_FALSE(HasLine("PDC " + NameOf(*first) + " left"));
}
