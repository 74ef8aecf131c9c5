/*
 * Starts real fleets and checks over TCP what PDCs get from them. A test builds its settings,
 * starts a Fleet, reads the ports the streams got from nPort, and connects either a FleetReader,
 * which checks many streams against the reporting grid, or single PdcClients, which look at the
 * bytes of a frame. Commands 5 and 2 ask for CFG-2 and for data. Further tests cover worker
 * threads, stopping, slow or surplus PDCs, and starts refused for a bad layout, a taken port or
 * too few file descriptors.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "FleetReader.h"
#include "engine/Frame.h"
#include "fleet/Fleet.h"
#include "log/EventLog.h"
#include "model/PmuDescription.h"
#include "support/PdcClient.h"

namespace orvane::fleet {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer each of 20 streams has to deliver 60 frames; otherwise each of 200 streams has
// to deliver 180.
constexpr std::int64_t kStreams = 20;
constexpr std::uint64_t kSeconds = 1;
#else
constexpr std::int64_t kStreams = 200;
constexpr std::uint64_t kSeconds = 3;
#endif
constexpr std::uint16_t kRate = 60;

FleetSettings Settings(std::int64_t streams, std::int64_t pmus, std::uint16_t rate) {
    FleetSettings s;
    // Base port 0 lets the system choose free ports, so the tests need no fixed ones; the port in
    // use is known only after Start, from nPort.
    s.layout = FleetLayout{0, streams, pmus, 0};
    s.rate = rate;
    return s;
}

// Holds only for a stream read through FleetReader from its first data frame on. Add asks for
// CFG-2 exactly once, which is why one other frame is expected and not none. These are EXPECTs, so
// a broken stream shows all its wrong counts together.
void ExpectWhole(const test::StreamRecord& r, std::size_t stream) {
    EXPECT_EQ(r.gaps, 0u) << "stream " << stream;
    EXPECT_EQ(r.repeats, 0u) << "stream " << stream;
    EXPECT_EQ(r.offGrid, 0u) << "stream " << stream;
    EXPECT_EQ(r.badChk, 0u) << "stream " << stream;
    EXPECT_EQ(r.wrongIdCode, 0u) << "stream " << stream;
    EXPECT_EQ(r.otherFrames, 1u) << "stream " << stream << ": its CFG-2";
}

TEST(FleetStreamingTest, EveryStreamSendsEveryReportOnTheGrid) {
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(fleet.Start(Settings(kStreams, 1, kRate), error)) << error;
    test::FleetReader reader(kRate);
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        ASSERT_TRUE(reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode)) << i;
    }
    // Returns once the slowest stream has its frames; the deadline only bounds a failing run.
    ASSERT_TRUE(reader.ReadUntil([&] { return reader.EachHasAtLeast(kRate * kSeconds); }, 120s));
    for (std::size_t i = 0; i < reader.Records().size(); ++i) {
        ExpectWhole(reader.Records()[i], i);
    }
    // Taken while the reader still holds its connections, since sessions counts the open ones.
    // Frames sent is a lower bound because the fleet goes on sending: at least 200 x 60 x 3 =
    // 36000 in the full run.
    const FleetStats stats = fleet.Stats();
    EXPECT_EQ(stats.streams, static_cast<std::size_t>(kStreams));
    EXPECT_EQ(stats.sessions, static_cast<std::size_t>(kStreams));
    EXPECT_EQ(stats.sessionsWithData, static_cast<std::size_t>(kStreams));
    EXPECT_GE(stats.framesSent, kStreams * kRate * kSeconds);
}

// The names of this process's threads.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    // Linux keeps a directory for each thread here, with its name in comm, cut to 15 characters.
    // "orvane-pace-" takes 12 of them, which leaves room for three digits of worker number.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread that ends between the listing and this read gives an empty name, which the
        // callers' prefix test passes over.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct WorkersCase {
    std::int32_t threads;
    std::int64_t streams;
    std::size_t workers;  // as many as asked, never more than the streams
};

class FleetWorkersTest : public ::testing::TestWithParam<WorkersCase> {};

// Streams spread over workers: each worker runs its own I/O loop and pacing
// thread, every stream of every worker sends every report, and the late
// counts come per worker.
TEST_P(FleetWorkersTest, EveryWorkersStreamsSendEveryReport) {
    const WorkersCase& c = GetParam();
    Fleet fleet;
    std::string error;
    FleetSettings settings = Settings(c.streams, 1, kRate);
    settings.threads = c.threads;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    EXPECT_EQ(fleet.WorkerCount(), c.workers);
    // Two threads per worker, compared right after Start, so the threads must exist and carry
    // their names by the time Start returns.
    std::vector<std::string> expected;
    for (std::size_t w = 0; w < c.workers; ++w) {
        expected.push_back("orvane-io-" + std::to_string(w));
        expected.push_back("orvane-pace-" + std::to_string(w));
    }
    std::vector<std::string> named;
    for (const std::string& name : ThreadNames()) {
        // rfind with position 0 matches only at the start, so this keeps the fleet's threads and
        // leaves out the test's own.
        if (name.rfind("orvane-", 0) == 0) {
            named.push_back(name);
        }
    }
    // ThreadNames sorts as text, where 10 comes before 2, so the expected names need the same sort
    // and not worker order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);

    test::FleetReader reader(kRate);
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        ASSERT_TRUE(reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode)) << i;
    }
    ASSERT_TRUE(reader.ReadUntil([&] { return reader.EachHasAtLeast(kRate); }, 60s));
    for (std::size_t i = 0; i < reader.Records().size(); ++i) {
        ExpectWhole(reader.Records()[i], i);
    }
    EXPECT_EQ(fleet.Stats().workerLateFrames.size(), c.workers);
    // The reader is still connected, so Stop has to end the workers while their streams have PDCs.
    fleet.Stop();
    const std::vector<std::string> after = ThreadNames();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& name) {
        return name.rfind("orvane-", 0) == 0;
    })) << "a worker's thread outlived Stop";
}

// Seven streams on three workers do not divide evenly, and eight threads asked for two streams
// must come down to two workers.
INSTANTIATE_TEST_SUITE_P(Workers, FleetWorkersTest,
                         ::testing::Values(WorkersCase{3, 7, 3}, WorkersCase{8, 2, 2},
                                           WorkersCase{1, 4, 1}));

TEST(FleetStreamingTest, StreamsOf139PmusCarryTheirOwnIdCodes) {
    Fleet fleet;
    std::string error;
    FleetSettings settings = Settings(3, 139, 30);
    // Starting at stream 2 makes the expected ID codes 279, 418 and 557, so a stream that ignored
    // firstStream would show.
    settings.layout.firstStream = 2;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        const std::uint16_t expected = static_cast<std::uint16_t>((2 + i) * 139 + 1);
        test::PdcClient pdc(fleet.Stream(i).nPort);
        // 77 belongs to none of these streams, so a reply that merely echoed the ID code of the
        // command would fail below.
        ASSERT_TRUE(pdc.Send(test::CommandFrame(77, 5)));
        const std::vector<std::uint8_t> cfg = pdc.ReadFrame();
        // Guards the fixed offsets below, the highest of which reads bytes 36 and 37.
        ASSERT_GT(cfg.size(), 40u);
        EXPECT_EQ(frame::GetU16(&cfg[0]), 0xAA31);
        EXPECT_EQ(frame::GetU16(&cfg[4]), expected) << "CFG-2 carries the stream's IDCODE";
        // The check word is the last two bytes and covers everything before it.
        EXPECT_EQ(frame::GetU16(&cfg[cfg.size() - 2]),
                  frame::ComputeCRC(std::span(cfg).first(cfg.size() - 2)));
        // The common header takes 14 bytes and TIME_BASE 4, which puts NUM_PMU at 18 and the first
        // PMU's block at 20. That block opens with a 16-byte station name.
        EXPECT_EQ(frame::GetU16(&cfg[18]), 139) << "NUM_PMU";
        // STN, then IDCODE of the first PMU.
        EXPECT_EQ(frame::GetU16(&cfg[20 + 16]), expected);
        ASSERT_TRUE(pdc.Send(test::CommandFrame(77, 2)));
        const std::vector<std::uint8_t> data = pdc.ReadFrame();
        ASSERT_GT(data.size(), 4u);
        EXPECT_EQ(frame::GetU16(&data[0]), 0xAA01);
        EXPECT_EQ(frame::GetU16(&data[4]), expected) << "stream " << i;
    }
}

struct AnswerCase {
    const char* name;
    std::uint8_t version;
    bool station;  // streams of a station file's list, else of the panel's shape
    std::uint16_t cmd;
    std::uint16_t answerSync;  // 0: only logged, nothing sent
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it the raw bytes
// would be printed, pointers included, and these can differ from run to run.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// Two streams as a station file's list describes them: one PMU each.
std::vector<FleetStreamShape> StationShapes(std::uint8_t version) {
    std::vector<FleetStreamShape> shapes(2);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        PmuDescription pmu;
        pmu.station = "Station " + std::to_string(i);
        pmu.idCode = static_cast<std::uint16_t>(100 + i);
        pmu.phasors.push_back({"VA", 0, component::kPhaseA, 1000});
        // The stream's code differs from the PMU's (4001 against 101 for the second stream), so
        // the test notices if some answers carry one and some the other.
        shapes[i].idCode = static_cast<std::uint16_t>(4000 + i);
        shapes[i].version = version;
        shapes[i].pmus = 1;
        shapes[i].pmuShapes = {pmu};
    }
    return shapes;
}

class FleetAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// A stream answers as the single stream of its kind does, every answer with
// the stream's own IDCODE, the one its data frames carry.
TEST_P(FleetAnswerTest, AnswersAsTheSingleStreamDoes) {
    const AnswerCase& c = GetParam();
    Fleet fleet;
    std::string error;
    FleetSettings settings = Settings(2, 2, 30);
    settings.version = c.version;
    if (c.station) {
        settings.shapes = StationShapes(c.version);
    }
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    // The second stream is asked, so an answer with the first stream's ID code does not match its
    // data frames.
    test::PdcClient pdc(fleet.Stream(1).nPort);
    // The CFG-2 asked after it shows whether anything came before.
    ASSERT_TRUE(pdc.Send(test::CommandFrame(5, c.cmd)));
    ASSERT_TRUE(pdc.Send(test::CommandFrame(5, 5)));
    ASSERT_TRUE(pdc.Send(test::CommandFrame(5, 2)));
    std::vector<std::uint8_t> f = pdc.ReadFrame();
    ASSERT_GE(f.size(), 16u);
    // Collected now and compared at the end, because the code to compare with comes from the data
    // frame, which is read last.
    std::vector<std::uint16_t> idCodes{frame::GetU16(&f[frame::kIdCodeOffset])};
    // TCP keeps the order of the commands, so the first frame is either the answer or the CFG-2.
    // For a command that is only logged, this block is skipped and the first frame must already be
    // the CFG-2, which proves the silence without waiting for a timeout.
    if (c.answerSync != 0) {
        EXPECT_EQ(frame::GetU16(&f[0]), c.answerSync);
        EXPECT_EQ(frame::GetU16(&f[f.size() - 2]),
                  frame::ComputeCRC(std::span(f).first(f.size() - 2)));
        f = pdc.ReadFrame();
        ASSERT_GE(f.size(), 16u);
        idCodes.push_back(frame::GetU16(&f[frame::kIdCodeOffset]));
    }
    EXPECT_EQ(frame::GetU16(&f[0]), frame::Sync(frame::FrameType::Config2, c.version));
    const std::vector<std::uint8_t> data = pdc.ReadFrame();
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(frame::GetU16(&data[0]), frame::Sync(frame::FrameType::Data, c.version));
    const std::uint16_t streamId = frame::GetU16(&data[frame::kIdCodeOffset]);
    // 5 is the ID code the commands carried, so the stream must not have echoed it.
    EXPECT_NE(streamId, 5);
    for (const std::uint16_t id : idCodes) {
        EXPECT_EQ(id, streamId);
    }
}

// In the expected sync words the last digit is the version, 1 for 2005 and 2 for 2011, and the
// digit before it is the frame type: 1 header, 2 CFG-1, 5 CFG-3. The same 2005 commands 3 and 4
// are only logged for the panel's shape but answered for a station's stream. After command 1, data
// must still start when command 2 asks for it.
INSTANTIATE_TEST_SUITE_P(
    Commands, FleetAnswerTest,
    ::testing::Values(AnswerCase{"Header2005OnlyLogged", 1, false, 3, 0},
                      AnswerCase{"Config1For2005OnlyLogged", 1, false, 4, 0},
                      AnswerCase{"Command6For2005OnlyLogged", 1, false, 6, 0},
                      AnswerCase{"Header2011", 2, false, 3, 0xAA12},
                      AnswerCase{"Config1For2011", 2, false, 4, 0xAA22},
                      AnswerCase{"Config3For2011", 2, false, 6, 0xAA52},
                      AnswerCase{"UnknownFor2011OnlyLogged", 2, false, 0x77, 0},
                      AnswerCase{"DataOffSendsNothing", 1, false, 1, 0},
                      AnswerCase{"HeaderFor2005Station", 1, true, 3, 0xAA11},
                      AnswerCase{"Config1For2005Station", 1, true, 4, 0xAA21},
                      AnswerCase{"Command6For2005StationOnlyLogged", 1, true, 6, 0},
                      AnswerCase{"Config3For2011Station", 2, true, 6, 0xAA52}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetStreamingTest, APdcThatNeverReadsDelaysNoOtherStream) {
    constexpr std::int64_t kPmus = 139;  // 10 KB frames fill the slow PDC's queue fast
    Fleet fleet;
    std::string error;
    FleetSettings settings = Settings(4, kPmus, 60);
    // Room for about 13 frames of 10 KB, which is roughly a fifth of a second at 60 frames a
    // second once the sockets' own buffers are full.
    settings.queueLimit = 128 * 1024;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    test::PdcClient slow(fleet.Stream(0).nPort, 4096);
    ASSERT_TRUE(slow.Send(test::CommandFrame(1, 2)));
    test::FleetReader reader(60);
    // Stream 0 is left to the slow PDC, so record i of the reader belongs to stream i + 1, as the
    // last loop reports it.
    for (std::size_t i = 1; i < fleet.StreamCount(); ++i) {
        ASSERT_TRUE(reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode));
    }
    // The others read on while the slow PDC is dropped, and some time after.
    std::uint64_t atDrop = 0;
    ASSERT_TRUE(reader.ReadUntil(
        [&] {
            // atDrop is 0 until the drop is seen, and the + 1 keeps it above 0 even if no frame
            // had been read by then. With 90 frames read at the drop it becomes 91, and the wait
            // goes on until each of the other streams has 121, about half a second more.
            if (atDrop == 0 && fleet.Stats().sessionsDropped > 0) {
                atDrop = reader.Records()[0].dataFrames + 1;
            }
            return atDrop > 0 && reader.EachHasAtLeast(atDrop + 30);
        },
        120s));
    // Exactly one: the slow PDC was dropped and none of the reader's connections with it.
    EXPECT_EQ(fleet.Stats().sessionsDropped, 1u);
    EXPECT_TRUE(slow.SeesClose());
    for (std::size_t i = 0; i < reader.Records().size(); ++i) {
        ExpectWhole(reader.Records()[i], i + 1);
    }
}

// One frame every N seconds: a negative DATA_RATE in CFG-2, and one report
// on each second the rate divides, FRACSEC 0.
TEST(FleetStreamingTest, ANegativeRateSendsOneFrameEveryNSeconds) {
    Fleet fleet;
    std::string error;
    // The rate travels as 16 unsigned bits, so -1 becomes 65535, the 0xFFFF expected in CFG-2.
    // FleetReader numbers reports as SOC x rate + n, which does not work for such a rate, so a
    // plain client reads the frames here.
    ASSERT_TRUE(fleet.Start(Settings(1, 1, static_cast<std::uint16_t>(-1)), error)) << error;
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        test::PdcClient pdc(fleet.Stream(i).nPort);
        const std::uint16_t idCode = fleet.Stream(i).Shape().idCode;
        ASSERT_TRUE(pdc.Send(test::CommandFrame(idCode, 5)));
        const std::vector<std::uint8_t> cfg = pdc.ReadFrame();
        ASSERT_GT(cfg.size(), 2u);
        // DATA_RATE is the last field before CHGCNT in CFG-2 only when counted from the front;
        // here the word four bytes from the end is the one compared.
        EXPECT_EQ(frame::GetU16(&cfg[cfg.size() - 4]), 0xFFFF) << "DATA_RATE -1";
        ASSERT_TRUE(pdc.Send(test::CommandFrame(idCode, 2)));
        std::vector<std::uint32_t> socs;
        for (int k = 0; k < 2; ++k) {
            const std::vector<std::uint8_t> data = pdc.ReadFrame(3000);
            ASSERT_GT(data.size(), 16u);
            // The top byte of FRACSEC holds time quality flags; the mask leaves the 24-bit
            // fraction.
            EXPECT_EQ(frame::GetU32(&data[frame::kFracSecOffset]) & 0xFFFFFF, 0u);
            socs.push_back(frame::GetU32(&data[frame::kSocOffset]));
        }
        EXPECT_EQ(socs[1], socs[0] + 1);
    }
}

// Latency jitter on every stream: each draws its own latencies within the
// jitter, and the frames keep the grid and its order.
TEST(FleetStreamingTest, JitterMovesTheSendsNotTheGrid) {
    Fleet fleet;
    std::string error;
    FleetSettings settings = Settings(4, 1, kRate);
    // Longer than the 16.7 ms between two reports, so a frame held back on its own could be
    // overtaken by the next one; the repeats count in ExpectWhole would show that.
    settings.pacing.jitter = 25ms;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    test::FleetReader reader(kRate);
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        ASSERT_TRUE(reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode));
    }
    ASSERT_TRUE(reader.ReadUntil([&] { return reader.EachHasAtLeast(kRate); }, 60s));
    for (std::size_t i = 0; i < reader.Records().size(); ++i) {
        ExpectWhole(reader.Records()[i], i);
    }
    fleet.Stop();
    // Stopped, the streams' draws can be taken here: within the jitter, and
    // not the same from stream to stream.
    std::vector<std::int64_t> draws;
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        draws.push_back(fleet.Stream(i).DrawJitterNs());
        EXPECT_GE(draws.back(), 0);
        EXPECT_LT(draws.back(), 25'000'000);
    }
    // unique only finds equal neighbours, hence the sort; it returns the end exactly when no two
    // draws are equal.
    std::sort(draws.begin(), draws.end());
    EXPECT_EQ(std::unique(draws.begin(), draws.end()), draws.end());
}

TEST(FleetStreamingTest, StopWithEveryStreamConnectedEndsEverything) {
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(fleet.Start(Settings(kStreams / 2, 1, kRate), error)) << error;
    test::FleetReader reader(kRate);
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        ASSERT_TRUE(reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode));
    }
    ASSERT_TRUE(reader.ReadUntil([&] { return reader.EachHasAtLeast(2); }, 60s));
    // Stop runs on its own thread so that its time can be limited. The future is declared after
    // the fleet and waits for its task when destroyed, so the fleet is not destroyed while Stop
    // still runs.
    auto stopped = std::async(std::launch::async, [&] { fleet.Stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    // Relies on the streams and their port numbers staying readable after Stop; with a StreamCount
    // of 0 this loop would check nothing.
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        EXPECT_TRUE(reader.Client(i).SeesClose(5000)) << "stream " << i;
        test::PdcClient late(fleet.Stream(i).nPort);
        EXPECT_FALSE(late.Connected()) << "stream " << i << " still listens";
    }
    EXPECT_EQ(fleet.Stats().sessions, 0u);
}

TEST(FleetStreamingTest, TakeOverAndLimitOfPdcsPerStream) {
    Fleet fleet;
    std::string error;
    FleetSettings settings = Settings(1, 1, 30);
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    test::PdcClient first(fleet.Stream(0).nPort);
    ASSERT_TRUE(first.Send(test::CommandFrame(1, 5)));
    // The reply proves that the first session was accepted before the second PDC connects, so it
    // is clear which one is taken over.
    ASSERT_FALSE(first.ReadFrame().empty());
    test::PdcClient second(fleet.Stream(0).nPort);
    EXPECT_TRUE(first.SeesClose()) << "with one PDC a new connection takes over";
    ASSERT_TRUE(second.Send(test::CommandFrame(1, 5)));
    EXPECT_FALSE(second.ReadFrame().empty());
    fleet.Stop();

    // The same Fleet is started again after Stop, now with room for two PDCs, and gets new ports
    // that must be read anew.
    settings.maxPdcs = 2;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    // The clients are constructed from left to right, which makes c the third to connect.
    test::PdcClient a(fleet.Stream(0).nPort), b(fleet.Stream(0).nPort), c(fleet.Stream(0).nPort);
    EXPECT_TRUE(c.SeesClose()) << "the third PDC is refused";
    for (test::PdcClient* pdc : {&a, &b}) {
        ASSERT_TRUE(pdc->Send(test::CommandFrame(1, 5)));
        EXPECT_FALSE(pdc->ReadFrame().empty());
    }
}

// As in the single stream, each write to a PDC goes out at once (TCP_NODELAY).
TEST(FleetStreamingTest, APdcConnectionWritesWithoutWaitingForAcknowledgements) {
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(fleet.Start(Settings(1, 1, 30), error)) << error;
    test::PdcClient pdc(fleet.Stream(0).nPort);
    ASSERT_TRUE(pdc.Send(test::CommandFrame(1, 5)));
    // Waiting for the reply makes sure the session is in the stream's list before the list is
    // looked at.
    ASSERT_FALSE(pdc.ReadFrame().empty());
    FleetStream& stream = fleet.Stream(0);
    // Guards the session list against the running fleet. Declared after the fleet, the lock is
    // released before the fleet is destroyed.
    std::lock_guard lock(stream.m_csSessions);
    ASSERT_EQ(stream.m_arrSessions.size(), 1u);
    int on = 0;
    socklen_t length = sizeof on;
    ASSERT_EQ(::getsockopt(stream.m_arrSessions.front()->Handle(), IPPROTO_TCP, TCP_NODELAY, &on,
                           &length),
              0);
    EXPECT_NE(on, 0);
}

TEST(FleetStreamingTest, RefusesALayoutOrPortItCannotServe) {
    Fleet fleet;
    std::string error;
    // 1000 x 139 needs ID codes up to 139000, past 65535.
    FleetSettings settings = Settings(1000, 139, 30);
    EXPECT_FALSE(fleet.Start(settings, error));
    EXPECT_NE(error.find("past the 16-bit"), std::string::npos) << error;

    Fleet holder;
    ASSERT_TRUE(holder.Start(Settings(1, 1, 30), error)) << error;
    settings = Settings(2, 1, 30);
    // The holder keeps this port open until the test ends, so stream 0 cannot have it. The second
    // stream must not be left behind either, hence the count of 0 below.
    settings.layout.basePort = holder.Stream(0).nPort;
    EXPECT_FALSE(fleet.Start(settings, error));
    EXPECT_NE(error.find("Stream 0: cannot open TCP port"), std::string::npos) << error;
    EXPECT_EQ(fleet.StreamCount(), 0u) << "nothing half started";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
struct LimitCase {
    const char* name;
    std::int64_t streams;
    std::int32_t maxPdcs;
    bool starts;
    const char* said;  // in the error when it does not start, else in the log
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class DescriptorLimitTest : public ::testing::TestWithParam<LimitCase> {};

// In a child process whose hard limit is 64 descriptors, so that the limit
// cannot be raised and the test's own process keeps its own.
TEST_P(DescriptorLimitTest, SaysWhenTheStreamsNeedMoreThanAllowed) {
    const LimitCase& c = GetParam();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into GoogleTest, where it would carry on with the rest of the run
    // as a second process. It ends with _exit, which also skips the exit handlers it inherited.
    if (child == 0) {
        ::close(pipeFds[0]);
        const rlimit low{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &low);
        std::string said;
        // The observer holds a reference to said, so it is removed below, after Stop, before said
        // goes out of scope.
        TheEventLog().SetLineObserver([&said](const std::string& line) { said += line + "\n"; });
        Fleet fleet;
        std::string error;
        FleetSettings settings = Settings(c.streams, 1, 30);
        settings.maxPdcs = c.maxPdcs;
        const bool started = fleet.Start(settings, error);
        fleet.Stop();
        TheEventLog().SetLineObserver({});
        const std::string report = (started ? "started\n" : "refused\n") + error + "\n" + said;
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // read returns 0 only when no write end is open, so the parent has to close its own copy first
    // or it would wait here for good.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Waited for only after the pipe is drained: a child blocked on a full pipe would not exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child crashed";
    EXPECT_EQ(report.rfind(c.starts ? "started\n" : "refused\n", 0), 0u) << report;
    EXPECT_NE(report.find(c.said), std::string::npos) << report;
}

// Both cases come to 132: 100 listeners plus 32, and 20 listeners with 20 x 4 = 80 PDCs plus 32.
// The first is refused because its listeners alone pass 64; the second starts, since its listeners
// fit and only PDCs past the limit are turned away.
INSTANTIATE_TEST_SUITE_P(
    Limits, DescriptorLimitTest,
    ::testing::Values(LimitCase{"ListenersPastTheLimit", 100, 1, false,
                                "100 streams need more than 132 open descriptors, and the limit "
                                "(ulimit -n) is 64"},
                      LimitCase{"PdcsPastTheLimit", 20, 4, true,
                                "Fleet: 20 streams with up to 4 PDCs each need 132 open "
                                "descriptors, the limit (ulimit -n) is 64: PDCs past it are "
                                "refused"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace orvane::fleet
