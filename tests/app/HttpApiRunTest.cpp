// The HTTP API of the Qt-free program on 127.0.0.1, with a real HTTP client:
// bad requests get their errors and change nothing while a PDC's stream
// keeps its schedule; the bearer token guards every route but the probes;
// /metrics speaks the Prometheus text format.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessProcess.h"
#include "app/HttpApi.h"
#include "capture/HandFrames.h"
#include "engine/Frame.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"

namespace orvane::test {
namespace {

// Each run test starts the real program as a child process, reads its two ports off its output
// lines and talks to it over HTTP. In the stream tests a PDC on a second thread collects data
// frames meanwhile, so a disturbance by a request shows in the stamps. Those frames are judged
// only once that thread is joined: neighbours must lie 1000000 / 50 = 20000 microseconds apart.
// The parameterised tests start the program with command lines it must refuse and check exit code
// and error text, and the last test calls the token comparison directly.
constexpr int kRate = 50;

// The program serving one stream with its HTTP API on a free port.
struct ApiRun {
    // Waits for the two lines that announce the ports. A line that does not come raises no error
    // here: its port stays 0, and without the HTTP line client stays null, so a test must assert
    // client before it uses it.
    explicit ApiRun(std::vector<std::string> extra = {}) {
        // The rate is spelled out here and must agree with kRate, from which the checks derive
        // their step. Port 0 lets the kernel choose free ports, so runs at the same time do not
        // collide.
        std::vector<std::string> args{"--port",   "0",       "--no-udp", "--rate",     "50",
                                      "--pacing", "aligned", "--http",   "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<HeadlessProcess>(args);
        const std::string tcp = "listening on TCP port ";
        const std::string http = "HTTP API on http://127.0.0.1:";
        // rfind with position 0 tests for a prefix. From "listening on TCP port 4712" substr drops
        // the 22 characters of the prefix and stoi reads 4712.
        if (const auto line =
                process->WaitForLine([&](const std::string& l) { return l.rfind(tcp, 0) == 0; })) {
            port = static_cast<std::uint16_t>(std::stoi(line->substr(tcp.size())));
        }
        if (const auto line =
                process->WaitForLine([&](const std::string& l) { return l.rfind(http, 0) == 0; })) {
            httpPort = static_cast<std::uint16_t>(std::stoi(line->substr(http.size())));
            // Made only once the port is known, so a client that is not null also means that the
            // HTTP API was announced.
            client = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
        }
    }

    std::unique_ptr<HeadlessProcess> process;
    std::uint16_t port = 0;
    std::uint16_t httpPort = 0;
    std::unique_ptr<httplib::Client> client;
};

// A PDC that turns data on and reads every frame on a thread of its own,
// until Stop hands the frames over.
class GridWatch {
  public:
    // The command goes out before the thread starts; from then on only the reader touches m_pdc,
    // which therefore needs no lock.
    explicit GridWatch(std::uint16_t port) : m_pdc(port) {
        m_started = m_pdc.Send(CommandFrame(1, 2));
        m_reader = std::thread([this] {
            while (!m_done) {
                std::vector<std::uint8_t> f = m_pdc.ReadFrame(2000);
                // An empty frame ends the reader for good. WaitFor then runs into its deadline,
                // and the checks on the frames show the shortage.
                if (f.empty()) {
                    return;
                }
                m_frames.push_back(std::move(f));
                // Counted after the frame is stored, so m_read is never ahead of m_frames.
                ++m_read;
            }
        });
    }
    // Covers a test that leaves early on a failed assertion: destroying a std::thread that is
    // still joinable would terminate the whole test program. After StopAfter the thread is joined
    // already, hence the check. The join lasts until the read in progress returns.
    ~GridWatch() {
        m_done = true;
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }
    // The reader's lambda holds this, so the object must stay where it was built; deleting the
    // copies also keeps the compiler from supplying moves.
    GridWatch(const GridWatch&) = delete;
    GridWatch& operator=(const GridWatch&) = delete;

