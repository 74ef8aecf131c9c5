// A station file's grid: read whole, written back to the same, and refused
// with the JSON path of the field that is wrong and the range it must keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/GridFrame.h"
#include "engine/StationFile.h"

using namespace orvane;

namespace {

// One stream of two PMUs with the given grid; class M unless said otherwise.
std::string OnGrid(const std::string& grid, const std::string& pmuExtra = "",
                   const std::string& top = "", int rate = 60,
                   const std::string& phasorExtra = "") {
    // Each extra is pasted in as raw JSON, so it brings its own comma: top and pmuExtra end with
    // one, phasorExtra begins with one, and an empty extra still leaves valid text. Both pmuExtra
    // and phasorExtra reach NORTH alone; SOUTH keeps its defaults and has no phasors.
    return R"({ "rate": )" + std::to_string(rate) + ", " + top + R"( "pmus": [
  { "station": "NORTH", "idcode": 1, )" +
           pmuExtra + R"( "phasors": [ { "name": "VA", "kind": "voltage", "component": "A" )" +
           phasorExtra + R"( } ] },
  { "station": "SOUTH", "idcode": 2, "phasors": [] } ],
  "grid": )" +
           grid + "}";
}

// One refused file. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores; the text is a whole station file, not just its grid; the error
// is compared word for word.
struct BadGrid {
    std::string name;
    std::string text;
    std::string error;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadGrid. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadGrid& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

TEST(GridStationFile, ReadsEveryFieldAndWritesThemBack) {
    // The buses array has one entry for two PMUs, yet the oscillation names SOUTH: a PMU without
    // an entry is still a bus that events can name.
    const std::string text = OnGrid(R"({
  "start": 1767225600,
  "signal": { "kind": "ramp", "rate": -1, "from": 1, "to": -1.5 },
  "events": [
    { "kind": "freq-step", "at": 1, "deltaHz": -0.05 },
    { "kind": "freq-ramp", "at": 2, "rocofHzS": 0.2, "duration": 1 },
    { "kind": "oscillation", "at": 3, "modeHz": 0.7, "damping": 0.1,
      "shape": [ { "bus": "north", "amplitudeDeg": 4, "phaseDeg": 0 },
                 { "bus": "SOUTH", "amplitudeDeg": 2 } ] },
    { "kind": "phase-jump", "at": 4, "buses": [ "NORTH" ], "angleDeg": 10 },
    { "kind": "sag", "at": 5, "buses": [ "north" ], "depthPu": 0.3, "duration": 0.2 } ],
  "error": { "tvePercent": 1, "split": "phase", "feHz": 0.002, "rfeHzS": 0.05,
             "timeOffsetUs": 5 },
  "buses": [ { "area": "north", "angleDeg": -12, "voltage": 132790, "current": 400,
               "currentAngleDeg": -25, "unbalance": [1, 0.98, 1.01],
               "unbalanceDeg": [0, 1, -1], "error": { "tvePercent": 0.5, "split": 30 } } ] })");
    StationFile station;
    std::string error;
    ASSERT_TRUE(ReadStationFile(text, station, error)) << error;
    ASSERT_TRUE(station.grid.has_value());
    // A reference into the optional, so station must neither be read again nor go away while g is
    // in use; the second read below fills another object for that reason.
    const scenario::GridDescription& g = *station.grid;
    EXPECT_EQ(g.start, 1767225600);
    EXPECT_EQ(g.signal.kind, scenario::SignalKind::Ramp);
    EXPECT_EQ(g.signal.rate, -1.0);
    EXPECT_EQ(g.signal.to, -1.5);
    // Asserted, not expected, because the lines below index up to events[4]. Events keep the order
    // of the file, so index 2 is the oscillation and 4 the sag.
    ASSERT_EQ(g.events.size(), 5u);
    EXPECT_EQ(g.events[2].shape[1].bus, "SOUTH");
    // Exact equality holds for 0.3 because the parsed text and the literal round to the same
    // double.
    EXPECT_EQ(g.events[4].depthPu, 0.3);
    EXPECT_EQ(g.error.split, scenario::ErrorSplit::Phase);
    EXPECT_EQ(g.error.timeOffsetUs, 5.0);
    ASSERT_EQ(g.buses.size(), 1u);
    EXPECT_EQ(g.buses[0].voltage, 132790.0);
    ASSERT_TRUE(g.buses[0].error.has_value());
    // The split field takes a word or a number. The word "phase" gave ErrorSplit::Phase above; the
    // number 30 gives ErrorSplit::Vector, with the 30 kept in splitDeg.
    EXPECT_EQ(g.buses[0].error->split, scenario::ErrorSplit::Vector);
    EXPECT_EQ(g.buses[0].error->splitDeg, 30.0);

