// The two faults that shape a PDC's TCP writes, seen by real PDCs on the
// loopback: every frame arrives, in order and with a good CHK, and a capture
// read by tshark shows the segments each fault makes: several frames in one
// for coalesce, two per frame a stated gap apart for split. A stream whose data
// goes by UDP refuses both.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"
#include "support/TempDir.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int kRate = 10;  // reports per second: a period of 100 ms
constexpr double kPeriodMs = 1000.0 / kRate;
constexpr std::size_t kReports = 20;
constexpr double kEventAt = 0.5;  // seconds after data on: report 5
constexpr std::size_t kFirstFaulted = 5;

bool ChkGood(const std::vector<std::uint8_t>& f) {
    return f.size() >= 16 &&
           frame::GetU16(&f[f.size() - 2]) ==
               frame::ComputeCRC(std::span<const std::uint8_t>(f.data(), f.size() - 2));
}

// SOC and FRACSEC's fraction: the report a data frame carries.
std::pair<std::uint32_t, std::uint32_t> StampOf(const std::vector<std::uint8_t>& f) {
    return {frame::GetU32(&f[frame::kSocOffset]),
            frame::GetU32(&f[frame::kSocOffset + 4]) & 0x00FFFFFFu};
}

// Frames read after those a test checks, so that the capture has seen the
// segments of the checked ones before it stops.
constexpr std::size_t kMoreReports = 5;

// Reads n frames, each a data frame of one size with a good CHK, in the order
// of their stamps.
std::vector<std::vector<std::uint8_t>> ReadValidFrames(PdcClient& pdc, std::size_t n) {
    std::vector<std::vector<std::uint8_t>> frames;
    while (frames.size() < n) {
        std::vector<std::uint8_t> f = pdc.ReadFrame();
        EXPECT_FALSE(f.empty()) << "frame " << frames.size() << " did not come whole";
        if (f.empty()) {
            break;
        }
        EXPECT_EQ(f[0], 0xAA);
        EXPECT_EQ(f[1] & 0x70, 0x00) << "not a data frame";
        EXPECT_TRUE(ChkGood(f)) << "frame " << frames.size();
        if (!frames.empty()) {
            EXPECT_EQ(f.size(), frames.front().size());
            EXPECT_LT(StampOf(frames.back()), StampOf(f)) << "frame " << frames.size();
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// How one fault cuts the writes of the reports it covers, from kFirstFaulted on.
struct TcpFault {
    std::string name;
    std::string fields;  // the event's JSON members after "at" and "kind"
    std::string kind;
    std::size_t count = 0;
    std::size_t framesPerSend = 0;  // coalesce
    double gapMs = 0.0;             // split
    std::size_t headBytes = 0;      // split: 0 cuts in half

    std::string EventJson(const std::string& extra = {}) const {
        return R"({"at": )" + std::to_string(kEventAt) + R"(, "kind": ")" + kind + R"(", )" +
               fields + extra + "}";
    }
};

void PrintTo(const TcpFault& c, std::ostream* os) {
    *os << c.name;
}

// One expected segment: its length, and for a split frame's second part the
// gap after the first.
struct Expected {
    std::size_t length;
    bool secondPart = false;
};

// The segments the fault makes of the reports received (their numbers from
// report 0, the first after data on), each frame `size` bytes.
std::vector<Expected> ExpectedSegments(const TcpFault& fault,
                                       const std::vector<std::size_t>& reports, std::size_t size) {
    std::vector<Expected> out;
    std::size_t block = 0;
    for (const std::size_t k : reports) {
        const bool covered =
            fault.count > 0 && k >= kFirstFaulted && k < kFirstFaulted + fault.count;
        if (covered && fault.framesPerSend > 0) {
            ++block;
            // Blocks count from the run's first report; the run's end sends an open one.
            if ((k - kFirstFaulted + 1) % fault.framesPerSend == 0 ||
                k == kFirstFaulted + fault.count - 1) {
                out.push_back({block * size});
                block = 0;
            }
        } else if (covered && fault.kind == "split") {
            const std::size_t head =
                fault.headBytes == 0 ? size / 2 : std::min(fault.headBytes, size - 1);
            out.push_back({head});
            out.push_back({size - head, true});
        } else {
            out.push_back({size});
        }
    }
    return out;
}

// The segments of a connection that carry the frames read: the first ones,
// up to the bytes of `frames` frames.
std::vector<TcpSegment> SegmentsOfFrames(const std::vector<TcpSegment>& all, std::size_t bytes) {
    std::vector<TcpSegment> out;
    std::size_t total = 0;
    for (const TcpSegment& s : all) {
        if (total >= bytes) {
            break;
        }
        out.push_back(s);
        total += s.length;
    }
    return out;
}

// Checks one connection's segments against the fault: lengths one for one, and
// a split frame's parts at least the gap apart (less a little, for the time
// the first part takes from the clock read to the wire) and, taken over the
// run, about the gap (the median, so that one late wake-up of a busy machine
// does not count). A gap past the period ends at the next frame, whose first
// segment then follows the second part at once.
void CheckSegments(const TcpFault& fault, const std::vector<TcpSegment>& captured,
                   const std::vector<Expected>& expected, const std::string& who) {
    std::vector<std::size_t> lengths, expectedLengths;
    for (const TcpSegment& s : captured) {
        lengths.push_back(s.length);
    }
    for (const Expected& e : expected) {
        expectedLengths.push_back(e.length);
    }
    EXPECT_EQ(lengths, expectedLengths) << who;
    if (lengths != expectedLengths) {
        return;
    }
    const double gapMs = std::min(fault.gapMs, kPeriodMs);
    // A gap past the period ends at the next frame: the second part goes out
    // with it, however late its first part went out.
    const bool endsAtNextFrame = fault.gapMs >= kPeriodMs;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < captured.size(); ++i) {
        if (!expected[i].secondPart) {
            continue;
        }
        gaps.push_back((captured[i].time - captured[i - 1].time) * 1000.0);
        if (!endsAtNextFrame) {
            EXPECT_GE(gaps.back(), gapMs - 5.0) << who << ", segment " << i;
        } else if (i + 1 < captured.size()) {
            EXPECT_LE((captured[i + 1].time - captured[i].time) * 1000.0, 5.0)
                << who << ", segment " << i << " went out before the next frame";
        }
    }
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        EXPECT_LE(gaps[gaps.size() / 2], gapMs + 20.0) << who;
    }
}

class TcpFaultsRun : public ::testing::TestWithParam<TcpFault> {};

}  // namespace

