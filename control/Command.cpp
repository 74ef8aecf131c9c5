/*
 * Turns a line of text or a JSON body into one checked Command, or into an error text for whoever
 * sent it. Both ways in share the kCommands table: ParseCommandLine splits the line into words,
 * and ParseCommandJson turns the fields of the body into the same words, so that one reader per
 * command applies the same limits to both. The event and scenario bodies are the exception and go
 * to the scenario reader. Nothing is carried out here, and the only data shared between calls are
 * constant tables. The summary and the help are built from kCommands too, so a new row shows up in
 * them by itself.
 */
#include "control/Command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "control/ValueText.h"
#include "engine/LeapSecond.h"
#include "model/Stat.h"
#include "scenario/EventCommand.h"
#include "scenario/ScenarioFile.h"

namespace orvane::control {
namespace {

using Words = std::span<const std::string_view>;

// The table is read both ways: ReadFlag looks up the bit for a name, FlagName the name for a bit.
struct FlagEntry {
    std::string_view name;
    std::uint16_t bit;
};

// The panel's six check boxes, bits 15 to 10.
constexpr FlagEntry kFlags[] = {
    {"data-error", stat::kDataError},   {"pmu-error", stat::kPmuError},
    {"sync-error", stat::kSyncError},   {"data-sorting", stat::kDataSorting},
    {"pmu-trigger", stat::kPmuTrigger}, {"conf-changed", stat::kConfChanged},
};

// The PMU numbers a command takes: those the Create step builds.
constexpr std::int64_t kMaxPmuNumber = 999;
constexpr std::int64_t kMaxUnlockedTime = 3;   // the panel's four entries
constexpr std::int64_t kMaxTriggerReason = 7;  // the panel's eight entries
// The most seconds ahead that "leap insert +S" takes: a year.
constexpr std::int64_t kMaxLeapAhead = 366 * 86400;

// The words are views into line, which must outlive them. There is no quoting, so a file name with
// a blank in it comes out as two words and "scenario load" then answers with its usage.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t\r", pos);
        if (pos == std::string_view::npos) {
            return words;
        }
        const std::size_t end = line.find_first_of(" \t\r", pos);
        words.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (end == std::string_view::npos) {
            return words;
        }
        pos = end;
    }
}

// Each reader fills the command from the words after the verb and returns
// what is wrong with them, or "".
using Reader = std::string (*)(Words args, Command& command);

// One row per command. ParseCommandLine compares the word count with args before it calls read, so
// a reader with a fixed count may index its words without a test; one marked kAnyCount has to
// check the count itself.
struct Entry {
    std::string_view word;
    Verb verb;
    std::size_t args;           // words after the verb
    std::string_view usage;     // in an error, with the parts in angle brackets
    std::string_view synopsis;  // in --help, with the parts in capitals
    std::string_view help;      // for --help, wrapped at 54 columns
    Reader read;
};

// The range is tested on the 64-bit number before it is narrowed, so a huge number is refused and
// cannot wrap into a valid PMU.
std::string ReadPmu(std::string_view word, Command& command) {
    const std::optional<std::int64_t> pmu = ParseWholeNumber(word);
    if (!pmu || *pmu < 1 || *pmu > kMaxPmuNumber) {
        return Quoted(word) + " is not a PMU number (1 for PMU.001)";
    }
    command.pmu = static_cast<std::int32_t>(*pmu);
    return {};
}

// The limit hi is itself allowed: with kMaxUnlockedTime, 3 is taken and 4 refused. The parameter
// what only names the value in the error.
std::string ReadValue(std::string_view what, std::string_view word, std::int64_t hi,
                      Command& command) {
    const std::optional<std::int64_t> value = ParseWholeNumber(word);
    if (!value || *value > hi) {
        return std::string(what) + " " + Quoted(word) + " is not between 0 and " +
               std::to_string(hi);
    }
    command.value = static_cast<std::int32_t>(*value);
    return {};
}

