/*
 * Converts typed text into numbers or an IPv4 address, and quotes text for messages. The parsers
 * return nothing on bad input rather than a partial value, and ParseDottedAddress reads its fields
 * through ParseWholeNumber. No state is shared between calls.
 */
#include "control/ValueText.h"

#include <charconv>
#include <cmath>

namespace orvane {

std::string Quoted(std::string_view text) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "'" + std::string(...).
    constexpr char kHex[] = "0123456789abcdef";
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass for control bytes without
        // this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0x0F];
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
    constexpr std::size_t kMaxDigits = 18;  // fits std::int64_t with room to spare
    // Checking the length first keeps the sum below from overflowing; leading zeros count towards
    // the 18.
    if (text.empty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<float> ParseRealNumber(std::string_view text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also takes "inf" and "nan", and stops at the first character it can't use, hence
    // the checks on the value and on ptr.
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
    std::uint32_t address = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t dot = text.find('.');
        const bool last = field == 3;
        // The first three fields need a dot after them and the fourth must have none, so "1.2.3"
        // and "1.2.3.4.5" both fail.
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const std::string_view part = last ? text : text.substr(0, dot);
        // Three digits at most, so that "0127" is not read as 127.
        const std::optional<std::int64_t> value =
            part.size() <= 3 ? ParseWholeNumber(part) : std::nullopt;
        if (!value || *value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | static_cast<std::uint32_t>(*value);
        text = last ? std::string_view{} : text.substr(dot + 1);
    }
    return address;
}

}  // namespace orvane
