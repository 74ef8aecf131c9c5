// A scenario's replay that names a packet capture: one PMU of one flow turned
// into recorded values in engineering units, worked out here from the raw
// fields the test writes, and the one-line refusals of what cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "HandFrames.h"
#include "capture/CaptureTrack.h"
#include "engine/ScenarioControl.h"
#include "scenario/ScenarioFile.h"
#include "support/Pcap.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Radians. A full turn is written 2 * kHalfTurn wherever the tests expect an angle to be carried
// on past pi.
constexpr double kHalfTurn = std::numbers::pi;
constexpr std::uint16_t kIdCode = 7;
constexpr std::uint32_t kSoc = 1700000000;
constexpr std::uint32_t kTimeBase = 1000;
constexpr std::int16_t kRate = 50;
// 1000 / 50 = 20 counts with no remainder, so report k is stamped k * 20 ms after kSoc, and
// reports 0 to 7 stay within that one second.
constexpr std::uint32_t kStep = kTimeBase / kRate;  // FRACSEC counts between reports
constexpr std::uint16_t kPmuPort = 4712;
constexpr std::uint16_t kPdcPort = 50000;

// Integer polar phasors, FREQ, DFREQ and analog; one digital word; 60 Hz.
const HandPmu kWest{"WEST", 0x0001, {915527, 45776}, {1000}, 1, false};
// Float rectangular phasors, float FREQ, DFREQ and analogs; 50 Hz.
HandPmu East(int phasors) {
    // 0x000E sets bits 1 to 3 (floats throughout) and leaves bit 0 clear (rectangular). The unit
    // factors of 1 only supply the counts: the expected values take the floats as written, without
    // a 10^-5 scale.
    return {"EAST", 0x000E, std::vector<std::uint32_t>(static_cast<std::size_t>(phasors), 1),
            {1, 1}, 0,      true};
}

// The raw fields of report k.
std::uint16_t WestMagnitude(int p, int k) {
    // Counts, not volts: at PHUNIT 915527 the 10000 of report 0 stands for 10000 * 9.15527 =
    // 91552.7.
    return static_cast<std::uint16_t>(p == 0 ? 10000 + 100 * k : 2000 + 10 * k);
}
// Angles are in units of 10^-4 rad, so a half turn is about 31416 and fits an int16.
std::int16_t WestAngle(int p, int k) {
    // The first phasor goes past +pi into -pi after report 0.
    if (p == 0) {
        // Report 0 is at 3.1 rad and report 1 at -30800, or -3.08 rad. Carried on by a turn that
        // is 3.2032, a step of about 0.1 rad instead of a jump of more than 6.
        return static_cast<std::int16_t>(k == 0 ? 31000 : -31000 + 200 * k);
    }
    // Goes from 0 to -0.7 rad over the eight reports and stays far from -pi, so this angle must
    // come through without a turn added.
    return static_cast<std::int16_t>(-1000 * k);
}
std::pair<float, float> EastPhasor(int p, int k) {
    switch (p) {
        // atan2(1, -100) is about 3.1316 and atan2(-1, -100) about -3.1316, so the raw angle
        // changes sign at each report while the phasor moves by only 0.02 rad.
        case 0:  // just either side of the negative real axis, turn about
            return {-100.0f, k % 2 == 0 ? 1.0f : -1.0f};
        case 1:
            return {50.0f + k, 20.0f - 3.0f * k};
        default:
            return {0.5f * k, 7.0f};
    }
}

// The order and widths must follow kWest's FORMAT and counts: two magnitude and angle pairs, FREQ,
// DFREQ, one analog, one digital word. STAT is left out because HandData puts it before each
// block.
BlockWriter WestBlock(int k) {
    BlockWriter b;
    for (int p = 0; p < 2; ++p) {
        b.U16(WestMagnitude(p, k)).I16(WestAngle(p, k));
    }
    // Report 0 gives -25, which is 59.975 Hz, and report 5 gives 25, which is 60.025 Hz, so both
    // signs are read.
    b.I16(static_cast<std::int16_t>(-25 + 10 * k));  // FREQ: mHz from 60 Hz
    b.I16(static_cast<std::int16_t>(-10 + 5 * k));   // DFREQ x 100
    b.I16(static_cast<std::int16_t>(-300 + 50 * k));
    b.U16(static_cast<std::uint16_t>(0x1000 + k));
    return b;
}

