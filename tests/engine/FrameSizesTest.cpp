/*
 * Checks frame lengths from two sides. The parameterized test builds real data and CFG-2 frames
 * for several PMU counts and shapes and compares the lengths returned with the size functions and
 * the block formula. The plain tests pin the same functions to literal numbers, including the
 * 16-bit limit on the PMU count.
 */
#include "engine/FrameSizes.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/DataFrame.h"
#include "engine/SimulatorDoc.h"
#include "support/PmuSet.h"

using namespace orvane;
using namespace orvane::frame;
using orvane::test::MakePmuSet;

namespace {

struct SizeCase {
    const char* name;
    int count;
    PmuShape shape;
};

class FrameSizes : public ::testing::TestWithParam<SizeCase> {};

}  // namespace

// Both builders agree with the computed sizes, so the data frames always have
// the size that the CFG-2 frame announces.
TEST_P(FrameSizes, BuildersProduceTheComputedSizes) {
    const auto& c = GetParam();
    const auto set = MakePmuSet(c.count, static_cast<std::uint16_t>(c.shape.phasors),
                                static_cast<std::uint16_t>(c.shape.analogs),
                                static_cast<std::uint16_t>(c.shape.digitals));
    std::vector<std::uint8_t> buffer(CSimulatorDoc::kBufferSize);
    RandomSource random;
    const std::size_t data =
        BuildDataFrame(buffer, set, 0, 0, 1, {3.0f, 1.0f, 30, kFreqModeRandom}, random);
    EXPECT_EQ(data, DataFrameSize(set));
    // Recomputes the length from the shape alone, so an error in how the set is summed shows up
    // even if the builder shares it.
    EXPECT_EQ(data, kDataFrameFixedSize + c.count * DataBlockSize(c.shape));
    // Overwrites the data frame in the same buffer; only the returned lengths are compared, so
    // nothing of it is needed any more.
    const std::size_t config = BuildConfigFrame(buffer, set, {1, 1, 1000000, 30});
    EXPECT_EQ(config, ConfigFrameSize(set));
    EXPECT_EQ(config, kConfigFrameFixedSize + c.count * ConfigBlockSize(c.shape));
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(FrameSizes, FrameSizes,
                         ::testing::Values(SizeCase{"NoPmu", 0, kCreateShape},
                                           SizeCase{"OneCreatePmu", 1, kCreateShape},
                                           SizeCase{"MaxCreatePmus", 139, kCreateShape},
                                           SizeCase{"EmptyShape", 2, {0, 0, 0}},
                                           SizeCase{"OddShape", 3, {7, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameSizeFigures, CreateShape) {
    EXPECT_EQ(DataBlockSize(kCreateShape), 72u);
    EXPECT_EQ(ConfigBlockSize(kCreateShape), 470u);
    EXPECT_EQ(DataFrameSize(0), 16);
    EXPECT_EQ(DataFrameSize(1), 88);
    EXPECT_EQ(DataFrameSize(139), 10024);
    EXPECT_EQ(DataFrameSize(140), 10096);
    // The count is not clamped: 16 - 72 = -56, so the result has to stay signed.
    EXPECT_EQ(DataFrameSize(-1), -56);
    EXPECT_EQ(ConfigFrameSize(0), 24);
    EXPECT_EQ(ConfigFrameSize(1), 494);
    EXPECT_EQ(ConfigFrameSize(139), 65354);
    EXPECT_EQ(ConfigFrameSize(140), 65824);
}

TEST(FrameSizeFigures, MostPmusWhoseConfigFrameFitsSixteenBits) {
    EXPECT_EQ(kMaxPmuCount, 139);
    // 24 + 139 * 470 = 65354 fits under 65535; one more PMU gives 65824.
    EXPECT_LE(ConfigFrameSize(kMaxPmuCount), 0xFFFF);
    EXPECT_GT(ConfigFrameSize(kMaxPmuCount + 1), 0xFFFF);
}
