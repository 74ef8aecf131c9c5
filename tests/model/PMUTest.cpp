/*
 * Checks what InitPMU builds from a station name, an id code and the counts of phasors, analogs
 * and digitals, and what a second call leaves alone. The tests call it on a new CPMU and then read
 * its public fields directly. Helpers turn the station field and the phasor list into standard
 * containers that compare in one step.
 */
#include "model/PMU.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

using namespace orvane;
using ::testing::ElementsAre;

namespace {

// Takes the field by size, since a name that fills it has no terminator to stop at.
std::string Station(const CPMU& pmu) {
    return std::string(pmu.m_szStation, sizeof pmu.m_szStation);
}

std::vector<std::string> PhasorNames(const CPMU& pmu) {
    std::vector<std::string> names;
    for (const auto& p : pmu.m_arrPhasors) {
        names.emplace_back(p->m_szName);
    }
    return names;
}

std::vector<int> PhasorTypes(const CPMU& pmu) {
    std::vector<int> types;
    for (const auto& p : pmu.m_arrPhasors) {
        types.push_back(p->m_nType);
    }
    return types;
}

}  // namespace

TEST(PMU, FreshlyBuiltCreateShape) {
    CPMU pmu;
    pmu.InitPMU("PMU.001", 1, 6, 3, 1);
    EXPECT_EQ(pmu.m_wStat, 0);
    EXPECT_EQ(pmu.m_wFormat, 0x000F);
    EXPECT_EQ(pmu.m_wIdCode, 1);
    EXPECT_EQ(pmu.m_fFreq, 60.0f);
    EXPECT_EQ(pmu.m_fDfreq, 0.0f);
    // The explicit length keeps the nine padding zeros (7 + 9 = 16), which a plain C string would
    // drop.
    EXPECT_EQ(Station(pmu), std::string("PMU.001\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_THAT(PhasorNames(pmu),
                ElementsAre("PZR.AI", "PZR.BV", "PZR.CI", "PZR.AV", "PZR.BI", "PZR.CV"));
    // Types follow the names: 1 where they end in I, 0 where they end in V.
    EXPECT_THAT(PhasorTypes(pmu), ElementsAre(1, 0, 1, 0, 1, 0));
    for (const auto& p : pmu.m_arrPhasors) {
        EXPECT_EQ(p->m_fMagnitude, 50.0f);
        EXPECT_EQ(p->m_fAngle, -3.14159274f);
    }
    ASSERT_NE(pmu.m_pAnalogNames, nullptr);
    EXPECT_STREQ(pmu.m_pAnalogNames[0].szName, "ANA1");
    EXPECT_STREQ(pmu.m_pAnalogNames[2].szName, "ANA3");
    EXPECT_EQ(pmu.m_pAnalogNames[2].nNumber, 3);
    ASSERT_NE(pmu.m_pDigitalNames, nullptr);
    EXPECT_STREQ(pmu.m_pDigitalNames[0].szName, "DIG.stat1");
    EXPECT_EQ(pmu.m_pDigitalNames[0].nNumber, 1);
}

// The six names form a cycle: index 6 wraps to the name and type of index 0.
TEST(PMU, SeventhPhasorRepeatsTheFirstName) {
    CPMU pmu;
    pmu.InitPMU("X", 2, 7, 0, 0);
    ASSERT_EQ(pmu.m_arrPhasors.size(), 7u);
    EXPECT_STREQ(pmu.m_arrPhasors[6]->m_szName, "PZR.AI");
    EXPECT_EQ(pmu.m_arrPhasors[6]->m_nType, 1);
}

// A count of zero gives a null pointer, not an empty array, so readers must check before indexing.
TEST(PMU, EmptyCountsLeaveNoTables) {
    CPMU pmu;
    pmu.InitPMU("X", 1, 0, 0, 0);
    EXPECT_TRUE(pmu.m_arrPhasors.empty());
    EXPECT_EQ(pmu.m_pAnalogNames, nullptr);
    EXPECT_EQ(pmu.m_pDigitalNames, nullptr);
}

struct StationCase {
    const char* given;
    const char* stored;  // 16 bytes
};

class StationName : public ::testing::TestWithParam<StationCase> {};

// Fifteen letters leave one zero byte, sixteen leave none, and nineteen lose the last three.
TEST_P(StationName, IsCutAndZeroPaddedToSixteenBytes) {
    CPMU pmu;
    pmu.InitPMU(GetParam().given, 1, 0, 0, 0);
    EXPECT_EQ(Station(pmu), std::string(GetParam().stored, 16));
}

INSTANTIATE_TEST_SUITE_P(
    PMU, StationName,
    ::testing::Values(StationCase{"", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
                      StationCase{"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO\0"},
                      StationCase{"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},  // no terminator
                      StationCase{"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"}));

TEST(PMU, SecondInitReplacesChannelsAndKeepsStatAndFrequencyState) {
    CPMU pmu;
    pmu.InitPMU("PMU.001", 1, 6, 3, 1);
    // Changed so that a rebuilt phasor can be told from a kept one by its return to 50.
    pmu.m_arrPhasors[0]->m_fMagnitude = 77.0f;
    const CPhasor* firstPhasor = pmu.m_arrPhasors[0].get();
    pmu.m_wStat = 0x8037;
    pmu.m_fFreq = 61.5f;
    pmu.m_fDfreq = 0.25f;
    pmu.m_fTime = 3.0f;
    pmu.m_wDigitalCounter = 9;

    pmu.InitPMU("PMU.002", 2, 2, 1, 2);

    EXPECT_EQ(Station(pmu).substr(0, 8), std::string("PMU.002\0", 8));
    EXPECT_EQ(pmu.m_wIdCode, 2);
    ASSERT_EQ(pmu.m_arrPhasors.size(), 2u);
    EXPECT_EQ(pmu.m_arrPhasors[0]->m_fMagnitude, 50.0f);
    EXPECT_NE(pmu.m_arrPhasors[0].get(), firstPhasor);
    EXPECT_STREQ(pmu.m_pAnalogNames[0].szName, "ANA1");
    EXPECT_STREQ(pmu.m_pDigitalNames[1].szName, "DIG.stat2");
    EXPECT_EQ(pmu.m_wStat, 0x8037);
    EXPECT_EQ(pmu.m_fFreq, 61.5f);
    EXPECT_EQ(pmu.m_fDfreq, 0.25f);
    EXPECT_EQ(pmu.m_fTime, 3.0f);
    EXPECT_EQ(pmu.m_wDigitalCounter, 9);
}

// 65535 is the most a 16-bit count can hold; DIG.stat65535 needs 13 characters and a terminator.
TEST(PMU, LargestCountsFitTheirNameFields) {
    CPMU pmu;
    pmu.InitPMU("X", 1, 0, 65535, 65535);
    EXPECT_STREQ(pmu.m_pAnalogNames[65534].szName, "ANA65535");
    EXPECT_STREQ(pmu.m_pDigitalNames[65534].szName, "DIG.stat65535");
}