// The phasor count must be that of the configuration in force when the frame is sent, otherwise
// the frame has the wrong size for it.
BlockWriter EastBlock(int k, int phasors) {
    BlockWriter b;
    for (int p = 0; p < phasors; ++p) {
        const auto [re, im] = EastPhasor(p, k);
        b.Float(re).Float(im);
    }
    // A float FREQ is the frequency itself in Hz, unlike WEST's integer offset from nominal.
    b.Float(49.98f + 0.001f * k).Float(0.02f * k);
    b.Float(1.5f * k).Float(-2.25f + k);
    return b;
}

// A fraction of 0 means "the stamp of report k", so only another value separates the stamp from
// the fields.
std::vector<std::uint8_t> Data(int k, int eastPhasors = 3, std::uint32_t fraction = 0) {
    return HandData(kIdCode, kSoc, fraction == 0 ? k * kStep : fraction,
                    {WestBlock(k), EastBlock(k, eastPhasors)});
}

// Reports 0 to 5 under a configuration with three phasors on EAST, a frame
// stamped as report 2 again, one of the wrong size, then a configuration
// that leaves EAST two phasors and reports 6 and 7 under it.
void WriteStream(const std::string& path) {
    PcapWriter pcap(path);
    // Both ends stay the same for each frame, which keeps the whole stream, configurations
    // included, in one flow.
    const auto send = [&](const std::vector<std::uint8_t>& f) {
        pcap.TcpSegment(kPmuPort, kPdcPort, f);
    };
    send(HandConfig(kIdCode, kSoc, kTimeBase, kRate, {kWest, East(3)}));
    for (int k = 0; k < 6; ++k) {
        send(Data(k));
        if (k == 2) {
            // Carries the fields of report 9 under the stamp of report 2. If it were taken, WEST
            // would show a magnitude count of 10900 where 10200 is expected, or have a ninth row.
            send(Data(9, 3, 2 * kStep));
        }
        if (k == 3) {
            // Stamped 3 * 20 + 10 = 70, between reports 3 and 4, so it can't be dropped as a
            // repeated stamp: its size has to be the reason.
            std::vector<std::uint8_t> longer = Data(3, 3, 3 * kStep + kStep / 2);
            // The two extra bytes go in front of CHK, which must remain the last two bytes of the
            // frame.
            longer.insert(longer.end() - 2, {0, 0});
            frame::PutU16(&longer[frame::kFrameSizeOffset],
                          static_cast<std::uint16_t>(longer.size()));
            // FRAMESIZE is corrected first because CHK covers it. The frame then agrees with
            // itself and differs only from the size its configuration gives.
            frame::PutU16(&longer[longer.size() - 2],
                          frame::ComputeCRC(std::span(longer).first(longer.size() - 2)));
            send(longer);
        }
    }
    // Only EAST's counts change. That lets one stream show both outcomes: a track that runs on
    // through a new configuration and one that ends at it.
    send(HandConfig(kIdCode, kSoc, kTimeBase, kRate, {kWest, East(2)}));
    for (int k = 6; k < 8; ++k) {
        send(Data(k, 2));
    }
}

// The tolerance is relative above 1 and absolute below it: 91552.7 may be off by about 0.18, an
// angle of 0.1 by 2e-6. A purely relative one would demand exact zeros.
void ExpectClose(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 2e-6 * std::max(1.0, std::abs(expected))) << what;
}

std::vector<std::unique_ptr<CPMU>> Pmus(const std::vector<scenario::ReplayLayout>& shapes) {
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (const scenario::ReplayLayout& shape : shapes) {
        auto pmu = std::make_unique<CPMU>();
        // size() is read before the push, so the PMUs are numbered 1, 2 and so on in the order of
        // the shapes.
        pmu->InitPMU("P", static_cast<std::uint16_t>(pmus.size() + 1), shape.phasors, shape.analogs,
                     shape.digitals);
        pmus.push_back(std::move(pmu));
    }
    return pmus;
}

}  // namespace

