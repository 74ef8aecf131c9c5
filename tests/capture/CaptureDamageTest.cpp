// Captures written by the test with the damage real ones carry: segments that
// hold several frames or part of one, a bad check word, a segment the capture
// missed, one sent twice, segments out of order. Each must give exactly the
// frames that survive, and count what was lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CaptureFrames.h"
#include "capture/CaptureReader.h"
#include "support/Pcap.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;
using capture::CaptureContents;
using capture::ReadCapture;

namespace {

constexpr std::uint16_t kPmuPort = 4712;
constexpr std::uint16_t kPdcPort = 50123;
constexpr int kReports = 6;
constexpr std::uint32_t kFirstSeq = 1000;
constexpr std::int64_t kFirstPacketNs = 1700000000LL * 1000000000LL;
constexpr std::int64_t kPacketStepNs = 1000000;  // PcapWriter: a millisecond apart

// The stream the cases cut: CFG-2, then data frames 0 .. 5.
struct Stream {
    std::vector<std::vector<std::uint8_t>> frames;  // [0] is the CFG-2
    std::vector<std::uint8_t> bytes;
    std::size_t Start(std::size_t frame) const {
        std::size_t at = 0;
        for (std::size_t i = 0; i < frame; ++i) {
            at += frames[i].size();
        }
        return at;
    }
    std::size_t End(std::size_t frame) const { return Start(frame) + frames[frame].size(); }
};

Stream MakeStream(int badChkReport = -1) {
    Stream s;
    s.frames.push_back(StreamConfig());
    for (int k = 0; k < kReports; ++k) {
        auto f = StreamData(k, 1, static_cast<std::uint8_t>(0x10 + k));
        if (k == badChkReport) {
            f.back() ^= 0x5A;
        }
        s.frames.push_back(f);
    }
    s.bytes = Joined(s.frames);
    return s;
}

// One piece of the stream as a packet: bytes [from, to) of the stream, sent
// with the sequence number they have in it.
struct Piece {
    std::size_t from;
    std::size_t to;
};

std::uint64_t None(const Stream&) {
    return 0;
}

struct DamageCase {
    std::string name;
    bool udp = false;
    PcapWriter::Link link = PcapWriter::Link::RawIpv4;
    int badChkReport = -1;
    std::function<std::vector<Piece>(const Stream&)> pieces;
    std::vector<int> keptReports;  // the data frames that come out, in order
    std::uint64_t badChk = 0;
    std::uint64_t tcpGaps = 0;
    std::function<std::uint64_t(const Stream&)> missingBytes = None;
    std::function<std::uint64_t(const Stream&)> skippedBytes = None;
    std::function<std::uint64_t(const Stream&)> retransmitted = None;
    std::uint64_t outOfOrder = 0;
    std::uint64_t missedReports = 0;
    // Which packet (from 0) brings the last byte of the first data frame.
    std::size_t firstDataPacket = 1;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// Every frame a packet of its own.
std::vector<Piece> FramePieces(const Stream& s) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        out.push_back({s.Start(i), s.End(i)});
    }
    return out;
}

// d(k): the stream's frame index of report k.
constexpr std::size_t d(int report) {
    return static_cast<std::size_t>(report) + 1;
}

const std::vector<int> kAll = {0, 1, 2, 3, 4, 5};