// Two PDCs of one stream: each gets the frames in the segments the fault
// makes.
TEST_P(TcpFaultsRun, EveryPdcGetsAllFramesInTheFaultsSegments) {
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "needs root and Wireshark's tshark and dumpcap";
    }
    const TcpFault& fault = GetParam();
    TempDir dir;
    const std::string path = dir.Write("tcp.json", R"({"events": [)" + fault.EventJson() + "]}");
    HeadlessProcess orvane({"--scenario", path, "--port", "0", "--no-udp", "--rate",
                            std::to_string(kRate), "--max-pdcs", "2"});
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();
    LoopbackCapture capture("tcp port " + std::to_string(port));
    ASSERT_TRUE(capture.Running());

    PdcClient first(port), second(port);
    ASSERT_TRUE(first.Connected() && second.Connected());
    ASSERT_TRUE(first.Send(CommandFrame(1, 2)));
    ASSERT_TRUE(second.Send(CommandFrame(1, 2)));
    const auto firstFrames = ReadValidFrames(first, kReports);
    ASSERT_EQ(firstFrames.size(), kReports);
    // The second PDC's data goes on a little later: its frames are the
    // reports from there on.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> reportOf;
    for (std::size_t k = 0; k < firstFrames.size(); ++k) {
        reportOf[StampOf(firstFrames[k])] = k;
    }
    std::vector<std::size_t> secondReports;
    std::vector<std::vector<std::uint8_t>> secondFrames;
    for (auto f = ReadValidFrames(second, 1); !f.empty() && reportOf.count(StampOf(f.front()));
         f = ReadValidFrames(second, 1)) {
        secondReports.push_back(reportOf[StampOf(f.front())]);
        if (secondReports.back() == kReports - 1) {
            break;
        }
    }
    ReadValidFrames(first, kMoreReports);
    ReadValidFrames(second, kMoreReports);
    ASSERT_FALSE(secondReports.empty());
    EXPECT_EQ(secondReports.back(), kReports - 1);
    EXPECT_LE(secondReports.front(), kFirstFaulted - 1) << "the second PDC came too late";
    for (std::size_t i = 1; i < secondReports.size(); ++i) {
        EXPECT_EQ(secondReports[i], secondReports[i - 1] + 1);
    }

    const std::size_t size = firstFrames.front().size();
    const std::string& file = capture.Stop(static_cast<long>(2 * (kReports + kMoreReports) * size));
    std::vector<std::size_t> firstReports(kReports);
    for (std::size_t k = 0; k < kReports; ++k) {
        firstReports[k] = k;
    }
    CheckSegments(
        fault,
        SegmentsOfFrames(TcpSegments(file, port, LocalPortOf(first.Handle())), kReports * size),
        ExpectedSegments(fault, firstReports, size), "first PDC");
    CheckSegments(fault,
                  SegmentsOfFrames(TcpSegments(file, port, LocalPortOf(second.Handle())),
                                   secondReports.size() * size),
                  ExpectedSegments(fault, secondReports, size), "second PDC");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TcpFaultsRun,
    ::testing::Values(TcpFault{"Coalesce", R"("frames_per_send": 3, "count": 9)", "coalesce", 9, 3},
                      TcpFault{"CoalesceEndsWithAnOpenBlock", R"("frames_per_send": 4, "count": 6)",
                               "coalesce", 6, 4},
                      TcpFault{"SplitInHalves", R"("gap_ms": 30, "count": 4)", "split", 4, 0, 30.0},
                      TcpFault{"SplitGapPastThePeriod", R"("gap_ms": 150, "count": 3)", "split", 3,
                               0, 150.0},
                      TcpFault{"SplitAfterAByte", R"("gap_ms": 10, "head_bytes": 7, "count": 3)",
                               "split", 3, 0, 10.0, 7}),
    [](const auto& info) { return info.param.name; });

