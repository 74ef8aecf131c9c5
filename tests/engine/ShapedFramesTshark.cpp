// tshark, an independent decoder, reads every frame a shaped stream sends: the
// header frame, CFG-1, CFG-2 and CFG-3 (split when it does not fit one frame)
// and the data frames that follow each configuration, with good checksums,
// nothing malformed and no expert note; its decoded values are ours.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/DataFrame.h"
#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/HeaderFrame.h"
#include "model/PmuDescription.h"
#include "support/Pcap.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using PmuSet = std::vector<std::unique_ptr<CPMU>>;

// Pairs with FloatPolar50Hz to cover both branches of the decode check: format 0 leaves
// kPhasorFloat and kFreqFloat clear, so the test compares with the integer tolerances and reads
// FREQ as a deviation from nominal.
PmuDescription IntegerRectangular50Hz() {
    PmuDescription d;
    d.format = 0;  // integer phasors, analogs and FREQ; rectangular
    d.nominalFreq = 50;
    const char* names[] = {"VA", "VB", "VC", "IA"};
    const std::uint8_t components[] = {component::kPhaseA, component::kPhaseB, component::kPhaseC,
                                       component::kPositiveSequence};
    for (int k = 0; k < 4; ++k) {
        // The fourth phasor has type 1 and unit 500 where the others have type 0 and unit 1000. A
        // decoder that applied a neighbour's unit to it would be off by a factor of two, far
        // outside the tolerance.
        d.phasors.push_back({names[k], k == 3 ? 1 : 0, components[k], k == 3 ? 500u : 1000u});
    }
    d.analogs.push_back({"MW", {1, 1}});
    d.analogs.push_back({"MVAR", {1, 1}});
    DigitalDescription word;
    for (int b = 0; b < 16; ++b) {
        word.names[b] = "BRK" + std::to_string(b + 1);
    }
    d.digitals.push_back(word);
    // From here to the group delay, the values belong to fields that CFG-3 has and CFG-2 lacks, so
    // they show only in the CFG-3 this shape produces.
    d.gPmuId = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
    d.latitude = 47.5f;
    d.longitude = 8.25f;
    d.elevation = 410.0f;
    d.serviceClass = 'P';
    d.window = 40000;
    d.groupDelay = 20000;
    return d;
}

// The wider shape, with six phasors and three analogs per PMU. It leaves the CFG-3 position and
// timing fields at their defaults, and its 13-character phasor names still fit the 16-byte name
// fields of CFG-2.
PmuDescription FloatPolar50Hz() {
    PmuDescription d;
    d.format = format::kSimulated;
    d.nominalFreq = 50;
    for (int k = 0; k < 6; ++k) {
        // Types alternate 0, 1 and components cycle through three values, so k = 4 gives type 0
        // and kPhaseA + 1. The cast is needed because the sum is an int, which a braced
        // initializer refuses to narrow.
        d.phasors.push_back({"PH" + std::to_string(k + 1) + "-LONG-NAME", k % 2,
                             static_cast<std::uint8_t>(component::kPhaseA + k % 3), 0});
    }
    for (int k = 0; k < 3; ++k) {
        d.analogs.push_back({"ANALOG" + std::to_string(k + 1), {}});
    }
    DigitalDescription word;
    for (int b = 0; b < 16; ++b) {
        word.names[b] = "D" + std::to_string(b + 1);
    }
    d.digitals.push_back(word);
    return d;
}

// Numbers the PMUs from 1 and gives each a station name that matches its ID code: i = 139 becomes
// STATION-0139 with idCode 139. The shape is copied on each pass, so the caller's description
// stays as it was, and the returned set owns its PMUs.
PmuSet MakeShapedSet(const PmuDescription& shape, int count) {
    PmuSet set;
    for (int i = 1; i <= count; ++i) {
        PmuDescription d = shape;
        // Eight letters and signs, at most 11 characters of int and the terminator make 20 bytes,
        // so no count can truncate the name.
        char name[24];
        std::snprintf(name, sizeof name, "STATION-%04d", i);
        d.station = name;
        d.idCode = static_cast<std::uint16_t>(i);
        set.push_back(std::make_unique<CPMU>());
        DescribePMU(*set.back(), d);
    }
    return set;
}

