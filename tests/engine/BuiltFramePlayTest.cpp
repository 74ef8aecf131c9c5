#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/ScenarioControl.h"
#include "engine/ScenarioPlayer.h"
#include "scenario/ScenarioFile.h"

using namespace orvane;

namespace {

constexpr std::uint32_t kSoc = 1'800'000'000;
constexpr std::uint32_t kTimeBase = 1'000'000;
constexpr std::int16_t kRate = 10;

// Two PMUs as a device might describe them: PMU 1 in 16-bit integers (one
// phasor, one analog value, one digital word), PMU 2 in floats (two phasors,
// no analog, no digital).
FrameLayout TwoPmus() {
    FrameLayout layout;
    layout.version = frame::kVersion2011;
    layout.idCode = 7;
    layout.timeBase = kTimeBase;
    PmuLayout first;
    first.format = 0;
    first.phasors.resize(1);
    first.analogs.resize(1);
    first.digitals = 1;
    PmuLayout second;
    second.format = 0x000F;
    second.phasors.resize(2);
    layout.pmus = {first, second};
    return layout;
}

// STAT, phasor (2 x 2), FREQ and DFREQ (2 x 2), analog (2), digital (2).
constexpr std::size_t kFirstBlock = 2 + 4 + 4 + 2 + 2;
// STAT, two phasors (2 x 8), FREQ and DFREQ (2 x 4).
constexpr std::size_t kSecondBlock = 2 + 16 + 8;
constexpr std::size_t kStat1 = frame::kHeaderSize;
constexpr std::size_t kStat2 = frame::kHeaderSize + kFirstBlock;

// Report k of the device's frames: its own stamp, STATs 0x0001 and 0x0002,
// the time-quality code 3, the other bytes a pattern.
std::vector<std::uint8_t> DeviceFrame(std::uint32_t k) {
    std::vector<std::uint8_t> f(frame::kHeaderSize + kFirstBlock + kSecondBlock + frame::kChkSize);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>(i * 7);
    }
    frame::PutU16(f.data(), 0xAA02);
    frame::PutU16(f.data() + frame::kFrameSizeOffset, static_cast<std::uint16_t>(f.size()));
    frame::PutU16(f.data() + frame::kIdCodeOffset, 7);
    frame::PutU32(f.data() + frame::kSocOffset, kSoc + k / kRate);
    frame::PutU32(f.data() + frame::kFracSecOffset, (3u << 24) | (k % kRate) * (kTimeBase / kRate));
    frame::PutU16(f.data() + kStat1, 0x0001);
    frame::PutU16(f.data() + kStat2, 0x0002);
    const std::span<const std::uint8_t> body(f.data(), f.size() - 2);
    frame::PutU16(f.data() + f.size() - 2, frame::ComputeCRC(body));
    return f;
}

std::shared_ptr<const ScenarioSetup> ScenarioOf(const std::string& events) {
    auto setup = std::make_shared<ScenarioSetup>();
    setup->scenario = scenario::ParseScenario(R"({"events": [)" + events + "]}", "lab.json");
    setup->fileName = "lab.json";
    return setup;
}

std::uint16_t ChkError(const std::vector<std::uint8_t>& f) {
    const std::span<const std::uint8_t> body(f.data(), f.size() - 2);
    return frame::GetU16(f.data() + f.size() - 2) ^ frame::ComputeCRC(body);
}

}  // namespace

// Reports 3 and 4 carry PMU 2's pmu-error flag (bit 14), reports from 6 on
// the time-quality code 9, report 8 is planned a bad CHK; every other byte
// stays as the device sent it, and a frame that came with a wrong CHK keeps
// its very error.
TEST(BuiltFramePlay, PutsStatBurstsAndTimeQualityOnTheDevicesBytesAndPlansItsFaults) {
    const FrameLayout layout = TwoPmus();
    const auto setup =
        ScenarioOf(R"({"at": 0.3, "kind": "stat-burst", "pmu": 2, "flags": "pmu-error", "count": 2},
                                {"at": 0.6, "kind": "time-quality", "code": 9},
                                {"at": 0.8, "kind": "bad-crc"})");
    ScenarioPlayer player;
    std::vector<scenario::Event> fired;
    for (std::uint32_t k = 0; k < 10; ++k) {
        std::vector<std::uint8_t> f = DeviceFrame(k);
        if (k == 9) {
            f[20] ^= 0x40;  // came damaged
        }
        const std::vector<std::uint8_t> sent = f;
        const scenario::FrameFaults faults = player.PlayBuiltFrame(setup, f, layout, kRate, fired);

        const std::uint16_t stat2 = (k == 3 || k == 4) ? 0x4002 : 0x0002;
        const std::uint8_t quality = k >= 6 ? 9 : 3;
        EXPECT_EQ(frame::GetU16(f.data() + kStat1), 0x0001) << "report " << k;
        EXPECT_EQ(frame::GetU16(f.data() + kStat2), stat2) << "report " << k;
        EXPECT_EQ(f[frame::kFracSecOffset], quality) << "report " << k;
        EXPECT_EQ(faults.corruptCheckWord, k == 8) << "report " << k;
        EXPECT_EQ(ChkError(f), ChkError(sent)) << "report " << k;
        // Nothing else moved.
        std::vector<std::uint8_t> expected = sent;
        frame::PutU16(expected.data() + kStat2, stat2);
        expected[frame::kFracSecOffset] = quality;
        expected.resize(expected.size() - 2);
        f.resize(f.size() - 2);
        EXPECT_EQ(f, expected) << "report " << k;
    }
    EXPECT_EQ(player.Fired(), 3u);
}

TEST(BuiltFramePlay, ScenariosThatWouldChangeMeasurementsAreRefusedByName) {
    struct Case {
        std::string events;
        std::string refusal;  // empty: it plays
    };
    const Case cases[] = {
        {R"({"at": 1, "kind": "drop", "count": 3}, {"at": 2, "kind": "split", "gap_ms": 5})", ""},
        {R"({"at": 1, "kind": "delay", "delay_ms": 40}, {"at": 2, "kind": "freq-step", "delta_hz": 0.1})",
         "lab.json: /events/1: freq-step cannot change frames played as they came"},
        {R"({"at": 1, "kind": "config-change"})",
         "lab.json: /events/0: config-change cannot change frames played as they came"},
    };
    for (const Case& c : cases) {
        const std::string refusal = BuiltFrameRefusal(*ScenarioOf(c.events));
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "") << c.events;
        } else {
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
        }
    }
    auto withReplay = std::make_shared<ScenarioSetup>(*ScenarioOf(""));
    withReplay->scenario.replays.push_back({});
    EXPECT_EQ(BuiltFrameRefusal(*withReplay).rfind("lab.json: /replay/0: recorded values", 0), 0u);
}
