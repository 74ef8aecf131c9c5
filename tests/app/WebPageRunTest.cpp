// The web page as the real program serves it over HTTP: each file with its
// type, JSON 404s for what is neither a file nor a route, and with a token the
// files still load (they hold no figures) while every route asks for it.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessProcess.h"

namespace orvane::test {
namespace {

// Runs the real program as a fleet of two streams with its HTTP API on a port the system picks,
// and holds a client for that port. The constructor starts the process, waits for the line that
// announces the HTTP address and builds the client from the port in it. If that line never comes,
// the client stays null, so a test asserts it before the first request. Each test makes its own
// run, with extra arguments where it needs a token, so the tests share no process.
struct PageRun {
    explicit PageRun(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--streams", "2", "--port", "0", "--http", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<HeadlessProcess>(args);
        const std::string http = "HTTP API on http://127.0.0.1:";
        if (const auto line =
                process->WaitForLine([&](const std::string& l) { return l.rfind(http, 0) == 0; })) {
            client = std::make_unique<httplib::Client>("127.0.0.1",
                                                       std::stoi(line->substr(http.size())));
        }
    }
    std::unique_ptr<HeadlessProcess> process;
    std::unique_ptr<httplib::Client> client;
};

TEST(WebPageRun, FilesWithTheirTypesAndJson404sForTheRest) {
    PageRun run;
    ASSERT_TRUE(run.client);
    const auto page = run.client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The page names its own script and Chart.js by relative paths, served here.
    for (const char* script : {"src=\"chart.js\"", "src=\"app.js\"", "href=\"style.css\""}) {
        EXPECT_NE(page->body.find(script), std::string::npos) << script;
    }
    // The whole body is searched, so an absolute URL fails the test even inside a comment of the
    // page.
    EXPECT_EQ(page->body.find("http://"), std::string::npos) << "the page fetches from elsewhere";
    EXPECT_EQ(page->body.find("https://"), std::string::npos) << "the page fetches from elsewhere";
    for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
             {"/app.js", "text/javascript; charset=utf-8"},
             {"/chart.js", "text/javascript; charset=utf-8"},
             {"/style.css", "text/css; charset=utf-8"}}) {
        const auto file = run.client->Get(path);
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->status, 200) << path;
        // The match is exact: a type without its charset fails.
        EXPECT_EQ(file->get_header_value("Content-Type"), type) << path;
        EXPECT_FALSE(file->body.empty()) << path;
    }
    for (const char* path : {"/nothing-here", "/api/v2/status", "/index.htm"}) {
        const auto missing = run.client->Get(path);
        ASSERT_TRUE(missing) << path;
        EXPECT_EQ(missing->status, 404) << path;
        // A body that is not JSON makes parse throw, which fails the test too.
        const auto json = nlohmann::json::parse(missing->body);
        EXPECT_EQ(json["ok"], false);
        // The message repeats the path as requested, as in "no such route: '/index.htm'".
        EXPECT_EQ(json["error"], std::string("no such route: '") + path + "'");
    }
    // The routes before the page's are still theirs.
    const auto status = run.client->Get("/api/v1/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(nlohmann::json::parse(status->body)["figures"]["streams"], 2);
}

TEST(WebPageRun, WithATokenTheFilesLoadAndTheRoutesAskForIt) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvane-web-token-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string token = "a-token-of-more-than-sixteen-characters";
    // The temporary stream closes at the end of this statement, so the token is on disk before the
    // program starts. The line end is not part of the token: the header below is accepted without
    // it.
    std::ofstream(dir / "token") << token << "\n";
    PageRun run({"--http-token-file", (dir / "token").string()});
    ASSERT_TRUE(run.client);
    for (const char* path : {"/", "/app.js", "/chart.js", "/style.css"}) {
        const auto file = run.client->Get(path);
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->status, 200) << path;
    }
    // With a token set, an unknown path answers 401, not the 404 it gets without one.
    for (const char* path : {"/api/v1/status", "/api/v1/values", "/metrics", "/nothing-here"}) {
        const auto refused = run.client->Get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 401) << path;
    }
    // Only reading the page is open: a POST to the same path needs the token.
    const auto posted = run.client->Post("/", "{}", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 401);
    const auto allowed = run.client->Get("/api/v1/status", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::test
