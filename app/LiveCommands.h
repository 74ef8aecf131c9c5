#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scenario/Event.h"

namespace orvane {

class CSimulatorDoc;
class StatsSampler;

// The run-time controls of the control panel as lines of text: STAT flags,
// unlocked time and trigger reason of one PMU, the time-quality code and the
// output signal; a leap second; and an event of the scenario fired now.
enum class LiveVerb {
    Blank,
    Invalid,
    Flag,
    Unlocked,
    Trigger,
    TimeQuality,
    Signal,
    Leap,
    Event,
    Status,
    Stats,
    Help
};

struct LiveCommand {
    LiveVerb verb = LiveVerb::Blank;
    std::int32_t pmu = 0;    // 1-based, for Flag, Unlocked and Trigger
    std::uint16_t flag = 0;  // the STAT bit, for Flag
    bool on = false;         // for Flag
    std::int32_t value = 0;  // for Unlocked, Trigger, TimeQuality and Signal
    // For Leap (on: announce, off: withdraw): the SOC of the midnight after the
    // leap second, or with leapRelative the seconds from now to it; deleted or
    // inserted.
    std::int64_t leapAt = 0;
    bool leapRelative = false;
    bool leapDelete = false;
    std::optional<scenario::Event> event;  // for Event
    std::string error;                     // for Invalid: what is wrong with the line
};

// Reads one line; words are separated by blanks or tabs. Whether the PMU
// exists is decided when the command is carried out.
LiveCommand ParseLiveCommand(std::string_view line);

// Carries out a command on the document's PMU set and parameters, as the
// panel's handlers do, and returns the answer line: "ok ..." or "error: ...";
// empty for a blank line. Runs on the thread that owns the PMU set (the
// user-interface thread); each STAT word is written as one whole store.
// stats answers with the sampler's next line.
std::string ApplyLiveCommand(const LiveCommand& command, CSimulatorDoc& doc, StatsSampler& stats);

// Reads a line and carries it out.
std::string AnswerLiveLine(std::string_view line, CSimulatorDoc& doc, StatsSampler& stats);

// The commands as --help and the help command list them.
std::string LiveCommandsHelp();

}  // namespace orvane
