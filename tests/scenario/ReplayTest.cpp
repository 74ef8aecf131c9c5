/*
 * Parses a short CSV recording into a track of rows and samples that track at chosen times,
 * comparing the result with values worked out by hand. Phasors, frequency, its rate of change and
 * analogs are expected on a straight line between rows, digital words held from the earlier row.
 * Sampling is tried within the recording, past its end, and in a loop. Malformed texts then go
 * through the same parser and layout, and the full error message is compared.
 */
#include "scenario/Replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

using namespace orvane::scenario;

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// 10 rows per second of one phasor whose angle turns through +-180 degrees,
// one analog value and one digital word.
constexpr ReplayLayout kLayout{1, 1, 1};
// Besides values, the text carries what the parser must pass over: a header, a comment line, an
// empty line, blanks after commas and one CRLF ending. Digital words appear in both hexadecimal
// and decimal. Four rows must remain.
constexpr const char* kRecording =
    "time,PH1_MAG,PH1_ANG_DEG,FREQ,DFREQ,AN1,DG1\n"
    "# recorded at 10 per second\n"
    "0.0, 100, 170, 60.00, 0.0, 1.0, 0x0001\n"
    "0.1, 110, -170, 60.10, 1.0, 2.0, 2\n"
    "\n"
    "0.2, 90, -150, 60.20, 0.0, 4.0, 0xFFFF\r\n"
    "0.3, 100, 170, 60.00, -2.0, 0.0, 0\n";

// Folds into -pi to pi, so an expected angle may be written past 180 degrees.
double Wrapped(double degrees) {
    return std::remainder(degrees * kDeg, 2 * std::numbers::pi);
}

}  // namespace

// Played at 50 reports per second: every fifth report is a recorded row,
// those between lie on the straight line between two rows.
TEST(Replay, ReproducesTheRecordedValuesAtTheStreamsRate) {
    const ReplayTrack track = ParseReplayCsv(kRecording, "rec.csv", kLayout);
    ASSERT_EQ(track.rows.size(), 4u);
    PmuSample s;
    for (int k = 0; k <= 15; ++k) {
        SampleReplay(track, k / 50.0, false, s);
        // Integer division gives the last row at or before the report: reports 5 to 9 belong to
        // row 1, and report 15 falls on the last row, at 0.3 s.
        const std::size_t row = static_cast<std::size_t>(k / 5);
        if (k % 5 == 0) {
            const ReplayRow& r = track.rows[row];
            EXPECT_DOUBLE_EQ(s.phasors[0].magnitude, r.magnitudes[0]) << "report " << k;
            // The row's angle is folded first, as the comparison should hold whether or not the
            // track stores angles beyond half a turn.
            EXPECT_NEAR(s.phasors[0].angle, std::remainder(r.angles[0], 2 * std::numbers::pi),
                        1e-12)
                << "report " << k;
            EXPECT_DOUBLE_EQ(s.freq, r.freq) << "report " << k;
            EXPECT_DOUBLE_EQ(s.dfreq, r.dfreq) << "report " << k;
            EXPECT_DOUBLE_EQ(s.analogs[0], r.analogs[0]) << "report " << k;
        }
        // Outside the branch on purpose: a digital word is a set of bits, so it holds between rows
        // and is not interpolated.
        EXPECT_EQ(s.digitals[0], track.rows[row].digitals[0]) << "report " << k;
    }
    // Between 170 and -170 degrees the angle passes 180, not 0.
    SampleReplay(track, 0.05, false, s);
    // Halfway from 170 to -170 the short way round, that is 170 + 0.5 * 20 = 180. A plain average
    // of the two numbers would give 0.
    EXPECT_NEAR(s.phasors[0].angle, Wrapped(180), 1e-9);
    EXPECT_DOUBLE_EQ(s.phasors[0].magnitude, 105.0);
    EXPECT_DOUBLE_EQ(s.freq, 60.05);
    EXPECT_EQ(s.digitals[0], 1);
    // 0.16 s is 0.6 of the way from the row at 0.1 to the row at 0.2, so the angle is -158 degrees
    // and the analog 3.2.
    SampleReplay(track, 0.16, false, s);
    EXPECT_NEAR(s.phasors[0].angle, Wrapped(-170 + 0.6 * 20), 1e-9);
    EXPECT_DOUBLE_EQ(s.analogs[0], 2.0 + 0.6 * 2.0);
}

