/*
 * Runs tables of texts through three parsers, for whole numbers, real numbers and dotted
 * addresses, and compares each result with an optional: a value where the text must be read,
 * std::nullopt where it must be refused. Each parser has its own case struct and fixture, so a new
 * text is one more row. The cases share no state and can run in any order.
 */
#include "control/ValueText.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

struct WholeCase {
    const char* text;
    std::optional<std::int64_t> value;
};

class WholeNumber : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumber, ReadsOnlyPlainDigits) {
    EXPECT_EQ(ParseWholeNumber(GetParam().text), GetParam().value);
}

// Leading zeros are read, so "007" gives 7. The limit is eighteen digits' worth:
// 999999999999999999 is read, and 1000000000000000000 is refused although std::int64_t could hold
// it.
INSTANTIATE_TEST_SUITE_P(
    ValueText, WholeNumber,
    ::testing::Values(WholeCase{"0", 0}, WholeCase{"4712", 4712}, WholeCase{"007", 7},
                      WholeCase{"999999999999999999", 999999999999999999LL},
                      WholeCase{"1000000000000000000", std::nullopt}, WholeCase{"", std::nullopt},
                      WholeCase{"-1", std::nullopt}, WholeCase{"+1", std::nullopt},
                      WholeCase{" 1", std::nullopt}, WholeCase{"12abc", std::nullopt},
                      WholeCase{"1.0", std::nullopt}));

struct RealCase {
    const char* text;
    std::optional<float> value;
};

class RealNumber : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealNumber, ReadsFiniteNumbers) {
    EXPECT_EQ(ParseRealNumber(GetParam().text), GetParam().value);
}

// The floats are compared exactly, so "1e-2" must give the very float 0.01f. 1e39 lies above the
// largest float, about 3.4e38, and must be refused rather than become infinity.
INSTANTIATE_TEST_SUITE_P(
    ValueText, RealNumber,
    ::testing::Values(RealCase{"3", 3.0f}, RealCase{"2.5", 2.5f}, RealCase{"-0.5", -0.5f},
                      RealCase{"1e-2", 0.01f}, RealCase{"", std::nullopt},
                      RealCase{"nan", std::nullopt}, RealCase{"inf", std::nullopt},
                      RealCase{"1e39", std::nullopt}, RealCase{"3x", std::nullopt},
                      RealCase{"+3", std::nullopt}, RealCase{" 3", std::nullopt}));

struct AddressCase {
    const char* text;
    std::optional<std::uint32_t> value;
};

class DottedAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DottedAddress, FirstFieldInTheTopByte) {
    EXPECT_EQ(ParseDottedAddress(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    ValueText, DottedAddress,
    ::testing::Values(AddressCase{"127.0.0.1", 0x7F000001u},
                      AddressCase{"192.168.10.255", 0xC0A80AFFu}, AddressCase{"0.0.0.0", 0u},
                      AddressCase{"256.0.0.1", std::nullopt}, AddressCase{"1.2.3", std::nullopt},
                      AddressCase{"1.2.3.4.5", std::nullopt}, AddressCase{"1..3.4", std::nullopt},
                      AddressCase{"1.2.3.", std::nullopt}, AddressCase{"0127.0.0.1", std::nullopt},
                      AddressCase{"localhost", std::nullopt}, AddressCase{"", std::nullopt}));

}  // namespace