    // True once the command to turn data on was sent; it does not say that a frame has come.
    bool Started() const { return m_started; }

    // Waits for n frames more than have been read.
    void WaitFor(std::size_t n) {
        // Counts from the moment of the call, so frames read earlier do not shorten the wait.
        const std::size_t before = m_read;
        // Gives up after ten seconds without telling the caller, who has to notice from the frames
        // or the status that too few came.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_read < before + n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Waits for n frames more, then stops reading.
    std::vector<std::vector<std::uint8_t>> StopAfter(std::size_t n) {
        WaitFor(n);
        // The reader looks at the flag only between reads, so the result may hold a frame or more
        // beyond n.
        m_done = true;
        // Must come before the frames are handed over, since the reader may still be adding to
        // them. It also limits StopAfter to one call per object: joining a second time throws.
        m_reader.join();
        return std::move(m_frames);
    }

  private:
    PdcClient m_pdc;
    bool m_started = false;
    std::atomic<bool> m_done{false};
    std::atomic<std::size_t> m_read{0};               // for the test's thread to watch
    std::vector<std::vector<std::uint8_t>> m_frames;  // the reader's until it is joined
    std::thread m_reader;
};

// A frame's stamp in microseconds (TIME_BASE 1,000,000).
std::int64_t StampUs(const std::vector<std::uint8_t>& f) {
    // Widened to 64 bits before the multiplication, which would overflow 32. The mask drops the
    // top byte of the second word, which holds the time quality and not the fraction: second
    // 1700000000 with fraction 20000 gives 1700000000020000.
    return std::int64_t{frame::GetU32(&f[frame::kSocOffset])} * 1000000 +
           (frame::GetU32(&f[frame::kSocOffset + 4]) & 0xFFFFFF);
}

// Every report of the aligned grid, in order: no gap, no repeat.
void ExpectEveryReport(const std::vector<std::vector<std::uint8_t>>& frames) {
    // Without this an empty or very short list would pass, as the loop would have little or
    // nothing to compare.
    ASSERT_GT(frames.size(), static_cast<std::size_t>(kRate));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // At 50 frames a second the step is 20000; a repeated frame gives 0 and a single lost one
        // 40000. The assertion leaves only this helper, so the calling test goes on.
        ASSERT_EQ(StampUs(frames[i]) - StampUs(frames[i - 1]), 1000000 / kRate)
            << "frame " << i << " of " << frames.size();
    }
}

// One row of the table below. The name appears only in failure messages, and the body is sent only
// when the method is not GET.
struct BadRequest {
    const char* name;
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* error;  // found in the JSON answer's error
};

TEST(HttpApiRun, BadRequestsGetTheirErrorsAndChangeNothingWhileTheStreamKeepsItsSchedule) {
    ApiRun run;
    ASSERT_TRUE(run.client);
    GridWatch watch(run.port);
    ASSERT_TRUE(watch.Started());
    // The status tells where a request fails: 400 for a body that does not fit the command, 404
    // for an unknown route or stream, 405 for the wrong method, 409 for a well-formed command that
    // the stream cannot carry out, such as a flag on PMU 2, and 413 for a body of 10 << 20 =
    // 10485760 bytes.
    const std::vector<BadRequest> requests = {
        {"MalformedJson", "POST", "/api/v1/flag", "{bad", 400, "not valid JSON"},
        {"UnknownRoute", "GET", "/api/v1/reboot", "", 404, "no such route"},
        {"UnknownPath", "GET", "/admin", "", 404, "no such route"},
        {"UnknownField", "POST", "/api/v1/flag",
         R"({"pmu": 1, "flag": "data-error", "on": true, "extra": 1})", 400,
         "'extra' is not a field of flag (pmu, flag, on)"},
        {"MissingField", "POST", "/api/v1/flag", R"({"pmu": 1, "on": true})", 400, "flag: missing"},
        {"WrongType", "POST", "/api/v1/data", R"({"on": "yes"})", 400,
         "on: expected true or false"},
        {"OutOfRange", "POST", "/api/v1/unlocked", R"({"pmu": 1, "value": 4})", 400,
         "value: unlocked time '4' is not between 0 and 3"},
        {"NoSuchPmu", "POST", "/api/v1/flag", R"({"pmu": 2, "flag": "pmu-error", "on": true})", 409,
         "there is no PMU 2"},
        {"NoSuchStream", "POST", "/api/v1/streams/3/data", R"({"on": false})", 404,
         "'3' is not a stream of this process"},
        {"WrongMethod", "GET", "/api/v1/data", "", 405, "data takes POST"},
        {"NotAnObject", "POST", "/api/v1/signal", "[2]", 400, "expected a JSON object"},
        {"TenMegabytes", "POST", "/api/v1/time-quality", std::string(10 << 20, ' '), 413,
         "larger than"},
    };
    for (const BadRequest& r : requests) {
        const auto result = std::string(r.method) == "GET"
                                ? run.client->Get(r.path)
                                : run.client->Post(r.path, r.body, "application/json");
        // A false result means that no HTTP answer came at all, so nothing below could be read
        // from it.
        ASSERT_TRUE(result) << r.name;
        EXPECT_EQ(result->status, r.status) << r.name << ": " << result->body;
        EXPECT_NE(result->body.find("\"ok\":false"), std::string::npos) << r.name;
        EXPECT_NE(result->body.find(r.error), std::string::npos) << r.name << ": " << result->body;
    }
    // The status text shows the values that the refused requests aimed at: data still on, time
    // quality 0 and a STAT word with no flag set.
    const auto status = run.client->Get("/api/v1/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_NE(status->body.find("data on, "), std::string::npos) << status->body;
    EXPECT_NE(status->body.find("time-quality 0, signal 0, PMU.001 STAT 0x0000"), std::string::npos)
        << status->body;
    // A second more of frames.
    ExpectEveryReport(watch.StopAfter(kRate));
}

// Connections that send nothing, or stop inside their header, cost the server
// no thread: another client is answered while they all still wait, each of
// them gets 408 when its time is up, and the stream keeps its schedule.
TEST(HttpApiRun, IdleAndSlowClientsHoldUpNeitherOtherClientsNorTheStream) {
    ApiRun run;
    ASSERT_TRUE(run.client);
    GridWatch watch(run.port);
    ASSERT_TRUE(watch.Started());
    // Each connection takes a descriptor on both sides, so 520 of them must fit under the
    // open-file limits of this process and of the server.
    constexpr std::size_t kIdle = 500;
    constexpr std::size_t kSlow = 20;
    std::vector<int> waiting;
    for (std::size_t i = 0; i < kIdle + kSlow; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(run.httpPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << i;
        waiting.push_back(fd);
        // The first 500 stay silent; the last 20 stop in the middle of a header name, so the blank
        // line that ends a header never arrives.
        if (i >= kIdle) {
            const std::string part = "POST /api/v1/data HTTP/1.1\r\nHost: x\r\nContent-Le";
            ASSERT_EQ(::send(fd, part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
        }
    }
    const auto status = run.client->Get("/api/v1/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    // None of the waiting connections has been answered yet: the request did
    // not wait for their read timeouts.
    std::size_t answered = 0;
    for (const int fd : waiting) {
        pollfd p{fd, POLLIN, 0};
        // A timeout of 0 only looks and does not wait. A connection that the server had closed
        // would be readable too, and so counts as answered.
        answered += ::poll(&p, 1, 0) == 1 ? 1 : 0;
    }
    EXPECT_EQ(answered, 0u);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        std::string reply;
        char buffer[512];
        // Collects the answer until the server closes, an error occurs or nothing comes for 20
        // seconds. The sockets are read one after another; an answer that arrives meanwhile waits
        // in the kernel's buffer.
        for (;;) {
            pollfd p{waiting[i], POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1) {
                break;
            }
            const ssize_t n = ::recv(waiting[i], buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        // A connection closed without an answer leaves reply empty; rfind then gives npos, not 0,
        // and the check fails as it should.
        EXPECT_EQ(reply.rfind("HTTP/1.1 408 ", 0), 0u) << i << ": " << reply;
        ::close(waiting[i]);
    }
    // The watch has been reading since before the first connection, so the check covers the whole
    // wait for the 408 answers and a second more.
    ExpectEveryReport(watch.StopAfter(kRate));
}

// A scenario comes in the request body and plays on the stream: its drop
// takes ten reports from the PDC; start plays it afresh, clear ends it. A
// PDC's own route reports it. Replay files are read only from inside the
// --http-files folder, and no error shows what a file holds.
TEST(HttpApiRun, ScenariosComeInTheBodyAndTheirFilesOnlyFromTheFilesFolder) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time apart.
    const fs::path folder =
        fs::temp_directory_path() / ("orvane-files-" + std::to_string(::getpid()));
    fs::create_directories(folder / "inside");
    // Both CSV files hold the same marker, so an error that quotes from either of them is caught
    // by one search.
    std::ofstream(folder / "inside" / "bad.csv") << "secret-content-xyz\n";
    std::ofstream(folder / "outside.csv") << "secret-content-xyz\n";
    // The link's name looks like a plain file inside the folder; only following it shows that it
    // leads outside.
    fs::create_symlink(folder / "outside.csv", folder / "inside" / "link.csv");
    {
        // Two flows with data frames: the refusal lists them, for a local
        // user only.
        PcapWriter pcap((folder / "inside" / "two.pcap").string());
        // The braces end the writer's life before the program starts, so the program never meets a
        // capture that is still being written. Each flow gets a configuration frame and a data
        // frame, one flow over TCP and one over UDP.
        const HandPmu pmu{"TWO", 0x000F, {1}, {}, 0, false};
        const BlockWriter block = BlockWriter().Float(1).Float(0).Float(60).Float(0);
        pcap.TcpSegment(4712, 50000, HandConfig(5, 1700000000, 1000, 10, {pmu}));
        pcap.TcpSegment(4712, 50000, HandData(5, 1700000000, 0, {block}));
        pcap.UdpDatagram(4713, 4714, HandConfig(6, 1700000000, 1000, 10, {pmu}));
        pcap.UdpDatagram(4713, 4714, HandData(6, 1700000000, 0, {block}));
    }
    // The folder has to exist by now: the program refuses to start when --http-files names
    // something that is not a folder.
    ApiRun run({"--http-files", (folder / "inside").string()});
    ASSERT_TRUE(run.client);
    GridWatch watch(run.port);
    ASSERT_TRUE(watch.Started());

    const auto post = [&](const std::string& body) {
        return run.client->Post("/api/v1/scenario", body, "application/json");
    };
    // Pastes the name into the JSON without escaping it, so it must hold no quote or backslash.
    const auto replay = [](const std::string& file) {
        return R"({"action": "load", "scenario": {"events": [], "replay": [{"pmu": 1, "file": ")" +
               file + R"("}]}})";
    };
    struct Refused {
        std::string file;
        const char* error;
    };
    // The first two names are refused as written and the third for where its link leads; the last
    // two lie inside the folder and fail on what the files hold.
    for (const Refused& r : {Refused{"../outside.csv", "is not taken"},
                             Refused{(folder / "outside.csv").string(), "not an absolute path"},
                             Refused{"link.csv", "leads out of the --http-files folder"},
                             Refused{"bad.csv", "bad.csv"},
                             Refused{"two.pcap", "two.pcap: 2 flows carry data frames"}}) {
        const auto result = post(replay(r.file));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 409) << r.file << ": " << result->body;
        EXPECT_NE(result->body.find(r.error), std::string::npos) << r.file << ": " << result->body;
        EXPECT_EQ(result->body.find("secret-content"), std::string::npos) << result->body;
        // The answer may tell how many flows the capture has, but not their addresses.
        EXPECT_EQ(result->body.find("127.0.0.1:4712"), std::string::npos) << result->body;
        // The row with the absolute path sends the folder's name itself, so its answer may repeat
        // it; the others must not reveal where the folder lies.
        if (r.file.find(folder.string()) == std::string::npos) {
            EXPECT_EQ(result->body.find(folder.string()), std::string::npos) << result->body;
        }
    }

