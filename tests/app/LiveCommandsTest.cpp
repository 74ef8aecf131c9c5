/*
 * Checks live command lines at two levels: the parser alone, which turns a line into a verb with
 * operands or an error text, and AnswerLiveLine, which also carries the command out on a simulator
 * document and returns the reply. The parser cases are rows of a table and need no document. The
 * others mostly run against a document of two PMUs and compare the reply, the document's state or
 * both. Scenario events are followed only as far as the document's queue, as no stream runs here.
 */
#include "app/LiveCommands.h"

#include <gtest/gtest.h>

#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamStats.h"
#include "model/Stat.h"

using namespace orvane;

namespace {

// One line and what parsing it must give. The defaults stand for operands a verb does not carry,
// so a row stops at the last field that matters; an unlocked row still spells out flag and on to
// reach value.
struct ParseCase {
    const char* line;
    LiveVerb verb;
    std::int32_t pmu = 0;
    std::uint16_t flag = 0;
    bool on = false;
    std::int32_t value = 0;
    const char* error = "";
};

class LiveParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LiveParse, ReadsTheLine) {
    const ParseCase& c = GetParam();
    const LiveCommand command = ParseLiveCommand(c.line);
    EXPECT_EQ(command.verb, c.verb);
    // Compared for valid lines too: their expected error is the empty default, so a good verb with
    // a leftover message fails.
    EXPECT_EQ(command.error, c.error);
    // After a refused line only the verb and the message count; what the operands hold then is
    // left open.
    if (c.verb != LiveVerb::Invalid) {
        EXPECT_EQ(command.pmu, c.pmu);
        EXPECT_EQ(command.flag, c.flag);
        EXPECT_EQ(command.on, c.on);
        EXPECT_EQ(command.value, c.value);
    }
}

// The rows sit at the edges of each range: unlocked 3 passes and 4 fails, trigger 7 passes and 8
// fails. Time quality has a gap, with 11 and 15 accepted but 12 and 14 refused. Tabs, repeated
// blanks and a trailing carriage return only separate words, while upper case is not folded. Leap
// insert and leap delete both expect on to be true, so these rows do not tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    LiveCommands, LiveParse,
    ::testing::Values(
        ParseCase{"", LiveVerb::Blank}, ParseCase{" \t\r", LiveVerb::Blank},
        ParseCase{"flag 2 data-error on", LiveVerb::Flag, 2, stat::kDataError, true},
        ParseCase{"flag 1 pmu-error off", LiveVerb::Flag, 1, stat::kPmuError, false},
        ParseCase{"  flag\t1  sync-error on \r", LiveVerb::Flag, 1, stat::kSyncError, true},
        ParseCase{"flag 1 data-sorting on", LiveVerb::Flag, 1, stat::kDataSorting, true},
        ParseCase{"flag 1 pmu-trigger on", LiveVerb::Flag, 1, stat::kPmuTrigger, true},
        ParseCase{"flag 139 conf-changed on", LiveVerb::Flag, 139, stat::kConfChanged, true},
        ParseCase{"unlocked 1 3", LiveVerb::Unlocked, 1, 0, false, 3},
        ParseCase{"trigger 2 7", LiveVerb::Trigger, 2, 0, false, 7},
        ParseCase{"time-quality 0", LiveVerb::TimeQuality, 0, 0, false, 0},
        ParseCase{"time-quality 11", LiveVerb::TimeQuality, 0, 0, false, 11},
        ParseCase{"time-quality 15", LiveVerb::TimeQuality, 0, 0, false, 15},
        ParseCase{"signal 2", LiveVerb::Signal, 0, 0, false, 2},
        ParseCase{"status", LiveVerb::Status}, ParseCase{"help", LiveVerb::Help},
        ParseCase{"flag 1 data-error", LiveVerb::Invalid, 0, 0, false, 0,
                  "usage: flag <pmu> <flag> on|off"},
        ParseCase{"flag 0 data-error on", LiveVerb::Invalid, 0, 0, false, 0,
                  "'0' is not a PMU number (1 for PMU.001)"},
        ParseCase{"flag PMU.001 data-error on", LiveVerb::Invalid, 0, 0, false, 0,
                  "'PMU.001' is not a PMU number (1 for PMU.001)"},
        ParseCase{"flag 1 data-eror on", LiveVerb::Invalid, 0, 0, false, 0,
                  "'data-eror' is not a flag (data-error, pmu-error, sync-error, data-sorting, "
                  "pmu-trigger, conf-changed)"},
        ParseCase{"flag 1 data-error yes", LiveVerb::Invalid, 0, 0, false, 0,
                  "'yes' is neither on nor off"},
        ParseCase{"unlocked 1 4", LiveVerb::Invalid, 0, 0, false, 0,
                  "unlocked time '4' is not between 0 and 3"},
        ParseCase{"unlocked 1", LiveVerb::Invalid, 0, 0, false, 0, "usage: unlocked <pmu> 0..3"},
        ParseCase{"trigger 1 8", LiveVerb::Invalid, 0, 0, false, 0,
                  "trigger reason '8' is not between 0 and 7"},
        ParseCase{"trigger 1 -1", LiveVerb::Invalid, 0, 0, false, 0,
                  "trigger reason '-1' is not between 0 and 7"},
        ParseCase{"time-quality 12", LiveVerb::Invalid, 0, 0, false, 0,
                  "'12' is not a time-quality code (0 to 11, or 15)"},
        ParseCase{"time-quality 14", LiveVerb::Invalid, 0, 0, false, 0,
                  "'14' is not a time-quality code (0 to 11, or 15)"},
        ParseCase{"signal 3", LiveVerb::Invalid, 0, 0, false, 0,
                  "signal '3' is not between 0 and 2"},
        ParseCase{"status now", LiveVerb::Invalid, 0, 0, false, 0, "usage: status"},
        ParseCase{"leap clear", LiveVerb::Leap, 0, 0, false},
        ParseCase{"leap insert +60", LiveVerb::Leap, 0, 0, true},
        ParseCase{"leap delete 2026-12-31", LiveVerb::Leap, 0, 0, true},
        ParseCase{"leap insert", LiveVerb::Invalid, 0, 0, false, 0,
                  "usage: leap insert|delete +S|YYYY-MM-DD, or leap clear"},
        ParseCase{"leap add +5", LiveVerb::Invalid, 0, 0, false, 0,
                  "'add' is neither insert, delete nor clear"},
        ParseCase{"leap insert +0", LiveVerb::Invalid, 0, 0, false, 0,
                  "'+0' is neither +S (seconds from now, 1 to 31622400) nor a date YYYY-MM-DD "
                  "(the end of that UTC day)"},
        ParseCase{"FLAG 1 data-error on", LiveVerb::Invalid, 0, 0, false, 0,
                  "unknown command 'FLAG' (help lists the commands)"},
        // Control bytes are shown, not echoed: no escape sequence reaches a
        // terminal, and no answer breaks into two lines.
        ParseCase{"\x1b[2Jclear", LiveVerb::Invalid, 0, 0, false, 0,
                  "unknown command '\\x1b[2Jclear' (help lists the commands)"},
        ParseCase{"flag 1 \x7f\x01 on", LiveVerb::Invalid, 0, 0, false, 0,
                  "'\\x7f\\x01' is not a flag (data-error, pmu-error, sync-error, data-sorting, "
                  "pmu-trigger, conf-changed)"},
        ParseCase{"x\xc3\xa9", LiveVerb::Invalid, 0, 0, false, 0,
                  "unknown command 'x\xc3\xa9' (help lists the commands)"}));

