#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "fleet/Fleet.h"

namespace orvane::fleet {
namespace {

struct StaggerCase {
    const char* name;
    std::int64_t streams;
    std::int64_t periodNs;
    std::int64_t slots;  // distinct send offsets expected
};

class StaggerTest : public ::testing::TestWithParam<StaggerCase> {};

// The offsets lie within one period, rise with the stream's index, take
// exactly the expected number of distinct values spread evenly from 0, and
// no slot holds more than its share of the streams.
TEST_P(StaggerTest, SpreadsTheStreamsEvenlyOverSlotsOfOnePeriod) {
    const StaggerCase& c = GetParam();
    std::map<std::int64_t, std::int64_t> perOffset;
    std::int64_t last = 0;
    for (std::int64_t i = 0; i < c.streams; ++i) {
        const std::int64_t offset = StaggerNs(i, c.streams, c.periodNs);
        ASSERT_GE(offset, last) << "stream " << i;
        ASSERT_LT(offset, c.periodNs) << "stream " << i;
        ++perOffset[offset];
        last = offset;
    }
    ASSERT_EQ(static_cast<std::int64_t>(perOffset.size()), c.slots);
    EXPECT_EQ(perOffset.begin()->first, 0);
    std::int64_t slot = 0;
    for (const auto& [offset, count] : perOffset) {
        EXPECT_EQ(offset, slot * c.periodNs / c.slots);
        EXPECT_LE(count, (c.streams + c.slots - 1) / c.slots);
        ++slot;
    }
}

constexpr std::int64_t kPeriod60 = 1000000000 / 60;

INSTANTIATE_TEST_SUITE_P(Fleet, StaggerTest,
                         ::testing::Values(
                             // Fewer streams than slots: one offset each, a period / n apart.
                             StaggerCase{"ThreeStreamsAt30", 3, 1000000000 / 30, 3},
                             StaggerCase{"OneStream", 1, kPeriod60, 1},
                             // More: slots of at least a quarter millisecond, shared.
                             StaggerCase{"ThousandStreamsAt60", 1000, kPeriod60,
                                         kPeriod60 / kStaggerSlotNs},
                             StaggerCase{"FiveThousandStreamsAt1", 5000, 1000000000, 4000},
                             // A period shorter than a slot: every stream at once.
                             StaggerCase{"TenStreamsAt10000", 10, 1000000000 / 10000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::fleet