// The shape is a function pointer called in the test body, so a description is built when its case
// runs and not when the cases are registered. The name becomes the test's suffix and has to be
// unique and made of letters, digits or underscores.
struct TsharkCase {
    const char* name;
    PmuDescription (*shape)();
    int count;
};

class ShapedFramesTshark : public ::testing::TestWithParam<TsharkCase> {};

// The phasor magnitudes in tshark's text view of a data frame, from lines such
// as `Phasor #1: "VA              ",     50.000V ∠180.000° alt -50.000+j  0.000V`.
std::vector<double> PhasorMagnitudes(const std::string& text) {
    std::vector<double> magnitudes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Phasor #");
        // The search runs from the end of the line so that a quote and comma inside a phasor name
        // cannot be taken for the end of the name.
        const auto quote = line.rfind("\",");
        if (at == std::string::npos || quote == std::string::npos || quote < at) {
            continue;
        }
        // Skips the quote and the comma. strtod passes over the padding and stops at the unit, so
        // `     50.000V` yields 50.0.
        magnitudes.push_back(std::strtod(line.c_str() + quote + 2, nullptr));
    }
    return magnitudes;
}

// Cuts a cell that holds several occurrences of one field. An empty cell gives no parts, so the
// size checks at the callers fail before std::stod could throw on empty text.
std::vector<std::string> Split(const std::string& cell) {
    std::vector<std::string> parts;
    std::stringstream ss(cell);
    for (std::string p; std::getline(ss, p, '|');) {
        parts.push_back(p);
    }
    return parts;
}

}  // namespace

