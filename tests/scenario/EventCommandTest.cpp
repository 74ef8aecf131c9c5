/*
 * Checks the parser that turns the words of an event command into an Event, or into an error text
 * when they do not fit. One test reads good commands and compares the fields they fill, including
 * those left at their defaults. A table of bad commands pins the exact error wording, and a last
 * test checks that the usage text covers the event kinds.
 */
#include "scenario/EventCommand.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/Stat.h"

using namespace orvane;
using namespace orvane::scenario;

namespace {

// Lets a test pass a braced list of words. The views refer to string literals, so their text
// outlives the temporary vector.
EventCommand Parse(const std::vector<std::string_view>& words) {
    return ParseEventCommand(words);
}

}  // namespace

TEST(EventCommand, ReadsEachKindsValuesInOrder) {
    auto step = Parse({"freq-step", "2", "+0.2"});
    // The assertion ends the test before an empty event could be dereferenced, and prints the
    // parser's own error as the reason.
    ASSERT_TRUE(step.event) << step.error;
    EXPECT_EQ(step.event->kind, EventKind::FreqStep);
    EXPECT_EQ(step.event->pmus, Selection::Of({2}));
    // A leading plus sign is accepted, and the value must equal the literal 0.2 exactly, with no
    // tolerance.
    EXPECT_EQ(step.event->deltaHz, 0.2);

    auto oscillation = Parse({"oscillation", "all", "0.7", "-0.05", "0.1"});
    ASSERT_TRUE(oscillation.event) << oscillation.error;
    EXPECT_TRUE(oscillation.event->pmus.all);
    EXPECT_EQ(oscillation.event->modeHz, 0.7);
    EXPECT_EQ(oscillation.event->amplitudeHz, -0.05);
    EXPECT_EQ(oscillation.event->damping, 0.1);

    auto sag = Parse({"sag", "1,3", "0.3", "0.2"});
    ASSERT_TRUE(sag.event) << sag.error;
    EXPECT_EQ(sag.event->pmus, Selection::Of({1, 3}));
    EXPECT_EQ(sag.event->depthPu, 0.3);
    EXPECT_EQ(sag.event->duration, 0.2);
    // The command stops after depth and duration, so recovery keeps its default of 0.
    EXPECT_EQ(sag.event->recovery, 0.0);

    auto drop = Parse({"drop", "1"});
    ASSERT_TRUE(drop.event) << drop.error;
    // COUNT is optional: without it a single report is affected.
    EXPECT_EQ(drop.event->count, 1u);

    auto delay = Parse({"delay", "1", "250", "4"});
    ASSERT_TRUE(delay.event) << delay.error;
    EXPECT_EQ(delay.event->delayMs, 250.0);
    EXPECT_EQ(delay.event->count, 4u);

    auto size = Parse({"bad-size", "1", "-2"});
    ASSERT_TRUE(size.event) << size.error;
    EXPECT_EQ(size.event->sizeDelta, -2);

    auto burst = Parse({"stat-burst", "1", "data-error,sync-error", "10"});
    ASSERT_TRUE(burst.event) << burst.error;
    // The names in the comma-separated list are combined into one mask with a bitwise or.
    EXPECT_EQ(burst.event->statBits, stat::kDataError | stat::kSyncError);
    EXPECT_EQ(burst.event->count, 10u);

    auto quality = Parse({"time-quality", "all", "15", "2.5"});
    ASSERT_TRUE(quality.event) << quality.error;
    EXPECT_EQ(quality.event->code, 15u);
    EXPECT_EQ(quality.event->duration, 2.5);

    auto change = Parse({"config-change", "1"});
    ASSERT_TRUE(change.event) << change.error;
    // The command gives no warning time, so the change is announced 60 seconds ahead.
    EXPECT_EQ(change.event->warn, 60.0);

    auto coalesce = Parse({"coalesce", "all", "3", "30"});
    ASSERT_TRUE(coalesce.event) << coalesce.error;
    EXPECT_EQ(coalesce.event->framesPerSend, 3u);
    EXPECT_EQ(coalesce.event->count, 30u);

    auto split = Parse({"split", "all", "20"});
    ASSERT_TRUE(split.event) << split.error;
    EXPECT_EQ(split.event->gapMs, 20.0);
    // Zero head bytes stands for half the frame, as the range message for head_bytes spells out.
    // Both optional words are missing here, so count is 1 as well.
    EXPECT_EQ(split.event->headBytes, 0u);
    EXPECT_EQ(split.event->count, 1u);

    auto splitAt = Parse({"split", "1", "7.5", "6", "10"});
    ASSERT_TRUE(splitAt.event) << splitAt.error;
    // When both optional words are present, the first is the head length and the second the count.
    EXPECT_EQ(splitAt.event->gapMs, 7.5);
    EXPECT_EQ(splitAt.event->headBytes, 6u);
    EXPECT_EQ(splitAt.event->count, 10u);
}

// One rejected command with the full error it must give. The name becomes part of the test's name,
// so it has to be unique in the table and made of letters, digits or underscores.
struct BadCommand {
    std::string name;
    std::vector<std::string_view> words;
    std::string error;
};

