#include "engine/FaultedSend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/ScenarioPlayer.h"
#include "support/Simulator.h"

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

// "k" for each send, then +D for a delay and the damage: !size, !crc, !cut;
// /N~G for a frame to be split after byte N with a gap of G ms; a coalesced
// block as [k k ...].
std::string Describe(const FaultedEmission& e) {
    if (e.frames > 1) {
        std::string text = "[";
        for (std::size_t at = 0; at + kFrameSize <= e.bytes.size(); at += kFrameSize) {
            text += (at == 0 ? "" : " ") +
                    std::to_string(frame::GetU32(e.bytes.data() + at + frame::kSocOffset));
        }
        const bool whole = e.bytes.size() == e.frames * kFrameSize;
        return text + (whole ? "]" : "]!bytes");
    }
    std::string text = std::to_string(frame::GetU32(e.bytes.data() + frame::kSocOffset));
    if (e.splitAt > 0) {
        text += "/" + std::to_string(e.splitAt) + "~" + std::to_string(static_cast<int>(e.gapMs));
    }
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
const FrameFaults kBlock3 = Make([](FrameFaults& f) { f.framesPerSend = 3; });
const FrameFaults kBlock3Ends = Make([](FrameFaults& f) {
    f.framesPerSend = 3;
    f.closeBlock = true;
});
const FrameFaults kBlock3Twice = Make([](FrameFaults& f) {
    f.framesPerSend = 3;
    f.duplicate = true;
});
const FrameFaults kBlock3Late = Make([](FrameFaults& f) {
    f.framesPerSend = 3;
    f.delayMs = 250;
});
const FrameFaults kBlock3Split = Make([](FrameFaults& f) {
    f.framesPerSend = 3;
    f.split = true;
    f.gapMs = 20;
});
const FrameFaults kSplit = Make([](FrameFaults& f) {
    f.split = true;
    f.gapMs = 20;
});
const FrameFaults kSplitAt4 = Make([](FrameFaults& f) {
    f.split = true;
    f.gapMs = 5;
    f.headBytes = 4;
});
const FrameFaults kSplitPastTheEnd = Make([](FrameFaults& f) {
    f.split = true;
    f.gapMs = 5;
    f.headBytes = 500;
});
const FrameFaults kSplitTwice = Make([](FrameFaults& f) {
    f.split = true;
    f.gapMs = 20;
    f.duplicate = true;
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
    ::testing::Values(
        SendCase{"NoFaults", {kNone, kNone, kNone}, "0 1 2"},
        SendCase{"Drop", {kNone, kDrop, kNone}, "0 2"},
        SendCase{"Duplicate", {kNone, kTwice, kNone}, "0 1 1 2"},
        SendCase{"Reorder", {kNone, kSwap, kNone, kNone}, "0 2 1 3"},
        SendCase{"ReorderRun", {kNone, kSwap, kSwap, kNone}, "0 3 2 1"},
        SendCase{"ReorderThenDrop", {kNone, kSwap, kDrop, kNone}, "0 1 3"},
        SendCase{"ReorderAtTheEnd", {kNone, kSwap}, "0 1"},
        SendCase{"Delay", {kNone, kLate, kNone}, "0 1+250 2"},
        SendCase{"BadCrc", {kCrc, kNone}, "0!crc 1"},
        SendCase{"BadSize", {kNone, kSize}, "0 1!size"},
        SendCase{"Truncate", {kCut, kNone}, "0!cut 1"},
        SendCase{"Coalesce",
                 {kNone, kBlock3, kBlock3, kBlock3, kBlock3, kBlock3Ends, kNone},
                 "0 [1 2 3] [4 5] 6"},
        SendCase{"CoalesceOpenBlockAtTheEnd", {kBlock3, kBlock3}, "[0 1]"},
        SendCase{"CoalesceCountsDuplicates", {kBlock3Twice, kBlock3, kBlock3Ends}, "[0 0 1] 2"},
        SendCase{
            "CoalesceLeavesDelayedFramesApart", {kBlock3, kBlock3Late, kBlock3Ends}, "1+250 [0 2]"},
        SendCase{
            "CoalescedFramesAreNotSplit", {kBlock3Split, kBlock3Split, kBlock3Split}, "[0 1 2]"},
        SendCase{"SplitInHalves", {kNone, kSplit, kNone}, "0 1/9~20 2"},
        SendCase{"SplitAfterAByte", {kSplitAt4}, "0/4~5"},
        SendCase{"SplitPastTheEndKeepsALastByte", {kSplitPastTheEnd}, "0/17~5"},
        SendCase{"SplitDuplicates", {kSplitTwice}, "0/9~20 0/9~20"}),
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

// A reorder run of a million reports would hold every frame until it ends:
// the hold keeps at most kMaxHeldFrames. The frame that finds it full goes
// out at its slot and the held ones after it, latest first, so each of them
// still goes after the report that follows it; the run goes on after that.
TEST(FaultedSend, AReorderRunHoldsAtMostTheBound) {
    constexpr std::size_t kBound = FaultedSend::kMaxHeldFrames;
    constexpr std::size_t kRun = 2 * kBound + 3;  // reports 0 to kRun - 1 reordered
    FaultedSend send;
    std::vector<FaultedEmission> out;
    std::size_t mostHeld = 0;
    for (std::size_t k = 0; k <= kRun; ++k) {
        send.Push(k < kRun ? kSwap : kNone, ReportFrame(static_cast<std::uint32_t>(k)), out);
        mostHeld = std::max(mostHeld, send.HeldFrames());
    }
    EXPECT_FALSE(send.Holding());
    EXPECT_EQ(mostHeld, kBound);
    EXPECT_EQ(send.RunsCut(), 2u);

    // Expected: the run cut into parts of kBound held frames, each part sent
    // reversed after the frame that found the hold full.
    std::vector<std::uint32_t> expected;
    std::size_t partStart = 0;
    for (std::size_t k = 0; k <= kRun; ++k) {
        if (k - partStart == kBound || k == kRun) {
            expected.push_back(static_cast<std::uint32_t>(k));
            for (std::size_t held = k; held-- > partStart;) {
                expected.push_back(static_cast<std::uint32_t>(held));
            }
            partStart = k + 1;
        }
    }
    std::vector<std::uint32_t> sent;
    for (const FaultedEmission& e : out) {
        sent.push_back(frame::GetU32(e.bytes.data() + frame::kSocOffset));
    }
    EXPECT_EQ(sent.size(), kRun + 1);
    EXPECT_EQ(sent, expected);
}

namespace {

// The bytes of sends appended one after the other.
std::vector<std::uint8_t> Joined(const std::vector<DataSend>& sends) {
    std::vector<std::uint8_t> bytes;
    for (const DataSend& send : sends) {
        bytes.insert(bytes.end(), send.bytes.begin(), send.bytes.end());
    }
    return bytes;
}

}  // namespace

// The player writes a split frame's second part its gap after the first, and
// before anything else: a gap longer than the reports' period ends at the
// next send, so the receiver's byte stream stays a sequence of frames.
TEST(FaultedSend, ThePlayerSendsASecondPartAfterItsGapAndBeforeTheNextFrame) {
    using namespace std::chrono_literals;
    ScenarioPlayer player;
    // Far enough ahead that the clock never passes a slot during the test.
    const ScenarioPlayer::Clock::time_point slot = ScenarioPlayer::Clock::now() + 1h;
    const auto frame0 = ReportFrame(0);
    std::vector<DataSend> sends;
    player.Emit(kSplit, frame0, slot, sends);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].piece, SendPiece::Head);
    EXPECT_EQ(sends[0].frames, 1u);
    EXPECT_EQ(sends[0].bytes.size(), kFrameSize / 2);
    EXPECT_EQ(player.NextDue(), slot + 20ms);
    // The first part reached the last receiver 3 ms after the slot: the gap
    // counts from then, once; a later hand-over moves it no more.
    player.HeadsHandedOver(slot + 3ms);
    player.HeadsHandedOver(slot + 9ms);
    EXPECT_EQ(player.NextDue(), slot + 23ms);
    player.TakeDue(slot + 22ms, sends);
    EXPECT_EQ(sends.size(), 1u);
    player.TakeDue(slot + 23ms, sends);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].piece, SendPiece::Tail);
    EXPECT_EQ(sends[1].frames, 0u);
    EXPECT_EQ(Joined(sends), frame0);
    EXPECT_FALSE(player.NextDue());

    // A gap of 100 ms at 30 reports per second: the next frame finds the
    // second part waiting and sends it first.
    FrameFaults longGap = kSplit;
    longGap.gapMs = 100;
    const auto frame1 = ReportFrame(1);
    const auto frame2 = ReportFrame(2);
    sends.clear();
    player.Emit(longGap, frame1, slot + 33ms, sends);
    player.Emit(kNone, frame2, slot + 67ms, sends);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].piece, SendPiece::Head);
    EXPECT_EQ(sends[1].piece, SendPiece::Tail);
    EXPECT_EQ(sends[2].piece, SendPiece::Whole);
    std::vector<std::uint8_t> expected = frame1;
    expected.insert(expected.end(), frame2.begin(), frame2.end());
    EXPECT_EQ(Joined(sends), expected);
    EXPECT_FALSE(player.NextDue());

    // Data going off sends a waiting second part at once.
    sends.clear();
    player.Emit(longGap, frame0, slot + 100ms, sends);
    player.End(sends);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].piece, SendPiece::Tail);
    EXPECT_EQ(Joined(sends), frame0);
}

