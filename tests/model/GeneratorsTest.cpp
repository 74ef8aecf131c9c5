/*
 * Pins down the numbers that feed simulated frames: the random source, the ramp that moves
 * magnitudes and angles, and the frequency step of a PMU. Tests start from a new RandomSource,
 * whose fixed starting state makes the draws repeat from run to run, and pass it into the function
 * under test, which advances it. Frequency tests also carry state in a CPMU from call to call,
 * since NextFrequency works from the fields that the previous call left there. Tables of expected
 * frequencies are held as text and compared at their printed precision.
 */
#include "model/Generators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace orvane;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Ramp rate 3, no noise, 30 frames per second: a step is range x 3 / 30, a tenth of the range, so
// 5 for magnitudes from 50 to 100. With zero noise the draw does not affect the result.
constexpr SimulationParams kRampOnly{3.0f, 0.0f, 30, kFreqModeRandom};

// The value printed with as many decimals as the expected text has, so a table
// is checked to its last printed digit.
std::string PrintedLike(double value, const std::string& expected) {
    const auto dot = expected.find('.');
    // "60.0" has size 4 and its dot at 2, which gives 4 - 2 - 1 = 1 decimal.
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(expected.size() - dot - 1);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::vector<std::string> PrintedLike(const std::vector<float>& values,
                                     const std::vector<std::string>& expected) {
    std::vector<std::string> printed;
    // Stops at the shorter list so that neither index runs past its end; too few values then show
    // up as a length mismatch in the matcher.
    for (std::size_t i = 0; i < values.size() && i < expected.size(); ++i) {
        printed.push_back(PrintedLike(values[i], expected[i]));
    }
    return printed;
}

}  // namespace

TEST(RandomSource, FixedSeedSequenceOfTheClassicGenerator) {
    // The first draws of the portable generator given as an example by the C
    // standard, seeded with 1.
    RandomSource random;
    std::vector<int> first;
    for (int i = 0; i < 5; ++i) {
        first.push_back(random.Next());
    }
    EXPECT_THAT(first, ElementsAre(16838, 5758, 10113, 17515, 31051));
}

TEST(RandomSource, CoversZeroTo32767Uniformly) {
    RandomSource random;
    // 2^20 draws over 32768 values average 32 hits each, enough for both extremes to turn up.
    constexpr int kDraws = 1 << 20;
    std::vector<int> hits(RandomSource::kMax + 1);
    double sum = 0;
    for (int i = 0; i < kDraws; ++i) {
        const int r = random.Next();
        // Fatal asserts, because r indexes hits below and a value out of range would write outside
        // it.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RandomSource::kMax);
        ++hits[r];
        sum += r;
    }
    EXPECT_GT(hits.front(), 0);
    EXPECT_GT(hits.back(), 0);
    // Uniform draws have a standard deviation near 9459, so the mean of 2^20 of them strays by
    // about 9; 50 leaves ample room.
    EXPECT_NEAR(sum / kDraws, RandomSource::kMax / 2.0, 50.0);
    int lowHalf = 0;
    for (int r = 0; r <= RandomSource::kMax / 2; ++r) {
        lowHalf += hits[r];
    }
    EXPECT_NEAR(lowHalf, kDraws / 2, kDraws / 100);
}

TEST(RampValue, MagnitudeClimbsByFivePerFrameAndRestartsAtTheLowerBound) {
    RandomSource random;
    std::vector<float> values{kMagnitudeLow};
    for (int i = 0; i < 13; ++i) {
        values.push_back(
            RampValue(values.back(), kMagnitudeLow, kMagnitudeHigh, kRampOnly, random));
    }
    // Ten steps lead to exactly 100, which stays because it does not exceed the bound. The next
    // would be 105 and gives 50 itself, not 50 plus the excess.
    EXPECT_THAT(values, ElementsAre(50.0f, 55.0f, 60.0f, 65.0f, 70.0f, 75.0f, 80.0f, 85.0f, 90.0f,
                                    95.0f, 100.0f, 50.0f, 55.0f, 60.0f));
}

