/*
 * Checks the bytes that BuildDataFrame and BuildSampledDataFrame write, and the state in which
 * BuildDataFrame leaves the PMUs. A build writes each PMU's present values and then steps them, so
 * frames built from one set form a sequence and the number and order of builds in a test matter.
 * Tests that use Builder share its buffer, random source and parameters from build to build, and
 * reach a field by adding its place in the block to BlockAt. A build that is refused returns 0 and
 * is expected to leave the marker bytes in the buffer.
 */
#include "engine/DataFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorDoc.h"
#include "model/Stat.h"
#include "support/Hex.h"
#include "support/PmuSet.h"

using namespace orvane;
using namespace orvane::frame;
using orvane::test::Hex;
using orvane::test::MakePmuSet;
using ::testing::ElementsAre;

namespace {

constexpr SimulationParams kDefaults{3.0f, 1.0f, 30, kFreqModeRandom};
// Its bytes 5F 5E 10 00 all differ, so a wrong byte order shows in the expected headers.
constexpr std::uint32_t kSoc = 0x5F5E1000;

// A build buffer the size of the document's, filled with a marker so that any
// byte the builder leaves unwritten shows.
struct Builder {
    // Parentheses matter here: braces would make the size and the marker the vector's two
    // elements.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(CSimulatorDoc::kBufferSize, 0xEE);
    // The state runs on from build to build, so a copy taken before a build can replay that
    // build's draws.
    RandomSource random;
    SimulationParams params = kDefaults;

    // The span views buffer, so the next Build overwrites what it shows: check one frame before
    // building another. A refused build gives an empty span. PMUs are stepped through their
    // pointers, even when the test holds the set as const.
    std::span<const std::uint8_t> Build(std::span<const std::unique_ptr<CPMU>> pmus,
                                        std::uint32_t fraction = 0, std::int32_t quality = 0) {
        const std::size_t size =
            BuildDataFrame(buffer, pmus, quality, fraction, kSoc, params, random);
        return std::span<const std::uint8_t>(buffer).first(size);
    }
};

// Offsets of the fields of block `pmu` in a frame of Create-shape PMUs.
std::size_t BlockAt(std::size_t pmu) {
    // A block is 72 bytes here, so PMU 1 starts at 16 + 72 = 88. Inside a block STAT is at 0, the
    // first magnitude at 2 and its angle at 6, FREQ at 50 after six phasors of 8 bytes, DFREQ at
    // 54, the analog values from 58 and the digital word at 70.
    return kHeaderSize + pmu * DataBlockSize(kCreateShape);
}

}  // namespace

TEST(DataFrame, FirstFrameOfAFreshPmuCarriesTheInitialValues) {
    // A fresh set is needed, since one earlier build would already have moved the phasors and the
    // digital counter on.
    const auto set = MakePmuSet(1);
    Builder b;
    const auto frame = b.Build(set, 33333, 11);
    // SYNC AA01, FRAMESIZE 88, IDCODE 1, SOC, FRACSEC quality 11 | 33333; STAT 0;
    // six phasors 50.0 and -pi; FREQ 60.0; DFREQ 0.0; three analog values 0.0;
    // digital word 0; CHK.
    // clang-format off
    EXPECT_EQ(Hex(frame), "AA 01 00 58 00 01 5F 5E 10 00 0B 00 82 35 00 00 42 48 00 00 C0 49 0F DB 42 48 00 00 C0 49 0F DB 42 48 00 00 C0 49 0F DB 42 48 00 00 C0 49 0F DB 42 48 00 00 C0 49 0F DB 42 48 00 00 C0 49 0F DB 42 70 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08 AF");
    // clang-format on
}

TEST(DataFrame, EachFrameCarriesTheValuesFromBeforeItsStep) {
    const auto set = MakePmuSet(1);
    Builder b;
    // Without noise the steps are exact: 5 for the magnitude and a tenth of the 2 pi range for the
    // angle.
    b.params.noiseRate = 0.0f;
    b.params.freqMode = kFreqModeSine;
    // This frame carries 50 and -pi; building it leaves the PMU at the values the second frame
    // shows.
    b.Build(set);
    const auto second = b.Build(set);
    EXPECT_EQ(GetFloat(&second[BlockAt(0) + 2]), 55.0f);
    EXPECT_NEAR(GetFloat(&second[BlockAt(0) + 6]), -kPi + 2 * kPi / 10, 1e-6);
    EXPECT_EQ(GetFloat(&second[BlockAt(0) + 50]), 60.0f);  // the sine at t = 0
    EXPECT_EQ(GetFloat(&second[BlockAt(0) + 54]), 0.0f);
    const auto third = b.Build(set);
    EXPECT_EQ(GetFloat(&third[BlockAt(0) + 2]), 60.0f);
    // This is 60 + sin(2 pi / 30): at 30 frames per second the sine has moved on by a thirtieth of
    // a turn.
    EXPECT_NEAR(GetFloat(&third[BlockAt(0) + 50]), 60.207912f, 1e-5);
    // The PMU already holds the values the next frame will carry.
    EXPECT_EQ(set[0]->m_arrPhasors[5]->m_fMagnitude, 65.0f);
}