class LiveApply : public ::testing::Test {
  protected:
    // The count has to be in the settings before the set is built from them. PMUs 1 and 2 then
    // exist, and 3 is the first number beyond the set.
    void SetUp() override {
        settings.nPMUCount = 2;
        CreatePMUSet(doc, settings);
    }
    // Takes the number as typed in a command, counted from 1, and turns it into the array's index
    // from 0. Passing 0 would wrap around to a huge index.
    std::uint16_t Stat(std::size_t pmu) const { return doc.m_arrPMU[pmu - 1]->m_wStat; }

    CSimulatorDoc doc;
    SimulatorSettings settings;
    StatsSampler stats;
};

// Follows the bits through one word: 0x8000 for data-error, 0x8400 once conf-changed adds 0x0400,
// then 0x0400 when data-error is cleared. PMU 1 is read before and after to show that its word
// stays zero.
TEST_F(LiveApply, FlagsChangeOnlyTheirBitOfTheNamedPMU) {
    EXPECT_EQ(AnswerLiveLine("flag 2 data-error on", doc, stats),
              "ok PMU.002 data-error on, STAT 0x8000");
    EXPECT_EQ(Stat(1), 0x0000);
    EXPECT_EQ(AnswerLiveLine("flag 2 conf-changed on", doc, stats),
              "ok PMU.002 conf-changed on, STAT 0x8400");
    EXPECT_EQ(AnswerLiveLine("flag 2 data-error off", doc, stats),
              "ok PMU.002 data-error off, STAT 0x0400");
    EXPECT_EQ(Stat(2), 0x0400);
    EXPECT_EQ(Stat(1), 0x0000);
}

// Both values share the word: unlocked time in bits 4 and 5, trigger reason in bits 0 to 3. So 3
// gives 0x30, and reason 7 makes it 0x37. Going back to unlocked 1 must clear the old bits first,
// giving 0x17; merely OR-ing it in would leave 0x37.
TEST_F(LiveApply, UnlockedTimeThenTriggerReason) {
    EXPECT_EQ(AnswerLiveLine("unlocked 1 3", doc, stats), "ok PMU.001 unlocked 3, STAT 0x0030");
    EXPECT_EQ(AnswerLiveLine("trigger 1 7", doc, stats), "ok PMU.001 trigger 7, STAT 0x0037");
    EXPECT_EQ(AnswerLiveLine("unlocked 1 1", doc, stats), "ok PMU.001 unlocked 1, STAT 0x0017");
    EXPECT_EQ(Stat(1), 0x0017);
}

