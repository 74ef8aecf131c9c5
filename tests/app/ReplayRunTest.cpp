// Captures written by the test, damaged as real ones are, replayed by the
// program: a PDC receives the flow's configuration and its data frames as
// captured, re-stamped onto the grid, the damage kept or left out as asked,
// a scenario's faults on top; captures and options that cannot be replayed
// are refused before anything starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/HeadlessProcess.h"
#include "capture/CaptureFrames.h"
#include "engine/Frame.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::uint16_t kPmuPort = 4712;
constexpr std::uint16_t kPdcPort = 50123;
constexpr int kReports = 10;
constexpr int kBadChkReport = 3;

// A PMU's TCP flow as a capture holds it: CFG-2, then reports 0 to 9, each a
// segment, report 3 with a wrong CHK, reports 6 and 7 never captured. Each
// data frame's bytes are filled with 0x30 + its report.
void WriteCapture(const std::string& path) {
    PcapWriter pcap(path);
    pcap.TcpSegment(kPmuPort, kPdcPort, StreamConfig());
    for (int k = 0; k < kReports; ++k) {
        std::vector<std::uint8_t> f = StreamData(k, 1, static_cast<std::uint8_t>(0x30 + k));
        if (k == kBadChkReport) {
            f.back() ^= 0x5A;
        }
        if (k != 6 && k != 7) {
            pcap.TcpSegment(kPmuPort, kPdcPort, f);
        }
    }
}

bool ChkGood(const std::vector<std::uint8_t>& f) {
    return frame::GetU16(&f[f.size() - 2]) == frame::ComputeCRC(std::span(f).first(f.size() - 2));
}

std::int64_t StampUs(const std::vector<std::uint8_t>& f) {
    return std::int64_t{frame::GetU32(&f[frame::kSocOffset])} * 1000000 +
           (frame::GetU32(&f[frame::kFracSecOffset]) & 0x00FFFFFF);
}

// What a replayed data frame was in the capture, and where it lies in the
// replay: its report counted from the first frame's.
struct Seen {
    int captured;  // the captured report (its fill byte)
    int report;
    bool chkGood;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{captured " << s.captured << " at " << s.report << (s.chkGood ? "" : " bad CHK") << "}";
}

struct ReplayCase {
    std::string name;
    std::vector<std::string> args;
    std::string scenario;  // JSON, or empty
    std::vector<Seen> seen;
    std::string described;  // what the log line about the flow says of its damage
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
    *os << c.name;
}

const ReplayCase kReplays[] = {
    {"KeepSendsTheDamageAsCaptured",
     {},
     "",
     {{0, 0, true},
      {1, 1, true},
      {2, 2, true},
      {3, 3, false},
      {4, 4, true},
      {5, 5, true},
      {8, 8, true},
      {9, 9, true},
      {0, 10, true}},
     "1 bad CHK kept; 1 gap of 2 reports kept"},
    {"SkipLeavesTheDamageOut",
     {"--replay-faults", "skip"},
     "",
     {{0, 0, true},
      {1, 1, true},
      {2, 2, true},
      {4, 3, true},
      {5, 4, true},
      {8, 5, true},
      {9, 6, true},
      {0, 7, true}},
     "1 bad CHK skipped; 2 gaps of 3 reports closed"},
    {"HoldRepeatsTheLastFrame",
     {"--replay-faults", "skip", "--replay-end", "hold"},
     "",
     {{0, 0, true},
      {1, 1, true},
      {2, 2, true},
      {4, 3, true},
      {5, 4, true},
      {8, 5, true},
      {9, 6, true},
      {9, 7, true},
      {9, 8, true}},
     "1 bad CHK skipped"},
    {"AScenariosFaultsOnTop",
     {"--replay-faults", "skip"},
     R"({"events": [{"at": 0.05, "kind": "drop", "count": 2},
                    {"at": 0.19, "kind": "bad-crc"}]})",
     {{0, 0, true}, {1, 1, true}, {5, 4, true}, {8, 5, true}, {9, 6, false}, {0, 7, true}},
     "1 bad CHK skipped"},
};

class ReplayRun : public ::testing::TestWithParam<ReplayCase> {};

}  // namespace

