#pragma once

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

#include "scenario/Event.h"

namespace orvane::scenario {

// A scenario that cannot be used; what() names the file, the place in it (a
// JSON path such as /events/2/delta_hz, or a line and column) and what was
// expected there.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a scenario file's text. fileName only appears in error messages.
Scenario ParseScenario(std::string_view text, std::string_view fileName);

// What a JSON parser's exception (nlohmann::json::exception) says, without its "[json.exception...]
// " tag: "parse error at line L, column C: ...", or a number too large for a double. Every JSON
// file reader words its refusals with it.
std::string JsonErrorText(const std::exception& error);

// Reads the scenario object at jsonPath of an already parsed document, e.g.
// the "scenario" member of a station file.
Scenario ReadScenarioJson(const nlohmann::json& object, std::string_view fileName,
                          std::string_view jsonPath);

// Reads and parses a file.
Scenario LoadScenarioFile(const std::string& path);

// "2026-12-17T06:30:00Z" or with a fraction of a second ("...:00.250Z"), UTC,
// years 1970 to 2200: nanoseconds since 1970; nullopt for anything else.
std::optional<std::int64_t> ParseUtcInstant(std::string_view text);

}  // namespace orvane::scenario