    StationFile again;
    ASSERT_TRUE(ReadStationFile(WriteStationFile(station), again, error)) << error;
    // Compares the two parsed stations, not the texts, so spacing and field order are free to
    // differ. A field ignored by both reads would still compare equal, which is why values are
    // also checked one by one above.
    EXPECT_EQ(again, station);
}

// Stream 0 has no grid of its own and takes the top level's signal and error. Stream 1 has one, so
// it keeps the shared signal but uses its own buses and error.
TEST(GridStationFile, StreamsShareTheTopLevelSystemWithBusesOfTheirOwn) {
    const std::string text = R"({
  "grid": { "signal": { "kind": "off-nominal", "offsetHz": 0.5 },
            "error": { "feHz": 0.001 } },
  "streams": [
    { "rate": 30, "tcpPort": 0, "pmus": [ { "station": "A", "idcode": 1, "phasors": [] } ] },
    { "rate": 50, "tcpPort": 0, "pmus": [ { "station": "B", "idcode": 2, "phasors": [] } ],
      "grid": { "buses": [ { "angleDeg": 30 } ], "error": { "tvePercent": 2 } } } ] })";
    StationFile station;
    std::string error;
    ASSERT_TRUE(ReadStationFile(text, station, error)) << error;
    ASSERT_EQ(station.streams.size(), 2u);
    // Both optionals are checked before any of the lines below dereferences them.
    ASSERT_TRUE(station.streams[0].grid && station.streams[1].grid);
    EXPECT_EQ(station.streams[0].grid->signal.offsetHz, 0.5);
    EXPECT_EQ(station.streams[1].grid->signal.offsetHz, 0.5);
    EXPECT_EQ(station.streams[0].grid->error.feHz, 0.001);
    EXPECT_EQ(station.streams[1].grid->error.tvePercent, 2.0);
    // A stream's error replaces the top level's as a whole and is not merged field by field:
    // giving only tvePercent puts feHz back to 0, not to the shared 0.001.
    EXPECT_EQ(station.streams[1].grid->error.feHz, 0.0);
    EXPECT_EQ(station.streams[1].grid->buses[0].angleDeg, 30.0);

    StationFile again;
    // Each stream now holds the shared signal, but a signal inside a stream's grid is refused (see
    // SystemInAStream below). The writer therefore has to put it back at the top level for this
    // read to succeed.
    ASSERT_TRUE(ReadStationFile(WriteStationFile(station), again, error)) << error;
    EXPECT_EQ(again, station);
}

class BadGridFile : public ::testing::TestWithParam<BadGrid> {};

TEST_P(BadGridFile, IsRefusedWithThePathAndTheRange) {
    StationFile station;
    std::string error;
    // Only the result and the message are checked; what a refused read leaves in station is not
    // something to rely on.
    EXPECT_FALSE(ReadStationFile(GetParam().text, station, error));
    EXPECT_EQ(error, GetParam().error);
}

