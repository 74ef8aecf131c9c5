// The values command reads a data frame back as a PDC would: frames written
// here byte by byte from IEEE C37.118 in each FORMAT, and the values, line and
// JSON expected from the numbers written, by formula.

#include "control/StreamValues.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "control/Controller.h"
#include "control/DocTarget.h"
#include "control/WebForms.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"

using namespace orvane;
using namespace orvane::control;

namespace {

// Bits of a PMU's FORMAT word. A clear bit means 16-bit integers, or for kPolar real and imaginary
// parts.
constexpr std::uint16_t kFreqFloat = 0x8;
constexpr std::uint16_t kAnalogFloat = 0x4;
constexpr std::uint16_t kPhasorFloat = 0x2;
constexpr std::uint16_t kPolar = 0x1;

// IEEE C37.118 CRC-CCITT: polynomial 0x1021, initial 0xFFFF, no final XOR.
std::uint16_t Crc(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        // The byte goes in at the top, and the eight shifts below take its highest bit first. The
        // casts cut the promoted int back to 16 bits. The ASCII digits 1 to 9 give 0x29B1, a handy
        // check after a change.
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// Appends numbers with the highest byte first, the order used on the wire, on any machine. The
// cast in U16 drops the upper bits, so 0x1234 is written as 0x12, 0x34.
struct Writer {
    std::vector<std::uint8_t> bytes;
    void U16(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void F32(float f) {
        std::uint32_t bits;
        // Copies the bit pattern; a cast would convert the value to a whole number instead.
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
};

// One PMU of two phasors, one analog and one digital word, written in its
// FORMAT; what a reader must find in it.
struct ValuesCase {
    const char* name;
    std::uint16_t format;
    std::uint16_t nominal;
    // Used only for integer phasors, so the float case can leave it at 0. With 1000, a raw 1200
    // means 1200 x 1000 x 10^-5 = 12 V.
    std::uint32_t phunit;  // 10^-5 V per bit of an integer phasor
    // As carried: polar magnitude and angle (radians), or real and imaginary;
    // integers for the integer formats.
    double phasors[2][2];
    double freq;   // float: Hz; integer: mHz from nominal
    double dfreq;  // float: Hz/s; integer: hundredths of Hz/s
    double analog;
    // Expected, by formula from the numbers above.
    double magnitude[2];
    // Kept from -180 to 180 degrees, whatever the angle carried in the frame.
    double angle[2];  // degrees
    double hz;
    double hzPerSecond;
};

void PrintTo(const ValuesCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kDeg = 180 / std::numbers::pi;

const ValuesCase kCases[] = {
    {"FloatPolar",
     kFreqFloat | kAnalogFloat | kPhasorFloat | kPolar,
     60,
     0,
     {{1000.5, 0.5}, {42.25, -2.0}},
     59.98,
     -0.25,
     12.5,
     {1000.5, 42.25},
     {0.5 * kDeg, -2.0 * kDeg},
     59.98,
     -0.25},
    // 3-4-5 triangles: 1 V per bit (PHUNIT 100000).
    {"IntegerRectangular",
     0,
     50,
     100000,
     {{300, 400}, {-300, -400}},
     -20,
     150,
     7,
     {500, 500},
     {std::atan2(400, 300) * kDeg, std::atan2(-400, -300) * kDeg},
     49.98,
     1.5},
    // An angle of 3.1416 rad lies past 180 degrees: shown as its equal below.
    {"IntegerPolarWrapsTheAngle",
     kPolar,
     60,
     1000,
     {{1200, 31416}, {65535, -15708}},
     5,
     -3,
     -2,
     {12.0, 655.35},
     {3.1416 * kDeg - 360, -1.5708 * kDeg},
     60.005,
     -0.03},
};

constexpr std::uint16_t kIdCode = 7;
constexpr std::uint32_t kSoc = 1700000000;
// Counted in parts of the layout's time base of 1000000, so this is a quarter of a second.
constexpr std::uint32_t kFraction = 250000;
constexpr int kTimeQuality = 5;

// Describes what FrameFor writes, and the two have to change together: a data frame carries no
// names, formats or counts, so a reader can split it only with this. The PMU's ID code 3 differs
// from the stream's 7, which keeps a mix-up of the two from passing unseen.
FrameLayout LayoutFor(const ValuesCase& c) {
    FrameLayout layout;
    layout.version = 1;
    layout.idCode = kIdCode;
    layout.timeBase = 1000000;
    PmuLayout pmu;
    pmu.station = "STATION A";
    pmu.idCode = 3;
    pmu.format = c.format;
    pmu.nominalFreq = c.nominal;
    pmu.phasors = {{"VA", 0, c.phunit}, {"IA", 1, c.phunit}};
    pmu.analogs = {{"AN1", 0}};
    pmu.digitals = 1;
    layout.pmus.push_back(pmu);
    return layout;
}

// Writes the fields in the fixed order of a data frame: header, STAT, phasors, frequency and its
// rate, analog, digital, check word. The length depends on the format: 48 bytes when all is float
// and 34 when all is integer.
std::vector<std::uint8_t> FrameFor(const ValuesCase& c) {
    Writer w;
    w.U16(0xAA01);  // data frame, IEEE C37.118-2005
    w.U16(0);       // FRAMESIZE, set below
    w.U16(kIdCode);
    w.U32(kSoc);
    // The time quality fills the top byte and the fraction the lower 24 bits: 5 and 250000 make
    // 0x0503D090.
    w.U32(static_cast<std::uint32_t>(kTimeQuality) << 24 | kFraction);
    w.U16(0x8000);  // STAT: data error
    for (const auto& phasor : c.phasors) {
        if (c.format & kPhasorFloat) {
            w.F32(static_cast<float>(phasor[0]));
            w.F32(static_cast<float>(phasor[1]));
        } else {
            // Goes through a signed 32-bit integer because converting a negative double straight
            // to an unsigned type is undefined, and because 65535 would not fit in 16 signed bits.
            // So -300 is written as 0xFED4 and 65535 as 0xFFFF.
            w.U16(static_cast<std::uint16_t>(static_cast<std::int32_t>(phasor[0])));
            w.U16(static_cast<std::uint16_t>(static_cast<std::int32_t>(phasor[1])));
        }
    }
    if (c.format & kFreqFloat) {
        w.F32(static_cast<float>(c.freq));
        w.F32(static_cast<float>(c.dfreq));
    } else {
        // Both values are signed and within 16 bits, so -20 is written as 0xFFEC.
        w.U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c.freq)));
        w.U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c.dfreq)));
    }
    if (c.format & kAnalogFloat) {
        w.F32(static_cast<float>(c.analog));
    } else {
        w.U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(c.analog)));
    }
    w.U16(0x00A5);  // digital word
    // The 2 counts the check word, which is not yet appended. The size must be in place before Crc
    // runs, as the check covers it.
    const std::size_t size = w.bytes.size() + 2;
    w.bytes[2] = static_cast<std::uint8_t>(size >> 8);
    w.bytes[3] = static_cast<std::uint8_t>(size);
    w.U16(Crc(w.bytes));
    return w.bytes;
}

