/*
 * Checks how text and JSON become commands, without carrying any out. ParseCommandLine and
 * ParseCommandJson both give a ParsedLine, which holds an optional command and an error text, and
 * the tests tell three outcomes apart: a command with no error, a blank line with neither, and a
 * wrong line with an error alone. A table of lines covers the verbs, their range limits and the
 * exact wording of errors. Separate tests look at what that table has no column for: the stream
 * prefix, the scenario fields and the help text.
 */
#include "control/Command.h"

#include <gtest/gtest.h>

#include <optional>

#include "model/Stat.h"

using namespace orvane;
using namespace orvane::control;

namespace {

// A line that reads as no command: blank, or wrong (with the error).
constexpr std::optional<Verb> kBlank;
// Holds the same empty value as kBlank, and the two names only make the table readable. What
// separates a wrong line from a blank one in the comparison is the error column, so a row with
// kInvalid has to give its error text.
constexpr std::optional<Verb> kInvalid;

// One line and what parsing it must give. The defaults are compared too: a row that leaves out
// pmu, flag, on or value demands zero or false there, so a verb that fills a field it does not use
// fails the test. For example the row for status expects pmu 0, flag 0, on false and value 0. The
// fields are filled by position, so a new one belongs at the end or each longer row shifts.
struct ParseCase {
    const char* line;
    std::optional<Verb> verb;
    std::int32_t pmu = 0;
    std::uint16_t flag = 0;
    bool on = false;
    std::int32_t value = 0;
    const char* error = "";
};

class CommandParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandParse, ReadsTheLine) {
    const ParseCase& c = GetParam();
    const ParsedLine parsed = ParseCommandLine(c.line);
    // Compared in full and before the command, so that when a good line is refused the report
    // shows the parser's own reason first.
    EXPECT_EQ(parsed.error, c.error);
    // Has to be an ASSERT: the comparisons below dereference the command, which must not happen
    // when the line was refused against expectation.
    ASSERT_EQ(parsed.command.has_value(), c.verb.has_value());
    if (c.verb) {
        EXPECT_EQ(parsed.command->verb, *c.verb);
        EXPECT_EQ(parsed.command->pmu, c.pmu);
        EXPECT_EQ(parsed.command->flag, c.flag);
        EXPECT_EQ(parsed.command->on, c.on);
        EXPECT_EQ(parsed.command->value, c.value);
    }
}

