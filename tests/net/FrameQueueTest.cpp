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