// Pairs the bytes with the matching layout, as the reader expects to find them in the slot.
SentFrameSlot::Frame Sent(const ValuesCase& c) {
    return {FrameFor(c), std::make_shared<const FrameLayout>(LayoutFor(c)), 1};
}

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class StreamValuesRead : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(StreamValuesRead, EachFormatGivesEngineeringUnitsAndDegrees) {
    const ValuesCase& c = GetParam();
    // The 4 is just the number the caller knows the stream by. It appears in no byte of the frame
    // as an ID code and must come back unchanged.
    const std::optional<StreamValues> values = ReadStreamValues(4, Sent(c));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->stream, 4);
    EXPECT_EQ(values->soc, kSoc);
    EXPECT_EQ(values->fracsec, kFraction);
    EXPECT_EQ(values->timeQuality, kTimeQuality);
    EXPECT_DOUBLE_EQ(values->Seconds(), kSoc + 0.25);
    ASSERT_EQ(values->pmus.size(), 1u);
    const PmuReading& pmu = values->pmus[0];
    EXPECT_EQ(pmu.station, "STATION A");
    EXPECT_EQ(pmu.stat, 0x8000);
    // The tolerance allows for 59.98, which a 32-bit float cannot hold exactly.
    EXPECT_NEAR(pmu.freq, c.hz, 1e-4);
    EXPECT_NEAR(pmu.dfreq, c.hzPerSecond, 1e-5);
    ASSERT_EQ(pmu.phasors.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(pmu.phasors[k].name, k == 0 ? "VA" : "IA");
        EXPECT_NEAR(pmu.phasors[k].magnitude, c.magnitude[k], 1e-3) << k;
        EXPECT_NEAR(pmu.phasors[k].angle, c.angle[k], 1e-3) << k;
    }
    ASSERT_EQ(pmu.analogs.size(), 1u);
    EXPECT_EQ(pmu.analogs[0].name, "AN1");
    EXPECT_NEAR(pmu.analogs[0].value, c.analog, 1e-6);
    EXPECT_EQ(pmu.digitals, std::vector<std::uint16_t>{0x00A5});
}