// A wrong word also leaves command.on false, so the returned text alone tells "off" from an error.
std::string ReadOnOff(std::string_view word, Command& command) {
    command.on = word == "on";
    return command.on || word == "off" ? std::string{} : Quoted(word) + " is neither on nor off";
}

// Checks the words from left to right and reports the first that is wrong: "flag 0 nonsense maybe"
// complains about the PMU number only.
std::string ReadFlag(Words a, Command& command) {
    std::string error = ReadPmu(a[0], command);
    if (error.empty()) {
        for (const FlagEntry& flag : kFlags) {
            command.flag = flag.name == a[1] ? flag.bit : command.flag;
        }
        // Zero stands for "no name matched". This needs command.flag to be 0 on entry and every
        // bit in kFlags to be nonzero.
        if (command.flag == 0) {
            error = Quoted(a[1]) +
                    " is not a flag (data-error, pmu-error, sync-error, data-sorting, "
                    "pmu-trigger, conf-changed)";
        }
    }
    return error.empty() ? ReadOnOff(a[2], command) : error;
}

std::string ReadUnlocked(Words a, Command& command) {
    const std::string error = ReadPmu(a[0], command);
    return error.empty() ? ReadValue("unlocked time", a[1], kMaxUnlockedTime, command) : error;
}

std::string ReadTrigger(Words a, Command& command) {
    const std::string error = ReadPmu(a[0], command);
    return error.empty() ? ReadValue("trigger reason", a[1], kMaxTriggerReason, command) : error;
}

std::string ReadTimeQuality(Words a, Command& command) {
    const std::optional<std::int64_t> code = ParseWholeNumber(a[0]);
    if (!code || !IsOfferedTimeQuality(*code)) {
        return Quoted(a[0]) + " is not a time-quality code (0 to 11, or 15)";
    }
    command.value = static_cast<std::int32_t>(*code);
    return {};
}

std::string ReadSignal(Words a, Command& command) {
    return ReadValue("signal", a[0], kMaxOutputSignal, command);
}

// "+S" (S seconds from now) or "YYYY-MM-DD" (the end of that UTC day).
std::string ReadLeapInstant(std::string_view word, Command& command) {
    // A word that starts with + but has a bad number, such as +0, falls through to the error at
    // the end, which explains both forms.
    if (!word.empty() && word[0] == '+') {
        const std::optional<std::int64_t> ahead = ParseWholeNumber(word.substr(1));
        if (ahead && *ahead >= 1 && *ahead <= kMaxLeapAhead) {
            // leapAt has two meanings, and leapRelative says which: +60 stores 60 with
            // leapRelative set, while a date stores the end of its day and leaves leapRelative
            // alone. Whoever uses leapAt must look at leapRelative first.
            command.leapAt = *ahead;
            command.leapRelative = true;
            return {};
        }
    } else if (const std::optional<std::int64_t> end = EndOfUtcDay(word)) {
        command.leapAt = *end;
        return {};
    }
    return Quoted(word) + " is neither +S (seconds from now, 1 to " +
           std::to_string(kMaxLeapAhead) + ") nor a date YYYY-MM-DD (the end of that UTC day)";
}

// command.on is false for "leap clear" and true for an announcement. The row takes any number of
// words, so the count is checked here: "leap" or "leap insert" alone gets the usage text.
std::string ReadLeap(Words a, Command& command) {
    command.on = !(a.size() == 1 && a[0] == "clear");
    if (!command.on) {
        return {};
    }
    if (a.size() != 2) {
        return "usage: leap insert|delete +S|YYYY-MM-DD, or leap clear";
    }
    command.leapDelete = a[0] == "delete";
    // When the word is "delete" the test for "insert" is not made; any third word ends in the
    // error without its instant being read.
    return command.leapDelete || a[0] == "insert"
               ? ReadLeapInstant(a[1], command)
               : Quoted(a[0]) + " is neither insert, delete nor clear";
}

