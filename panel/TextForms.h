#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How the form reads and writes numbers. Reading skips blanks around the
// number; a text that holds anything else, or whose number does not fit the
// type, gives nothing.

std::optional<int> ParseInt(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);

// A leading minus is refused.
std::optional<unsigned> ParseUInt(std::string_view text);

// Decimal notation with an optional exponent; infinities, NaN and values beyond
// the float range are refused.
std::optional<float> ParseReal(std::string_view text);

// At most 6 significant digits, in the shorter of plain and exponent notation
// (3 shows as "3", 2.5 as "2.5", 1e-05 as "1e-05").
std::string FormatReal(float value);

}  // namespace orvane
