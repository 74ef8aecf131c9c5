// The frames a shaped or 2011 stream adds: header frame, CFG-1, CFG-3 split
// over several frames, integer data values, the CFG-2 limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/DataFrame.h"
#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/HeaderFrame.h"
#include "model/PmuDescription.h"
#include "support/Hex.h"
#include "support/PmuSet.h"

using namespace orvane;
using orvane::test::Hex;

namespace {

using PmuSet = std::vector<std::unique_ptr<CPMU>>;

// PMUs with long names and four digital words: about 1400 bytes each in CFG-3.
PmuSet WideSet(int count) {
    PmuSet set;
    for (int i = 0; i < count; ++i) {
        PmuDescription d;
        d.station = "Station number " + std::to_string(i);
        d.idCode = static_cast<std::uint16_t>(i + 1);
        d.phasors.push_back({"A phasor with a long name", 0, component::kPhaseA, 0});
        for (int w = 0; w < 4; ++w) {
            DigitalDescription word;
            for (int b = 0; b < 16; ++b) {
                word.names[b] = "Breaker " + std::to_string(w) + "." + std::to_string(b);
            }
            d.digitals.push_back(word);
        }
        set.push_back(std::make_unique<CPMU>());
        DescribePMU(*set.back(), d);
    }
    return set;
}

std::vector<std::vector<std::uint8_t>> Split(const std::vector<std::uint8_t>& frames) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t at = 0; at + 4 <= frames.size();) {
        const std::size_t size = frame::GetU16(&frames[at + 2]);
        out.emplace_back(frames.begin() + at, frames.begin() + at + size);
        at += size;
    }
    return out;
}

std::vector<std::uint8_t> Payload(const std::vector<std::uint8_t>& f) {
    return {f.begin() + 16, f.end() - 2};  // after CONT_IDX, before CHK
}

const ConfigFrameHeader kHeader{7, 0x5F5E1000, 1000000, 50};

}  // namespace

// 300 wide PMUs take several CFG-3 frames numbered 1, 2, ... and 0xFFFF, each
// whole and checked; joined, their pieces are the PMU blocks that single
// frames of 100 PMUs carry.
TEST(Config3Frames, SplitWhenTheSetDoesNotFitOneFrame) {
    const PmuSet pmus = WideSet(300);
    const auto all = BuildConfig3Frames(pmus, kHeader);
    ASSERT_EQ(all.size(), frame::Config3FramesSize(pmus));
    const auto frames = Split(all);
    ASSERT_GE(frames.size(), 3u);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        ASSERT_LE(f.size(), frame::kMaxFrameSize);
        EXPECT_EQ(Hex(std::span(f).first(8)),
                  "AA 52 " + Hex(std::span(f).subspan(2, 2)) + " 00 07 5F 5E");
        const std::uint16_t contIdx = frame::GetU16(&f[14]);
        EXPECT_EQ(contIdx, i + 1 == frames.size() ? 0xFFFF : i + 1);
        EXPECT_EQ(frame::GetU16(&f[f.size() - 2]),
                  frame::ComputeCRC(std::span(f).first(f.size() - 2)));
        const auto piece = Payload(f);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }

    std::vector<std::uint8_t> expected = {0x00, 0x0F, 0x42, 0x40, 0x01, 0x2C};  // TIME_BASE, 300
    PmuSet again = WideSet(300);
    for (auto& pmu : again) {
        PmuSet one;
        one.push_back(std::move(pmu));
        const auto single = Split(BuildConfig3Frames(one, kHeader));
        ASSERT_EQ(single.size(), 1u);
        EXPECT_EQ(frame::GetU16(&single[0][14]), 0u);  // CONT_IDX 0: whole
        const auto block = Payload(single[0]);
        expected.insert(expected.end(), block.begin() + 6, block.end() - 2);
    }
    expected.push_back(0x00);
    expected.push_back(50);  // DATA_RATE
    EXPECT_EQ(joined, expected);
}

TEST(Config3Frames, OneFrameWithContIdxZeroWhenTheSetFits) {
    const PmuSet pmus = test::MakePmuSet(1);
    const auto frames = Split(BuildConfig3Frames(pmus, kHeader));
    ASSERT_EQ(frames.size(), 1u);
    // SYNC, FRAMESIZE, IDCODE, SOC, FRACSEC, CONT_IDX, TIME_BASE, NUM_PMU; STN "PMU.001".
    EXPECT_EQ(Hex(std::span(frames[0]).first(30)),
              "AA 52 " + Hex(std::span(frames[0]).subspan(2, 2)) +
                  " 00 07 5F 5E 10 00 00 00 00 00 00 00 00 0F 42 40 00 01 07 50 4D 55 2E 30 30 31");
    EXPECT_EQ(frames[0].size(), frame::Config3FramesSize(pmus));
}

