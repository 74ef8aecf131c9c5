/*
 * Checks the bytes of the configuration frames made by BuildConfigFrame and the time stamping done
 * by StampConfigFrame. The PMUs come from CreateShapeSet, which gives them one fixed shape, so
 * that offsets and sizes can be written as plain numbers. The first tests compare single fields
 * with expected bytes; the stamp tests compare a stamped frame with one built afresh for the same
 * SOC. Both functions return the frame's size, and 0 when they make none.
 */
#include "engine/ConfigFrame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <vector>

#include "engine/Frame.h"
#include "support/Hex.h"

using namespace orvane;
using orvane::test::Hex;

namespace {

// Each PMU has 6 phasors, 3 analogs and 1 digital word and takes 470 bytes: 26 for its head, 25
// names of 16 (the digital word has 16), 10 units of 4, and 4 for FNOM and CFGCNT. IDCODEs count
// from 1.
std::vector<std::unique_ptr<CPMU>> CreateShapeSet(int count) {
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (int i = 1; i <= count; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "PMU.%03d", i);
        pmus.push_back(std::make_unique<CPMU>());
        pmus.back()->InitPMU(name, static_cast<std::uint16_t>(i), 6, 3, 1);
    }
    return pmus;
}

std::string At(const std::vector<std::uint8_t>& buf, std::size_t offset, std::size_t size) {
    return Hex(std::span(buf).subspan(offset, size));
}

std::string Text(const std::vector<std::uint8_t>& buf, std::size_t offset, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(&buf[offset]), size);
}

constexpr ConfigFrameHeader kHeader{7, 0x5F5E1000, 1000000, 30};

}  // namespace

TEST(ConfigFrame, OnePmuOfTheCreateShapeByteForByte) {
    // Filled with 0xEE so that bytes the builder leaves alone would show; the last check finds 0
    // just behind the frame.
    std::vector<std::uint8_t> buf(131072, 0xEE);
    const auto pmus = CreateShapeSet(1);
    const std::size_t size = BuildConfigFrame(buf, pmus, kHeader);
    ASSERT_EQ(size, 494u);

    // SYNC, FRAMESIZE, IDCODE of the command, SOC, FRACSEC 0, TIME_BASE, NUM_PMU.
    EXPECT_EQ(At(buf, 0, 20), "AA 31 01 EE 00 07 5F 5E 10 00 00 00 00 00 00 0F 42 40 00 01");
    // STN zero padded, IDCODE 1, FORMAT, PHNMR 6, ANNMR 3, DGNMR 1.
    EXPECT_EQ(At(buf, 20, 26),
              "50 4D 55 2E 30 30 31 00 00 00 00 00 00 00 00 00 00 01 00 0F 00 06 00 03 00 01");
    const char* expectedNames[] = {"PZR.AI", "PZR.BV", "PZR.CI", "PZR.AV", "PZR.BI",
                                   "PZR.CV", "ANA1",   "ANA2",   "ANA3"};
    // The names start after the 20-byte frame head and the 26-byte PMU head. Nine channel names
    // and sixteen bit names of 16 bytes bring the offset to 446.
    std::size_t offset = 46;
    for (const char* name : expectedNames) {
        std::string field(name);
        // Channel names are padded with spaces, unlike the station name, which is padded with
        // zeros.
        field.resize(16, ' ');
        EXPECT_EQ(Text(buf, offset, 16), field);
        offset += 16;
    }
    for (int bit = 1; bit <= 16; ++bit) {
        char name[20];
        std::snprintf(name, sizeof name, "DIG.stat1_%02d    ", bit);
        EXPECT_EQ(Text(buf, offset, 16), name);
        offset += 16;
    }
    ASSERT_EQ(offset, 446u);
    // PHUNIT (current, voltage alternating), ANUNIT, DIGUNIT, FNOM, CFGCNT, DATA_RATE.
    EXPECT_EQ(At(buf, 446, 46),
              "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 00 1E");
    EXPECT_EQ(frame::GetU16(&buf[492]), frame::ComputeCRC(std::span(buf).first(492)));
    EXPECT_EQ(buf[494], 0);  // the build buffer is cleared
}

TEST(ConfigFrame, EveryPmuCarriesItsOwnIdCode) {
    std::vector<std::uint8_t> buf(131072);
    const auto pmus = CreateShapeSet(3);
    ASSERT_EQ(BuildConfigFrame(buf, pmus, kHeader), 24u + 3 * 470);
    for (int k = 0; k < 3; ++k) {
        // The first PMU block starts at 20 and its IDCODE follows the 16-byte STN; for k = 2 that
        // is offset 976, holding 3.
        EXPECT_EQ(frame::GetU16(&buf[20 + 470 * k + 16]), k + 1);
    }
    EXPECT_EQ(frame::GetU16(&buf[4]), 7);
}

