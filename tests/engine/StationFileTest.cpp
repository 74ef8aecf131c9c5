#include "engine/StationFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/FrameSizes.h"
#include "model/Stat.h"
#include "support/Hex.h"
#include "support/PmuSet.h"

using namespace orvane;
using orvane::test::Hex;

namespace {

const std::string kExamples = ORVANE_SOURCE_DIR "/docs/examples/";

std::vector<std::unique_ptr<CPMU>> Build(const StationFile& station) {
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (const auto& d : station.pmus) {
        pmus.push_back(std::make_unique<CPMU>());
        DescribePMU(*pmus.back(), d);
    }
    return pmus;
}

// A one-PMU station with extra fields at the top level and at the PMU level,
// and its one phasor.
std::string Station(
    const std::string& top, const std::string& pmu,
    const std::string& phasor = R"("name": "VA", "kind": "voltage", "component": "A")") {
    return R"({ "rate": 50, )" + top + R"( "pmus": [ { "station": "S1", "idcode": 1, )" + pmu +
           R"( "phasors": [ { )" + phasor + R"( } ] } ] })";
}

}  // namespace

// The 2005 example describes the Create step's PMU: its CFG-2 is the same, byte for byte.
TEST(StationFile, DefaultExampleGivesTodaysConfigFrame) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + "default-2005.json", station, error)) << error;
    EXPECT_EQ(station.version, frame::kVersion);
    EXPECT_EQ(station.dataRate, 30);
    EXPECT_TRUE(station.udp);
    EXPECT_EQ(station.udpAddress, "127.0.0.1");
    EXPECT_EQ(station.udpPort, 4713);

    const auto described = Build(station);
    const auto created = test::MakePmuSet(1);
    const ConfigFrameHeader header{7, 0x5F5E1000, 1000000, 30};
    std::vector<std::uint8_t> a(131072), b(131072);
    const std::size_t sizeA = BuildConfigFrame(a, described, header);
    const std::size_t sizeB = BuildConfigFrame(b, created, header);
    ASSERT_EQ(sizeA, 494u);
    EXPECT_EQ(Hex(std::span(a).first(sizeA)), Hex(std::span(b).first(sizeB)));
}

TEST(StationFile, SubstationExampleReadsEveryField) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + "substation-2011.json", station, error)) << error;
    EXPECT_EQ(station.version, frame::kVersion2011);
    EXPECT_EQ(station.dataRate, 50);
    EXPECT_EQ(station.idCode, 7);
    EXPECT_FALSE(station.udp);
    ASSERT_EQ(station.pmus.size(), 2u);
    const PmuDescription& p = station.pmus[0];
    EXPECT_EQ(p.station, "Riverside 110 kV bay 3");  // longer than 2005 allows
    EXPECT_EQ(p.idCode, 31);
    EXPECT_EQ(p.format, 0);
    EXPECT_EQ(p.nominalFreq, 50);
    ASSERT_EQ(p.phasors.size(), 4u);
    EXPECT_EQ(p.phasors[3].type, 1);
    EXPECT_EQ(p.phasors[3].component, component::kPositiveSequence);
    EXPECT_EQ(p.phasors[3].unit, 500u);
    EXPECT_EQ(p.analogs[1].unit.kind, 1);
    EXPECT_EQ(p.digitals[0].names[15], "TRIP2");
    EXPECT_EQ(p.digitals[0].unit.normal, 0);
    EXPECT_EQ(p.digitals[0].unit.valid, 0xFFFF);
    EXPECT_EQ(Hex(p.gPmuId), "5C 2E 1F 4A 0B 7D 4E 59 9A 31 77 C0 D2 E8 B1 46");
    EXPECT_FLOAT_EQ(p.latitude, 47.3769f);
    EXPECT_EQ(p.serviceClass, 'P');
    EXPECT_EQ(p.window, 40000);
    EXPECT_EQ(p.groupDelay, 20000);
    EXPECT_EQ(p.stat, 2u << 6);
    EXPECT_EQ(station.pmus[1].format, format::kSimulated);
    EXPECT_TRUE(std::isinf(station.pmus[1].latitude));
}