    const auto loaded = post(
        R"({"action": "load", "scenario": {"events": [{"at": 1, "kind": "drop", "pmu": "all", "count": 10}]}})");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, 200) << loaded->body;
    // Polls the status until the number of fired events shows up, or gives false after ten
    // seconds. A request that fails counts as not yet.
    const auto fired = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto status = run.client->Get("/api/v1/streams/0/status");
            if (status &&
                status->body.find("\"fired\":" + std::to_string(n)) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(fired(1));
    // The drop over, half a second on.
    watch.WaitFor(kRate / 2);
    // The watch is the only PDC connected, so it is number 1 and number 2 must give 404.
    const auto pdc = run.client->Get("/api/v1/streams/0/pdcs/1");
    ASSERT_TRUE(pdc);
    EXPECT_EQ(pdc->status, 200) << pdc->body;
    EXPECT_NE(pdc->body.find("\"pdc\":{\"bytes\":"), std::string::npos) << pdc->body;
    EXPECT_NE(pdc->body.find("\"data\":true"), std::string::npos) << pdc->body;
    const auto noPdc = run.client->Get("/api/v1/streams/0/pdcs/2");
    ASSERT_TRUE(noPdc);
    EXPECT_EQ(noPdc->status, 404) << noPdc->body;

    const auto cleared = post(R"({"action": "clear"})");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->status, 200) << cleared->body;
    // With the scenario cleared there is nothing left to start, so the 409 shows that clear
    // removed it and did not just stop it.
    const auto none = post(R"({"action": "start"})");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 409) << none->body;

    // Ten reports missing, once: the drop, and nothing else.
    std::vector<std::vector<std::uint8_t>> frames = watch.StopAfter(kRate);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (const std::int64_t step = StampUs(frames[i]) - StampUs(frames[i - 1]);
            step != 1000000 / kRate) {
            gaps.push_back(step);
        }
    }
    // Ten missing reports leave eleven steps between the neighbours: 11 * 1000000 / 50 = 220000.
    // Comparing the whole list also fails on a second gap, on a repeat, whose step is 0, and on a
    // drop that never happened.
    EXPECT_EQ(gaps, std::vector<std::int64_t>{11 * 1000000 / kRate});
    fs::remove_all(folder);
}