// The presence of an event decides the outcome; the parser's error text is used only when there is
// none.
std::string ReadEvent(Words a, Command& command) {
    scenario::EventCommand parsed = scenario::ParseEventCommand(a);
    command.event = std::move(parsed.event);
    return command.event ? std::string{} : parsed.error;
}

std::string ReadData(Words a, Command& command) {
    return ReadOnOff(a[0], command);
}

// Only the name of the file is stored. The file is not opened here, so a wrong path does not show
// up as a parse error.
std::string ReadScenario(Words a, Command& command) {
    if (a.size() == 2 && a[0] == "load") {
        command.scenarioAction = ScenarioAction::Load;
        command.scenarioFile = std::string(a[1]);
        return {};
    }
    if (a.size() == 1 && (a[0] == "start" || a[0] == "clear")) {
        command.scenarioAction = a[0] == "start" ? ScenarioAction::Start : ScenarioAction::Clear;
        return {};
    }
    return "usage: scenario load <file>|start|clear";
}

std::string ReadPdcNumber(Words a, Command& command) {
    const std::optional<std::int64_t> n = ParseWholeNumber(a[0]);
    // The upper limit is that of the 32-bit field the number is narrowed into.
    if (!n || *n < 1 || *n > std::numeric_limits<std::int32_t>::max()) {
        return Quoted(a[0]) + " is not a PDC number (1 for the PDC connected first)";
    }
    command.pdcNumber = static_cast<std::int32_t>(*n);
    return {};
}

// For commands without arguments: their word count of 0 has been enforced by ParseCommandLine, or
// their empty field list by ParseCommandJson.
std::string ReadNothing(Words, Command&) {
    return {};
}

// Words after the verb that a command of any length takes.
constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

