// Several PDCs served at once over real loopback TCP: each with its own CFG-2
// answer and data switch, all fed the same frames, one past the limit refused,
// and one that never reads dropped without costing the others a frame.
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

std::uint64_t StampOf(const Bytes& f) {
    return std::uint64_t{frame::GetU32(&f[frame::kSocOffset])} * 1'000'000 +
           (frame::GetU32(&f[frame::kFracSecOffset]) & 0x00FFFFFF);
}

bool HasLine(LogRecorder& log, const std::string& line) {
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string NameOf(const PdcClient& pdc) {
    return "127.0.0.1:" + std::to_string(LocalPortOf(pdc.Handle()));
}

class SeveralPdcs : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNotificationLoop(&loop);
        settings.nLocalPort = 0;
        settings.bUdpUnicast = false;
        settings.nMaxPdcs = 3;
        settings.nPMUCount = 2;
        settings.nFrameRate = 50;
    }
    void TearDown() override {
        doc.reset();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
    }

    void Start() {
        doc->OnNewDocument();
        const StartSimulationResult run = StartSimulation(*doc, settings);
        ASSERT_TRUE(run.start.Started());
        port = doc->m_pListenSocket->LocalPort();
    }

    // The next whole frame, running notices while it is awaited.
    Bytes NextFrame(PdcClient& pdc) {
        if (!loop.RunUntil([&] { return Readable(pdc.Handle(), 0); }, 5000)) {
            return {};
        }
        return pdc.ReadFrame();
    }

    bool SetData(PdcClient& pdc, bool on) {
        const std::string peer = NameOf(pdc);
        return pdc.Send(CommandFrame(7, on ? 2 : 1)) &&
               loop.RunUntil(
                   [&] {
                       for (const auto& s : TakeStreamSnapshot(*doc).sessions) {
                           if (s.strPeer == peer) {
                               return s.bSendData == on;
                           }
                       }
                       return false;
                   },
                   5000);
    }

    LogRecorder log;
    PollLoop loop;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    std::uint16_t port = 0;
};

}  // namespace

