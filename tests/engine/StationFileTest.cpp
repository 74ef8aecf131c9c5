/*
 * Checks how station files are read, written and loaded. JSON text becomes a StationFile through
 * ReadStationFile or LoadStationFile, Build turns its descriptions into CPMU objects where a frame
 * or a scenario needs them, and WriteStationFile leads back to text. Tables of faulty texts fix
 * the exact error, including the path of the field, while tables of valid texts fix a one-line
 * summary and a round trip. The last table adds real files in a temporary folder, to show where a
 * scenario named by a station is looked for.
 */
#include "engine/StationFile.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/FrameSizes.h"
#include "engine/ScenarioControl.h"
#include "model/Stat.h"
#include "support/Hex.h"
#include "support/PmuSet.h"
#include "support/TempDir.h"

using namespace orvane;
using namespace orvane::test;
using orvane::test::Hex;

namespace {

// The two literals are joined by the compiler, so ORVANE_SOURCE_DIR must itself be a string
// literal. Example names are appended directly, which is why the final slash is needed. The tests
// read the documented examples themselves: changing one of those can change the values expected
// here.
const std::string kExamples = ORVANE_SOURCE_DIR "/docs/examples/";

// Makes one CPMU for each description, in the order of the file. Only the station's own list is
// built; PMUs listed inside its streams are not visited.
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
    // The arguments are pasted in as raw JSON, so `top` and `pmu` must be empty or end with a
    // comma, while `phasor` has none at its end. Both come after the fields already written, and
    // the parser keeps the last of two equal keys: `"rate": 0,` in `top` therefore replaces the
    // 50, and a "station" in `pmu` replaces "S1". A phasor argument replaces the whole default
    // phasor, not single fields of it.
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
    // Both frames get this one header with a fixed time, so any byte that differs must come from
    // the PMUs.
    const ConfigFrameHeader header{7, 0x5F5E1000, 1000000, 30};
    std::vector<std::uint8_t> a(131072), b(131072);
    const std::size_t sizeA = BuildConfigFrame(a, described, header);
    const std::size_t sizeB = BuildConfigFrame(b, created, header);
    // The exact size is asserted first, so two empty results cannot pass as equal. It is 24 bytes
    // for the frame as a whole plus 470 for the one PMU. Only the bytes written are compared, not
    // the rest of the buffers.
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
    // The test stops here on a wrong count, because the lines below index both PMUs.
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
    // The 2011 STAT word keeps the PMU time quality in bits 6 to 8, so quality 2 appears as 2 << 6
    // = 128.
    EXPECT_EQ(p.stat, 2u << 6);
    EXPECT_EQ(station.pmus[1].format, format::kSimulated);
    // The 2011 standard uses infinity for a position that is not specified. It lies outside the
    // -90 to 90 accepted for a written latitude, so the two cannot be confused.
    EXPECT_TRUE(std::isinf(station.pmus[1].latitude));
}