// The one table of live commands: the standard input reads it, --help and
// help list it.
constexpr Entry kCommands[] = {
    {"flag", Verb::Flag, 3, "flag <pmu> <flag> on|off", "flag PMU FLAG on|off",
     "set or clear a STAT flag of one PMU; FLAG is data-error\n"
     "(bit 15), pmu-error (14), sync-error (13), data-sorting\n"
     "(12), pmu-trigger (11) or conf-changed (10)",
     ReadFlag},
    {"unlocked", Verb::Unlocked, 2, "unlocked <pmu> 0..3", "unlocked PMU 0..3",
     "unlocked time, STAT bits 5-4: 0 locked, 1 10 s,\n2 100 s, 3 over 1000 s", ReadUnlocked},
    {"trigger", Verb::Trigger, 2, "trigger <pmu> 0..7", "trigger PMU 0..7",
     "trigger reason, STAT bits 3-0: 0 manual ... 7 digital", ReadTrigger},
    {"time-quality", Verb::TimeQuality, 1, "time-quality <code>", "time-quality CODE",
     "time-quality code of every frame, 0 to 11 or 15", ReadTimeQuality},
    {"signal", Verb::Signal, 1, "signal 0|1|2", "signal 0|1|2", "output signal, as --signal",
     ReadSignal},
    {"leap", Verb::Leap, kAnyCount, "leap insert|delete +S|YYYY-MM-DD, or leap clear",
     "leap insert|delete WHEN|clear",
     "announce a leap second WHEN: +S is S seconds from now,\n"
     "YYYY-MM-DD the end of that UTC day; frames carry the\n"
     "pending bit in the minute before it and the occurred\n"
     "bit for a day after it (FRACSEC bits 30-28); leap clear\n"
     "withdraws it",
     ReadLeap},
    {"event", Verb::Event, kAnyCount, "event <kind> <pmu> [values]", "event KIND PMU VALUES",
     "fire a scenario event now, on a stream that plays a\n"
     "scenario (--scenario); PMU is a number, a list such as\n"
     "1,3, or all; the values of each kind:",
     ReadEvent},
    {"data", Verb::Data, 1, "data on|off", "data on|off",
     "hold the data frames (off), whatever the PDCs ask, or\n"
     "let them go again (on)",
     ReadData},
    {"scenario", Verb::Scenario, kAnyCount, "scenario load <file>|start|clear",
     "scenario load FILE|start|clear",
     "load a scenario file (replay files read from its\n"
     "folder) and play it from the next data frame; start\n"
     "the loaded scenario's timeline afresh; or clear it,\n"
     "back to the output signal (over HTTP the scenario\n"
     "comes in the body, its files from --http-files)",
     ReadScenario},
    {"status", Verb::Status, 0, "status", "status",
     "stream K status: its port, IDCODE, data, frames sent,\n"
     "late frames (a fleet), the time-quality code, the\n"
     "output signal, every STAT, the scenario's fired and\n"
     "pending events, each UDP destination and each PDC;\n"
     "status: the same for a process of one stream, else a\n"
     "summary: streams, PDCs, frames, late frames, PDCs\n"
     "dropped, bytes queued, and the streams behind",
     ReadNothing},
    {"stats", Verb::Stats, 0, "stats", "stats",
     "one line of figures: pdcs= frames= rate= bytes= dropped=\n"
     "queued= udp= (rate: frames per second since the stats\n"
     "line before, or since the start), and with a fleet\n"
     "late= and streams=",
     ReadNothing},
    {"values", Verb::Values, 0, "values", "values",
     "the measurements of the latest data frame a PDC got,\n"
     "read back from its bytes: the time stamp (SOC and\n"
     "FRACSEC in seconds), and per PMU its STAT, FREQ, DFREQ,\n"
     "each phasor's magnitude and angle in degrees, each\n"
     "analog and digital word; without stream K the first\n"
     "stream of the process",
     ReadNothing},
    {"pdc", Verb::Pdc, 1, "pdc <n>", "pdc N",
     "one PDC of the stream, 1 for the one connected first:\n"
     "its address, data, frames, bytes, dropped and queued",
     ReadPdcNumber},
    {"help", Verb::Help, 0, "help", "help", "list the commands", ReadNothing},
};

// The match is exact, capitals included. The pointer leads into the constant table, so it stays
// valid for the whole run; nullptr means no such command.
const Entry* Find(std::string_view word) {
    for (const Entry& entry : kCommands) {
        if (entry.word == word) {
            return &entry;
        }
    }
    return nullptr;
}

ParsedLine Error(std::string text) {
    return {std::nullopt, std::move(text)};
}

}  // namespace

// Takes exactly one bit: a value with two flags set matches no row and gives an empty name, as an
// unknown bit does.
std::string_view FlagName(std::uint16_t bit) {
    for (const FlagEntry& flag : kFlags) {
        if (flag.bit == bit) {
            return flag.name;
        }
    }
    return {};
}