// These two commands take no PMU number, as they set values of the whole document.
TEST_F(LiveApply, TimeQualityAndSignalReachTheDocument) {
    EXPECT_EQ(AnswerLiveLine("time-quality 15", doc, stats), "ok time-quality 15");
    EXPECT_EQ(doc.m_nTimeQuality, 15);
    EXPECT_EQ(AnswerLiveLine("signal 2", doc, stats), "ok signal 2");
    EXPECT_EQ(doc.m_nFreqMode, 2);
}

TEST_F(LiveApply, StatusShowsEveryWord) {
    AnswerLiveLine("flag 1 sync-error on", doc, stats);
    AnswerLiveLine("time-quality 11", doc, stats);
    EXPECT_EQ(AnswerLiveLine("status", doc, stats),
              "ok time-quality 11, signal 0, PMU.001 STAT 0x2000, PMU.002 STAT 0x0000");
}

// A flag is set first, so a wrong line that reset the word would be noticed as well as one that
// added a bit.
TEST_F(LiveApply, WrongLinesChangeNothing) {
    AnswerLiveLine("flag 1 pmu-error on", doc, stats);
    for (const char* line : {"flag 3 data-error on", "trigger 1 9", "time-quality 13", "signal 7",
                             "unlocked 1 x", "reboot"}) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(AnswerLiveLine(line, doc, stats).rfind("error: ", 0), 0u) << line;
    }
    EXPECT_EQ(Stat(1), 0x4000);
    EXPECT_EQ(Stat(2), 0x0000);
    EXPECT_EQ(doc.m_nTimeQuality, 0);
    EXPECT_EQ(doc.m_nFreqMode, 0);
}

// The parser cannot refuse this number, since it does not know how many PMUs there are and accepts
// even 139. The limit is applied when the command meets the document.
TEST_F(LiveApply, APMUBeyondTheSetIsNamed) {
    EXPECT_EQ(AnswerLiveLine("flag 3 data-error on", doc, stats),
              "error: there is no PMU 3 (the simulator has 2)");
}

TEST_F(LiveApply, BlankLinesGetNoAnswer) {
    EXPECT_EQ(AnswerLiveLine("   ", doc, stats), "");
}

// Uses a document without a PMU set, so help must not depend on one.
TEST(LiveCommands, HelpAnswersOnOneLine) {
    CSimulatorDoc doc;
    StatsSampler stats;
    const std::string answer = AnswerLiveLine("help", doc, stats);
    EXPECT_EQ(answer.rfind("ok commands: ", 0), 0u);
    EXPECT_EQ(answer.find('\n'), std::string::npos);
}

}  // namespace

TEST_F(LiveApply, EventsWaitForAScenarioThenQueueForTheStream) {
    EXPECT_EQ(AnswerLiveLine("event freq-step 2 +0.2", doc, stats)
                  .rfind("error: no scenario is loaded", 0),
              0u);
    // A default setup is enough: events need a scenario to be loaded, not one with events of its
    // own.
    SetScenario(doc, std::make_shared<const ScenarioSetup>());
    EXPECT_EQ(AnswerLiveLine("event freq-step 2 +0.2", doc, stats),
              "ok freq-step on PMU 2 (+0.2 Hz) fired");
    EXPECT_EQ(AnswerLiveLine("event drop all 3", doc, stats),
              "ok drop on every PMU (3 reports) fired");
    EXPECT_EQ(AnswerLiveLine("event sag 3 0.5 1", doc, stats),
              "error: the event names a PMU the simulator does not have (it has 2)");
    EXPECT_EQ(AnswerLiveLine("event freq-jump 1 0.2", doc, stats).rfind("error: ", 0), 0u);
    // Only the two accepted events are queued; the one for PMU 3 and the unknown kind left nothing
    // behind. This must stop the test on failure, because the next lines index both entries.
    ASSERT_EQ(doc.m_arrFiredEvents.size(), 2u);
    EXPECT_EQ(doc.m_arrFiredEvents[0].kind, scenario::EventKind::FreqStep);
    EXPECT_EQ(doc.m_arrFiredEvents[0].pmus, scenario::Selection::Of({2}));
    EXPECT_DOUBLE_EQ(doc.m_arrFiredEvents[0].deltaHz, 0.2);
    EXPECT_EQ(doc.m_arrFiredEvents[1].count, 3u);
    // Nothing here takes events off the queue, so both still count as pending.
    EXPECT_EQ(AnswerLiveLine("status", doc, stats),
              "ok time-quality 0, signal 0, PMU.001 STAT 0x0000, PMU.002 STAT 0x0000, scenario 0 "
              "fired 2 pending");
}
