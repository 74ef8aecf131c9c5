#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/FrameQueue.h"

namespace orvane {

class INotificationLoop;

// An IPv4 address and port in dotted decimal ("127.0.0.1") made into a socket
// address once, so that no send has to parse it again; empty for anything else.
std::optional<sockaddr_in> ResolveIPv4(const std::string& address, std::uint16_t port);

// "a.b.c.d:port" of a socket address, for log lines.
std::string AddressText(const sockaddr_in& address);

// True for an IPv4 multicast group (224.0.0.0/4).
bool IsMulticast(const sockaddr_in& address);

// Our socket base over POSIX sockets: a move-less owner of one descriptor.
// Readiness notices (OnAccept on a listener, OnReceive on an accepted
// connection) come through the process's notification loop, on its thread.
class CSocket {
  public:
    enum class Type { Stream, Datagram };

    CSocket() = default;
    virtual ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Makes a socket bound to port on every local address (port 0: any free
    // port). On failure the object again holds no socket, and errno says why.
    bool Create(std::uint16_t port, Type type);
    // False, with errno set, when the socket cannot listen.
    bool Listen(int backlog = 5);

    // Hands the pending connection to connected, which from then on receives
    // its own notices. When the process is out of descriptors, the pending
    // connection is taken with a descriptor kept in reserve for this and
    // closed at once, so that a level-triggered loop is not told of it again
    // and again; OutOfDescriptors() then holds until an accept succeeds.
    bool Accept(CSocket& connected);
    bool OutOfDescriptors() const { return m_bOutOfDescriptors; }

    // Returns the count read; 0 when the peer has closed, -1 on error. After 0
    // or an error the socket gets no further notices.
    int Receive(void* buffer, int length);

    // One datagram to a resolved address, without waiting: a datagram that
    // the kernel has no room for is dropped (-1), as a network would.
    int SendTo(const void* buffer, int length, const sockaddr_in& address);

    // Ends a send in progress in another thread at once; the descriptor stays
    // open until Close.
    void ShutDown();
    // Loop thread: no more notices, and the peer sees the connection end; the
    // descriptor stays open until Close (or the destructor), so another thread
    // that still holds this socket never writes to a reused descriptor.
    void Disconnect();
    void Close();

    int Handle() const { return m_hSocket; }
    std::uint16_t LocalPort() const;
    // The peer of a connection, as "a.b.c.d:port"; empty when there is none.
    std::string PeerText() const;

    virtual void OnAccept(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);

  protected:
    // Loop thread: OnReceive notices from now on.
    void WatchReceive() { StartNotices(false); }
    // Loop thread: OnSend notices while on is true.
    void WatchSend(bool on);

  private:
    void StartNotices(bool accepting);
    void StopNotices();

    int m_hSocket = -1;
    int m_hSpare = -1;  // a listener's reserve descriptor
    bool m_bOutOfDescriptors = false;
    INotificationLoop* m_pLoop = nullptr;      // the loop this socket's notices come from
    INotificationLoop* m_pSendLoop = nullptr;  // set while OnSend notices are on
};

// What a socket notifies: the document that owns the sockets.
class CClientSocket;

class CSocketOwner {
  public:
    virtual void AcceptClient() = 0;
    virtual void ReceiveCommands(CClientSocket& from) = 0;

  protected:
    ~CSocketOwner() = default;
};

class CUdpSocket;

// What a datagram socket notifies: the document, of commands sent by UDP.
class CDatagramOwner {
  public:
    virtual void ReceiveDatagrams(CUdpSocket& from) = 0;

  protected:
    ~CDatagramOwner() = default;
};

// The stream's UDP socket: sends the data frames to every destination, and
// receives the commands that destinations send back to it.
class CUdpSocket : public CSocket {
  public:
    // Multicast sends go out on the interface with the local address
    // interfaceAddress (INADDR_ANY: the kernel's choice), with the TTL given,
    // and loop back to listeners on this machine. False, with errno set, when
    // the kernel refuses one of them.
    bool SetMulticastSending(int ttl, const in_addr& interfaceAddress);

    // Loop thread: OnReceive notices for the datagrams that arrive.
    void StartReceiving();

    // One datagram without waiting: its length (0 for an empty one) and its
    // sender, or -1 when none waits.
    int ReceiveFrom(void* buffer, int length, sockaddr_in& from);

    void OnReceive(int nErrorCode) override;

    CDatagramOwner* m_pDoc = nullptr;
};

class CListeningSocket : public CSocket {
  public:
    void OnAccept(int nErrorCode) override;
    CSocketOwner* m_pDoc = nullptr;
};

// A PDC connection. Frames go out without ever waiting on the peer: what the
// kernel does not take at once waits, whole frames only, in a bounded queue
// that the notification loop drains as the peer reads.
class CClientSocket : public CSocket {
  public:
    // About 3.5 s of the largest stream (139 PMUs at 30 frames/s is some
    // 300 kB/s), on top of what the kernel buffers: a PDC that pauses for a
    // moment loses nothing, while a hundred stalled PDCs hold 100 MiB at most.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{1} << 20;

    using Outcome = FrameQueue::Outcome;

    // Any thread. Hands one whole frame (or block, or part) over; frames
    // handed over by several threads never interleave on the wire.
    Outcome SendFrame(std::span<const std::uint8_t> frame, SendPiece piece = SendPiece::Whole);

    // Loop thread: starts draining the queue as the peer reads, when frames
    // wait in it.
    void Service();

    // Any thread.
    std::size_t QueuedBytes() const;
    // A frame did not fit the queue: the PDC has fallen behind for good, and
    // its owner drops the connection.
    bool Overflowed() const;

    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;

    CSocketOwner* m_pDoc = nullptr;
    std::string m_strPeer;  // "a.b.c.d:port", for log lines; set on accept

  private:
    mutable std::mutex m_csOutput;  // guards the queue; held for no call that waits
    FrameQueue m_queue{kMaxQueuedBytes};
};

}  // namespace orvane
