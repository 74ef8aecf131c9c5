#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/NotificationLoop.h"

namespace orvane {

// Standard output of the headless program: whole lines, in the order they are
// printed, written without ever blocking the loop. A reader that stops reading
// (a harness that has seen the line it waited for, a paused terminal) costs
// lines, never the simulator: lines wait in a bounded buffer that the loop
// writes out as the output takes bytes; once the buffer is full, lines are
// counted and dropped, and "N log lines dropped" takes their place as soon as
// there is room again.
class OutputPrinter {
  public:
    // Writes to fd (standard output) through a descriptor of its own that
    // does not block; at most maxBytes wait.
    OutputPrinter(int fd, std::size_t maxBytes);
    ~OutputPrinter();
    OutputPrinter(const OutputPrinter&) = delete;
    OutputPrinter& operator=(const OutputPrinter&) = delete;

    // Any thread; never waits on the output.
    void Print(std::string_view line);

    // Writes on loop's thread from now on, as the output takes bytes. Detach
    // before the loop goes.
    void Attach(INotificationLoop& loop);
    void Detach();

    // At the end: writes what is left for as long as the output keeps taking
    // bytes, and gives up once it has taken none for idleMs.
    void Drain(int idleMs);

  private:
    enum class Progress { Done, Blocked, Failed };
    Progress WriteSome();
    void TakeDropped();
    void OnWake();
    void WatchWritable(bool on);

    const int m_originalFd;   // the descriptor handed to us
    int m_fd;                 // the one written to, non-blocking where a write could wait
    int m_ownFd = -1;         // m_fd when it is a descriptor of our own
    int m_restoreFlags = -1;  // m_originalFd's flags to put back, when we had to change them
    int m_wake = -1;          // eventfd: lines are waiting
    int m_writable = -1;      // epoll set, readable when m_fd takes bytes
    const std::size_t m_maxBytes;
    INotificationLoop* m_loop = nullptr;
    bool m_watchingWritable = false;

    std::mutex m_csPending;  // guards m_pending, m_dropped, m_failed
    std::string m_pending;
    std::uint64_t m_dropped = 0;
    bool m_failed = false;  // the reader has gone: nothing more is kept

    std::string m_writing;  // loop thread only: bytes taken from m_pending, not yet written
};

}  // namespace orvane
