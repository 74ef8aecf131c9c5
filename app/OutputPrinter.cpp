/*
 * Lines pass through two buffers: Print appends to m_pending under the mutex, and WriteSome swaps
 * that into m_writing and writes it without the lock, so a printing thread does not wait for a
 * write. An eventfd wakes the attached loop when m_pending stops being empty. While the descriptor
 * takes no bytes, the loop also watches an epoll set holding it. The loop callbacks, Attach and
 * Drain share m_writing unguarded, so they must not overlap.
 */
#include "app/OutputPrinter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvane {

OutputPrinter::OutputPrinter(int fd, std::size_t maxBytes)
    : m_originalFd(fd), m_fd(fd), m_maxBytes(maxBytes) {
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!file) {
        // A description of our own can be made non-blocking without touching
        // the one we share with the shell or the harness that started us.
        m_ownFd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                         O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_ownFd >= 0) {
            m_fd = m_ownFd;
        } else if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && !(flags & O_NONBLOCK)) {
            // A socket cannot be opened again: make it non-blocking while we
            // run and put its flags back at the end.
            if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                m_restoreFlags = flags;
            }
        }
    }
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A regular file takes every write at once, and epoll refuses it.
    m_writable = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLOUT;
    if (m_writable >= 0 && ::epoll_ctl(m_writable, EPOLL_CTL_ADD, m_fd, &event) != 0) {
        ::close(m_writable);
        // With -1, WatchWritable does nothing.
        m_writable = -1;
    }
}

// Does not write what still waits; Drain has to come first. The flags belong to the open file
// shared with other processes, hence putting them back.
OutputPrinter::~OutputPrinter() {
    Detach();
    for (const int fd : {m_wake, m_writable, m_ownFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (m_restoreFlags >= 0) {
        ::fcntl(m_originalFd, F_SETFL, m_restoreFlags);
    }
}

// The caller holds m_csPending. The notice itself is not held to m_maxBytes.
void OutputPrinter::TakeDropped() {
    if (m_dropped > 0) {
        m_pending += std::to_string(m_dropped) + " log lines dropped\n";
        m_dropped = 0;
    }
}

void OutputPrinter::Print(std::string_view line) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_csPending);
        if (m_failed) {
            return;
        }
        // The 1 is the newline: with a limit of 10 and 6 bytes waiting, a 3-byte line fits and a
        // 4-byte one is dropped. Bytes already in m_writing do not count.
        if (m_pending.size() + line.size() + 1 > m_maxBytes) {
            ++m_dropped;
            return;
        }
        // One wake is enough for all lines that follow, as WriteSome takes the whole buffer.
        wasEmpty = m_pending.empty();
        TakeDropped();
        m_pending += line;
        m_pending += '\n';
    }
    if (wasEmpty && m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

OutputPrinter::Progress OutputPrinter::WriteSome() {
    for (;;) {
        // Refilled only once fully written, which keeps the lines in order after a partial write.
        if (m_writing.empty()) {
            std::lock_guard lock(m_csPending);
            // Lines were dropped after every line still waiting.
            TakeDropped();
            m_writing.swap(m_pending);
            if (m_writing.empty()) {
                return Progress::Done;
            }
        }
        const ssize_t n = ::write(m_fd, m_writing.data(), m_writing.size());
        if (n > 0) {
            m_writing.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Progress::Blocked;
        } else {
            // The reader has gone: keep nothing more.
            std::lock_guard lock(m_csPending);
            m_failed = true;
            m_pending.clear();
            m_writing.clear();
            return Progress::Failed;
        }
    }
}

// Resets the eventfd before writing, so that a line printed meanwhile wakes the loop again.
void OutputPrinter::OnWake() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
    WatchWritable(WriteSome() == Progress::Blocked);
}

void OutputPrinter::WatchWritable(bool on) {
    if (on == m_watchingWritable || m_loop == nullptr || m_writable < 0) {
        return;
    }
    m_watchingWritable = on;
    if (on) {
        m_loop->Watch(m_writable, [this] { WatchWritable(WriteSome() == Progress::Blocked); });
    } else {
        m_loop->Unwatch(m_writable);
    }
}

void OutputPrinter::Attach(INotificationLoop& loop) {
    m_loop = &loop;
    if (m_wake >= 0) {
        loop.Watch(m_wake, [this] { OnWake(); });
    }
    WatchWritable(WriteSome() == Progress::Blocked);
}

void OutputPrinter::Detach() {
    if (m_loop == nullptr) {
        return;
    }
    // Must come before m_loop is cleared, or WatchWritable would return early.
    WatchWritable(false);
    if (m_wake >= 0) {
        m_loop->Unwatch(m_wake);
    }
    m_loop = nullptr;
}

// idleMs starts anew after each wait that ends with room, so the total may be longer.
void OutputPrinter::Drain(int idleMs) {
    while (WriteSome() == Progress::Blocked) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, idleMs) <= 0) {
            return;
        }
    }
}

}  // namespace orvane