TEST(RampValue, OneFrameEveryNSecondsStepsNTimesAsFar) {
    // DATA_RATE -2 (one frame every two seconds) against 1 frame per second.
    SimulationParams everyTwo = kRampOnly;
    // The rate field is unsigned, so -2 is stored as 65534, which FramesPerSecond must read as
    // 0.5.
    everyTwo.dataRate = static_cast<std::uint16_t>(-2);
    SimulationParams everyOne = kRampOnly;
    everyOne.dataRate = 1;
    RandomSource random;
    const float two = RampValue(kMagnitudeLow, kMagnitudeLow, 1e9f, everyTwo, random);
    const float one = RampValue(kMagnitudeLow, kMagnitudeLow, 1e9f, everyOne, random);
    EXPECT_FLOAT_EQ(two - kMagnitudeLow, 2 * (one - kMagnitudeLow));
    EXPECT_DOUBLE_EQ(FramesPerSecond(static_cast<std::uint16_t>(-2)), 0.5);
    // 32767 is the largest 16-bit value with the sign bit clear, so it still counts as a plain
    // rate.
    EXPECT_DOUBLE_EQ(FramesPerSecond(32767), 32767.0);
}

TEST(RampValue, AngleTakesElevenValuesFromMinusPiToPiThenRestarts) {
    RandomSource random;
    std::vector<float> values{-kPi};
    for (int i = 0; i < 12; ++i) {
        values.push_back(RampValue(values.back(), -kPi, kPi, kRampOnly, random));
    }
    // Float sums drift slightly from k tenths of the circle, hence the tolerance. The tenth step
    // must still not exceed kPi, or the restart would come one step early.
    for (int k = 0; k <= 10; ++k) {
        EXPECT_NEAR(values[k], -std::numbers::pi + k * (2 * std::numbers::pi / 10), 2e-6)
            << "step " << k;
        EXPECT_LE(values[k], kPi);
    }
    EXPECT_EQ(values[11], -kPi);
    EXPECT_NEAR(values[12], -std::numbers::pi + 2 * std::numbers::pi / 10, 2e-6);
}

namespace {

struct RampCase {
    const char* name;
    float value;
    float rampRate;
    float expected;
};

class RampBounds : public ::testing::TestWithParam<RampCase> {};

}  // namespace