TEST(DataFrame, DigitalWordCountsZeroToFifteenAcrossFrames) {
    const auto set = MakePmuSet(1);
    Builder b;
    std::vector<std::uint16_t> words;
    // Eighteen builds go past the wrap: the 16th frame carries 15 and the 17th starts again at 0.
    for (int i = 0; i < 18; ++i) {
        words.push_back(GetU16(&b.Build(set)[BlockAt(0) + 70]));
    }
    EXPECT_THAT(words, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1));
}

TEST(DataFrame, CounterRunsAcrossTheDigitalWordsOfAPmu) {
    const auto set = MakePmuSet(1, 6, 3, 2);
    Builder b;
    // The two digital words are the last four bytes of the block, so the offset is the block's end
    // less 4.
    const std::size_t at = kHeaderSize + DataBlockSize({6, 3, 2}) - 4;
    const auto first = b.Build(set);
    EXPECT_EQ(Hex(first.subspan(at, 4)), "00 00 00 01");
    const auto second = b.Build(set);
    EXPECT_EQ(Hex(second.subspan(at, 4)), "00 02 00 03");
}

TEST(DataFrame, EveryPmuHasItsOwnCounterAndStat) {
    auto set = MakePmuSet(3);
    Builder b;
    b.Build(set);
    // Set between two builds, so the flag can only come from the PMU's state at the time of the
    // second build.
    set[1]->m_wStat = stat::WithFlag(set[1]->m_wStat, stat::kDataError, true);
    const auto frame = b.Build(set);
    EXPECT_EQ(GetU16(&frame[BlockAt(0)]), 0x0000);
    EXPECT_EQ(GetU16(&frame[BlockAt(1)]), 0x8000);  // a STAT change shows in the next frame
    EXPECT_EQ(GetU16(&frame[BlockAt(2)]), 0x0000);
    // A counter shared by the set would have given 3, 4 and 5 here instead of 1 for each PMU.
    for (std::size_t pmu = 0; pmu < 3; ++pmu) {
        EXPECT_EQ(GetU16(&frame[BlockAt(pmu) + 70]), 1);
    }
}

TEST(DataFrame, RandomDrawsFollowTheFrameOrder) {
    // Replaying the draws in frame order (per PMU: magnitude and angle of each
    // phasor, then the frequency) must give exactly the stepped values.
    auto set = MakePmuSet(2);
    Builder b;
    b.params = {3.0f, 7.0f, 30, kFreqModeRandom};
    // Copied before the build, so that both sources start from the same state.
    RandomSource replay = b.random;
    auto expected = MakePmuSet(2);
    b.Build(set);
    for (auto& pmu : expected) {
        for (auto& phasor : pmu->m_arrPhasors) {
            phasor->m_fMagnitude =
                RampValue(phasor->m_fMagnitude, kMagnitudeLow, kMagnitudeHigh, b.params, replay);
            phasor->m_fAngle = RampValue(phasor->m_fAngle, -kPi, kPi, b.params, replay);
        }
        float freq, dfreq;
        // The two outputs are not compared; the call is here for its draws and for the frequency
        // it leaves in the PMU.
        NextFrequency(*pmu, freq, dfreq, b.params, replay);
    }
    for (std::size_t p = 0; p < 2; ++p) {
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(set[p]->m_arrPhasors[k]->m_fMagnitude,
                      expected[p]->m_arrPhasors[k]->m_fMagnitude);
            EXPECT_EQ(set[p]->m_arrPhasors[k]->m_fAngle, expected[p]->m_arrPhasors[k]->m_fAngle);
        }
        EXPECT_EQ(set[p]->m_fFreq, expected[p]->m_fFreq);
    }
    // Equal end states show that the build made no draw beyond those replayed, which equal values
    // alone would not.
    EXPECT_TRUE(b.random == replay);
}

TEST(DataFrame, TimeQualityAndFractionFillFracSec) {
    const auto set = MakePmuSet(1);
    Builder b;
    EXPECT_EQ(Hex(b.Build(set, 500000, 15).subspan(kFracSecOffset, 4)), "0F 07 A1 20");
    // Both inputs are too wide: 0x1B keeps its low four bits, B, and the fraction its low 24, so
    // neither spills into the other's part of the word.
    EXPECT_EQ(Hex(b.Build(set, 0x01FFFFFF, 0x1B).subspan(kFracSecOffset, 4)), "0B FF FF FF");
}

namespace {

struct ShapeCase {
    const char* name;
    int count;
    PmuShape shape;
    std::size_t expectedSize;
};

class DataFrameShapes : public ::testing::TestWithParam<ShapeCase> {};

}  // namespace

TEST_P(DataFrameShapes, SizeFieldAndCheckWordCoverTheWholeFrame) {
    const auto& c = GetParam();
    const auto set = MakePmuSet(c.count, static_cast<std::uint16_t>(c.shape.phasors),
                                static_cast<std::uint16_t>(c.shape.analogs),
                                static_cast<std::uint16_t>(c.shape.digitals));
    Builder b;
    const auto frame = b.Build(set);
    ASSERT_EQ(frame.size(), c.expectedSize);
    EXPECT_EQ(GetU16(&frame[kFrameSizeOffset]), frame.size());
    // CHK covers everything before itself, hence the frame without its last two bytes.
    EXPECT_EQ(GetU16(&frame[frame.size() - 2]), ComputeCRC(frame.first(frame.size() - 2)));
    EXPECT_EQ(b.buffer[frame.size()], 0xEE);  // nothing written past the frame
}