TEST(HttpApiRun, TheTokenGuardsEveryRouteButTheProbes) {
    const std::string token = "s3cret-token-of-32-characters-xx";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvane-token-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program reads it. The requests below send the token without the line end, which must
    // therefore not count as part of it.
    std::ofstream(file) << token << "\n";
    ApiRun run({"--http-token-file", file.string()});
    ASSERT_TRUE(run.client);
    // Sent without an Authorization header although a token is set.
    for (const char* probe : {"/healthz", "/readyz"}) {
        const auto result = run.client->Get(probe);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << probe;
    }
    // No header, a wrong token, the right one with a character too many, and the right one under
    // another scheme.
    for (const std::string& sent :
         {std::string(), std::string("Bearer wrong"), "Bearer " + token + "x", "Basic " + token}) {
        httplib::Headers headers;
        // The empty case leaves the header out altogether; it does not send an empty one.
        if (!sent.empty()) {
            headers.emplace("Authorization", sent);
        }
        for (const char* path : {"/api/v1/status", "/metrics"}) {
            const auto result = run.client->Get(path, headers);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 401) << path << " with '" << sent << "'";
            EXPECT_EQ(result->body.find(token), std::string::npos);
        }
    }
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    const auto status = run.client->Get("/api/v1/status", bearer);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200) << status->body;
    const auto metrics = run.client->Get("/metrics", bearer);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4");
    // The count of frames sent keeps changing, so its line is checked only up to the value. No PDC
    // connects in this test, so that gauge must read 0.
    for (const char* line :
         {"# TYPE orvane_frames_sent_total counter\n", "orvane_frames_sent_total{stream=\"0\"} ",
          "# TYPE orvane_pdcs_connected gauge\n", "orvane_pdcs_connected{stream=\"0\"} 0\n"}) {
        EXPECT_NE(metrics->body.find(line), std::string::npos) << line;
    }
    std::filesystem::remove(file);
    // The token never reaches the output.
    ASSERT_TRUE(run.process->Signal(SIGTERM));
    // Waiting for the exit first brings the lines printed during shutdown into the search.
    ASSERT_TRUE(run.process->WaitExit());
    for (const std::string& line : run.process->Lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
}

