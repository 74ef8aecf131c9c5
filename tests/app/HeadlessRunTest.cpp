/*
 * Runs the real program as a child process and checks it from outside: through its pipes, its TCP
 * and UDP traffic, its signals and its exit status. A typical test starts a HeadlessProcess on
 * port 0, waits for the line that names the port opened, exchanges frames or commands, then sends
 * a stop signal and checks the wait status. Waiting for the port comes first because it shows that
 * the simulator is up. Listener and TempFile supply the ports and files that a case needs and
 * release them in their destructors. The terminal test forks by itself, since it needs a session
 * and a process group that HeadlessProcess does not set up.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "HeadlessProcess.h"
#include "engine/DocumentFile.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// SYNC, FRAMESIZE and IDCODE take two bytes each, SOC and FRACSEC four each: 2 + 2 + 2 + 4 + 4 =
// 14.
constexpr std::size_t kStatOffset = 14;  // of the first PMU's block in a data frame

// The message of a stamped event-log line, or "" for any other line.
std::string LogMessage(const std::string& line) {
    // Static, so that the expression is compiled once and not for each line searched.
    static const std::regex stamp(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d: )");
    // The stamp is 8 characters of date, a space, 8 of time, and a colon with a space: 8 + 1 + 8 +
    // 2 = 19. The match is anchored at the start, so a matching line has at least 19 characters
    // and substr cannot throw.
    return std::regex_search(line, stamp) ? line.substr(19) : std::string{};
}

// The message must match in full and must not be empty, because LogMessage gives "" for a line
// without a stamp.
bool HasLogLine(const std::vector<std::string>& lines, const std::string& message) {
    for (const std::string& line : lines) {
        if (LogMessage(line) == message) {
            return true;
        }
    }
    return false;
}

// Reads two bytes without checking the size, so the caller has to make sure first that the frame
// is a full data frame.
std::uint16_t StatOf(const std::vector<std::uint8_t>& frame) {
    return frame::GetU16(&frame[kStatOffset]);
}
std::uint32_t TimeQualityOf(const std::vector<std::uint8_t>& frame) {
    // The time quality is in the top byte of FRACSEC and its code in the lower four bits of that
    // byte. With a top byte of 0x2B the shift gives 0x2B and the mask leaves 0x0B, which is 11.
    return (frame::GetU32(&frame[frame::kFracSecOffset]) >> 24) & 0x0F;
}

// A listening socket of the test on 127.0.0.1; port 0 takes a free one.
class Listener {
  public:
    // A failure is kept in m_ok and not reported here, because some tests use the outcome of the
    // bind itself as their result.
    explicit Listener(std::uint16_t port = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // listen is tried only after bind has succeeded. The bind fails while another listening
        // socket holds the port, and that is how a test learns whether the program has given it
        // back.
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(m_fd, 1) == 0;
    }
    // Closing the socket frees the port, so the lifetime of the object is the time the port is
    // held.
    ~Listener() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool Ok() const { return m_ok; }
    // Asks the socket and not the constructor's argument, since with port 0 the system picks the
    // number.
    std::uint16_t Port() const { return LocalPortOf(m_fd); }

  private:
    int m_fd;
    bool m_ok;
};

// A file of the test's own, removed at the end.
class TempFile {
  public:
    // Creates the file even when there are no bytes, which the cases about an empty file rely on.
    explicit TempFile(const std::vector<std::uint8_t>& bytes) {
        // mkstemp writes the name it chose over the six X characters, so this must be a writable
        // array and can be copied to m_path only after the call.
        char path[] = "/tmp/orvane-doc-XXXXXX";
        const int fd = ::mkstemp(path);
        m_path = path;
        if (!bytes.empty()) {
            // A constructor cannot use the ASSERT macros, which return from the function, so a
            // short write is recorded as a failure and the test goes on.
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        ::close(fd);
    }
    ~TempFile() { ::unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// Encodes default settings with the given count and port as a document file. The count is not
// limited here: one case passes 140 to get a file that the program must refuse.
std::vector<std::uint8_t> DocumentBytes(std::int32_t pmus, std::int32_t port) {
    SimulatorSettings settings;
    settings.nPMUCount = pmus;
    settings.nLocalPort = port;
    const auto bytes = EncodeDocumentFile(RecordFromSettings(settings));
    return {bytes.begin(), bytes.end()};
}

// Follows one client from connection to shutdown: configuration, data, live commands typed on
// standard input, the end of that input, and the stop.
TEST(HeadlessRun, ServesAPdcAndTakesLiveCommands) {
    // Port 0 lets the system choose a free port, so runs side by side do not collide.
    HeadlessProcess orvane({"--headless", "--port", "0", "--no-udp", "--rate", "50"});
    ASSERT_TRUE(orvane.Spawned());
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0);

    PdcClient pdc(port);
    ASSERT_TRUE(pdc.Connected());
    // The 1 is the IDCODE of the stream. Command 5 asks for CFG-2 and command 2, further down,
    // turns the data on, as the log lines checked at the end confirm.
    ASSERT_TRUE(pdc.Send(CommandFrame(1, 5)));
    const std::vector<std::uint8_t> config = pdc.ReadFrame();
    // Ends the test on a wrong size, because the next line reads into the frame.
    ASSERT_EQ(config.size(), 494u);  // CFG-2 of one PMU
    EXPECT_EQ(frame::GetU16(&config[0]), frame::kSyncConfig2);

    ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));
    std::vector<std::uint8_t> data = pdc.ReadFrame();
    ASSERT_EQ(data.size(), 88u);  // data frame of one PMU
    EXPECT_EQ(frame::GetU16(&data[0]), frame::kSyncData);
    // Zero flags and zero time quality before the commands make the later change attributable to
    // them.
    EXPECT_EQ(StatOf(data), 0x0000);
    EXPECT_EQ(TimeQualityOf(data), 0u);

    ASSERT_TRUE(orvane.WriteLine("flag 1 data-error on"));
    // The answer shows that the command has been carried out, so frames built from now on must
    // carry the flag.
    ASSERT_TRUE(orvane.WaitForLine("ok PMU.001 data-error on, STAT 0x8000"));
    ASSERT_TRUE(orvane.WriteLine("time-quality 11"));
    ASSERT_TRUE(orvane.WaitForLine("ok time-quality 11"));
    // A command it does not know must bring an error line and leave the program running.
    ASSERT_TRUE(orvane.WriteLine("flag 1 nonsense on"));
    ASSERT_TRUE(
        orvane.WaitForLine([](const std::string& l) { return l.rfind("error: ", 0) == 0; }));

    // Frames sent before the commands may still be on their way; the first one
    // built after them carries both changes, and so does every later one.
    bool changed = false;
    // The limit keeps a program that never applies the change from holding the test for ever; 200
    // frames at 50 a second are about four seconds.
    for (int i = 0; i < 200 && !changed; ++i) {
        data = pdc.ReadFrame();
        ASSERT_EQ(data.size(), 88u);
        // Both changes must be seen in the same frame, not one in each of two frames.
        changed = StatOf(data) == 0x8000 && TimeQualityOf(data) == 11;
    }
    ASSERT_TRUE(changed);
    for (int i = 0; i < 5; ++i) {
        data = pdc.ReadFrame();
        ASSERT_EQ(data.size(), 88u);
        EXPECT_EQ(StatOf(data), 0x8000);
        EXPECT_EQ(TimeQualityOf(data), 11u);
    }

    // Without standard input the simulator serves on.
    orvane.CloseInput();
    ASSERT_TRUE(orvane.WaitForLine("end of standard input: SIGINT or SIGTERM stops the simulator"));
    // Frames may have been under way when the input closed, so several are read and not just one.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(pdc.ReadFrame().size(), 88u);
    }

    ASSERT_TRUE(orvane.Signal(SIGTERM));
    // WaitExit reads the output until the process ends, which also completes the lines examined
    // below.
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The client must see its connection closed and not merely fall silent.
    EXPECT_TRUE(pdc.SeesClose());
    const std::vector<std::string>& lines = orvane.Lines();
    EXPECT_TRUE(HasLogLine(lines, "Opened listening socket 0 ..."));
    EXPECT_TRUE(HasLogLine(lines, "Simulator started"));
    EXPECT_TRUE(HasLogLine(lines, "Received Send Config-2 file command"));
    EXPECT_TRUE(HasLogLine(lines, "Received Enable Real-time Data command"));
    // Guards the two indexed reads from the end.
    ASSERT_GE(lines.size(), 2u);
    // The last two lines fix the order of the shutdown: the socket is closed before the simulator
    // reports that it has stopped.
    EXPECT_EQ(LogMessage(lines[lines.size() - 2]), "Closed listening socket 0");
    EXPECT_EQ(LogMessage(lines.back()), "Simulator stopped");
    // Read after the exit, because ErrorText reads until the end of the pipe and would block while
    // the program still held it open.
    EXPECT_EQ(orvane.ErrorText(), "");
}

// A stop signal and whether the program starts with that signal ignored.
struct StopCase {
    int signal;
    bool ignoredByCaller;
};

// Names the signal in words, since its number differs between systems and says little in a
// listing.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << (c.signal == SIGTERM  ? "SIGTERM"
            : c.signal == SIGINT ? "SIGINT"
                                 : "signal")
        << (c.ignoredByCaller ? ", ignored by the caller" : "");
}

class StopSignal : public ::testing::TestWithParam<StopCase> {};

// A stop signal has to lead to an orderly end with status 0, not to death by the signal, and the
// port must be free afterwards.
TEST_P(StopSignal, StopsTheSimulatorAndEndsWithStatusZero) {
    const StopCase& c = GetParam();
    // An ignored signal stays ignored across exec, so a program that did not set its own handling
    // would never react to it.
    HeadlessProcess orvane({"--headless", "--port", "0"},
                           c.ignoredByCaller ? std::vector<int>{c.signal} : std::vector<int>{});
    ASSERT_TRUE(orvane.Spawned());
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0);
    // Sent only after the listening line, so that the signal meets a running simulator and not one
    // still starting.
    ASSERT_TRUE(orvane.Signal(c.signal));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    // WIFEXITED tells a normal exit from death by a signal; the exit status has a meaning only in
    // the first case.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::vector<std::string>& lines = orvane.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(LogMessage(lines[lines.size() - 2]), "Closed listening socket 0");
    EXPECT_EQ(LogMessage(lines.back()), "Simulator stopped");
    // The port is given back.
    EXPECT_TRUE(Listener(port).Ok());
}

// SIGINT comes twice because a shell may start a background job with it ignored, and it must stop
// the program even then.
INSTANTIATE_TEST_SUITE_P(HeadlessRun, StopSignal,
                         ::testing::Values(StopCase{SIGTERM, false}, StopCase{SIGINT, false},
                                           StopCase{SIGINT, true}));

// Shows the precedence: the count of 3 comes from the file, while the port and the time quality
// come from the options.
TEST(HeadlessRun, LoadsTheFileUnderTheOptions) {
    // The file's port would be a fixed one; the option overrides it.
    const TempFile file(DocumentBytes(3, 4712));
    // The file stands before the options here, yet --port still wins over the port it contains.
    HeadlessProcess orvane({"--headless", file.Path(), "--port", "0", "--time-quality", "15"});
    ASSERT_TRUE(orvane.Spawned());
    ASSERT_NE(WaitForPort(orvane), 0);
    ASSERT_TRUE(orvane.WriteLine("status"));
    // The whole line has to match. Only the port may vary; the three PMU entries prove that the
    // file was read, and 0 frames with UDP data off are right because no client has asked for
    // data.
    const std::regex expected(
        "ok stream 0: TCP port [0-9]+, IDCODE 1, data on, 0 frames sent, time-quality 15, signal "
        "0, PMU.001 STAT 0x0000, PMU.002 STAT 0x0000, PMU.003 STAT 0x0000; UDP 127.0.0.1:4713 "
        "data off, 0 datagrams, 0 dropped");
    EXPECT_TRUE(orvane.WaitForLine(
        [&](const std::string& line) { return std::regex_match(line, expected); }));
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Spontaneous sending must start by itself, reach both destinations and be counted separately for
// each.
TEST(HeadlessRun, SpontaneousModeStreamsByUdpWithNoPdcAtAll) {
    // Both receivers exist before the program starts, as their port numbers are needed for its
    // command line.
    UdpReceiver first;
    UdpReceiver second;
    const std::string firstName = "127.0.0.1:" + std::to_string(first.Port());
    HeadlessProcess orvane({"--headless", "--port", "0", "--rate", "50", "--spontaneous", "--udp",
                            firstName, "--udp", "127.0.0.1:" + std::to_string(second.Port())});
    ASSERT_TRUE(orvane.Spawned());
    ASSERT_NE(WaitForPort(orvane), 0);
    // No TCP connection is ever made: each flow opens with CFG-2, then data.
    for (UdpReceiver* receiver : {&first, &second}) {
        const std::vector<std::uint8_t> config = receiver->Receive();
        // The next line reads the second byte, which holds the frame type in the SYNC word.
        ASSERT_GE(config.size(), 2u);
        EXPECT_EQ(frame::TypeOfSync(config[1]), frame::FrameType::Config2);
        // Twelve datagrams in all: the counter of the eleventh has been
        // raised before the twelfth went out.
        for (int i = 0; i < 11; ++i) {
            // One configuration frame was read before this loop, so eleven data frames make twelve
            // datagrams from each flow.
            const std::vector<std::uint8_t> data = receiver->Receive();
            ASSERT_GE(data.size(), 2u);
            EXPECT_EQ(frame::TypeOfSync(data[1]), frame::FrameType::Data);
        }
    }
    ASSERT_TRUE(orvane.WriteLine("status"));
    // The two groups capture the datagram counts of the two flows. Requiring "0 dropped" in both
    // makes a lost datagram fail the match.
    const std::regex status(".*; UDP " + firstName +
                            " data on, ([0-9]+) datagrams, 0 dropped; UDP 127\\.0\\.0\\.1:[0-9]+ "
                            "data on, ([0-9]+) datagrams, 0 dropped$");
    const std::optional<std::string> line =
        orvane.WaitForLine([&](const std::string& l) { return l.rfind("ok ", 0) == 0; });
    ASSERT_TRUE(line);
    // The matches point into the string held by line, which therefore has to outlive them.
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(*line, counts, status)) << *line;
    // At least 11 and not an exact number, since sending goes on while the command is being
    // answered.
    EXPECT_GE(std::stoul(counts[1]), 11u);
    EXPECT_GE(std::stoul(counts[2]), 11u);
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> exit = orvane.WaitExit();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
}

// A start that must fail, with the arguments, the file content, the error and the exit code.
// Placeholders are needed because ports and file names are known only when the test runs.
struct BadInputCase {
    const char* name;
    std::vector<std::string> args;  // {port}: a free port; {busy}: a port the test holds; {file}
    std::vector<std::uint8_t> file;
    std::string error;  // the one line on standard error, with the same placeholders
    int exitCode;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

// Replaces each occurrence of key, searching from the start again after every replacement. The
// value must not contain the key, or the loop would not end. With key "{port}" and value "40000",
// "--port={port}" becomes "--port=40000".
std::string Fill(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
        text.replace(at, key.size(), value);
    }
    return text;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

// Sets up a free port, a held port and a file for each case, whether it uses them or not, and
// checks the error output, the exit code and that both ports can be opened afterwards.
TEST_P(BadInput, EndsWithOneLineAndLeavesNothingBehind) {
    const BadInputCase& c = GetParam();
    std::uint16_t freePort;
    {
        // The probe lives just for this block: it learns a free port number and gives it back
        // before the program starts.
        const Listener probe;
        ASSERT_TRUE(probe.Ok());
        freePort = probe.Port();
    }
    // Held by pointer so that it can be released in the middle of the test, before the ports are
    // checked.
    auto busy = std::make_unique<Listener>();
    ASSERT_TRUE(busy->Ok());
    const std::uint16_t busyPort = busy->Port();
    const TempFile file(c.file);
    // Applied to the arguments and to the expected error alike, so both name the same port and
    // file.
    auto fill = [&](std::string text) {
        text = Fill(std::move(text), "{port}", std::to_string(freePort));
        text = Fill(std::move(text), "{busy}", std::to_string(busyPort));
        return Fill(std::move(text), "{file}", file.Path());
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(fill(arg));
    }

    HeadlessProcess orvane(args);
    ASSERT_TRUE(orvane.Spawned());
    const std::optional<int> status = orvane.WaitExit();
    // No status means that the program did not refuse the input but went on running.
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), c.exitCode);
    // Compares the whole of standard error, so a second line or a missing line break fails the
    // case too.
    EXPECT_EQ(orvane.ErrorText(), "orvane: " + fill(c.error) + "\n");
    EXPECT_FALSE(HasLogLine(orvane.Lines(), "Simulator started"));
    // The test's own socket has to go first, or the check of busyPort below would fail because of
    // it.
    busy.reset();
    EXPECT_TRUE(Listener(freePort).Ok());
    EXPECT_TRUE(Listener(busyPort).Ok());
}

// Gives a braced list the type that the case holds. The element type makes a constant above 0xFF a
// compile error instead of a silently shortened byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> bytes) {
    return bytes;
}

// Exit code 2 goes with faults in the command line itself, whose messages end with the hint at
// --help; code 1 goes with files, addresses and ports that cannot be used. "{file}.missing"
// extends the name of the temporary file, which gives a path that was never created. The case
// names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    HeadlessRun, BadInput,
    ::testing::Values(
        BadInputCase{"UnknownOption",
                     {"--headless", "--port", "{port}", "--bogus"},
                     {},
                     "unknown option '--bogus' (see orvane --help)",
                     2},
        BadInputCase{
            "ValueOutOfRange",
            {"--headless", "--port", "{port}", "--rate", "0"},
            {},
            "--rate: 0 is not between -32768 and -1 nor between 1 and 32767 (see orvane --help)",
            2},
        BadInputCase{"CountTooLow",
                     {"--headless", "--port", "{port}", "--pmus", "0"},
                     {},
                     "--pmus: 0 is not between 1 and 139 (see orvane --help)",
                     2},
        BadInputCase{"CountTooHigh",
                     {"--headless", "--port", "{port}", "--pmus", "140"},
                     {},
                     "--pmus: 140 is not between 1 and 139 (see orvane --help)",
                     2},
        BadInputCase{"UnreadableFile",
                     {"--headless", "{file}.missing", "--port", "{port}"},
                     {},
                     "cannot read the file {file}.missing: No such file or directory",
                     1},
        BadInputCase{"FileOfAnotherVersion",
                     {"--headless", "{file}", "--port", "{port}"},
                     Bytes({0x02, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x68, 0x12, 0x00, 0x00, 0x69,
                            0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00,
                            0x40, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}),
                     "Invalid format of the file {file}",
                     1},
        BadInputCase{"ShortFile",
                     {"--headless", "{file}", "--port", "{port}"},
                     Bytes({0x01, 0x00, 0x7F, 0x00, 0x00, 0x01}),
                     "Unexpected format of the file {file}: it ends before its last value",
                     1},
        BadInputCase{"EmptyFile",
                     {"--headless", "{file}", "--port", "{port}"},
                     {},
                     "Unexpected format of the file {file}: it is empty",
                     1},
        BadInputCase{"MulticastInterfaceNotLocal",
                     {"--headless", "--port", "{port}", "--multicast", "239.255.47.13:4713",
                      "--multicast-interface", "192.0.2.77"},
                     {},
                     "Cannot send multicast on 192.0.2.77: Cannot assign requested address",
                     1},
        BadInputCase{"CountOutOfRangeInFile",
                     {"--headless", "{file}", "--port", "{port}"},
                     DocumentBytes(140, 4712),
                     "Invalid value in the file {file}: number of PMUs 140 is outside 1 to 139",
                     1},
        BadInputCase{"NanRampInFile",
                     {"--headless", "{file}", "--port", "{port}"},
                     Bytes({0x01, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x68, 0x12, 0x00, 0x00, 0x69,
                            0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00,
                            0xC0, 0x7F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}),
                     "Invalid value in the file {file}: ramp rate is not a finite number",
                     1},
        BadInputCase{"RateZeroInFile",
                     {"--headless", "{file}", "--port", "{port}"},
                     Bytes({0x01, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x68, 0x12, 0x00, 0x00, 0x69,
                            0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x40, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}),
                     "Invalid value in the file {file}: frame rate 0 is outside 1 to 32767",
                     1},
        BadInputCase{"PortInUse",
                     {"--headless", "--port", "{busy}"},
                     {},
                     "Cannot open socket {busy} for listening",
                     1}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// A harness that read the line it waited for and stopped reading: the loop
// goes on serving PDCs, and a stop signal still ends the program.
TEST(HeadlessRun, AnOutputNobodyReadsNeverStallsTheLoop) {
    // Unicast is off because this test is about TCP clients and standard output alone.
    HeadlessProcess orvane({"--headless", "--port", "0", "--no-udp"});
    ASSERT_TRUE(orvane.Spawned());
    const std::uint16_t port = WaitForPort(orvane);
    ASSERT_NE(port, 0);
    // Answers enough to fill the pipe and the program's own buffer.
    std::string commands;
    // The input is 3000 times 5 bytes, 15000 in all, while the answers are many times longer, as
    // each help command prints a text.
    for (int i = 0; i < 3000; ++i) {
        commands += "help\n";
    }
    ASSERT_TRUE(orvane.WriteLine(commands));
    // From here on the test must not read the output, since that would make room in the pipe and
    // end the condition under test.
    ASSERT_TRUE(orvane.WaitOutputFull());

    PdcClient first(port);
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(first.Send(CommandFrame(1, 5)));
    // A full configuration frame shows that the loop is not blocked in a write to standard output.
    EXPECT_EQ(first.ReadFrame().size(), 494u);
    PdcClient second(port);  // takes over from the first
    ASSERT_TRUE(second.Connected());
    ASSERT_TRUE(second.Send(CommandFrame(1, 5)));
    EXPECT_EQ(second.ReadFrame().size(), 494u);
    // Checked after the second client was served, so the takeover has already happened.
    EXPECT_TRUE(first.SeesClose());

    ASSERT_TRUE(orvane.Signal(SIGTERM));
    // The false keeps WaitExit from reading the output: the program has to end with its pipe still
    // full.
    const std::optional<int> status = orvane.WaitExit(5000, false);
    ASSERT_TRUE(status) << "still running with its output unread";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Without a display and without --headless, a build with the window runs
// headless rather than letting Qt abort.
TEST(HeadlessRun, NoDisplayRunsHeadless) {
#ifndef ORVANE_WITH_GUI
    // The skip returns from the test, so the rest does not run in such a build.
    GTEST_SKIP() << "a build without the window always runs headless";
#endif
    // These variables are removed from the child's environment, since a test run on a desktop
    // would otherwise offer a display.
    HeadlessProcess orvane({"--port", "0", "--no-udp"}, {},
                           {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    ASSERT_TRUE(orvane.Spawned());
    ASSERT_NE(WaitForPort(orvane), 0);
    ASSERT_TRUE(orvane.Signal(SIGTERM));
    const std::optional<int> status = orvane.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // Falling back is announced by one line on standard error, and nothing else may appear there.
    EXPECT_EQ(orvane.ErrorText(), "orvane: no display to open the window on: running headless\n");
}

// A background job on a terminal set to "stty tostop" gets SIGTTOU when it
// writes; the program goes on writing instead of stopping.
TEST(HeadlessRun, ABackgroundRunUnderTostopKeepsWriting) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process
    // itself.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // The other side of the terminal can be opened only after grantpt and unlockpt.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // The program will be a grandchild, whose process id only the leader learns from fork; this
    // pipe carries it back to the test.
    int pidPipe[2];
    ASSERT_EQ(::pipe2(pidPipe, O_CLOEXEC), 0);
    // The arguments are prepared before the fork so that the child has little left to do but
    // system calls. They are arrays because execve takes pointers to non-const characters.
    char binary[] = ORVANE_BINARY;
    char headless[] = "--headless", port[] = "--port", zero[] = "0", noUdp[] = "--no-udp";
    char* argv[] = {binary, headless, port, zero, noUdp, nullptr};

    // The session: a leader whose terminal is the pty, in the foreground, and
    // the program in a process group of its own, in the background.
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        ::setsid();
        // This works because setsid has just made the process a session leader without a terminal,
        // and O_NOCTTY is left out on purpose.
        const int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        termios mode{};
        ::tcgetattr(tty, &mode);
        // With TOSTOP set, the terminal sends SIGTTOU to a background group that writes to it;
        // without it such writes would simply pass.
        mode.c_lflag |= TOSTOP;
        ::tcsetattr(tty, TCSANOW, &mode);
        // Both the job and the leader call setpgid for the job, so the group is in place whichever
        // of them runs first.
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            ::execve(binary, argv, environ);
            ::_exit(127);
        }
        ::setpgid(job, job);
        [[maybe_unused]] const ssize_t n = ::write(pidPipe[1], &job, sizeof job);
        // The wait does not ask for stopped children, so a job that stops keeps the leader
        // waiting. The leader then passes on the job's exit code, or 128 if a signal ended it.
        int status = 0;
        ::waitpid(job, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
    ::close(pidPipe[1]);
    pid_t job = -1;
    // Blocks until the leader has sent the id. The test's own write end is closed before this, so
    // it cannot keep the pipe open by itself.
    ASSERT_EQ(::read(pidPipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    ::close(pidPipe[0]);

    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches the whole text each time, because the line may arrive in several pieces.
    while (seen.find(kListening) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        char buffer[1024];
        // The short timeout brings the loop back to check the deadline even if nothing is ever
        // written.
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                seen.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // Also chooses the signal below: a stopped process would leave SIGTERM pending, whereas
    // SIGKILL ends it at once, so the wait for the leader cannot hang.
    const bool wrote = seen.find(kListening) != std::string::npos;
    EXPECT_TRUE(wrote) << "stopped before its first line: " << seen;
    // A job that did stop would stop again at its next line.
    ::kill(job, wrote ? SIGTERM : SIGKILL);
    int status = 0;
    ::waitpid(leader, &status, 0);
    // The status is checked only if the line was seen; otherwise the job was killed and the leader
    // reports 128.
    EXPECT_TRUE(!wrote || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    ::close(master);
}

// Both options print their text and end with status 0 without --headless and without a stop
// signal.
TEST(HeadlessRun, HelpAndVersionNeedNoHeadlessOption) {
    HeadlessProcess help({"--help"});
    ASSERT_TRUE(help.Spawned());
    ASSERT_TRUE(help.WaitForLine("Usage: orvane --headless [OPTIONS] [FILE]"));
    HeadlessProcess version({"--version"});
    ASSERT_TRUE(version.Spawned());
    // The version macro is joined to the text at compile time, so it has to be a string literal.
    ASSERT_TRUE(version.WaitForLine("orvane " ORVANE_VERSION));
    // Pointers, because an initializer list copies its elements and HeadlessProcess cannot be
    // copied.
    for (HeadlessProcess* process : {&help, &version}) {
        const std::optional<int> status = process->WaitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

}  // namespace
