// The case a PDC tester runs: many devices on one time grid, a few of them
// late, lossy or corrupt. A client reads every stream of the fleet and finds
// exactly the deviations the scenario asked for, on exactly those streams.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/FrameDecoder.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"

namespace orvane::test {
namespace {

using Clock = std::chrono::system_clock;

constexpr int kStreams = 200;
constexpr int kRate = 30;
constexpr int kLate = 17;
constexpr int kLossy = 42;
constexpr int kCorrupt = 99;

// A frame as it came: its report on the grid, when it arrived, whether its CHK held.
struct Received {
    std::int64_t report = 0;
    Clock::time_point at;
    bool chkGood = true;
};

struct Deviations {
    int missing = 0;
    int repeated = 0;
    int offGrid = 0;
    int badChk = 0;
    int late = 0;
    bool operator==(const Deviations&) const = default;
};

void PrintTo(const Deviations& d, std::ostream* os) {
    *os << "{missing " << d.missing << ", repeated " << d.repeated << ", off grid " << d.offGrid
        << ", bad CHK " << d.badChk << ", late " << d.late << "}";
}

std::string FleetFile() {
    std::string streams;
    for (int k = 0; k < kStreams; ++k) {
        streams += std::string(k == 0 ? "" : ",\n") + R"({ "tcpPort": 0, "idcode": )" +
                   std::to_string(k + 1) + R"(, "protocol": )" + (k % 2 == 0 ? "2005" : "2011") +
                   " }";
    }
    return R"({ "rate": 30,
  "pmus": [ { "station": "FEEDER", "idcode": 1,
              "phasors": [ { "name": "VA", "kind": "voltage", "component": "A" } ] } ],
  "scenario": { "events": [
    { "at": 1, "kind": "delay", "streams": [17], "delay_ms": 40, "count": 300 },
    { "at": 1, "kind": "drop", "streams": [42], "count": 30 },
    { "at": 1, "kind": "bad-crc", "streams": [99], "count": 5 } ] },
  "streams": [
)" + streams + "\n] }";
}

