/*
 * Checks the building blocks of the relay without a network: the command frame, the data-invalid
 * frame, the reconnect waits, the silence limit and the parsing of HOST:PORT. Frames are compared
 * byte by byte with values worked out here, with a separate checksum, so that an error in the code
 * under test does not confirm itself. One test goes through the engine's own configuration frame
 * and the capture reader to show that the sizes agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "capture/ConfigReader.h"
#include "engine/ConfigFrame.h"
#include "engine/FrameSizes.h"
#include "model/PmuDescription.h"
#include "relay/RelayFrames.h"
#include "support/Hex.h"

namespace orvane::relay {
namespace {

// IEEE C37.118's CRC-CCITT bit by bit, apart from the table-driven one under test.
std::uint16_t BitwiseCrc(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        // The next byte enters at the top of the register, as the highest bit is worked off first.
        crc ^= static_cast<std::uint16_t>(p[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // The cast drops the bit shifted out of the 16; if that bit was 1, the polynomial
            // 0x1021 is folded in.
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

TEST(RelayCommandFrame, IsTheCommandAPdcSends) {
    std::uint8_t out[kCommandFrameSize];
    ASSERT_EQ(BuildCommandFrame(out, 7, kCmdConfig2, 0x5F5E1000, 0x0007A120, 2), 18u);
    // The frame up to its CHK, big-endian: sync 0xAA with type 4 and version 2, size 0x12 = 18,
    // IDCODE 7, the two time words, command 5.
    const std::uint8_t head[] = {0xAA, 0x42, 0x00, 0x12, 0x00, 0x07, 0x5F, 0x5E,
                                 0x10, 0x00, 0x00, 0x07, 0xA1, 0x20, 0x00, 0x05};
    const std::uint16_t chk = BitwiseCrc(head, sizeof head);
    char tail[8];
    std::snprintf(tail, sizeof tail, " %02X %02X", chk >> 8, chk & 0xFF);
    EXPECT_EQ(test::Hex(out),
              "AA 42 00 12 00 07 5F 5E 10 00 00 07 A1 20 00 05" + std::string(tail));
}

struct NoDataCase {
    std::string name;
    std::uint16_t format;  // FORMAT of both PMUs
};

class NoDataFrame : public ::testing::TestWithParam<NoDataCase> {};

// Two PMUs of different shapes: 3 phasors, 2 analogs, 1 digital word; 1
// phasor, no analog, 2 digital words.
TEST_P(NoDataFrame, CarriesNoMeasurementAndSaysSo) {
    const std::uint16_t format = GetParam().format;
    FrameLayout layout;
    layout.version = 2;
    layout.idCode = 0x1234;
    PmuLayout a;
    a.format = format;
    a.phasors.resize(3);
    a.analogs.resize(2);
    a.digitals = 1;
    PmuLayout b;
    b.format = format;
    b.phasors.resize(1);
    b.digitals = 2;
    layout.pmus = {a, b};

    // The filler makes a byte the builder leaves unwritten differ from the zeros and 0x8000
    // expected below.
    std::vector<std::uint8_t> out(4096, 0xEE);
    const std::size_t size = BuildNoDataFrame(out, layout, 1'800'000'000, 500000);

    // Bits 1 to 3 of FORMAT choose float or integer for phasors, analogs and frequency. Bit 0,
    // polar or rectangular, does not change a size.
    const bool floatPhasors = (format & 0x2) != 0;
    const bool floatAnalogs = (format & 0x4) != 0;
    const bool floatFreq = (format & 0x8) != 0;
    const auto blockSize = [&](std::size_t phasors, std::size_t analogs, std::size_t digitals) {
        return 2 + phasors * (floatPhasors ? 8 : 4) + 2 * (floatFreq ? 4 : 2) +
               analogs * (floatAnalogs ? 4 : 2) + 2 * digitals;
    };
    // 14 bytes come before the first block and 2 for the CHK after the last. With FORMAT 0 the
    // blocks take 24 and 14 bytes, 54 in all; with 0xF they take 44 and 22, 82 in all.
    ASSERT_EQ(size, 14 + blockSize(3, 2, 1) + blockSize(1, 0, 2) + 2);
    const std::uint8_t* f = out.data();
    EXPECT_EQ(f[0], 0xAA);
    EXPECT_EQ(f[1], 0x02);  // a 2011 data frame
    EXPECT_EQ(Be16(f + 2), size);
    EXPECT_EQ(Be16(f + 4), 0x1234);
    // 1,800,000,000 is 0x6B49D200 and 500000 is 0x07A120; the byte between them, the time quality,
    // is 0.
    EXPECT_EQ(test::Hex(std::span(f + 6, 8)), "6B 49 D2 00 00 07 A1 20");
    EXPECT_EQ(Be16(f + size - 2), BitwiseCrc(f, size - 2));

    std::size_t at = 14;
    // One value of the frame: NaN as a float, 0x8000 as a 16-bit integer.
    const auto expectNoData = [&](bool isFloat, const std::string& what) {
        if (isFloat) {
            const std::uint32_t bits = std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 |
                                       std::uint32_t{f[at + 2]} << 8 | f[at + 3];
            EXPECT_EQ(bits & 0x7F800000u, 0x7F800000u) << what;  // exponent all ones
            EXPECT_NE(bits & 0x007FFFFFu, 0u) << what;           // and a mantissa: NaN
            at += 4;
        } else {
            EXPECT_EQ(Be16(f + at), 0x8000) << what;
            at += 2;
        }
    };
    // The same two shapes as PMUs a and b above, in the same order.
    for (const auto& [phasors, analogs, digitals] : {std::tuple{3, 2, 1}, std::tuple{1, 0, 2}}) {
        EXPECT_EQ(Be16(f + at), 0x8000) << "STAT: data invalid, nothing else";
        at += 2;
        // A phasor is two numbers, whether real and imaginary or magnitude and angle.
        for (int p = 0; p < 2 * phasors; ++p) {
            expectNoData(floatPhasors, "phasor value " + std::to_string(p));
        }
        expectNoData(floatFreq, "FREQ");
        expectNoData(floatFreq, "DFREQ");
        for (int k = 0; k < analogs; ++k) {
            expectNoData(floatAnalogs, "analog " + std::to_string(k));
        }
        for (int d = 0; d < digitals; ++d) {
            EXPECT_EQ(Be16(f + at), 0) << "digital word " << d;
            at += 2;
        }
    }
    // The walk has to end right at the CHK, so there are no bytes too many or too few.
    EXPECT_EQ(at, size - 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, NoDataFrame,
                         ::testing::Values(NoDataCase{"AllIntegerRectangular", 0x0},
                                           NoDataCase{"AllFloatPolar", 0xF},
                                           NoDataCase{"FloatPhasorsIntegerRest", 0x2},
                                           NoDataCase{"IntegerPhasorsFloatFreq", 0x9}),
                         [](const auto& info) { return info.param.name; });

// The layout read from a CFG-2 that the engine builds gives data-invalid frames
// of the size the engine's own data frames have, so a strict PDC takes them.
TEST(NoDataFrame, ReadFromACfg2HasTheDeviceFrameSize) {
    const auto pmus = MakePmuSet({}, 2, 1);
    std::vector<std::uint8_t> buffer(frame::kMaxFrameSize);
    const std::size_t cfgSize = BuildConfigFrame(
        buffer, pmus, {1, 0, 1000000, 30, frame::FrameType::Config2, frame::kVersion2011});
    // Only the bytes written are handed over; the rest of the buffer is not part of the frame.
    const auto config = capture::ReadConfig2(std::span(buffer).first(cfgSize));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataRate, 30);
    ASSERT_EQ(config->layout.pmus.size(), 2u);

    std::vector<std::uint8_t> noData(frame::kMaxFrameSize);
    EXPECT_EQ(BuildNoDataFrame(noData, config->layout, 0, 0), config->dataFrameSize);
    EXPECT_EQ(static_cast<std::int64_t>(config->dataFrameSize), frame::DataFrameSize(2));
}

TEST(NoDataFrame, RefusesABufferTooSmall) {
    FrameLayout layout;
    layout.pmus.resize(1);
    std::vector<std::uint8_t> out(17);  // header, STAT ... one byte short of FREQ
    // A size of 0 is how the builder reports that the frame does not fit.
    EXPECT_EQ(BuildNoDataFrame(out, layout, 0, 0), 0u);
}

TEST(ReconnectBackoff, DoublesToEightSecondsAndStartsAgain) {
    ReconnectBackoff backoff;
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 7; ++i) {
        // NextNs() moves the backoff on with each call, so it is called just once per turn.
        waits.push_back(backoff.NextNs() / 1'000'000);
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{500, 1000, 2000, 4000, 8000, 8000, 8000}));
    backoff.Reset();
    EXPECT_EQ(backoff.NextNs(), 500'000'000);
}

TEST(SilenceLimit, FivePeriodsAndNeverUnderTwoSeconds) {
    // Five periods at 30 frames/s are about 0.17 s, raised to the floor of 2 s; at 2 frames/s they
    // are 2.5 s.
    EXPECT_EQ(SilenceLimitNs(30), 2'000'000'000);
    EXPECT_EQ(SilenceLimitNs(2), 2'500'000'000);
    // A negative rate means seconds per frame: one frame in 3 s, so five periods are 15 s.
    EXPECT_EQ(SilenceLimitNs(-3), 15'000'000'000);
}

struct EndpointCase {
    std::string name;
    std::string text;
    bool ok;
    std::string host;
    std::uint16_t port;
};

class RelayEndpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(RelayEndpoint, Parses) {
    const EndpointCase& c = GetParam();
    const auto parsed = ParseRelayEndpoint(c.text);
    // An ASSERT, so that an unexpected refusal ends the test before the empty result is
    // dereferenced.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
}

// Both ends of the port range are tried from outside: 0 is refused, and so is 65536, which a bare
// cast to 16 bits would turn into 0. In refused cases the host and port are fillers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayEndpoint,
    ::testing::Values(EndpointCase{"Address", "192.0.2.7:4712", true, "192.0.2.7", 4712},
                      EndpointCase{"Name", "pmu-7.example:1", true, "pmu-7.example", 1},
                      EndpointCase{"NoPort", "192.0.2.7", false, "", 0},
                      EndpointCase{"EmptyPort", "192.0.2.7:", false, "", 0},
                      EndpointCase{"NoHost", ":4712", false, "", 0},
                      EndpointCase{"PortZero", "host:0", false, "", 0},
                      EndpointCase{"PortTooHigh", "host:65536", false, "", 0},
                      EndpointCase{"PortNotANumber", "host:47x2", false, "", 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::relay