// CFG-1 is CFG-2's layout under its own frame type; the version follows the stream.
TEST(ConfigFrame, Cfg1DiffersFromCfg2OnlyInTypeAndCheck) {
    const PmuSet pmus = test::MakePmuSet(2);
    std::vector<std::uint8_t> cfg1(131072), cfg2(131072);
    ConfigFrameHeader header = kHeader;
    header.version = frame::kVersion2011;
    const std::size_t size2 = BuildConfigFrame(cfg2, pmus, header);
    header.type = frame::FrameType::Config1;
    const std::size_t size1 = BuildConfigFrame(cfg1, pmus, header);
    ASSERT_EQ(size1, size2);
    EXPECT_EQ(cfg2[1], 0x32);
    EXPECT_EQ(cfg1[1], 0x22);
    EXPECT_EQ(Hex(std::span(cfg1).subspan(2, size1 - 4)),
              Hex(std::span(cfg2).subspan(2, size2 - 4)));
    EXPECT_EQ(frame::GetU16(&cfg1[size1 - 2]), frame::ComputeCRC(std::span(cfg1).first(size1 - 2)));
}

TEST(ConfigFrame, MorePmusThanOneFrameHoldsAreRefusedNamingTheLimit) {
    const PmuSet fits = test::MakePmuSet(139);
    EXPECT_EQ(ConfigFrameRefusal(fits), "");
    const PmuSet tooMany = test::MakePmuSet(140);
    EXPECT_EQ(ConfigFrameRefusal(tooMany),
              "a CFG-1 or CFG-2 frame for 140 PMUs would take 65824 bytes, more than the 65535 a "
              "frame holds: at most 139 PMUs of this shape fit (CFG-3 has no such limit)");
    std::vector<std::uint8_t> buffer(131072);
    EXPECT_EQ(BuildConfigFrame(buffer, tooMany, kHeader), 0u);
}

TEST(HeaderFrame, NamesTheProgramAndTheStream) {
    const PmuSet pmus = test::MakePmuSet(2);
    const std::string text = HeaderText(pmus, 50, frame::kVersion2011);
    EXPECT_EQ(text.rfind("Orvane ", 0), 0u);
    EXPECT_NE(text.find("IEEE C37.118.2-2011 stream of 2 PMUs at 50 frames per second"),
              std::string::npos)
        << text;
    std::vector<std::uint8_t> buffer(1024);
    const std::size_t size = BuildHeaderFrame(buffer, 7, 0x5F5E1000, text, frame::kVersion2011);
    ASSERT_EQ(size, 16 + text.size());
    EXPECT_EQ(Hex(std::span(buffer).first(14)),
              "AA 12 " + Hex(std::span(buffer).subspan(2, 2)) + " 00 07 5F 5E 10 00 00 00 00 00");
    EXPECT_EQ(std::string(buffer.begin() + 14, buffer.begin() + 14 + text.size()), text);
    EXPECT_EQ(BuildHeaderFrame(std::span(buffer).first(size - 1), 7, 0, text, 2), 0u);
}

struct IntegerCase {
    const char* name;
    std::uint16_t format;
    const char* phasor;  // the phasor's four bytes
};

class IntegerData : public ::testing::TestWithParam<IntegerCase> {};

// One phasor of 50 at -pi with PHUNIT 1000 (0.01 per bit), FREQ 50.25 Hz on a
// 50 Hz system, DFREQ 0.5 Hz/s, one integer analog value.
TEST_P(IntegerData, ScalesThroughPhunitAndNominalFrequency) {
    PmuDescription d;
    d.station = "S";
    d.format = GetParam().format;
    d.nominalFreq = 50;
    d.phasors.push_back({"V", 0, component::kPhaseA, 1000});
    d.analogs.push_back({"A", {1, 10}});
    PmuSet pmus;
    pmus.push_back(std::make_unique<CPMU>());
    DescribePMU(*pmus.back(), d);
    pmus[0]->m_fFreq = 50.25f;
    pmus[0]->m_fDfreq = 0.5f;
    pmus[0]->m_wStat = stat::WithPmuTimeQuality(0, 5);
    std::vector<std::uint8_t> buffer(1024);
    RandomSource random;
    const SimulationParams keepFrequency{0.0f, 0.0f, 50, -1};
    const std::size_t size =
        BuildDataFrame(buffer, pmus, 3, 20000, 0x5F5E1000, keepFrequency, random,
                       {frame::kVersion2011, frame::leap::kPending, 9});
    ASSERT_EQ(size, frame::DataFrameSize(pmus));
    // SYNC version 2, IDCODE 9, FRACSEC with leap second pending and quality 3.
    EXPECT_EQ(Hex(std::span(buffer).first(14)),
              "AA 02 " + Hex(std::span(buffer).subspan(2, 2)) + " 00 09 5F 5E 10 00 13 00 4E 20");
    // STAT with PMU time quality 5, the phasor, FREQ +250 mHz, DFREQ 50, analog 0.
    EXPECT_EQ(Hex(std::span(buffer).subspan(14, size - 16)),
              std::string("01 40 ") + GetParam().phasor + " 00 FA 00 32 00 00");
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFrames, IntegerData,
    ::testing::Values(IntegerCase{"Rectangular", 0, "EC 78 00 00"},                // -5000, 0
                      IntegerCase{"Polar", format::kPhasorPolar, "13 88 85 48"}),  // 5000, -31416
    [](const auto& info) { return std::string(info.param.name); });