// The name becomes part of the test's name, so it must be unique within its table and hold only
// letters and digits. The error is compared as a whole, not searched for a part, so rewording a
// message in the reader means changing its case here.
struct BadCase {
    const char* name;
    std::string text;
    const char* error;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same one
// as BadCase. Without it a failing case would be shown as the raw bytes of the struct, which
// include pointers.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadStationFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStationFile, IsRefusedWithThePathOfTheField) {
    StationFile station;
    // 99 is neither the default rate of 30 nor a rate used in the tables, so both a partly stored
    // file and a station reset to its defaults would be noticed.
    station.dataRate = 99;
    std::string error;
    EXPECT_FALSE(ReadStationFile(GetParam().text, station, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(station.dataRate, 99) << "a refused file changes nothing";
}

namespace {

// The comma goes before each entry except the first, which keeps the list valid JSON, and a count
// of 0 gives an empty string. The entries share one name, which the reader accepts within a PMU.
// The case with 8200 phasors relies on their size in a data frame: at 8 bytes for a floating-point
// phasor they take 65600 bytes, over the limit of 65535 before anything else is added.
std::string ManyPhasors(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        list +=
            std::string(i ? "," : "") + R"({ "name": "P", "kind": "current", "component": "C" })";
    }
    return list;
}

// The shape fixes the sizes in the limit case. Each PMU has 6 phasor, 3 analog and 16 digital
// names, so 25 names of 16 bytes, or 400. Station name, counts, units and the other fixed fields
// bring it to 470 bytes, and the frame adds 24 once. 139 PMUs take 65354 bytes and fit; 140 take
// 65824 and do not. A change to the channels here changes the numbers in that case's message.
std::string Pmus(int count, const std::string& protocol) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        // Names of their own: CFG-2 must tell the PMUs apart.
        list += std::string(i ? "," : "") + R"({ "station": "S)" + std::to_string(i) +
                R"(", "idcode": 1, "phasors": [)" + ManyPhasors(6) +
                R"(], "analogs": [{"name": "A"}, {"name": "B"}, {"name": "C"}],
                "digitals": [{"names": ["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p"]}]})";
    }
    // The protocol goes in without quotes, so the caller's string "2005" is read as a number.
    return R"({ "protocol": )" + protocol + R"(, "rate": 30, "pmus": [)" + list + "] }";
}

}  // namespace

// Many values sit one step past a limit: 17 letters where 16 fit, 256 where 255 fit, a rate of
// 32768 and a scale of 305 where 306 is the least. In the paths, list entries count from 0. The
// text after "not JSON: " is the parser's own, so a parser with other wording would fail those
// cases. 1e400 is well-formed JSON but beyond the range of a double, and is therefore refused
// while parsing and not as a bad rate.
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
    // This proves that the set really is over the CFG-2 limit. Without it, the test would also
    // pass for a station small enough for either kind of frame.
    EXPECT_FALSE(ConfigFrameRefusal(pmus).empty());
    EXPECT_GT(frame::Config3FramesSize(pmus), 0u);
}

// The parameter is an example's file name without its folder and its ".json".
class StationRoundTrip : public ::testing::TestWithParam<const char*> {};

// Written and read back, every example is the same station, field for field.
TEST_P(StationRoundTrip, ReadsBackToTheSameStation) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + GetParam() + ".json", station, error)) << error;
    const std::string text = WriteStationFile(station);
    // The text is read into a fresh station, so a field missing from it cannot be hidden by a
    // value left from the first read.
    StationFile again;
    ASSERT_TRUE(ReadStationFile(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(again, station) << text;
    // Writing once more must give the same text, so the output may depend only on the station and
    // not on how the original file was laid out.
    EXPECT_EQ(WriteStationFile(again), text);
}

// The examples are listed by hand, so a new one is covered only once its name is added here.
INSTANTIATE_TEST_SUITE_P(StationFile, StationRoundTrip,
                         ::testing::Values("default-2005", "substation-2011", "fleet-three-streams",
                                           "station-with-scenario", "fleet-with-scenarios"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest does not allow hyphens in a test's name, so
                             // "default-2005" becomes "default2005". Names that differ only in
                             // hyphens would collide.
                             std::erase(name, '-');
                             return name;
                         });

// Values away from every default survive the trip too: a writer that dropped
// a field would give the reader's default back.
TEST(StationFile, EveryFieldSurvivesTheTrip) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(LoadStationFile(kExamples + "substation-2011.json", station, error)) << error;
    // Several of these values are the ends of their ranges: 32767 is the highest rate, 65535 the
    // highest value of 16 bits, and port 0 the lowest. A writer or reader using a narrower or
    // signed type would change them on the way.
    station.dataRate = 32767;
    station.idCode = 65535;
    station.tcpPort = 0;
    station.udp = true;
    station.udpAddress = "10.1.2.3";
    station.udpPort = 65535;
    station.leapSecond = frame::leap::kPending | frame::leap::kDelete;
    // The calls to at() throw if the example ever has fewer entries, which fails the test instead
    // of writing outside a list. The reference stays valid because nothing is added to or removed
    // from the PMU list while it is in use.
    PmuDescription& pmu = station.pmus.at(0);
    pmu.cfgCnt = 9;
    // -33.8688 has no exact binary form, so the text must carry enough digits to give back the
    // very same float: the stations are compared for equality, without a tolerance.
    pmu.latitude = -33.8688f;
    pmu.longitude = 151.2093f;
    pmu.elevation = -12.5f;
    // The quality is set first, in an empty STAT word, and the flag is then added to that result,
    // so both must survive together. 7 is the highest value its three bits can hold.
    pmu.stat = stat::WithFlag(stat::WithPmuTimeQuality(0, 7), stat::kDataModified, true);
    // -8388608 is -2^23, the lowest signed number that fits in the 24 bits an analog channel's
    // unit word leaves for its factor.
    pmu.analogs.at(0).unit = {2, -8388608};
    pmu.digitals.at(0).unit = {0x1234, 0xABCD};
    pmu.phasors.at(3).component = component::kNegativeSequence;
    station.pmus.at(1).phasors.at(0).component = component::kZeroSequence;
    StationFile again;
    ASSERT_TRUE(ReadStationFile(WriteStationFile(station), again, error)) << error;
    EXPECT_EQ(again, station);
}