TEST(CaptureTrack, RowsAreTheFramesValuesInEngineeringUnits) {
    TempDir dir;
    const std::string path = dir.Path("trace.pcap");
    WriteStream(path);
    // Each layout is phasors, analogs, digitals and equals the counts of WEST and EAST. The second
    // request uses two different numbers, 2 and 4, so mixing them up would ask a capture of two
    // PMUs for a fourth.
    const capture::TrackRequest requests[] = {{1, 1, {2, 1, 1}}, {2, 4, {3, 2, 0}}};
    const std::vector<scenario::ReplayTrack> tracks =
        capture::CaptureTracks(capture::ReadReplayCapture(path), path, std::nullopt, requests);
    ASSERT_EQ(tracks.size(), 2u);

    // WEST keeps its counts through the new configuration: all eight reports.
    const std::vector<scenario::ReplayRow>& west = tracks[0].rows;
    // Six reports under the first configuration and two under the second. The repeated stamp and
    // the oversized frame add no row.
    ASSERT_EQ(west.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        const scenario::ReplayRow& row = west[k];
        const std::string at = "WEST report " + std::to_string(k);
        // Time counts from the first report rather than from SOC: report 7 is at 0.14 s.
        ExpectClose(row.time, k * 0.02, at + " time");
        ASSERT_EQ(row.magnitudes.size(), 2u);
        // PHUNIT 915527 * 10^-5 is 9.15527 per count, and 45776 gives the 0.45776 used for the
        // second phasor.
        ExpectClose(row.magnitudes[0], WestMagnitude(0, k) * 9.15527, at + " VA");
        ExpectClose(row.magnitudes[1], WestMagnitude(1, k) * 0.45776, at + " IA");
        // After report 0 the first angle is read a turn on, as it moved.
        ExpectClose(row.angles[0], WestAngle(0, k) * 1e-4 + (k == 0 ? 0.0 : 2 * kHalfTurn),
                    at + " VA angle");
        ExpectClose(row.angles[1], WestAngle(1, k) * 1e-4, at + " IA angle");
        ExpectClose(row.freq, 60.0 + (-25 + 10 * k) / 1000.0, at + " FREQ");
        ExpectClose(row.dfreq, (-10 + 5 * k) / 100.0, at + " DFREQ");
        ASSERT_EQ(row.analogs.size(), 1u);
        // ANUNIT 1000 at 10^-5 makes 0.01 per count, so the -300 of report 0 becomes -3.0.
        ExpectClose(row.analogs[0], (-300 + 50 * k) * 1000 * 1e-5, at + " analog");
        EXPECT_EQ(row.digitals, std::vector<std::uint16_t>{static_cast<std::uint16_t>(0x1000 + k)})
            << at;
    }

    // EAST loses a phasor at the new configuration: its track ends there.
    const std::vector<scenario::ReplayRow>& east = tracks[1].rows;
    // Reports 6 and 7 carry two phasors, while the request asked for three, so neither gives a
    // row.
    ASSERT_EQ(east.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const scenario::ReplayRow& row = east[k];
        const std::string at = "EAST report " + std::to_string(k);
        ExpectClose(row.time, k * 0.02, at + " time");
        ASSERT_EQ(row.magnitudes.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            const auto [re, im] = EastPhasor(p, k);
            ExpectClose(row.magnitudes[p], std::hypot(re, im), at + " magnitude");
            // The first phasor swings across -pi and back: one turn up on odd reports.
            const double turn = p == 0 && k % 2 == 1 ? 2 * kHalfTurn : 0.0;
            // On report 1 the raw -3.1316 plus a turn is 3.1516, close to the 3.1316 of report 0.
            // Report 2 is back at 3.1316 with no turn, so the turns must not pile up.
            ExpectClose(row.angles[p], std::atan2(im, re) + turn, at + " angle");
        }
        ExpectClose(row.freq, 49.98f + 0.001f * k, at + " FREQ");
        ExpectClose(row.dfreq, 0.02f * k, at + " DFREQ");
        ASSERT_EQ(row.analogs.size(), 2u);
        ExpectClose(row.analogs[0], 1.5 * k, at + " analog 1");
        ExpectClose(row.analogs[1], -2.25 + k, at + " analog 2");
        EXPECT_TRUE(row.digitals.empty());
    }

    // Through a scenario: each PMU replays the capture's PMU of its own number.
    const auto pmus = Pmus({{2, 1, 1}, {3, 2, 0}});
    // The entry gives neither "flow" nor "source_pmu": the capture has a single flow, and the file
    // name is looked up in the folder passed here.
    const auto setup = MakeScenarioSetup(
        scenario::ParseScenario(
            R"({"events": [], "replay": [{"pmu": [1, 2], "file": "trace.pcap"}]})", "lab.json"),
        pmus, dir.Path(), "lab.json");
    // Stops the test before the lines below dereference an empty track.
    ASSERT_TRUE(setup->replays[0].track && setup->replays[1].track);
    EXPECT_EQ(setup->replays[0].track->rows.size(), 8u);
    EXPECT_EQ(setup->replays[1].track->rows.size(), 6u);
    // Compared exactly, since both routes decode the same frame. Row 5 is EAST's last one.
    EXPECT_EQ(setup->replays[1].track->rows[5].analogs, east[5].analogs);
}