namespace {

float FloatAt(const std::uint8_t* p) {
    const std::uint32_t bits = frame::GetU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// ANSCALE (scale, offset) of each analog of the first PMU of a one-frame
// CFG-3, read as IEEE C37.118.2 lays the frame out.
std::vector<std::pair<float, float>> AnalogScales(const std::vector<std::uint8_t>& f) {
    std::size_t at = 14 + 2 + 4 + 2;  // header, CONT_IDX, TIME_BASE, NUM_PMU
    at += 1 + f[at];                  // STN
    at += 2 + 16 + 2;                 // IDCODE, G_PMU_ID, FORMAT
    const std::size_t phasors = frame::GetU16(&f[at]);
    const std::size_t analogs = frame::GetU16(&f[at + 2]);
    const std::size_t digitals = frame::GetU16(&f[at + 4]);
    at += 6;
    for (std::size_t n = 0; n < phasors + analogs + 16 * digitals; ++n) {
        at += 1 + f[at];  // CHNAM
    }
    at += 12 * phasors;  // PHSCALE
    std::vector<std::pair<float, float>> scales;
    for (std::size_t a = 0; a < analogs; ++a, at += 8) {
        scales.emplace_back(FloatAt(&f[at]), FloatAt(&f[at + 4]));
    }
    return scales;
}

}  // namespace

// A CFG-3 reader turns a data frame's integer analog into its value with
// ANSCALE: value = raw x scale + offset, for every ANUNIT factor, a zero or
// negative one included.
TEST(Config3Frames, AnalogScaleTurnsTheDataFramesIntegerIntoItsValue) {
    const std::vector<std::int32_t> factors{1000, 0, -500, 100000, 3};
    const std::vector<double> values{12.34, 7.0, 3.0, -250.0, 0.5};
    PmuDescription d;
    d.station = "S";
    d.format = 0;  // every value an integer
    d.phasors.push_back({"V", 0, component::kPhaseA, 1000});
    for (std::size_t a = 0; a < factors.size(); ++a) {
        d.analogs.push_back({"A" + std::to_string(a), {1, factors[a]}});
    }
    PmuSet pmus;
    pmus.push_back(std::make_unique<CPMU>());
    DescribePMU(*pmus.back(), d);

    const auto scales = AnalogScales(BuildConfig3Frames(pmus, kHeader));
    ASSERT_EQ(scales.size(), factors.size());

    scenario::PmuSample sample;
    sample.freq = 60.0;
    sample.phasors.push_back({100.0, 0.0});
    sample.analogs = values;
    const std::vector<scenario::PmuSample> samples{sample};
    const std::vector<std::uint16_t> extraStat{0};
    std::vector<std::uint8_t> data(1024);
    data.resize(BuildSampledDataFrame(data, pmus, 0, 0, 0x5F5E1000, samples, extraStat));
    ASSERT_EQ(data.size(), frame::DataFrameSize(pmus));
    // Header, STAT, one integer phasor, FREQ and DFREQ, then the analogs.
    constexpr std::size_t kFirstAnalog = 14 + 2 + 4 + 4;
    for (std::size_t a = 0; a < factors.size(); ++a) {
        SCOPED_TRACE("ANUNIT factor " + std::to_string(factors[a]));
        const double perBit = factors[a] != 0 ? factors[a] * 1e-5 : 1.0;
        EXPECT_FLOAT_EQ(scales[a].first, static_cast<float>(perBit));
        EXPECT_EQ(scales[a].second, 0.0f);
        const auto raw = static_cast<std::int16_t>(frame::GetU16(&data[kFirstAnalog + 2 * a]));
        // An integer is within half a step of the value.
        EXPECT_NEAR(raw * double{scales[a].first} + scales[a].second, values[a],
                    std::abs(perBit) / 2 + 1e-6);
    }
}