TEST(PdcTesterRun, TwoHundredStreamsShowExactlyTheDeviationsAsked) {
    TempDir folder;
    const std::string path = folder.Write("fleet.json", FleetFile());
    HeadlessProcess process({"--station", path});
    std::vector<std::unique_ptr<PdcClient>> pdcs;
    std::vector<std::uint32_t> timeBases;
    for (int k = 0; k < kStreams; ++k) {
        const std::string prefix = "stream " + std::to_string(k) + " listening on TCP port ";
        const auto line =
            process.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_TRUE(line) << process.ErrorText();
        const auto port = static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size())));
        pdcs.push_back(std::make_unique<PdcClient>(port, 1 << 20));
        ASSERT_TRUE(pdcs.back()->Send(CommandFrame(static_cast<std::uint16_t>(k + 1), 5)));
        DecodedConfig config;
        ASSERT_TRUE(DecodeConfig2(pdcs.back()->ReadFrame(), config)) << "stream " << k;
        ASSERT_EQ(config.dataRate, kRate);
        timeBases.push_back(config.timeBase);
    }
    for (int k = 0; k < kStreams; ++k) {
        ASSERT_TRUE(pdcs[k]->Send(CommandFrame(static_cast<std::uint16_t>(k + 1), 2)));
    }

    // The events start a second after data on and the delay lasts 300
    // reports (10 s): 13 s of frames hold all of it with room on each side.
    std::vector<std::vector<Received>> got(kStreams);
    std::vector<pollfd> fds;
    for (const auto& pdc : pdcs) {
        fds.push_back({pdc->Handle(), POLLIN, 0});
    }
    const auto end = Clock::now() + std::chrono::seconds(13);
    int offGrid[kStreams] = {};
    while (Clock::now() < end) {
        ASSERT_GE(::poll(fds.data(), fds.size(), 100), 0);
        const Clock::time_point at = Clock::now();
        for (int k = 0; k < kStreams; ++k) {
            if ((fds[k].revents & POLLIN) == 0) {
                continue;
            }
            const std::vector<std::uint8_t> f = pdcs[k]->ReadFrame();
            ASSERT_GE(f.size(), 16u) << "stream " << k << " closed";
            ASSERT_EQ(frame::GetU16(f.data()) & 0xFF70, 0xAA00) << "stream " << k;
            const double stamp =
                Be32(&f[6]) + static_cast<double>(Be32(&f[10]) & 0xFFFFFF) / timeBases[k];
            const double reports = stamp * kRate;
            const auto report = static_cast<std::int64_t>(std::llround(reports));
            offGrid[k] += std::abs(reports - static_cast<double>(report)) > 1e-3 ? 1 : 0;
            const bool chkGood =
                Be16(&f[f.size() - 2]) ==
                frame::ComputeCRC(std::span<const std::uint8_t>(f.data(), f.size() - 2));
            got[k].push_back({report, at, chkGood});
        }
    }
    ASSERT_TRUE(process.Signal(SIGTERM));

    // The reports every stream had time to send: from the latest first report
    // to the earliest last, less the delay's 40 ms.
    std::int64_t from = 0;
    std::int64_t to = INT64_MAX;
    for (int k = 0; k < kStreams; ++k) {
        ASSERT_GT(got[k].size(), 300u) << "stream " << k;
        from = std::max(from, got[k].front().report);
        to = std::min(to, got[k].back().report - 3);
    }
    ASSERT_GT(to - from, 11 * kRate);
    // A frame is late when it came 20 ms or more after its stamp (the fleet
    // sends at the stamp). A pause of the whole machine makes several streams
    // late at one report: such a report is judged for no stream, as it shows
    // nothing of one stream's own.
    const auto lateness = [](const Received& r) {
        return r.at - Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(r.report) / kRate)));
    };
    constexpr auto kLateBy = std::chrono::milliseconds(20);
    std::map<std::int64_t, int> lateStreams;
    for (int k = 0; k < kStreams; ++k) {
        for (const Received& r : got[k]) {
            lateStreams[r.report] += k != kLate && lateness(r) >= kLateBy ? 1 : 0;
        }
    }
    const auto pause = [&](std::int64_t report) { return lateStreams[report] >= 2; };
    int pauses = 0;
    for (std::int64_t report = from; report <= to; ++report) {
        pauses += pause(report) ? 1 : 0;
    }
    EXPECT_LT(pauses, (to - from) / 10) << "the machine paused too often to judge lateness";

    std::vector<std::int64_t> delayed;  // stream 17's late reports
    for (int k = 0; k < kStreams; ++k) {
        Deviations seen;
        seen.offGrid = offGrid[k];
        std::map<std::int64_t, int> count;
        for (const Received& r : got[k]) {
            if (r.report < from || r.report > to) {
                continue;
            }
            ++count[r.report];
            seen.badChk += r.chkGood ? 0 : 1;
            if (!pause(r.report) && lateness(r) >= kLateBy) {
                ++seen.late;
                if (k == kLate) {
                    EXPECT_GE(lateness(r), std::chrono::milliseconds(40));
                    delayed.push_back(r.report);
                }
            }
        }
        for (std::int64_t report = from; report <= to; ++report) {
            const int n = count.contains(report) ? count[report] : 0;
            seen.missing += n == 0 ? 1 : 0;
            seen.repeated += n > 1 ? n - 1 : 0;
        }
        Deviations asked;
        asked.missing = k == kLossy ? 30 : 0;
        asked.badChk = k == kCorrupt ? 5 : 0;
        if (k == kLate) {
            seen.late = 0;  // judged below, as one run
        }
        EXPECT_EQ(seen, asked) << "stream " << k;
    }
    // Stream 17's delay is one run of 300 reports, each late unless the
    // machine paused at it; a pause at either end of the run hides whether
    // that report was in it.
    ASSERT_FALSE(delayed.empty());
    const std::int64_t run = delayed.back() - delayed.front() + 1;
    std::int64_t unknown = 0;
    for (std::int64_t report = delayed.front() - 1; pause(report); --report) {
        ++unknown;
    }
    for (std::int64_t report = delayed.back() + 1; pause(report); ++report) {
        ++unknown;
    }
    EXPECT_LE(run, 300);
    EXPECT_GE(run + unknown, 300);
    for (std::int64_t report = delayed.front(); report <= delayed.back(); ++report) {
        EXPECT_TRUE(pause(report) || std::binary_search(delayed.begin(), delayed.end(), report))
            << "report " << report << " of stream 17 in time within the delay";
    }

    // The 30 reports lost are one run.
    std::vector<std::int64_t> lost;
    for (std::int64_t report = from, i = 0; report <= to; ++report) {
        while (i < static_cast<std::int64_t>(got[kLossy].size()) && got[kLossy][i].report < report) {
            ++i;
        }
        if (i == static_cast<std::int64_t>(got[kLossy].size()) || got[kLossy][i].report != report) {
            lost.push_back(report);
        }
    }
    ASSERT_EQ(lost.size(), 30u);
    EXPECT_EQ(lost.back() - lost.front(), 29);
}

}  // namespace
}  // namespace orvane::test
