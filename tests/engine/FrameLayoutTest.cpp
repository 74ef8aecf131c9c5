/*
 * Writes data frames with BuildSampledDataFrame and reads them back with ReadDataFrame, guided by
 * the FrameLayout that LayoutOf takes from the same PMUs. The values read are compared with
 * results worked out here from the samples, so an error shared by writer and reader still shows.
 * Further tests damage a frame and expect no values, change the PMUs under a fixed layout, and
 * follow a frame through SentFrameSlot from publishing to a new run.
 */
#include "wire/DataFrameReader.h"
#include "engine/FrameLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/Frame.h"
#include "model/PmuDescription.h"
#include "model/Stat.h"

using namespace orvane;

namespace {

constexpr std::uint32_t kSoc = 1800000000;
// The ID code of the stream, in the frame header; the PMUs carry their own, 31 and 32.
constexpr std::uint16_t kIdCode = 7;
constexpr std::uint32_t kPhunit = 915527;  // 10^-5 V per bit: 9.15527 V
constexpr std::int32_t kAnunit = 250000;   // 2.5 per bit
constexpr double kPi = 3.14159265358979323846;

// The FORMAT bits choose the coding of frequency, analogs and phasors separately; 0 means integers
// throughout, with rectangular phasors.
struct FormatCase {
    const char* name;
    std::uint16_t format;
    std::uint8_t version;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FormatCase; without it a failing case prints as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// Two PMUs of different shapes, both in the case's FORMAT.
std::vector<std::unique_ptr<CPMU>> MakeStation(std::uint16_t format) {
    std::vector<std::unique_ptr<CPMU>> pmus;
    // The first PMU gets 2 phasors, 1 analog and 2 digital words at 50 Hz, the second 4, 2 and 1
    // at 60 Hz. A reader that used the shape or nominal frequency of one for the other would
    // return wrong values.
    for (int i = 0; i < 2; ++i) {
        PmuDescription d;
        d.station = "Bay " + std::to_string(i + 1);
        d.idCode = static_cast<std::uint16_t>(31 + i);
        d.format = format;
        d.nominalFreq = i == 0 ? 50 : 60;
        for (int k = 0; k < 2 + 2 * i; ++k) {
            d.phasors.push_back({"V" + std::to_string(k + 1), k % 2, component::kPhaseA, kPhunit});
        }
        for (int k = 0; k < 1 + i; ++k) {
            d.analogs.push_back({"A" + std::to_string(k + 1), {1, kAnunit}});
        }
        d.digitals.resize(static_cast<std::size_t>(2 - i));
        pmus.push_back(std::make_unique<CPMU>());
        DescribePMU(*pmus.back(), d);
    }
    return pmus;
}

// Takes the number of values from the PMU, so a sample always fits its shape. The angles run from
// -2.5 to at most 0.8 rad and so need no wrapping at pi before they are compared.
scenario::PmuSample SampleFor(const CPMU& pmu, int i) {
    scenario::PmuSample s;
    s.freq = pmu.m_nNominalFreq + 0.0123 * (i + 1);
    s.dfreq = -0.37 + i;
    for (std::size_t k = 0; k < pmu.m_arrPhasors.size(); ++k) {
        s.phasors.push_back(
            {230.0 + 11.3 * static_cast<double>(k), -2.5 + 1.1 * static_cast<double>(k)});
    }
    for (std::size_t k = 0; k < pmu.m_nAnalogs; ++k) {
        s.analogs.push_back(1000.0 + 37.5 * static_cast<double>(k));
    }
    for (std::size_t k = 0; k < pmu.m_nDigitals; ++k) {
        s.digitals.push_back(static_cast<std::uint16_t>(0x8001 + k));
    }
    return s;
}

// What a reader of the frame must find, from IEEE C37.118's formulas: 16-bit
// integers scaled by PHUNIT x 10^-5 (polar magnitude unsigned, angle in
// radians x 10^4; rectangular parts signed), FREQ as mHz off nominal, DFREQ x
// 100; floats as they are.
PhasorValue ExpectedPhasor(std::uint16_t format, const scenario::PhasorValue& v) {
    const double scale = kPhunit * 1e-5;
    // Passes a value through single precision, to lose the same digits as the frame does.
    const auto f = [](double x) { return static_cast<double>(static_cast<float>(x)); };
    const bool polar = (format & format::kPhasorPolar) != 0;
    if (format & format::kPhasorFloat) {
        if (polar) {
            return {static_cast<float>(v.magnitude), static_cast<float>(v.angle)};
        }
        // Each part is rounded to single precision by itself before magnitude and angle are formed
        // again, so both can differ slightly from the sample.
        const double re = f(f(v.magnitude) * std::cos(f(v.angle)));
        const double im = f(f(v.magnitude) * std::sin(f(v.angle)));
        return {static_cast<float>(std::hypot(re, im)), static_cast<float>(std::atan2(im, re))};
    }
    // The frame carries single-precision values before they are scaled.
    const double magnitude = f(v.magnitude);
    const double angle = f(v.angle);
    if (polar) {
        // 230 V is 25.12 counts of 9.15527 V; it travels as 25 and comes back as 228.88 V.
        return {static_cast<float>(std::round(magnitude / scale) * scale),
                static_cast<float>(std::round(angle * 1e4) / 1e4)};
    }
    // Rounding the parts separately moves the angle as well: 230 V at -2.5 rad becomes -20 and -15
    // counts, which read back as 228.88 V at -2.498 rad.
    const double re = std::round(magnitude * std::cos(angle) / scale) * scale;
    const double im = std::round(magnitude * std::sin(angle) / scale) * scale;
    return {static_cast<float>(std::hypot(re, im)), static_cast<float>(std::atan2(im, re))};
}

class ReadDataFrameTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReadDataFrameTest, EveryValueComesBackInEngineeringUnits) {
    const FormatCase c = GetParam();
    const auto pmus = MakeStation(c.format);
    // This STAT word sits behind the whole block of the first PMU, so it is found only if the
    // reader steps over that block by its right length.
    pmus[1]->m_wStat = stat::kDataError | 0x0012;
    std::vector<scenario::PmuSample> samples;
    for (std::size_t i = 0; i < pmus.size(); ++i) {
        samples.push_back(SampleFor(*pmus[i], static_cast<int>(i)));
    }
    const std::vector<std::uint16_t> extra(pmus.size(), 0);
    std::vector<std::uint8_t> buffer(4096);
    // Version 2 also sets a leap second flag. It shares a byte with the time quality, which must
    // still read back as 6.
    const std::size_t size = BuildSampledDataFrame(
        buffer, pmus, 6, 480000, kSoc, samples, extra,
        {c.version, c.version == 2 ? frame::leap::kPending : std::uint8_t{0}, kIdCode});
    ASSERT_GT(size, 0u);
    const FrameLayout layout = LayoutOf(pmus, c.version, kIdCode, 1000000);
    const auto values = ReadDataFrame(std::span(buffer).first(size), layout);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->soc, kSoc);
    EXPECT_EQ(values->fraction, 480000u);
    EXPECT_EQ(values->nTimeQuality, 6);
    ASSERT_EQ(values->pmus.size(), 2u);
    EXPECT_EQ(values->pmus[1].wStat, stat::kDataError | 0x0012);
    for (std::size_t i = 0; i < pmus.size(); ++i) {
        const PmuValues& got = values->pmus[i];
        const scenario::PmuSample& sent = samples[i];
        SCOPED_TRACE("PMU " + std::to_string(i));
        ASSERT_EQ(got.phasors.size(), sent.phasors.size());
        for (std::size_t k = 0; k < sent.phasors.size(); ++k) {
            const PhasorValue want = ExpectedPhasor(c.format, sent.phasors[k]);
            // The tolerances leave room for float rounding only: one count is 9.15527 V in
            // magnitude and 0.0001 rad in a polar angle, so a value one count off fails.
            EXPECT_NEAR(got.phasors[k].fMagnitude, want.fMagnitude, 1e-3) << "phasor " << k;
            EXPECT_NEAR(got.phasors[k].fAngle, want.fAngle, 1e-5) << "phasor " << k;
        }
        const double nominal = pmus[i]->m_nNominalFreq;
        // One FORMAT bit covers both the frequency and its rate of change.
        if (c.format & format::kFreqFloat) {
            EXPECT_FLOAT_EQ(got.fFreq, static_cast<float>(sent.freq));
            EXPECT_FLOAT_EQ(got.fDFreq, static_cast<float>(sent.dfreq));
        } else {
            // The integer is the offset from nominal in mHz: 50.0123 Hz is sent as 12 and reads
            // back as 50.012 Hz.
            EXPECT_NEAR(got.fFreq, nominal + std::round((sent.freq - nominal) * 1000) / 1000, 1e-5);
            EXPECT_NEAR(got.fDFreq, std::round(sent.dfreq * 100) / 100, 1e-6);
        }
        ASSERT_EQ(got.analogs.size(), sent.analogs.size());
        for (std::size_t k = 0; k < sent.analogs.size(); ++k) {
            const double scale = kAnunit * 1e-5;
            // The analog samples are whole multiples of the 2.5 step, such as 1037.5 = 415 x 2.5,
            // so the integer formats lose nothing here.
            const double want = (c.format & format::kAnalogFloat)
                                    ? sent.analogs[k]
                                    : std::round(sent.analogs[k] / scale) * scale;
            EXPECT_NEAR(got.analogs[k], want, 1e-3) << "analog " << k;
        }
        EXPECT_EQ(got.digitals, sent.digitals);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadDataFrameTest,
    ::testing::Values(
        FormatCase{"FloatPolar2005", format::kSimulated, 1},
        FormatCase{"FloatRectangular2011",
                   format::kFreqFloat | format::kAnalogFloat | format::kPhasorFloat, 2},
        FormatCase{"IntegerPolar2005", format::kPhasorPolar, 1},
        FormatCase{"IntegerRectangular2011", 0, 2},
        FormatCase{"IntegerPhasorsFloatFreq2011", format::kFreqFloat | format::kPhasorPolar, 2}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::size_t offset;  // byte changed, or past the end: one byte cut off
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class ReadDataFrameRefusalTest : public ::testing::TestWithParam<Refusal> {};

// A frame of another stream or a damaged one reads as nothing, not as values.
TEST_P(ReadDataFrameRefusalTest, RefusesWhatIsNotAWholeFrameOfTheStream) {
    const auto pmus = MakeStation(0);
    std::vector<scenario::PmuSample> samples{SampleFor(*pmus[0], 0), SampleFor(*pmus[1], 1)};
    const std::vector<std::uint16_t> extra(2, 0);
    std::vector<std::uint8_t> buffer(4096);
    std::size_t size =
        BuildSampledDataFrame(buffer, pmus, 0, 0, kSoc, samples, extra, {1, 0, kIdCode});
    ASSERT_GT(size, 0u);
    const FrameLayout layout = LayoutOf(pmus, 1, kIdCode, 1000000);
    // The untouched frame must read first; otherwise a refusal below could have a cause other than
    // the damage.
    ASSERT_TRUE(ReadDataFrame(std::span(buffer).first(size), layout).has_value());
    const Refusal r = GetParam();
    if (r.offset >= size) {
        --size;
    } else {
        // Flips a single bit and leaves the check word as it was. Byte 20 lies in the second
        // phasor of the first PMU, after 14 header bytes, 2 of STAT and one 4-byte phasor; nothing
        // but the check word can give that change away.
        buffer[r.offset] ^= 0x02;
    }
    EXPECT_FALSE(ReadDataFrame(std::span(buffer).first(size), layout).has_value());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadDataFrameRefusalTest,
                         ::testing::Values(Refusal{"OtherVersion", 1}, Refusal{"OtherSize", 3},
                                           Refusal{"OtherIdcode", 5}, Refusal{"DamagedValue", 20},
                                           Refusal{"CutShort", 100000}),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// The layout is a snapshot: the PMUs change after it is taken, and LayoutDescribes has to notice
// each time that it no longer fits.
TEST(FrameLayoutTest, FollowsEveryChangeThatMovesOrScalesAValue) {
    auto pmus = MakeStation(0);
    const FrameLayout layout = LayoutOf(pmus, 2, kIdCode, 1000000);
    EXPECT_EQ(layout.pmus[0].station, "Bay 1");
    EXPECT_EQ(layout.pmus[1].phasors[3].name, "V4");
    EXPECT_EQ(layout.pmus[1].analogs[1].name, "A2");
    EXPECT_TRUE(LayoutDescribes(layout, pmus, 2, kIdCode));
    EXPECT_FALSE(LayoutDescribes(layout, pmus, 1, kIdCode));
    EXPECT_FALSE(LayoutDescribes(layout, pmus, 2, kIdCode + 1));
    pmus[1]->m_arrPhasors[2]->m_dwUnit = kPhunit + 1;
    EXPECT_FALSE(LayoutDescribes(layout, pmus, 2, kIdCode));
    // The unit goes back first, so that only the new shape can make the next check fail.
    pmus[1]->m_arrPhasors[2]->m_dwUnit = kPhunit;
    pmus[0]->Reshape(3, 1, 2);
    EXPECT_FALSE(LayoutDescribes(layout, pmus, 2, kIdCode));
    // Shapes and units are the original ones again and only FORMAT differs. The old PMUs are
    // destroyed here, so the layout must own what it compares and not point into them.
    pmus = MakeStation(format::kSimulated);
    EXPECT_FALSE(LayoutDescribes(layout, pmus, 2, kIdCode));
}

TEST(SentFrameSlotTest, KeepsTheNewestFrameUntilANewRun) {
    SentFrameSlot slot;
    SentFrameSlot::Frame copy;
    slot.CopyTo(copy);
    EXPECT_TRUE(copy.bytes.empty());
    // Even an empty slot gives a run number, the reference for the comparisons below.
    const std::uint64_t firstRun = copy.run;
    auto layout = std::make_shared<const FrameLayout>();
    const std::vector<std::uint8_t> a{1, 2, 3};
    const std::vector<std::uint8_t> b{4, 5};
    slot.Publish(a, layout);
    // Replaces the first frame before anyone has copied it: the slot keeps one frame, not a queue.
    slot.Publish(b, layout);
    slot.CopyTo(copy);
    EXPECT_EQ(copy.bytes, b);
    EXPECT_EQ(copy.layout, layout);
    EXPECT_EQ(copy.run, firstRun);
    // Drops the frame and its layout and starts another run. TakeNewRun reports that once, as the
    // call itself uses up the notice.
    slot.Clear();
    EXPECT_TRUE(slot.TakeNewRun());
    EXPECT_FALSE(slot.TakeNewRun());
    // The copy still holds the frame of the old run, so CopyTo must empty it and not just leave it
    // alone when the slot has nothing.
    slot.CopyTo(copy);
    EXPECT_TRUE(copy.bytes.empty());
    EXPECT_EQ(copy.layout, nullptr);
    EXPECT_NE(copy.run, firstRun);
}

}  // namespace