TEST_P(ReplayRun, APdcGetsTheCapturedFramesOnTheGrid) {
    const ReplayCase& c = GetParam();
    TempDir dir;
    const std::string capture = dir.Path("pmu.pcap");
    WriteCapture(capture);
    std::vector<std::string> args{"--replay-pcap", capture, "--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (!c.scenario.empty()) {
        args.insert(args.end(), {"--scenario", dir.Write("faults.json", c.scenario)});
    }
    HeadlessProcess orvane(args);
    const std::optional<std::string> listening = orvane.WaitForLine(
        [](const std::string& l) { return l.rfind("stream 0 listening on TCP port ", 0) == 0; });
    ASSERT_TRUE(listening) << orvane.ErrorText();
    const auto port = static_cast<std::uint16_t>(std::atoi(listening->c_str() + 31));
    // Logged before the listening line.
    const std::vector<std::string>& lines = orvane.Lines();
    const auto described = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(
                   "Stream 0 replays 127.0.0.1:4712 -> 127.0.0.1:50123 (TCP): IDCODE 1, 2005, "
                   "1 PMU, 30 frames/s") != std::string::npos;
    });
    ASSERT_NE(described, lines.end());
    EXPECT_NE(described->find(c.described), std::string::npos) << *described;

    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Send(CommandFrame(7, 5)));
    std::vector<std::uint8_t> config = pdc.ReadFrame();
    ASSERT_EQ(config.size(), StreamConfig().size());
    EXPECT_TRUE(ChkGood(config));
    // The captured CFG-2, stamped with the second it was sent in.
    std::vector<std::uint8_t> captured = StreamConfig(1, frame::GetU32(&config[frame::kSocOffset]));
    EXPECT_EQ(config, captured);

    ASSERT_TRUE(pdc.Send(CommandFrame(7, 2)));
    std::vector<Seen> seen;
    std::int64_t firstUs = 0;
    while (seen.size() < c.seen.size()) {
        const std::vector<std::uint8_t> f = pdc.ReadFrame();
        ASSERT_EQ(f.size(), DataSize()) << "after " << seen.size() << " frames";
        if (seen.empty()) {
            firstUs = StampUs(f);
        }
        // Reports on the grid at 30 frames/s, stamps rounded to the microsecond.
        const std::int64_t report = ((StampUs(f) - firstUs) * kStreamRate + 500000) / 1000000;
        seen.push_back({f[frame::kHeaderSize] - 0x30, static_cast<int>(report), ChkGood(f)});
        // The bytes between stamp and CHK are the captured ones.
        for (std::size_t i = frame::kHeaderSize; i + 2 < f.size(); ++i) {
            ASSERT_EQ(f[i], f[frame::kHeaderSize]) << "byte " << i << " of frame " << seen.size();
        }
        EXPECT_EQ(frame::GetU16(&f[frame::kIdCodeOffset]), kStreamIdCode);
    }
    EXPECT_EQ(seen, c.seen);
    orvane.Signal(SIGTERM);
    EXPECT_TRUE(orvane.WaitExit());
}

INSTANTIATE_TEST_SUITE_P(Captures, ReplayRun, ::testing::ValuesIn(kReplays),
                         [](const auto& info) { return info.param.name; });

namespace {

struct RefusalCase {
    std::string name;
    // Writes what the case needs into dir; returns the arguments.
    std::vector<std::string> (*prepare)(const TempDir& dir);
    int status;
    std::string message;  // a part of the one line on standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

std::string GoodCapture(const TempDir& dir) {
    const std::string path = dir.Path("pmu.pcap");
    WriteCapture(path);
    return path;
}

const RefusalCase kRefusals[] = {
    {"NotACapture",
     [](const TempDir& dir) -> std::vector<std::string> {
         return {"--replay-pcap", dir.Write("notes.pcap", "time,freq\n0,60\n")};
     },
     1, "notes.pcap"},
    {"TruncatedCapture",
     [](const TempDir& dir) -> std::vector<std::string> {
         const std::string path = GoodCapture(dir);
         std::filesystem::resize_file(path, std::filesystem::file_size(path) - 20);
         return {"--replay-pcap", path};
     },
     1, "ends early"},
    {"OnlyCommands",
     [](const TempDir& dir) -> std::vector<std::string> {
         const std::string path = dir.Path("commands.pcap");
         PcapWriter pcap(path);
         pcap.TcpSegment(kPdcPort, kPmuPort, CommandFrame(7, 5));
         return {"--replay-pcap", path};
     },
     1, "no IEEE C37.118 flow"},
    {"WithStreams",
     [](const TempDir& dir) -> std::vector<std::string> {
         return {"--replay-pcap", GoodCapture(dir), "--streams", "2"};
     },
     2, "--replay-pcap cannot be combined with --streams"},
    {"TimingWithoutCapture",
     [](const TempDir&) -> std::vector<std::string> {
         return {"--replay-timing", "captured"};
     },
     2, "need --replay-pcap"},
    {"ScenarioThatChangesMeasurements",
     [](const TempDir& dir) -> std::vector<std::string> {
         return {"--replay-pcap", GoodCapture(dir), "--scenario",
                 dir.Write("step.json",
                           R"({"events": [{"at": 1, "kind": "freq-step", "delta_hz": 0.1}]})")};
     },
     1, "step.json: /events/0: freq-step cannot change frames played as they came"},
};

class ReplayRefusal : public ::testing::TestWithParam<RefusalCase> {};

}  // namespace

TEST_P(ReplayRefusal, EndsWithOneLineAndStartsNothing) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = c.prepare(dir);
    args.insert(args.end(), {"--port", "0"});
    HeadlessProcess orvane(args);
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    const std::string error = orvane.ErrorText();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    for (const std::string& line : orvane.Lines()) {
        EXPECT_EQ(line.find("listening"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReplayRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });
