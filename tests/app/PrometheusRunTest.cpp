// A real Prometheus (the Debian package's) scrapes the program's /metrics:
// it accepts the text format, and its own query API gives the stream's rate
// of frames and reads the lateness histogram.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"

// POSIX leaves this declaration to the program; the child is started with the test's own
// environment.
extern char** environ;

namespace orvane::test {
namespace {

// Sets the program's rate, the rate expected of the query and the lateness bound of 1/50 s, 20 ms.
constexpr int kRate = 50;

// Prometheus on a free port of 127.0.0.1, scraping target once a second,
// its log in a file of its folder.
class Prometheus {
  public:
    // Writes the configuration, then starts the server without waiting until it listens. A failed
    // start does not throw: m_pid is -1, WaitPort returns nothing and the destructor has no
    // process to stop.
    Prometheus(const std::filesystem::path& folder, std::uint16_t target) : m_folder(folder) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child can read it.
        std::ofstream(folder / "prometheus.yml")
            << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
               "scrape_configs:\n  - job_name: orvane\n    static_configs:\n"
               "      - targets: ['127.0.0.1:"
            << target << "']\n";
        std::vector<std::string> args{"prometheus",
                                      "--config.file=" + (folder / "prometheus.yml").string(),
                                      "--storage.tsdb.path=" + (folder / "data").string(),
                                      "--web.listen-address=127.0.0.1:0"};
        // argv points into the strings of args, which must not change or go away before the spawn;
        // the list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string log = (folder / "prometheus.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Standard error goes to the file WaitPort searches. O_TRUNC empties a log left in the
        // folder, whose old port would otherwise be found.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (::posix_spawnp(&m_pid, "prometheus", &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Prometheus() {
        // With -1, kill would signal every process it may and waitpid would take any child. The
        // wait also ensures that the server has ended before the test removes its folder.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would stop and reap the same process twice.
    Prometheus(const Prometheus&) = delete;
    Prometheus& operator=(const Prometheus&) = delete;

    // The port it listens on, read from its log.
    std::optional<std::uint16_t> WaitPort() {
        const std::regex listening(R"re(msg="Listening on" address=127\.0\.0\.1:(\d+))re");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends at once if the start failed, otherwise polls for about 20 s at most.
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            // Read afresh each time; a file not there yet gives an empty text, which does not
            // match.
            std::ifstream in(m_folder / "prometheus.log");
            std::stringstream text;
            text << in.rdbuf();
            const std::string log = text.str();
            if (std::smatch m; std::regex_search(log, m, listening)) {
                return static_cast<std::uint16_t>(std::stoi(m[1].str()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    std::string Log() const {
        std::ifstream in(m_folder / "prometheus.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

// The value of an instant query with one result, or nothing.
std::optional<double> Query(httplib::Client& client, const std::string& query) {
    const auto result =
        client.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
    if (!result || result->status != 200) {
        return std::nullopt;
    }
    // With false, a malformed body gives a discarded value instead of an exception.
    const nlohmann::json json = nlohmann::json::parse(result->body, nullptr, false);
    if (json.is_discarded() || json.value("status", "") != "success") {
        return std::nullopt;
    }
    const auto& found = json["data"]["result"];
    // A series not scraped yet gives an empty list, so the caller can ask again; several results
    // would leave it open which one is meant.
    if (!found.is_array() || found.size() != 1) {
        return std::nullopt;
    }
    // A sample is a time and a value written as a string: [1700000000, "50"] gives 50.0.
    return std::stod(found[0]["value"][1].get<std::string>());
}

TEST(PrometheusRun, ScrapesTheMetricsAndFindsTheRateOfTheStream) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("orvane-prometheus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // Prometheus is declared later in this block, so it is stopped before the program's object
        // is destroyed, and the block ends before the folder is removed.
        HeadlessProcess process({"--port", "0", "--no-udp", "--rate", std::to_string(kRate),
                                 "--pacing", "aligned", "--http", "127.0.0.1:0"});
        const std::string tcp = "listening on TCP port ";
        const std::string http = "HTTP API on http://127.0.0.1:";
        const auto tcpLine =
            process.WaitForLine([&](const std::string& l) { return l.rfind(tcp, 0) == 0; });
        const auto httpLine =
            process.WaitForLine([&](const std::string& l) { return l.rfind(http, 0) == 0; });
        ASSERT_TRUE(tcpLine && httpLine);
        PdcClient pdc(static_cast<std::uint16_t>(std::stoi(tcpLine->substr(tcp.size()))));
        ASSERT_TRUE(pdc.Send(CommandFrame(1, 2)));
        Prometheus prometheus(folder,
                              static_cast<std::uint16_t>(std::stoi(httpLine->substr(http.size()))));
        const std::optional<std::uint16_t> port = prometheus.WaitPort();
        ASSERT_TRUE(port) << prometheus.Log();
        httplib::Client client("127.0.0.1", *port);

        // Prometheus divides a rate by the whole window, so the window must lie
        // inside the scraped time: nine scrapes in 9 s or more, then a rate
        // over the last 6 s.
        const std::string series = "orvane_frames_sent_total{stream=\"0\"}";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::optional<double> samples;
        while (std::chrono::steady_clock::now() < deadline) {
            samples = Query(client, "count_over_time(" + series + "[9s])");
            if (samples && *samples >= 9) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // The loop also ends at its deadline, so the count is checked again.
        ASSERT_TRUE(samples && *samples >= 9) << prometheus.Log();
        // up is 1 when the last scrape succeeded; a query without a result compares unequal to 1.0
        // and fails too.
        EXPECT_EQ(Query(client, "up{job=\"orvane\"}"), 1.0);
        const std::optional<double> rate = Query(client, "rate(" + series + "[6s])");
        ASSERT_TRUE(rate);
        // A counter that grows by 300 in 6 s gives 50; the leeway of 2 % accepts 49 to 51.
        EXPECT_NEAR(*rate, kRate, kRate * 0.02);
        // The histogram reads as one: half the frames went out within the
        // period of the stream.
        const std::optional<double> median =
            Query(client, "histogram_quantile(0.5, orvane_frame_lateness_seconds_bucket)");
        ASSERT_TRUE(median);
        // Without observations the quantile is NaN, which fails both comparisons.
        EXPECT_GE(*median, 0.0);
        EXPECT_LT(*median, 1.0 / kRate);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvane::test
