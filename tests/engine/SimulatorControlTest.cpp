/*
 * Checks how panel settings become a running simulator: the PMU set built from them, the start and
 * stop of the stream, and the station they describe. Most cases share a fixture that installs a
 * notification loop, changes a few settings, calls CreatePMUSet and then StartSimulator, and
 * compares the result, the document's fields and the recorded log lines. Creating comes before
 * starting, and a refused start must leave the document stopped. A second group turns settings
 * into a StationFile without opening a socket and compares it with the example stations. The last
 * group lets two threads write different bits of one STAT word and counts changes that went
 * missing.
 */
#include "engine/SimulatorControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <latch>
#include <memory>
#include <ostream>

#include <mutex>
#include <thread>

#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "model/Stat.h"
#include "platform/NotificationLoop.h"
#include "support/Simulator.h"

using namespace orvane;
using orvane::test::LogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Gives each test a fresh document, default settings, a log recorder and a loop that is installed
// only while the test runs.
class SimulatorControl : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNotificationLoop(&loop);
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // a service on the machine.
        settings.nLocalPort = 0;
    }
    void TearDown() override {
        // The document goes while the loop is still installed, so that sockets it may still hold
        // are closed before the loop is taken away.
        doc.reset();
        SetNotificationLoop(nullptr);
    }
    std::vector<std::string> Lines() { return log.Lines(); }
    // Uses the same settings for both steps, so the set that is started is the one these settings
    // describe.
    StartResult CreateAndStart() {
        CreatePMUSet(*doc, settings);
        return StartSimulator(*doc, settings);
    }

    // Declared before the document and therefore destroyed after it, since members are destroyed
    // in reverse order.
    PollLoop loop;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    LogRecorder log;
};

// The sizes are 64-bit and separate from the built count because they follow the requested count
// even where the set does not: it stays empty for a negative count and stops at 999 for a huge
// one.
struct CreateCase {
    std::int32_t count;
    std::int64_t configSize;
    std::int64_t dataSize;
    std::size_t built;
};

// GoogleTest finds this by argument-dependent lookup and prints the count instead of the raw bytes
// of the struct.
void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << c.count << " PMUs";
}

class CreateStep : public SimulatorControl, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateStep, FiguresAndSet) {
    settings.nPMUCount = GetParam().count;
    const CreateResult result = CreatePMUSet(*doc, settings);
    EXPECT_EQ(result.nConfigFrameSize, GetParam().configSize);
    EXPECT_EQ(result.nDataFrameSize, GetParam().dataSize);
    ASSERT_EQ(doc->m_arrPMU.size(), GetParam().built);
    for (std::size_t i = 0; i < doc->m_arrPMU.size(); ++i) {
        // ID codes start at 1, so the PMU at index 0 has code 1.
        EXPECT_EQ(doc->m_arrPMU[i]->m_wIdCode, i + 1);
    }
}

// The figures are linear in the count: 24 + 470 * n for the configuration frame and 16 + 72 * n
// for the data frame. For 139 that gives 65354 and 10024; for -5 it gives -2326 and -344, reported
// as they are while no PMU is built. A count of 140 is still created here, although a start
// refuses it.
INSTANTIATE_TEST_SUITE_P(
    SimulatorControl, CreateStep,
    ::testing::Values(CreateCase{1, 494, 88, 1}, CreateCase{139, 65354, 10024, 139},
                      CreateCase{140, 65824, 10096, 140}, CreateCase{0, 24, 16, 0},
                      CreateCase{-5, -2326, -344, 0},
                      // Figures in 64 bits; the set is bounded.
                      CreateCase{2147483647, 1009317314114LL, 154618822600LL, 999}));

