#pragma once

#include <cstdint>
#include <string>

namespace orvane {

class INotificationLoop;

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
    // port). On failure the object again holds no socket.
    bool Create(std::uint16_t port, Type type);
    bool Listen(int backlog = 5);

    // Hands the pending connection to connected, which from then on receives
    // its own notices.
    bool Accept(CSocket& connected);

    // Returns the count read; 0 when the peer has closed, -1 on error. After 0
    // or an error the socket gets no further notices.
    int Receive(void* buffer, int length);

    // Sends the whole buffer and returns the bytes sent, or -1. A peer that
    // has closed never raises SIGPIPE. A connection whose send failed, timed
    // out or stopped part-way is shut down: a cut frame would corrupt the
    // byte stream for the peer, which sees the close instead.
    int Send(const void* buffer, int length);

    // One datagram to address (dotted decimal) and port.
    int SendTo(const void* buffer, int length, std::uint16_t port, const std::string& address);

    // Ends a send blocked in another thread at once; the descriptor stays
    // open until Close.
    void ShutDown();
    void Close();

    int Handle() const { return m_hSocket; }
    std::uint16_t LocalPort() const;

    virtual void OnAccept(int nErrorCode);
    virtual void OnReceive(int nErrorCode);

  private:
    void StartNotices(bool accepting);
    void StopNotices();

    int m_hSocket = -1;
    INotificationLoop* m_pLoop = nullptr;  // the loop this socket's notices come from
};

// What a socket notifies: the document that owns the sockets.
class CSocketOwner {
  public:
    virtual void AcceptClient() = 0;
    virtual void ReceiveCommands() = 0;

  protected:
    ~CSocketOwner() = default;
};

class CListeningSocket : public CSocket {
  public:
    void OnAccept(int nErrorCode) override;
    CSocketOwner* m_pDoc = nullptr;
};

class CClientSocket : public CSocket {
  public:
    void OnReceive(int nErrorCode) override;
    CSocketOwner* m_pDoc = nullptr;
};

}  // namespace orvane
