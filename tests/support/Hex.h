#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace orvane::test {

// Bytes as spaced upper-case hex, so a failing comparison shows where it differs.
inline std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char byte[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += byte;
    }
    return out;
}

}  // namespace orvane::test