// For example, "stream 2 flag 1 pmu-error on" sets stream to 2, takes the first two words off,
// finds the flag row and gives its reader the last three words. A blank line returns an empty
// result, with neither a command nor an error text, so callers have to allow for that third
// outcome.
ParsedLine ParseCommandLine(std::string_view line) {
    const std::vector<std::string_view> all = SplitWords(line);
    Words words(all);
    if (words.empty()) {
        return {};
    }
    Command command;
    if (words[0] == "stream") {
        const std::optional<std::int64_t> k =
            words.size() >= 2 ? ParseWholeNumber(words[1]) : std::nullopt;
        if (!k) {
            return Error(words.size() < 2 ? std::string("usage: stream <k> <command>")
                                          : Quoted(words[1]) + " is not a stream number");
        }
        command.stream = *k;
        // A number was read from the second word, so there are at least two words to take off.
        words = words.subspan(2);
    } else if (words[0] == "all") {
        // The word "all" leaves command.stream unset, just as a line without a prefix does, so the
        // two mean the same.
        words = words.subspan(1);
    }
    // A blank line has returned already, so a prefix stood here with nothing after it;
    // command.stream tells which of the two it was.
    if (words.empty()) {
        return Error(std::string("usage: ") + (command.stream ? "stream <k>" : "all") +
                     " <command>");
    }
    const Entry* entry = Find(words[0]);
    if (entry == nullptr) {
        return Error("unknown command " + Quoted(words[0]) + " (help lists the commands)");
    }
    const Words args = words.subspan(1);
    // This test must come before the reader runs, because readers of fixed length index their
    // words directly.
    if (entry->args != kAnyCount && args.size() != entry->args) {
        return Error("usage: " + std::string(entry->usage));
    }
    command.verb = entry->verb;
    // A reader may have filled some fields before it met the wrong word. The half-filled command
    // is dropped with the error and never reaches the caller.
    if (std::string error = entry->read(args, command); !error.empty()) {
        return Error(std::move(error));
    }
    return {std::move(command), {}};
}

bool IsCommandWord(std::string_view word) {
    return Find(word) != nullptr;
}

// Picks out the commands that ask for information from those that change something. A new verb
// counts as a changing one until it is given a case here.
bool IsReportWord(std::string_view word) {
    const Entry* entry = Find(word);
    if (entry == nullptr) {
        return false;
    }
    switch (entry->verb) {
        case Verb::Status:
        case Verb::Stats:
        case Verb::Values:
        case Verb::Pdc:
        case Verb::Help:
            return true;
        default:
            return false;
    }
}

namespace {

using Json = nlohmann::json;

// The fields of each command's JSON body, in the order its words take them.
struct JsonFields {
    std::string_view word;
    std::vector<std::string_view> fields;
};

// The order of the fields must be that of the words in the command's reader, and their number that
// of its args. A command that comes to the field lookup in ParseCommandJson needs a row even if it
// has no fields, because the lookup's result is used without a test.
const std::vector<JsonFields>& FieldTable() {
    static const std::vector<JsonFields> table = {
        {"flag", {"pmu", "flag", "on"}},
        {"unlocked", {"pmu", "value"}},
        {"trigger", {"pmu", "value"}},
        {"time-quality", {"code"}},
        {"signal", {"signal"}},
        {"leap", {"action", "when"}},
        {"data", {"on"}},
        {"scenario", {"action", "scenario"}},
        {"pdc", {"pdc"}},
        {"status", {}},
        {"stats", {}},
        {"values", {}},
        {"help", {}},
    };
    return table;
}

std::string FieldList(const std::vector<std::string_view>& fields) {
    std::string list;
    for (const std::string_view field : fields) {
        list += (list.empty() ? "" : ", ") + std::string(field);
    }
    return list.empty() ? "none" : list;
}

// One field's value as the word the command line would carry; the error
// names the field when the JSON type is wrong.
std::string WordOf(std::string_view field, const Json& value, std::string& error) {
    // The field is not considered here, so true for "pmu" becomes the word "on", and it is the
    // reader that refuses it.
    if (value.is_boolean()) {
        return value.get<bool>() ? "on" : "off";
    }
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return value.dump();
    }
    // The field "on" has to be a JSON boolean, so the string "on" is refused for it. For other
    // fields a string passes as it is, and "1" does as well as 1 for a PMU.
    if (value.is_string() && field != "on") {
        return value.get<std::string>();
    }
    error = std::string(field) + ": expected " +
            (field == "on"                                             ? "true or false"
             : field == "flag" || field == "action" || field == "when" ? "a string"
                                                                       : "a whole number") +
            ", found " + Quoted(value.dump());
    return {};
}

