/*
 * Checks on sample words that setting one part of a status value leaves its other bits alone.
 */
#include "model/Stat.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(Stat, FlagsTouchOnlyTheirBit) {
    EXPECT_EQ(stat::WithFlag(0x0000, stat::kDataError, true), 0x8000);
    EXPECT_EQ(stat::WithFlag(0xFFFF, stat::kConfChanged, false), 0xFBFF);
    EXPECT_EQ(stat::WithFlag(0x0037, stat::kDataSorting, true), 0x1037);
}

TEST(Stat, FieldsAreReplacedAsAWhole) {
    EXPECT_EQ(stat::WithTriggerReason(stat::WithUnlockedTime(0x0000, 3), 7), 0x0037);
    // The old 3 must be cleared first: OR alone would keep it.
    EXPECT_EQ(stat::WithUnlockedTime(0x8037, 1), 0x8017);
    EXPECT_EQ(stat::WithTriggerReason(0x803F, 2), 0x8032);
}
