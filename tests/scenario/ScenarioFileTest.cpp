/*
 * Feeds JSON texts to the scenario parser and compares the resulting events and replays field by
 * field, including the defaults of fields left out. A table of faulty texts checks that parsing
 * stops with a ScenarioError whose message gives the file name, the path to the value and what was
 * expected there. UTC instants are then tested on their own, as nanoseconds since 1970 or nothing.
 * The last test cuts one scenario down to the events that concern a single stream.
 */
#include "scenario/ScenarioFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/Stat.h"

using namespace orvane;
using namespace orvane::scenario;

// One text covers many kinds at once, and the checks below address events by index, so they rely
// on the parser keeping file order. Inserting an event in the middle shifts every later index;
// append new ones at the end and raise the expected count.
TEST(ScenarioFile, ReadsTheFixedNamesAndEveryKindsFields) {
    const Scenario s = ParseScenario(R"({
        "seed": 42,
        "events": [
            {"at": 1.5, "kind": "freq-step", "pmu": 2, "delta_hz": 0.2},
            {"at": 2, "kind": "drop", "pmu": [1, 3], "count": 5, "streams": [0, 17]},
            {"utc": "2026-12-17T06:30:00.25Z", "kind": "bad-crc", "pmu": "all", "count": 2},
            {"at": 3, "kind": "freq-ramp", "rocof_hz_s": -0.5, "duration_s": 4},
            {"at": 3, "kind": "oscillation", "mode_hz": 0.7, "amplitude_hz": 0.05,
             "damping_per_s": 0.1},
            {"at": 3, "kind": "sag", "depth_pu": 0.3, "duration_s": 0.2, "recovery_s": 0.5,
             "phasors": [1, 2, 3]},
            {"at": 3, "kind": "stat-burst", "flags": ["data-error", "pmu-trigger"], "count": 30},
            {"at": 3, "kind": "config-change", "warn_s": 10, "new_phasors": 3,
             "note": "drop the currents"},
            {"at": 4, "kind": "coalesce", "frames_per_send": 3, "count": 30},
            {"at": 5, "kind": "split", "gap_ms": 12.5, "head_bytes": 6, "count": 10},
            {"at": 6, "kind": "split", "gap_ms": 0}
        ],
        "replay": [{"pmu": 4, "file": "fault.csv", "loop": false},
                   {"pmu": [1, 2], "file": "trace.pcapng", "flow": 3, "source_pmu": 2}]
    })",
                                     "s.json");
    EXPECT_EQ(s.seed, 42u);
    // An ASSERT and not an EXPECT, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(s.events.size(), 11u);
    EXPECT_EQ(s.events[0].kind, EventKind::FreqStep);
    // Exact comparison of doubles is fine here: the text and the literal are the same decimal
    // number and no arithmetic lies between them.
    EXPECT_EQ(s.events[0].at, 1.5);
    // A bare number and a list give the same type: 2 becomes a selection of one, [1, 3] a
    // selection of two.
    EXPECT_EQ(s.events[0].pmus, Selection::Of({2}));
    EXPECT_EQ(s.events[0].deltaHz, 0.2);
    EXPECT_EQ(s.events[1].pmus, Selection::Of({1, 3}));
    EXPECT_EQ(s.events[1].count, 5u);
    EXPECT_EQ(s.events[1].streams, Selection::Of({0, 17}));
    // Leaving out "streams" means every stream, so a file that does not mention streams applies to
    // the whole fleet.
    EXPECT_TRUE(s.events[0].streams.all);
    // 20804 days and 23400 seconds after the start of 1970 make 1797489000 s; the fraction .25
    // adds 250000000 ns. The integer keeps nanoseconds that a double of this size could not.
    EXPECT_EQ(s.events[2].utc, 1'797'489'000'250'000'000);
    EXPECT_TRUE(s.events[2].pmus.all);
    EXPECT_EQ(s.events[3].rocofHzS, -0.5);
    // Written as the integer 4 in the text: a whole number is accepted where a real one is wanted.
    // The reverse is refused, see the CountFraction case.
    EXPECT_EQ(s.events[3].duration, 4.0);
    EXPECT_EQ(s.events[4].damping, 0.1);
    EXPECT_EQ(s.events[5].recovery, 0.5);
    EXPECT_EQ(s.events[5].phasors, Selection::Of({1, 2, 3}));
    // The list of flag names folds into a single mask, one bit or group of bits for each name.
    EXPECT_EQ(s.events[6].statBits, stat::kDataError | stat::kPmuTrigger);
    EXPECT_EQ(s.events[7].warn, 10.0);
    EXPECT_EQ(s.events[7].newPhasors, 3);
    // Only new_phasors was given. The analog count must stay unset, so that it can be told apart
    // from a requested change.
    EXPECT_FALSE(s.events[7].newAnalogs);
    EXPECT_EQ(s.events[8].framesPerSend, 3u);
    EXPECT_EQ(s.events[8].count, 30u);
    EXPECT_EQ(s.events[9].gapMs, 12.5);
    EXPECT_EQ(s.events[9].headBytes, 6u);
    EXPECT_EQ(s.events[9].count, 10u);
    // A gap of zero is valid input and not a sign that the field was left out; omitting gap_ms is
    // an error, as SplitWithoutGap shows.
    EXPECT_EQ(s.events[10].gapMs, 0.0);
    // head_bytes and count were left out of this event, so these two lines fix their defaults at 0
    // and 1.
    EXPECT_EQ(s.events[10].headBytes, 0u);
    EXPECT_EQ(s.events[10].count, 1u);
    ASSERT_EQ(s.replays.size(), 2u);
    EXPECT_EQ(s.replays[0].file, "fault.csv");
    EXPECT_FALSE(s.replays[0].loop);
    EXPECT_EQ(s.replays[0].pmus, Selection::Of({4}));
    // Absence has to be distinct from 0 here, since 0 is itself an accepted flow number.
    EXPECT_FALSE(s.replays[0].flow);
    EXPECT_FALSE(s.replays[0].sourcePmu);
    EXPECT_EQ(s.replays[1].file, "trace.pcapng");
    // Looping is the default; the first replay had to switch it off explicitly.
    EXPECT_TRUE(s.replays[1].loop);
    EXPECT_EQ(s.replays[1].flow, 3u);
    EXPECT_EQ(s.replays[1].sourcePmu, 2);
}

