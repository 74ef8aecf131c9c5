/*
 * Tests the byte-level parts of a frame: the check word, the sync words, the FRACSEC composition,
 * the writer and the big-endian accessors. The check word is compared with a slow bitwise version
 * over many lengths and offsets. The writer test then relies on ComputeCRC for its own expected
 * value, so a CRC failure should be looked at first.
 */
#include "engine/Frame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string_view>
#include <vector>

using namespace orvane;
using namespace orvane::frame;

namespace {
// Views the characters without copying them, so the text must outlive the span; string literals
// do.
std::span<const std::uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

namespace {
// The check word one bit at a time, straight from the polynomial: the reference
// the table-driven form must match.
constexpr std::uint16_t BitwiseCrc(std::span<const std::uint8_t> bytes) {
    unsigned crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= unsigned{b} << 8;
        for (int bit = 0; bit < 8; ++bit) {
            // Bits shifted past bit 15 pile up in the wider unsigned, but only bit 15 is tested,
            // and the mask after the eight steps drops them before the next byte.
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        }
        crc &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}
}  // namespace

TEST(Crc, CheckValueAndEmptyRange) {
    EXPECT_EQ(ComputeCRC(Bytes("123456789")), 0x29B1);
    EXPECT_EQ(ComputeCRC({}), 0xFFFF);
    // Index 1 starts as 0x0100; seven shifts bring it to 0x8000, and the eighth shifts that bit
    // out and leaves the polynomial 0x1021.
    EXPECT_EQ(kCrcTable[1], 0x1021);
    static_assert(ComputeCRC(std::span<const std::uint8_t>{}) == 0xFFFF);  // a compile-time table
    // Forty bytes make two 16-byte blocks and a remainder of eight, so both the block path and the
    // tail are evaluated.
    static constexpr std::array<std::uint8_t, 40> kForty{1, 2, 3};
    static_assert(ComputeCRC(kForty) == BitwiseCrc(kForty));  // the sliced form at compile time
}

TEST(Crc, MatchesTheBitwiseFormOnRandomBuffersOfEveryLengthAndAlignment) {
    // The fixed seed gives the same buffer and spans on each run, so a reported offset and length
    // can be reproduced.
    std::mt19937 random(20261217);
    // Must hold the largest offset, 999, plus kMaxFrameSize, since subspan past the end is
    // undefined.
    std::vector<std::uint8_t> buffer(70000);
    for (auto& b : buffer) {
        b = static_cast<std::uint8_t>(random());
    }
    // Every length up to 100 (each remainder of the 16-byte blocks), at each
    // of the first 16 offsets, then random spans up to a maximal frame.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length <= 100; ++length) {
            const auto span = std::span<const std::uint8_t>(buffer).subspan(offset, length);
            ASSERT_EQ(ComputeCRC(span), BitwiseCrc(span)) << offset << "+" << length;
        }
    }
    for (int i = 0; i < 200; ++i) {
        const std::size_t offset = random() % 1000;
        // The + 1 lets the remainder reach kMaxFrameSize itself; zero is possible too.
        const std::size_t length = random() % (kMaxFrameSize + 1);
        const auto span = std::span<const std::uint8_t>(buffer).subspan(offset, length);
        ASSERT_EQ(ComputeCRC(span), BitwiseCrc(span)) << offset << "+" << length;
    }
}

TEST(Sync, Words) {
    EXPECT_EQ(kSyncData, 0xAA01);
    EXPECT_EQ(kSyncConfig2, 0xAA31);
    EXPECT_EQ(TypeOfSync(0x41), FrameType::Command);
    // 0xC7 is 1100 0111: bits 6 to 4 are 100, the same type 4 as in 0x41, although bit 7 and the
    // low four bits differ.
    EXPECT_EQ(TypeOfSync(0xC7), FrameType::Command);  // reserved bit and version not examined
    EXPECT_EQ(TypeOfSync(0x31), FrameType::Config2);
}

struct FracSecCase {
    std::int32_t quality;
    std::uint32_t fraction;
    std::uint32_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FracSecCase; otherwise failures show raw bytes.
void PrintTo(const FracSecCase& c, std::ostream* os) {
    *os << "quality " << c.quality << ", fraction " << c.fraction;
}

class FracSecComposition : public ::testing::TestWithParam<FracSecCase> {};

TEST_P(FracSecComposition, QualityInBits27To24FractionInBits23To0) {
    EXPECT_EQ(FracSec(GetParam().quality, GetParam().fraction), GetParam().expected);
}

// 500000 is 0x07A120, and quality 15 puts 0x0F above it. The last case has a negative quality and
// a fraction wider than 24 bits.
INSTANTIATE_TEST_SUITE_P(Frame, FracSecComposition,
                         ::testing::Values(FracSecCase{15, 500000, 0x0F07A120},
                                           FracSecCase{0, 0, 0x00000000},
                                           FracSecCase{11, 966666, 0x0B0EC00A},
                                           FracSecCase{0x1B, 1, 0x0B000001},  // low four bits only
                                           FracSecCase{-1, 0x01FFFFFF, 0x0FFFFFFF}));

TEST(FrameWriter, WritesBigEndianFieldsAndFinishesWithSizeAndChk) {
    // The 0xEE fill makes bytes that Clear did not reach stand out from zeros.
    std::vector<std::uint8_t> buf(64, 0xEE);
    FrameWriter w(buf);
    w.Clear();
    w.Header(kSyncData, 1, 0x01020304, FracSec(15, 500000));
    w.Float(1.0f);
    const std::size_t size = w.Finish();
    // 14 header bytes, 4 for the float and 2 for the check word make 20, which is the 0x14 in the
    // size field below.
    ASSERT_EQ(size, 20u);
    const std::vector<std::uint8_t> expectedHead{0xAA, 0x01, 0x00, 0x14, 0x00, 0x01,
                                                 0x01, 0x02, 0x03, 0x04, 0x0F, 0x07,
                                                 0xA1, 0x20, 0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 18), expectedHead);
    // The check word covers the size field as well, so the size must be in place before the CRC is
    // computed.
    EXPECT_EQ(GetU16(&buf[18]), ComputeCRC(std::span(buf).first(18)));
    EXPECT_EQ(buf[20], 0);  // cleared
}

TEST(FrameWriter, FrameWithNoBodyIsSixteenBytes) {
    std::vector<std::uint8_t> buf(32);
    FrameWriter w(buf);
    w.Header(kSyncData, 1, 0, 0);
    EXPECT_EQ(w.Finish(), 16u);
    EXPECT_EQ(GetU16(&buf[2]), 16);
}

TEST(FrameReaders, RoundTrip) {
    std::uint8_t b[4];
    PutU32(b, 0xDEADBEEF);
    EXPECT_EQ(GetU32(b), 0xDEADBEEF);
    PutU16(b, 0xFF4A);
    // Looks at the raw byte, because a round trip alone would also pass with the byte order
    // reversed in both directions.
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(GetU16(b), 0xFF4A);
    PutFloat(b, -3.14159274f);
    EXPECT_EQ(GetU32(b), 0xC0490FDB);
    EXPECT_EQ(GetFloat(b), -3.14159274f);
}
