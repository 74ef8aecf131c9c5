// The window's snapshot of a running stream, taken while the streaming thread
// sends: under ThreadSanitizer this also checks that the copy of the last
// frame never races with the frame being built.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamSnapshot.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Tries until the stream lock is free: the snapshot never waits for it.
StreamSnapshot Take(CSimulatorDoc& doc) {
    for (;;) {
        if (std::optional<StreamSnapshot> snapshot = TakeStreamSnapshot(doc)) {
            return *snapshot;
        }
    }
}

}  // namespace

TEST(StreamSnapshot, FollowsThePdcItsFramesAndTheLastOne) {
    PollLoop loop;
    // Set before the document is made and cleared only after it is destroyed, so a loop is in
    // place for the document's whole life.
    SetNotificationLoop(&loop);
    auto doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    // Port 0 lets the system pick a free port, so the PDC below asks the listening socket for the
    // real one.
    settings.nLocalPort = 0;
    settings.nPMUCount = 2;
    settings.bUdpUnicast = false;
    EXPECT_FALSE(Take(*doc).bStarted);

    CreatePMUSet(*doc, settings);
    ASSERT_TRUE(StartSimulator(*doc, settings).Started());
    doc->OnNewDocument();
    const StreamSnapshot idle = Take(*doc);
    EXPECT_TRUE(idle.bStarted);
    EXPECT_EQ(idle.nRate, 30);
    EXPECT_TRUE(idle.sessions.empty());
    EXPECT_TRUE(idle.udpDestinations.empty());
    EXPECT_EQ(idle.nFramesSent, 0u);

    auto pdc = ConnectPdc(loop, *doc, doc->m_pListenSocket->LocalPort());
    ASSERT_TRUE(EnableData(loop, *doc, *pdc));
    std::uint64_t received = 0;
    std::uint64_t lastCount = 0;
    // A snapshot is taken before each read, so snapshots fall among the sends of the running
    // stream; 40 data frames at 30 per second span more than one second of it.
    while (received < 40) {
        const StreamSnapshot snapshot = Take(*doc);
        EXPECT_GE(snapshot.nFramesSent, lastCount);
        lastCount = snapshot.nFramesSent;
        if (!snapshot.lastDataFrame.empty()) {
            // The size for the two PMUs set above; the assert also stops a short copy before
            // GetU16 reads from it.
            ASSERT_EQ(snapshot.lastDataFrame.size(), std::size_t(frame::DataFrameSize(2)));
            EXPECT_EQ(frame::GetU16(snapshot.lastDataFrame.data()), frame::kSyncData);
        }
        const auto f = pdc->ReadFrame();
        ASSERT_FALSE(f.empty());
        // Frames of other kinds are read off the connection but not counted.
        received += frame::GetU16(f.data()) == frame::kSyncData ? 1 : 0;
    }
    const StreamSnapshot streaming = Take(*doc);
    // More is fine: frames may be sent that the PDC has not read yet.
    EXPECT_GE(streaming.nFramesSent, received);
    ASSERT_EQ(streaming.sessions.size(), 1u);
    const PdcSessionInfo& session = streaming.sessions[0];
    EXPECT_EQ(session.strAddress, "127.0.0.1:" + std::to_string(LocalPortOf(pdc->Handle())));
    EXPECT_TRUE(session.bDataOn);
    // Both counts come from one snapshot, so they can be compared while frames still go out;
    // counts from two snapshots could differ.
    EXPECT_EQ(session.nFramesSent, streaming.nFramesSent);
    EXPECT_GT(session.nConnectedSince, 0);

    StopSimulator(*doc, settings);
    const StreamSnapshot stopped = Take(*doc);
    EXPECT_FALSE(stopped.bStarted);
    EXPECT_TRUE(stopped.sessions.empty());
    doc.reset();
    SetNotificationLoop(nullptr);
}