TEST_P(ShapedFramesTshark, DecodesEveryFrameWithTheValuesGenerated) {
    if (::access("/usr/bin/tshark", X_OK) != 0) {
        GTEST_SKIP() << "needs Wireshark's tshark";
    }
    const TsharkCase& c = GetParam();
    PmuSet pmus = MakeShapedSet(c.shape(), c.count);
    constexpr std::uint16_t kRate = 50;
    constexpr std::uint32_t kSoc = 1700000000;
    const std::uint16_t v = frame::kVersion2011;

    std::vector<Bytes> frames;
    std::vector<std::string> kinds;
    // Twice what a 16-bit frame size can express. The builder returns the number of bytes it wrote
    // and resize trims to it; a return of 0 leaves the vector empty, which the assertion catches.
    Bytes buffer(131072);
    const std::string text = HeaderText(pmus, kRate, v);
    buffer.resize(BuildHeaderFrame(buffer, 1, kSoc, text, v));
    ASSERT_FALSE(buffer.empty());
    frames.push_back(buffer);
    kinds.push_back("header");

    // An empty refusal means that one frame holds the whole set. In the float shape a PMU takes
    // 470 bytes of CFG-2, so 139 need 24 + 139 * 470 = 65354 bytes and fit, while 300 need 141024,
    // more than a 16-bit size can state. CFG-1, CFG-2 and the data frames that rely on them are
    // then left out.
    const bool cfg2Fits = ConfigFrameRefusal(pmus).empty();
    for (auto type : {frame::FrameType::Config1, frame::FrameType::Config2}) {
        if (!cfg2Fits) {
            break;
        }
        Bytes cfg(131072);
        cfg.resize(BuildConfigFrame(cfg, pmus, {1, kSoc, 1000000, kRate, type, v}));
        ASSERT_FALSE(cfg.empty());
        frames.push_back(cfg);
        kinds.push_back(type == frame::FrameType::Config1 ? "cfg1" : "cfg2");
    }

    // Values each data frame carries: those before it is built.
    std::vector<std::vector<double>> expected;  // per data frame: per PMU magnitudes, then FREQ
    RandomSource random;
    const SimulationParams params{3.0f, 1.0f, kRate, kFreqModeSine};
    // Appends one data frame together with the values it must decode to. The order within the
    // values, a PMU's phasors and then its FREQ, is the one the comparison loop walks. ASSERT_EQ
    // compiles here because the lambda returns void.
    auto addData = [&] {
        std::vector<double> values;
        for (const auto& pmu : pmus) {
            for (const auto& ph : pmu->m_arrPhasors) {
                values.push_back(ph->m_fMagnitude);
            }
            values.push_back(pmu->m_fFreq);
        }
        expected.push_back(values);
        Bytes data(131072);
        data.resize(BuildDataFrame(data, pmus, 0, 20000, kSoc, params, random, {v, 0, 1}));
        ASSERT_EQ(data.size(), frame::DataFrameSize(pmus));
        frames.push_back(data);
        kinds.push_back("data");
    };
    // These three frames are decoded by CFG-2. Without it tshark would have no configuration for
    // them, so they are sent only when it was.
    if (cfg2Fits) {
        for (int i = 0; i < 3; ++i) {
            addData();
        }
    }
    // The pieces come back to back in one vector, whose total must match the size computed
    // separately.
    const Bytes cfg3 = BuildConfig3Frames(pmus, {1, kSoc, 1000000, kRate});
    ASSERT_EQ(cfg3.size(), frame::Config3FramesSize(pmus));
    for (std::size_t at = 0; at < cfg3.size();) {
        // Each piece states its own length in the two bytes after the sync word, and that length
        // leads to the start of the next piece.
        const std::size_t size = frame::GetU16(&cfg3[at + 2]);
        frames.emplace_back(cfg3.begin() + at, cfg3.begin() + at + size);
        kinds.push_back("cfg3");
        at += size;
    }
    // Three more, now governed by CFG-3. When all the configurations fit, the capture holds 1
    // header, 2 + 1 configurations and 3 + 3 data frames, 10 in all.
    for (int i = 0; i < 3; ++i) {
        addData();
    }

    // The process ID keeps test processes that run at the same time from writing the same capture.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-shaped-" + std::to_string(::getpid()) + ".pcap"))
                                 .string();
    {
        // The writer lives in its own scope so that it is destroyed before tshark opens the
        // capture.
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        // A frame may be longer than one packet: its last segment completes it.
        for (const Bytes& f : frames) {
            // The cut stays below the 65535 bytes an IP packet can hold, headers included. A CFG-2
            // of 65354 bytes goes out as segments of 60000 and 5354.
            for (std::size_t at = 0; at < f.size(); at += 60000) {
                pcap.TcpSegment(
                    4712, 50000,
                    std::span(f).subspan(at, std::min<std::size_t>(60000, f.size() - at)));
            }
        }
    }
    const std::string decodeAs = "tcp.port==4712,synphasor";
    // The order of the names fixes the column numbers used below: row[1] is the version, row[2]
    // the size, row[3] the checksum status, row[7] the float FREQ and row[8] the integer
    // deviation.
    const auto rows = TsharkAllFields(
        path, decodeAs,
        {"synphasor.frtype", "synphasor.version", "synphasor.frsize", "synphasor.checksum.status",
         "_ws.malformed", "_ws.expert", "synphasor.data.conf_frame",
         "synphasor.actual_frequency_value", "synphasor.frequency_deviation_from_nominal"});
    const auto views = TsharkVerbose(path, decodeAs);
    std::filesystem::remove(path);

    // One row and one view per frame is what lets index i address frames, kinds, rows and views
    // alike. It also shows that the segments were joined into the right number of frames.
    ASSERT_EQ(rows.size(), frames.size());
    ASSERT_EQ(views.size(), frames.size());
    const bool cfg3Split = frame::Config3FramesSize(pmus) > frame::kMaxFrameSize;
    std::size_t dataIndex = 0;
    std::size_t decodedBlocks = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE("frame " + std::to_string(i) + " (" + kinds[i] + ")");
        EXPECT_EQ(row[1], "2");
        EXPECT_EQ(row[2], std::to_string(frames[i].size()));
        EXPECT_EQ(row[3], "1");  // checksum good
        EXPECT_EQ(row[4], "") << "malformed";
        EXPECT_EQ(row[5], "") << "expert note";
        if (kinds[i] != "data") {
            continue;
        }
        // The index moves on even for a frame skipped below, which keeps it in step with expected
        // and makes it a count that includes the current frame. With CFG-2 sent, the first three
        // data frames give 1 to 3 and are decoded; the fourth gives 4 and falls under the split
        // CFG-3.
        const auto& values = expected[dataIndex++];
        // tshark 4.0 does not join the pieces of a split CFG-3 ("CFG-3
        // Fragmented Frame (Not Supported)"), so the data frames after one
        // find no configuration; the pieces are checked by ConfigFrames tests.
        if (cfg3Split && dataIndex > (cfg2Fits ? 3u : 0u)) {
            EXPECT_NE(views[i].find("no configuration frame found"), std::string::npos);
            continue;
        }
        ASSERT_FALSE(row[6].empty()) << "data frame not decoded";
        const std::vector<double> magnitudes = PhasorMagnitudes(views[i]);
        const auto floatFreqs = Split(row[7]);
        const auto deviations = Split(row[8]);
        // Separate cursors, since the lists differ in length: v walks the expected values, p the
        // magnitudes, f and d the two forms of FREQ. For two PMUs of four phasors p ends at 8 and
        // v at 10. This v hides the protocol version declared above.
        std::size_t v = 0, p = 0, f = 0, d = 0;
        for (const auto& pmu : pmus) {
            for (const auto& ph : pmu->m_arrPhasors) {
                ASSERT_LT(p, magnitudes.size());
                // tshark prints three decimals; an integer carries half a step.
                const double tolerance =
                    (pmu->m_wFormat & format::kPhasorFloat) ? 1e-3 : 1e-3 + ph->m_dwUnit * 1e-5;
                // For unit 1000 a step is 0.01 and the tolerance 0.011. A whole step is allowed
                // because both rectangular parts are rounded: half a step in each can move the
                // magnitude by about 0.71 of a step.
                EXPECT_NEAR(magnitudes[p++], values[v++], tolerance);
            }
            if (pmu->m_wFormat & format::kFreqFloat) {
                ASSERT_LT(f, floatFreqs.size());
                // Printed to six significant digits.
                EXPECT_NEAR(std::stod(floatFreqs[f++]), values[v++], 1e-4);
            } else {
                ASSERT_LT(d, deviations.size());
                // The integer form is a deviation in millihertz, so 25 on a nominal 50 reads as
                // 50.025 Hz. The tolerance is half of one millihertz plus room for floating-point
                // error.
                EXPECT_NEAR(pmu->m_nNominalFreq + std::stod(deviations[d++]) / 1000.0, values[v++],
                            0.5e-3 + 1e-6);
            }
            ++decodedBlocks;
        }
        // Leftover magnitudes would mean that tshark saw more phasors than the set has.
        EXPECT_EQ(p, magnitudes.size());
    }
    EXPECT_EQ(dataIndex, expected.size());
    // Keeps the loop from passing by skipping frames. With 139 PMUs and six decodable frames it
    // must have compared 834 blocks; with a split CFG-3 and no CFG-2 it must have compared none.
    const std::size_t decodable = cfg3Split ? (cfg2Fits ? 3 : 0) : expected.size();
    EXPECT_EQ(decodedBlocks, decodable * pmus.size());
}