// A fleet plays the event on the stream it names: that stream's PDC gets the
// fault's segments, the other stream's PDC one frame per segment.
TEST(TcpFaultsRun, OnlyTheNamedStreamOfAFleetShowsTheFault) {
    if (!TsharkAvailable()) {
        GTEST_SKIP() << "needs root and Wireshark's tshark and dumpcap";
    }
    const TcpFault coalesce{"Coalesce", R"("frames_per_send": 3, "count": 9)", "coalesce", 9, 3};
    const TcpFault none{"None", "", "", 0};
    TempDir dir;
    const std::string path = dir.Write(
        "tcp.json", R"({"events": [)" + coalesce.EventJson(R"(, "streams": [11])") + "]}");
    HeadlessProcess orvane({"--streams", "2", "--first-stream", "10", "--port", "0", "--scenario",
                            path, "--rate", std::to_string(kRate)});
    std::vector<std::uint16_t> ports;
    for (int k = 10; k < 12; ++k) {
        const std::string prefix = "stream " + std::to_string(k) + " listening on TCP port ";
        const auto line =
            orvane.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_TRUE(line) << orvane.ErrorText();
        ports.push_back(static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size()))));
    }
    LoopbackCapture capture("tcp port " + std::to_string(ports[0]) + " or tcp port " +
                            std::to_string(ports[1]));
    ASSERT_TRUE(capture.Running());
    std::vector<std::unique_ptr<PdcClient>> pdcs;
    for (const std::uint16_t port : ports) {
        pdcs.push_back(std::make_unique<PdcClient>(port));
        ASSERT_TRUE(pdcs.back()->Connected());
        ASSERT_TRUE(pdcs.back()->Send(CommandFrame(1, 2)));
    }
    std::vector<std::size_t> sizes;
    for (const auto& pdc : pdcs) {
        const auto frames = ReadValidFrames(*pdc, kReports + kMoreReports);
        ASSERT_EQ(frames.size(), kReports + kMoreReports);
        sizes.push_back(frames.front().size());
    }
    const std::string& file =
        capture.Stop(static_cast<long>((kReports + kMoreReports) * (sizes[0] + sizes[1])));
    std::vector<std::size_t> reports(kReports);
    for (std::size_t k = 0; k < kReports; ++k) {
        reports[k] = k;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const TcpFault& fault = i == 1 ? coalesce : none;
        CheckSegments(fault,
                      SegmentsOfFrames(TcpSegments(file, ports[i], LocalPortOf(pdcs[i]->Handle())),
                                       kReports * sizes[i]),
                      ExpectedSegments(fault, reports, sizes[i]),
                      "stream " + std::to_string(10 + i));
    }
}