// A step here is 50 x rampRate / 30. From 99, 104 passes the top and gives 50; from 50 at rate -3,
// 45 falls below and gives 100. A value on a bound is not past it, so it stays.
TEST_P(RampBounds, ResultStaysWithinOrJumpsToTheOtherBound) {
    RandomSource random;
    const SimulationParams params{GetParam().rampRate, 0.0f, 30, kFreqModeRandom};
    EXPECT_EQ(RampValue(GetParam().value, kMagnitudeLow, kMagnitudeHigh, params, random),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Generators, RampBounds,
                         ::testing::Values(RampCase{"UpperBoundStays", 100.0f, 0.0f, 100.0f},
                                           RampCase{"LowerBoundStays", 50.0f, 0.0f, 50.0f},
                                           RampCase{"PastUpperRestartsAtLower", 99.0f, 3.0f, 50.0f},
                                           RampCase{"BelowLowerJumpsToUpper", 50.0f, -3.0f, 100.0f},
                                           RampCase{"NegativeRampStepsDown", 80.0f, -3.0f, 75.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Comparisons with NaN are false, so neither bound may catch it and replace it with a number.
TEST(RampValue, NotANumberPassesThrough) {
    RandomSource random;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(RampValue(nan, kMagnitudeLow, kMagnitudeHigh, kRampOnly, random)));
}

TEST(RampValue, NoiseSpansMinusHalfToPlusHalfWithBothEndsReached) {
    // With R = 0, N = 1 and F = 1 the step is the noise term itself.
    RandomSource random;
    const SimulationParams params{0.0f, 1.0f, 1, kFreqModeRandom};
    float lowest = 1, highest = -1;
    // The distribution test above shows that these same 2^20 draws contain both 0 and kMax, the
    // draws behind the two ends.
    for (int i = 0; i < (1 << 20); ++i) {
        const float step = RampValue(0.0f, -1.0f, 1.0f, params, random);
        lowest = std::min(lowest, step);
        highest = std::max(highest, step);
    }
    EXPECT_EQ(lowest, -0.5f);
    EXPECT_EQ(highest, 0.5f);
}

// Two equal generators are advanced, one by the function and one by a single Next, and must stay
// equal. Even a mode or noise setting that makes no use of the draw has to take it; otherwise
// changing the settings would shift all later values from the same source.
TEST(Generators, EachCallDrawsExactlyOnce) {
    RandomSource random;
    RandomSource expected;
    CPMU pmu;
    float freq, dfreq;
    RampValue(60.0f, kMagnitudeLow, kMagnitudeHigh, kRampOnly, random);
    expected.Next();
    EXPECT_TRUE(random == expected);
    for (const std::int32_t mode : {0, 1, 2, -1, 3}) {
        NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, mode}, random);
        expected.Next();
        EXPECT_TRUE(random == expected) << "mode " << mode;
    }
}

namespace {

struct FrequencyCase {
    const char* name;
    std::int32_t mode;
    std::vector<std::string> freqs;   // stored by the first steps of a new PMU
    std::vector<std::string> dfreqs;  // empty: not tabulated
};

class FrequencySequence : public ::testing::TestWithParam<FrequencyCase> {};

}  // namespace

// Time grows by 1/30 a step, and the first step still uses time 0. The second sine value is thus
// 60 + sin(2 pi / 30) = 60.207912, and its dfreq is 0.207912 / 30 = 0.0069304.
TEST_P(FrequencySequence, FirstStepsOfANewPmuAtThirtyFramesPerSecond) {
    const auto& c = GetParam();
    RandomSource random;
    CPMU pmu;
    const SimulationParams params{3.0f, 1.0f, 30, c.mode};
    std::vector<float> freqs, dfreqs;
    float carriedFreq = 0, carriedDfreq = 0;
    for (std::size_t step = 0; step < c.freqs.size(); ++step) {
        // Saved before the call, which overwrites both fields.
        const float previousFreq = pmu.m_fFreq, previousDfreq = pmu.m_fDfreq;
        NextFrequency(pmu, carriedFreq, carriedDfreq, params, random);
        // The frame carries the values from before the step.
        EXPECT_EQ(carriedFreq, previousFreq);
        EXPECT_EQ(carriedDfreq, previousDfreq);
        freqs.push_back(pmu.m_fFreq);
        dfreqs.push_back(pmu.m_fDfreq);
    }
    EXPECT_THAT(PrintedLike(freqs, c.freqs), ElementsAreArray(c.freqs));
    if (!c.dfreqs.empty()) {
        EXPECT_THAT(PrintedLike(dfreqs, c.dfreqs), ElementsAreArray(c.dfreqs));
    }
}

// The double sine values fit 60 + sin(a) + 3 sin(2a), with a growing by 12 degrees a step:
// 0.207912 + 3 x 0.406737 = 1.428123.
INSTANTIATE_TEST_SUITE_P(
    Generators, FrequencySequence,
    ::testing::Values(FrequencyCase{"Sine",
                                    kFreqModeSine,
                                    {"60.0", "60.207912", "60.406738", "60.587784"},
                                    {"0.0", "0.0069304", "0.0066275", "0.0060349"}},
                      FrequencyCase{"DoubleSine",
                                    kFreqModeDoubleSine,
                                    {"60.0", "61.428123", "62.636169", "63.440956"},
                                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ramp rate of 3 must have no effect: it moves magnitudes and angles, not the frequency.
TEST(NextFrequency, RandomModeWithoutNoiseStaysAtSixtyHertz) {
    RandomSource random;
    CPMU pmu;
    float freq, dfreq;
    for (int i = 0; i < 5; ++i) {
        NextFrequency(pmu, freq, dfreq, {3.0f, 0.0f, 30, kFreqModeRandom}, random);
        EXPECT_EQ(pmu.m_fFreq, 60.0f);
        EXPECT_EQ(pmu.m_fDfreq, 0.0f);
    }
    EXPECT_EQ(pmu.m_fTime, 0.0f);
}

TEST(NextFrequency, RandomModeNoiseDoesNotAccumulate) {
    RandomSource random;
    CPMU pmu;
    float freq, dfreq;
    for (int i = 0; i < 1000; ++i) {
        const float before = pmu.m_fFreq;
        NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeRandom}, random);
        // Noise is added to 60 afresh at each step, so the offset is at most 0.5 x 1 / 30 = 1/60;
        // a running sum would wander out of that band. The 1e-5 covers float rounding near 60.
        ASSERT_LE(std::abs(pmu.m_fFreq - 60.0), 1.0 / 60 + 1e-5);
        ASSERT_NEAR(pmu.m_fDfreq, (pmu.m_fFreq - double{before}) / 30, 1e-7);
    }
    EXPECT_EQ(pmu.m_fTime, 0.0f);
}

namespace {
class FrozenMode : public ::testing::TestWithParam<std::int32_t> {};
}  // namespace

TEST_P(FrozenMode, LeavesFrequencyAndTimeUnchanged) {
    RandomSource random;
    CPMU pmu;
    // Values that differ from those of a new PMU, so that a reset would show as well as a step.
    pmu.m_fFreq = 61.5f;
    pmu.m_fDfreq = 0.25f;
    pmu.m_fTime = 2.0f;
    float freq, dfreq;
    for (int i = 0; i < 3; ++i) {
        NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, GetParam()}, random);
        EXPECT_EQ(freq, 61.5f);
        EXPECT_EQ(dfreq, 0.25f);
    }
    EXPECT_EQ(pmu.m_fFreq, 61.5f);
    EXPECT_EQ(pmu.m_fDfreq, 0.25f);
    EXPECT_EQ(pmu.m_fTime, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Generators, FrozenMode, ::testing::Values(-1, 3));

TEST(NextFrequency, SwitchingModesKeepsTheTimeVariable) {
    RandomSource random;
    CPMU pmu;
    float freq, dfreq;
    NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeSine}, random);
    NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeSine}, random);
    const float t = pmu.m_fTime;
    // Random mode overwrites the frequency but not the time. The sine depends on time alone, so it
    // resumes where it stopped, at 2/30 s.
    NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeRandom}, random);
    EXPECT_EQ(pmu.m_fTime, t);
    NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeSine}, random);
    EXPECT_EQ(PrintedLike(pmu.m_fFreq, "60.406738"), "60.406738");  // the third sine step
}

// From 2^20 up, floats are 0.125 apart, and 1/30 is less than half of that, so the sum rounds
// back. From 2^19 the gap is 0.0625, and 1/30 exceeds half of it (0.03125), so time still moves.
TEST(NextFrequency, TimeStopsAdvancingAtTwoToTheTwentySecondsAtThirtyFramesPerSecond) {
    RandomSource random;
    CPMU pmu;
    pmu.m_fTime = 1048576.0f;
    float freq, dfreq;
    NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeDoubleSine}, random);
    // Taken after one call, because that call's m_fDfreq still reflects the change from the
    // initial frequency.
    const float repeated = pmu.m_fFreq;
    for (int i = 0; i < 3; ++i) {
        NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeDoubleSine}, random);
        EXPECT_EQ(pmu.m_fTime, 1048576.0f);
        EXPECT_EQ(pmu.m_fFreq, repeated);
        EXPECT_EQ(pmu.m_fDfreq, 0.0f);
    }
    pmu.m_fTime = 524288.0f;  // below 2^20 the step of 1/30 still counts
    NextFrequency(pmu, freq, dfreq, {3.0f, 1.0f, 30, kFreqModeDoubleSine}, random);
    EXPECT_GT(pmu.m_fTime, 524288.0f);
}