// Each file breaks one rule, and some need their setting to do so: a ramp to 5 Hz is refused at 20
// frames/s because the limit there is 4. For the integer scale, a 16-bit magnitude has 65535 steps
// of scale x 0.00001: 1525 reaches 999.4, short of the 1000 V asked for, and 1526 reaches 1000.07.
// TwoNominalFrequencies sets 50 Hz on NORTH and relies on SOUTH's default of 60.
INSTANTIATE_TEST_SUITE_P(
    GridStationFile, BadGridFile,
    ::testing::Values(
        BadGrid{"ModulationTooFastForP",
                OnGrid(R"({ "signal": { "kind": "modulation", "kx": 0.1, "fm": 3 } })",
                       R"("serviceClass": "P",)"),
                "/grid/signal/fm: expected 0.1 to 2 Hz (P class at 60 frames/s)"},
        BadGrid{"RampBeyondTheMRange",
                OnGrid(R"({ "signal": { "kind": "ramp", "rate": 1, "to": 5 } })", "", "", 20),
                "/grid/signal/to: expected -4 to 4 Hz (M class at 20 frames/s)"},
        BadGrid{"StepTooLarge", OnGrid(R"({ "signal": { "kind": "step", "at": 1, "kx": 0.2 } })"),
                "/grid/signal/kx: expected -0.1 to 0.1"},
        BadGrid{"UnknownSignal", OnGrid(R"({ "signal": { "kind": "chirp" } })"),
                "/grid/signal/kind: expected \"nominal\", \"off-nominal\", \"modulation\", "
                "\"ramp\" or \"step\""},
        BadGrid{"TveOutOfRange", OnGrid(R"({ "error": { "tvePercent": 150 } })"),
                "/grid/error/tvePercent: expected a number from 0 to 100"},
        BadGrid{"MoreBusesThanPmus", OnGrid(R"({ "buses": [ {}, {}, {} ] })"),
                "/grid/buses: expected at most 2 buses, one per PMU of the stream"},
        BadGrid{"EventNamesNoBus",
                OnGrid(R"({ "events": [ { "kind": "phase-jump", "at": 1, "buses": [ "EAST" ],
                                          "angleDeg": 5 } ] })"),
                "/grid/events/0/buses/0: \"EAST\" names no bus or area of the grid"},
        BadGrid{"OscillationWithoutShape",
                OnGrid(R"({ "events": [ { "kind": "oscillation", "at": 1, "modeHz": 0.5 } ] })"),
                "/grid/events/0/shape: missing"},
        BadGrid{"UnbalanceNotThree", OnGrid(R"({ "buses": [ { "unbalance": [1, 1] } ] })"),
                "/grid/buses/0/unbalance: expected three numbers (phases A, B, C) from 0.5 to "
                "1.5"},
        BadGrid{"IntegerScaleTooSmallForTheVoltage",
                OnGrid(R"({ "buses": [ { "voltage": 1000 } ] })",
                       R"("format": { "phasors": "integer" },)", "", 60, R"(, "scale": 200)"),
                "/pmus/0/phasors/0/scale: expected at least 1526 for the grid's largest "
                "magnitude of 1000"},
        BadGrid{"TwoNominalFrequencies", OnGrid("{}", R"("nominalFrequency": 50,)"),
                "/grid: every PMU of the grid must have one nominal frequency: 50 Hz and 60 Hz "
                "are both used"},
        BadGrid{"SystemInAStream",
                R"({ "grid": {}, "streams": [ { "rate": 30, "tcpPort": 0,
                     "pmus": [ { "station": "A", "idcode": 1, "phasors": [] } ],
                     "grid": { "signal": { "kind": "nominal" } } } ] })",
                "/streams/0/grid/signal: only in the top level's grid: every stream shares one "
                "system"},
        BadGrid{"WithAScenario", OnGrid("{}", "", R"("scenario": { "events": [] },)"),
                "/scenario: a station on a grid plays no scenario: the grid has its events"}),
    [](const auto& info) { return info.param.name; });

// The parameter is the example's file name without its directory and extension.
class SignalExample : public ::testing::TestWithParam<std::string> {};

// Each example of docs/signals.md loads as it stands and streams: a data frame
// of its PMUs is built from its grid.
TEST_P(SignalExample, LoadsAndBuildsAFrame) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(
        std::string(ORVANE_SOURCE_DIR) + "/docs/examples/signals/" + GetParam() + ".json", station,
        error))
        << error;
    ASSERT_TRUE(station.grid.has_value());
    // One CPMU per description, in the order of station.pmus, since the grid setup below is made
    // from that same list.
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (const PmuDescription& d : station.pmus) {
        pmus.push_back(std::make_unique<CPMU>());
        DescribePMU(*pmus.back(), d);
    }
    const auto grid = MakeGridSetup(*station.grid, station.pmus);
    // Sized for the largest frame, so that no example can fail for want of room.
    std::vector<std::uint8_t> buffer(frame::kMaxFrameSize);
    GridScratch scratch;
    TruthFrame truth;
    // Three whole seconds after the grid's start; with the fraction 500000 of a time base of
    // 1000000 passed below, the frame lies 3.5 s into the run, which is the value truth.t must
    // show.
    const auto soc = static_cast<std::uint32_t>(grid->startSoc + 3);
    EXPECT_GT(BuildGridDataFrame(buffer, pmus, *grid, 0, 500000, soc, 1000000, {}, scratch, &truth),
              0u);
    ASSERT_EQ(truth.pmus.size(), station.pmus.size());
    EXPECT_DOUBLE_EQ(truth.t, 3.5);
}

INSTANTIATE_TEST_SUITE_P(GridStationFile, SignalExample,
                         ::testing::Values("amplitude-modulation", "phase-modulation",
                                           "frequency-ramp", "magnitude-step", "phase-step",
                                           "off-nominal", "inter-area-oscillation"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names allow no dashes, so "phase-step" becomes "phasestep".
                             // Two examples that differ only in their dashes would collide.
                             std::erase(name, '-');
                             return name;
                         });