const DamageCase kCases[] = {
    {.name = "ThreeFramesInOneSegment",
     .link = PcapWriter::Link::Ethernet,
     .pieces =
         [](const Stream& s) {
             return std::vector<Piece>{{0, s.End(0)},
                                       {s.Start(d(0)), s.End(d(2))},
                                       {s.Start(d(3)), s.End(d(3))},
                                       {s.Start(d(4)), s.End(d(5))}};
         },
     .keptReports = kAll},
    {.name = "FrameCutOverTwoSegments",
     .pieces =
         [](const Stream& s) {
             const std::size_t half = s.Start(d(0)) + s.frames[d(0)].size() / 2;
             const std::size_t into1 = s.Start(d(1)) + 10;
             return std::vector<Piece>{{0, half}, {half, into1}, {into1, s.bytes.size()}};
         },
     .keptReports = kAll},
    {.name = "BadCheckWord",
     .badChkReport = 2,
     .pieces = FramePieces,
     .keptReports = {0, 1, 3, 4, 5},
     .badChk = 1,
     .missedReports = 1},
    // The missing bytes end report 2 and start report 3: what the capture
    // has of the two is passed over until report 4's SYNC.
    {.name = "MissingSegment",
     .link = PcapWriter::Link::Ethernet,
     .pieces =
         [](const Stream& s) {
             return std::vector<Piece>{{0, s.End(d(2)) - 30}, {s.Start(d(3)) + 40, s.bytes.size()}};
         },
     .keptReports = {0, 1, 4, 5},
     .tcpGaps = 1,
     .missingBytes = [](const Stream&) -> std::uint64_t { return 30 + 40; },
     .skippedBytes = [](const Stream& s) -> std::uint64_t {
         return s.frames[d(2)].size() + s.frames[d(3)].size() - 70;
     },
     .missedReports = 2,
     .firstDataPacket = 0},
    {.name = "RetransmittedSegment",
     .pieces =
         [](const Stream& s) {
             auto pieces = FramePieces(s);
             pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(d(3)), pieces[d(1)]);
             // And one that overlaps what came before by half.
             pieces.insert(pieces.end() - 1,
                           {s.Start(d(4)) + s.frames[d(4)].size() / 2, s.End(d(5)) - 1});
             return pieces;
         },
     .keptReports = kAll,
     .retransmitted = [](const Stream& s) -> std::uint64_t {
         return s.frames[d(1)].size() + (s.frames[d(4)].size() - s.frames[d(4)].size() / 2) +
                s.frames[d(5)].size() - 1;
     }},
    {.name = "OutOfOrderSegments",
     .link = PcapWriter::Link::Ethernet,
     .pieces =
         [](const Stream& s) {
             auto pieces = FramePieces(s);
             std::swap(pieces[d(2)], pieces[d(3)]);
             std::swap(pieces[d(4)], pieces[d(5)]);
             return pieces;
         },
     .keptReports = kAll,
     .outOfOrder = 2},
    // Datagrams of several frames, one of them damaged: the datagram's other
    // frames still count.
    {.name = "UdpDatagramsOfSeveralFrames",
     .udp = true,
     .badChkReport = 4,
     .pieces =
         [](const Stream& s) {
             return std::vector<Piece>{
                 {0, s.End(0)}, {s.Start(d(0)), s.End(d(2))}, {s.Start(d(3)), s.End(d(5))}};
         },
     .keptReports = {0, 1, 2, 3, 5},
     .badChk = 1,
     .missedReports = 1},
};

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("orvane-capture-" + name + "-" + std::to_string(::getpid()) + ".pcap"))
        .string();
}

class CaptureDamage : public ::testing::TestWithParam<DamageCase> {};

}  // namespace

