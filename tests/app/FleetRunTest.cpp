/*
 * Checks the Qt-free fleet program from the outside and parts of its code from the inside. The
 * process tests start it as a child, read the ports it picked from its printed lines, connect a
 * PDC client or UDP receiver to them, and compare the bytes of the frames that come back. One test
 * runs a fleet within the test process, to watch a queue fill, and the plan tests turn arguments
 * and station text into settings without starting a fleet. Order matters in the process tests: a
 * port is known only once its line has been read, and data is checked after a command or option
 * has turned it on.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessProcess.h"
#include "app/FleetRun.h"
#include "control/Controller.h"
#include "control/FleetTarget.h"
#include "engine/ClockQuality.h"
#include "engine/ConfigFrame.h"
#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/StationFile.h"
#include "fleet/Fleet.h"
#include "platform/KernelClock.h"
#include "support/Hex.h"
#include "support/PdcClient.h"

namespace orvane::test {
namespace {

// Adjacent string literals join, so the macro has to expand to a literal. The closing slash lets
// tests append a bare file name. The parameter lists further down build arguments from this
// string, so it stands above them.
const std::string kExamples = ORVANE_SOURCE_DIR "/docs/examples/";

// The exit status of a program that ended by exit(), else -1.
int ExitCode(const std::optional<int>& status) {
    // No status and death by a signal both give -1, which matches none of the codes the tests
    // expect. A program killed outright by SIGTERM therefore fails a test for 0; it has to catch
    // the signal and leave by itself.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The Qt-free program serving a fleet: ports read back from its output, the
// live commands, and a process that maps no Qt library.
class FleetRunTest : public ::testing::Test {
  protected:
    // Starts the program with n streams on free ports; the ports in stream order.
    std::vector<std::uint16_t> Start(int n, std::vector<std::string> extra = {}) {
        // Port 0 asks for free ports, so tests can run side by side. Numbering from 10 rather than
        // 0 keeps a stream's number apart from its index: a mix-up of the two shows as a wrong
        // IDCODE or a missing line.
        std::vector<std::string> args{"--streams", std::to_string(n), "--port",
                                      "0",         "--first-stream",  "10"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_process = std::make_unique<HeadlessProcess>(args);
        std::vector<std::uint16_t> ports;
        for (int k = 10; k < 10 + n; ++k) {
            const std::string prefix = "stream " + std::to_string(k) + " listening on TCP port ";
            // rfind with position 0 can match at the start alone, so this is a "starts with" test.
            // The space after the number in the prefix keeps stream 1 from matching a line of
            // stream 10.
            const auto line = m_process->WaitForLine(
                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
            // ASSERT macros cannot be used in a function that returns a value, so a missing line
            // is reported as an empty list and the caller's check on the size fails the test.
            if (!line) {
                return {};
            }
            // stoi reads the digits after the prefix and stops at the first character that is not
            // one, so text after the port does no harm.
            ports.push_back(static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size()))));
        }
        return ports;
    }

    // Sends one command and waits for the first line that begins like an answer; log lines in
    // between do not match. Answers carry no number to pair them with commands, so a command must
    // have its answer read before the next is sent. No answer gives nullopt, which compares
    // unequal to the expected text.
    std::optional<std::string> Ask(const std::string& command) {
        m_process->WriteLine(command);
        return m_process->WaitForLine([](const std::string& l) {
            return l.rfind("ok", 0) == 0 || l.rfind("error:", 0) == 0;
        });
    }

    // Null until Start has run, so a test calls Start before Ask or anything else that uses the
    // process.
    std::unique_ptr<HeadlessProcess> m_process;
};

TEST_F(FleetRunTest, EachStreamAnswersWithItsOwnIdCodeAndStopsOnSignal) {
    const std::vector<std::uint16_t> ports = Start(3, {"--pmus", "2"});
    ASSERT_EQ(ports.size(), 3u);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        PdcClient pdc(ports[i]);
        // Command 2 turns data on. The command carries IDCODE 1 while the streams here own 21, 23
        // and 25, so the test also counts on a stream answering a command meant for another
        // IDCODE.
        ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));
        const std::vector<std::uint8_t> data = pdc.ReadFrame();
        // A read that brings no frame gives an empty vector; the size check has to stop the test
        // before the bytes are indexed. SYNC, size, IDCODE, SOC and FRACSEC take the first 14
        // bytes.
        ASSERT_GT(data.size(), 14u);
        // SYNC is 0xAA, then the frame type in bits 6-4 and the version in bits 3-0: 0xAA01 is a
        // data frame of version 1, 0xAA31 a CFG-2 frame of version 1.
        EXPECT_EQ(frame::GetU16(&data[0]), 0xAA01);
        // Stream 10 + i of 2 PMUs: IDCODEs (10 + i) x 2 + 1 and + 2.
        EXPECT_EQ(frame::GetU16(&data[4]), (10 + i) * 2 + 1);
    }
    // Stream 12 is the last of the three. The client's own port stands between the two pieces of
    // text and is not known here, so they are looked for separately.
    const auto connected = m_process->WaitForLine([](const std::string& l) {
        return l.find("Stream 12: PDC 127.0.0.1:") != std::string::npos &&
               l.find(" connected") != std::string::npos;
    });
    EXPECT_TRUE(connected) << "log lines name the stream";
    ASSERT_TRUE(m_process->Signal(SIGTERM));
    EXPECT_EQ(ExitCode(m_process->WaitExit()), 0);
}

TEST_F(FleetRunTest, LiveCommandsTurnStreamsOffAndOnAndSummariseTheFleet) {
    const std::vector<std::uint16_t> ports = Start(2);
    ASSERT_EQ(ports.size(), 2u);
    // Index 1 is stream 11, the one the commands below name.
    PdcClient pdc(ports[1]);
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));
    ASSERT_FALSE(pdc.ReadFrame().empty());

    EXPECT_EQ(Ask("stream 11 data off"), "ok stream 11 data off");
    // At most the frames already on their way, then silence.
    int after = 0;
    // The loop ends at the first read that brings nothing. Up to four late frames pass; the fifth
    // makes the counter 5 and fails the test, so a stream that ignored the command cannot hold the
    // loop for ever.
    while (!pdc.ReadFrame(1500).empty()) {
        ASSERT_LT(++after, 5) << "data still flows after data off";
    }
    const auto status = Ask("stream 11 status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("data off"), std::string::npos) << *status;
    // The PDC is still listed: data off stops the frames and leaves the connection open, which the
    // check for resumed data on the same client relies on.
    EXPECT_NE(status->find("; PDC 127.0.0.1:"), std::string::npos) << *status;

    // The PDC sends no command of its own here, so the frame read next can come only from the
    // console command reaching its stream.
    EXPECT_EQ(Ask("all data on"), "ok every stream data on");
    EXPECT_FALSE(pdc.ReadFrame().empty()) << "data resumes";

    const auto summary = Ask("status");
    ASSERT_TRUE(summary);
    // Two streams run but one client is connected, so the count of PDCs must come from connections
    // and not from streams.
    EXPECT_EQ(summary->rfind("ok 2 streams, 1 PDCs (1 with data on), ", 0), 0u) << *summary;
    EXPECT_NE(summary->find("; behind: "), std::string::npos) << *summary;

    struct Refused {
        const char* line;
        const char* answer;
    };
    // The refusals name the faulty word. The range 10 to 11 in the first follows from two streams
    // numbered from 10.
    for (const Refused& r :
         {Refused{"stream 9 data on", "error: '9' is not a stream of this process (10 to 11)"},
          Refused{"all data maybe", "error: 'maybe' is neither on nor off"},
          Refused{"fly", "error: unknown command 'fly' (help lists the commands)"}}) {
        EXPECT_EQ(Ask(r.line), r.answer);
    }
}

TEST_F(FleetRunTest, RunningProgramMapsNoQt) {
    ASSERT_EQ(Start(1).size(), 1u);
    // Start has returned, so the program is up and serving and the libraries it was linked with
    // are mapped.
    std::ifstream maps("/proc/" + std::to_string(m_process->Pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    const std::string all = text.str();
    // An unreadable file would leave the text empty and the search for Qt would then succeed for
    // nothing. Finding the C library first shows that there was something to search.
    ASSERT_NE(all.find("libc.so"), std::string::npos) << "the maps were not read";
    EXPECT_EQ(all.find("libQt"), std::string::npos);
}

// --rate -N: one frame every N seconds, said so in the start line, sent as
// DATA_RATE -N in CFG-2 and paced as one report on each second N divides.
TEST_F(FleetRunTest, ANegativeRateIsOneFrameEveryNSeconds) {
    const std::vector<std::uint16_t> ports = Start(2, {"--rate", "-2"});
    ASSERT_EQ(ports.size(), 2u);
    const auto started = [](const std::string& l) {
        return l.find("Fleet started: ") != std::string::npos;
    };
    // The log line may have come before the ports the fixture waited for.
    const auto seen = std::find_if(m_process->Lines().begin(), m_process->Lines().end(), started);
    // WaitForLine looks at lines still to come, so the lines already read are searched first;
    // waiting straight away could miss a start line that was printed before the ports.
    const std::optional<std::string> line =
        seen != m_process->Lines().end() ? std::optional(*seen) : m_process->WaitForLine(started);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("Fleet started: 2 streams of 1 PMUs at 1 frame every 2 s"),
              std::string::npos)
        << *line;

    PdcClient pdc(ports[1]);
    // Command 5 asks for CFG-2. IDCODE 700 belongs to neither stream (they have 11 and 12), and
    // the answer is still expected.
    ASSERT_TRUE(pdc.Send(CommandFrame(700, 5)));
    const std::vector<std::uint8_t> cfg = pdc.ReadFrame();
    ASSERT_GT(cfg.size(), 24u);
    EXPECT_EQ(frame::GetU16(&cfg[0]), 0xAA31);
    // DATA_RATE is the last field before the two-byte CHK, hence size - 4. It is read as unsigned,
    // where -2 is 0xFFFE or 65534, and the cast to 16 signed bits brings back -2.
    EXPECT_EQ(static_cast<std::int16_t>(frame::GetU16(&cfg[cfg.size() - 4])), -2);
    ASSERT_TRUE(pdc.Send(CommandFrame(700, 2)));
    std::vector<std::uint32_t> socs;
    for (int k = 0; k < 2; ++k) {
        // Frames are 2 s apart, so the wait has to be well beyond that.
        const std::vector<std::uint8_t> data = pdc.ReadFrame(5000);
        ASSERT_GT(data.size(), 16u);
        EXPECT_EQ(frame::GetU16(&data[0]), 0xAA01);
        // The top byte of FRACSEC holds time-quality bits and the low 24 bits the fraction. The
        // mask leaves the fraction, which must be 0 because the report falls on a whole second.
        EXPECT_EQ(frame::GetU32(&data[frame::kFracSecOffset]) & 0xFFFFFF, 0u);
        socs.push_back(frame::GetU32(&data[frame::kSocOffset]));
        EXPECT_EQ(socs.back() % 2, 0u) << "SOC " << socs.back();
    }
    // Even seconds alone would also fit a gap of 4 s. The difference of exactly 2 shows that no
    // report was left out.
    EXPECT_EQ(socs[1], socs[0] + 2);
}

TEST_F(FleetRunTest, UdpDataGoesToTheDestinationAndIsCountedInTheStatus) {
    // Bound before the program starts, since its port goes on the command line and the first
    // datagram could otherwise arrive with nobody listening.
    UdpReceiver receiver;
    const std::vector<std::uint16_t> ports =
        Start(1, {"--udp", "127.0.0.1:" + std::to_string(receiver.Port()), "--spontaneous"});
    ASSERT_EQ(ports.size(), 1u);
    // Its flow's CFG-2, then data, all with stream 10's IDCODE.
    for (const std::uint16_t sync : {0xAA31, 0xAA01, 0xAA01}) {
        const std::vector<std::uint8_t> datagram = receiver.Receive();
        ASSERT_GT(datagram.size(), 14u);
        EXPECT_EQ(frame::GetU16(&datagram[0]), sync);
        EXPECT_EQ(frame::GetU16(&datagram[4]), 11);
    }
    // A fleet of one stream: its status is that stream's.
    EXPECT_EQ(Ask("status").value_or("").rfind("ok stream 10: TCP port ", 0), 0u);
    const auto status = Ask("stream 10 status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("; UDP 127.0.0.1:" + std::to_string(receiver.Port()) + " data on, "),
              std::string::npos)
        << *status;
}

// Receivers on n consecutive free UDP ports, or none when no run of them was found.
std::vector<std::unique_ptr<UdpReceiver>> ConsecutiveReceivers(int n) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::unique_ptr<UdpReceiver>> receivers;
        receivers.push_back(std::make_unique<UdpReceiver>());
        const std::uint16_t base = receivers.front()->Port();
        // The sum is computed as int, so it can pass 65535 without wrapping and the comparison
        // holds. A base too near the top ends the loop early with too few receivers, which counts
        // as a failed attempt.
        for (int k = 1; k < n && base + k <= 65535; ++k) {
            auto next = std::make_unique<UdpReceiver>(static_cast<std::uint16_t>(base + k));
            if (!next->Bound()) {
                break;
            }
            receivers.push_back(std::move(next));
        }
        if (static_cast<int>(receivers.size()) == n) {
            return receivers;
        }
    }
    return {};
}

// The inodes of the TCP sockets listening on this machine ("socket:[inode]").
std::set<std::string> ListeningTcpSockets() {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // Fields are split at blanks. The queue sizes are joined by a colon, and so are the
        // timer's two values, so each pair reads as one word and the inode is the tenth.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // The state is in hexadecimal; 0A is the kernel's number for LISTEN.
        if (state == "0A") {
            // Put in the form that the links in /proc/PID/fd have, so the two can be compared as
            // text.
            inodes.insert("socket:[" + inode + "]");
        }
    }
    return inodes;
}

// --no-tcp: each stream is its UDP socket alone. A PDC at a destination's
// address asks it for CFG-2 and turns its data on by UDP, and the process
// holds no listening TCP socket.
TEST(FleetUdpOnlyRun, PdcsCommandEachStreamByUdpAndNoTcpPortIsOpen) {
    // The command line gives one destination, and stream k sends to its port plus k. Three
    // receivers on consecutive ports thus give each of the three streams a PDC of its own.
    const std::vector<std::unique_ptr<UdpReceiver>> pdcs = ConsecutiveReceivers(3);
    ASSERT_EQ(pdcs.size(), 3u);
    HeadlessProcess process({"--streams", "3", "--no-tcp", "--port", "0", "--udp",
                             "127.0.0.1:" + std::to_string(pdcs[0]->Port())});
    std::vector<std::uint16_t> ports;
    for (int k = 0; k < 3; ++k) {
        const std::string prefix = "stream " + std::to_string(k) + " listening on UDP port ";
        const auto line =
            process.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_TRUE(line) << process.ErrorText();
        ports.push_back(static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size()))));
    }
    // Taken after the three port lines, when the streams have their sockets.
    const std::set<std::string> listening = ListeningTcpSockets();
    std::size_t sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(process.Pid()) + "/fd")) {
        std::error_code error;
        // A descriptor may be closed between the listing and this call. With an error code the
        // call then returns an empty path instead of throwing, and an empty target neither counts
        // as a socket nor is in the set.
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        sockets += target.rfind("socket:", 0) == 0 ? 1 : 0;
        EXPECT_FALSE(listening.contains(target)) << "a listening TCP socket: " << target;
    }
    // Without this, a listing that showed no sockets would pass the check above without having
    // tested anything.
    EXPECT_GE(sockets, 3u) << "the streams' sockets were not seen";

    for (std::size_t k = 0; k < 3; ++k) {
        const auto idCode = static_cast<std::uint16_t>(k + 1);
        // Sent from the receiver's own socket, so the command's source is the very address the
        // stream sends to.
        ASSERT_TRUE(pdcs[k]->SendTo(ports[k], CommandFrame(idCode, 5)));
        std::vector<std::uint8_t> datagram = pdcs[k]->Receive();
        ASSERT_GT(datagram.size(), 14u) << "stream " << k;
        EXPECT_EQ(frame::GetU16(&datagram[0]), 0xAA31);
        EXPECT_EQ(frame::GetU16(&datagram[4]), idCode);
        ASSERT_TRUE(pdcs[k]->SendTo(ports[k], CommandFrame(idCode, 2)));
        // The flow's CFG-2 comes first at data on, then data.
        do {
            datagram = pdcs[k]->Receive();
            ASSERT_GT(datagram.size(), 14u) << "stream " << k;
        } while (frame::GetU16(&datagram[0]) != 0xAA01);
        EXPECT_EQ(frame::GetU16(&datagram[4]), idCode);
    }
    ASSERT_TRUE(process.WriteLine("stream 1 status"));
    const auto status = process.WaitForLine([](const std::string& l) { return l.rfind("ok", 0) == 0; });
    ASSERT_TRUE(status) << process.ErrorText();
    EXPECT_EQ(status->rfind("ok stream 1: UDP port " + std::to_string(ports[1]) + ",", 0), 0u)
        << *status;
}

// A command line to be refused. The name becomes part of the test's name, so it has to be unique
// in the list and made of letters, digits and underscores; the error need be only a part of what
// the program writes.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

// GoogleTest finds this by argument type and prints the case by name in its messages; without it
// the struct would appear as raw bytes.
void PrintTo(const BadLine& line, std::ostream* os) {
    *os << line.name;
}

class FleetCommandLineTest : public ::testing::TestWithParam<BadLine> {};

// Exit status 2 is for a command line that is refused, as opposed to 1 for a file that cannot be
// used. The message is checked too, since a line could be refused for a different reason than the
// one the case is for.
TEST_P(FleetCommandLineTest, RefusesWhatAFleetCannotBe) {
    HeadlessProcess process(GetParam().args);
    EXPECT_EQ(ExitCode(process.WaitExit()), 2);
    EXPECT_NE(process.ErrorText().find(GetParam().error), std::string::npos) << process.ErrorText();
}

// The overflow cases are set by arithmetic. 1000 streams of 139 PMUs need IDCODEs up to 139000.
// Ten TCP ports from 65530 end at 65539. Three UDP ports from 65534 end at 65536, one too many.
// The other cases take a value just outside its range, such as 10001 streams or 0 threads, or
// options that contradict or lack one another.
INSTANTIATE_TEST_SUITE_P(
    Lines, FleetCommandLineTest,
    ::testing::Values(
        BadLine{"TooManyStreams", {"--streams", "10001"}, "--streams: 10001 is not between 1"},
        BadLine{"IdCodesOverflow",
                {"--streams", "1000", "--pmus", "139"},
                "past the 16-bit field's 65535"},
        BadLine{"PortsOverflow", {"--streams", "10", "--port", "65530"}, "pass port 65535"},
        BadLine{"StreamsOtherThanTheList",
                {"--streams", "2", "--station", kExamples + "fleet-three-streams.json"},
                "fleet-three-streams.json lists 3 streams"},
        BadLine{"RateForAList",
                {"--station", kExamples + "fleet-three-streams.json", "--rate", "10"},
                "--pmus, --port, --rate and --protocol cannot be combined with a station file's "
                "streams"},
        BadLine{"FirstStreamAlone", {"--first-stream", "3"}, "need --streams"},
        BadLine{"SpontaneousWithoutUdp",
                {"--streams", "2", "--spontaneous"},
                "--spontaneous with --streams needs --udp or --multicast"},
        BadLine{"UdpPortsOverflow",
                {"--streams", "3", "--udp", "127.0.0.1:65534"},
                "3 streams would pass port 65535"},
        BadLine{"NoTcpWithoutUdp",
                {"--streams", "2", "--no-tcp"},
                "--no-tcp needs --udp or --multicast"},
        BadLine{"NoTcpForOneStream",
                {"--no-tcp", "--udp", "127.0.0.1:5000"},
                "--no-tcp serves the streams of a fleet"},
        BadLine{"ThreadsForOneStream", {"--threads", "2"}, "--threads spreads the streams of a fleet"},
        BadLine{"NoThreads", {"--streams", "2", "--threads", "0"}, "--threads: 0 is not between 1"},
        BadLine{"NoTcpNoUdp",
                {"--streams", "2", "--no-tcp", "--no-udp"},
                "--no-tcp and --no-udp exclude each other"},
        BadLine{"FirstStreamAndOrdinal",
                {"--streams", "2", "--ordinal-from-hostname", "--first-stream", "1"},
                "exclude each other"}),
    [](const auto& info) { return std::string(info.param.name); });

// The summary names a stream whose PDC lets its queue fill, before that PDC
// is dropped, and says so no more once it is gone.
TEST(FleetSummaryTest, StatusNamesTheStreamThatFallsBehind) {
    fleet::Fleet fleet;
    fleet::FleetSettings settings;
    // First stream 40, two streams, 139 PMUs in each, and base port 0 for free ports.
    settings.layout = {40, 2, 139, 0};  // 10 KB frames fill a queue fast
    settings.rate = 60;
    // Low enough to overflow within the test's time, yet high enough that a poll every 20 ms sees
    // the queue filling before the PDC is dropped.
    settings.queueLimit = 1 << 20;
    std::string error;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    // The same commands as on the program's input, answered by a direct call. Both objects are
    // declared after the fleet and so are destroyed before it.
    control::FleetTarget target(fleet);
    control::Controller commands(target);
    // Stream(1) takes an index, so this is stream 41 (40 + 1). The client turns data on and then
    // reads nothing, which is what makes the queue grow.
    PdcClient slow(fleet.Stream(1).nPort, 4096);
    ASSERT_TRUE(slow.Send(CommandFrame(1, 2)));
    // One deadline for both loops below. On a timeout the loop just ends, and the check after it
    // fails and prints the last status.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string status;
    while (status.find("stream 41") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = commands.Answer("status");
    }
    const std::size_t behind = status.find("; behind: ");
    ASSERT_NE(behind, std::string::npos) << status;
    // The search starts at "; behind: ", so the stream must be named in that part of the summary
    // and not merely somewhere in it.
    EXPECT_NE(status.find("stream 41", behind), std::string::npos) << status;
    // Read from the same answer as the name, which shows that the stream was reported while its
    // PDC was still connected.
    EXPECT_NE(status.find(", 0 PDCs dropped"), std::string::npos) << status;
    // Reading nothing, it is dropped once its queue overflows.
    while (status.find(", 1 PDCs dropped") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = commands.Answer("status");
    }
    EXPECT_NE(status.find(", 1 PDCs dropped"), std::string::npos) << status;
    const std::string after = commands.Answer("stream 41 status");
    EXPECT_EQ(after.find("; PDC"), std::string::npos) << after;
}

// The ports the program prints, "stream K listening on TCP port N", for
// streams first .. first + n - 1.
const std::string kOnePmu = R"([ { "station": "S", "idcode": 65534, "phasors": [] } ])";
// Its IDCODE is low, for a fleet that really runs. kOnePmu has 65534 instead, near the top of the
// 16-bit field, so that copies of it soon run past the end.
const std::string kOneStationPmu = R"([ { "station": "S", "idcode": 1, "phasors": [] } ])";

// Reads the port lines in stream order, for tests that own their process instead of using the
// fixture. A missing line gives an empty list, and callers compare the size before they index it.
std::vector<std::uint16_t> StreamPorts(HeadlessProcess& process, int first, int n) {
    std::vector<std::uint16_t> ports;
    for (int k = first; k < first + n; ++k) {
        const std::string prefix = "stream " + std::to_string(k) + " listening on TCP port ";
        const auto line =
            process.WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        if (!line) {
            return {};
        }
        ports.push_back(static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size()))));
    }
    return ports;
}

// CHK is the last two bytes and covers all those before it. The size is tested first: 14 bytes of
// header and 2 of CHK are the least a frame can have, and for an empty vector size() - 2 would
// wrap to a huge index.
bool ChkGood(const std::vector<std::uint8_t>& f) {
    return f.size() >= 16 &&
           frame::GetU16(&f[f.size() - 2]) ==
               frame::ComputeCRC(std::span<const std::uint8_t>(f.data(), f.size() - 2));
}

// Builds the PMU models in the station's order, which is the order of their blocks in the frames
// compared with them. The caller owns them.
std::vector<std::unique_ptr<CPMU>> Described(const StationFile& station) {
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (const PmuDescription& d : station.pmus) {
        pmus.push_back(std::make_unique<CPMU>());
        DescribePMU(*pmus.back(), d);
    }
    return pmus;
}

// A PDC of one stream checks its CFG-2, byte for byte against the station's,
// and then some data frames: size, version, IDCODE, CHK and one report after
// the other on the stream's own rate.
void CheckStream(std::uint16_t port, const StationFile& stream) {
    SCOPED_TRACE("stream on port " + std::to_string(port));
    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Connected());
    ASSERT_TRUE(pdc.Send(CommandFrame(stream.idCode, 5)));
    const std::vector<std::uint8_t> cfg = pdc.ReadFrame();
    ASSERT_GT(cfg.size(), 24u);
    const auto pmus = Described(stream);
    // Made as large as a frame can be, then cut to the length BuildConfigFrame returns, so that
    // the comparison covers exactly one frame, CHK included.
    std::vector<std::uint8_t> expected(frame::kMaxFrameSize);
    // The SOC is copied from the received frame, as the second in which the program answers cannot
    // be known beforehand. Version, IDCODE and rate come from the station, so a difference in them
    // shows.
    const ConfigFrameHeader header{stream.idCode,
                                   frame::GetU32(&cfg[frame::kSocOffset]),
                                   1000000,
                                   stream.dataRate,
                                   frame::FrameType::Config2,
                                   stream.version};
    expected.resize(BuildConfigFrame(expected, pmus, header));
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(Hex(cfg), Hex(expected));

    ASSERT_TRUE(pdc.Send(CommandFrame(stream.idCode, 2)));
    // -1 means no report yet: the first frame may be anywhere in the second and sets the start for
    // the following ones.
    std::int64_t lastReport = -1;
    for (int i = 0; i < 8; ++i) {
        const std::vector<std::uint8_t> data = pdc.ReadFrame();
        ASSERT_EQ(data.size(), frame::DataFrameSize(pmus));
        EXPECT_EQ(frame::GetU16(&data[0]), 0xAA00 | stream.version);
        EXPECT_EQ(frame::GetU16(&data[frame::kIdCodeOffset]), stream.idCode);
        EXPECT_TRUE(ChkGood(data));
        // FRACSEC of report n of a second at rate r is n / r of it.
        const std::uint32_t fraction = frame::GetU32(&data[frame::kFracSecOffset]) & 0xFFFFFF;
        // Rounding is needed because the fraction is in whole microseconds. At rate 60, report 1
        // is at 16666.67 us: sent as 16666 it gives 0.99996 and as 16667 it gives 1.00002, and
        // both must count as 1.
        const auto report = static_cast<std::int64_t>(
            std::llround(static_cast<double>(fraction) * stream.dataRate / 1e6));
        if (lastReport >= 0) {
            // The number wraps at the second: at rate 60, report 59 is followed by 0. This needs a
            // rate of at least one frame a second.
            EXPECT_EQ(report, (lastReport + 1) % stream.dataRate) << "frame " << i;
        }
        lastReport = report;
    }
}

// The example's three streams, each of its own rate, shape and version, run
// by one process from the file (on free ports).
TEST(FleetStationRun, EachListedStreamHasItsOwnRateShapeAndVersion) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + "fleet-three-streams.json", station, error)) << error;
    ASSERT_EQ(station.streams.size(), 3u);
    // The ports are cleared in the loaded station, which is then written out for the program. The
    // same object thus serves as the expected result, with everything but the ports as in the
    // example.
    for (StationFile& stream : station.streams) {
        stream.tcpPort = 0;
    }
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char folder[] = "/tmp/orvane-fleet-station-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/fleet.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program opens it.
    std::ofstream(path) << WriteStationFile(station);
    {
        // Lives in a block of its own, so the process is gone before its folder is removed.
        HeadlessProcess process({"--station", path});
        const std::vector<std::uint16_t> ports = StreamPorts(process, 0, 3);
        ASSERT_EQ(ports.size(), 3u) << process.ErrorText();
        for (std::size_t i = 0; i < ports.size(); ++i) {
            CheckStream(ports[i], station.streams[i]);
        }
        ASSERT_TRUE(process.Signal(SIGTERM));
        EXPECT_EQ(ExitCode(process.WaitExit()), 0);
    }
    std::filesystem::remove_all(folder);
}

// Scenarios in a fleet: a listed stream plays its own in place of the file's,
// and an event that names streams happens on those alone. Each stream's
// timeline starts at its own data on, and its log lines name it.
TEST(FleetStationRun, EachStreamPlaysItsOwnScenarioOrTheFiles) {
    char folder[] = "/tmp/orvane-fleet-scenario-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/fleet.json";
    // Stream 0 has its own scenario and must play neither of the file's events. Streams 1 and 2
    // share the file's, and each is named by one event, so one event is due on each of the three.
    std::ofstream(path) << R"({ "rate": 10, "tcpPort": 0, "pmus": )" << kOneStationPmu << R"(,
        "scenario": { "events": [
            { "at": 0, "kind": "stat-burst", "flags": "pmu-trigger", "streams": [1] },
            { "at": 0, "kind": "drop", "streams": [2] } ] },
        "streams": [ { "scenario": { "events": [ { "at": 0, "kind": "bad-crc" } ] } },
                     { "idcode": 2 }, { "idcode": 3 } ] })";
    HeadlessProcess process({"--station", path});
    const std::vector<std::uint16_t> ports = StreamPorts(process, 0, 3);
    ASSERT_EQ(ports.size(), 3u) << process.ErrorText();
    // Kept until the end of the test, so that the connections stay open and the frames can be read
    // after the log and the status were checked.
    std::vector<std::unique_ptr<PdcClient>> pdcs;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        pdcs.push_back(std::make_unique<PdcClient>(ports[i]));
        ASSERT_TRUE(pdcs.back()->Send(CommandFrame(static_cast<std::uint16_t>(i + 1), 2)));
    }
    std::vector<std::string> played;
    for (int k = 0; k < 3; ++k) {
        const auto line = process.WaitForLine(
            [](const std::string& l) { return l.find(": Scenario: ") != std::string::npos; });
        ASSERT_TRUE(line) << process.ErrorText();
        // After the log's time stamp, before the event's values.
        const std::size_t from = line->find("Stream ");
        // Cuts out the part between the time stamp and the values in brackets, such as "Stream 2:
        // Scenario: drop on every PMU".
        played.push_back(line->substr(from, line->find(" (") - from));
    }
    // The three timelines run independently, so their lines may come in a different order from run
    // to run.
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, (std::vector<std::string>{"Stream 0: Scenario: bad-crc on every PMU",
                                                "Stream 1: Scenario: stat-burst on every PMU",
                                                "Stream 2: Scenario: drop on every PMU"}));
    // The counts follow the log line within a report; asked until they do.
    std::string status;
    // Each pass reads its answer before asking again, and 50 passes bound the wait.
    for (int k = 0; k < 50 && status.find("3 events fired") == std::string::npos; ++k) {
        ASSERT_TRUE(process.WriteLine("status"));
        const auto line =
            process.WaitForLine([](const std::string& l) { return l.rfind("ok ", 0) == 0; });
        ASSERT_TRUE(line) << process.ErrorText();
        status = *line;
    }
    // Three fired and none pending: an event that names other streams does not stay behind as
    // pending on a stream it leaves out.
    EXPECT_NE(status.find("scenario on 3 streams: 3 events fired, 0 pending"), std::string::npos)
        << status;
    // Stream 0's first frame carries a bad CHK; stream 1's is whole.
    EXPECT_FALSE(ChkGood(pdcs[0]->ReadFrame()));
    EXPECT_TRUE(ChkGood(pdcs[1]->ReadFrame()));
    ASSERT_TRUE(process.Signal(SIGTERM));
    EXPECT_EQ(ExitCode(process.WaitExit()), 0);
    std::filesystem::remove_all(folder);
}

// --scenario with --streams: a file that cannot be used stops the program
// before anything starts.
TEST(FleetStationRun, AScenarioThatCannotBeUsedStartsNoFleet) {
    // The status is 1 here because the command line itself is valid and the file is what fails.
    HeadlessProcess process({"--streams", "2", "--port", "0", "--scenario", "/nonexistent.json"});
    EXPECT_EQ(ExitCode(process.WaitExit()), 1);
    EXPECT_NE(process.ErrorText().find("/nonexistent.json"), std::string::npos)
        << process.ErrorText();
}

// A one-stream file and --streams: copies laid out as the fleet lays out the
// panel's streams, each IDCODE moved up by k x (the PMU count) in stream k.
TEST(FleetStationRun, CopiesOfOneStationMoveTheirIdCodesByTheStreamNumber) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + "substation-2011.json", station, error)) << error;
    // The factor 2 in the sums below is this PMU count, so the example must keep two PMUs.
    ASSERT_EQ(station.pmus.size(), 2u);
    HeadlessProcess process({"--station", kExamples + "substation-2011.json", "--streams", "2",
                             "--first-stream", "3", "--port", "0"});
    const std::vector<std::uint16_t> ports = StreamPorts(process, 3, 2);
    ASSERT_EQ(ports.size(), 2u) << process.ErrorText();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // The shift goes by stream number and not by index: streams 3 and 4 move their IDCODEs up
        // by 6 and 8.
        const auto k = static_cast<std::uint16_t>(3 + i);
        // A fresh copy for each stream, so that the shifts do not add up.
        StationFile copy = station;
        copy.idCode = static_cast<std::uint16_t>(station.idCode + 2 * k);
        for (std::size_t p = 0; p < copy.pmus.size(); ++p) {
            copy.pmus[p].idCode = static_cast<std::uint16_t>(station.pmus[p].idCode + 2 * k);
        }
        CheckStream(ports[i], copy);
    }
}

// The parameter is the protocol version, passed to the program as it stands.
class FleetClockRun : public ::testing::TestWithParam<const char*> {};

// --clock system on a fleet: every stream's frames carry the kernel clock's
// quality, FRACSEC's code and STAT's sync error, and STAT bits 8-6 on 2011
// streams alone.
TEST_P(FleetClockRun, EveryStreamCarriesTheKernelClocksQuality) {
    const std::string version = GetParam();
    HeadlessProcess process(
        {"--streams", "2", "--port", "0", "--protocol", version, "--clock", "system"});
    const std::vector<std::uint16_t> ports = StreamPorts(process, 0, 2);
    ASSERT_EQ(ports.size(), 2u) << process.ErrorText();
    // The program and the test run on one kernel and so read the same clock, here a moment after
    // the program started. Without a reading the expected quality is that of a default
    // ClockQuality.
    const std::optional<KernelClockState> reading = ReadKernelClock();
    const ClockQuality quality = reading ? QualityOf(*reading) : ClockQuality{};
    for (const std::uint16_t port : ports) {
        PdcClient pdc(port);
        ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));
        const std::vector<std::uint8_t> data = pdc.ReadFrame();
        ASSERT_GT(data.size(), 16u);
        // Byte 10 is the top byte of FRACSEC, after SYNC, size, IDCODE (2 bytes each) and the 4 of
        // SOC. Its low four bits are the time-quality code.
        EXPECT_EQ(data[10] & 0x0F, quality.timeQuality) << "FRACSEC's time-quality code";
        const std::uint16_t stat = frame::GetU16(&data[14]);
        // STAT of the first PMU follows the 14-byte header; its bit 13 reports the loss of sync.
        EXPECT_EQ((stat >> 13) & 1, quality.syncError ? 1 : 0);
        // Bits 8-6 are shifted down to a number from 0 to 7. Frames of the 2005 version must leave
        // them 0 whatever the clock's quality.
        EXPECT_EQ((stat >> 6) & 7, version == "2011" ? quality.statTimeQuality : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, FleetClockRun, ::testing::Values("2005", "2011"));

struct StationPlanCase {
    const char* name;
    std::string station;  // the file's text, read as f.json
    std::vector<std::string> args;
    std::string outcome;  // the error, or the streams' "port/IDCODE/rate" when planned
};

void PrintTo(const StationPlanCase& c, std::ostream* os) {
    *os << c.name;
}

class StationPlanTest : public ::testing::TestWithParam<StationPlanCase> {};

// The fleet a station file and the command line make, or why they make none.
TEST_P(StationPlanTest, PlansTheStationsStreams) {
    const StationPlanCase& c = GetParam();
    auto station = std::make_shared<StationFile>();
    std::string error;
    ASSERT_TRUE(ReadStationFile(c.station, *station, error)) << error;
    // The arguments are views into the case's strings, which outlive this test body.
    std::vector<std::string_view> args{"--station", "f.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParsedCommandLine parsed = ParseHeadlessOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    SimulatorSettings settings;
    ApplyStation(station, settings);
    // Applied after the station, so the command line wins: a file with rate -2 and --rate 10 plans
    // 10.
    ApplyOptions(*parsed.options, settings);
    const FleetPlan plan = PlanFleet(settings, *parsed.options, "host");
    std::string outcome = plan.error;
    for (const fleet::FleetStreamShape& shape : plan.settings.shapes) {
        // The error, if there is one, stands first, and the streams follow separated by blanks.
        // The cast shows a negative rate as -2 and not as 65534.
        outcome += (outcome.empty() ? "" : " ") + std::to_string(shape.port) + "/" +
                   std::to_string(shape.idCode) + "/" +
                   std::to_string(static_cast<std::int16_t>(shape.rate));
    }
    EXPECT_EQ(outcome, c.outcome);
}

// In a list, a stream without a port offset or IDCODE of its own shows what it falls back on:
// IDCODE 1 and the file's rate. Copies shift by stream number and PMU count: IDCODE 100 with two
// PMUs gives 102, 104 and 106 for streams 1 to 3, while the ports count from the first copy, 7000
// to 7002. The last case stops at stream 2, where 65534 + 2 = 65536 no longer fits.
INSTANTIATE_TEST_SUITE_P(
    Stations, StationPlanTest,
    ::testing::Values(
        StationPlanCase{"List",
                        R"({ "rate": 30, "pmus": )" + kOnePmu +
                            R"(, "streams": [ { "tcpPort": 5000 },
                               { "tcpPort": 6000, "idcode": 9, "rate": 60 } ] })",
                        {},
                        "5000/1/30 6000/9/60"},
        StationPlanCase{"ListOfAsManyAsStreams",
                        R"({ "rate": 30, "pmus": )" + kOnePmu +
                            R"(, "streams": [ { "tcpPort": 5000 }, { "tcpPort": 5001 } ] })",
                        {"--streams", "2", "--stagger"},
                        "5000/1/30 5001/1/30"},
        StationPlanCase{"NegativeRateInTheList",
                        R"({ "rate": 30, "pmus": )" + kOnePmu +
                            R"(, "streams": [ { "tcpPort": 5000 },
                               { "tcpPort": 6000, "rate": -2 } ] })",
                        {},
                        "5000/1/30 6000/1/-2"},
        StationPlanCase{"Copies",
                        R"({ "rate": 50, "idcode": 100, "tcpPort": 7000, "pmus": [
                               { "station": "S", "idcode": 40, "phasors": [] },
                               { "station": "T", "idcode": 41, "phasors": [] } ] })",
                        {"--streams", "3", "--first-stream", "1"},
                        "7000/102/50 7001/104/50 7002/106/50"},
        StationPlanCase{"CopiesAtTheCommandLinesRate",
                        R"({ "rate": -2, "tcpPort": 7000, "pmus": )" + kOnePmu + " }",
                        {"--streams", "1", "--rate", "10"},
                        "7000/1/10"},
        StationPlanCase{"CopiesOfANegativeRate",
                        R"({ "rate": -2, "pmus": )" + kOnePmu + " }",
                        {"--streams", "2"},
                        "4712/1/-2 4713/2/-2"},
        StationPlanCase{"CopiesPastTheIdCodes",
                        R"({ "rate": 30, "pmus": )" + kOnePmu + " }",
                        {"--streams", "3"},
                        "stream 2: the IDCODE of PMU 1 65534 + 2 x 1 = 65536 passes the 16-bit "
                        "field's 65535"}),
    [](const auto& info) { return std::string(info.param.name); });

// A host name and the streams it should lead to. When firstStream is -1 the IDCODE is not looked
// at.
struct PodCase {
    const char* name;
    const char* hostname;
    std::int64_t firstStream;  // -1: refused
    std::uint16_t firstIdCode;
};

void PrintTo(const PodCase& c, std::ostream* os) {
    *os << c.name;
}

class PodPlanTest : public ::testing::TestWithParam<PodCase> {};

// The settings a pod of the StatefulSet in deploy/ runs with: its arguments
// and its host name.
TEST_P(PodPlanTest, PodTakesItsStreamsFromItsHostName) {
    const std::vector<std::string_view> args{"--ordinal-from-hostname",
                                             "--streams",
                                             "500",
                                             "--rate",
                                             "60",
                                             "--stagger",
                                             "--port",
                                             "4712"};
    const ParsedCommandLine parsed = ParseHeadlessOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    SimulatorSettings settings;
    ApplyOptions(*parsed.options, settings);
    const FleetPlan plan = PlanFleet(settings, *parsed.options, GetParam().hostname);
    // A refused pod needs an error and nothing else; the settings are not checked, so the test
    // ends here.
    if (GetParam().firstStream < 0) {
        EXPECT_FALSE(plan.error.empty());
        return;
    }
    ASSERT_EQ(plan.error, "");
    EXPECT_EQ(plan.settings.layout.firstStream, GetParam().firstStream);
    EXPECT_EQ(plan.settings.layout.streams, 500);
    EXPECT_EQ(plan.settings.layout.basePort, 4712);
    EXPECT_EQ(plan.settings.rate, 60);
    EXPECT_TRUE(plan.settings.stagger);
    // Takes an index within the fleet, so 0 is the pod's first stream.
    EXPECT_EQ(fleet::StreamIdCode(plan.settings.layout, 0), GetParam().firstIdCode);
}

// The first stream is the number at the end of the host name times 500: pod 7 starts at 3500 and,
// with one PMU a stream, at IDCODE 3501. Pod 130 covers streams 65000 to 65499 and still fits, its
// last IDCODE being 65500. Pod 131 would need IDCODEs up to 66000 and is refused, as is a name
// without a number.
INSTANTIATE_TEST_SUITE_P(Pods, PodPlanTest,
                         ::testing::Values(PodCase{"Pod0", "orvane-fleet-0", 0, 1},
                                           PodCase{"Pod7", "orvane-fleet-7", 3500, 3501},
                                           PodCase{"Pod130", "orvane-fleet-130", 65000, 65001},
                                           PodCase{"Pod131PastTheIdCodes", "orvane-fleet-131", -1,
                                                   0},
                                           PodCase{"NoOrdinal", "orvane-fleet", -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
