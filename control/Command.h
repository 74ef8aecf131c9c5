#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scenario/Event.h"

namespace orvane::control {

// What a live command does. The first group acts on streams (the one named
// by `stream K`, or every stream of the process); the second reports on the
// process or on one stream.
enum class Verb {
    Flag,         // a STAT flag of one PMU
    Unlocked,     // STAT bits 5-4 of one PMU
    Trigger,      // STAT bits 3-0 of one PMU
    TimeQuality,  // the time-quality code of every frame
    Signal,       // the output signal
    Leap,         // announce or withdraw a leap second
    Event,        // fire a scenario event now
    Data,         // let the data frames go, or hold them, whatever the PDCs ask
    Scenario,     // load a scenario, start its timeline afresh, or clear it
    Status,
    Pdc,  // one PDC of one stream
    Stats,
    Values,  // the measurements of one stream's latest data frame
    Help,
};

enum class ScenarioAction { Load, Start, Clear };

// One live command, read and checked; whether a stream or PMU it names exists
// is decided when it is carried out.
struct Command {
    Verb verb = Verb::Help;
    // `stream K`: that stream alone (its fleet-wide number); none: every
    // stream, for Status, Stats and Help the process, for Values the first
    // stream.
    std::optional<std::int64_t> stream;
    std::int32_t pmu = 0;    // 1-based, for Flag, Unlocked and Trigger
    std::uint16_t flag = 0;  // the STAT bit, for Flag
    bool on = false;         // for Flag and Data; for Leap: announce (off: withdraw)
    std::int32_t value = 0;  // for Unlocked, Trigger, TimeQuality and Signal
    // For Leap: the SOC of the midnight after the leap second, or with
    // leapRelative the seconds from now to it; deleted or inserted.
    std::int64_t leapAt = 0;
    bool leapRelative = false;
    bool leapDelete = false;
    std::optional<scenario::Event> event;  // for Event
    // For Scenario. Load reads the file named on a command line, or takes
    // the scenario a JSON request carries (its replay files are read from
    // the folder that HTTP requests may name files in).
    ScenarioAction scenarioAction = ScenarioAction::Load;
    std::string scenarioFile;
    std::optional<scenario::Scenario> scenario;
    std::int32_t pdcNumber = 0;  // for Pdc: 1 for the PDC connected first
};

// A line read: a command, an error that names the bad word, or neither for a
// blank line.
struct ParsedLine {
    std::optional<Command> command;
    std::string error;

    bool Blank() const { return !command && error.empty(); }
};

// Reads one line; words are separated by blanks or tabs. A command may start
// with `stream K` (that stream) or `all` (every stream, as with neither).
ParsedLine ParseCommandLine(std::string_view line);

// Reads a command from the JSON API: the command's word (e.g. "flag"), the
// stream a route names (none: every stream), and the request body, a JSON
// object with the command's fields: flag {pmu, flag, on}, unlocked and
// trigger {pmu, value}, time-quality {code}, signal {signal}, leap {action:
// insert|delete|clear, when: +S|YYYY-MM-DD}, data {on}, event (an event as a
// scenario file writes it; its time is now), scenario {action: load|start|
// clear, scenario: the object a scenario file holds, for load}, pdc {pdc},
// status, stats, values and help {}. An empty body is an empty object.
// Errors name the bad field.
ParsedLine ParseCommandJson(std::string_view word, std::optional<std::int64_t> stream,
                            std::string_view body);

// Whether word names a command.
bool IsCommandWord(std::string_view word);
// Whether word names a command that only reports (GET over HTTP; the others
// change something: POST).
bool IsReportWord(std::string_view word);

// The commands, one line each after "ok commands: ", as the help command
// answers.
std::string CommandSummary();

// The commands as --help lists them, one block each.
std::string CommandHelp();

// The name of a STAT flag bit as the flag command reads it; empty for none.
std::string_view FlagName(std::uint16_t bit);

}  // namespace orvane::control
