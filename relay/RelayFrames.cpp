/*
 * Builds command frames and data frames without measurements, and turns HOST:PORT text into an
 * IPv4 socket address. Both builders write into the caller's buffer and return 0 before touching
 * it when the frame does not fit. An address takes two steps: ParseRelayEndpoint checks the form
 * of the text alone, then ResolveRelayEndpoint asks the resolver for the host.
 */
#include "relay/RelayFrames.h"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "model/Stat.h"
#include "wire/DataFrameReader.h"

namespace orvane::relay {

std::size_t BuildCommandFrame(std::span<std::uint8_t> out, std::uint16_t idCode, std::uint16_t cmd,
                              std::uint32_t soc, std::uint32_t fraction, std::uint8_t version) {
    if (out.size() < kCommandFrameSize) {
        return 0;
    }
    frame::FrameWriter w(out.first(kCommandFrameSize));
    w.Clear();
    w.Header(frame::Sync(frame::FrameType::Command, version), idCode, soc,
             frame::FracSec(0, fraction));
    w.U16(cmd);
    return w.Finish();
}

std::size_t BuildNoDataFrame(std::span<std::uint8_t> out, const FrameLayout& layout,
                             std::uint32_t soc, std::uint32_t fraction) {
    // The loop below must write just the bytes counted here: a PMU with two integer phasors, one
    // integer analog and one digital word takes 2 + 8 + 4 + 2 + 2 = 18.
    const std::size_t size = DataFrameSizeOf(layout);
    if (size > out.size() || size > frame::kMaxFrameSize) {
        return 0;
    }
    frame::FrameWriter w(out.first(size));
    w.Clear();
    w.Header(frame::Sync(frame::FrameType::Data, layout.version), layout.idCode, soc,
             frame::FracSec(0, fraction));
    constexpr std::uint16_t kNoInteger = 0x8000;
    const float noFloat = std::numeric_limits<float>::quiet_NaN();
    const auto value = [&](bool isFloat) {
        if (isFloat) {
            w.Float(noFloat);
        } else {
            w.U16(kNoInteger);
        }
    };
    for (const PmuLayout& pmu : layout.pmus) {
        w.U16(stat::kDataError);
        for (std::size_t p = 0; p < pmu.phasors.size(); ++p) {
            // A phasor is two numbers in polar and rectangular form alike, so only the float bit
            // matters.
            value((pmu.format & format::kPhasorFloat) != 0);
            value((pmu.format & format::kPhasorFloat) != 0);
        }
        value((pmu.format & format::kFreqFloat) != 0);
        value((pmu.format & format::kFreqFloat) != 0);
        for (std::size_t a = 0; a < pmu.analogs.size(); ++a) {
            value((pmu.format & format::kAnalogFloat) != 0);
        }
        w.Skip(2 * pmu.digitals);
    }
    return w.Finish();
}

std::int64_t SilenceLimitNs(std::int16_t rate) {
    constexpr std::int64_t kLeast = 2'000'000'000;
    // The floor holds for periods under 400 ms: 20 ms gives 100 ms, so 2 s is returned, while a 1
    // s period gives 5 s.
    const std::int64_t periods = 5 * ReportPeriodNs(rate);
    return periods > kLeast ? periods : kLeast;
}

std::optional<RelayEndpoint> ParseRelayEndpoint(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first non-digit, so the end check turns down "47x". The range check
    // must precede the cast, which would wrap 99999 to 34463.
    if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return RelayEndpoint{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

std::optional<sockaddr_in> ResolveRelayEndpoint(const RelayEndpoint& endpoint, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &found);
    if (failed != 0 || found == nullptr) {
        error = "--relay " + endpoint.host + ":" + std::to_string(endpoint.port) +
                ": cannot resolve " + endpoint.host + ": " + ::gai_strerror(failed);
        return std::nullopt;
    }
    sockaddr_in address{};
    // The AF_INET hint makes this copy the right size. Only the first result is used, and it is
    // copied out before the list is freed.
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(endpoint.port);
    error.clear();
    return address;
}

}  // namespace orvane::relay
