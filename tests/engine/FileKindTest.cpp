// The window tells a document, station and scenario file apart by content:
// each example file of the documentation as its own reader takes it, and
// bytes of other kinds, refused with the reason.
#include "engine/FileKind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/StationFile.h"
#include "scenario/ScenarioFile.h"

using namespace orvane;

namespace {

std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct KindCase {
    const char* name;
    std::string bytes;
    FileKind kind;
    const char* why;  // the start of the reason, for Unknown
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// "01 00 7F" as the bytes it spells.
std::string FromHex(const char* hex) {
    std::string bytes;
    std::istringstream in(hex);
    unsigned byte = 0;
    while (in >> std::hex >> byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

class FileKindOf : public ::testing::TestWithParam<KindCase> {};

}  // namespace

TEST_P(FileKindOf, Content) {
    const KindCase& c = GetParam();
    const FileKindResult result = KindOfFile(BytesOf(c.bytes));
    EXPECT_EQ(result.kind, c.kind);
    if (c.kind == FileKind::Unknown) {
        EXPECT_EQ(result.strWhy.rfind(c.why, 0), 0u) << result.strWhy;
    } else {
        EXPECT_EQ(result.strWhy, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FileKindOf,
    ::testing::Values(
        KindCase{"Empty", "", FileKind::Document, ""},
        KindCase{"Document",
                 FromHex("01 00 7F 00 00 01 68 12 00 00 69 12 00 00 07 00 00 00 1E 00 00 00 40 "
                         "40 00 00 80 3F 00 00 00 00"),
                 FileKind::Document, ""},
        // Its own reader tells the user of the version it cannot read.
        KindCase{"DocumentOfAnotherVersion",
                 FromHex("02 00 7F 00 00 01 68 12 00 00 69 12 00 00 07 00 00 00 1E 00 00 00 40 "
                         "40 00 00 80 3F 00 00 00 00"),
                 FileKind::Document, ""},
        KindCase{"DocumentCutShort", FromHex("01 00 7F 00 00 01 68 12 00 00"), FileKind::Document,
                 ""},
        KindCase{"DocumentOfOneByte", FromHex("01"), FileKind::Document, ""},
        KindCase{"Station", R"({"rate": 30, "pmus": []})", FileKind::Station, ""},
        KindCase{"Fleet", "\n  {\"streams\": [{\"rate\": 50}]}", FileKind::Station, ""},
        KindCase{"StationWithByteOrderMark", "\xEF\xBB\xBF{\"pmus\": []}", FileKind::Station, ""},
        // A scenario held in a station file does not make the file a scenario.
        KindCase{"StationHoldingAScenario", R"({"scenario": {"events": []}, "pmus": []})",
                 FileKind::Station, ""},
        KindCase{"Scenario", R"({"events": []})", FileKind::Scenario, ""},
        KindCase{"ReplayScenario", R"({"replay": [{"pmu": 1, "file": "a.csv"}]})",
                 FileKind::Scenario, ""},
        // 32 bytes of JSON are JSON, not a document file.
        KindCase{"ScenarioOf32Bytes", R"({"events": [], "note": "abcdef"})", FileKind::Scenario,
                 ""},
        KindCase{"BrokenJson", "{\"pmus\": [}", FileKind::Unknown,
                 "not JSON: parse error at line 1, column 11"},
        KindCase{"OtherJsonObject", R"({"name": "bay 3"})", FileKind::Unknown,
                 "its JSON object has no \"pmus\""},
        KindCase{"JsonArray", "[1, 2]", FileKind::Unknown, "it is neither a JSON object"},
        KindCase{"Text", "PMU list for bay 3\n", FileKind::Unknown,
                 "it is neither a JSON object nor a document file"},
        KindCase{"PngImage", FromHex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D"), FileKind::Unknown,
                 "it is neither a JSON object nor a document file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every JSON example of the documentation is taken for what its own reader
// reads it as.
TEST(FileKindOfExamples, EachIsWhatItsReaderTakesItFor) {
    int seen = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(ORVANE_SOURCE_DIR "/docs/examples")) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        const std::string text = ReadAll(entry.path());
        StationFile station;
        std::string error;
        FileKind expected = FileKind::Unknown;
        if (ReadStationFile(text, station, error)) {
            expected = FileKind::Station;
        } else {
            try {
                scenario::ParseScenario(text, entry.path().filename().string());
                expected = FileKind::Scenario;
            } catch (const scenario::ScenarioError& e) {
                ADD_FAILURE() << entry.path() << " is read by neither reader: " << e.what();
            }
        }
        EXPECT_EQ(KindOfFile(BytesOf(text)).kind, expected) << entry.path();
        ++seen;
    }
    EXPECT_GE(seen, 22);  // 4 station files and 18 scenario files
}