// GoogleTest finds this overload through the argument's type and shows the case name in its output
// instead of a dump of the struct's bytes.
void PrintTo(const BadCommand& c, std::ostream* os) {
    *os << c.name;
}

class EventCommandErrors : public ::testing::TestWithParam<BadCommand> {};

TEST_P(EventCommandErrors, SayWhatIsWrong) {
    const EventCommand command = ParseEventCommand(GetParam().words);
    // A rejected command must leave the event empty as well as set the error, since callers can
    // test either one.
    EXPECT_FALSE(command.event);
    EXPECT_EQ(command.error, GetParam().error);
}

// Two styles of message are pinned. A word that cannot be read is reported under its usage name in
// capitals and quoted, as in "COUNT: 1.5 is not an integer". A word that reads well but is out of
// range is reported under the lower-case field name with the allowed range, as in "count: expected
// a count of reports from 1 to 1000000". The count 99999999999 does not fit in 32 bits, yet it
// must give the range message, not the one for a bad integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventCommandErrors,
    ::testing::Values(
        BadCommand{"Nothing", {}, "expected an event kind and a PMU"},
        BadCommand{"UnknownKind", {"blackout", "1"}, "unknown event kind blackout"},
        BadCommand{"NoPmu", {"drop"}, "expected drop PMU [COUNT]"},
        BadCommand{"MissingValue", {"freq-step", "1"}, "expected freq-step PMU DELTA_HZ"},
        BadCommand{"TooMany", {"freq-step", "1", "0.1", "2"}, "expected freq-step PMU DELTA_HZ"},
        BadCommand{"PmuZero", {"drop", "0"}, "0 is not a PMU number from 1, a list or all"},
        BadCommand{"PmuList", {"drop", "1,,2"}, "1,,2 is not a PMU number from 1, a list or all"},
        BadCommand{"NotANumber", {"freq-step", "1", "0.2Hz"}, "DELTA_HZ: 0.2Hz is not a number"},
        BadCommand{"Infinity", {"freq-step", "1", "inf"}, "DELTA_HZ: inf is not a number"},
        BadCommand{"DoubleSign", {"freq-step", "1", "+-1"}, "DELTA_HZ: +-1 is not a number"},
        BadCommand{"StepTooBig",
                   {"freq-step", "1", "20"},
                   "delta_hz: expected a frequency change from -10 to 10 Hz"},
        BadCommand{"CountZero",
                   {"drop", "1", "0"},
                   "count: expected a count of reports from 1 to 1000000"},
        BadCommand{"CountHuge",
                   {"drop", "1", "99999999999"},
                   "count: expected a count of reports from 1 to 1000000"},
        BadCommand{"CountFraction", {"drop", "1", "1.5"}, "COUNT: 1.5 is not an integer"},
        BadCommand{"Flag",
                   {"stat-burst", "1", "data-error,late"},
                   "FLAG[,FLAG...]: data-error,late is not a STAT flag list (data-error, "
                   "pmu-error, sync-error, data-sorting, pmu-trigger, conf-changed)"},
        BadCommand{"Quality",
                   {"time-quality", "1", "-3"},
                   "code: expected a time-quality code from 0 to 11, or 15"},
        BadCommand{"SizeZero",
                   {"bad-size", "1", "0"},
                   "size_delta: expected a change from -65535 to 65535 other than 0"},
        BadCommand{"CoalesceNoFrames",
                   {"coalesce", "all"},
                   "expected coalesce PMU FRAMES_PER_SEND [COUNT]"},
        BadCommand{"CoalesceOne",
                   {"coalesce", "all", "1"},
                   "frames_per_send: expected frames per send from 2 to 100"},
        BadCommand{"CoalesceHuge",
                   {"coalesce", "all", "99999999999"},
                   "frames_per_send: expected frames per send from 2 to 100"},
        BadCommand{
            "SplitNoGap", {"split", "all"}, "expected split PMU GAP_MS [HEAD_BYTES] [COUNT]"},
        BadCommand{"SplitGapNegative",
                   {"split", "all", "-5"},
                   "gap_ms: expected milliseconds from 0 to 60000"},
        BadCommand{"SplitHeadTooLong",
                   {"split", "all", "5", "70000"},
                   "head_bytes: expected bytes from 0 (half the frame) to 65534"}),
    [](const auto& info) { return info.param.name; });

TEST(EventCommand, UsageListsEveryKind) {
    const std::string usage = EventCommandUsage();
    for (const EventKind kind : kAllEventKinds) {
        // The text around the kind makes it match as a whole word, so a kind that is merely part
        // of a longer name does not count as listed.
        EXPECT_NE(usage.find("event " + std::string(KindName(kind)) + " PMU"), std::string::npos)
            << KindName(kind);
    }
    // The newline pins the end of the entry: freq-step takes one value and nothing optional after
    // it.
    EXPECT_NE(usage.find("event freq-step PMU DELTA_HZ\n"), std::string::npos);
}
