#include "engine/CommandAnswer.h"

#include <cstdio>

#include "engine/CommandLog.h"

namespace orvane {
namespace {

// IEEE C37.118.2: CMD 8 is an extended frame, its data 16-bit words between
// CMD and CHK.
std::string ExtendedLine(const ReceivedCommand& command) {
    return "Received Extended frame command, " + std::to_string(command.extendedSize) +
           " bytes of data" + (command.extendedSize % 2 != 0 ? " (not whole 16-bit words)" : "") +
           (command.chkGood ? "" : ", bad CHK");
}

std::string UnknownLine(std::uint16_t cmd) {
    char line[64];
    std::snprintf(line, sizeof line, "Received unknown command 0x%04X", cmd);
    return line;
}

}  // namespace

CommandOutcome ObeyCommand(const ReceivedCommand& command, const CommandStream& stream,
                           const CommandAsker& who) {
    CommandOutcome outcome;
    outcome.answerIdCode = stream.idCode.value_or(command.idCode);
    std::optional<std::string> line;
    if (const char* known = CommandLogLine(command.cmd)) {
        line = known;
    }
    switch (command.cmd) {
        case 1:
            outcome.data = DataChange::Off;
            break;
        case 2:
            outcome.data = DataChange::On;
            break;
        case 5:
            outcome.answer = AnswerFrame::Config2;
            break;
        case 3:
            if (stream.answersEveryCommand) {
                outcome.answer = AnswerFrame::Header;
            }
            break;
        case 4:
            // CFG-1 says what the stream can send: every channel, at the rate it runs.
            if (stream.answersEveryCommand) {
                outcome.answer = AnswerFrame::Config1;
            }
            break;
        case 6:
            // CFG-3 exists from 2011 on; to a 2005 stream CMD 6 stays the
            // extended frame command it was.
            if (stream.answersEveryCommand && stream.version == frame::kVersion2011) {
                line = "Received Send Config-3 file command";
                outcome.answer = AnswerFrame::Config3;
            }
            break;
        case 8:
            if (stream.answersEveryCommand) {
                line = ExtendedLine(command);
            }
            break;
        default:
            if (stream.answersEveryCommand) {
                line = UnknownLine(command.cmd);
            }
            break;
    }
    if (line) {
        outcome.logLine = who.prefix + *line + who.from;
    }
    return outcome;
}

}  // namespace orvane
