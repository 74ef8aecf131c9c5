#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Strict readings of values typed on the command line or on standard input:
// the whole text must be the value, unlike the form's edits, which read a
// leading number and ignore the rest. A script that typed "47l2" meant
// something else than 47.

// Decimal digits only (no sign, no blanks), at most 18 of them.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);

// A finite real number in plain or exponent form, as a float.
std::optional<float> ParseRealNumber(std::string_view text);

// Dotted IPv4 ("127.0.0.1"): four decimal fields of 0 to 255, first field in
// the top byte of the result.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// Text as the user typed it, in single quotes, for a message line. Control
// bytes are shown as \xHH, so that a line never carries a terminal's escape
// sequence nor breaks in two; other bytes, UTF-8 included, are kept.
std::string Quoted(std::string_view text);

// The time-quality codes the control panel offers: 0 to 11, and 15 for a clock
// failure. 12 to 14 are not in its list.
constexpr bool IsOfferedTimeQuality(std::int64_t code) {
    return (code >= 0 && code <= 11) || code == 15;
}

// The output signals the control panel lists, 0 to 2.
inline constexpr std::int64_t kMaxOutputSignal = 2;

}  // namespace orvane
