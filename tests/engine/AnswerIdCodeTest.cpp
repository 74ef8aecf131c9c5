// Whose IDCODE a stream's answers carry, end to end over loopback TCP: the
// panel's 2005 stream repeats the command's, every other stream (2011, a
// station file's) puts its own in every frame, the data frames' one.
#include <poll.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StationFile.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The asked IDCODE, the station's, its PMU's 9 and the panel's 1 all differ, so a frame that
// carries the wrong one cannot pass by chance.
constexpr std::uint16_t kAskedId = 77;
constexpr std::uint16_t kStationId = 4321;

struct IdCase {
    const char* name;
    std::uint8_t version;
    bool station;
    // The test sends the same five commands to every stream. One missing from this list must bring
    // no frame at all, since a stray answer would be read as the next expected frame and fail its
    // SYNC check.
    std::vector<std::uint16_t> answered;  // the commands answered, in order
    std::uint16_t answerId;               // the IDCODE every answer carries
    std::uint16_t dataId;                 // the data frames'
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter in its
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

// The PMU gets an IDCODE of its own, 9, beside the stream's 4321, so the test can tell which of
// the two a frame carries. Port 0 lets the system choose a free port, which the test reads back
// from the listening socket.
std::shared_ptr<const StationFile> OnePmuStation(std::uint8_t version) {
    auto station = std::make_shared<StationFile>();
    station->version = version;
    station->idCode = kStationId;
    station->udp = false;
    station->tcpPort = 0;
    PmuDescription pmu;
    pmu.station = "Station";
    pmu.idCode = 9;
    pmu.phasors.push_back({"VA", 0, component::kPhaseA, 1000});
    station->pmus.push_back(pmu);
    return station;
}

// The zero timeout makes poll return at once, so the loop that calls this can go on running
// notices. A closed or failed connection also counts as readable, because poll reports those
// states unasked.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

class AnswerIdCode : public ::testing::TestWithParam<IdCase> {
  protected:
    void SetUp() override { SetNotificationLoop(&loop); }
    void TearDown() override {
        // The document goes first, while the loop is still registered; the check after it then
        // proves that its shutdown left no notice waiting. Only after that is the loop taken away.
        doc.reset();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
    }

    // The next whole frame, running notices while it is awaited.
    Bytes NextFrame(PdcClient& pdc) {
        // Notices run on this same thread, so blocking in a read straight away would hold up the
        // work that produces the answer. After 5 seconds without data the result is an empty
        // vector, which the callers' size checks turn into a failure.
        if (!loop.RunUntil([&] { return Readable(pdc.Handle()); }, 5000)) {
            return {};
        }
        return pdc.ReadFrame();
    }

    LogRecorder log;
    PollLoop loop;
    // Declared last and so destroyed first, before the loop and the log recorder, even if TearDown
    // has not reset it.
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
};

TEST_P(AnswerIdCode, EveryAnswerAndTheDataFrames) {
    const IdCase& c = GetParam();
    SimulatorSettings settings;
    settings.nLocalPort = 0;
    settings.bUdpUnicast = false;
    settings.nPMUCount = 1;
    settings.nProtocolVersion = c.version;
    if (c.station) {
        settings.pStation = OnePmuStation(c.version);
    }
    doc->OnNewDocument();
    ASSERT_TRUE(StartSimulation(*doc, settings).start.Started());
    PdcClient pdc(doc->m_pListenSocket->LocalPort());
    ASSERT_TRUE(pdc.Connected());
    // Header, CFG-1, CFG-3 and CFG-2, then data: what comes back is the answers
    // in order, then the data frames.
    for (const std::uint16_t cmd : {3, 4, 6, 5, 2}) {
        ASSERT_TRUE(pdc.Send(CommandFrame(kAskedId, static_cast<std::uint16_t>(cmd))));
    }
    for (const std::uint16_t cmd : c.answered) {
        SCOPED_TRACE("answer to command " + std::to_string(cmd));
        const Bytes f = NextFrame(pdc);
        // Stops the test on an empty frame from a timeout and keeps the fixed offsets read below
        // within the buffer.
        ASSERT_GE(f.size(), 16u);
        const auto expectedType = cmd == 3   ? frame::FrameType::Header
                                  : cmd == 4 ? frame::FrameType::Config1
                                  : cmd == 6 ? frame::FrameType::Config3
                                             : frame::FrameType::Config2;
        // SYNC holds both the frame type and the version, so an answer out of order or of the
        // wrong protocol fails here.
        EXPECT_EQ(frame::GetU16(&f[0]), frame::Sync(expectedType, c.version));
        EXPECT_EQ(frame::GetU16(&f[frame::kIdCodeOffset]), c.answerId);
        EXPECT_EQ(frame::GetU16(&f[f.size() - 2]),
                  frame::ComputeCRC(std::span(f).first(f.size() - 2)));
    }
    const Bytes data = NextFrame(pdc);
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(frame::GetU16(&data[0]), frame::Sync(frame::FrameType::Data, c.version));
    EXPECT_EQ(frame::GetU16(&data[frame::kIdCodeOffset]), c.dataId);
}

// Only the first row has different IDCODEs for answers and data: CFG-2 repeats 77 while the data
// frames carry 1. Both 2005 streams leave command 6 unanswered, and the panel's also leaves 3 and
// 4.
INSTANTIATE_TEST_SUITE_P(
    Streams, AnswerIdCode,
    ::testing::Values(
        IdCase{"Panel2005RepeatsTheCommandsIdCode", frame::kVersion, false, {5}, kAskedId, 1},
        IdCase{"Panel2011", frame::kVersion2011, false, {3, 4, 6, 5}, 1, 1},
        IdCase{"Station2005", frame::kVersion, true, {3, 4, 5}, kStationId, kStationId},
        IdCase{"Station2011", frame::kVersion2011, true, {3, 4, 6, 5}, kStationId, kStationId}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