// Wraps the body in a scenario of one event and has the scenario reader check it, so an event sent
// live obeys the same rules as one in a file. The result passed in must already hold a command, as
// its event is filled in place.
ParsedLine EventFromJson(const Json& body, ParsedLine parsed) {
    Json event = body;
    // An event sent live has no need to give a time, so 0 is filled in before the reader sees it.
    if (!event.contains("at")) {
        event["at"] = 0;
    }
    try {
        const scenario::Scenario read =
            scenario::ReadScenarioJson(Json{{"events", Json::array({event})}}, "event", "");
        parsed.command->event = read.events.at(0);
    } catch (const std::exception& error) {
        // "event: /events/0/delta_hz: expected ..." names the field as
        // "delta_hz: expected ...".
        std::string text = error.what();
        const std::string prefix = "event: /events/0/";
        // The rfind from position 0 tests whether the text starts with the prefix. Any other error
        // text is passed on whole.
        parsed.error = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
        // The command goes, so that a result with an error does not carry one as well.
        parsed.command.reset();
    }
    return parsed;
}

ParsedLine ScenarioFromJson(const Json& body, Command command) {
    // Unknown fields are refused before anything else is looked at, so a misspelt "scenario" is
    // reported by the name that was sent and not as missing.
    for (const auto& [key, value] : body.items()) {
        if (key != "action" && key != "scenario") {
            return Error(Quoted(key) + " is not a field of scenario (action, scenario)");
        }
    }
    const auto action = body.find("action");
    if (action == body.end()) {
        return Error("action: missing");
    }
    // An action that is not a string becomes an empty name and so fails the same test as a wrong
    // word; the error shows the JSON value as it was sent.
    const std::string name = action->is_string() ? action->get<std::string>() : std::string();
    if (name != "load" && name != "start" && name != "clear") {
        return Error("action: expected load, start or clear, found " + Quoted(action->dump()));
    }
    const auto found = body.find("scenario");
    if (name != "load") {
        command.scenarioAction = name == "start" ? ScenarioAction::Start : ScenarioAction::Clear;
        // A scenario sent along with start or clear is refused, not ignored, so a sender who meant
        // load finds out.
        if (found != body.end()) {
            return Error("scenario: only load takes a scenario");
        }
        return {std::move(command), {}};
    }
    if (found == body.end()) {
        return Error("scenario: missing (the object a scenario file holds)");
    }
    try {
        // Errors read "scenario: /events/0/kind: ...", naming the field.
        command.scenario = scenario::ReadScenarioJson(*found, "scenario", "");
    } catch (const std::exception& error) {
        return Error(error.what());
    }
    return {std::move(command), {}};
}

}  // namespace

