// The headless program plays a scenario: --scenario loads it (or says in one
// line what is wrong with it), and the event command fires an event that the
// PDC sees in the next data frames.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// FREQ of the first PMU of a Create-step data frame (float).
float FirstFreq(const std::vector<std::uint8_t>& f) {
    // FREQ starts at byte 64: 14 bytes of header, 2 of STAT and six float phasors of 8 bytes each.
    // The read covers bytes 64 to 67 without a check of its own, so callers assert the frame's
    // size first.
    return frame::GetFloat(&f[14 + 2 + 6 * 8]);
}

struct BadFileCase {
    std::string name;
    std::string scenario;  // the scenario file's text
    std::string csv;       // replay.csv beside it, when not empty
    std::string expected;  // what standard error says after the file's path
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of BadFileCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioBadFile : public ::testing::TestWithParam<BadFileCase> {};

}  // namespace

TEST_P(ScenarioBadFile, IsToldInOneLineAndNothingStarts) {
    const BadFileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("lab.json", c.scenario);
    // ReplayOfAMissingPmu leaves csv empty though its scenario names replay.csv, so that case also
    // shows that the unknown PMU is reported rather than the absent file.
    if (!c.csv.empty()) {
        dir.Write("replay.csv", c.csv);
    }
    // Port 0 lets the system choose a free port, so tests that run side by side do not compete for
    // one.
    HeadlessProcess orvane({"--headless", "--scenario", path, "--port", "0"});
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    // WEXITSTATUS means something only after WIFEXITED holds; together they tell a deliberate exit
    // with 1 from a death by signal.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const std::string error = orvane.ErrorText();
    // A substring search, because the temporary directory's path, which differs from run to run,
    // comes before the file name.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find("listening"), std::string::npos);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, ScenarioBadFile,
    ::testing::Values(
        BadFileCase{"WrongType", R"({"events": [{"at": 1, "kind": "freq-step", "delta_hz": "x"}]})",
                    "", "lab.json: /events/0/delta_hz: expected a number"},
        BadFileCase{"NotJson", "{\"events\": [", "", "lab.json: not valid JSON"},
        BadFileCase{"MissingCsv", R"({"events": [], "replay": [{"pmu": 1, "file": "none.csv"}]})",
                    "", "none.csv: cannot be opened"},
        BadFileCase{"BadCsvRow", R"({"events": [], "replay": [{"pmu": 1, "file": "replay.csv"}]})",
                    "0,1,2\n", "replay.csv:1:"},
        BadFileCase{"ReplayOfAMissingPmu",
                    R"({"events": [], "replay": [{"pmu": 3, "file": "replay.csv"}]})", "",
                    "lab.json: /replay/0/pmu: there is no PMU 3"}),
    [](const auto& info) { return info.param.name; });

// The scenario file holds no events, so the hand-fired step is the only thing that can move FREQ.
// It is looked for in four places: the command's answer, the log, the data frames and the status
// counts.
TEST(ScenarioRun, AnEventFiredOnStandardInputReachesTheNextFrames) {
    TempDir dir;
    const std::string path = dir.Write("empty.json", R"({"events": []})");
    HeadlessProcess orvane(
        {"--headless", "--scenario", path, "--port", "0", "--no-udp", "--pacing", "aligned"});
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();
    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Connected());
    ASSERT_TRUE(pdc.Send(CommandFrame(7, 2)));
    // Read before the event is fired, this frame gives the nominal 60 Hz that the step is measured
    // against.
    std::vector<std::uint8_t> f = pdc.ReadFrame();
    ASSERT_GE(f.size(), 70u);
    EXPECT_FLOAT_EQ(FirstFreq(f), 60.0f);

    ASSERT_TRUE(orvane.WriteLine("event freq-step 1 +0.2"));
    // The answer and the log line come from two threads, in either order.
    const auto seen = [&](const std::string& text) {
        // The wait for one text may already have read past the other, so the lines collected so
        // far are searched first and only then is a new one awaited.
        const auto matches = [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        };
        const auto& lines = orvane.Lines();
        return std::any_of(lines.begin(), lines.end(), matches) ||
               orvane.WaitForLine(matches).has_value();
    };
    EXPECT_TRUE(seen("ok freq-step on PMU 1 (+0.2 Hz) fired"));
    EXPECT_TRUE(seen(": Scenario: freq-step on PMU 1 (+0.2 Hz)"));
    bool stepped = false;
    // Frames sent before the command took effect still carry 60 Hz, so the step may show only
    // after some reads. The limit of 300 frames keeps a step that never comes from hanging the
    // test.
    for (int i = 0; i < 300 && !stepped; ++i) {
        f = pdc.ReadFrame();
        ASSERT_GE(f.size(), 70u);
        // An exact comparison: 60 + 0.2 has to arrive as the float nearest to 60.2.
        stepped = FirstFreq(f) == 60.2f;
    }
    EXPECT_TRUE(stepped);
    ASSERT_TRUE(orvane.WriteLine("status"));
    EXPECT_TRUE(orvane
                    .WaitForLine([](const std::string& line) {
                        // The event fired by hand counts as fired, although the file itself
                        // scheduled none; hence 1 fired and 0 pending.
                        return line.rfind("ok ", 0) == 0 &&
                               line.find(", scenario 1 fired 0 pending") != std::string::npos;
                    })
                    .has_value());
    // The signal must lead to an orderly end: status 0 from a normal exit, not a death by SIGTERM.
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

