#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvane {

// The kinds of file the window opens, told apart by their content alone, so
// that a file passed on the command line (by a file manager or a launcher)
// opens as the menu command for its kind would open it, whatever its name.
enum class FileKind {
    Document,  // the 32-byte document file (or an empty one, which changes nothing)
    Station,   // a JSON station file
    Scenario,  // a JSON scenario file
    Unknown,
};

struct FileKindResult {
    FileKind kind;
    std::string strWhy;  // for Unknown: what the content is instead
};

// A JSON object is a station file when it has a field only a station file
// has ("pmus", "streams", "rate" ...), a scenario file when it has "events"
// or "replay"; either is then refused by its own reader if flawed. Other
// bytes that begin with the document file's version word, or are exactly its
// size, or none at all, are a document file, likewise.
FileKindResult KindOfFile(std::span<const std::uint8_t> bytes);

}  // namespace orvane
