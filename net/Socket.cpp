/*
 * Owns one POSIX IPv4 descriptor per object and passes its readiness from the notification loop to
 * the owner in m_pDoc. A stream listener goes through Create, Listen and Accept, and the accepted
 * socket then gets receive notices of its own. Outgoing stream bytes pass through a FrameQueue
 * guarded by m_csOutput: SendFrame may run on any thread, while Service, on the loop thread, turns
 * on the writable notices that drain what is left. Datagrams are not queued here: one goes at once
 * or is dropped. The notice handlers use m_pDoc unchecked, so it must be set before notices start.
 */
#include "net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/NotificationLoop.h"

namespace orvane {
namespace {

// The file is never read; it just occupies a descriptor that Accept can give up. A result of -1
// leaves the listener without a reserve.
int OpenSpare() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// EMFILE is the limit of this process, ENFILE that of the whole system.
bool IsOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

}  // namespace

std::optional<sockaddr_in> ResolveIPv4(const std::string& address, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton returns 1 just for a complete dotted address, so a host name is refused here and
    // no name lookup can hold up the caller.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        return std::nullopt;
    }
    return addr;
}

std::string AddressText(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

bool IsMulticast(const sockaddr_in& address) {
    return (ntohl(address.sin_addr.s_addr) >> 28) == 0xE;
}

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
        const int error = errno;  // the caller tells the user why
        ::close(fd);
        // close may overwrite errno, so the error of bind is put back after it.
        errno = error;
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
    // Taken now, while descriptors are still to be had; a repeated Listen keeps the one it has.
    if (m_hSpare < 0) {
        m_hSpare = OpenSpare();
    }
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
    if (fd < 0 && IsOutOfDescriptors(errno)) {
        m_bOutOfDescriptors = true;
        // The connection stays pending, and the loop would report it at once
        // again: take it with the reserve descriptor and let it go.
        if (m_hSpare >= 0) {
            ::close(m_hSpare);
            // This uses the slot just given up. It still fails if another thread took the slot
            // first or the connection has gone.
            const int taken = ::accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0) {
                ::close(taken);
            }
            // Reopened only after the taken connection is closed, as that close is what frees the
            // slot again.
            m_hSpare = OpenSpare();
        }
        return false;
    }
    if (fd < 0) {
        return false;
    }
    // Cleared on success alone: the other failures above leave the last known state standing.
    m_bOutOfDescriptors = false;
    // Ends whatever the object held before, so that its old descriptor and notices are not lost
    // track of when the handle is replaced.
    connected.Close();
    connected.m_hSocket = fd;
    // Frames are small and paced: without this, Nagle's algorithm holds one
    // back for the peer's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connected.StartNotices(false);
    return true;
}

// length must be above 0, since a read of no bytes also returns 0, which means a closed peer here.
// The accepted descriptor itself is blocking, so MSG_DONTWAIT is what keeps the loop thread from
// waiting.
int CSocket::Receive(void* buffer, int length) {
    if (m_hSocket < 0) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(m_hSocket, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Unlike the -1 of a failed connection below, this one leaves the notices on.
        return -1;  // nothing after all; the connection is still there
    }
    if (n <= 0) {
        // The peer has closed or the connection failed: a level-triggered
        // loop would report it again and again, so stop listening to it.
        StopNotices();
    }
    return static_cast<int>(n);
}

int CSocket::SendTo(const void* buffer, int length, const sockaddr_in& address) {
    if (m_hSocket < 0) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(m_hSocket, buffer, static_cast<std::size_t>(length),
                     MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

void CSocket::ShutDown() {
    if (m_hSocket >= 0) {
        ::shutdown(m_hSocket, SHUT_RDWR);
    }
}

void CSocket::Disconnect() {
    // Notices stop first, because the shutdown itself makes the socket readable and the loop would
    // report that.
    StopNotices();
    ShutDown();
}

void CSocket::Close() {
    // Must come before the close: the loop knows the socket by its descriptor number, which the
    // system may reuse as soon as it is closed.
    StopNotices();
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
        m_hSocket = -1;
    }
    if (m_hSpare >= 0) {
        ::close(m_hSpare);
        m_hSpare = -1;
    }
}

// Asks the kernel, so it also gives the port chosen when Create was called with port 0; 0 means no
// socket or a failed query.
std::uint16_t CSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket < 0 || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

std::string CSocket::PeerText() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket < 0 || ::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return {};
    }
    return AddressText(addr);
}