// Sizes are written out as sums, independent of DataFrameSize. For OddShape a block is STAT 2,
// seven phasors 56, FREQ and DFREQ 8, two analog values 8 and three digital words 6: 80 bytes, so
// three PMUs give 256.
INSTANTIATE_TEST_SUITE_P(
    DataFrame, DataFrameShapes,
    ::testing::Values(ShapeCase{"NoPmu", 0, kCreateShape, 16},
                      ShapeCase{"OneCreatePmu", 1, kCreateShape, 88},
                      ShapeCase{"MaxCreatePmus", 139, kCreateShape, 10024},
                      ShapeCase{"EmptyShape", 2, {0, 0, 0}, 16 + 2 * 10},
                      ShapeCase{"OddShape", 3, {7, 2, 3}, 16 + 3 * (2 + 56 + 8 + 8 + 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataFrame, SetTooLargeForFrameSizeIsNotBuiltNorStepped) {
    // The division gives the largest count that still fits, and one more is the smallest that does
    // not.
    const int count = static_cast<int>((kMaxFrameSize - 16) / 72 + 1);  // 65608 bytes
    const auto set = MakePmuSet(count);
    Builder b;
    EXPECT_EQ(b.Build(set).size(), 0u);
    EXPECT_EQ(b.buffer[0], 0xEE);
    // The refusal has to come before any PMU is stepped, or values would be lost that no frame
    // ever carried.
    EXPECT_EQ(set[0]->m_arrPhasors[0]->m_fMagnitude, kMagnitudeLow);
    EXPECT_EQ(set[0]->m_wDigitalCounter, 0);
}

TEST(DataFrame, FrameLargerThanTheBufferIsNotBuilt) {
    const auto set = MakePmuSet(2);
    // Two PMUs need 16 + 2 * 72 = 160 bytes: 159 must be refused and exactly 160 accepted.
    std::vector<std::uint8_t> small(DataFrameSize(2) - 1, 0xEE);
    RandomSource random;
    EXPECT_EQ(BuildDataFrame(small, set, 0, 0, kSoc, kDefaults, random), 0u);
    EXPECT_EQ(small[0], 0xEE);
    std::vector<std::uint8_t> exact(DataFrameSize(2));
    EXPECT_EQ(BuildDataFrame(exact, set, 0, 0, kSoc, kDefaults, random), exact.size());
}

TEST(SampledDataFrame, IntegerValuesAreScaledByTheirUnitsAndStatGetsTheExtraBits) {
    auto set = MakePmuSet(1, 1, 1, 1);
    CPMU& pmu = *set[0];
    // With integers each phasor takes 4 bytes and FREQ, DFREQ and the analog value 2 each, so the
    // frame is 16 + 2 + 4 + 2 + 2 + 2 + 2 = 30 bytes.
    pmu.m_wFormat = format::kPhasorPolar;  // integers
    pmu.m_arrPhasors[0]->m_dwUnit = 1000;  // 0.01 per bit
    pmu.m_arrAnalogUnits[0].factor = 100;  // 0.001 per bit
    pmu.m_wStat = stat::kConfChanged;
    scenario::PmuSample sample;
    // 100.0 at 0.01 per bit becomes 10000, or 27 10. The frequency is sent as its distance from 60
    // Hz: 60.25 gives 250 mHz, or 00 FA.
    sample.phasors = {{100.0, 0.5}};
    sample.freq = 60.25;
    sample.dfreq = -0.5;
    sample.analogs = {1.5};
    sample.digitals = {0xA5A5};
    // Combined with the PMU's own STAT: 0x8000 from here and 0x0400 from m_wStat give 84 00.
    const std::uint16_t extra[] = {stat::kDataError};
    std::vector<std::uint8_t> buffer(CSimulatorDoc::kBufferSize, 0xEE);
    const std::size_t size =
        BuildSampledDataFrame(buffer, set, 5, 20000, kSoc, std::span(&sample, 1), extra);
    ASSERT_EQ(size, 30u);
    // STAT 8400; magnitude 10000, angle 5000 (radians x 10^4); FREQ +250 mHz,
    // DFREQ -50; analog 1500; digital A5A5.
    EXPECT_EQ(Hex(std::span(buffer).first(size - 2)),
              "AA 01 00 1E 00 01 5F 5E 10 00 05 00 4E 20 84 00 27 10 13 88 00 FA FF CE 05 DC A5 "
              "A5");
    EXPECT_EQ(GetU16(&buffer[size - 2]), ComputeCRC(std::span(buffer).first(size - 2)));

    // Values for another number of PMUs build nothing.
    EXPECT_EQ(BuildSampledDataFrame(buffer, set, 0, 0, kSoc, {}, extra), 0u);
}