// A coalesced block goes out as one send that counts its frames.
TEST(FaultedSend, ThePlayerSendsACoalescedBlockAsOneSend) {
    ScenarioPlayer player;
    std::vector<DataSend> sends;
    std::vector<std::uint8_t> expected;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const auto frame = ReportFrame(k);
        expected.insert(expected.end(), frame.begin(), frame.end());
        player.Emit(k < 2 ? kBlock3 : kBlock3Ends, frame, ScenarioPlayer::Clock::now(), sends);
        EXPECT_EQ(sends.size(), k < 2 ? 0u : 1u);
    }
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].piece, SendPiece::Whole);
    EXPECT_EQ(sends[0].frames, 3u);
    EXPECT_EQ(sends[0].bytes, expected);
}

// The player says so in the log, once per timeline, however often a long run
// is cut.
TEST(FaultedSend, ThePlayerLogsACutRunOnce) {
    test::LogRecorder log;
    ScenarioPlayer player;
    std::vector<DataSend> now;
    for (std::size_t k = 0; k < 3 * FaultedSend::kMaxHeldFrames + 3; ++k) {
        player.Emit(kSwap, ReportFrame(static_cast<std::uint32_t>(k)), ScenarioPlayer::Clock::now(),
                    now);
    }
    EXPECT_EQ(now.size(), 3 * (FaultedSend::kMaxHeldFrames + 1));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "Scenario: reorder holds at most 1024 frames; a longer run is sent "
                               "in parts of that many"});
}