TEST(CaptureTrack, CapturesAreToldByTheirFirstBytes) {
    // The first four entries are two pairs of the same four bytes in opposite order. The last two
    // bytes of each entry differ and must not matter.
    const std::vector<std::vector<std::uint8_t>> captures = {{0xD4, 0xC3, 0xB2, 0xA1, 2, 0},
                                                             {0xA1, 0xB2, 0xC3, 0xD4, 0, 2},
                                                             {0x4D, 0x3C, 0xB2, 0xA1, 2, 0},
                                                             {0xA1, 0xB2, 0x3C, 0x4D, 0, 2},
                                                             {0x0A, 0x0D, 0x0D, 0x0A, 0x1C, 0}};
    for (const auto& head : captures) {
        // The cast prints the byte as a number; a uint8_t would be streamed as a character.
        EXPECT_TRUE(capture::LooksLikeCapture(head)) << int{head[0]};
    }
    const std::string csv = "time,PH1_MAG";
    EXPECT_FALSE(capture::LooksLikeCapture(std::vector<std::uint8_t>(csv.begin(), csv.end())));
    // Three matching bytes are too few to decide on, and the next check has four of which the last
    // is wrong, so the full four must match.
    EXPECT_FALSE(capture::LooksLikeCapture(std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2}));
    EXPECT_FALSE(capture::LooksLikeCapture(std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA0}));
}

namespace {

// The test saves Csv as replay.csv and the other kinds as trace.pcap, so a case's replay entry
// must name the file that fits its kind.
enum class FileKind {
    TwoFlows,       // TCP from 4712 to 50000 (IDCODE 7), UDP from 4713 to 4714 (IDCODE 8)
    ConfigOnly,     // a CFG-2 and no data frame
    BrokenCapture,  // pcap's magic number, then nothing a capture holds
    Csv,            // a CSV file of one row
};

// The cases fill this by position, so the order of the fields matters. The name also becomes the
// test's name and must be unique, made of letters, digits or underscores.
struct RefusalCase {
    std::string name;
    FileKind file;
    std::string replay;  // the replay entry
    scenario::ReplayLayout shape;
    std::string expected;  // the message after the folder
    bool whole = true;     // else how it starts: the rest is libpcap's
};

// gtest finds this through the argument's namespace, so it must stay beside RefusalCase. Without
// it a failure prints the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureTrackRefusals : public ::testing::TestWithParam<RefusalCase> {};

void WriteFile(FileKind kind, const std::string& path) {
    switch (kind) {
        // The braces are required: a jump to a later case label may not pass the initialization of
        // pcap.
        case FileKind::TwoFlows: {
            PcapWriter pcap(path);
            pcap.TcpSegment(kPmuPort, kPdcPort,
                            HandConfig(kIdCode, kSoc, kTimeBase, kRate, {kWest, East(3)}));
            pcap.TcpSegment(kPmuPort, kPdcPort, Data(0));
            // The second flow to appear is number 1 in the expected messages. It has a single PMU,
            // which is what makes "source_pmu": 2 fail on it.
            pcap.UdpDatagram(4713, 4714, HandConfig(8, kSoc, kTimeBase, kRate, {kWest}));
            pcap.UdpDatagram(4713, 4714, HandData(8, kSoc, 0, {WestBlock(0)}));
            break;
        }
        case FileKind::ConfigOnly: {
            PcapWriter pcap(path);
            pcap.TcpSegment(kPmuPort, kPdcPort,
                            HandConfig(kIdCode, kSoc, kTimeBase, kRate, {kWest}));
            break;
        }
        case FileKind::BrokenCapture:
            // The space after \xA1 ends the escape; a hex digit there would be read as part of it.
            std::ofstream(path, std::ios::binary) << "\xD4\xC3\xB2\xA1 and then text";
            break;
        case FileKind::Csv:
            // Nine values, as many as the layout {2, 1, 1} needs with the time, two phasors, FREQ
            // and DFREQ.
            std::ofstream(path) << "0,1,0,1,0,60,0,0,0\n";
            break;
    }
}

}  // namespace