TEST_P(StreamValuesRead, TheLineAndTheJsonCarryTheSameValues) {
    const ValuesCase& c = GetParam();
    const StreamValues values = ReadStreamValues(4, Sent(c)).value();
    // Built from the expected numbers rather than from the values read, so an error in reading
    // cannot hide by showing up on both sides. The fraction has six digits, and each quantity has
    // its own number of decimals.
    const std::string expected =
        "1700000000.250000, STATION A freq " + Fixed(c.hz, 4) + " Hz dfreq " +
        Fixed(c.hzPerSecond, 4) + " Hz/s, VA " + Fixed(c.magnitude[0], 2) + " at " +
        Fixed(c.angle[0], 2) + " deg, IA " + Fixed(c.magnitude[1], 2) + " at " +
        Fixed(c.angle[1], 2) + " deg, AN1 " + Fixed(c.analog, 3) + ", digital 0x00A5";
    EXPECT_EQ(ValuesText(values), expected);

    // Filled by hand to test ReplyJson without a controller. The answer must carry the text
    // unchanged, and the numbers come from values, not from parsing the text.
    Reply reply;
    reply.text = "stream 4 values: " + ValuesText(values);
    reply.values = values;
    const auto json = nlohmann::json::parse(ReplyJson(reply));
    EXPECT_EQ(json["answer"], reply.text);
    const auto& v = json["values"];
    EXPECT_EQ(v["stream"], 4);
    EXPECT_EQ(v["soc"], kSoc);
    EXPECT_EQ(v["fracsec"], kFraction);
    EXPECT_EQ(v["time_base"], 1000000);
    EXPECT_DOUBLE_EQ(v["time"].get<double>(), kSoc + 0.25);
    EXPECT_EQ(v["time_quality"], kTimeQuality);
    const auto& pmu = v["pmus"][0];
    EXPECT_EQ(pmu["station"], "STATION A");
    // In JSON the STAT and digital words are plain numbers, not the hexadecimal text of the line.
    EXPECT_EQ(pmu["stat"], 0x8000);
    EXPECT_NEAR(pmu["freq"].get<double>(), c.hz, 1e-4);
    EXPECT_NEAR(pmu["dfreq"].get<double>(), c.hzPerSecond, 1e-5);
    EXPECT_EQ(pmu["phasors"][1]["name"], "IA");
    EXPECT_NEAR(pmu["phasors"][1]["magnitude"].get<double>(), c.magnitude[1], 1e-3);
    EXPECT_NEAR(pmu["phasors"][1]["angle"].get<double>(), c.angle[1], 1e-3);
    EXPECT_EQ(pmu["analogs"][0]["name"], "AN1");
    EXPECT_EQ(pmu["digitals"], nlohmann::json::array({0xA5}));
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamValuesRead, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamValuesRefused, NothingWithoutAFrameOrFromBrokenBytes) {
    const ValuesCase& c = kCases[0];
    EXPECT_FALSE(ReadStreamValues(0, SentFrameSlot::Frame{}));
    SentFrameSlot::Frame badCheck = Sent(c);
    // Flips one bit of the check word, leaving the data itself intact.
    badCheck.bytes.back() ^= 0x01;
    EXPECT_FALSE(ReadStreamValues(0, badCheck));
    SentFrameSlot::Frame otherStream = Sent(c);
    otherStream.bytes[5] = kIdCode + 1;
    EXPECT_FALSE(ReadStreamValues(0, otherStream));
    SentFrameSlot::Frame noLayout = Sent(c);
    // The bytes are still a valid frame, but without a layout nothing says how to split them.
    noLayout.layout.reset();
    EXPECT_FALSE(ReadStreamValues(0, noLayout));
}

// The command on the document's stream reads the frame its streaming thread
// publishes as sent: an error before the first, the values after.
TEST(ValuesCommand, AnswersFromTheDocumentsLastSentFrame) {
    CSimulatorDoc doc;
    SimulatorSettings settings;
    settings.nPMUCount = 1;
    CreatePMUSet(doc, settings);
    DocTarget target{doc};
    Controller controller{target};
    EXPECT_EQ(controller.Answer("values"), "error: stream 0 has sent no data frame yet");
    EXPECT_EQ(controller.Answer("stream 1 values"),
              "error: '1' is not a stream of this process (its only stream is 0)");

    const ValuesCase& c = kCases[1];
    // Stands in for the streaming thread, which never runs here. The document's own PMU set plays
    // no part: names and scaling come from the layout published with the frame.
    doc.m_sentFrame.Publish(FrameFor(c), std::make_shared<const FrameLayout>(LayoutFor(c)));
    // The expected text uses the same reader and formatter, whose results the tests above check
    // against the numbers. What is tested here is the path through the controller, and that the
    // stream is named with or without the prefix.
    const std::string expected = "ok stream 0 values: " + ValuesText(*ReadStreamValues(0, Sent(c)));
    EXPECT_EQ(controller.Answer("values"), expected);
    EXPECT_EQ(controller.Answer("stream 0 values"), expected);
    // An empty body is accepted because values takes no fields; the last check shows that a body
    // with one is refused.
    const ParsedLine json = ParseCommandJson("values", 0, "");
    ASSERT_TRUE(json.command);
    const Reply reply = controller.Carry(*json.command);
    // Carry gives the readings themselves beside the text, so a caller can build JSON from them.
    ASSERT_TRUE(reply.values);
    EXPECT_NEAR(reply.values->pmus[0].freq, c.hz, 1e-4);
    EXPECT_FALSE(ParseCommandJson("values", 0, R"({"pmu": 1})").command);
}

}  // namespace
