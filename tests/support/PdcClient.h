#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Frame.h"

namespace orvane::test {

inline std::uint16_t LocalPortOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? ntohs(addr.sin_port)
                                                                            : 0;
}

inline std::uint16_t PeerPortOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? ntohs(addr.sin_port)
                                                                            : 0;
}

// IEEE C37.118 command frame as a PDC sends it.
inline std::vector<std::uint8_t> CommandFrame(std::uint16_t idCode, std::uint16_t cmd,
                                              bool correctChk = true) {
    std::vector<std::uint8_t> f(18);
    frame::PutU16(&f[0], 0xAA41);
    frame::PutU16(&f[2], 18);
    frame::PutU16(&f[4], idCode);
    frame::PutU32(&f[6], 0x5F5E1000);
    frame::PutU32(&f[10], 0);
    frame::PutU16(&f[14], cmd);
    const std::uint16_t chk = frame::ComputeCRC(std::span(f).first(16));
    frame::PutU16(&f[16], correctChk ? chk : static_cast<std::uint16_t>(chk ^ 0x5A5A));
    return f;
}

// A PDC's end of the TCP connection, blocking with time-outs.
class PdcClient {
  public:
    // A receiveBuffer above 0 sets SO_RCVBUF before the connection is made,
    // so that the window it advertises stays small and a PDC that does not
    // read fills up fast.
    explicit PdcClient(std::uint16_t port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PdcClient() { Close(); }
    PdcClient(const PdcClient&) = delete;
    PdcClient& operator=(const PdcClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Reads exactly n bytes, or fewer when the connection ends or nothing
    // arrives within timeoutMs.
    std::vector<std::uint8_t> Read(std::size_t n, int timeoutMs = 5000) {
        std::vector<std::uint8_t> out;
        out.reserve(n);
        std::uint8_t buf[65536];
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            const ssize_t got = ::recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // Reads one whole frame by its FRAMESIZE; empty on time-out or close.
    std::vector<std::uint8_t> ReadFrame(int timeoutMs = 5000) {
        std::vector<std::uint8_t> head = Read(4, timeoutMs);
        if (head.size() < 4) {
            return {};
        }
        const std::size_t size = frame::GetU16(&head[2]);
        if (size < 4) {
            return head;
        }
        std::vector<std::uint8_t> rest = Read(size - 4, timeoutMs);
        head.insert(head.end(), rest.begin(), rest.end());
        return head.size() == size ? head : std::vector<std::uint8_t>{};
    }

    // True when the peer has closed the connection within timeoutMs.
    bool SeesClose(int timeoutMs = 5000) {
        std::uint8_t buf[4096];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                return false;
            }
            const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
            if (got <= 0) {
                return true;
            }
        }
    }

    int Handle() const { return m_fd; }

  private:
    int m_fd = -1;
};

// The PDC's side of UDP unicast: a datagram socket on 127.0.0.1, any free port,
// with room for several seconds of 139-PMU frames, so that a test's own pace
// never drops one.
class UdpReceiver {
  public:
    // On port (0: any free one); Bound() tells whether the port was free.
    explicit UdpReceiver(std::uint16_t port = 0) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        const int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    bool Bound() const { return m_bound; }

    // One datagram to 127.0.0.1:port, from this socket's own address.
    bool SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(bytes.size());
    }
    ~UdpReceiver() { ::close(m_fd); }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::uint16_t Port() const { return LocalPortOf(m_fd); }

    // The next datagram, or empty when none arrives within timeoutMs.
    std::vector<std::uint8_t> Receive(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return {};
        }
        std::vector<std::uint8_t> datagram(65536);
        const ssize_t n = ::recv(m_fd, datagram.data(), datagram.size(), 0);
        datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return datagram;
    }

  private:
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace orvane::test