TEST_F(SimulatorControl, CreateRebuildsTheSetAndHandsOverTheParameters) {
    settings.nPMUCount = 2;
    CreatePMUSet(*doc, settings);
    // A mark on the old PMU. It must be gone after the second call, which shows that the PMUs are
    // made anew and not reused.
    doc->m_arrPMU[1]->m_wStat = 0x8000;
    settings.nFrameRate = 60;
    settings.fRampPercent = 2.5f;
    // Zero is a value like any other here and has to arrive in the document, not be taken for a
    // missing setting.
    settings.fNoisePercent = 0.0f;
    settings.nOutputSignal = 2;
    settings.nDelay = 100;
    CreatePMUSet(*doc, settings);
    ASSERT_EQ(doc->m_arrPMU.size(), 2u);
    EXPECT_STREQ(doc->m_arrPMU[1]->m_szStation, "PMU.002");
    EXPECT_EQ(doc->m_arrPMU[1]->m_wStat, 0);
    EXPECT_EQ(doc->m_nDataRate, 60);
    EXPECT_EQ(doc->m_fRampRate, 2.5f);
    EXPECT_EQ(doc->m_fNoiseRate, 0.0f);
    EXPECT_EQ(doc->m_nFreqMode, 2);
    EXPECT_EQ(doc->m_nDelayMs, 100);
}

TEST_F(SimulatorControl, UnusableRateAndDelayNeverReachTheDocument) {
    // Cut to 16 bits, 65536 would become 0 and 70000 would become 4464. The document has to stay
    // at 30 instead, and the delay of 1000, one past the limit, must leave it at 0.
    for (const std::uint32_t rate : {0u, 65536u, 70000u}) {
        settings.nFrameRate = rate;
        settings.nDelay = 1000;
        CreatePMUSet(*doc, settings);
        EXPECT_EQ(doc->m_nDataRate, 30) << rate;
        EXPECT_EQ(doc->m_nDelayMs, 0);
    }
}

TEST_F(SimulatorControl, PacingWithANegativeOrOverlongLatencyNeverReachesTheDocument) {
    PacingSettings aligned;
    aligned.mode = PacingMode::Aligned;
    aligned.latency = std::chrono::milliseconds(5);
    aligned.jitter = std::chrono::milliseconds(2);
    aligned.distribution = LatencyDistribution::Normal;
    aligned.seed = 7;
    // A valid pacing is stored first, so the final comparison can tell an untouched pacing from
    // one that was reset to defaults.
    ASSERT_TRUE(SetPacing(*doc, aligned));
    // One nanosecond beyond either end of the range. Each is tried in one field at a time on a
    // copy of the valid pacing, so a refusal can only come from that field.
    for (const auto bad :
         {std::chrono::nanoseconds(-1), kMaxLatency + std::chrono::nanoseconds(1)}) {
        PacingSettings changed = aligned;
        changed.latency = bad;
        EXPECT_FALSE(SetPacing(*doc, changed));
        changed = aligned;
        changed.jitter = bad;
        EXPECT_FALSE(SetPacing(*doc, changed));
    }
    // The document's pacing is read under its mutex, and the whole struct is compared, so a partly
    // applied change would show as well.
    std::lock_guard lock(doc->m_csPacing);
    EXPECT_EQ(doc->m_pacing, aligned);
}

// An empty message stands for a refusal that is also not logged. The pointer must not be null,
// since the test reads its first character. The lambdas capture nothing, which lets them convert
// to a plain function pointer.
struct RefusalCase {
    const char* name;
    void (*change)(SimulatorSettings&);
    StartOutcome outcome;
    const char* message;
};

class StartRefusal : public SimulatorControl, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartRefusal, StaysStoppedWithItsMessage) {
    GetParam().change(settings);
    const StartResult result = CreateAndStart();
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.strMessage, GetParam().message);
    EXPECT_EQ(result.nSystemError, 0);  // refused before any socket was made
    EXPECT_FALSE(IsStarted(*doc));
    EXPECT_EQ(doc->m_pUdpSocket, nullptr);
    // A message has to appear in the log exactly once and as the only line. The empty case needs
    // its own branch, because ElementsAre("") would ask for one empty line.
    if (*GetParam().message != '\0') {
        EXPECT_THAT(Lines(), ElementsAre(GetParam().message));
    } else {
        EXPECT_THAT(Lines(), IsEmpty());
    }
}

// Each case changes one setting from its default, so the outcome belongs to that setting. 32768 is
// the first rate that no longer fits a signed 16-bit number, and 131072 is twice 65536, so its low
// 16 bits are zero. A local port of 65536 is reported as CannotBind without text and, unlike a
// port in use, without a system error.
INSTANTIATE_TEST_SUITE_P(
    SimulatorControl, StartRefusal,
    ::testing::Values(
        RefusalCase{"NoPMU", [](SimulatorSettings& s) { s.nPMUCount = 0; },
                    StartOutcome::CountOutOfRange, "Number of PMU has to be between 1 and 139 "},
        RefusalCase{"TooManyPMUs", [](SimulatorSettings& s) { s.nPMUCount = 140; },
                    StartOutcome::CountOutOfRange, "Number of PMU has to be between 1 and 139 "},
        RefusalCase{"RateZero", [](SimulatorSettings& s) { s.nFrameRate = 0; },
                    StartOutcome::FrameRateUnusable,
                    "Frames Rate (Hz) has to be between 1 and 32767"},
        RefusalCase{"RateSignBitSet", [](SimulatorSettings& s) { s.nFrameRate = 32768; },
                    StartOutcome::FrameRateUnusable,
                    "Frames Rate (Hz) has to be between 1 and 32767"},
        RefusalCase{"RateLow16BitsZero", [](SimulatorSettings& s) { s.nFrameRate = 131072; },
                    StartOutcome::FrameRateUnusable,
                    "Frames Rate (Hz) has to be between 1 and 32767"},
        RefusalCase{"Delay", [](SimulatorSettings& s) { s.nDelay = 1000; },
                    StartOutcome::DelayOutOfRange, "Delay (ms) has to be between 0 and 999"},
        RefusalCase{"RemotePort", [](SimulatorSettings& s) { s.nRemotePort = 70000; },
                    StartOutcome::RemotePortOutOfRange,
                    "Remote UDP port 70000 has to be between 0 and 65535"},
        RefusalCase{"LocalPortOutOfRange", [](SimulatorSettings& s) { s.nLocalPort = 65536; },
                    StartOutcome::CannotBind, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorControl, AStartOnAPortInUseStaysStoppedSilently) {
    // Holds a port the system chose and listens on it until the end of the test, so the start that
    // follows meets a port that is really taken.
    CSocket holder;
    ASSERT_TRUE(holder.Create(0, CSocket::Type::Stream));
    ASSERT_TRUE(holder.Listen(5));
    settings.nLocalPort = holder.LocalPort();
    const StartResult result = CreateAndStart();
    EXPECT_EQ(result.outcome, StartOutcome::CannotBind);
    // With no message and no log line, the system error is what tells the caller why the start
    // failed.
    EXPECT_EQ(result.nSystemError, EADDRINUSE);
    EXPECT_EQ(result.strMessage, "");
    EXPECT_FALSE(IsStarted(*doc));
    EXPECT_THAT(Lines(), IsEmpty());
}

// The last member is the expectation: whether a started simulator has a UDP socket. The start
// itself must succeed in every case, with or without one.
struct UdpCase {
    bool unicast;
    std::int32_t remotePort;
    int addressFields;
    bool sender;
};

void PrintTo(const UdpCase& c, std::ostream* os) {
    *os << (c.unicast ? "unicast" : "no unicast") << ", port " << c.remotePort << ", "
        << c.addressFields << " address fields";
}

class UdpSender : public SimulatorControl, public ::testing::WithParamInterface<UdpCase> {};

TEST_P(UdpSender, ExistsOnlyWithUnicastAPortAndAnAddress) {
    settings.bUdpUnicast = GetParam().unicast;
    settings.nRemotePort = GetParam().remotePort;
    settings.nRemoteAddressFields = GetParam().addressFields;
    // The address is packed with its first number in the highest byte: 0x0A leads the dotted text
    // and 0x02 ends it. Without filled fields it is 0, as in an empty form.
    settings.dwRemoteAddress = GetParam().addressFields ? 0x0A000102 : 0;
    ASSERT_TRUE(CreateAndStart().Started());
    EXPECT_EQ(doc->m_pUdpSocket != nullptr, GetParam().sender);
    if (GetParam().sender) {
        EXPECT_EQ(doc->m_strUdpAddress, "10.0.1.2");
        EXPECT_EQ(doc->m_nUdpPort, GetParam().remotePort);
    }
    StopSimulator(*doc, settings);
    EXPECT_EQ(doc->m_pUdpSocket, nullptr);
}

// One filled address field is enough for a sender, while none is not. Remote port 0 is within the
// accepted range and so does not refuse the start, but it gives no sender either.
INSTANTIATE_TEST_SUITE_P(SimulatorControl, UdpSender,
                         ::testing::Values(UdpCase{true, 4713, 4, true},
                                           UdpCase{true, 4713, 1, true}, UdpCase{true, 0, 4, false},
                                           UdpCase{true, 4713, 0, false},
                                           UdpCase{false, 4713, 4, false}));

TEST_F(SimulatorControl, StartThenStopLogsAndClosesEverything) {
    doc->OnNewDocument();
    ASSERT_TRUE(CreateAndStart().Started());
    EXPECT_TRUE(IsStarted(*doc));
    // Read now, because the stop below closes the listening socket.
    const int port = doc->m_pListenSocket->LocalPort();
    doc->m_bSendData = true;
    // The set is rebuilt while the simulator runs. The expected log has no line for it, and the
    // stop must still close everything.
    CreatePMUSet(*doc, settings);
    StopSimulator(*doc, settings);
    EXPECT_FALSE(IsStarted(*doc));
    EXPECT_FALSE(doc->m_bSendData);
    EXPECT_TRUE(doc->m_arrSessions.empty());
    EXPECT_EQ(doc->m_pUdpSocket, nullptr);
    // No socket may stay registered with the loop once the simulator has stopped.
    EXPECT_TRUE(loop.Empty());
    // The log shows the configured port, 0, and not the one the system assigned; the last check
    // confirms that a real port was bound.
    EXPECT_THAT(Lines(), ElementsAre("Opened listening socket 0 ...", "Simulator started",
                                     "Closed listening socket 0", "Simulator stopped"));
    EXPECT_NE(port, 0);
}

}  // namespace

namespace {

// The error text doubles as the expected result: an empty one means that StationOf returns true.
struct StationOfCase {
    const char* name;
    std::function<void(SimulatorSettings&)> change;
    std::string error;  // empty: a station is made
};

void PrintTo(const StationOfCase& c, std::ostream* os) {
    *os << c.name;
}

class StationOfSettings : public ::testing::TestWithParam<StationOfCase> {};

TEST_P(StationOfSettings, MakesTheStreamStartWouldRun) {
    SimulatorSettings settings;
    GetParam().change(settings);
    StationFile station;
    std::string error;
    // Ties the return value to the text, so a failure without a reason or a success with a
    // leftover message would both be caught.
    EXPECT_EQ(StationOf(settings, station, error), GetParam().error.empty());
    EXPECT_EQ(error, GetParam().error);
}

// The limits match those of a start, but a local port out of range gets a message here, where
// StartSimulator reports CannotBind with empty text.
INSTANTIATE_TEST_SUITE_P(
    SimulatorControl, StationOfSettings,
    ::testing::Values(StationOfCase{"Defaults", [](SimulatorSettings&) {}, ""},
                      StationOfCase{"NoPmu", [](SimulatorSettings& s) { s.nPMUCount = 0; },
                                    "Number of PMU has to be between 1 and 139 "},
                      StationOfCase{"TooManyPmus", [](SimulatorSettings& s) { s.nPMUCount = 140; },
                                    "Number of PMU has to be between 1 and 139 "},
                      StationOfCase{"RateAboveDataRate",
                                    [](SimulatorSettings& s) { s.nFrameRate = 32768; },
                                    "Frames Rate (Hz) has to be between 1 and 32767"},
                      StationOfCase{"PortOutOfRange",
                                    [](SimulatorSettings& s) { s.nLocalPort = 70000; },
                                    "Local TCP port 70000 has to be between 0 and 65535"}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel's defaults written out are the documented default station.
TEST(StationOf, ThePanelsStreamIsTheDefaultExample) {
    StationFile made;
    std::string error;
    ASSERT_TRUE(StationOf(SimulatorSettings{}, made, error)) << error;
    StationFile example;
    ASSERT_TRUE(
        LoadStationFile(ORVANE_SOURCE_DIR "/docs/examples/default-2005.json", example, error))
        << error;
    // Compares the whole station, so a changed panel default has to be matched in the example file
    // and the other way round.
    EXPECT_EQ(made, example);
}

// Over a loaded station, the form's rate, ports and transport win, as the
// headless options do; its PMUs stay.
TEST(StationOf, TheFormsValuesOverrideALoadedStation) {
    auto loaded = std::make_shared<StationFile>();
    std::string error;
    ASSERT_TRUE(
        LoadStationFile(ORVANE_SOURCE_DIR "/docs/examples/substation-2011.json", *loaded, error))
        << error;
    SimulatorSettings settings;
    // Applied before the form's values are set, so the assignments below play the part of a user
    // who edits the form after loading.
    ApplyStation(loaded, settings);
    settings.nFrameRate = 120;
    settings.nLocalPort = 5000;
    settings.bUdpUnicast = true;
    settings.dwRemoteAddress = 0x0A000005;
    settings.nRemotePort = 6000;
    StationFile made;
    ASSERT_TRUE(StationOf(settings, made, error)) << error;
    // The PMUs and the version come from the file and have to survive, while the rate, ports and
    // transport below come from the form.
    EXPECT_EQ(made.pmus, loaded->pmus);
    EXPECT_EQ(made.version, loaded->version);
    EXPECT_EQ(made.dataRate, 120);
    EXPECT_EQ(made.tcpPort, 5000);
    EXPECT_TRUE(made.udp);
    EXPECT_EQ(made.udpAddress, "10.0.0.5");
    EXPECT_EQ(made.udpPort, 6000);
}

}  // namespace

namespace {

// One writer of some bits of PMU.001's STAT: the value it writes at step i,
// and the bits it alone changes.
struct StatWriter {
    // The bits function has to stay within mask and to differ between neighbouring steps. If it
    // did not, a restored old value would look like the current one.
    std::uint16_t mask;
    std::function<void(CSimulatorDoc&, std::uint32_t i)> write;
    std::function<std::uint16_t(std::uint32_t i)> bits;  // what write(i) leaves under mask
};

struct StatRaceCase {
    const char* name;
    StatWriter a;
    StatWriter b;
};

void PrintTo(const StatRaceCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets the flag on odd steps and clears it on even ones, so an old value put back is the opposite
// of what is expected.
StatWriter DataErrorFlag() {
    return {
        stat::kDataError,
        [](CSimulatorDoc& doc, std::uint32_t i) { SetStatFlag(doc, 0, stat::kDataError, i & 1); },
        [](std::uint32_t i) { return static_cast<std::uint16_t>(i & 1 ? stat::kDataError : 0); }};
}
// The streaming thread's side: the clock quality, sync error and bits 8-6 (2011).
StatWriter ClockQualityMarks() {
    // Runs the time quality through 1 to 7, which fits its three bits, and flips the sync error on
    // each step. Step 3 gives quality 4 with the sync error set, step 8 gives quality 2 without
    // it.
    const auto quality = [](std::uint32_t i) {
        return ClockQuality{15, static_cast<std::uint16_t>(1 + i % 7), (i & 1) != 0};
    };
    return {
        static_cast<std::uint16_t>(stat::kSyncError | stat::kPmuTimeQualityMask),
        [quality](CSimulatorDoc& doc, std::uint32_t i) { ApplyClockQuality(doc, quality(i)); },
        [quality](std::uint32_t i) {
            const ClockQuality q = quality(i);
            return static_cast<std::uint16_t>((q.syncError ? stat::kSyncError : 0) |
                                              (q.statTimeQuality << stat::kPmuTimeQualityShift));
        }};
}
// Steps through 0 to 3, the values a two-bit field can hold; the expected bits are shifted to
// where the field sits in the word.
StatWriter UnlockedTime() {
    return {stat::kUnlockedTimeMask,
            [](CSimulatorDoc& doc, std::uint32_t i) { SetUnlockedTime(doc, 0, i % 4); },
            [](std::uint32_t i) {
                return static_cast<std::uint16_t>((i % 4) << stat::kUnlockedTimeShift);
            }};
}
// Needs no shift, since the trigger reason occupies the lowest bits of the word.
StatWriter TriggerReason() {
    return {stat::kTriggerReasonMask,
            [](CSimulatorDoc& doc, std::uint32_t i) { SetTriggerReason(doc, 0, i % 8); },
            [](std::uint32_t i) { return static_cast<std::uint16_t>(i % 8); }};
}

class StatRace : public ::testing::TestWithParam<StatRaceCase> {};

}  // namespace

// Each writer finds its own bits as it left them before every write: a change
// of the other thread's made from a stale word would have put back old ones.
TEST_P(StatRace, NoChangeOfEitherThreadIsLost) {
    const StatRaceCase& c = GetParam();
    // The check of one writer is valid only if the other has no business in its bits, so
    // overlapping masks would make the counts meaningless.
    ASSERT_EQ(c.a.mask & c.b.mask, 0);
    CSimulatorDoc doc;
    SimulatorSettings settings;
    settings.nProtocolVersion = frame::kVersion2011;
    CreatePMUSet(doc, settings);
    // A lost change needs the other thread's write between one load and its
    // store, a few instructions apart: many writes, started together.
    constexpr std::uint32_t kWrites = 4000000;
    // Both threads wait here until the other has arrived; otherwise one could finish many writes
    // before the second began.
    std::latch start(2);
    // Runs one writer and counts how often its bits were not what its previous write left. Step 0
    // is written without a check, as there is no earlier write to compare with. Each thread gets
    // its own counter, so counting needs no synchronization.
    const auto hammer = [&doc, &start](const StatWriter& w, std::uint32_t& lost) {
        start.arrive_and_wait();
        w.write(doc, 0);
        for (std::uint32_t i = 1; i < kWrites; ++i) {
            // The mask hides the other thread's bits, which may change at any moment. What remains
            // can differ from step i - 1 only if the other thread overwrote it.
            if ((doc.m_arrPMU[0]->m_wStat.load() & w.mask) != w.bits(i - 1)) {
                ++lost;
            }
            w.write(doc, i);
        }
        // The last write has no following pass to check it, so it is checked here.
        if ((doc.m_arrPMU[0]->m_wStat.load() & w.mask) != w.bits(kWrites - 1)) {
            ++lost;
        }
    };
    std::uint32_t lostA = 0;
    std::uint32_t lostB = 0;
    // One writer runs on a new thread and the other on this one. The join comes before the
    // counters are read, which makes the reads free of a race and keeps the captured locals alive
    // long enough.
    std::thread other([&] { hammer(c.b, lostB); });
    hammer(c.a, lostA);
    other.join();
    EXPECT_EQ(lostA, 0u);
    EXPECT_EQ(lostB, 0u);
}

// The first pair sets a single flag against a change that spans two fields; the second pairs two
// multi-bit fields of the same word.
INSTANTIATE_TEST_SUITE_P(SimulatorControl, StatRace,
                         ::testing::Values(StatRaceCase{"FlagAgainstClockQuality", DataErrorFlag(),
                                                        ClockQualityMarks()},
                                           StatRaceCase{"UnlockedTimeAgainstTriggerReason",
                                                        UnlockedTime(), TriggerReason()}),
                         [](const auto& info) { return std::string(info.param.name); });
