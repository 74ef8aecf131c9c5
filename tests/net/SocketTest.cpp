#include "net/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    void ReceiveCommands() override {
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

    const char frame[] = "whole frame";
    EXPECT_EQ(owner.client->Send(frame, sizeof frame), static_cast<int>(sizeof frame));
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
    std::vector<char> big(1 << 16, 'x');
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = owner.client->Send(big.data(), static_cast<int>(big.size()));
    }
    EXPECT_EQ(result, -1);
}

TEST_F(SocketTest, ShutDownEndsASendBlockedOnAPeerThatDoesNotRead) {
    const int peer = Connect(port);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.accepted == 1; }, 5000));
    std::vector<char> big(1 << 20, 'x');
    std::atomic<int> result{1};
    std::thread sender([&] {
        int r = 0;
        while (r >= 0) {
            r = owner.client->Send(big.data(), static_cast<int>(big.size()));
        }
        result = r;
    });
    // Give the sender time to fill the socket buffers and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    owner.client->ShutDown();
    sender.join();
    EXPECT_EQ(result, -1);
    ::close(peer);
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
    EXPECT_EQ(udp.SendTo("frame", 5, ntohs(addr.sin_port), "127.0.0.1"), 5);
    EXPECT_EQ(udp.SendTo("frame", 5, ntohs(addr.sin_port), "not an address"), -1);
    char buf[16];
    EXPECT_EQ(::recv(rx, buf, sizeof buf, 0), 5);
    ::close(rx);
}
