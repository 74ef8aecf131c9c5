/*
 * Sends command lines to a Controller and checks both the answer text and what changed behind it.
 * The line goes through the controller to a DocTarget, which acts on a CSimulatorDoc that the
 * tests then read directly. Nothing is streaming meanwhile, so fired events stay queued and the
 * count of sent frames stays 0. The last two tests need no document: they fill Figures by hand and
 * check the text that StatsLine and SummaryText make of it.
 */
#include "control/Controller.h"

#include <gtest/gtest.h>

#include "control/DocTarget.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"

using namespace orvane;
using namespace orvane::control;

namespace {

// The commands on the document's one stream, not started: what each changes
// in the document, and the answer line.
class DocControl : public ::testing::Test {
  protected:
    // The count is set before CreatePMUSet, which reads it from the settings. Two PMUs let a test
    // see that a command to one leaves the other alone.
    void SetUp() override {
        settings.nPMUCount = 2;
        CreatePMUSet(doc, settings);
    }
    // Takes the PMU number as commands do, counted from 1. Passing 0 would wrap round to a huge
    // index.
    std::uint16_t Stat(std::size_t pmu) const { return doc.m_arrPMU[pmu - 1]->m_wStat; }
    std::string Answer(std::string_view line) { return controller.Answer(line); }