// The expected size and the two bytes of its size field. 139 PMUs give 65354, FF 4A; one more
// would pass 65535, so the builder returns 0.
struct SizeCase {
    int pmus;
    std::size_t size;
    const char* frameSizeBytes;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.pmus << " PMUs";
}

class ConfigFrameSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ConfigFrameSize, FitsSixteenBitsUpTo139Pmus) {
    std::vector<std::uint8_t> buf(131072);
    const auto pmus = CreateShapeSet(GetParam().pmus);
    const std::size_t size = BuildConfigFrame(buf, pmus, kHeader);
    EXPECT_EQ(size, GetParam().size);
    // A refused set has no frame to look at, and size - 2 would wrap around for 0.
    if (size != 0) {
        EXPECT_EQ(At(buf, 2, 2), GetParam().frameSizeBytes);
        EXPECT_EQ(frame::GetU16(&buf[size - 2]), frame::ComputeCRC(std::span(buf).first(size - 2)));
    }
}

INSTANTIATE_TEST_SUITE_P(ConfigFrame, ConfigFrameSize,
                         ::testing::Values(SizeCase{0, 24, "00 18"}, SizeCase{1, 494, "01 EE"},
                                           SizeCase{139, 65354, "FF 4A"},
                                           SizeCase{140, 0, ""}));  // would need 65824 bytes

// The stream's CFG-2, built once with SOC 0 and stamped for each send, is the
// frame built for that SOC, byte for byte, CHK included.
struct StampCase {
    const char* name;
    int pmus;
    std::uint8_t version;
    std::uint32_t soc;
    const char* socBytes;
};

void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigFrameStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(ConfigFrameStamp, IsTheFrameBuiltForThatSoc) {
    const StampCase& c = GetParam();
    const auto pmus = CreateShapeSet(c.pmus);
    ConfigFrameHeader header{7, 0, 1000000, 30, frame::FrameType::Config2, c.version};
    std::vector<std::uint8_t> built(131072);
    built.resize(BuildConfigFrame(built, pmus, header));
    // Had the builder refused the set, built and expected would both be empty and the comparison
    // below would prove nothing.
    ASSERT_FALSE(built.empty());
    header.soc = c.soc;
    std::vector<std::uint8_t> expected(131072);
    expected.resize(BuildConfigFrame(expected, pmus, header));

    // A buffer of its own, so the frame built with SOC 0 stays as it was, to be stamped again for
    // another SOC.
    std::vector<std::uint8_t> stamped(131072);
    stamped.resize(StampConfigFrame(stamped, built, c.soc));
    EXPECT_EQ(Hex(stamped), Hex(expected));
    EXPECT_EQ(At(stamped, frame::kSocOffset, 4), c.socBytes);
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFrame, ConfigFrameStamp,
    ::testing::Values(StampCase{"NoPmu", 0, frame::kVersion, 1, "00 00 00 01"},
                      StampCase{"OnePmu2005", 1, frame::kVersion, 1700000000, "65 53 F1 00"},
                      StampCase{"ThreePmus2011", 3, frame::kVersion2011, 1700000001, "65 53 F1 01"},
                      StampCase{"LargestSet", 139, frame::kVersion2011, 0xFFFFFFFF, "FF FF FF FF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that are not one whole frame, or a buffer without room, give nothing
// and leave the buffer as it was.
TEST(ConfigFrameStamp, RefusesWhatIsNotOneWholeFrameAndABufferTooSmall) {
    const auto pmus = CreateShapeSet(1);
    std::vector<std::uint8_t> built(131072);
    built.resize(BuildConfigFrame(built, pmus, kHeader));
    ASSERT_EQ(built.size(), 494u);
    std::vector<std::uint8_t> buffer(131072, 0xAA);
    // Three refusals: a frame one byte short of its size field, a piece that ends inside the SOC,
    // and a buffer one byte too small for the 494 bytes.
    EXPECT_EQ(StampConfigFrame(buffer, std::span(built).first(493), 1), 0u);
    EXPECT_EQ(StampConfigFrame(buffer, std::span(built).first(8), 1), 0u);
    EXPECT_EQ(StampConfigFrame(std::span(buffer).first(493), built, 1), 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(131072, 0xAA));
    // The same buffer takes the whole frame, so the refusals above were due to the shortened
    // arguments.
    EXPECT_EQ(StampConfigFrame(buffer, built, 1), 494u);
}
