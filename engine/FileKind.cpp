#include "engine/FileKind.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/DocumentFile.h"
#include "scenario/ScenarioFile.h"

namespace orvane {
namespace {

using nlohmann::json;

// Fields of a station file's top level (docs/station-file.md) that no
// scenario file has.
constexpr std::array<std::string_view, 10> kStationFields = {
    "pmus",    "streams", "rate",       "protocol", "idcode",
    "tcpPort", "data",    "udpAddress", "udpPort",  "leapSecond",
};
constexpr std::array<std::string_view, 2> kScenarioFields = {"events", "replay"};

bool HasAny(const json& object, std::span<const std::string_view> fields) {
    return std::ranges::any_of(
        fields, [&](std::string_view field) { return object.contains(std::string(field)); });
}

std::string_view JsonText(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a byte order mark that some editors write
    }
    return text;
}

}  // namespace

FileKindResult KindOfFile(std::span<const std::uint8_t> bytes) {
    const std::string_view text = JsonText(bytes);
    const auto first = text.find_first_not_of(" \t\r\n");
    // A document file begins with 01 00, never with a brace.
    if (first == std::string_view::npos || text[first] != '{') {
        // The version word is little-endian; a file cut short within it is a
        // document file cut short.
        const bool version = bytes.size() == 1 ? bytes[0] == (kDocumentFileVersion & 0xFF)
                             : bytes.size() >= 2
                                 ? (bytes[0] | (bytes[1] << 8)) == kDocumentFileVersion
                                 : false;
        if (bytes.empty() || bytes.size() == kDocumentFileSize || version) {
            return {FileKind::Document, {}};
        }
        return {FileKind::Unknown,
                "it is neither a JSON object nor a document file (32 bytes, version 1 first)"};
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        return {FileKind::Unknown, "not JSON: " + scenario::JsonErrorText(e)};
    }
    if (HasAny(root, kStationFields)) {
        return {FileKind::Station, {}};
    }
    if (HasAny(root, kScenarioFields)) {
        return {FileKind::Scenario, {}};
    }
    return {FileKind::Unknown,
            "its JSON object has no \"pmus\" or \"streams\" (a station file) and no \"events\" "
            "(a scenario file)"};
}

}  // namespace orvane