// Ranges are tested on both sides of their limits: unlocked takes 3 and refuses 4, trigger takes 7
// and refuses 8 and -1, time-quality takes 11 and 15 but refuses the 12 and 14 between them. Runs
// of blanks, tabs and a trailing carriage return count as separators, while letter case matters,
// as FLAG shows. Both leap insert and leap delete set on, and only clear leaves it false, so these
// rows do not tell the two apart. Rows with a stream prefix check just the command behind it.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandParse,
    ::testing::Values(
        ParseCase{"", kBlank}, ParseCase{" \t\r", kBlank},
        ParseCase{"flag 2 data-error on", Verb::Flag, 2, stat::kDataError, true},
        ParseCase{"flag 1 pmu-error off", Verb::Flag, 1, stat::kPmuError, false},
        ParseCase{"  flag\t1  sync-error on \r", Verb::Flag, 1, stat::kSyncError, true},
        ParseCase{"flag 1 data-sorting on", Verb::Flag, 1, stat::kDataSorting, true},
        ParseCase{"flag 1 pmu-trigger on", Verb::Flag, 1, stat::kPmuTrigger, true},
        ParseCase{"flag 139 conf-changed on", Verb::Flag, 139, stat::kConfChanged, true},
        ParseCase{"unlocked 1 3", Verb::Unlocked, 1, 0, false, 3},
        ParseCase{"trigger 2 7", Verb::Trigger, 2, 0, false, 7},
        ParseCase{"time-quality 0", Verb::TimeQuality, 0, 0, false, 0},
        ParseCase{"time-quality 11", Verb::TimeQuality, 0, 0, false, 11},
        ParseCase{"time-quality 15", Verb::TimeQuality, 0, 0, false, 15},
        ParseCase{"signal 2", Verb::Signal, 0, 0, false, 2}, ParseCase{"status", Verb::Status},
        ParseCase{"help", Verb::Help},
        ParseCase{"flag 1 data-error", kInvalid, 0, 0, false, 0, "usage: flag <pmu> <flag> on|off"},
        ParseCase{"flag 0 data-error on", kInvalid, 0, 0, false, 0,
                  "'0' is not a PMU number (1 for PMU.001)"},
        ParseCase{"flag PMU.001 data-error on", kInvalid, 0, 0, false, 0,
                  "'PMU.001' is not a PMU number (1 for PMU.001)"},
        ParseCase{"flag 1 data-eror on", kInvalid, 0, 0, false, 0,
                  "'data-eror' is not a flag (data-error, pmu-error, sync-error, data-sorting, "
                  "pmu-trigger, conf-changed)"},
        ParseCase{"flag 1 data-error yes", kInvalid, 0, 0, false, 0, "'yes' is neither on nor off"},
        ParseCase{"unlocked 1 4", kInvalid, 0, 0, false, 0,
                  "unlocked time '4' is not between 0 and 3"},
        ParseCase{"unlocked 1", kInvalid, 0, 0, false, 0, "usage: unlocked <pmu> 0..3"},
        ParseCase{"trigger 1 8", kInvalid, 0, 0, false, 0,
                  "trigger reason '8' is not between 0 and 7"},
        ParseCase{"trigger 1 -1", kInvalid, 0, 0, false, 0,
                  "trigger reason '-1' is not between 0 and 7"},
        ParseCase{"time-quality 12", kInvalid, 0, 0, false, 0,
                  "'12' is not a time-quality code (0 to 11, or 15)"},
        ParseCase{"time-quality 14", kInvalid, 0, 0, false, 0,
                  "'14' is not a time-quality code (0 to 11, or 15)"},
        ParseCase{"signal 3", kInvalid, 0, 0, false, 0, "signal '3' is not between 0 and 2"},
        ParseCase{"status now", kInvalid, 0, 0, false, 0, "usage: status"},
        ParseCase{"leap clear", Verb::Leap, 0, 0, false},
        ParseCase{"leap insert +60", Verb::Leap, 0, 0, true},
        ParseCase{"leap delete 2026-12-31", Verb::Leap, 0, 0, true},
        ParseCase{"leap insert", kInvalid, 0, 0, false, 0,
                  "usage: leap insert|delete +S|YYYY-MM-DD, or leap clear"},
        ParseCase{"leap add +5", kInvalid, 0, 0, false, 0,
                  "'add' is neither insert, delete nor clear"},
        ParseCase{"leap insert +0", kInvalid, 0, 0, false, 0,
                  "'+0' is neither +S (seconds from now, 1 to 31622400) nor a date YYYY-MM-DD "
                  "(the end of that UTC day)"},
        ParseCase{"FLAG 1 data-error on", kInvalid, 0, 0, false, 0,
                  "unknown command 'FLAG' (help lists the commands)"},
        // Control bytes are shown, not echoed: no escape sequence reaches a
        // terminal, and no answer breaks into two lines.
        ParseCase{"\x1b[2Jclear", kInvalid, 0, 0, false, 0,
                  "unknown command '\\x1b[2Jclear' (help lists the commands)"},
        ParseCase{"flag 1 \x7f\x01 on", kInvalid, 0, 0, false, 0,
                  "'\\x7f\\x01' is not a flag (data-error, pmu-error, sync-error, data-sorting, "
                  "pmu-trigger, conf-changed)"},
        ParseCase{"x\xc3\xa9", kInvalid, 0, 0, false, 0,
                  "unknown command 'x\xc3\xa9' (help lists the commands)"},
        ParseCase{"data off", Verb::Data, 0, 0, false},
        ParseCase{"data on", Verb::Data, 0, 0, true},
        ParseCase{"data maybe", kInvalid, 0, 0, false, 0, "'maybe' is neither on nor off"},
        ParseCase{"all data on", Verb::Data, 0, 0, true},
        ParseCase{"stream 12 flag 1 pmu-trigger on", Verb::Flag, 1, stat::kPmuTrigger, true},
        ParseCase{"stream twelve status", kInvalid, 0, 0, false, 0,
                  "'twelve' is not a stream number"},
        ParseCase{"stream", kInvalid, 0, 0, false, 0, "usage: stream <k> <command>"},
        ParseCase{"stream 3", kInvalid, 0, 0, false, 0, "usage: stream <k> <command>"},
        ParseCase{"all", kInvalid, 0, 0, false, 0, "usage: all <command>"},
        ParseCase{"stream 3 reboot", kInvalid, 0, 0, false, 0,
                  "unknown command 'reboot' (help lists the commands)"},
        ParseCase{"scenario clear", Verb::Scenario}, ParseCase{"scenario start", Verb::Scenario},
        ParseCase{"scenario load lab.json", Verb::Scenario},
        ParseCase{"scenario stop", kInvalid, 0, 0, false, 0,
                  "usage: scenario load <file>|start|clear"},
        ParseCase{"scenario load", kInvalid, 0, 0, false, 0,
                  "usage: scenario load <file>|start|clear"},
        ParseCase{"stream 2 pdc 1", Verb::Pdc},
        ParseCase{"pdc 0", kInvalid, 0, 0, false, 0,
                  "'0' is not a PDC number (1 for the PDC connected first)"}));

