#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/CommandCutter.h"
#include "engine/Frame.h"

namespace orvane {

// The stream a command frame reaches, as far as its answer depends on it.
struct CommandStream {
    // Header, CFG-1, CFG-3, extended and unknown commands are answered (or
    // logged in full): a 2011 stream or a station file's, of either version.
    // Otherwise the stream is of the panel's 2005 shape and only logs the
    // header, CFG-1 and extended frame commands.
    bool answersEveryCommand = false;
    std::uint8_t version = frame::kVersion;
    // The IDCODE of the stream's own frames, which its answers carry too;
    // none: the answer repeats the command's IDCODE, as the panel's 2005
    // single stream always has.
    std::optional<std::uint16_t> idCode;
};

// Who sent the command, as its log line names them.
struct CommandAsker {
    std::string prefix;  // "Stream 3: " in a fleet, else empty
    std::string from;    // " from PDC a.b.c.d:port", " from UDP a.b.c.d:port" or empty
};

enum class AnswerFrame { Header, Config1, Config2, Config3 };
enum class DataChange { None, Off, On };

// What a stream does about one command frame. The caller builds and sends the
// answer, sets the data switch of whoever asked and writes the line.
struct CommandOutcome {
    std::optional<AnswerFrame> answer;
    std::uint16_t answerIdCode = 0;  // the IDCODE the answer's frames carry
    DataChange data = DataChange::None;
    std::optional<std::string> logLine;
};

CommandOutcome ObeyCommand(const ReceivedCommand& command, const CommandStream& stream,
                           const CommandAsker& who);

}  // namespace orvane
