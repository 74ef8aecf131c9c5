/*
 * Checks the arithmetic that numbers a fleet, without opening a socket. A FleetLayout holds the
 * first stream's fleet-wide number, the count of streams, the PMUs per stream and the base port,
 * and ID codes and ports follow from these four. LayoutRefusal tells whether the results fit their
 * fields. PodLayout cuts out one pod's share, and EndpointOf goes back from a fleet-wide number to
 * pod and port.
 */
#include <gtest/gtest.h>

#include <string>

#include "fleet/FleetLayout.h"

namespace orvane::fleet {
namespace {

struct RefusalCase {
    const char* name;
    FleetLayout layout;
    const char* refusal;  // a part of the line, or "" when the layout is sound
};

class LayoutRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LayoutRefusalTest, RefusesWhatDoesNotFitItsField) {
    const std::string refusal = LayoutRefusal(GetParam().layout);
    // An empty expectation needs its own branch: find("") matches in any text, so a sound layout
    // that was refused would still pass.
    if (std::string(GetParam().refusal).empty()) {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << refusal;
    }
}

// The cases sit on both sides of the limits: first stream 65534 gives ID code 65535, the last that
// fits, and 65535 would give 65536. Two streams from port 65535 would need port 65536, and 1000 x
// 139 PMUs need 139000 ID codes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutRefusalTest,
    ::testing::Values(RefusalCase{"OneStream", {0, 1, 1, 4712}, ""},
                      RefusalCase{"TenThousandOfOnePmu", {0, 10000, 1, 4712}, ""},
                      RefusalCase{"HundredOf139Pmus", {0, 100, 139, 4712}, ""},
                      RefusalCase{"LastIdCodeIs65535", {65534, 1, 1, 4712}, ""},
                      RefusalCase{"FreePorts", {0, 10000, 1, 0}, ""},
                      RefusalCase{"NoStream", {0, 0, 1, 4712}, "between 1 and 10000"},
                      RefusalCase{"TooManyStreams", {0, 10001, 1, 4712}, "between 1 and 10000"},
                      RefusalCase{"PortsPast65535", {0, 2, 1, 65535}, "pass port 65535"},
                      RefusalCase{"IdCodesPast65535", {0, 1000, 139, 4712}, "IDCODEs up to 139000"},
                      RefusalCase{"PodPastTheIdCodes", {65535, 1, 1, 4712}, "past the 16-bit"},
                      RefusalCase{"NegativeFirstStream", {-1, 1, 1, 4712}, "must not be negative"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetLayoutTest, StreamZeroOfOnePmuKeepsTheSingleStreamsIdCodeAndPort) {
    const FleetLayout layout{0, 3, 1, 4712};
    EXPECT_EQ(StreamIdCode(layout, 0), 1);
    EXPECT_EQ(StreamPort(layout, 0), 4712);
    EXPECT_EQ(StreamIdCode(layout, 2), 3);
    EXPECT_EQ(StreamPort(layout, 2), 4714);
}

TEST(FleetLayoutTest, EveryPmuOfEveryStreamHasItsOwnIdCode) {
    const FleetLayout layout{5, 4, 139, 0};
    // Base port 0 stays 0 for stream 3 too, where adding the index would give port 3.
    EXPECT_EQ(StreamPort(layout, 3), 0);
    std::vector<bool> seen(65536, false);
    for (std::int64_t i = 0; i < layout.streams; ++i) {
        EXPECT_EQ(StreamIdCode(layout, i), PmuIdCode(layout, i, 0));
        for (std::int64_t p = 0; p < layout.pmus; ++p) {
            const std::uint16_t id = PmuIdCode(layout, i, p);
            ASSERT_FALSE(seen[id]) << "stream " << i << " PMU " << p;
            seen[id] = true;
        }
    }
    // Stream 3 is number 8 of the fleet, so its last PMU gets 8 x 139 + 138 + 1 = 1251, just below
    // the first code of stream 9.
    EXPECT_EQ(PmuIdCode(layout, 0, 0), 5 * 139 + 1);
    EXPECT_EQ(PmuIdCode(layout, 3, 138), 9 * 139);
}

struct PodCase {
    const char* name;
    std::int64_t ordinal, perPod, pmus, basePort;
    std::int64_t firstStream;
    std::uint16_t firstIdCode, lastIdCode, lastPort;
};

class PodLayoutTest : public ::testing::TestWithParam<PodCase> {};

TEST_P(PodLayoutTest, PodOrdinalGivesItsStreamsIdCodesAndPorts) {
    const PodCase& c = GetParam();
    const FleetLayout layout = PodLayout(c.ordinal, c.perPod, c.pmus, c.basePort);
    ASSERT_EQ(LayoutRefusal(layout), "");
    EXPECT_EQ(layout.firstStream, c.firstStream);
    EXPECT_EQ(layout.streams, c.perPod);
    EXPECT_EQ(StreamIdCode(layout, 0), c.firstIdCode);
    EXPECT_EQ(PmuIdCode(layout, c.perPod - 1, c.pmus - 1), c.lastIdCode);
    EXPECT_EQ(StreamPort(layout, c.perPod - 1), c.lastPort);
    // Every stream of the pod is found again from its fleet-wide number.
    for (std::int64_t i = 0; i < c.perPod; ++i) {
        // EndpointOf must undo PodLayout: with 1000 streams a pod from port 4712, stream 2005 is
        // in pod 2 at port 4717.
        const StreamEndpoint at = EndpointOf(c.firstStream + i, c.perPod, c.basePort);
        ASSERT_EQ(at.ordinal, c.ordinal);
        ASSERT_EQ(at.port, StreamPort(layout, i));
    }
}

// ID codes run on from pod to pod, while ports start again at the base port. With 50 streams of
// 139 PMUs, pod 1 starts at ID code 6951 and ends at 13900.
INSTANTIATE_TEST_SUITE_P(
    Pods, PodLayoutTest,
    ::testing::Values(PodCase{"FirstPod", 0, 1000, 1, 4712, 0, 1, 1000, 5711},
                      PodCase{"ThirdPod", 2, 1000, 1, 4712, 2000, 2001, 3000, 5711},
                      PodCase{"LastPodOfTenThousand", 9, 1000, 1, 4712, 9000, 9001, 10000, 5711},
                      PodCase{"PodOf139PmuStreams", 1, 50, 139, 20000, 50, 50 * 139 + 1, 100 * 139,
                              20049}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetLayoutTest, PodsCoverTheFleet) {
    // Rounds up, so the one stream past 10000 takes an eleventh pod; 0 streams per pod gives 0
    // instead of a division by zero.
    EXPECT_EQ(PodsFor(10000, 1000), 10);
    EXPECT_EQ(PodsFor(10001, 1000), 11);
    EXPECT_EQ(PodsFor(1, 1000), 1);
    EXPECT_EQ(PodsFor(5, 0), 0);
}

struct HostnameCase {
    const char* name;
    const char* hostname;
    std::optional<std::int64_t> ordinal;
};

class OrdinalTest : public ::testing::TestWithParam<HostnameCase> {};

TEST_P(OrdinalTest, ReadsTheDigitsAfterTheLastDash) {
    EXPECT_EQ(OrdinalOfHostname(GetParam().hostname), GetParam().ordinal);
}

// The overflow case has twenty digits, more than a signed 64-bit number can hold, and must give no
// ordinal rather than a wrapped one.
INSTANTIATE_TEST_SUITE_P(
    Hostnames, OrdinalTest,
    ::testing::Values(HostnameCase{"First", "orvane-fleet-0", 0},
                      HostnameCase{"Twelfth", "orvane-fleet-12", 12},
                      HostnameCase{"NoDash", "orvane", std::nullopt},
                      HostnameCase{"DashAtEnd", "orvane-", std::nullopt},
                      HostnameCase{"NotDigits", "orvane-fleet-a1", std::nullopt},
                      HostnameCase{"Overflow", "x-99999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::fleet