// A list of streams, and a scenario held in the file or named by it.
INSTANTIATE_TEST_SUITE_P(
    StreamsAndScenario, BadStationFile,
    ::testing::Values(
        BadCase{"StreamsEmpty", Station(R"("streams": [],)", ""),
                "/streams: expected at least one stream"},
        BadCase{"StreamsNotAList", Station(R"("streams": {},)", ""), "/streams: expected an array"},
        BadCase{"StreamNotAnObject", Station(R"("streams": [3],)", ""),
                "/streams/0: expected an object"},
        BadCase{"StreamRateOutOfRange",
                Station(R"("streams": [ { "tcpPort": 1 }, { "tcpPort": 2, "rate": 40000 } ],)", ""),
                "/streams/1/rate: expected an integer from -32768 to 32767"},
        BadCase{
            "StreamWithoutRate",
            R"({ "streams": [ { "pmus": [ { "station": "S", "idcode": 1, "phasors": [] } ] } ] })",
            "/streams/0/rate: missing"},
        BadCase{"StreamWithoutPmus", R"({ "rate": 30, "streams": [ {} ] })",
                "/streams/0/pmus: missing"},
        // Read as 2011 at the top level, the PMU is too long for a 2005 stream
        // that takes it: the fault is where the name is written.
        BadCase{"InheritedFieldFaultedAtTheTopLevel",
                Station(R"("protocol": 2011, "streams": [ { "protocol": 2005 } ],)",
                        R"("station": "ABCDEFGHIJKLMNOPQ",)"),
                "/pmus/0/station: expected a string of at most 16 bytes"},
        BadCase{"SameTcpPort",
                Station(R"("streams": [ { "tcpPort": 5000 }, { "tcpPort": 5001 },
                                        { "tcpPort": 5000 } ],)",
                        ""),
                "/streams/2/tcpPort: TCP port 5000 is also the port of /streams/0"},
        BadCase{"SameInheritedTcpPort", Station(R"("streams": [ {}, {} ],)", ""),
                "/streams/1/tcpPort: TCP port 4712 is also the port of /streams/0"},
        // CFG-2 carries a name's first 16 bytes: these two PMUs would read alike.
        BadCase{"NamesAlikeInTheirFirst16Bytes",
                R"({ "rate": 30, "streams": [ { "tcpPort": 1 }, { "tcpPort": 2, "protocol": 2011,
                     "pmus": [ { "station": "Riverside 110 kV bay 3", "idcode": 1, "phasors": [] },
                               { "station": "Other", "idcode": 2, "phasors": [] },
                               { "station": "Riverside 110 kV bay 4", "idcode": 3, "phasors": [] }
                   ] } ],
                   "pmus": [ { "station": "S", "idcode": 1, "phasors": [] } ] })",
                "/streams/1/pmus/2/station: the first 16 bytes, \"Riverside 110 kV\", are those of "
                "/streams/1/pmus/0/station too: CFG-2 would give both PMUs one name"},
        BadCase{"SameNameTwice",
                R"({ "rate": 30, "pmus": [ { "station": "FEEDER", "idcode": 1, "phasors": [] },
                                          { "station": "FEEDER", "idcode": 2, "phasors": [] } ] })",
                "/pmus/1/station: the first 16 bytes, \"FEEDER\", are those of /pmus/0/station "
                "too: CFG-2 would give both PMUs one name"},
        BadCase{"NestedStreams", Station(R"("streams": [ { "streams": [] } ],)", ""),
                "/streams/0/streams: only at the top level of the file"},
        BadCase{"ScenarioOfAStreamOfWrongType",
                Station(R"("streams": [ { "tcpPort": 1 }, { "scenario": 3 } ],)", ""),
                "/streams/1/scenario: expected a scenario (an object) or the name of a scenario "
                "file"},
        BadCase{"UnknownFieldInAStream",
                Station(R"("streams": [ { "tcpPort": 1 }, { "colour": 1 } ],)", ""),
                "/streams/1/colour: unknown field"},
        BadCase{"ScenarioOfWrongType", Station(R"("scenario": 3,)", ""),
                "/scenario: expected a scenario (an object) or the name of a scenario file"},
        BadCase{"ScenarioWithoutEvents", Station(R"("scenario": {},)", ""),
                "/scenario/events: missing; expected a list of events"},
        BadCase{"ScenarioEventFault",
                Station(R"("scenario": { "events": [ { "at": 1, "kind": "freq-step",
                                                       "delta_hz": "x" } ] },)",
                        ""),
                "/scenario/events/0/delta_hz: expected a number, found a string"},
        BadCase{"ScenarioFileAbove", Station(R"("scenario": "../lab/trip.json",)", ""),
                "/scenario: expected a scenario file's name relative to the station file's "
                "folder, without \"..\""},
        BadCase{"ScenarioFileClimbsOut", Station(R"("scenario": "a/../../trip.json",)", ""),
                "/scenario: expected a scenario file's name relative to the station file's "
                "folder, without \"..\""},
        BadCase{"ScenarioFileAbsolute", Station(R"("scenario": "/etc/passwd",)", ""),
                "/scenario: expected a scenario file's name relative to the station file's "
                "folder, without \"..\""},
        BadCase{"ScenarioFileEmpty", Station(R"("scenario": "",)", ""),
                "/scenario: expected a scenario file's name relative to the station file's "
                "folder, without \"..\""}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// What a station file was read to, in a line: the top level, then each stream.