TEST(Replay, OnceHoldsTheEndsAndALoopWrapsFromTheLastRowToTheFirst) {
    const ReplayTrack track = ParseReplayCsv(kRecording, "rec.csv", kLayout);
    PmuSample s;
    // Far past the last row at 0.3 s, without looping, the last row's values stay, its rate of
    // change of -2 included.
    SampleReplay(track, 5.0, false, s);
    EXPECT_DOUBLE_EQ(s.freq, 60.0);
    EXPECT_DOUBLE_EQ(s.dfreq, -2.0);
    EXPECT_EQ(s.digitals[0], 0);

    // The loop lasts 0.4 s: 0.3 s of rows and one more interval back to the first.
    SampleReplay(track, 0.8 + 0.15, true, s);
    // 0.95 s less two loops of 0.4 s leaves 0.15 s, halfway between 60.10 and 60.20. The tolerance
    // allows for rounding when the loops are taken off.
    EXPECT_NEAR(s.freq, 60.15, 1e-9);
    EXPECT_EQ(s.digitals[0], 2);
    // Halfway through the closing interval: the rate of change runs from -2 in the last row to 0
    // in the first, giving -1. The digital word is still the last row's 0, not the first row's 1.
    SampleReplay(track, 0.35, true, s);
    EXPECT_DOUBLE_EQ(s.phasors[0].magnitude, 100.0);
    EXPECT_DOUBLE_EQ(s.dfreq, -1.0);
    EXPECT_NEAR(s.phasors[0].angle, Wrapped(170), 1e-9);
    EXPECT_EQ(s.digitals[0], 0);
}

struct BadCsv {
    std::string name;
    std::string text;
    std::string message;
};

void PrintTo(const BadCsv& c, std::ostream* os) {
    *os << c.name;
}

class ReplayErrors : public ::testing::TestWithParam<BadCsv> {};

TEST_P(ReplayErrors, NameTheFileLineAndColumn) {
    try {
        ParseReplayCsv(GetParam().text, "rec.csv", kLayout);
        // Without this line a parser that accepted the bad text would pass the test.
        FAIL() << "accepted";
    } catch (const ReplayError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// Columns count characters from 1 and point at the value, past any blanks: the x in "0.1, 100, x"
// is column 11. With too few fields the column is one past the end (14 characters, so 15); with
// too many it is the first extra field. An equal time is refused like an earlier one, and only one
// header line is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayErrors,
    ::testing::Values(
        BadCsv{"Empty", "", "rec.csv:1:1: expected at least one row of values"},
        BadCsv{"HeaderOnly", "time,PH1_MAG\n", "rec.csv:2:1: expected at least one row of values"},
        BadCsv{"TooFewFields", "0,100,0,60,0,1\n",
               "rec.csv:1:15: expected 7 fields (time,PH1_MAG,PH1_ANG_DEG,FREQ,DFREQ,AN1,DG1), "
               "found 6"},
        BadCsv{"TooManyFields", "0,100,0,60,0,1,0,9\n",
               "rec.csv:1:18: expected 7 fields (time,PH1_MAG,PH1_ANG_DEG,FREQ,DFREQ,AN1,DG1), "
               "found 8"},
        BadCsv{"BadNumber", "0,100,0,60,0,1,0\n0.1, 100, x, 60, 0, 1, 0\n",
               "rec.csv:2:11: expected phasor 1's angle in degrees as a number, found \"x\""},
        BadCsv{"NaN", "0,100,0,nan,0,1,0\n",
               "rec.csv:1:9: expected FREQ in Hz as a number, found \"nan\""},
        BadCsv{"NegativeMagnitude", "0,-1,0,60,0,1,0\n",
               "rec.csv:1:3: expected a magnitude of 0 or more for phasor 1"},
        BadCsv{"TimeBackwards", "0,1,0,60,0,1,0\n0,1,0,60,0,1,0\n",
               "rec.csv:2:1: expected a time after the previous row's"},
        BadCsv{"DigitalTooBig", "0,1,0,60,0,1,65536\n",
               "rec.csv:1:14: expected digital word 1 from 0 to 65535 (or 0x0000 to 0xFFFF), "
               "found \"65536\""},
        BadCsv{"SecondHeader", "time\n0,1,0,60,0,1,0\nhello,1,0,60,0,1,0\n",
               "rec.csv:3:1: expected the time in seconds as a number, found \"hello\""}),
    [](const auto& info) { return info.param.name; });

TEST(Replay, LoadNamesAFileThatCannotBeOpened) {
    EXPECT_THROW(LoadReplayFile("no-such-recording.csv", kLayout), ReplayError);
}