// Both the command word and the stream come from outside the body. Parsing goes in steps: the body
// must be an object, its fields must all be known, they are put into word order, and the command's
// reader checks them as it would a typed line.
ParsedLine ParseCommandJson(std::string_view word, std::optional<std::int64_t> stream,
                            std::string_view body) {
    const Entry* entry = Find(word);
    if (entry == nullptr) {
        return Error("unknown command " + Quoted(word));
    }
    Json json = Json::object();
    // An empty or blank body counts as an object without fields, so commands such as status need
    // no body. The parser itself would reject empty text.
    if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        try {
            json = Json::parse(body);
        } catch (const std::exception& error) {
            return Error("not valid JSON: " + scenario::JsonErrorText(error));
        }
    }
    if (!json.is_object()) {
        return Error("expected a JSON object, found " + Quoted(json.dump().substr(0, 40)));
    }
    Command command;
    command.stream = stream;
    command.verb = entry->verb;
    // These two carry nested values that do not fit into a flat row of words, so they leave before
    // the field table is used.
    if (entry->verb == Verb::Event) {
        return EventFromJson(json, {command, {}});
    }
    if (entry->verb == Verb::Scenario) {
        return ScenarioFromJson(json, std::move(command));
    }
    const auto fields = std::find_if(FieldTable().begin(), FieldTable().end(),
                                     [&](const JsonFields& f) { return f.word == word; });
    for (const auto& [key, value] : json.items()) {
        if (std::find(fields->fields.begin(), fields->fields.end(), key) == fields->fields.end()) {
            return Error(Quoted(key) + " is not a field of " + std::string(word) + " (" +
                         FieldList(fields->fields) + ")");
        }
    }
    std::vector<std::string> words;
    // The table sets the order, not the body: {"on": true, "flag": "pmu-error", "pmu": 1} becomes
    // the words 1, pmu-error, on.
    for (const std::string_view field : fields->fields) {
        const auto found = json.find(field);
        if (found == json.end()) {
            // Only leap clear goes without one of its fields.
            if (entry->verb == Verb::Leap && field == "when") {
                // The action is not looked at here. An insert without "when" goes on with one
                // word, and ReadLeap answers it with the usage text.
                continue;
            }
            return Error(std::string(field) + ": missing");
        }
        std::string error;
        words.push_back(WordOf(field, *found, error));
        if (!error.empty()) {
            return Error(std::move(error));
        }
    }
    // The views are made once words is complete. Made inside the loop, they could dangle, since a
    // growing vector moves its strings and short ones keep their characters inside the string
    // object.
    const std::vector<std::string_view> views(words.begin(), words.end());
    if (std::string error = entry->read(views, command); !error.empty()) {
        // Every reader quotes the word it refuses: the field that held it.
        for (std::size_t i = 0; i < words.size(); ++i) {
            // The same index fits both lists because "when", the one field that can be left out,
            // is the last of its row. A PMU of 1000 thus gives an error that starts with "pmu: ".
            if (error.find(Quoted(words[i])) != std::string::npos) {
                return Error(std::string(fields->fields[i]) + ": " + error);
            }
        }
        // Reached by errors that quote no word, such as the usage text of leap.
        return Error(std::move(error));
    }
    return {std::move(command), {}};
}

std::string CommandSummary() {
    std::string text = "[stream <k>|all] ";
    for (const Entry& entry : kCommands) {
        // The address comparison finds the last row, which gets no separator after it.
        text += std::string(entry.usage) + (&entry == std::end(kCommands) - 1 ? "" : "; ");
    }
    return text;
}

namespace {

// Lines indented by `indent` blanks, each ended.
std::string Indented(std::string_view text, std::size_t indent) {
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // On the last line end is npos, and end - at is then still far larger than what is left,
        // so substr stops at the end of the text.
        lines += std::string(indent, ' ') + std::string(text.substr(at, end - at)) + "\n";
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

std::string CommandHelp() {
    // The help texts are wrapped at 54 columns, so with this indent a line stays within 78.
    constexpr std::size_t kColumn = 24;
    std::string text =
        R"(Commands on standard input while running, one per line, each answered with one
line that starts with "ok" or "error:" (a wrong line changes nothing). PMU
numbers start at 1 (PMU.001). A command acts on every stream of the process,
or on stream K alone when it starts with "stream K" (the numbers the log
names; a process of one stream runs stream 0). The end of standard input
leaves the simulator running.
)";
    for (const Entry& entry : kCommands) {
        const std::string usage = "  " + std::string(entry.synopsis);
        const std::string help = Indented(entry.help, kColumn);
        // At least two blanks must separate the synopsis from its help. "flag PMU FLAG on|off" is
        // 22 characters with its indent and just fits; the longer one of leap gets a line of its
        // own. When both share a line, substr removes the indent that Indented put before the
        // first help line, as the padding takes its place.
        if (usage.size() + 2 <= kColumn) {
            text += usage + std::string(kColumn - usage.size(), ' ') + help.substr(kColumn);
        } else {
            text += usage + "\n" + help;
        }
        // The help text of event ends with a colon, and the list of kinds has to follow it
        // directly.
        if (entry.verb == Verb::Event) {
            text += Indented(scenario::EventCommandUsage(), kColumn);
        }
    }
    return text;
}

}  // namespace orvane::control