std::string Summary(const StationFile& s) {
    // The cast prints the rate as the signed 16-bit number a file gives: a stored 65531 comes out
    // as -5. The idcode shown is that of the stream, not of a PMU, and only the number of PMUs is
    // given.
    const auto one = [](const StationFile& t) {
        return std::string(t.version == frame::kVersion2011 ? "2011" : "2005") + " rate " +
               std::to_string(static_cast<std::int16_t>(t.dataRate)) + " port " +
               std::to_string(t.tcpPort) + " idcode " + std::to_string(t.idCode) +
               (t.udp ? " udp" : " tcp") + " pmus " + std::to_string(t.pmus.size());
    };
    std::string text = one(s);
    // An empty file name marks a scenario held in the station file, and its JSON text is then
    // shown in full. Otherwise the name is shown as it was written. A station without a scenario
    // adds nothing.
    if (s.scenario) {
        text += s.scenario->file.empty() ? " held " + s.scenario->document
                                         : " file " + s.scenario->file;
    }
    // One level is enough, because the reader refuses "streams" inside a stream. Scenarios of
    // single streams are left out of the line; the tables of valid texts set one only at the top
    // level.
    for (const StationFile& stream : s.streams) {
        text += "; " + one(stream);
    }
    return text;
}

struct GoodCase {
    const char* name;
    std::string text;
    std::string summary;
};

