// The headless program runs a 2011 station file end to end: a PDC on
// 127.0.0.1 asks for CFG-3, the header and CFG-1, turns data on, and tshark
// decodes everything it received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Compares the whole text after the line's first 19 characters, so a longer message that merely
// contains this one does not match.
bool Logged(HeadlessProcess& process, const std::string& message) {
    return process
        .WaitForLine([&](const std::string& line) {
            // The size test comes first because compare throws when its start lies past the end of
            // the string.
            return line.size() > 19 && line.compare(19, std::string::npos, message) == 0;
        })
        .has_value();
}

}  // namespace

TEST(StationRun, A2011PdcGetsEveryFrameItAsksFor) {
    HeadlessProcess orvane({"--headless", "--station",
                            ORVANE_SOURCE_DIR "/docs/examples/substation-2011.json", "--port",
                            "0"});
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0) << orvane.ErrorText();
    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Connected());

    // Order matters: the three answers come first and the data frames after them, and the tshark
    // checks below tell them apart by index.
    std::vector<std::vector<std::uint8_t>> frames;
    auto ask = [&](std::uint16_t cmd, std::uint8_t expectedSync) {
        ASSERT_TRUE(pdc.Send(CommandFrame(7, cmd)));
        std::vector<std::uint8_t> f = pdc.ReadFrame();
        ASSERT_GE(f.size(), 16u) << "no answer to command " << cmd;
        // The second SYNC byte holds the frame type in bits 4 to 6 and the version in the low
        // four: 0x52 is type 5, version 2.
        EXPECT_EQ(f[1], expectedSync);
        frames.push_back(f);
    };
    ask(6, 0x52);  // CFG-3, version 2
    EXPECT_EQ(frame::GetU16(&frames.back()[14]), 0u) << "CONT_IDX: one whole frame";
    EXPECT_TRUE(Logged(orvane, "Received Send Config-3 file command"));
    ask(3, 0x12);  // header
    EXPECT_TRUE(Logged(orvane, "Received Send Header file command"));
    ask(4, 0x22);  // CFG-1
    EXPECT_TRUE(Logged(orvane, "Received Send Config-1 file command"));
    // No frame is read for this command. If the program answered it, that answer would come before
    // the data frames and fail the type check in the loop below.
    ASSERT_TRUE(pdc.Send(CommandFrame(7, 7)));
    EXPECT_TRUE(Logged(orvane, "Received unknown command 0x0007"));
    ASSERT_TRUE(pdc.Send(CommandFrame(7, 2)));
    EXPECT_TRUE(Logged(orvane, "Received Enable Real-time Data command"));
    for (int i = 0; i < 10; ++i) {
        std::vector<std::uint8_t> f = pdc.ReadFrame();
        ASSERT_GE(f.size(), 16u);
        ASSERT_EQ(f[1], 0x02) << "data frame, version 2";
        frames.push_back(f);
    }

    // The skip stands here so that the checks above run even on a machine without tshark.
    if (::access("/usr/bin/tshark", X_OK) != 0) {
        GTEST_SKIP() << "needs Wireshark's tshark";
    }
    // The process id keeps test processes that run at the same time from sharing a capture file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-station-" + std::to_string(::getpid()) + ".pcap"))
                                 .string();
    {
        // The inner block ends the writer's life before tshark opens the file.
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        for (const auto& f : frames) {
            pcap.TcpSegment(port, 50000, f);
        }
    }
    // The rows are indexed below in the order of this field list, so a change here must be made
    // there too.
    const auto rows = TsharkFields(
        path, "tcp.port==" + std::to_string(port) + ",synphasor",
        {"synphasor.frtype", "synphasor.checksum.status", "_ws.malformed", "_ws.expert",
         "synphasor.data.conf_frame", "synphasor.frequency_deviation_from_nominal"});
    // Removed before the assertions, so that a failed one leaves no file behind.
    std::filesystem::remove(path);
    // One row per frame; the loop depends on this to match rows with frame types.
    ASSERT_EQ(rows.size(), frames.size());
    const char* types[] = {"0x0005", "0x0001", "0x0002"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(rows[i][0], i < 3 ? types[i] : "0x0000");
        EXPECT_EQ(rows[i][1], "1");  // checksum good
        EXPECT_EQ(rows[i][2], "");
        EXPECT_EQ(rows[i][3], "");
        // A data frame can be decoded only with a configuration seen earlier in the capture, which
        // is why the configuration frames are written first.
        if (i >= 3) {
            EXPECT_FALSE(rows[i][4].empty()) << "not decoded";
            EXPECT_FALSE(rows[i][5].empty());  // the integer FREQ of a 50 Hz PMU
        }
    }
}