TEST_P(CaptureTrackRefusals, SayWhatIsWrongInOneLine) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string file = c.file == FileKind::Csv ? "replay.csv" : "trace.pcap";
    WriteFile(c.file, dir.Path(file));
    const auto pmus = Pmus({c.shape});
    try {
        MakeScenarioSetup(
            scenario::ParseScenario(R"({"events": [], "replay": [)" + c.replay + "]}", "lab.json"),
            pmus, dir.Path(), "lab.json");
        FAIL() << "accepted";
    } catch (const std::exception& error) {
        std::string message = error.what();
        const std::string folder = dir.Path() + "/";
        // Refusals of a capture begin with its full path, whose temporary folder isn't known
        // beforehand, so it is cut off. Those that begin with lab.json pass unchanged.
        if (message.rfind(folder, 0) == 0) {
            message.erase(0, folder.size());
        }
        // substr stops at the end of a shorter message, which then compares unequal instead of
        // throwing.
        EXPECT_EQ(c.whole ? message : message.substr(0, c.expected.size()), c.expected);
    }
}

// Each entry is meant to fail for one reason. In CountsDiffer, PMU 2 of flow 0 is EAST with 3, 2,
// 0 against the 2, 1, 1 of the replaying PMU.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTrackRefusals,
    ::testing::Values(
        RefusalCase{"SeveralFlowsWithoutFlow",
                    FileKind::TwoFlows,
                    R"({"pmu": 1, "file": "trace.pcap"})",
                    {2, 1, 1},
                    "trace.pcap: 2 flows carry data frames, name one with \"flow\", found \"0 "
                    "127.0.0.1:4712 -> 127.0.0.1:50000 (TCP, IDCODE 7), 1 127.0.0.1:4713 -> "
                    "127.0.0.1:4714 (UDP, IDCODE 8)\""},
        RefusalCase{"FlowPastTheCapture",
                    FileKind::TwoFlows,
                    R"({"pmu": 1, "file": "trace.pcap", "flow": 2})",
                    {2, 1, 1},
                    "trace.pcap: there is no flow 2, the capture has 2 (from 0)"},
        RefusalCase{"SourcePmuPastTheConfiguration",
                    FileKind::TwoFlows,
                    R"({"pmu": 1, "file": "trace.pcap", "flow": 1, "source_pmu": 2})",
                    {2, 1, 1},
                    "trace.pcap: flow 1: its configuration has 1 PMU, no PMU 2 to replay into "
                    "PMU 1 (choose one with \"source_pmu\")"},
        RefusalCase{"CountsDiffer",
                    FileKind::TwoFlows,
                    R"({"pmu": 1, "file": "trace.pcap", "flow": 0, "source_pmu": 2})",
                    {2, 1, 1},
                    "trace.pcap: flow 0: PMU 2 has PHNMR 3, ANNMR 2, DGNMR 0, and PMU 1 that "
                    "replays it has PHNMR 2, ANNMR 1, DGNMR 1"},
        RefusalCase{"NoDataFrames",
                    FileKind::ConfigOnly,
                    R"({"pmu": 1, "file": "trace.pcap"})",
                    {2, 1, 1},
                    "trace.pcap: no flow carries data frames after a configuration"},
        RefusalCase{"NotACapture",
                    FileKind::BrokenCapture,
                    R"({"pmu": 1, "file": "trace.pcap"})",
                    {2, 1, 1},
                    "trace.pcap: not a pcap or pcapng capture (",
                    false},
        RefusalCase{"CsvWithFlow",
                    FileKind::Csv,
                    R"({"pmu": 1, "file": "replay.csv", "flow": 0})",
                    {2, 1, 1},
                    "lab.json: /replay/0/flow: replay.csv is not a packet capture; \"flow\" and "
                    "\"source_pmu\" choose what a capture replays, a CSV file holds one PMU's "
                    "values"},
        RefusalCase{"CsvWithSourcePmu",
                    FileKind::Csv,
                    R"({"pmu": 1, "file": "replay.csv", "source_pmu": 1})",
                    {2, 1, 1},
                    "lab.json: /replay/0/source_pmu: replay.csv is not a packet capture; "
                    "\"flow\" and \"source_pmu\" choose what a capture replays, a CSV file "
                    "holds one PMU's values"}),
    [](const auto& info) { return info.param.name; });
