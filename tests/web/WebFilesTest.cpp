// The page's files as the program serves them: the bytes of the files in the
// source tree and of Debian's Chart.js, each with its content type; no file
// for any other path.

#include "web/WebFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes as they are on disk. A path that can't be opened yields an empty
// string and no error, which is why the test asserts that the result isn't empty before comparing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct FileCase {
    const char* name;
    const char* path;
    const char* contentType;
    std::string source;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its short name and
// not a dump of the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class WebFileLookup : public ::testing::TestWithParam<FileCase> {};

TEST_P(WebFileLookup, ServesTheFileWithItsType) {
    const FileCase& c = GetParam();
    const orvane::web::WebFile* file = orvane::web::FindWebFile(c.path);
    // A fatal assertion, because the lines below dereference the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->contentType, c.contentType);
    const std::string expected = ReadFile(c.source);
    ASSERT_FALSE(expected.empty()) << c.source;
    EXPECT_EQ(file->bytes, expected);
}

const std::string kWeb = std::string(ORVANE_SOURCE_DIR) + "/web/";

// Root and Index expect the same source, which pins the "/" alias.
INSTANTIATE_TEST_SUITE_P(
    Files, WebFileLookup,
    ::testing::Values(
        FileCase{"Root", "/", "text/html; charset=utf-8", kWeb + "index.html"},
        FileCase{"Index", "/index.html", "text/html; charset=utf-8", kWeb + "index.html"},
        FileCase{"Script", "/app.js", "text/javascript; charset=utf-8", kWeb + "app.js"},
        FileCase{"Style", "/style.css", "text/css; charset=utf-8", kWeb + "style.css"},
        FileCase{"Chart", "/chart.js", "text/javascript; charset=utf-8", ORVANE_CHARTJS}),
    [](const auto& info) { return std::string(info.param.name); });

// The match is exact: case, a trailing slash, a doubled slash and a query string each make a path
// miss, so "/app.js?x=1" finds nothing although "/app.js" does.
TEST(WebFileMissing, NoFileForOtherPaths) {
    for (const char* path : {"", "/api/v1/status", "/metrics", "/healthz", "/index.htm", "/APP.JS",
                             "/web/app.js", "//", "/app.js/", "/app.js?x=1"}) {
        EXPECT_EQ(orvane::web::FindWebFile(path), nullptr) << path;
    }
}

}  // namespace
