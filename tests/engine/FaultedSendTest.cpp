#include "engine/FaultedSend.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Frame.h"

using namespace orvane;
using orvane::scenario::FrameFaults;

namespace {

constexpr std::size_t kFrameSize = 18;

// A data frame of report k: SOC k, a STAT word, CHK.
std::vector<std::uint8_t> ReportFrame(std::uint32_t k) {
    std::vector<std::uint8_t> frame(kFrameSize);
    frame::FrameWriter writer(frame);
    writer.Clear();
    writer.Header(frame::kSyncData, 1, k, 0);
    writer.U16(0);
    writer.Finish();
    return frame;
}

// "k" for each send, then +D for a delay and the damage: !size, !crc, !cut.
std::string Describe(const FaultedEmission& e) {
    std::string text = std::to_string(frame::GetU32(e.bytes.data() + frame::kSocOffset));
    if (e.delayMs > 0) {
        text += "+" + std::to_string(static_cast<int>(e.delayMs));
    }
    if (e.bytes.size() < kFrameSize) {
        return text + "!cut";
    }
    if (frame::GetU16(e.bytes.data() + frame::kFrameSizeOffset) != kFrameSize) {
        text += "!size";
    }
    const std::span<const std::uint8_t> bytes(e.bytes);
    if (frame::GetU16(e.bytes.data() + kFrameSize - 2) != frame::ComputeCRC(bytes.first(16))) {
        text += "!crc";
    }
    return text;
}

struct SendCase {
    std::string name;
    std::vector<FrameFaults> reports;  // faults of reports 0, 1, ...
    std::string sent;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

FrameFaults Make(void (*set)(FrameFaults&)) {
    FrameFaults f;
    set(f);
    return f;
}

const FrameFaults kNone;
const FrameFaults kDrop = Make([](FrameFaults& f) { f.drop = true; });
const FrameFaults kTwice = Make([](FrameFaults& f) { f.duplicate = true; });
const FrameFaults kSwap = Make([](FrameFaults& f) { f.swapWithNext = true; });
const FrameFaults kLate = Make([](FrameFaults& f) { f.delayMs = 250; });
const FrameFaults kCrc = Make([](FrameFaults& f) { f.corruptCheckWord = true; });
const FrameFaults kSize = Make([](FrameFaults& f) { f.sizeDelta = 1; });
const FrameFaults kCut = Make([](FrameFaults& f) {
    f.truncate = true;
    f.cutBytes = 5;
});

}  // namespace

class FaultedSendOrder : public ::testing::TestWithParam<SendCase> {};

TEST_P(FaultedSendOrder, SendsWhatThePlanSays) {
    FaultedSend send;
    std::vector<FaultedEmission> out;
    for (std::size_t k = 0; k < GetParam().reports.size(); ++k) {
        send.Push(GetParam().reports[k], ReportFrame(static_cast<std::uint32_t>(k)), out);
    }
    send.Flush(out);
    EXPECT_FALSE(send.Holding());
    std::string sent;
    for (const FaultedEmission& e : out) {
        sent += (sent.empty() ? "" : " ") + Describe(e);
    }
    EXPECT_EQ(sent, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultedSendOrder,
    ::testing::Values(SendCase{"NoFaults", {kNone, kNone, kNone}, "0 1 2"},
                      SendCase{"Drop", {kNone, kDrop, kNone}, "0 2"},
                      SendCase{"Duplicate", {kNone, kTwice, kNone}, "0 1 1 2"},
                      SendCase{"Reorder", {kNone, kSwap, kNone, kNone}, "0 2 1 3"},
                      SendCase{"ReorderRun", {kNone, kSwap, kSwap, kNone}, "0 3 2 1"},
                      SendCase{"ReorderThenDrop", {kNone, kSwap, kDrop, kNone}, "0 1 3"},
                      SendCase{"ReorderAtTheEnd", {kNone, kSwap}, "0 1"},
                      SendCase{"Delay", {kNone, kLate, kNone}, "0 1+250 2"},
                      SendCase{"BadCrc", {kCrc, kNone}, "0!crc 1"},
                      SendCase{"BadSize", {kNone, kSize}, "0 1!size"},
                      SendCase{"Truncate", {kCut, kNone}, "0!cut 1"}),
    [](const auto& info) { return info.param.name; });

TEST(FaultedSend, TruncatedFrameKeepsItsLeadingBytes) {
    FaultedSend send;
    std::vector<FaultedEmission> out;
    const auto frame = ReportFrame(9);
    send.Push(kCut, frame, out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].bytes.size(), kFrameSize - 5);
    EXPECT_TRUE(std::equal(out[0].bytes.begin(), out[0].bytes.end(), frame.begin()));
}