void CSocket::OnAccept(int) {}
void CSocket::OnReceive(int) {}
void CSocket::OnSend(int) {}

// The callbacks capture this, so the object must stay at its address until StopNotices. With no
// loop the socket still works but reports nothing.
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

// m_pSendLoop doubles as the on/off state, so repeating the same request does nothing and Service
// can call this after each drain.
void CSocket::WatchSend(bool on) {
    if (on && m_pSendLoop == nullptr && m_hSocket >= 0) {
        m_pSendLoop = GetNotificationLoop();
        if (m_pSendLoop != nullptr) {
            m_pSendLoop->WatchWritable(m_hSocket, [this] { OnSend(0); });
        }
    } else if (!on && m_pSendLoop != nullptr) {
        m_pSendLoop->UnwatchWritable(m_hSocket);
        m_pSendLoop = nullptr;
    }
}

void CSocket::StopNotices() {
    // Both watches are removed by m_hSocket, so this has to run while the handle is still valid.
    WatchSend(false);
    if (m_pLoop != nullptr) {
        m_pLoop->Unwatch(m_hSocket);
        m_pLoop = nullptr;
    }
}

void CListeningSocket::OnAccept(int nErrorCode) {
    CSocket::OnAccept(nErrorCode);
    m_pDoc->AcceptClient();
}

CClientSocket::Outcome CClientSocket::SendFrame(std::span<const std::uint8_t> frame,
                                                SendPiece piece) {
    std::lock_guard lock(m_csOutput);
    // What does not go out stays queued without turning on writable notices; Service has to run on
    // the loop thread for that.
    return m_queue.Send(Handle(), frame, piece);
}

void CClientSocket::Service() {
    bool waiting;
    {
        std::lock_guard lock(m_csOutput);
        m_queue.Drain(Handle());
        // Sendable, not Queued: with 500 bytes parked behind an open frame and nothing else,
        // Queued is 500 but nothing may go yet, and a watch would fire again and again for no
        // work.
        waiting = m_queue.Sendable() > 0;
    }
    WatchSend(waiting);
}

void CClientSocket::OnSend(int) {
    Service();
}

std::size_t CClientSocket::QueuedBytes() const {
    std::lock_guard lock(m_csOutput);
    return m_queue.Queued();
}

bool CClientSocket::Overflowed() const {
    std::lock_guard lock(m_csOutput);
    return m_queue.Overflowed();
}

void CClientSocket::OnReceive(int nErrorCode) {
    CSocket::OnReceive(nErrorCode);
    m_pDoc->ReceiveCommands(*this);
}

}  // namespace orvane

namespace orvane {

bool CUdpSocket::SetMulticastSending(int ttl, const in_addr& interfaceAddress) {
    // The option takes one byte, so ttl must lie in 0 to 255; 256 would become 0. The chain below
    // stops at the first refusal, and options set before it stay set.
    const unsigned char ttlByte = static_cast<unsigned char>(ttl);
    const unsigned char loop = 1;
    return Handle() >= 0 &&
           ::setsockopt(Handle(), IPPROTO_IP, IP_MULTICAST_TTL, &ttlByte, sizeof ttlByte) == 0 &&
           ::setsockopt(Handle(), IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress,
                        sizeof interfaceAddress) == 0 &&
           ::setsockopt(Handle(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
}

// Separate from Create, which starts no notices, so a socket that just sends is never reported.
void CUdpSocket::StartReceiving() {
    if (Handle() >= 0) {
        WatchReceive();
    }
}

int CUdpSocket::ReceiveFrom(void* buffer, int length, sockaddr_in& from) {
    if (Handle() < 0) {
        return -1;
    }
    socklen_t fromLength = sizeof from;
    ssize_t n;
    do {
        // A datagram longer than length is cut to it, and the rest is lost.
        n = ::recvfrom(Handle(), buffer, static_cast<std::size_t>(length), MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (n < 0 && errno == EINTR);
    // An error on a datagram socket (an ICMP report of an earlier send) does
    // not end it: the next datagram is still welcome.
    return n < 0 ? -1 : static_cast<int>(n);
}

void CUdpSocket::OnReceive(int nErrorCode) {
    CSocket::OnReceive(nErrorCode);
    m_pDoc->ReceiveDatagrams(*this);
}

}  // namespace orvane