namespace {

// The two cases differ only in where the scenario is kept; the frames expected of them are the
// same.
struct StationScenarioCase {
    std::string name;
    std::string scenario;  // the station file's "scenario" value
    std::string beside;    // a scenario file lab/trip.json beside it, when not empty
};

void PrintTo(const StationScenarioCase& c, std::ostream* os) {
    *os << c.name;
}

class StationScenarioRun : public ::testing::TestWithParam<StationScenarioCase> {};

// Serves both cases: as the station file's own "scenario" value, and as the text of lab/trip.json.
constexpr const char* kHalfSecondStep =
    R"({"events": [{"at": 0.5, "kind": "freq-step", "pmu": "all", "delta_hz": 0.2}]})";

}  // namespace

// --station plays the scenario the station file holds or names: at 10 frames
// per second, the step 0.5 s after data on is in report 5 and after, not before.
TEST_P(StationScenarioRun, TheStationsScenarioIsInTheFrames) {
    const StationScenarioCase& c = GetParam();
    TempDir dir;
    if (!c.beside.empty()) {
        // The empty station.json is written only to learn the temporary directory from the path
        // returned. The lab directory must exist before trip.json is written into it; the real
        // station file takes the same name afterwards.
        std::filesystem::create_directories(
            std::filesystem::path(dir.Write("station.json", "")).parent_path() / "lab");
        dir.Write("lab/trip.json", c.beside);
    }
    // c.scenario is pasted in without quotes, so it must be valid JSON by itself: an object, or a
    // path that brings its own quotes.
    const std::string path = dir.Write("station.json", R"({ "rate": 10, "data": "tcp", "pmus": [
        { "station": "NORTH", "idcode": 11, "phasors": [
            { "name": "VA", "kind": "voltage", "component": "A" },
            { "name": "VB", "kind": "voltage", "component": "B" },
            { "name": "VC", "kind": "voltage", "component": "C" } ] } ],
        "scenario": )" + c.scenario + " }");
    HeadlessProcess orvane({"--headless", "--station", path, "--port", "0", "--pacing", "aligned"});
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();
    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Send(CommandFrame(11, 2)));
    // FREQ after the header, STAT and three float phasors.
    constexpr std::size_t kFreq = 14 + 2 + 3 * 8;
    // A negative value marks that no frame has been read yet; real stamps are seconds since 1970
    // and so positive.
    double first = -1;
    std::int64_t report = 0;
    while (report < 8) {
        const std::vector<std::uint8_t> f = pdc.ReadFrame();
        ASSERT_GE(f.size(), kFreq + 4);
        // The low 24 bits of FRACSEC are the fraction, here in microseconds; the top byte holds
        // time quality and is masked off.
        const double t = frame::GetU32(&f[frame::kSocOffset]) +
                         (frame::GetU32(&f[frame::kFracSecOffset]) & 0xFFFFFF) / 1e6;
        first = first < 0 ? t : first;
        // The report number comes from the stamps, not from counting reads: 0.5 s after the first
        // frame gives 5. Rounding absorbs the small error of the double subtraction. The loop ends
        // once report 8 has been checked.
        report = std::llround((t - first) * 10);
        EXPECT_EQ(frame::GetFloat(&f[kFreq]), report >= 5 ? 60.2f : 60.0f) << "report " << report;
    }
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

INSTANTIATE_TEST_SUITE_P(Stations, StationScenarioRun,
                         ::testing::Values(StationScenarioCase{"Held", kHalfSecondStep, ""},
                                           StationScenarioCase{"Named", R"("lab/trip.json")",
                                                               kHalfSecondStep}),
                         [](const auto& info) { return info.param.name; });

// Two scenarios for one stream: the command line's and the station file's.
TEST(StationScenarioRun, ScenarioBesideAStationsOwnIsRefusedNamingBoth) {
    const std::string examples = ORVANE_SOURCE_DIR "/docs/examples/";
    HeadlessProcess orvane({"--headless", "--station", examples + "station-with-scenario.json",
                            "--scenario", examples + "scenarios/drop.json", "--port", "0"});
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    // Status 2 sets this clash of options apart from the 1 that a faulty scenario file gives.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
    const std::string error = orvane.ErrorText();
    // Both paths are expected just as they were passed, so the user can tell which two scenarios
    // collide.
    EXPECT_NE(error.find("--scenario " + examples +
                         "scenarios/drop.json cannot be combined with "
                         "the scenario of the station file " +
                         examples + "station-with-scenario.json"),
              std::string::npos)
        << error;
}
