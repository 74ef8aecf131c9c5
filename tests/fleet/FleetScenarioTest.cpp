#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "FleetReader.h"
#include "engine/Frame.h"
#include "engine/ScenarioControl.h"
#include "fleet/Fleet.h"
#include "model/PmuDescription.h"
#include "scenario/ScenarioFile.h"
#include "support/SoakLength.h"

namespace orvane::fleet {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kRate = 30;
constexpr std::int64_t kStreams = 200;
// The streams the scenario names, and the report (after each stream's data
// on) where its faults begin.
constexpr std::size_t kLate = 17;
constexpr std::size_t kLossy = 42;
constexpr std::size_t kCorrupt = 99;
constexpr std::int64_t kFaultsFrom = kRate;  // "at": 1 s
constexpr std::int64_t kDropped = 30;
constexpr std::int64_t kBadChecks = 5;
// Twice the margin by which a frame counts as late (below), so that neither a
// delayed frame nor an on-time one is taken for the other while the machine
// holds every stream of a report back by up to that margin.
constexpr std::int64_t kDelayMs = 60;
constexpr std::int64_t kLateMarginMs = kDelayMs / 2;

// A PDC tester's scenario: one stream late, one lossy, one corrupt, on a
// fleet of 2005 and 2011 streams on one grid.
std::shared_ptr<const ScenarioSetup> TesterScenario(std::int64_t lateReports) {
    const std::string text = R"({"seed": 7, "events": [
        {"at": 1, "kind": "delay", "streams": [17], "delay_ms": )" +
                             std::to_string(kDelayMs) + R"(, "count": )" +
                             std::to_string(lateReports) + R"(},
        {"at": 1, "kind": "drop", "streams": [42], "count": 30},
        {"at": 1, "kind": "bad-crc", "streams": [99], "count": 5}]})";
    const auto pmus = MakePmuSet({}, 1, 1);
    return MakeScenarioSetup(scenario::ParseScenario(text, "tester.json"), pmus, ".",
                             "tester.json");
}

FleetSettings TesterFleet(std::int64_t lateReports) {
    FleetSettings s;
    s.layout = FleetLayout{0, kStreams, 1, 0};
    s.rate = kRate;
    const auto setup = TesterScenario(lateReports);
    for (std::int64_t k = 0; k < kStreams; ++k) {
        FleetStreamShape shape;
        shape.idCode = static_cast<std::uint16_t>(k + 1);
        shape.firstPmuIdCode = shape.idCode;
        shape.rate = kRate;
        shape.params.dataRate = kRate;
        shape.version = k % 2 == 0 ? frame::kVersion : frame::kVersion2011;
        shape.scenario = setup;
        s.shapes.push_back(shape);
    }
    return s;
}

// Plays the tester's scenario with the delay lasting lateReports and checks,
// from what a PDC on every stream reads, that exactly the asked deviations
// happen: the late stream's frames of the delay, the lossy stream's dropped
// reports and the corrupt stream's bad check words, and nothing else.
void PlayTheTestersCase(std::int64_t lateReports) {
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(fleet.Start(TesterFleet(lateReports), error)) << error;
    test::FleetReader reader(kRate);
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        ASSERT_TRUE(reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode)) << i;
    }
    // Every stream past its faults, with a second to spare.
    const std::int64_t wanted = kFaultsFrom + std::max(lateReports, kDropped) + kRate;
    ASSERT_TRUE(reader.ReadUntil(
        [&] {
            for (std::size_t i = 0; i < reader.Records().size(); ++i) {
                const auto& seen = reader.Records()[i].seen;
                if (seen.empty() || seen.back().report - seen.front().report < wanted) {
                    return false;
                }
            }
            return true;
        },
        120s));

    // When the frames of each report of the grid were read on most streams: a
    // frame is late when read well after that, however busy the machine was.
    std::map<std::int64_t, std::vector<std::int64_t>> readAt;
    for (const test::StreamRecord& r : reader.Records()) {
        for (const auto& s : r.seen) {
            readAt[s.report].push_back(s.readNs);
        }
    }
    std::map<std::int64_t, std::int64_t> usual;
    for (auto& [report, times] : readAt) {
        std::nth_element(times.begin(),
                         times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                         times.end());
        usual[report] = times[times.size() / 2];
    }
    const auto late = [&](const test::StreamRecord::Seen& s) {
        return s.readNs - usual[s.report] >= kLateMarginMs * 1'000'000;
    };

    for (std::size_t i = 0; i < reader.Records().size(); ++i) {
        const test::StreamRecord& r = reader.Records()[i];
        SCOPED_TRACE("stream " + std::to_string(i));
        ASSERT_FALSE(r.seen.empty());
        // Report 0 of the stream's timeline is its first data frame.
        const std::int64_t first = r.seen.front().report;
        const std::int64_t from = first + kFaultsFrom;
        const auto run = [](std::int64_t start, std::int64_t count) {
            std::vector<std::int64_t> reports;
            for (std::int64_t k = 0; k < count; ++k) {
                reports.push_back(start + k);
            }
            return reports;
        };
        const std::vector<std::int64_t> dropped =
            i == kLossy ? run(from, kDropped) : std::vector<std::int64_t>{};
        const std::vector<std::int64_t> delayed =
            i == kLate ? run(from, lateReports) : std::vector<std::int64_t>{};
        const auto in = [](const std::vector<std::int64_t>& list, std::int64_t report) {
            return std::find(list.begin(), list.end(), report) != list.end();
        };
        // What the PDC should read, in order: every report but the dropped,
        // ordered by when each is due (its slot, plus the delay where one
        // applies, so the first report after a delay longer than a period
        // overtakes the last delayed one).
        std::vector<std::int64_t> expected;
        std::vector<std::int64_t> received;
        std::vector<std::int64_t> badChk;
        std::vector<std::int64_t> lateSeen;
        for (const auto& s : r.seen) {
            received.push_back(s.report);
            if (!s.chkOk) {
                badChk.push_back(s.report);
            }
            if (late(s)) {
                lateSeen.push_back(s.report);
            }
        }
        for (std::int64_t report = first; report <= r.lastReport; ++report) {
            if (!in(dropped, report)) {
                expected.push_back(report);
            }
        }
        const auto dueUs = [&](std::int64_t report) {
            return report * 1'000'000 / kRate + (in(delayed, report) ? kDelayMs * 1000 : 0);
        };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::int64_t a, std::int64_t b) { return dueUs(a) < dueUs(b); });
        EXPECT_EQ(received, expected);
        EXPECT_EQ(badChk, i == kCorrupt ? run(from, kBadChecks) : std::vector<std::int64_t>{});
        EXPECT_EQ(lateSeen, delayed);
        EXPECT_EQ(r.offGrid, 0u);
        EXPECT_EQ(r.wrongIdCode, 0u);
    }
}

TEST(FleetScenarioTest, TwoHundredStreamsShowExactlyTheDeviationsTheScenarioAsks) {
    // Late for a second in the unit run, for ten in the soak.
    PlayTheTestersCase(std::int64_t{kRate} * test::SoakLength("ORVANE_LATE_SECONDS", 1));
}

}  // namespace
}  // namespace orvane::fleet
