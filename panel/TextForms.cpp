/*
 * Turns the text of form fields into numbers, and floats back into text. Each parser first splits
 * off leading blanks and one sign, then reads the rest as an unsigned value; the signed forms
 * apply the sign last. Every failure gives an empty optional, so a caller cannot tell a malformed
 * text from a number out of range.
 */
#include "panel/TextForms.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace orvane {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct SignedText {
    bool negative = false;
    std::string_view rest;
};

// Takes at most one sign and skips no blanks after it, so "- 5" and "--5" leave a rest that starts
// with no digit, which the parsers refuse. The rest points into the caller's text and must not
// outlive it.
SignedText SplitSign(std::string_view text) {
    const std::size_t start = text.find_first_not_of(kBlanks);
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    SignedText result;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        result.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    result.rest = text;
    return result;
}

bool OnlyBlanks(std::string_view text) {
    return text.find_first_not_of(kBlanks) == std::string_view::npos;
}

// The digits of text as a magnitude, or nothing when there are none, when
// anything but blanks follows them ("47x12" is not port 47), or when the
// magnitude exceeds limit.
std::optional<std::uint64_t> Magnitude(std::string_view text, std::uint64_t limit) {
    if (text.empty() || !IsDigit(text.front())) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!IsDigit(c)) {
            if (!OnlyBlanks(text.substr(i))) {
                return std::nullopt;
            }
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the magnitude cannot wrap. With limit 2147483647 and
        // 214748364 read so far, a digit 7 allows up to 2147483640 / 10 = 214748364 and passes,
        // while 8 allows only 214748363 and is refused.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    return magnitude;
}

template <class T>
std::optional<T> ParseSigned(std::string_view text) {
    const SignedText split = SplitSign(text);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    // A negative number may reach one further: -2147483648 fits a 32-bit int, 2147483648 does not.
    const auto magnitude = Magnitude(split.rest, split.negative ? kMax + 1 : kMax);
    if (!magnitude) {
        return std::nullopt;
    }
    // The most negative value has no positive counterpart: negate in unsigned.
    return static_cast<T>(split.negative ? ~*magnitude + 1 : *magnitude);
}

}  // namespace

std::optional<int> ParseInt(std::string_view text) {
    return ParseSigned<int>(text);
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
    return ParseSigned<std::int64_t>(text);
}

std::optional<unsigned> ParseUInt(std::string_view text) {
    const SignedText split = SplitSign(text);
    // Decided by the sign alone, so "-0" is refused too.
    if (split.negative) {
        return std::nullopt;
    }
    const auto magnitude = Magnitude(split.rest, std::numeric_limits<unsigned>::max());
    if (!magnitude) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*magnitude);
}

std::optional<float> ParseReal(std::string_view text) {
    const SignedText split = SplitSign(text);
    const std::string_view rest = split.rest;
    // Only digits or a decimal point may start the number: from_chars would
    // also take "inf" and "nan".
    if (rest.empty() || !(IsDigit(rest.front()) || rest.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The range is checked while the value is still a double, because converting one beyond the
    // float range is undefined: 1e39 stops here.
    if (error != std::errc{} || end == rest.data() ||
        !OnlyBlanks(rest.substr(static_cast<std::size_t>(end - rest.data()))) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(split.negative ? -value : value);
}

std::string FormatReal(float value) {
    char buffer[32];
    // With 6 significant digits 1234567 becomes "1.23457e+06", so reading the text back can give a
    // slightly different value.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return error == std::errc{} ? std::string(buffer, end) : std::string();
}

}  // namespace orvane
