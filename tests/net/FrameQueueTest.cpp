#include "net/FrameQueue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace orvane {
namespace {

// A connected pair whose writing end takes little at once, so that frames
// queue after a few.
struct Pair {
    int writer = -1;
    int reader = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        writer = fds[0];
        reader = fds[1];
        const int small = 4096;
        ::setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~Pair() {
        for (int fd : {writer, reader}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // Everything the reader can take now.
    std::vector<std::uint8_t> ReadAll() {
        std::vector<std::uint8_t> all;
        std::uint8_t chunk[65536];
        ssize_t n;
        while ((n = ::recv(reader, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
            all.insert(all.end(), chunk, chunk + n);
        }
        return all;
    }
};

std::vector<std::uint8_t> Frame(std::uint8_t mark, std::size_t size) {
    return std::vector<std::uint8_t>(size, mark);
}

// Frames go out whole and in order: at once while the kernel takes them,
// then from the queue as the peer reads; a frame that does not fit is
// neither sent nor queued, and so is every frame after it.
TEST(FrameQueue, QueuesWholeFramesInOrderAndRefusesOneThatDoesNotFit) {
    Pair pair;
    FrameQueue queue(64 * 1024);
    std::vector<std::uint8_t> expected;
    std::size_t frames = 0;
    FrameQueue::Outcome outcome = FrameQueue::Outcome::Sent;
    for (; outcome != FrameQueue::Outcome::Overflow && frames < 1000; ++frames) {
        const auto frame = Frame(static_cast<std::uint8_t>(frames), 1000);
        outcome = queue.Send(pair.writer, frame);
        if (outcome != FrameQueue::Outcome::Overflow) {
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    ASSERT_EQ(outcome, FrameQueue::Outcome::Overflow);
    EXPECT_TRUE(queue.Overflowed());
    EXPECT_LE(queue.Queued(), queue.Limit());
    EXPECT_EQ(queue.Send(pair.writer, Frame(0xEE, 10)), FrameQueue::Outcome::Overflow);

    std::vector<std::uint8_t> received;
    for (int round = 0; round < 1000 && received.size() < expected.size(); ++round) {
        const auto got = pair.ReadAll();
        received.insert(received.end(), got.begin(), got.end());
        EXPECT_TRUE(queue.Drain(pair.writer));
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(queue.Queued(), 0u);
}

// A frame written in two parts: whatever else is handed over between them
// (an answer to a command, say) waits behind the second part, so that the
// peer's byte stream stays a sequence of whole frames.
TEST(FrameQueue, NothingComesBetweenTheTwoPartsOfAFrame) {
    Pair pair;
    FrameQueue queue(64 * 1024);
    EXPECT_EQ(queue.Send(pair.writer, Frame(1, 10), SendPiece::Head), FrameQueue::Outcome::Sent);
    EXPECT_EQ(queue.Send(pair.writer, Frame(2, 30)), FrameQueue::Outcome::Queued);
    EXPECT_EQ(queue.Queued(), 30u);
    EXPECT_EQ(queue.Sendable(), 0u);  // nothing to wait for the socket for
    EXPECT_EQ(pair.ReadAll(), Frame(1, 10));

    EXPECT_EQ(queue.Send(pair.writer, Frame(1, 8), SendPiece::Tail), FrameQueue::Outcome::Sent);
    std::vector<std::uint8_t> expected = Frame(1, 8);
    const auto answer = Frame(2, 30);
    expected.insert(expected.end(), answer.begin(), answer.end());
    EXPECT_EQ(pair.ReadAll(), expected);
    EXPECT_EQ(queue.Queued(), 0u);

    // A second part whose first this connection never took (a PDC that came
    // in between) is skipped.
    EXPECT_EQ(queue.Send(pair.writer, Frame(3, 8), SendPiece::Tail), FrameQueue::Outcome::Skipped);
    EXPECT_TRUE(pair.ReadAll().empty());
}

// A block of frames handed over at once is one unit like a frame: the part
// the kernel did not take goes out before anything handed over later.
TEST(FrameQueue, ABlockPartlySentFinishesBeforeAnythingElse) {
    Pair pair;
    FrameQueue queue(1024 * 1024);
    std::vector<std::uint8_t> expected = Frame(7, 256 * 1024);
    EXPECT_EQ(queue.Send(pair.writer, expected), FrameQueue::Outcome::Queued);
    const auto next = Frame(8, 1000);
    EXPECT_EQ(queue.Send(pair.writer, next), FrameQueue::Outcome::Queued);
    expected.insert(expected.end(), next.begin(), next.end());

    std::vector<std::uint8_t> received;
    for (int round = 0; round < 100000 && received.size() < expected.size(); ++round) {
        const auto got = pair.ReadAll();
        received.insert(received.end(), got.begin(), got.end());
        ASSERT_TRUE(queue.Drain(pair.writer));
    }
    EXPECT_EQ(received, expected);
}

TEST(FrameQueue, APeerThatHasGoneClosesTheQueue) {
    Pair pair;
    FrameQueue queue(64 * 1024);
    EXPECT_EQ(queue.Send(pair.writer, Frame(1, 100)), FrameQueue::Outcome::Sent);
    ::close(pair.reader);
    pair.reader = -1;
    EXPECT_EQ(queue.Send(pair.writer, Frame(2, 100)), FrameQueue::Outcome::Closed);
    EXPECT_TRUE(queue.Broken());
    EXPECT_FALSE(queue.Drain(pair.writer));
    EXPECT_EQ(queue.Send(pair.writer, Frame(3, 100)), FrameQueue::Outcome::Closed);
}

}  // namespace
}  // namespace orvane