TEST_F(SeveralPdcs, EachHasItsOwnAnswerAndSwitchAllGetTheSameFramesAndOnePastTheLimitIsRefused) {
    Start();
    std::vector<std::unique_ptr<PdcClient>> pdcs;
    for (int i = 0; i < 3; ++i) {
        pdcs.push_back(ConnectPdc(loop, *doc, port));
        ASSERT_TRUE(HasLine(log, "PDC " + NameOf(*pdcs.back()) + " connected"));
    }
    ASSERT_EQ(doc->m_arrSessions.size(), 3u);

    // Each asks for CFG-2 with its own IDCODE and gets its own answer.
    const auto configSize = static_cast<std::size_t>(frame::ConfigFrameSize(2));
    for (std::uint16_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(pdcs[i]->Send(CommandFrame(static_cast<std::uint16_t>(20 + i), 5)));
    }
    for (std::uint16_t i = 0; i < 3; ++i) {
        const Bytes config = NextFrame(*pdcs[i]);
        ASSERT_EQ(config.size(), configSize);
        EXPECT_EQ(frame::GetU16(&config[frame::kSyncOffset]), frame::kSyncConfig2);
        EXPECT_EQ(frame::GetU16(&config[frame::kIdCodeOffset]), 20 + i);
        EXPECT_TRUE(
            HasLine(log, "Received Send Config-2 file command from PDC " + NameOf(*pdcs[i])));
    }

    // A fourth is refused and named; the three stay.
    PdcClient fourth(port);
    ASSERT_TRUE(fourth.Connected());
    const std::string refused = "PDC " + NameOf(fourth) + " refused: 3 PDCs are connected already";
    ASSERT_TRUE(loop.RunUntil([&] { return HasLine(log, refused); }, 5000));
    EXPECT_TRUE(fourth.SeesClose());
    EXPECT_EQ(doc->m_arrSessions.size(), 3u);

    // The first two turn data on; the third does not and gets nothing.
    ASSERT_TRUE(SetData(*pdcs[0], true));
    ASSERT_TRUE(SetData(*pdcs[1], true));
    // The second's first frame is one the first gets too, byte for byte, and so
    // is every frame after it.
    Bytes second = NextFrame(*pdcs[1]);
    ASSERT_EQ(second.size(), static_cast<std::size_t>(frame::DataFrameSize(2)));
    Bytes first;
    for (int i = 0; i < 100 && (first.empty() || StampOf(first) < StampOf(second)); ++i) {
        first = NextFrame(*pdcs[0]);
    }
    ASSERT_EQ(first, second);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(NextFrame(*pdcs[0]), NextFrame(*pdcs[1])) << "frame " << i;
    }
    EXPECT_FALSE(Readable(pdcs[2]->Handle(), 0)) << "a PDC with data off got data";

    // The first turns data off: the second goes on getting frames, the first
    // none once what was on its way has come.
    ASSERT_TRUE(SetData(*pdcs[0], false));
    const StreamSnapshot snapshot = TakeStreamSnapshot(*doc);
    ASSERT_EQ(snapshot.sessions.size(), 3u);
    EXPECT_EQ(snapshot.nMaxPdcs, 3);
    EXPECT_FALSE(snapshot.sessions[0].bSendData);
    EXPECT_TRUE(snapshot.sessions[1].bSendData);
    EXPECT_FALSE(snapshot.sessions[2].bSendData);
    EXPECT_GT(snapshot.sessions[1].nFramesSent, 20u);
    EXPECT_EQ(snapshot.sessions[2].nFramesSent, 1u);  // its CFG-2
    const std::uint64_t sentToFirst = snapshot.sessions[0].nFramesSent;
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(NextFrame(*pdcs[1]).empty());
    }
    EXPECT_EQ(TakeStreamSnapshot(*doc).sessions[0].nFramesSent, sentToFirst);

    // One leaves: named, and its place is free for the next.
    const std::string leaving = "PDC " + NameOf(*pdcs[2]) + " left";
    pdcs[2].reset();
    ASSERT_TRUE(loop.RunUntil([&] { return HasLine(log, leaving); }, 5000));
    auto next = ConnectPdc(loop, *doc, port);
    EXPECT_EQ(doc->m_arrSessions.size(), 3u);

    StopSimulation(*doc, settings);
    EXPECT_TRUE(doc->m_arrSessions.empty());
}

// A PDC that never reads overflows its queue and is dropped; the two that read
// lose no frame meanwhile: their time stamps run on slot after slot.
TEST_F(SeveralPdcs, OneThatNeverReadsIsDroppedAndTheOthersLoseNoFrame) {
    // Some 2.5 MB a second: the stalled PDC's kernel buffers and queue fill
    // within seconds.
    settings.nPMUCount = 139;
    settings.nFrameRate = 250;
    Start();
    auto stalled = ConnectPdc(loop, *doc, port, 4096);
    auto a = ConnectPdc(loop, *doc, port);
    auto b = ConnectPdc(loop, *doc, port);
    ASSERT_TRUE(SetData(*stalled, true));
    ASSERT_TRUE(SetData(*a, true));
    ASSERT_TRUE(SetData(*b, true));

    const std::string dropped = "PDC " + NameOf(*stalled) + " fell behind";
    const auto droppedYet = [&] {
        for (const std::string& line : log.Lines()) {
            if (line.rfind(dropped, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    Bytes lastA = NextFrame(*a);
    Bytes lastB = NextFrame(*b);
    ASSERT_FALSE(lastA.empty());
    ASSERT_FALSE(lastB.empty());
    int afterDrop = 0;
    for (int i = 0; i < 20000 && afterDrop < 200; ++i) {
        for (auto [pdc, last] : {std::pair{a.get(), &lastA}, std::pair{b.get(), &lastB}}) {
            const Bytes f = NextFrame(*pdc);
            ASSERT_FALSE(f.empty());
            // 250 frames a second: each frame 4 ms after the one before, the
            // next second's first frame included.
            const std::uint64_t step = StampOf(f) - StampOf(*last);
            ASSERT_EQ(step, 4000u) << "a frame was lost at frame " << i;
            *last = f;
        }
        afterDrop += droppedYet() ? 1 : 0;
    }
    EXPECT_TRUE(droppedYet()) << "the PDC that never reads was not dropped";
    EXPECT_EQ(doc->m_arrSessions.size(), 2u);
}