void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

// This is a whole JSON list, to be placed directly after a "pmus" key. Its one PMU has no
// channels, which the reader accepts. Its idcode of 4 differs from the default stream idcode of 1,
// so a mix-up of the two would show in a summary.
const std::string kPmu = R"([ { "station": "S", "idcode": 4, "phasors": [] } ])";

}  // namespace

class GoodStationFile : public ::testing::TestWithParam<GoodCase> {};

// Read as the table says, and written back to the same station.
TEST_P(GoodStationFile, ReadsAndWritesBack) {
    StationFile station;
    std::string error;
    ASSERT_TRUE(ReadStationFile(GetParam().text, station, error)) << error;
    EXPECT_EQ(Summary(station), GetParam().summary);
    const std::string text = WriteStationFile(station);
    StationFile again;
    ASSERT_TRUE(ReadStationFile(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(again, station) << text;
}

// A stream takes from the top level what it does not give itself: in the second case the first
// stream gives only its port and gets rate 50, idcode 9, TCP and the one PMU. Two streams may both
// use port 0, although any other shared port is refused. With streams that are complete, the top
// level needs neither a rate nor PMUs. The held scenario comes back compact and with its keys in
// alphabetical order. In "trip..json" the dots are part of a name, not a step up to the parent
// folder.
INSTANTIATE_TEST_SUITE_P(
    StreamsAndScenario, GoodStationFile,
    ::testing::Values(
        GoodCase{"TopLevelWithoutRateOrPmus",
                 R"({ "streams": [ { "rate": 25, "tcpPort": 1, "pmus": )" + kPmu + " } ] }",
                 "2005 rate 30 port 4712 idcode 1 udp pmus 0; "
                 "2005 rate 25 port 1 idcode 1 udp pmus 1"},
        GoodCase{"StreamsTakeWhatTheyLeaveOutFromTheTopLevel",
                 R"({ "protocol": 2011, "rate": 50, "idcode": 9, "data": "tcp",
                      "leapSecond": { "pending": true }, "pmus": )" +
                     kPmu +
                     R"(, "streams": [ { "tcpPort": 0 },
                     { "tcpPort": 0, "rate": -5, "protocol": 2005, "idcode": 3,
                       "pmus": [ { "station": "T", "idcode": 5, "phasors": [] },
                                 { "station": "U", "idcode": 6, "phasors": [] } ] } ] })",
                 "2011 rate 50 port 4712 idcode 9 tcp pmus 1; "
                 "2011 rate 50 port 0 idcode 9 tcp pmus 1; "
                 "2005 rate -5 port 0 idcode 3 tcp pmus 2"},
        GoodCase{
            "HeldScenario",
            R"({ "rate": 30, "pmus": )" + kPmu +
                R"(, "scenario": { "seed": 3, "events": [
                       { "at": 1, "kind": "freq-step", "pmu": "all", "delta_hz": 0.25 } ] } })",
            "2005 rate 30 port 4712 idcode 1 udp pmus 1 held "
            R"({"events":[{"at":1,"delta_hz":0.25,"kind":"freq-step","pmu":"all"}],"seed":3})"},
        GoodCase{"NamedScenarioInASubfolder",
                 R"({ "rate": 30, "pmus": )" + kPmu + R"(, "scenario": "lab/trip..json" })",
                 "2005 rate 30 port 4712 idcode 1 udp pmus 1 file lab/trip..json"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The error decides how a case is judged: when it is empty the number of events must match, and
// otherwise only the message counts. A case that names a scenario file but leaves `fileName` empty
// is one where that file is missing.
struct ScenarioCase {
    const char* name;
    std::string scenario;  // the station file's "scenario" value
    std::string fileName;  // a scenario file written beside the station file, when not empty
    std::string fileText;
    std::size_t events;  // when it is played
    std::string error;   // else what the error says, "@" standing for the station's folder
};

void PrintTo(const ScenarioCase& c, std::ostream* os) {
    *os << c.name;
}

// Used both as a held scenario and as the text of a named file, so either way must lead to the
// same single event.
const std::string kStep =
    R"({ "events": [ { "at": 1, "kind": "freq-step", "pmu": "all", "delta_hz": 0.2 } ] })";

}  // namespace

