/*
 * Feeds byte streams to the command cutter and checks which commands come out and how many bytes
 * stay for later input. CutAll repeats CutCommandFrame on the remaining bytes until a call uses
 * none, so a case describes a whole stream and not a single call. Frames come from
 * test::CommandFrame, or from Extended where extended data or a wrong CHK is needed. The last two
 * tests use CommandReassembly instead, which holds the start of a frame from one Receive to the
 * next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CommandCutter.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"

namespace orvane {
namespace {

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Cuts every frame out of bytes as the I/O loop does; what is left over stays.
struct Cut {
    std::vector<ReceivedCommand> commands;
    std::size_t left = 0;
};
Cut CutAll(const std::vector<std::uint8_t>& bytes) {
    Cut cut;
    std::size_t at = 0;
    for (;;) {
        // When at reaches the end, subspan(at) is an empty span; the cutter has to answer it with
        // used 0, or this loop would not end.
        const CutResult r = CutCommandFrame(std::span(bytes).subspan(at));
        if (r.used == 0) {
            break;
        }
        at += r.used;
        // Bytes can be used without yielding a command: noise, a data frame or a frame too short
        // for CMD moves at forward and adds nothing to the list.
        if (r.command) {
            cut.commands.push_back(*r.command);
        }
    }
    cut.left = bytes.size() - at;
    return cut;
}

std::vector<std::uint8_t> Extended(std::size_t words, bool goodChk) {
    // 18 fixed bytes plus two for each word: Extended(3, true) is 24 bytes long, and the 6 bytes
    // at offsets 16 to 21 are its extended data.
    std::vector<std::uint8_t> f(18 + 2 * words, 0x11);
    frame::PutU16(&f[0], 0xAA41);
    frame::PutU16(&f[2], static_cast<std::uint16_t>(f.size()));
    frame::PutU16(&f[4], 9);
    frame::PutU16(&f[14], 8);
    // The CHK covers all bytes before itself, so it is computed only after size, IDCODE and CMD
    // are in place.
    const std::uint16_t chk = frame::ComputeCRC(std::span(f).first(f.size() - 2));
    // The complement differs from the right CHK in each bit, so the bad one cannot match by
    // chance.
    frame::PutU16(&f[f.size() - 2], goodChk ? chk : static_cast<std::uint16_t>(~chk));
    return f;
}

struct CutCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> cmds;  // the commands found, in order
    std::size_t left;                 // bytes kept for the next receive
};

class CommandCutterTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CommandCutterTest, FindsEveryWholeCommandAndKeepsTheRest) {
    const Cut cut = CutAll(GetParam().bytes);
    std::vector<std::uint16_t> cmds;
    for (const ReceivedCommand& c : cut.commands) {
        cmds.push_back(c.cmd);
    }
    EXPECT_EQ(cmds, GetParam().cmds);
    EXPECT_EQ(cut.left, GetParam().left);
}

const std::vector<std::uint8_t> kOn = test::CommandFrame(7, 2);
const std::vector<std::uint8_t> kCfg2 = test::CommandFrame(7, 5);

// The faulty frames are each followed by a good command 2, to show that the cutter finds its place
// again. DataFrameIsNoCommand is a full 18 bytes with 2 at the CMD offset, 14, so only its frame
// type keeps it from being a command.
INSTANTIATE_TEST_SUITE_P(
    Streams, CommandCutterTest,
    ::testing::Values(
        CutCase{"One", kOn, {2}, 0}, CutCase{"TwoInOneReceive", Join({kCfg2, kOn}), {5, 2}, 0},
        CutCase{"GarbageBefore", Join({{0x01, 0x02, 0x03}, kOn}), {2}, 0},
        CutCase{"FirstHalf", std::vector<std::uint8_t>(kOn.begin(), kOn.begin() + 9), {}, 9},
        CutCase{"WholeThenHalf",
                Join({kCfg2, std::vector<std::uint8_t>(kOn.begin(), kOn.begin() + 3)}),
                {5},
                3},
        CutCase{"SizeFieldBelowFour", Join({{0xAA, 0x41, 0x00, 0x02}, kOn}), {2}, 0},
        CutCase{"TooShortForCmd", Join({{0xAA, 0x41, 0x00, 0x0A, 1, 2, 3, 4, 5, 6}, kOn}), {2}, 0},
        CutCase{"DataFrameIsNoCommand",
                Join({{0xAA, 0x01, 0x00, 0x12, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, kOn}),
                {2},
                0},
        CutCase{"OnlyGarbage", {0x00, 0x10, 0x20}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandCutterFrameTest, ReadsIdCodeChkAndExtendedData) {
    const CutResult good = CutCommandFrame(Extended(3, true));
    ASSERT_TRUE(good.command);
    EXPECT_EQ(good.command->idCode, 9);
    EXPECT_EQ(good.command->cmd, 8);
    EXPECT_TRUE(good.command->chkGood);
    EXPECT_EQ(good.command->extendedSize, 6u);
    const CutResult bad = CutCommandFrame(Extended(0, false));
    ASSERT_TRUE(bad.command);
    EXPECT_FALSE(bad.command->chkGood);
    EXPECT_EQ(bad.command->extendedSize, 0u);
}

// A connection's bytes in two reads, split at every place: the commands are
// those of the bytes in one read, and nothing is left over.
TEST(CommandReassemblyTest, TwoReadsSplitAnywhereGiveTheCommandsOfOne) {
    const std::vector<std::uint8_t> bytes =
        Join({{0x01, 0x02}, kCfg2, Extended(2, true), {0xAA, 0x41, 0x00, 0x02}, kOn});
    // Both ends are included: at split 0 the first read is empty, at bytes.size() the second one
    // is.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        CommandReassembly connection;
        std::vector<std::uint16_t> cmds;
        const auto each = [&](const CutResult& cut) {
            if (cut.command) {
                cmds.push_back(cut.command->cmd);
            }
        };
        connection.Receive(std::span(bytes).first(split), each);
        connection.Receive(std::span(bytes).subspan(split), each);
        EXPECT_EQ(cmds, (std::vector<std::uint16_t>{5, 8, 2})) << "split at " << split;
        EXPECT_EQ(connection.Kept(), 0u) << "split at " << split;
    }
}

// A frame fed one byte per read is kept whole until its last byte.
TEST(CommandReassemblyTest, KeepsTheStartOfAFrameUntilItsEnd) {
    CommandReassembly connection;
    int commands = 0;
    for (std::size_t i = 0; i < kOn.size(); ++i) {
        connection.Receive(std::span(kOn).subspan(i, 1),
                           [&](const CutResult& cut) { commands += cut.command ? 1 : 0; });
        // After byte i the connection holds i + 1 bytes; the last byte completes the frame and the
        // count drops to 0.
        EXPECT_EQ(connection.Kept(), i + 1 < kOn.size() ? i + 1 : 0u);
    }
    EXPECT_EQ(commands, 1);
}

}  // namespace
}  // namespace orvane
