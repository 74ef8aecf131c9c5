// What each kind of stream does about each command: the answer, the data
// switch and the log line, as one pure function says it for the single stream
// and the fleet alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/CommandAnswer.h"

namespace orvane {
namespace {

// The two IDCODEs differ so that an answer shows whether it echoes the command or carries the
// stream's own.
constexpr std::uint16_t kAskedId = 77;  // the command's IDCODE
constexpr std::uint16_t kOwnId = 1234;  // the stream's own

// The panel's 2005 stream echoes the command's IDCODE; the others send their own.
const CommandStream kPanel2005{false, frame::kVersion, std::nullopt};
// In these rows the leading flag is what lets a 2005 stream answer commands 3 and 4 with Header
// and Config-1; where it is false they are only logged. The last field is the stream's own IDCODE,
// and std::nullopt there makes answers echo the command's.
const CommandStream kStation2005{true, frame::kVersion, kOwnId};
const CommandStream kStream2011{true, frame::kVersion2011, kOwnId};
// Differs from the panel's stream only in having its own IDCODE, so its Config-2 answer carries
// 1234 where the panel's carries 77.
const CommandStream kFleet2005{false, frame::kVersion, kOwnId};

struct ObeyCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    CommandStream stream;
    ReceivedCommand command;
    CommandAsker who;
    std::optional<AnswerFrame> answer;
    // Compared only when an answer is expected; rows without one put 0 here, which is never looked
    // at.
    std::uint16_t answerIdCode;
    DataChange data;
    // std::nullopt means that the command must leave no line in the log at all, which is not the
    // same as an empty line.
    std::optional<std::string> line;
};

class ObeyCommandTest : public ::testing::TestWithParam<ObeyCase> {};

// Calls the function once and compares every part of the outcome. It needs no socket, document or
// clock, because the outcome is a returned value that the caller then carries out.
TEST_P(ObeyCommandTest, AnswerSwitchAndLine) {
    const ObeyCase& c = GetParam();
    const CommandOutcome outcome = ObeyCommand(c.command, c.stream, c.who);
    EXPECT_EQ(outcome.answer, c.answer);
    if (outcome.answer) {
        EXPECT_EQ(outcome.answerIdCode, c.answerIdCode);
    }
    EXPECT_EQ(outcome.data, c.data);
    EXPECT_EQ(outcome.logLine, c.line);
}

// Builds a command that always carries kAskedId. By default its CHK is good and it has no extended
// data; the last argument is the number of bytes of such data.
ReceivedCommand Cmd(std::uint16_t cmd, bool chkGood = true, std::size_t extended = 0) {
    return {kAskedId, cmd, chkGood, extended};
}

const CommandAsker kNobody{};
const CommandAsker kFleetPdc{"Stream 4: ", " from PDC 127.0.0.1:5000"};
const CommandAsker kUdp{"", " from UDP 127.0.0.1:4713"};

constexpr auto kNone = DataChange::None;

// The same command is repeated across streams to show what decides the result. Command 6 brings
// Config-3 only on a 2011 stream; on 2005 ones it is logged as an Extended frame command and not
// answered. The panel's stream passes over commands 7 and 8 without a line, while a station's logs
// an unknown one in hexadecimal, 0x0077. Extended data is reported by its length, and 3 bytes are
// noted as not being whole 16-bit words. Only commands 1 and 2 touch the data switch, and neither
// is answered with a frame.
INSTANTIATE_TEST_SUITE_P(
    Commands, ObeyCommandTest,
    ::testing::Values(
        ObeyCase{"Panel2005DataOff", kPanel2005, Cmd(1), kNobody, std::nullopt, 0, DataChange::Off,
                 "Received Disable Real-time Data command"},
        ObeyCase{"Panel2005DataOnWithBadChk", kPanel2005, Cmd(2, false), kNobody, std::nullopt, 0,
                 DataChange::On, "Received Enable Real-time Data command"},
        ObeyCase{"Panel2005HeaderOnlyLogged", kPanel2005, Cmd(3), kNobody, std::nullopt, 0, kNone,
                 "Received Send Header file command"},
        ObeyCase{"Panel2005Config1OnlyLogged", kPanel2005, Cmd(4), kNobody, std::nullopt, 0, kNone,
                 "Received Send Config-1 file command"},
        ObeyCase{"Panel2005Config2EchoesTheCommandsIdCode", kPanel2005, Cmd(5), kNobody,
                 AnswerFrame::Config2, kAskedId, kNone, "Received Send Config-2 file command"},
        ObeyCase{"Panel2005Command6OnlyLogged", kPanel2005, Cmd(6), kNobody, std::nullopt, 0, kNone,
                 "Received Send Extended frame command"},
        ObeyCase{"Panel2005ExtendedIgnored", kPanel2005, Cmd(8, true, 4), kNobody, std::nullopt, 0,
                 kNone, std::nullopt},
        ObeyCase{"Panel2005UnknownIgnored", kPanel2005, Cmd(7), kNobody, std::nullopt, 0, kNone,
                 std::nullopt},
        ObeyCase{"Panel2005FromUdp", kPanel2005, Cmd(5), kUdp, AnswerFrame::Config2, kAskedId,
                 kNone, "Received Send Config-2 file command from UDP 127.0.0.1:4713"},
        ObeyCase{"Station2005Header", kStation2005, Cmd(3), kNobody, AnswerFrame::Header, kOwnId,
                 kNone, "Received Send Header file command"},
        ObeyCase{"Station2005Config1", kStation2005, Cmd(4), kNobody, AnswerFrame::Config1, kOwnId,
                 kNone, "Received Send Config-1 file command"},
        ObeyCase{"Station2005Config2WithItsOwnIdCode", kStation2005, Cmd(5), kNobody,
                 AnswerFrame::Config2, kOwnId, kNone, "Received Send Config-2 file command"},
        ObeyCase{"Station2005Command6IsNoConfig3", kStation2005, Cmd(6), kNobody, std::nullopt, 0,
                 kNone, "Received Send Extended frame command"},
        ObeyCase{"Station2005Unknown", kStation2005, Cmd(0x77), kNobody, std::nullopt, 0, kNone,
                 "Received unknown command 0x0077"},
        ObeyCase{"Stream2011Config3", kStream2011, Cmd(6), kNobody, AnswerFrame::Config3, kOwnId,
                 kNone, "Received Send Config-3 file command"},
        ObeyCase{"Stream2011ExtendedOddBadChk", kStream2011, Cmd(8, false, 3), kNobody,
                 std::nullopt, 0, kNone,
                 "Received Extended frame command, 3 bytes of data (not whole 16-bit words), "
                 "bad CHK"},
        ObeyCase{"Stream2011Extended", kStream2011, Cmd(8, true, 4), kNobody, std::nullopt, 0,
                 kNone, "Received Extended frame command, 4 bytes of data"},
        ObeyCase{"Fleet2005HeaderOnlyLogged", kFleet2005, Cmd(3), kFleetPdc, std::nullopt, 0, kNone,
                 "Stream 4: Received Send Header file command from PDC 127.0.0.1:5000"},
        ObeyCase{"Fleet2005Config2WithItsOwnIdCode", kFleet2005, Cmd(5), kFleetPdc,
                 AnswerFrame::Config2, kOwnId, kNone,
                 "Stream 4: Received Send Config-2 file command from PDC 127.0.0.1:5000"},
        ObeyCase{"FleetDataOn", kStream2011, Cmd(2), kFleetPdc, std::nullopt, 0, DataChange::On,
                 "Stream 4: Received Enable Real-time Data command from PDC 127.0.0.1:5000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
