/*
 * Turns a line of text into a LiveCommand, applies it to the simulator document and words the
 * answer. Words cuts the line up, ParseWords checks the words and turns a mistake into an Invalid
 * command, and ApplyLiveCommand alone touches the document. The checks are divided the same way:
 * form and ranges while parsing, the existence of the PMU and the state of the scenario when
 * applying. Parsing and applying may therefore happen at different times, but ApplyLiveCommand
 * relies on getting commands that the parser has made.
 */
#include "app/LiveCommands.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ValueText.h"
#include "engine/LeapSecond.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamStats.h"
#include "model/Stat.h"
#include "platform/Clock.h"
#include "scenario/EventCommand.h"

namespace orvane {
namespace {

// The table of these is read both ways: FlagBit finds the bit while parsing, FlagNameOf finds the
// name for the answer. No entry may have bit 0, which stands for an unknown name. A new flag must
// also be added to the error text in ParseWords and to LiveCommandsHelp, which spell the names
// out.
struct FlagName {
    std::string_view name;
    std::uint16_t bit;
};

// The panel's six check boxes, bits 15 to 10.
constexpr FlagName kFlags[] = {
    {"data-error", stat::kDataError},   {"pmu-error", stat::kPmuError},
    {"sync-error", stat::kSyncError},   {"data-sorting", stat::kDataSorting},
    {"pmu-trigger", stat::kPmuTrigger}, {"conf-changed", stat::kConfChanged},
};

// The STAT bit of a flag's name; 0 for no flag.
std::uint16_t FlagBit(std::string_view name) {
    for (const FlagName& flag : kFlags) {
        if (flag.name == name) {
            return flag.bit;
        }
    }
    return 0;
}

// ApplyLiveCommand cuts this many characters, 10, off the front of DescribeEvent's text without
// comparing them, so the two must stay in step.
constexpr std::string_view kScenarioPrefix = "Scenario: ";

// The usage texts in ParseWords, the answer to help and LiveCommandsHelp write these ranges out as
// 0..3 and 0..7, so a change here must be made there too.
constexpr std::int64_t kMaxUnlockedTime = 3;   // the panel's four entries
constexpr std::int64_t kMaxTriggerReason = 7;  // the panel's eight entries

// Splits at runs of spaces, tabs and '\r', so repeated blanks make no empty words, and a blank
// line gives no words at all. For " flag 1", pos is 1 and end is 5, which gives "flag"; the next
// search starts at 5 and finds "1". The words are views into line, which must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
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

// Starts from a new command, so that nothing already read from a faulty line is carried along with
// the error.
LiveCommand Invalid(std::string error) {
    LiveCommand command;
    command.verb = LiveVerb::Invalid;
    command.error = std::move(error);
    return command;
}

// Reads a PMU number (1 or more) into command.pmu; returns the error or "".
std::string ReadPmu(std::string_view word, LiveCommand& command) {
    const std::optional<std::int64_t> pmu = ParseWholeNumber(word);
    // Only the range is checked here; whether the simulator has such a PMU is known when the
    // command is applied. The number stays counted from 1, and ApplyLiveCommand takes 1 off for
    // the index.
    if (!pmu || *pmu < 1 || *pmu > kMaxBuiltPMUs) {
        return Quoted(word) + " is not a PMU number (1 for PMU.001)";
    }
    command.pmu = static_cast<std::int32_t>(*pmu);
    return {};
}

// The word what names the value in the error text only. With hi at 7, a 9 is refused and
// command.value keeps what it had; the check comes before the cast to 32 bits, so a huge number
// cannot wrap into the range.
std::string ReadValue(std::string_view what, std::string_view word, std::int64_t hi,
                      LiveCommand& command) {
    const std::optional<std::int64_t> value = ParseWholeNumber(word);
    if (!value || *value > hi) {
        return std::string(what) + " " + Quoted(word) + " is not between 0 and " +
               std::to_string(hi);
    }
    command.value = static_cast<std::int32_t>(*value);
    return {};
}

// The most seconds ahead that "leap insert +S" takes: a year.
constexpr std::int64_t kMaxLeapAhead = 366 * 86400;

// "+S" (S seconds from now) or "YYYY-MM-DD" (the end of that UTC day).
std::string ReadLeapInstant(std::string_view word, LiveCommand& command) {
    // A word that starts with '+' is not tried as a date. For "+60", leapAt becomes 60 with
    // leapRelative set: it is an offset, and ApplyLiveCommand adds the clock, so the seconds count
    // from when the command is applied. For a date, leapAt is already the instant itself. A '+'
    // with a bad or too large number falls through to the error below.
    if (!word.empty() && word[0] == '+') {
        const std::optional<std::int64_t> ahead = ParseWholeNumber(word.substr(1));
        if (ahead && *ahead >= 1 && *ahead <= kMaxLeapAhead) {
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

// Needs at least one word. In each branch a step runs only while error is empty, so the first
// mistake is the one reported, and w[1] to w[3] are read only after expect has confirmed the
// number of words. Keep that order when adding a command.
LiveCommand ParseWords(const std::vector<std::string_view>& w) {
    LiveCommand command;
    const std::string_view verb = w[0];
    auto expect = [&](std::size_t count, const char* usage) -> std::string {
        return w.size() == count ? std::string{} : std::string("usage: ") + usage;
    };
    std::string error;
    if (verb == "flag") {
        command.verb = LiveVerb::Flag;
        error = expect(4, "flag <pmu> <flag> on|off");
        if (error.empty()) {
            error = ReadPmu(w[1], command);
        }
        if (error.empty()) {
            command.flag = FlagBit(w[2]);
            if (command.flag == 0) {
                error = Quoted(w[2]) +
                        " is not a flag (data-error, pmu-error, sync-error, data-sorting, "
                        "pmu-trigger, conf-changed)";
            }
        }
        if (error.empty()) {
            command.on = w[3] == "on";
            if (!command.on && w[3] != "off") {
                error = Quoted(w[3]) + " is neither on nor off";
            }
        }
    } else if (verb == "unlocked" || verb == "trigger") {
        const bool unlocked = verb == "unlocked";
        command.verb = unlocked ? LiveVerb::Unlocked : LiveVerb::Trigger;
        error = expect(3, unlocked ? "unlocked <pmu> 0..3" : "trigger <pmu> 0..7");
        if (error.empty()) {
            error = ReadPmu(w[1], command);
        }
        if (error.empty()) {
            error = unlocked ? ReadValue("unlocked time", w[2], kMaxUnlockedTime, command)
                             : ReadValue("trigger reason", w[2], kMaxTriggerReason, command);
        }
    } else if (verb == "time-quality") {
        command.verb = LiveVerb::TimeQuality;
        error = expect(2, "time-quality <code>");
        if (error.empty()) {
            const std::optional<std::int64_t> code = ParseWholeNumber(w[1]);
            if (code && IsOfferedTimeQuality(*code)) {
                command.value = static_cast<std::int32_t>(*code);
            } else {
                error = Quoted(w[1]) + " is not a time-quality code (0 to 11, or 15)";
            }
        }
    } else if (verb == "signal") {
        command.verb = LiveVerb::Signal;
        error = expect(2, "signal 0|1|2");
        if (error.empty()) {
            error = ReadValue("signal", w[1], kMaxOutputSignal, command);
        }
    } else if (verb == "leap") {
        command.verb = LiveVerb::Leap;
        // Only the two words "leap clear" turn on off, and they need no further check. A bare
        // "leap" keeps it set and fails the count below; "leap clear now" has three words, passes
        // the count and is then refused because "clear" is neither insert nor delete. The test of
        // the size comes first, so w[1] is not read when it does not exist.
        command.on = w.size() != 2 || w[1] != "clear";
        if (command.on) {
            error = expect(3, "leap insert|delete +S|YYYY-MM-DD, or leap clear");
            if (error.empty()) {
                command.leapDelete = w[1] == "delete";
                error = command.leapDelete || w[1] == "insert"
                            ? ReadLeapInstant(w[2], command)
                            : Quoted(w[1]) + " is neither insert, delete nor clear";
            }
        }
    } else if (verb == "event") {
        command.verb = LiveVerb::Event;
        // The event parser gets the words after "event". An Event command leaves here with its
        // event set or becomes Invalid, which is why ApplyLiveCommand can dereference
        // command.event without a test.
        scenario::EventCommand parsed = scenario::ParseEventCommand(std::span(w).subspan(1));
        if (parsed.event) {
            command.event = std::move(parsed.event);
        } else {
            error = parsed.error;
        }
    } else if (verb == "status" || verb == "stats" || verb == "help") {
        command.verb = verb == "status"  ? LiveVerb::Status
                       : verb == "stats" ? LiveVerb::Stats
                                         : LiveVerb::Help;
        error = expect(1, verb == "status" ? "status" : verb == "stats" ? "stats" : "help");
    } else {
        error = "unknown command " + Quoted(verb) + " (help lists the commands)";
    }
    // A command with an error is replaced whole, so the fields filled in before the mistake are
    // not seen by the caller.
    return error.empty() ? command : Invalid(std::move(error));
}

// Reads up to the first NUL or the end of the array, so a name that fills the array without a NUL
// is taken whole and nothing after it is read. sizeof gives the right bound only while m_szStation
// is an array and not a pointer.
std::string StationName(const CPMU& pmu) {
    return std::string(pmu.m_szStation, strnlen(pmu.m_szStation, sizeof pmu.m_szStation));
}

// Four digits at least, so 16 reads 0x0010. The longest text for 16 bits is six characters and the
// NUL, which fits in the eight.
std::string StatText(std::uint16_t stat) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", stat);
    return text;
}

std::string FlagNameOf(std::uint16_t bit) {
    for (const FlagName& flag : kFlags) {
        if (flag.bit == bit) {
            return std::string(flag.name);
        }
    }
    return {};
}

}  // namespace

// A blank line gives a default LiveCommand, not an Invalid one, so it is not reported as an
// unknown command.
LiveCommand ParseLiveCommand(std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    return words.empty() ? LiveCommand{} : ParseWords(words);
}

std::string ApplyLiveCommand(const LiveCommand& command, CSimulatorDoc& doc, StatsSampler& stats) {
    // PMU 1 is index 0. Only Flag, Unlocked and Trigger use the index; for the other verbs
    // command.pmu may be unset and the result means nothing.
    const std::size_t index = static_cast<std::size_t>(command.pmu) - 1;
    // Filled in by the three verbs that change a PMU's STAT. They break out of the switch and
    // share the check and the answer at the end, while the other verbs return from within it.
    StatChange change{ControlStatus::Done, 0};
    std::string what;
    switch (command.verb) {
        case LiveVerb::Blank:
            return {};
        case LiveVerb::Invalid:
            return "error: " + command.error;
        case LiveVerb::Flag:
            change = SetStatFlag(doc, index, command.flag, command.on);
            what = FlagNameOf(command.flag) + (command.on ? " on" : " off");
            break;
        case LiveVerb::Unlocked:
            change = SetUnlockedTime(doc, index, static_cast<unsigned>(command.value));
            what = "unlocked " + std::to_string(command.value);
            break;
        case LiveVerb::Trigger:
            change = SetTriggerReason(doc, index, static_cast<unsigned>(command.value));
            what = "trigger " + std::to_string(command.value);
            break;
        case LiveVerb::TimeQuality:
            SetTimeQuality(doc, command.value);
            return "ok time-quality " + std::to_string(command.value);
        case LiveVerb::Signal:
            SetOutputSignal(doc, command.value);
            return "ok signal " + std::to_string(command.value);
        case LiveVerb::Leap: {
            if (!command.on) {
                SetLeapSecond(doc, std::nullopt);
                return "ok leap clear";
            }
            // The division drops the part of a second: at 1000.9 s on the clock, +60 gives 1060.
            // The answer names this instant, not the offset that was typed.
            const std::int64_t at = command.leapRelative
                                        ? CalendarNanoseconds() / 1000000000 + command.leapAt
                                        : command.leapAt;
            const LeapSecond leap{at, command.leapDelete};
            SetLeapSecond(doc, leap);
            return "ok leap " + Describe(leap);
        }
        case LiveVerb::Event:
            // An event that parsed well can still be refused here, since these cases depend on the
            // scenario, the PMUs and the transport in use at this moment.
            switch (FireScenarioEvent(doc, *command.event)) {
                case FireStatus::Done:
                    return "ok " + DescribeEvent(*command.event).substr(kScenarioPrefix.size()) +
                           " fired";
                case FireStatus::NoScenario:
                    return "error: no scenario is loaded (--scenario FILE; one without events "
                           "holds {\"events\": []})";
                case FireStatus::NoSuchPmu:
                    return "error: the event names a PMU the simulator does not have (it has " +
                           std::to_string(doc.m_arrPMU.size()) + ")";
                case FireStatus::NeedsTcp:
                    return "error: " + std::string(scenario::KindName(command.event->kind)) +
                           " needs the data frames on the PDC's TCP connection, and this stream "
                           "sends them by UDP";
            }
            return {};
        case LiveVerb::Status: {
            // Each later part brings its own leading comma, so one that is absent, such as the
            // scenario when none is loaded, leaves no gap in the line.
            std::string answer = "ok time-quality " + std::to_string(doc.m_nTimeQuality) +
                                 ", signal " + std::to_string(doc.m_nFreqMode);
            for (const auto& each : doc.m_arrPMU) {
                answer += ", " + StationName(*each) + " STAT " + StatText(each->m_wStat);
            }
            if (const ScenarioStatus scenario = GetScenarioStatus(doc); scenario.loaded) {
                answer += ", scenario " + std::to_string(scenario.fired) + " fired " +
                          std::to_string(scenario.pending) + " pending";
            }
            // Taken once and used for both loops, so the UDP and PDC figures come from the same
            // snapshot.
            const StreamSnapshot stream = TakeStreamSnapshot(doc);
            for (const UdpDestinationSnapshot& udp : stream.udpDestinations) {
                answer += std::string(udp.bMulticast ? ", multicast " : ", UDP ") + udp.strAddress +
                          " data " + (udp.bSendData ? "on" : "off") + " " +
                          std::to_string(udp.nDatagramsSent) + " datagrams " +
                          std::to_string(udp.nDatagramsDropped) + " dropped";
            }
            for (const PdcSessionSnapshot& pdc : stream.sessions) {
                answer += ", PDC " + pdc.strPeer + " data " + (pdc.bSendData ? "on" : "off") + " " +
                          std::to_string(pdc.nFramesSent) + " frames " +
                          std::to_string(pdc.nBytesSent) + " bytes " +
                          std::to_string(pdc.nFramesDropped) + " dropped";
            }
            return answer;
        }
        case LiveVerb::Stats:
            // The rate is counted from the stats line before, so callers must pass the same
            // sampler each time; a new one would have no earlier line to count from.
            return "ok " + stats.Line(TakeStreamSnapshot(doc), RateClock::now());
        case LiveVerb::Help:
            return "ok commands: flag <pmu> <flag> on|off; unlocked <pmu> 0..3; trigger <pmu> "
                   "0..7; time-quality <code>; signal 0|1|2; leap insert|delete +S|YYYY-MM-DD; "
                   "leap clear; event <kind> <pmu> [values]; status; stats; help";
    }
    // The parser has checked every value; only the PMU's existence is left.
    if (change.status == ControlStatus::NoSuchPmu) {
        return "error: there is no PMU " + std::to_string(command.pmu) + " (the simulator has " +
               std::to_string(doc.m_arrPMU.size()) + ")";
    }
    // The index is used only here, after an unknown PMU has been answered above. The STAT shown is
    // the one the change returned.
    const CPMU& pmu = *doc.m_arrPMU[index];
    return "ok " + StationName(pmu) + " " + what + ", STAT " + StatText(change.wStat);
}

std::string AnswerLiveLine(std::string_view line, CSimulatorDoc& doc, StatsSampler& stats) {
    return ApplyLiveCommand(ParseLiveCommand(line), doc, stats);
}

namespace {

// The event forms, indented under the event command.
std::string EventUsageLines() {
    // Indents each line of the usage text. For "a\nbc", the first pass takes "a" and moves to 2;
    // the second finds no '\n', so the length passed to substr is too large and is clipped to
    // "bc", and at becomes the size, which ends the loop. A '\n' at the very end adds no empty
    // line.
    std::string lines;
    const std::string usage = scenario::EventCommandUsage();
    for (std::size_t at = 0; at < usage.size();) {
        const std::size_t end = usage.find('\n', at);
        lines += std::string(22, ' ') + usage.substr(at, end - at) + "\n";
        at = end == std::string::npos ? usage.size() : end + 1;
    }
    return lines;
}

}  // namespace

std::string LiveCommandsHelp() {
    // The text is in two pieces around the event forms. EventUsageLines ends each line with '\n',
    // so the second piece must begin with the indent of the status line and no line break of its
    // own.
    return R"(Commands on standard input while running, one per line, each answered with one
line that starts with "ok" or "error:" (a wrong line changes nothing). PMU
numbers start at 1 (PMU.001). The end of standard input leaves the simulator
running.
  flag PMU FLAG on|off  set or clear a STAT flag of one PMU; FLAG is data-error
                        (bit 15), pmu-error (14), sync-error (13), data-sorting
                        (12), pmu-trigger (11) or conf-changed (10)
  unlocked PMU 0..3     unlocked time, STAT bits 5-4: 0 locked, 1 10 s,
                        2 100 s, 3 over 1000 s
  trigger PMU 0..7      trigger reason, STAT bits 3-0: 0 manual ... 7 digital
  time-quality CODE     time-quality code of every frame, 0 to 11 or 15
  signal 0|1|2          output signal, as --signal
  leap insert|delete WHEN
                        announce a leap second WHEN: +S is S seconds from now,
                        YYYY-MM-DD the end of that UTC day; frames carry the
                        pending bit in the minute before it and the occurred
                        bit for a day after it (FRACSEC bits 30-28)
  leap clear            withdraw the announced leap second
  event KIND PMU VALUES
                        fire a scenario event now, when a scenario is loaded
                        (--scenario); PMU is a number, a list such as 1,3, or
                        all; the values of each kind:
)" + EventUsageLines() +
           R"(  status                the time-quality code, the output signal, every STAT,
                        the scenario's fired and pending events, each UDP
                        destination and each PDC connection
  stats                 one line of figures: pdcs= frames= rate= bytes= dropped=
                        queued= udp= (rate: frames per second since the stats
                        line before, or since the start)
  help                  list the commands
)";
}

}  // namespace orvane
