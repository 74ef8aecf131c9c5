/*
 * Checks three kinds of damage to a finished frame: a wrong check word, a wrong frame size under a
 * right check word, and a shortened length. The first two change bytes in place, so the tests
 * damage a copy of a valid frame and compare it with the original; the third only computes how
 * many bytes stay.
 */
#include "engine/FrameFaults.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "engine/Frame.h"
#include "support/Hex.h"

using namespace orvane;
using namespace orvane::frame;
using orvane::test::Hex;

namespace {

// A data frame of 18 bytes: header, a STAT word of 0x8000, CHK.
std::array<std::uint8_t, 18> SmallFrame() {
    std::array<std::uint8_t, 18> frame{};
    FrameWriter writer(frame);
    writer.Clear();
    writer.Header(kSyncData, 7, 0x5F000000, FracSec(0, 0x000123));
    writer.U16(0x8000);
    writer.Finish();
    return frame;
}

// The CRC covers everything before the last two bytes, so a frame must have at least two or the
// unsigned subtraction wraps.
bool CheckWordMatches(std::span<const std::uint8_t> frame) {
    return GetU16(frame.data() + frame.size() - 2) == ComputeCRC(frame.first(frame.size() - 2));
}

}  // namespace

TEST(FrameFaults, CorruptCheckWordNeverMatchesAndTouchesNothingElse) {
    auto frame = SmallFrame();
    ASSERT_TRUE(CheckWordMatches(frame));
    const auto original = frame;
    CorruptCheckWord(frame);
    EXPECT_FALSE(CheckWordMatches(frame));
    EXPECT_EQ(Hex(std::span(frame).first(16)), Hex(std::span(original).first(16)));
    // The damage undoes itself: a second call brings the valid word back.
    CorruptCheckWord(frame);
    EXPECT_EQ(Hex(frame), Hex(original));

    std::array<std::uint8_t, 1> tiny{0x5A};
    CorruptCheckWord(tiny);
    EXPECT_EQ(tiny[0], 0x5A);
}

TEST(FrameFaults, WrongFrameSizeKeepsTheCheckWordRight) {
    const auto original = SmallFrame();
    // The resulting sizes are 19, 17, 118 and 0.
    for (const std::int32_t delta : {1, -1, 100, -18}) {
        auto frame = original;
        SetWrongFrameSize(frame, delta);
        EXPECT_EQ(GetU16(frame.data() + kFrameSizeOffset), static_cast<std::uint16_t>(18 + delta))
            << "delta " << delta;
        EXPECT_TRUE(CheckWordMatches(frame)) << "delta " << delta;
        EXPECT_EQ(Hex(std::span(frame).subspan(4, 12)), Hex(std::span(original).subspan(4, 12)));
    }
    auto frame = original;
    // Fifteen bytes are one short of the 14-byte header and the check word, so nothing is written.
    SetWrongFrameSize(std::span(frame).first(15), 1);
    EXPECT_EQ(Hex(frame), Hex(original));
}

// A cut of 0 means half the frame, with the odd byte kept: 17 bytes keep 9. A cut of the whole
// length or more still leaves 1 byte.
struct TruncateCase {
    std::string name;
    std::size_t length;
    std::uint32_t cut;
    std::size_t kept;
};

void PrintTo(const TruncateCase& c, std::ostream* os) {
    *os << c.name;
}

class TruncatedFrame : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(TruncatedFrame, KeepsWhatIsLeftAndAtLeastOneByte) {
    EXPECT_EQ(TruncatedLength(GetParam().length, GetParam().cut), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TruncatedFrame,
    ::testing::Values(TruncateCase{"CutTen", 88, 10, 78}, TruncateCase{"HalfByDefault", 88, 0, 44},
                      TruncateCase{"HalfOfOdd", 17, 0, 9}, TruncateCase{"CutAll", 88, 88, 1},
                      TruncateCase{"CutMore", 88, 65535, 1}, TruncateCase{"Empty", 0, 5, 0}),
    [](const auto& info) { return info.param.name; });