struct BadCase {
    const char* name;
    std::string text;
    const char* error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadStationFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStationFile, IsRefusedWithThePathOfTheField) {
    StationFile station;
    station.dataRate = 99;
    std::string error;
    EXPECT_FALSE(ReadStationFile(GetParam().text, station, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(station.dataRate, 99) << "a refused file changes nothing";
}

namespace {

std::string ManyPhasors(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        list +=
            std::string(i ? "," : "") + R"({ "name": "P", "kind": "current", "component": "C" })";
    }
    return list;
}

std::string Pmus(int count, const std::string& protocol) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        list += std::string(i ? "," : "") + R"({ "station": "S", "idcode": 1, "phasors": [)" +
                ManyPhasors(6) + R"(], "analogs": [{"name": "A"}, {"name": "B"}, {"name": "C"}],
                "digitals": [{"names": ["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p"]}]})";
    }
    return R"({ "protocol": )" + protocol + R"(, "rate": 30, "pmus": [)" + list + "] }";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    StationFile, BadStationFile,
    ::testing::Values(
        BadCase{"NotJson", "{ \"rate\": ",
                "not JSON: parse error at line 1, column 11: syntax error while parsing value - "
                "unexpected end of input; expected '[', '{', or a literal"},
        BadCase{"NumberTooLarge", R"({ "rate": 1e400, "pmus": [] })",
                "not JSON: number overflow parsing '1e400'"},
        BadCase{"TopNotAnObject", "[1]", "/: expected an object"},
        BadCase{"MissingRate", R"({ "pmus": [] })", "/rate: missing"},
        BadCase{"RateZero", Station(R"("rate": 0,)", ""),
                "/rate: a rate of frames per second (1 to 32767) or -N for one frame every N "
                "seconds (-1 to -32768), not 0"},
        BadCase{"RateOutOfRange", Station(R"("rate": 32768,)", ""),
                "/rate: expected an integer from -32768 to 32767"},
        BadCase{"RateOfWrongType", R"({ "rate": "fast", "pmus": [] })",
                "/rate: expected an integer from -32768 to 32767"},
        BadCase{"NoPmus", R"({ "rate": 30, "pmus": [] })", "/pmus: expected at least one PMU"},
        BadCase{"UnknownField", Station(R"("colour": 1,)", ""), "/colour: unknown field"},
        BadCase{"UnknownProtocol", Station(R"("protocol": 2008,)", ""),
                "/protocol: expected 2005 or 2011"},
        BadCase{"MissingStation", R"({ "rate": 30, "pmus": [ { "idcode": 1, "phasors": [] } ] })",
                "/pmus/0/station: missing"},
        BadCase{"StationTooLongFor2005", Station("", R"("station": "ABCDEFGHIJKLMNOPQ",)"),
                "/pmus/0/station: expected a string of at most 16 bytes"},
        BadCase{
            "PhasorNameTooLongFor2005",
            Station("", "", R"("name": "ABCDEFGHIJKLMNOPQ", "kind": "voltage", "component": "A")"),
            "/pmus/0/phasors/0/name: expected a string of at most 16 bytes"},
        BadCase{"NameOfWrongType",
                Station("", "", R"("name": 5, "kind": "voltage", "component": "A")"),
                "/pmus/0/phasors/0/name: expected a string of at most 16 bytes"},
        BadCase{"NameTooLongFor2011",
                Station(R"("protocol": 2011,)", "",
                        R"("name": ")" + std::string(256, 'x') +
                            R"(", "kind": "voltage", "component": "A")"),
                "/pmus/0/phasors/0/name: expected a string of at most 255 bytes"},
        BadCase{"UnknownKind",
                Station("", "", R"("name": "VA", "kind": "power", "component": "A")"),
                "/pmus/0/phasors/0/kind: expected \"voltage\" or \"current\""},
        BadCase{"UnknownComponent",
                Station("", "", R"("name": "VA", "kind": "voltage", "component": "D")"),
                "/pmus/0/phasors/0/component: expected \"A\", \"B\", \"C\", \"zero\", \"positive\" "
                "or \"negative\""},
        BadCase{"IntegerPhasorWithoutScale", Station("", R"("format": { "phasors": "integer" },)"),
                "/pmus/0/phasors/0/scale: missing (integer phasors need their PHUNIT factor)"},
        BadCase{"IntegerScaleTooSmallForRectangular",
                Station("", R"("format": { "phasors": "integer", "notation": "rectangular" },)",
                        R"("name": "VA", "kind": "voltage", "component": "A", "scale": 305)"),
                "/pmus/0/phasors/0/scale: expected an integer from 306 to 16777215"},
        BadCase{"NominalFrequency", Station("", R"("nominalFrequency": 55,)"),
                "/pmus/0/nominalFrequency: expected 60 or 50"},
        BadCase{
            "DigitalWithFifteenNames",
            Station(
                "",
                R"("digitals": [ { "names": ["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o"] } ],)"),
            "/pmus/0/digitals/0/names: expected 16 names, one per bit"},
        BadCase{"GlobalIdNotHex", Station("", R"("globalId": "not-a-uuid",)"),
                "/pmus/0/globalId: expected 32 hexadecimal digits (hyphens allowed)"},
        BadCase{"LatitudeOutOfRange", Station("", R"("latitude": 91,)"),
                "/pmus/0/latitude: expected a number from -90 to 90"},
        BadCase{"TimeQualityIn2005", Station("", R"("pmuTimeQuality": 3,)"),
                "/pmus/0/pmuTimeQuality: only with protocol 2011"},
        BadCase{"LeapSecondIn2005", Station(R"("leapSecond": { "pending": true },)", ""),
                "/leapSecond: only with protocol 2011"},
        BadCase{"UdpAddress", Station(R"("udpAddress": "localhost",)", ""),
                "/udpAddress: expected a dotted IPv4 address"},
        BadCase{"TooManyChannels",
                R"({ "rate": 50, "pmus": [ { "station": "S1", "idcode": 1, "phasors": [)" +
                    ManyPhasors(8200) + "] } ] }",
                "/pmus/0: too many channels: the data frame would take more than the 65535 bytes a "
                "frame holds"},
        BadCase{
            "Cfg2LimitIn2005", Pmus(140, "2005"),
            "/pmus: a CFG-1 or CFG-2 frame for 140 PMUs would take 65824 bytes, more than the "
            "65535 a frame holds: at most 139 PMUs of this shape fit (CFG-3 has no such limit)"}),
    [](const auto& info) { return std::string(info.param.name); });

