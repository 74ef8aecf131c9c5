#include "net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/NotificationLoop.h"

namespace orvane {
namespace {

// A PDC that has not read for this long, with the kernel's send buffer full,
// is taken as gone; its connection is shut down rather than left to block the
// streaming thread.
constexpr int kSendTimeoutMs = 5000;

void SetSendTimeout(int fd) {
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

CSocket::~CSocket() {
    Close();
}

bool CSocket::Create(std::uint16_t port, Type type) {
    Close();
    const int fd =
        ::socket(AF_INET, (type == Type::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    if (type == Type::Stream) {
        // A restarted simulator can listen again at once on a port whose old
        // connections are still in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    m_hSocket = fd;
    return true;
}

bool CSocket::Listen(int backlog) {
    if (m_hSocket < 0 || ::listen(m_hSocket, backlog) != 0) {
        return false;
    }
    // Non-blocking, so that a connection reset between the notice and the
    // accept cannot stall the notification thread.
    ::fcntl(m_hSocket, F_SETFL, ::fcntl(m_hSocket, F_GETFL) | O_NONBLOCK);
    StartNotices(true);
    return true;
}

bool CSocket::Accept(CSocket& connected) {
    if (m_hSocket < 0) {
        return false;
    }
    int fd;
    do {
        fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    connected.Close();
    connected.m_hSocket = fd;
    // Frames are small and paced: without this, Nagle's algorithm holds one
    // back for the peer's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetSendTimeout(fd);
    connected.StartNotices(false);
    return true;
}

int CSocket::Receive(void* buffer, int length) {
    if (m_hSocket < 0) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(m_hSocket, buffer, static_cast<std::size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The peer has closed or the connection failed: a level-triggered
        // loop would report it again and again, so stop listening to it.
        StopNotices();
    }
    return static_cast<int>(n);
}

int CSocket::Send(const void* buffer, int length) {
    if (m_hSocket < 0) {
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        const ssize_t n = ::send(m_hSocket, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A blocking send returns short only when its time-out struck: the
        // peer has stopped reading, and the rest of the frame is lost.
        if (n <= 0 || static_cast<std::size_t>(n) < left) {
            ShutDown();
            return -1;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return length;
}

int CSocket::SendTo(const void* buffer, int length, std::uint16_t port,
                    const std::string& address) {
    if (m_hSocket < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(m_hSocket, buffer, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

void CSocket::ShutDown() {
    if (m_hSocket >= 0) {
        ::shutdown(m_hSocket, SHUT_RDWR);
    }
}

void CSocket::Close() {
    StopNotices();
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
        m_hSocket = -1;
    }
}

std::uint16_t CSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket < 0 || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

void CSocket::OnAccept(int) {}
void CSocket::OnReceive(int) {}

void CSocket::StartNotices(bool accepting) {
    m_pLoop = GetNotificationLoop();
    if (m_pLoop == nullptr) {
        return;
    }
    if (accepting) {
        m_pLoop->Watch(m_hSocket, [this] { OnAccept(0); });
    } else {
        m_pLoop->Watch(m_hSocket, [this] { OnReceive(0); });
    }
}

void CSocket::StopNotices() {
    if (m_pLoop != nullptr) {
        m_pLoop->Unwatch(m_hSocket);
        m_pLoop = nullptr;
    }
}

void CListeningSocket::OnAccept(int nErrorCode) {
    CSocket::OnAccept(nErrorCode);
    m_pDoc->AcceptClient();
}

void CClientSocket::OnReceive(int nErrorCode) {
    CSocket::OnReceive(nErrorCode);
    m_pDoc->ReceiveCommands();
}

}  // namespace orvane
