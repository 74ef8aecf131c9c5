#include "net/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "platform/NotificationLoop.h"

using namespace orvane;

namespace {

// A socket owner that accepts into its own connection and records receives.
class Owner : public CSocketOwner {
  public:
    void AcceptClient() override {
        client = std::make_unique<CClientSocket>();
        client->m_pDoc = this;
        accepted += listener->Accept(*client);
    }
    void ReceiveCommands(CClientSocket&) override {
        char buf[256];
        const int n = client->Receive(buf, sizeof buf);
        if (n > 0) {
            received.append(buf, static_cast<std::size_t>(n));
        } else {
            ++closedNotices;
        }
    }
    CListeningSocket* listener = nullptr;
    std::unique_ptr<CClientSocket> client;
    int accepted = 0;
    int closedNotices = 0;
    std::string received;
};

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNotificationLoop(&loop);
        listener.m_pDoc = &owner;
        owner.listener = &listener;
        ASSERT_TRUE(listener.Create(0, CSocket::Type::Stream));
        ASSERT_TRUE(listener.Listen(5));
        port = listener.LocalPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        owner.client.reset();
        listener.Close();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
    }
    PollLoop loop;
    Owner owner;
    CListeningSocket listener;
    std::uint16_t port = 0;
};

}  // namespace

TEST_F(SocketTest, AcceptsAndDeliversReceivesOnTheLoopThread) {
    const int peer = Connect(port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.accepted == 1; }, 5000));
    ASSERT_EQ(::send(peer, "hello", 5, 0), 5);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.received == "hello"; }, 5000));

    const std::uint8_t frame[] = "whole frame";
    EXPECT_EQ(owner.client->SendFrame(frame), CClientSocket::Outcome::Sent);
    char back[sizeof frame];
    EXPECT_EQ(::recv(peer, back, sizeof back, MSG_WAITALL), static_cast<ssize_t>(sizeof frame));
    ::close(peer);
}

TEST_F(SocketTest, ClosedPeerIsNoticedOnceAndSendsFailWithoutSignal) {
    const int peer = Connect(port);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.accepted == 1; }, 5000));
    ::close(peer);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.closedNotices == 1; }, 5000));
    // No further notices for a closed connection: the loop would spin otherwise.
    loop.RunOnce(50);
    EXPECT_EQ(owner.closedNotices, 1);

    // Writing to a closed peer must not raise SIGPIPE; eventually it fails.
    std::vector<std::uint8_t> big(1 << 16, 'x');
    CClientSocket::Outcome outcome = CClientSocket::Outcome::Sent;
    for (int i = 0; i < 50 && outcome != CClientSocket::Outcome::Closed; ++i) {
        outcome = owner.client->SendFrame(big);
    }
    EXPECT_EQ(outcome, CClientSocket::Outcome::Closed);
}

// A peer that does not read: frames pile up in the bounded queue without the
// sender ever waiting, the frame that does not fit is refused whole, and once
// the peer reads, the loop drains the queue so that the peer gets exactly the
// frames that were taken, each one whole and in order.
TEST_F(SocketTest, APeerThatDoesNotReadFillsTheQueueAndGetsWholeFramesLater) {
    const int peer = Connect(port);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.accepted == 1; }, 5000));
    constexpr std::size_t kFrame = 60000;
    std::vector<std::uint8_t> frame(kFrame);
    std::size_t taken = 0;
    CClientSocket::Outcome outcome = CClientSocket::Outcome::Sent;
    while (outcome != CClientSocket::Outcome::Overflow) {
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(taken));
        const std::size_t before = owner.client->QueuedBytes();
        outcome = owner.client->SendFrame(frame);
        ASSERT_NE(outcome, CClientSocket::Outcome::Closed);
        if (outcome == CClientSocket::Outcome::Overflow) {
            EXPECT_EQ(owner.client->QueuedBytes(), before);
        } else {
            ++taken;
        }
        ASSERT_LE(owner.client->QueuedBytes(), CClientSocket::kMaxQueuedBytes);
        ASSERT_LT(taken, 10000u) << "the queue never filled";
    }
    EXPECT_TRUE(owner.client->Overflowed());
    // Later frames are refused too: the connection is to be dropped.
    EXPECT_EQ(owner.client->SendFrame(frame), CClientSocket::Outcome::Overflow);

    owner.client->Service();
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> chunk(1 << 16);
    while (got.size() < taken * kFrame) {
        loop.RunOnce(0);
        const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        } else {
            ASSERT_TRUE(loop.RunUntil([&] { return owner.client->QueuedBytes() == 0; }, 20) ||
                        n < 0)
                << "the queue stopped draining";
        }
    }
    EXPECT_EQ(got.size(), taken * kFrame);
    for (std::size_t i = 0; i < taken; ++i) {
        const auto first = got.begin() + static_cast<std::ptrdiff_t>(i * kFrame);
        ASSERT_EQ(std::count(first, first + kFrame, static_cast<std::uint8_t>(i)),
                  static_cast<std::ptrdiff_t>(kFrame))
            << "frame " << i;
    }
    EXPECT_EQ(owner.client->QueuedBytes(), 0u);
    ::close(peer);
}

// Out of descriptors, a pending connection is taken with the reserve
// descriptor and closed, so that the loop is not told of it again and again.
TEST_F(SocketTest, AcceptOutOfDescriptorsLetsThePendingConnectionGo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtime opens descriptors of its own while it checks a
    // call, so with none left it reports faults that are not there.
    GTEST_SKIP() << "runs in the build without sanitizers";
#endif
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tiny = saved;
    tiny.rlim_cur = static_cast<rlim_t>(peer) + 1;  // no descriptor above the peer's
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tiny), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int ran = loop.RunOnce(5000);
    const bool outOfDescriptors = listener.OutOfDescriptors();
    const int ranAgain = loop.RunOnce(100);  // nothing is pending any more
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(outOfDescriptors);
    EXPECT_EQ(owner.accepted, 0);
    EXPECT_EQ(ranAgain, 0);
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "the pending connection was not let go";
    ::close(peer);

    // With descriptors free again, the next connection is accepted.
    const int next = Connect(port);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.accepted == 1; }, 5000));
    EXPECT_FALSE(listener.OutOfDescriptors());
    ::close(next);
}

TEST(Socket, CreateFailsOnAPortInUseAndHoldsNoSocket) {
    CSocket first;
    ASSERT_TRUE(first.Create(0, CSocket::Type::Stream));
    ASSERT_TRUE(first.Listen(5));
    CSocket second;
    EXPECT_FALSE(second.Create(first.LocalPort(), CSocket::Type::Stream));
    EXPECT_EQ(second.Handle(), -1);
}

TEST(Socket, SendToDeliversOneDatagram) {
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);

    CSocket udp;
    ASSERT_TRUE(udp.Create(0, CSocket::Type::Datagram));
    const std::optional<sockaddr_in> to = ResolveIPv4("127.0.0.1", ntohs(addr.sin_port));
    ASSERT_TRUE(to);
    EXPECT_EQ(AddressText(*to), "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    EXPECT_EQ(udp.SendTo("frame", 5, *to), 5);
    EXPECT_FALSE(ResolveIPv4("not an address", 4713));
    char buf[16];
    EXPECT_EQ(::recv(rx, buf, sizeof buf, 0), 5);
    ::close(rx);
}
