// Files that are not what they claim, or hold nothing to replay: one line
// naming the file, never a crash; a capture cut short keeps what it had.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CaptureFrames.h"
#include "capture/CaptureReader.h"
#include "support/Pcap.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A capture of the test stream: CFG-2 and five data frames, a segment each.
void WriteStream(const std::string& path) {
    PcapWriter pcap(path);
    pcap.TcpSegment(4712, 50000, StreamConfig());
    for (int k = 0; k < 5; ++k) {
        pcap.TcpSegment(4712, 50000, StreamData(k));
    }
}

struct BadCase {
    std::string name;
    std::function<void(const std::string&)> write;
    std::string message;  // after "<path>: "
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

const BadCase kBad[] = {
    {"TextFile", [](const std::string& p) { std::ofstream(p) << "time,freq\n0,60\n"; },
     "not a pcap or pcapng capture"},
    {"EmptyFile", [](const std::string& p) { std::ofstream{p}; }, "not a pcap or pcapng capture"},
    {"Missing", [](const std::string&) {}, "cannot open: No such file or directory"},
    {"NoC37118Flow",
     [](const std::string& p) {
         PcapWriter pcap(p);
         const std::string text = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
         pcap.TcpSegment(40000, 80, std::vector<std::uint8_t>(text.begin(), text.end()));
         pcap.UdpDatagram(40001, 53, std::vector<std::uint8_t>(30, 0xAA));
     },
     "no IEEE C37.118 flow (2 packets read)"},
    {"OnlyTheHeaderOfAPcap",
     [](const std::string& p) {
         { PcapWriter pcap(p); }
         std::filesystem::resize_file(p, 10);
     },
     "not a pcap or pcapng capture"},
};

class BadCapture : public ::testing::TestWithParam<BadCase> {};

}  // namespace

TEST_P(BadCapture, IsOneLineNamingTheFile) {
    const BadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("input.pcap");
    c.write(path);
    try {
        capture::ReadCapture(path);
        FAIL() << "no error";
    } catch (const capture::CaptureError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(path + ": " + c.message, 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadCapture, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return info.param.name; });

// Cut inside the last record: the frames before it are kept and the cut is
// told; cut inside the first, nothing is left and the error says why.
TEST(TruncatedCapture, KeepsWhatWasReadAndSaysSo) {
    TempDir dir;
    const std::string path = dir.Path("cut.pcap");
    WriteStream(path);
    // The last record is a 16-byte record header, 40 bytes of IPv4 and TCP
    // headers and one data frame.
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - DataSize() / 2);
    const capture::CaptureContents contents = capture::ReadCapture(path);
    ASSERT_EQ(contents.flows.size(), 1u);
    ASSERT_EQ(contents.flows[0].dataFrames.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(contents.flows[0].dataFrames[static_cast<std::size_t>(k)].bytes, StreamData(k));
    }
    EXPECT_EQ(contents.truncation.rfind(path + ": capture ends early after 5 packets read (", 0),
              0u)
        << contents.truncation;

    // 24 bytes of file header and part of the first record.
    std::filesystem::resize_file(path, 24 + 20);
    try {
        capture::ReadCapture(path);
        FAIL() << "no error";
    } catch (const capture::CaptureError& e) {
        EXPECT_EQ(std::string(e.what()),
                  path + ": no IEEE C37.118 flow (0 packets read, the capture ends early)");
    }
}