// 139 is the largest count whose CFG-2 still fits one frame in the float shape. 300 is the case
// where tshark is left without a configuration it can use.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapedFramesTshark,
    ::testing::Values(TsharkCase{"IntegerRectangularOnePmu", IntegerRectangular50Hz, 1},
                      TsharkCase{"IntegerRectangular139Pmus", IntegerRectangular50Hz, 139},
                      TsharkCase{"FloatPolarOnePmu", FloatPolar50Hz, 1},
                      TsharkCase{"FloatPolar139Pmus", FloatPolar50Hz, 139},
                      TsharkCase{"FloatPolar300PmusSplitCfg3", FloatPolar50Hz, 300}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The analog values in tshark's text view of a data frame, from lines such as
// `Analog value #1: "A0", 12.340` (a configuration frame's lines name them only).
std::vector<double> AnalogValues(const std::string& text) {
    std::vector<double> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Analog value #");
        const auto quote = line.rfind("\",");
        // A configuration frame's line has no quote and comma after the name, so it is dropped
        // here and adds no value.
        if (at == std::string::npos || quote == std::string::npos || quote < at) {
            continue;
        }
        values.push_back(std::strtod(line.c_str() + quote + 2, nullptr));
    }
    return values;
}

}  // namespace

// tshark reads CFG-3's ANSCALE and decodes a data frame's integer analogs by
// it: the values it shows are those the frame was built from, whatever
// ANUNIT's factor.
TEST(Config3Tshark, ScalesTheIntegerAnalogsOfTheDataFrame) {
    if (::access("/usr/bin/tshark", X_OK) != 0) {
        GTEST_SKIP() << "needs Wireshark's tshark";
    }
    const std::vector<std::int32_t> factors{1000, 0, -500, 100000};
    // Each value is a whole number of steps that fits 16 bits: 12.34 / 0.01 = 1234, 7 / 1 = 7, 3 /
    // -0.005 = -600 and -250 / 1 = -250. The factors cover a plain scale, zero, a negative one and
    // a step of exactly 1.
    const std::vector<double> values{12.34, 7.0, 3.0, -250.0};
    PmuDescription d;
    d.station = "S";
    d.idCode = 3;
    d.format = 0;  // every value an integer
    d.phasors.push_back({"V", 0, component::kPhaseA, 1000});
    for (std::size_t a = 0; a < factors.size(); ++a) {
        d.analogs.push_back({"A" + std::to_string(a), {1, factors[a]}});
    }
    PmuSet pmus;
    pmus.push_back(std::make_unique<CPMU>());
    DescribePMU(*pmus.back(), d);
    constexpr std::uint32_t kSoc = 1700000000;
    const Bytes cfg3 = BuildConfig3Frames(pmus, {7, kSoc, 1000000, 50});
    scenario::PmuSample sample;
    sample.freq = 60.0;
    sample.phasors.push_back({100.0, 0.0});
    sample.analogs = values;
    const std::vector<scenario::PmuSample> samples{sample};
    // One entry per PMU, as in samples; the set holds a single PMU.
    const std::vector<std::uint16_t> extraStat{0};
    Bytes data(1024);
    data.resize(BuildSampledDataFrame(data, pmus, 0, 0, kSoc, samples, extraStat,
                                      {frame::kVersion2011, 0, 7}));
    ASSERT_EQ(data.size(), frame::DataFrameSize(pmus));

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-anscale-" + std::to_string(::getpid()) + ".pcap"))
                                 .string();
    {
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        // The configuration has to precede the data frame, because tshark decodes data by what it
        // has already read.
        pcap.TcpSegment(4712, 50000, cfg3);
        pcap.TcpSegment(4712, 50000, data);
    }
    const std::string decodeAs = "tcp.port==4712,synphasor";
    const auto rows = TsharkAllFields(
        path, decodeAs,
        {"synphasor.frtype", "synphasor.conf.analog_scale_factor", "synphasor.conf.analog_offset"});
    const auto views = TsharkVerbose(path, decodeAs);
    std::filesystem::remove(path);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(views.size(), 2u);
    // Row 0 is the CFG-3 and view 1 the data frame, in the order they were written.
    const auto scales = Split(rows[0][1]);
    const auto offsets = Split(rows[0][2]);
    const auto shown = AnalogValues(views[1]);
    ASSERT_EQ(scales.size(), factors.size()) << rows[0][1];
    ASSERT_EQ(offsets.size(), factors.size()) << rows[0][2];
    ASSERT_EQ(shown.size(), factors.size()) << views[1];
    for (std::size_t a = 0; a < factors.size(); ++a) {
        SCOPED_TRACE("ANUNIT factor " + std::to_string(factors[a]));
        // The factor counts in units of 1e-5, so 1000 means 0.01 per bit, and a factor of 0 is
        // expected as a scale of 1. The sign is kept: -500 gives -0.005, which is why the
        // tolerances take the absolute value.
        const double perBit = factors[a] != 0 ? factors[a] * 1e-5 : 1.0;
        EXPECT_NEAR(std::stod(scales[a]), perBit, std::abs(perBit) * 1e-6);
        EXPECT_EQ(std::stod(offsets[a]), 0.0);
        // Printed with three decimals; an integer carries half a step.
        EXPECT_NEAR(shown[a], values[a], std::abs(perBit) / 2 + 1e-3);
    }
}
