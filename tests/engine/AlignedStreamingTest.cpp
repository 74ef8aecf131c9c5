// End to end: aligned pacing of the largest PMU set over loopback TCP, read by
// a PDC for a long run. Every report must lie on the grid of the rate, with no
// report missing or repeated.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"
#include "platform/Clock.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"
#include "support/SoakLength.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A few seconds' turn-overs in the unit run; a minute as a soak (label soak,
// outside CI), which sets ORVANE_ALIGNED_SECONDS=60.
const auto kRun = std::chrono::seconds(SoakLength("ORVANE_ALIGNED_SECONDS", 3));

}  // namespace

TEST(AlignedStreaming, EveryReportOfTheLargestSetLiesOnTheGridWithoutGapOrRepeat) {
    constexpr std::int16_t kRate = 120;
    PollLoop loop;
    SetNotificationLoop(&loop);
    auto doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    settings.nLocalPort = 0;
    settings.bUdpUnicast = false;
    settings.nPMUCount = kMaxStreamedPMUs;
    settings.nFrameRate = kRate;
    CreatePMUSet(*doc, settings);
    PacingSettings pacing;
    pacing.mode = PacingMode::Aligned;
    pacing.latency = std::chrono::milliseconds(2);
    ASSERT_TRUE(SetPacing(*doc, pacing));
    ASSERT_TRUE(StartSimulator(*doc, settings).Started());
    doc->OnNewDocument();
    auto pdc = ConnectPdc(loop, *doc, doc->m_pListenSocket->LocalPort(), 1 << 22);
    ASSERT_TRUE(EnableData(loop, *doc, *pdc));

    std::vector<std::uint8_t> f = pdc->ReadFrame();
    ASSERT_FALSE(f.empty());
    const std::uint32_t firstSoc = frame::GetU32(&f[frame::kSocOffset]);
    GridPoint expected = FirstGridPointAtOrAfter(
        std::int64_t{firstSoc} * 1000000000 +
            std::int64_t{frame::GetU32(&f[frame::kFracSecOffset]) & 0xFFFFFF} * 1000 - 1000,
        kRate);
    const std::size_t reports = kRate * static_cast<std::size_t>(kRun.count());
    for (std::size_t k = 0; k < reports; ++k) {
        ASSERT_EQ(f.size(), frame::GetU16(&f[frame::kFrameSizeOffset])) << "report " << k;
        ASSERT_EQ(frame::GetU16(&f[f.size() - 2]),
                  frame::ComputeCRC(std::span(f).first(f.size() - 2)))
            << "report " << k;
        const FrameStamp stamp = AlignedStamp(expected.t, expected.n, kRate, doc->m_nTimeBase);
        ASSERT_EQ(frame::GetU32(&f[frame::kSocOffset]), stamp.soc) << "report " << k;
        ASSERT_EQ(frame::GetU32(&f[frame::kFracSecOffset]) & 0xFFFFFF, stamp.fraction)
            << "report " << k;
        expected = NextGridPoint(expected, kRate);
        f = pdc->ReadFrame();
        ASSERT_FALSE(f.empty()) << "report " << k + 1;
    }
    pdc.reset();
    doc.reset();
    SetNotificationLoop(nullptr);
}

// Data goes on just after an idle second has begun, the whole of that second
// still ahead: the first report is the grid's next after data on, not one
// after the idle second.
TEST(AlignedStreaming, TheFirstReportAfterDataOnIsTheNextGridInstant) {
    constexpr std::int16_t kRate = 10;
    PollLoop loop;
    SetNotificationLoop(&loop);
    auto doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    settings.nLocalPort = 0;
    settings.bUdpUnicast = false;
    settings.nFrameRate = kRate;
    CreatePMUSet(*doc, settings);
    PacingSettings pacing;
    pacing.mode = PacingMode::Aligned;
    ASSERT_TRUE(SetPacing(*doc, pacing));
    ASSERT_TRUE(StartSimulator(*doc, settings).Started());
    doc->OnNewDocument();
    auto pdc = ConnectPdc(loop, *doc, doc->m_pListenSocket->LocalPort());

    doc->m_hStreamEvent->Reset();
    ASSERT_TRUE(doc->m_hStreamEvent->Wait(5000));
    const std::int64_t before = CalendarNanoseconds();
    ASSERT_TRUE(EnableData(loop, *doc, *pdc));
    const std::int64_t after = CalendarNanoseconds();

    const std::vector<std::uint8_t> f = pdc->ReadFrame();
    ASSERT_FALSE(f.empty());
    const std::int64_t stampNs =
        std::int64_t{frame::GetU32(&f[frame::kSocOffset])} * 1000000000 +
        std::int64_t{frame::GetU32(&f[frame::kFracSecOffset]) & 0xFFFFFF} * 1000;
    // Data went on between the two readings; the thread may wake a moment
    // after the second, so the report may be the grid instant after its next.
    const GridPoint earliest = FirstGridPointAtOrAfter(before, kRate);
    const GridPoint latest = NextGridPoint(FirstGridPointAtOrAfter(after, kRate), kRate);
    EXPECT_GE(stampNs, AlignedInstantNs(earliest.t, earliest.n, kRate));
    EXPECT_LE(stampNs, AlignedInstantNs(latest.t, latest.n, kRate))
        << "data on at " << before << " to " << after;
    pdc.reset();
    doc.reset();
    SetNotificationLoop(nullptr);
}