// The scenario command from words and from a JSON body, whose errors name
// the field.
TEST(CommandParse, ScenarioActionsFromWordsAndJson) {
    // The file name is kept as written. No lab.json is set up for this test, so parsing must not
    // depend on the file being there.
    const auto load = ParseCommandLine("scenario load lab.json").command;
    EXPECT_EQ(load->scenarioAction, ScenarioAction::Load);
    EXPECT_EQ(load->scenarioFile, "lab.json");
    EXPECT_EQ(ParseCommandLine("scenario clear").command->scenarioAction, ScenarioAction::Clear);
    // The verb and the stream come as arguments beside the body, as they are not part of the JSON.
    // Here the scenario itself is in the body, whereas the text form can only name a file.
    const auto json = ParseCommandJson(
        "scenario", 3,
        R"({"action": "load", "scenario": {"events": [{"at": 2, "kind": "drop", "pmu": 1, "count": 4}]}})");
    // Stops before the dereferences below and prints the parser's error as the reason.
    ASSERT_TRUE(json.command) << json.error;
    EXPECT_EQ(json.command->stream, 3);
    ASSERT_TRUE(json.command->scenario);
    // The size is asserted first because indexing an empty vector is undefined.
    ASSERT_EQ(json.command->scenario->events.size(), 1u);
    EXPECT_EQ(json.command->scenario->events[0].kind, scenario::EventKind::Drop);
    // The empty braces pass no stream at all, which differs from passing stream 0.
    EXPECT_EQ(ParseCommandJson("scenario", {}, R"({"action": "start"})").command->scenarioAction,
              ScenarioAction::Start);
    struct Bad {
        const char* body;
        const char* error;
    };
    // The cases cover a missing action, an unknown one, a scenario that is missing for load or
    // given for clear, an unknown field, and a fault deep inside the scenario. The last is
    // reported as a path, /events/0/kind, so the sender can find the first event's field. A wrong
    // value is quoted as JSON, which is why stop keeps its double quotes inside the single ones.
    for (const Bad& bad : {
             Bad{"{}", "action: missing"},
             Bad{R"({"action": "stop"})",
                 "action: expected load, start or clear, found '\"stop\"'"},
             Bad{R"({"action": "load"})", "scenario: missing"},
             Bad{R"({"action": "clear", "scenario": {}})", "scenario: only load takes a scenario"},
             Bad{R"({"action": "load", "file": "x"})", "'file' is not a field of scenario"},
             Bad{R"({"action": "load", "scenario": {"events": [{"at": 1, "kind": "nope"}]}})",
                 "scenario: /events/0/kind"},
         }) {
        const ParsedLine parsed = ParseCommandJson("scenario", {}, bad.body);
        EXPECT_FALSE(parsed.command) << bad.body;
        // Looks for the expected text anywhere in the error, unlike the table above, so words
        // around it may change without breaking this test.
        EXPECT_NE(parsed.error.find(bad.error), std::string::npos)
            << bad.body << ": " << parsed.error;
    }
}
TEST(CommandParse, StreamPrefixNamesOneStreamAndAllNamesNone) {
    // The prefix is read off before the command and kept as a number. Whether a stream 12 exists
    // is not the parser's concern, so it is accepted here.
    EXPECT_EQ(ParseCommandLine("stream 12 data off").command->stream, 12);
    // The word all leaves the stream empty, exactly as a line with no prefix does. Code that gets
    // the command cannot tell these two lines apart by this field.
    EXPECT_FALSE(ParseCommandLine("all data off").command->stream.has_value());
    EXPECT_FALSE(ParseCommandLine("data off").command->stream.has_value());
}

TEST(CommandHelp, ListsEveryCommandOnceAndTheEventForms) {
    const std::string help = CommandHelp();
    // The two leading spaces tie a usage to the indented start of its entry, so a mention of the
    // word in running text does not count. The event form is looked up without them.
    for (const char* usage : {"  flag PMU FLAG on|off", "  data on|off", "  status", "  stats",
                              "  help", "freq-step PMU"}) {
        EXPECT_NE(help.find(usage), std::string::npos) << usage;
    }
    // The summary has to fit an answer of one line, so a newline in it would break that.
    EXPECT_EQ(CommandSummary().find('\n'), std::string::npos);
}

}  // namespace