class StationScenarioLoad : public ::testing::TestWithParam<ScenarioCase> {};

// A named scenario file is read from the station file's folder when the
// station is loaded; a held one is played with the replays beside the
// station file.
TEST_P(StationScenarioLoad, IsLoadedFromTheStationFilesFolder) {
    const ScenarioCase& c = GetParam();
    TempDir dir;
    // The station lies in a subfolder, so a scenario looked up from the temporary folder or the
    // working directory would not be found. The scenario is pasted in as raw JSON, which is why a
    // case that names a file brings its own quotes.
    const std::string path =
        dir.Write("bay/station.json",
                  R"({ "rate": 30, "pmus": )" + kPmu + R"(, "scenario": )" + c.scenario + " }");
    if (!c.fileName.empty()) {
        dir.Write("bay/" + c.fileName, c.fileText);
    }
    StationFile station;
    std::string error;
    // A fault can surface in two ways: the load returns false with a text in `error`, or playing
    // the scenario throws a std::runtime_error. Both end up in `error`, so the table need not say
    // which step failed. An exception of another type is not caught and fails the test.
    const bool loaded = LoadStationFile(path, station, error);
    std::size_t events = 0;
    if (loaded) {
        // The scenario is loaded against real PMUs, because its events and replays refer to them,
        // such as "all" or 1.
        const auto pmus = Build(station);
        try {
            events = LoadStationScenario(*station.scenario, path, pmus)->scenario.events.size();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    if (c.error.empty()) {
        // Comparing with an empty text, and not just testing for success, makes an unexpected
        // failure show its reason.
        EXPECT_EQ(error, "");
        EXPECT_EQ(events, c.events);
    } else {
        std::string expected;
        // The temporary folder is known only while the test runs, so each "@" is replaced here:
        // "@gone.json" becomes that folder's path followed by "/bay/gone.json". An expected
        // message therefore cannot contain an "@" of its own.
        for (const char ch : c.error) {
            expected += ch == '@' ? dir.Path() + "/bay/" : std::string(1, ch);
        }
        EXPECT_EQ(error, expected);
    }
}

// Errors in a named file read from the outside in: the station file, the field in it, the scenario
// file and, if that could be opened, the field at fault there. The missing replay of a held
// scenario is reported with its own path alone. That case has no events, which shows that replay
// files are opened even when there is nothing else to play.
INSTANTIATE_TEST_SUITE_P(
    StationFile, StationScenarioLoad,
    ::testing::Values(
        ScenarioCase{"Held", kStep, "", "", 1, ""},
        ScenarioCase{"NamedBeside", R"("trip.json")", "trip.json", kStep, 1, ""},
        ScenarioCase{"NamedInASubfolder", R"("lab/trip.json")", "lab/trip.json", kStep, 1, ""},
        ScenarioCase{"NamedButMissing", R"("gone.json")", "", "", 0,
                     "@station.json: /scenario: @gone.json: cannot be opened"},
        ScenarioCase{
            "NamedButFaulty", R"("trip.json")", "trip.json",
            R"({ "events": [ { "at": -1, "kind": "drop" } ] })", 0,
            "@station.json: /scenario: @trip.json: /events/0/at: expected seconds from 0 to 1e9"},
        ScenarioCase{"HeldWithAMissingReplay",
                     R"({ "events": [], "replay": [ { "pmu": 1, "file": "none.csv" } ] })", "", "",
                     0, "@none.csv: cannot be opened"}),
    [](const auto& info) { return std::string(info.param.name); });
