/*
 * Runs a real simulator and a PDC client over TCP in one process and checks what the simulator
 * logs, sends and records for the commands it receives. PdcConversation starts the simulator; a
 * test then connects, sends command frames and calls Pump, which runs the notification loop until
 * a condition holds. The simulator's work is done inside that loop, so a test has to pump before
 * it looks at the log, the document's fields or the answer. The log line of a command serves as
 * the usual sign that it has been handled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <ostream>

#include <mutex>

#include "engine/ConfigFrame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "platform/NotificationLoop.h"
#include "support/Hex.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A simulator started on a free port, its notices run by a poll loop on the
// test's thread, its log lines recorded without their stamp.
class PdcConversation : public ::testing::Test {
  protected:
    void SetUp() override {
        // The loop is installed before the simulator starts, because the sockets opened by
        // StartSimulator report through it.
        SetNotificationLoop(&loop);
        // Port 0 lets the system choose a free port, so runs do not collide; the number actually
        // bound is read back from the listening socket below.
        settings.nLocalPort = 0;
        settings.bUdpUnicast = false;
        CreatePMUSet(*doc, settings);
        ASSERT_TRUE(StartSimulator(*doc, settings).Started());
        port = doc->m_pListenSocket->LocalPort();
        // Drops the lines logged while starting, so that tests can count lines from zero.
        ClearLines();
    }
    void TearDown() override {
        // The document is destroyed while its loop is still installed, and the check that follows
        // shows that it left nothing registered there. Only then is the loop taken away.
        doc.reset();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
    }

    std::unique_ptr<PdcClient> Connect() { return ConnectPdc(loop, *doc, port); }
    // Returns false if the condition does not come true within the limit, so a missing answer
    // fails the test instead of hanging it.
    bool Pump(const std::function<bool()>& done) { return loop.RunUntil(done, 5000); }
    std::vector<std::string> Lines() { return log.Lines(); }
    void ClearLines() { log.Clear(); }
    static std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    }

    // Declared before doc and therefore destroyed after it, so the loop outlives the simulator
    // even if TearDown did not reset the document.
    PollLoop loop;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    std::uint16_t port = 0;
    LogRecorder log;
};

}  // namespace

TEST_F(PdcConversation, Command5AnswersWithTheCfg2OfTheCurrentSet) {
    auto pdc = Connect();
    ASSERT_TRUE(pdc->Send(CommandFrame(7, 5)));
    ASSERT_TRUE(Pump([&] { return Lines().size() == 1; }));
    const auto cfg = pdc->ReadFrame();
    // One PMU of this shape takes 470 bytes and the rest of the frame 24, which makes 494, or 01
    // EE in the size field.
    ASSERT_EQ(cfg.size(), 494u);
    EXPECT_EQ(Hex(std::span(cfg).first(6)), "AA 31 01 EE 00 07");
    EXPECT_EQ(doc->m_nIdCode, 7);
    // Byte for byte what the builder makes, but for the time stamp.
    std::vector<std::uint8_t> expected(131072);
    // The SOC is set when the answer is made and cannot be known beforehand, so it is taken from
    // the received frame at offset 6 and the expected frame is built with it.
    const std::uint32_t soc = frame::GetU32(&cfg[6]);
    ASSERT_EQ(BuildConfigFrame(expected, doc->m_arrPMU, {7, soc, 1000000, 30}), 494u);
    EXPECT_EQ(Hex(cfg), Hex(std::span(expected).first(494)));
    EXPECT_THAT(Lines(), ElementsAre("Received Send Config-2 file command"));
}

// Each write to a PDC goes out at once (TCP_NODELAY), so that a small one (a
// frame, or the part of a split frame) is never held back for the peer's
// delayed acknowledgement, and each write is its own segment.
TEST_F(PdcConversation, APdcConnectionWritesWithoutWaitingForAcknowledgements) {
    auto pdc = Connect();
    ASSERT_EQ(doc->m_arrSessions.size(), 1u);
    int on = 0;
    socklen_t length = sizeof on;
    // Asks the simulator's end of the connection, not the client's: the option acts only on the
    // socket that writes.
    ASSERT_EQ(::getsockopt(doc->m_arrSessions.front()->pSocket->Handle(), IPPROTO_TCP, TCP_NODELAY,
                           &on, &length),
              0);
    EXPECT_NE(on, 0);
}

TEST_F(PdcConversation, Cfg2SizeFollowsTheSet) {
    auto pdc = Connect();
    // 139 PMUs give 24 + 139 x 470 = 65354 bytes, the largest set that fits a 16-bit size; an
    // empty set still gives a frame of 24 bytes. The set is replaced while the PDC stays
    // connected.
    for (const auto& [count, size] : {std::pair{139, 65354u}, std::pair{0, 24u}}) {
        settings.nPMUCount = count;
        CreatePMUSet(*doc, settings);
        // Cleared in each round, or the line of the previous round would satisfy the wait below
        // before the new command is answered.
        ClearLines();
        ASSERT_TRUE(pdc->Send(CommandFrame(1, 5)));
        ASSERT_TRUE(Pump([&] { return Lines().size() == 1; }));  // answered
        const auto cfg = pdc->ReadFrame();
        ASSERT_EQ(cfg.size(), size) << count << " PMUs";
        EXPECT_EQ(frame::GetU16(&cfg[2]), size);
        EXPECT_EQ(frame::GetU16(&cfg[size - 2]), frame::ComputeCRC(std::span(cfg).first(size - 2)));
    }
}

TEST_F(PdcConversation, OneReceiveWithCommands152IsHandledInOrder) {
    auto pdc = Connect();
    // Starts as true so that command 1 has something to switch off; true at the end then means
    // that command 2 was handled after it.
    doc->m_bSendData = true;
    ASSERT_TRUE(pdc->Send(Join({CommandFrame(3, 1), CommandFrame(3, 5), CommandFrame(3, 2)})));
    ASSERT_TRUE(Pump([&] { return Lines().size() == 3; }));
    EXPECT_THAT(Lines(), ElementsAre("Received Disable Real-time Data command",
                                     "Received Send Config-2 file command",
                                     "Received Enable Real-time Data command"));
    EXPECT_TRUE(doc->m_bSendData);
    EXPECT_EQ(pdc->ReadFrame().size(), 494u);
}

TEST_F(PdcConversation, NoiseBeforeAFrameIsSkipped) {
    auto pdc = Connect();
    ASSERT_TRUE(pdc->Send(Join({{0x01, 0x02}, CommandFrame(1, 2)})));
    ASSERT_TRUE(Pump([&] { return doc->m_bSendData.load(); }));
    EXPECT_THAT(Lines(), ElementsAre("Received Enable Real-time Data command"));
}

struct SplitCase {
    const char* name;
    std::size_t split;   // bytes of the CFG-2 command in the first write
    // One byte read gives state 1, three give 2, and seven or seventeen give 3; the state is 0
    // again once the frame is complete.
    std::int32_t state;  // where the connection stands after them
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitCommand : public PdcConversation, public ::testing::WithParamInterface<SplitCase> {};

// TCP may deliver a frame in two reads: the connection keeps its start and
// obeys it when the rest arrives.
TEST_P(SplitCommand, IsObeyedWhenItsSecondPartArrives) {
    const SplitCase& c = GetParam();
    auto pdc = Connect();
    const auto frame = CommandFrame(7, 5);
    // The second part is sent only after the first has been seen in m_nRecvPos. Without that wait
    // TCP could join the two writes into one read, and the split would not be tested.
    ASSERT_TRUE(pdc->Send({frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.split)}));
    // The first part has been read, and kept: nothing is obeyed yet.
    ASSERT_TRUE(Pump([&] { return doc->m_nRecvPos == static_cast<std::int32_t>(c.split); }));
    EXPECT_EQ(doc->m_nParseState, c.state);
    EXPECT_THAT(Lines(), IsEmpty());
    ASSERT_TRUE(pdc->Send({frame.begin() + static_cast<std::ptrdiff_t>(c.split), frame.end()}));
    ASSERT_TRUE(Pump([&] { return Lines().size() == 1; }));
    EXPECT_THAT(Lines(), ElementsAre("Received Send Config-2 file command"));
    EXPECT_EQ(doc->m_nParseState, 0);
    const auto cfg = pdc->ReadFrame();
    ASSERT_EQ(cfg.size(), 494u);
    EXPECT_EQ(frame::GetU16(&cfg[4]), 7);
}

INSTANTIATE_TEST_SUITE_P(PdcConversation, SplitCommand,
                         ::testing::Values(SplitCase{"AfterTheSyncByte", 1, 1},
                                           SplitCase{"InFrameSize", 3, 2}, SplitCase{"InSoc", 7, 3},
                                           SplitCase{"BeforeTheLastChkByte", 17, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// One command and its expected outcome. The table holds command 2 with a good and a bad CHK and
// expects the same result from both, so a wrong CHK does not stop a command. Commands 0 and 7 are
// expected to leave no line and no effect.
struct CommandCase {
    std::uint16_t cmd;
    bool correctChk;
    const char* line;  // null: nothing logged
    bool sendData;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << "CMD " << c.cmd << (c.correctChk ? "" : ", bad CHK");
}

class Commands : public PdcConversation, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, LogAndEffect) {
    auto pdc = Connect();
    const CommandCase& c = GetParam();
    // A command 3 after the one under test shows when the first has been handled.
    ASSERT_TRUE(pdc->Send(Join({CommandFrame(1, c.cmd, c.correctChk), CommandFrame(1, 3)})));
    // Waits for the last line and not for a number of lines, because commands 0 and 7 log nothing
    // of their own.
    ASSERT_TRUE(Pump([&] {
        const auto l = Lines();
        return !l.empty() && l.back() == "Received Send Header file command";
    }));
    std::vector<std::string> expected;
    if (c.line != nullptr) {
        expected.push_back(c.line);
    }
    expected.push_back("Received Send Header file command");
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(doc->m_bSendData, c.sendData);
    // Nothing is ever sent but for command 5: the first bytes to arrive are
    // the answer to a probe.
    ASSERT_TRUE(pdc->Send(CommandFrame(9, 5)));
    ASSERT_TRUE(Pump([&] { return doc->m_nIdCode == 9; }));
    const auto next = pdc->ReadFrame();
    ASSERT_GE(next.size(), 6u);
    // The commands before the probe carried IDCODE 1, so an unexpected answer to one of them would
    // be read first and show 1 here instead of 9.
    EXPECT_EQ(frame::GetU16(&next[4]), 9);
}

INSTANTIATE_TEST_SUITE_P(
    PdcConversation, Commands,
    ::testing::Values(CommandCase{2, true, "Received Enable Real-time Data command", true},
                      CommandCase{2, false, "Received Enable Real-time Data command", true},
                      CommandCase{1, true, "Received Disable Real-time Data command", false},
                      CommandCase{3, true, "Received Send Header file command", false},
                      CommandCase{4, true, "Received Send Config-1 file command", false},
                      CommandCase{6, true, "Received Send Extended frame command", false},
                      CommandCase{7, true, nullptr, false}, CommandCase{0, true, nullptr, false}));

TEST_F(PdcConversation, AFrameTooShortForCmdIsNotObeyedWithAStaleCmd) {
    auto pdc = Connect();
    // Command 2 leaves CMD 2 at offset 14; a 10-byte command frame after it
    // must not be taken for a second command 2 after a command 1.
    const std::vector<std::uint8_t> shortFrame{0xAA, 0x41, 0x00, 0x0A, 0x00, 0x05, 0, 0, 0, 0};
    ASSERT_TRUE(pdc->Send(Join({CommandFrame(1, 2), CommandFrame(1, 1), shortFrame})));
    ASSERT_TRUE(Pump([&] { return Lines().size() >= 2; }));
    // One more pass after the two expected lines gives a wrongly obeyed short frame the chance to
    // log a third, which ElementsAre would then reject.
    loop.RunOnce(50);
    EXPECT_THAT(Lines(), ElementsAre("Received Enable Real-time Data command",
                                     "Received Disable Real-time Data command"));
    EXPECT_FALSE(doc->m_bSendData);
}

TEST_F(PdcConversation, NonCommandFramesOnlyRecordTheirIdCode) {
    auto pdc = Connect();
    auto dataFrame = CommandFrame(42, 2);
    // Only the type byte changes: CMD 2 is still at its offset and the CHK is not computed again.
    // The IDCODE is recorded all the same.
    dataFrame[1] = 0x01;  // a data frame, not a command
    ASSERT_TRUE(pdc->Send(dataFrame));
    // No line is logged for such a frame, so the recorded IDCODE is the only sign that it has been
    // read.
    ASSERT_TRUE(Pump([&] { return doc->m_nIdCode == 42; }));
    EXPECT_THAT(Lines(), IsEmpty());
    EXPECT_FALSE(doc->m_bSendData);
}

TEST_F(PdcConversation, ASecondPdcTakesOverAndKeepsRealTimeData) {
    auto first = Connect();
    ASSERT_TRUE(first->Send(CommandFrame(1, 2)));
    ASSERT_TRUE(Pump([&] { return doc->m_bSendData.load(); }));
    auto second = Connect();
    // The simulator serves one PDC at a time: accepting the second closes the first, but the data
    // switch set by the first stays on.
    EXPECT_TRUE(first->SeesClose());
    EXPECT_TRUE(doc->m_bSendData);
    ASSERT_TRUE(second->Send(CommandFrame(2, 5)));
    ASSERT_TRUE(Pump([&] { return doc->m_nIdCode == 2; }));
    EXPECT_EQ(second->ReadFrame().size(), 494u);
}

TEST_F(PdcConversation, APdcThatClosesLeavesTheSimulatorServing) {
    auto gone = Connect();
    ASSERT_TRUE(gone->Send(CommandFrame(1, 5)));
    // Closes without reading the answer, so the simulator has to handle a command whose sender is
    // already leaving.
    gone->Close();
    ASSERT_TRUE(Pump([&] { return Lines().size() == 1; }));
    loop.RunOnce(50);  // the close notice: no more receives, no crash
    auto next = Connect();
    ASSERT_TRUE(next->Send(CommandFrame(3, 5)));
    ASSERT_TRUE(Pump([&] { return doc->m_nIdCode == 3; }));
    EXPECT_EQ(next->ReadFrame().size(), 494u);
}

TEST_F(PdcConversation, StopClosesThePdcConnectionAndLogs) {
    auto pdc = Connect();
    StopSimulator(*doc, settings);
    EXPECT_TRUE(pdc->SeesClose());
    EXPECT_EQ(doc->m_pListenSocket, nullptr);
    EXPECT_TRUE(doc->m_arrSessions.empty());
    EXPECT_THAT(Lines(), ElementsAre("Closed listening socket 0", "Simulator stopped"));
}

TEST_F(PdcConversation, TsharkDecodesTheCapturedCfg2Frames) {
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "needs root and Wireshark's tshark and dumpcap";
    }
    // Capturing starts before the client connects, so that tshark sees the connection from its
    // first packet.
    LoopbackCapture capture("tcp port " + std::to_string(port));
    ASSERT_TRUE(capture.Running());
    auto pdc = Connect();
    long expectedBytes = 0;
    for (const int count : {1, 139}) {
        settings.nPMUCount = count;
        CreatePMUSet(*doc, settings);
        ClearLines();
        ASSERT_TRUE(pdc->Send(CommandFrame(7, 5)));
        ASSERT_TRUE(Pump([&] { return Lines().size() == 1; }));
        const auto cfg = pdc->ReadFrame();
        ASSERT_EQ(cfg.size(), ConfigFrameSizeFor(count));
        // The sum of both answers tells Stop how much traffic the capture file should hold before
        // it is decoded.
        expectedBytes += static_cast<long>(cfg.size());
    }
    const std::string& file = capture.Stop(expectedBytes);

    // The port is picked at run time, so tshark has to be told to decode it as synphasor. The
    // columns of a row follow the order of the field list: row[0] is the frame type and row[4] the
    // malformed mark.
    const auto rows = TsharkFields(file, "tcp.port==" + std::to_string(port) + ",synphasor",
                                   {"synphasor.frtype", "synphasor.frsize", "synphasor.conf.numpmu",
                                    "synphasor.checksum.status", "_ws.malformed"});
    // The two commands and the two answers, in order.
    std::vector<std::vector<std::string>> answers;
    for (const auto& row : rows) {
        EXPECT_EQ(row[4], "") << "malformed frame";
        if (row[0] == "0x0003") {  // configuration frame 2
            answers.push_back(row);
        }
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0][1], "494");
    EXPECT_EQ(answers[0][2], "1");
    EXPECT_EQ(answers[0][3], "1");  // checksum good
    EXPECT_EQ(answers[1][1], "65354");
    EXPECT_EQ(answers[1][2], "139");
    EXPECT_EQ(answers[1][3], "1");
}