TEST_P(CaptureDamage, GivesTheFramesThatSurviveAndCountsTheRest) {
    const DamageCase& c = GetParam();
    const Stream stream = MakeStream(c.badChkReport);
    const std::string path = TempPath(c.name);
    {
        PcapWriter pcap(path, c.link);
        ASSERT_TRUE(pcap.ok());
        for (const Piece& p : c.pieces(stream)) {
            const auto bytes = std::span(stream.bytes).subspan(p.from, p.to - p.from);
            if (c.udp) {
                pcap.UdpDatagram(kPmuPort, kPdcPort, bytes);
            } else {
                pcap.TcpSegmentAt(kPmuPort, kPdcPort,
                                  kFirstSeq + static_cast<std::uint32_t>(p.from), bytes);
            }
        }
    }
    const CaptureContents contents = ReadCapture(path);
    std::filesystem::remove(path);

    ASSERT_EQ(contents.flows.size(), 1u);
    const capture::CapturedFlow& flow = contents.flows[0];
    EXPECT_EQ(flow.transport, c.udp ? capture::Transport::Udp : capture::Transport::Tcp);
    EXPECT_EQ(flow.source.port, kPmuPort);
    EXPECT_EQ(flow.destination.port, kPdcPort);
    EXPECT_EQ(flow.source.ip, 0x7F000001u);
    EXPECT_EQ(flow.idCode, kStreamIdCode);
    EXPECT_EQ(flow.version, 1);
    ASSERT_EQ(flow.configs.size(), 1u);
    EXPECT_EQ(flow.configs[0].bytes, stream.frames[0]);
    EXPECT_EQ(flow.configs[0].content.dataRate, kStreamRate);
    EXPECT_EQ(flow.configs[0].content.dataFrameSize, DataSize());

    std::vector<std::vector<std::uint8_t>> expected;
    for (const int k : c.keptReports) {
        expected.push_back(stream.frames[d(k)]);
    }
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& f : flow.dataFrames) {
        got.push_back(f.bytes);
        EXPECT_TRUE(f.sizeMatches);
        EXPECT_EQ(f.config, 0u);
    }
    EXPECT_EQ(got, expected);
    ASSERT_FALSE(flow.dataFrames.empty());
    EXPECT_EQ(flow.dataFrames[0].timeNs,
              kFirstPacketNs + static_cast<std::int64_t>(c.firstDataPacket) * kPacketStepNs);

    const auto& n = flow.counts;
    EXPECT_EQ(n.framesByType[0], c.keptReports.size());
    EXPECT_EQ(n.framesByType[3], 1u);
    EXPECT_EQ(n.badChk, c.badChk);
    EXPECT_EQ(n.tcpGaps, c.tcpGaps);
    EXPECT_EQ(n.missingBytes, c.missingBytes(stream));
    EXPECT_EQ(n.skippedBytes, c.skippedBytes(stream));
    EXPECT_EQ(n.retransmittedBytes, c.retransmitted(stream));
    EXPECT_EQ(n.outOfOrderSegments, c.outOfOrder);
    EXPECT_EQ(n.missedReports, c.missedReports);
    EXPECT_EQ(n.reportGaps, c.missedReports > 0 ? 1u : 0u);
    EXPECT_EQ(n.sizeMismatch, 0u);
    EXPECT_EQ(n.dataBeforeConfig, 0u);
    EXPECT_TRUE(contents.truncation.empty());
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureDamage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Data frames before any configuration are kept aside; a new CFG-2 of
// another PMU set mid-capture governs the frames after it, whose size it
// announces; the header frame's text is kept; a frame of the wrong size is
// counted; the same configuration sent again later changes nothing, and a
// report skipped across it is still seen; the PDC's commands are counted on
// the flow they ask.
TEST(CaptureFlow, ConfigurationChangeMidCapture) {
    const auto early = StreamData(0, 1, 0x21);
    const auto cfgOne = StreamConfig(1);
    const auto one = StreamData(1, 1, 0x22);
    const auto cfgTwo = StreamConfig(2);
    const auto two = StreamData(2, 2, 0x23);
    const auto wrongSize = StreamData(3, 1, 0x24);
    const auto cfgTwoAgain = StreamConfig(2, kStreamSoc + 60);
    const auto twoAgain = StreamData(5, 2, 0x25);
    std::vector<std::uint8_t> header(16 + 11);
    {
        frame::FrameWriter w(header);
        w.Header(frame::Sync(frame::FrameType::Header), kStreamIdCode, kStreamSoc, 0);
        w.Bytes("Test device", 11);
        w.Finish();
    }
    std::vector<std::uint8_t> command(18);
    {
        frame::FrameWriter w(command);
        w.Header(frame::Sync(frame::FrameType::Command), kStreamIdCode, kStreamSoc, 0);
        w.U16(5);
        w.Finish();
    }
    const std::string path = TempPath("config-change");
    {
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        pcap.TcpSegmentAt(kPdcPort, kPmuPort, 77, command);
        for (const std::vector<std::uint8_t>* f :
             {&early, &std::as_const(header), &cfgOne, &one, &cfgTwo, &two, &wrongSize,
              &cfgTwoAgain, &twoAgain}) {
            pcap.TcpSegment(kPmuPort, kPdcPort, *f);
        }
    }
    const CaptureContents contents = ReadCapture(path);
    std::filesystem::remove(path);

    ASSERT_EQ(contents.flows.size(), 1u) << "the PDC's commands make no flow of their own";
    const capture::CapturedFlow& flow = contents.flows[0];
    EXPECT_EQ(flow.source.port, kPmuPort);
    EXPECT_EQ(flow.counts.commands, 1u);
    EXPECT_EQ(contents.stats.commandFrames, 1u);
    ASSERT_TRUE(flow.header.has_value());
    EXPECT_EQ(*flow.header, "Test device");
    ASSERT_EQ(flow.configs.size(), 2u);
    EXPECT_EQ(flow.configs[0].bytes, cfgOne);
    EXPECT_EQ(flow.configs[1].bytes, cfgTwo);
    EXPECT_EQ(flow.configs[1].content.layout.pmus.size(), 2u);
    EXPECT_EQ(flow.configs[1].content.dataFrameSize, DataSize(2));

    ASSERT_EQ(flow.earlyDataFrames.size(), 1u);
    EXPECT_EQ(flow.earlyDataFrames[0].bytes, early);
    EXPECT_EQ(flow.counts.dataBeforeConfig, 1u);

    ASSERT_EQ(flow.dataFrames.size(), 4u);
    const std::vector<std::pair<const std::vector<std::uint8_t>*, std::size_t>> expected = {
        {&one, 0}, {&two, 1}, {&wrongSize, 1}, {&twoAgain, 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(flow.dataFrames[i].bytes, *expected[i].first) << i;
        EXPECT_EQ(flow.dataFrames[i].config, expected[i].second) << i;
        EXPECT_EQ(flow.dataFrames[i].sizeMatches, i != 2) << i;
    }
    EXPECT_EQ(flow.counts.sizeMismatch, 1u);
    EXPECT_EQ(flow.counts.framesByType[1], 1u);
    EXPECT_EQ(flow.counts.framesByType[3], 3u);
    EXPECT_EQ(flow.counts.reportGaps, 1u);
    EXPECT_EQ(flow.counts.missedReports, 1u);
}

namespace {

// A CFG-2 of eight PMUs (3,784 bytes) sent by UDP over a link of 1500 bytes:
// three IPv4 fragments of it, then data frames whole.
constexpr int kFragmentedPmus = 8;
constexpr std::size_t kFragmentPayload = 1480;

struct FragmentCase {
    std::string name;
    std::vector<std::size_t> order;  // the fragments as the capture holds them
    bool whole;                      // every fragment is there
};

void PrintTo(const FragmentCase& c, std::ostream* os) {
    *os << c.name;
}

class FragmentedConfig : public ::testing::TestWithParam<FragmentCase> {};

}  // namespace

TEST_P(FragmentedConfig, IsPutTogetherWhenEveryFragmentCame) {
    const FragmentCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("fragments.pcap");
    const std::vector<std::uint8_t> config = StreamConfig(kFragmentedPmus);
    ASSERT_GT(config.size(), 2 * kFragmentPayload);
    {
        PcapWriter pcap(path);
        pcap.UdpFragments(kPmuPort, kPdcPort, config, kFragmentPayload, c.order, 77);
        for (int k = 0; k < kReports; ++k) {
            pcap.UdpDatagram(kPmuPort, kPdcPort, StreamData(k, kFragmentedPmus));
        }
    }
    const CaptureContents contents = ReadCapture(path);
    EXPECT_EQ(contents.stats.fragments, c.order.size());
    EXPECT_EQ(contents.stats.reassembled, c.whole ? 1u : 0u);
    EXPECT_EQ(contents.stats.unreassembled, c.whole ? 0u : 1u);
    ASSERT_EQ(contents.flows.size(), 1u);
    const capture::CapturedFlow& flow = contents.flows[0];
    if (c.whole) {
        ASSERT_EQ(flow.configs.size(), 1u);
        EXPECT_EQ(flow.configs[0].bytes, config);
        EXPECT_EQ(flow.dataFrames.size(), static_cast<std::size_t>(kReports));
    } else {
        EXPECT_TRUE(flow.configs.empty());
        EXPECT_EQ(flow.counts.dataBeforeConfig, static_cast<std::uint64_t>(kReports));
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, FragmentedConfig,
                         ::testing::Values(FragmentCase{"InOrder", {0, 1, 2}, true},
                                           FragmentCase{"Reversed", {2, 1, 0}, true},
                                           FragmentCase{"FirstRepeated", {0, 2, 0, 1}, true},
                                           FragmentCase{"MiddleMissing", {0, 2}, false}),
                         [](const auto& info) { return info.param.name; });