struct Refusal {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> args;
    // In the rows below, 2 stands for a command line that is wrong in itself and 1 for one whose
    // file or folder cannot be used.
    int exit;
    const char* error;
};

// Empty, as it only carries the row to TEST_P.
class HttpRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HttpRefusal, NothingStarts) {
    HeadlessProcess process(GetParam().args);
    const std::optional<int> status = process.WaitExit();
    // No signal is sent, so the program has to end by itself, and WIFEXITED rules out a crash. The
    // status is tested before it is dereferenced.
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), GetParam().exit);
    EXPECT_NE(process.ErrorText().find(GetParam().error), std::string::npos) << process.ErrorText();
}

// The lambda turns a row's name into the test's, as in
// Lines/HttpRefusal.NothingStarts/NotAnAddress.
INSTANTIATE_TEST_SUITE_P(
    Lines, HttpRefusal,
    ::testing::Values(
        Refusal{"OtherThanLoopbackWithoutToken",
                {"--port", "0", "--http", "0.0.0.0:0"},
                2,
                "--http 0.0.0.0: an address other than loopback (127.x.x.x) needs "
                "--http-token-file"},
        Refusal{"TokenFileAlone",
                {"--port", "0", "--http-token-file", "/nonexistent"},
                2,
                "--http-token-file needs --http"},
        Refusal{"FilesFolderAlone",
                {"--port", "0", "--http-files", "/tmp"},
                2,
                "--http-files needs --http"},
        Refusal{"FilesNotAFolder",
                {"--port", "0", "--http", "127.0.0.1:0", "--http-files", "/nonexistent"},
                1,
                "--http-files /nonexistent: not a folder"},
        Refusal{"MissingTokenFile",
                {"--port", "0", "--http", "127.0.0.1:0", "--http-token-file", "/nonexistent"},
                1,
                "--http-token-file /nonexistent: cannot be read"},
        Refusal{"NotAnAddress", {"--http", "localhost:80"}, 2, "is not ADDR:PORT"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pairs differ in the last byte only, or in length only. A comparison that stopped at the end
// of the shorter string would wrongly accept "abcdefg" for "abcdefgh", and an empty string for
// "a".
TEST(SameToken, ComparesEveryByte) {
    EXPECT_TRUE(SameToken("abcdefgh", "abcdefgh"));
    EXPECT_FALSE(SameToken("abcdefgh", "abcdefgx"));
    EXPECT_FALSE(SameToken("abcdefgh", "abcdefg"));
    EXPECT_FALSE(SameToken("", "a"));
    EXPECT_TRUE(SameToken("", ""));
}

}  // namespace
}  // namespace orvane::test