    // The order of these members matters: the target is built on the document and the controller
    // on the target, and they are destroyed in reverse.
    CSimulatorDoc doc;
    SimulatorSettings settings;
    DocTarget target{doc};
    Controller controller{target};
};

TEST_F(DocControl, FlagsChangeOnlyTheirBitOfTheNamedPMU) {
    EXPECT_EQ(Answer("flag 2 data-error on"), "ok PMU.002 data-error on, STAT 0x8000");
    EXPECT_EQ(Stat(1), 0x0000);
    // The new bit joins the one already set: 0x8000 with 0x0400 gives 0x8400. Switching data-error
    // off then leaves 0x0400.
    EXPECT_EQ(Answer("flag 2 conf-changed on"), "ok PMU.002 conf-changed on, STAT 0x8400");
    EXPECT_EQ(Answer("stream 0 flag 2 data-error off"),
              "ok stream 0 PMU.002 data-error off, STAT 0x0400");
    EXPECT_EQ(Stat(2), 0x0400);
    EXPECT_EQ(Stat(1), 0x0000);
}

TEST_F(DocControl, UnlockedTimeThenTriggerReason) {
    EXPECT_EQ(Answer("unlocked 1 3"), "ok PMU.001 unlocked 3, STAT 0x0030");
    EXPECT_EQ(Answer("trigger 1 7"), "ok PMU.001 trigger 7, STAT 0x0037");
    // The unlocked time is a field of two bits from bit 4 up, and the old value must be cleared
    // before the new one goes in. With 3 there and 1 written the word becomes 0x0017; merely
    // setting bits would leave 0x0037. The trigger reason in the low bits survives.
    EXPECT_EQ(Answer("unlocked 1 1"), "ok PMU.001 unlocked 1, STAT 0x0017");
    EXPECT_EQ(Stat(1), 0x0017);
}

TEST_F(DocControl, TimeQualitySignalAndDataReachTheDocument) {
    EXPECT_EQ(Answer("time-quality 15"), "ok time-quality 15");
    EXPECT_EQ(doc.m_nTimeQuality, 15);
    EXPECT_EQ(Answer("signal 2"), "ok signal 2");
    EXPECT_EQ(doc.m_nFreqMode, 2);
    // The document stores the opposite sense: data off makes m_bDataHeld true.
    EXPECT_EQ(Answer("data off"), "ok data off");
    EXPECT_TRUE(doc.m_bDataHeld);
    EXPECT_EQ(Answer("all data on"), "ok data on");
    EXPECT_FALSE(doc.m_bDataHeld);
}

TEST_F(DocControl, StatusShowsTheStreamAndEveryWord) {
    Answer("flag 1 sync-error on");
    Answer("time-quality 11");
    Answer("data off");
    const std::string expected =
        "ok stream 0: TCP port 0, IDCODE 1, data off, 0 frames sent, time-quality 11, signal 0, "
        "PMU.001 STAT 0x2000, PMU.002 STAT 0x0000";
    // Status names stream 0 with or without the prefix, whereas other answers name it only when
    // the line did.
    EXPECT_EQ(Answer("status"), expected);
    EXPECT_EQ(Answer("stream 0 status"), expected);
}

TEST_F(DocControl, WrongLinesChangeNothing) {
    // Sets one bit first, so that a wrong line which cleared the word would be noticed as well as
    // one which set something.
    Answer("flag 1 pmu-error on");
    for (const char* line :
         {"flag 3 data-error on", "trigger 1 9", "time-quality 13", "signal 7", "unlocked 1 x",
          "reboot", "stream 1 flag 1 data-error on", "stream 1 data off", "stream 0 stats"}) {
        // A search backwards from position 0 can only match at the start, so this tests for the
        // prefix.
        EXPECT_EQ(Answer(line).rfind("error: ", 0), 0u) << line;
    }
    EXPECT_EQ(Stat(1), 0x4000);
    EXPECT_EQ(Stat(2), 0x0000);
    EXPECT_EQ(doc.m_nTimeQuality, 0);
    EXPECT_EQ(doc.m_nFreqMode, 0);
    EXPECT_FALSE(doc.m_bDataHeld);
}

TEST_F(DocControl, ErrorsNameTheMissingPmuAndStream) {
    EXPECT_EQ(Answer("flag 3 data-error on"), "error: there is no PMU 3 (the simulator has 2)");
    EXPECT_EQ(Answer("stream 4 time-quality 3"),
              "error: '4' is not a stream of this process (its only stream is 0)");
}

TEST_F(DocControl, BlankLinesGetNoAnswerAndHelpOneLine) {
    EXPECT_EQ(Answer("   "), "");
    const std::string help = Answer("help");
    EXPECT_EQ(help.rfind("ok commands: [stream <k>|all] flag ", 0), 0u) << help;
    EXPECT_EQ(help.find('\n'), std::string::npos);
}

TEST_F(DocControl, EventsWaitForAScenarioThenQueueForTheStream) {
    EXPECT_EQ(Answer("event freq-step 2 +0.2").rfind("error: no scenario is loaded", 0), 0u);
    // A setup without any events is enough: what firing needs is that a scenario is loaded.
    SetScenario(doc, std::make_shared<const ScenarioSetup>());
    EXPECT_EQ(Answer("event freq-step 2 +0.2"), "ok freq-step on PMU 2 (+0.2 Hz) fired");
    EXPECT_EQ(Answer("event drop all 3"), "ok drop on every PMU (3 reports) fired");
    EXPECT_EQ(Answer("event sag 3 0.5 1"),
              "error: the event names a PMU the simulator does not have (it has 2)");
    EXPECT_EQ(Answer("event freq-jump 1 0.2").rfind("error: ", 0), 0u);
    // Only the two accepted events are queued. The sag on PMU 3 and the unknown freq-jump left
    // nothing behind.
    ASSERT_EQ(doc.m_arrFiredEvents.size(), 2u);
    EXPECT_EQ(doc.m_arrFiredEvents[0].kind, scenario::EventKind::FreqStep);
    EXPECT_EQ(doc.m_arrFiredEvents[0].pmus, scenario::Selection::Of({2}));
    EXPECT_DOUBLE_EQ(doc.m_arrFiredEvents[0].deltaHz, 0.2);
    EXPECT_EQ(doc.m_arrFiredEvents[1].count, 3u);
    EXPECT_NE(Answer("status").find(", PMU.002 STAT 0x0000, scenario 0 fired 2 pending"),
              std::string::npos);
}

TEST(StatsLine, KeysOfOneStreamThenLateAndStreamsOfAFleet) {
    Figures figures;
    // With a single stream, and nothing late, the line ends at udp; late and streams are added for
    // the fleet below.
    figures.streams = 1;
    figures.pdcs = 1;
    figures.frames = 300;
    figures.bytes = 30640;
    EXPECT_EQ(StatsLine(figures, 30.0),
              "pdcs=1 frames=300 rate=30.0 bytes=30640 dropped=0 queued=0 udp=0");
    figures.streams = 3;
    figures.late = 2;
    // The rate is rounded to one decimal, so 29.96 reads 30.0.
    EXPECT_EQ(StatsLine(figures, 29.96),
              "pdcs=1 frames=300 rate=30.0 bytes=30640 dropped=0 queued=0 udp=0 late=2 "
              "streams=3");
}

TEST(SummaryText, NamesUdpScenarioAndTheFirstStreamsBehind) {
    Figures figures;
    figures.streams = 30;
    figures.pdcs = 2;
    figures.pdcsWithData = 1;
    figures.frames = 600;
    figures.late = 4;
    figures.udp = 30;
    figures.udpSent = 900;
    figures.scenarioStreams = 2;
    figures.fired = 3;
    figures.pending = 1;
    // Streams 100 to 124 are 25. The text names the first 20, up to 119, and counts the other 5.
    for (std::int64_t k = 100; k < 125; ++k) {
        figures.behind.push_back(k);
    }
    const std::string text = SummaryText(figures);
    EXPECT_EQ(text.rfind("30 streams, 2 PDCs (1 with data on), 600 frames sent, 4 late, 0 PDCs "
                         "dropped, 0 bytes queued, 900 UDP datagrams sent, 0 dropped, scenario on "
                         "2 streams: 3 events fired, 1 pending; behind: stream 100, stream 101",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(", stream 119 and 5 more"), std::string::npos) << text;
    figures.behind.clear();
    EXPECT_NE(SummaryText(figures).find("; behind: none"), std::string::npos);
}

}  // namespace