// CFG-3 has no count limit: a 2011 stream of 140 PMUs is read.
TEST(StationFile, A2011StreamMayOutgrowCfg2) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(ReadStationFile(Pmus(140, "2011"), station, error)) << error;
    const auto pmus = Build(station);
    EXPECT_FALSE(ConfigFrameRefusal(pmus).empty());
    EXPECT_GT(frame::Config3FramesSize(pmus), 0u);
}

class StationRoundTrip : public ::testing::TestWithParam<const char*> {};

// Written and read back, every example is the same station, field for field.
TEST_P(StationRoundTrip, ReadsBackToTheSameStation) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + GetParam() + ".json", station, error)) << error;
    const std::string text = WriteStationFile(station);
    StationFile again;
    ASSERT_TRUE(ReadStationFile(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(again, station) << text;
    EXPECT_EQ(WriteStationFile(again), text);
}

INSTANTIATE_TEST_SUITE_P(StationFile, StationRoundTrip,
                         ::testing::Values("default-2005", "substation-2011"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

// Values away from every default survive the trip too: a writer that dropped
// a field would give the reader's default back.
TEST(StationFile, EveryFieldSurvivesTheTrip) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + "substation-2011.json", station, error)) << error;
    station.dataRate = 32767;
    station.idCode = 65535;
    station.tcpPort = 0;
    station.udp = true;
    station.udpAddress = "10.1.2.3";
    station.udpPort = 65535;
    station.leapSecond = frame::leap::kPending | frame::leap::kDelete;
    PmuDescription& pmu = station.pmus.at(0);
    pmu.cfgCnt = 9;
    pmu.latitude = -33.8688f;
    pmu.longitude = 151.2093f;
    pmu.elevation = -12.5f;
    pmu.stat = stat::WithFlag(stat::WithPmuTimeQuality(0, 7), stat::kDataModified, true);
    pmu.analogs.at(0).unit = {2, -8388608};
    pmu.digitals.at(0).unit = {0x1234, 0xABCD};
    pmu.phasors.at(3).component = component::kNegativeSequence;
    station.pmus.at(1).phasors.at(0).component = component::kZeroSequence;
    StationFile again;
    ASSERT_TRUE(ReadStationFile(WriteStationFile(station), again, error)) << error;
    EXPECT_EQ(again, station);
}