// A faulty text and the complete message it must produce. The file name in the message is the one
// handed to the parser, not one read from disk.
struct BadScenario {
    std::string name;
    std::string text;
    std::string message;
};

void PrintTo(const BadScenario& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioFileErrors : public ::testing::TestWithParam<BadScenario> {};

// Parses under a fixed name and compares the entire message, so rewording an error means changing
// the table too. An exception of another type is not caught here and fails the test as well.
TEST_P(ScenarioFileErrors, NameTheFileThePathAndWhatWasExpected) {
    try {
        ParseScenario(GetParam().text, "lab.json");
        // Reached only when the faulty text was accepted; without it such a case would pass
        // silently.
        FAIL() << "accepted";
    } catch (const ScenarioError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// Paths name list positions from 0: in "pmu": [2, 0] the faulty 0 is /events/0/pmu/1. Each text
// should hold a single fault, or the message would depend on the order of the checks; that is why
// SplitFieldOnCoalesce gives a valid frames_per_send first. Fields are checked against the event's
// kind, so delta_hz is unknown on a drop. Numbers sit just past a limit where possible, such as
// 101 frames or 65535 head bytes. RampTooFar asks for 1 Hz/s over 20 s, which is 20 Hz against the
// 10 allowed. A new event kind changes the list in UnknownKind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioFileErrors,
    ::testing::Values(
        BadScenario{"NotJson", "{\"events\": [}",
                    "lab.json: not valid JSON: parse error at line 1, column 13: syntax error "
                    "while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        BadScenario{"NumberTooLarge", R"({"seed": 1e400, "events": []})",
                    "lab.json: not valid JSON: number overflow parsing '1e400'"},
        BadScenario{"TopLevelList", "[]", "lab.json: /: expected an object, found a list"},
        BadScenario{"NoEvents", "{}", "lab.json: /events: missing; expected a list of events"},
        BadScenario{"EventsNotAList", R"({"events": 3})",
                    "lab.json: /events: expected a list of events, found an integer"},
        BadScenario{"UnknownKind", R"({"events": [{"at": 1, "kind": "freq-jump"}]})",
                    "lab.json: /events/0/kind: expected one of freq-step, freq-ramp, "
                    "oscillation, phase-jump, mag-step, sag, noise, drop, delay, duplicate, "
                    "reorder, bad-crc, bad-size, truncate, coalesce, split, stat-burst, "
                    "time-quality, config-change, found \"freq-jump\""},
        BadScenario{"MissingDelta", R"({"events": [{"at": 1, "kind": "freq-step"}]})",
                    "lab.json: /events/0/delta_hz: missing; expected a number"},
        BadScenario{"DeltaAsText",
                    R"({"events": [{"at": 1, "kind": "freq-step", "delta_hz": "0.2"}]})",
                    "lab.json: /events/0/delta_hz: expected a number, found a string"},
        BadScenario{"DeltaOutOfRange",
                    R"({"events": [{"at": 1, "kind": "freq-step", "delta_hz": 12}]})",
                    "lab.json: /events/0/delta_hz: expected a frequency change from -10 to 10 Hz"},
        BadScenario{"PmuZero", R"({"events": [{"at": 1, "kind": "drop", "pmu": [2, 0]}]})",
                    "lab.json: /events/0/pmu/1: expected a PMU number from 1 to 65535, a list of "
                    "them, or \"all\", found 0"},
        BadScenario{"StreamNegative",
                    R"({"events": [{"at": 1, "kind": "drop", "streams": [3, -1]}]})",
                    "lab.json: /events/0/streams/1: expected a stream number from 0 to 65535, a "
                    "list of them, or \"all\", found -1"},
        BadScenario{"CountZero", R"({"events": [{"at": 1, "kind": "bad-crc", "count": 0}]})",
                    "lab.json: /events/0/count: expected an integer from 1 to 1000000, found 0"},
        BadScenario{"CountFraction", R"({"events": [{"at": 1, "kind": "drop", "count": 1.5}]})",
                    "lab.json: /events/0/count: expected an integer from 1 to 1000000, found a "
                    "number"},
        BadScenario{"UnknownField", R"({"events": [{"at": 1, "kind": "drop", "cout": 3}]})",
                    "lab.json: /events/0/cout: unknown field"},
        BadScenario{"FieldOfAnotherKind",
                    R"({"events": [{"at": 1, "kind": "drop", "delta_hz": 3}]})",
                    "lab.json: /events/0/delta_hz: unknown field"},
        BadScenario{"NoTime", R"({"events": [{"kind": "drop"}]})",
                    "lab.json: /events/0: expected either \"at\" (seconds after data on) or "
                    "\"utc\""},
        BadScenario{"NegativeAt", R"({"events": [{"at": -1, "kind": "drop"}]})",
                    "lab.json: /events/0/at: expected seconds from 0 to 1e9"},
        BadScenario{"BadUtc", R"({"events": [{"utc": "2026-02-30T00:00:00Z", "kind": "drop"}]})",
                    "lab.json: /events/0/utc: expected a UTC instant such as "
                    "\"2026-12-17T06:30:00.250Z\", found \"2026-02-30T00:00:00Z\""},
        BadScenario{
            "BadFlag",
            R"({"events": [{"at": 0, "kind": "stat-burst", "flags": ["data-error", "x"]}]})",
            "lab.json: /events/0/flags/1: expected a STAT flag name: data-error, "
            "pmu-error, sync-error, data-sorting, pmu-trigger or conf-changed, found "
            "\"x\""},
        BadScenario{"ReservedQuality",
                    R"({"events": [{"at": 0, "kind": "time-quality", "code": 13}]})",
                    "lab.json: /events/0/code: expected a time-quality code from 0 to 11, or 15"},
        BadScenario{"NoNoise", R"({"events": [{"at": 0, "kind": "noise"}]})",
                    "lab.json: /events/0/sigma_pu: expected sigma_pu or sigma_deg above 0"},
        BadScenario{
            "RampTooFar",
            R"({"events": [{"at": 0, "kind": "freq-ramp", "rocof_hz_s": 1, "duration_s": 20}]})",
            "lab.json: /events/0/duration_s: expected seconds above 0, and a ramp that "
            "ends within 10 Hz of its start"},
        BadScenario{"CoalesceOneFrame",
                    R"({"events": [{"at": 0, "kind": "coalesce", "frames_per_send": 1}]})",
                    "lab.json: /events/0/frames_per_send: expected an integer from 2 to 100, "
                    "found 1"},
        BadScenario{"CoalesceTooMany",
                    R"({"events": [{"at": 0, "kind": "coalesce", "frames_per_send": 101}]})",
                    "lab.json: /events/0/frames_per_send: expected an integer from 2 to 100, "
                    "found 101"},
        BadScenario{"CoalesceWithoutFrames", R"({"events": [{"at": 0, "kind": "coalesce"}]})",
                    "lab.json: /events/0/frames_per_send: missing; expected an integer"},
        BadScenario{"SplitWithoutGap", R"({"events": [{"at": 0, "kind": "split"}]})",
                    "lab.json: /events/0/gap_ms: missing; expected a number"},
        BadScenario{"SplitGapNegative", R"({"events": [{"at": 0, "kind": "split", "gap_ms": -1}]})",
                    "lab.json: /events/0/gap_ms: expected milliseconds from 0 to 60000"},
        BadScenario{"SplitGapTooLong",
                    R"({"events": [{"at": 0, "kind": "split", "gap_ms": 60000.5}]})",
                    "lab.json: /events/0/gap_ms: expected milliseconds from 0 to 60000"},
        BadScenario{
            "SplitHeadTooLong",
            R"({"events": [{"at": 0, "kind": "split", "gap_ms": 5, "head_bytes": 65535}]})",
            "lab.json: /events/0/head_bytes: expected an integer from 0 to 65534, found 65535"},
        BadScenario{"SplitFieldOnCoalesce",
                    R"({"events": [{"at": 0, "kind": "coalesce", "frames_per_send": 2, )"
                    R"("gap_ms": 5}]})",
                    "lab.json: /events/0/gap_ms: unknown field"},
        BadScenario{"SeedNegative", R"({"seed": -1, "events": []})",
                    "lab.json: /seed: expected an integer from 0 to 9223372036854775807, found "
                    "-1"},
        BadScenario{"ReplayWithoutFile", R"({"events": [], "replay": [{"pmu": 1}]})",
                    "lab.json: /replay/0/file: missing; expected the name of a CSV file or a "
                    "packet capture"},
        BadScenario{"ReplayFlowNegative",
                    R"({"events": [], "replay": [{"file": "t.pcap", "flow": -1}]})",
                    "lab.json: /replay/0/flow: expected an integer from 0 to 65535, found -1"},
        BadScenario{"ReplayFlowAsText",
                    R"({"events": [], "replay": [{"file": "t.pcap", "flow": "1"}]})",
                    "lab.json: /replay/0/flow: expected an integer from 0 to 65535, found a "
                    "string"},
        BadScenario{"ReplaySourcePmuZero",
                    R"({"events": [], "replay": [{"file": "t.pcap", "source_pmu": 0}]})",
                    "lab.json: /replay/0/source_pmu: expected an integer from 1 to 65535, found "
                    "0"},
        BadScenario{"TopLevelTypo", R"({"events": [], "evnts": []})",
                    "lab.json: /evnts: unknown field"}),
    [](const auto& info) { return info.param.name; });

// The message for a file that cannot be opened carries only its name and the reason, with no path
// into the JSON, since nothing was parsed.
TEST(ScenarioFile, LoadNamesAFileThatCannotBeOpened) {
    try {
        LoadScenarioFile("no-such-scenario.json");
        FAIL() << "accepted";
    } catch (const ScenarioError& error) {
        EXPECT_EQ(std::string(error.what()), "no-such-scenario.json: cannot be opened");
    }
}

struct UtcCase {
    std::string text;
    // Empty when the text must be refused. The parser reports that by returning nothing; turning
    // it into an error with a path is left to the scenario parser, as in the BadUtc case.
    std::optional<std::int64_t> ns;
};

void PrintTo(const UtcCase& c, std::ostream* os) {
    *os << c.text;
}

class UtcInstants : public ::testing::TestWithParam<UtcCase> {};

// Compares optionals as a whole, so a refused text that yields a number fails just as a wrong
// number does.
TEST_P(UtcInstants, ParseToNanosecondsSince1970) {
    EXPECT_EQ(ParseUtcInstant(GetParam().text), GetParam().ns);
}

// The accepted texts cover the origin, a leap day and the ninth decimal, which is one nanosecond.
// The refused ones each break one rule: 29 February in a common year, no Z, a space for the T, a
// point without digits, a tenth decimal, hour 24, a time before 1970, and the year 2201. That last
// one is a chosen limit, as 64-bit nanoseconds would last until 2262. Tests are named by index
// because the texts contain characters that test names may not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtcInstants,
    ::testing::Values(UtcCase{"1970-01-01T00:00:00Z", 0},
                      UtcCase{"2024-02-29T12:00:00.5Z", 1'709'208'000'500'000'000},
                      UtcCase{"2026-12-17T06:30:00.000000001Z", 1'797'489'000'000'000'001},
                      UtcCase{"2023-02-29T12:00:00Z", std::nullopt},
                      UtcCase{"2026-12-17T06:30:00", std::nullopt},
                      UtcCase{"2026-12-17 06:30:00Z", std::nullopt},
                      UtcCase{"2026-12-17T06:30:00.Z", std::nullopt},
                      UtcCase{"2026-12-17T06:30:00.0000000001Z", std::nullopt},
                      UtcCase{"2026-12-17T24:00:00Z", std::nullopt},
                      UtcCase{"1969-12-31T23:59:59Z", std::nullopt},
                      UtcCase{"2201-01-01T00:00:00Z", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A fleet plays one file on many streams: each stream keeps the events meant
// for every stream and those that name it.
TEST(ScenarioFile, EachStreamKeepsTheEventsThatIncludeIt) {
    // Three events differ in time and in streams: one for all, one for stream 0, one for streams 1
    // and 2. The times are distinct so that they can stand for the events in the checks below.
    const Scenario s = ParseScenario(R"({"seed": 5, "events": [
        {"at": 1, "kind": "drop"},
        {"at": 2, "kind": "drop", "streams": [0]},
        {"at": 3, "kind": "drop", "streams": [1, 2]}]})",
                                     "s.json");
    // One event that lists its streams is enough to make this true; the first event does not.
    EXPECT_TRUE(NamesStreams(s));
    // Reduces a scenario to its event times in order, so a single comparison catches an event
    // lost, kept by mistake or moved.
    const auto ats = [](const Scenario& own) {
        std::vector<double> at;
        for (const Event& e : own.events) {
            at.push_back(e.at);
        }
        return at;
    };
    // Each call starts from the same full scenario. Stream 0 keeps the general event and the one
    // naming it.
    EXPECT_EQ(ats(ForStream(s, 0)), (std::vector<double>{1, 2}));
    EXPECT_EQ(ats(ForStream(s, 2)), (std::vector<double>{1, 3}));
    // No event names stream 7, so only the general one remains; a stream that is not listed is no
    // error.
    EXPECT_EQ(ats(ForStream(s, 7)), (std::vector<double>{1}));
    // The seed must survive the cut, here 5, not fall back to a default.
    EXPECT_EQ(ForStream(s, 7).seed, 5u);
    // What is left for stream 7 applies to every stream, so the cut scenario no longer names any.
    EXPECT_FALSE(NamesStreams(ForStream(s, 7)));
}