namespace {

struct UdpRefusal {
    std::string name;
    std::vector<std::string> args;  // besides --scenario and --port 0
    std::string events;
    std::string expected;  // on standard error, after the file's path
};

void PrintTo(const UdpRefusal& c, std::ostream* os) {
    *os << c.name;
}

class TcpFaultOverUdp : public ::testing::TestWithParam<UdpRefusal> {};

}  // namespace

// Data frames by UDP have no TCP writes to shape: one line names the event,
// exit status 1, and nothing is opened.
TEST_P(TcpFaultOverUdp, IsRefusedNamingTheEventAndNothingStarts) {
    const UdpRefusal& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("tcp.json", R"({"events": [)" + c.events + "]}");
    std::vector<std::string> args{"--scenario", path, "--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    HeadlessProcess orvane(args);
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const std::string error = orvane.ErrorText();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    for (const std::string& line : orvane.Lines()) {
        EXPECT_EQ(line.find("listening"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TcpFaultOverUdp,
    ::testing::Values(
        // One stream sends by UDP unless --no-udp.
        UdpRefusal{"Coalesce",
                   {},
                   R"({"at": 1, "kind": "coalesce", "frames_per_send": 3, "count": 30})",
                   "tcp.json: /events/0: coalesce needs the data frames on the PDC's TCP "
                   "connection, and this stream sends them by UDP"},
        UdpRefusal{"SplitAfterAnotherFault",
                   {"--udp", "127.0.0.1:4713"},
                   R"({"at": 1, "kind": "drop"}, {"at": 2, "kind": "split", "gap_ms": 5})",
                   "tcp.json: /events/1: split needs the data frames on the PDC's TCP "
                   "connection"},
        UdpRefusal{"FleetStream",
                   {"--streams", "2", "--first-stream", "10", "--udp", "127.0.0.1:4713"},
                   R"({"at": 1, "kind": "split", "streams": [11], "gap_ms": 5})",
                   "tcp.json: /events/0: split needs the data frames on the PDC's TCP "
                   "connection"},
        UdpRefusal{"FleetEveryStream",
                   {"--streams", "2", "--udp", "127.0.0.1:4713"},
                   R"({"at": 1, "kind": "coalesce", "frames_per_send": 2})",
                   "tcp.json: /events/0: coalesce needs the data frames on the PDC's TCP "
                   "connection"}),
    [](const auto& info) { return info.param.name; });

// Fired by hand on a stream that sends by UDP, either fault is refused in the
// answer, and the stream goes on.
TEST(TcpFaultsRun, AnEventFiredByHandOverUdpIsRefused) {
    TempDir dir;
    const std::string path = dir.Write("empty.json", R"({"events": []})");
    HeadlessProcess orvane({"--scenario", path, "--port", "0"});
    ASSERT_NE(WaitForPort(orvane), 0) << orvane.ErrorText();
    for (const std::string command : {"event coalesce all 3 30", "event split 1 20"}) {
        ASSERT_TRUE(orvane.WriteLine(command));
        const std::string kind = command.substr(6, command.find(' ', 6) - 6);
        const auto answer = orvane.WaitForLine([](const std::string& line) {
            return line.rfind("ok", 0) == 0 || line.rfind("error", 0) == 0;
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, "error: " + kind +
                               " needs the data frames on the PDC's TCP connection, and this "
                               "stream sends them by UDP");
    }
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}
