/*
 * Delivers descriptor readiness and cross-thread wake-ups to handlers on the loop's own thread.
 * PollLoop keeps one entry per descriptor, copies the entries into a poll() set each round and
 * runs the handlers that are due. WakeNotice joins the two sides: Raise adds to an eventfd from
 * whatever thread calls it, and the loop sees it as readable and runs the armed handler. Arm and
 * Disarm belong to the loop thread, and a lock on the descriptor number keeps them apart from
 * Raise.
 */
#include "platform/NotificationLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {
namespace {
// Not owned: whoever installs a loop must install null or another one before destroying it.
std::atomic<INotificationLoop*> g_loop{nullptr};
}

INotificationLoop* GetNotificationLoop() {
    return g_loop;
}
void SetNotificationLoop(INotificationLoop* loop) {
    g_loop = loop;
}

WakeNotice::~WakeNotice() {
    Disarm();
}

void WakeNotice::Arm(INotificationLoop* loop, INotificationLoop::Handler onWake) {
    Disarm();
    if (loop == nullptr) {
        return;
    }
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    {
        // Set before Watch: a Raise that falls in between stays in the eventfd's count and is
        // reported once the watch exists.
        std::lock_guard lock(m_csFd);
        m_fd = fd;
    }
    m_pLoop = loop;
    m_pLoop->Watch(fd, [fd, onWake = std::move(onWake)] {
        std::uint64_t count;
        // Reading resets the count, so the level-triggered loop does not report it again.
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        onWake();
    });
}

void WakeNotice::Disarm() {
    if (m_pLoop == nullptr) {
        return;
    }
    // Held over both the unwatch and the close, so a Raise writes either before the close or not
    // at all.
    std::lock_guard lock(m_csFd);
    m_pLoop->Unwatch(m_fd);
    m_pLoop = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

void WakeNotice::Raise() {
    std::lock_guard lock(m_csFd);
    if (m_fd < 0) {
        return;
    }
    const std::uint64_t one = 1;
    // EAGAIN means the count is at its maximum: the loop has a notice waiting anyway.
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void PollLoop::Watch(int fd, Handler onReadable) {
    // Replaces the whole entry, so an earlier writable handler for fd goes too, and the new id
    // marks it as a different watch.
    m_watches[fd] = Watch_{m_nextId++, std::move(onReadable), {}};
}

void PollLoop::WatchWritable(int fd, Handler onWritable) {
    auto it = m_watches.find(fd);
    if (it == m_watches.end()) {
        it = m_watches.emplace(fd, Watch_{m_nextId++, {}, {}}).first;
    }
    it->second.onWritable = std::move(onWritable);
}

void PollLoop::UnwatchWritable(int fd) {
    const auto it = m_watches.find(fd);
    if (it == m_watches.end()) {
        return;
    }
    it->second.onWritable = {};
    if (!it->second.onReadable) {
        m_watches.erase(it);
    }
}

void PollLoop::Unwatch(int fd) {
    m_watches.erase(fd);
}

int PollLoop::RunOnce(int timeoutMs) {
    // Handlers may change m_watches while they run, so the round walks this copy; a watch added
    // meanwhile waits for the next round.
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    fds.reserve(m_watches.size());
    for (const auto& [fd, watch] : m_watches) {
        const short events =
            static_cast<short>((watch.onReadable ? POLLIN : 0) | (watch.onWritable ? POLLOUT : 0));
        fds.push_back(pollfd{fd, events, 0});
        ids.push_back(watch.id);
    }
    int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) {
        return 0;
    }
    // A notice may close other sockets, or this one and open another on the
    // same descriptor number: run only watches that are still the same.
    const auto current = [&](std::size_t i) -> Watch_* {
        auto it = m_watches.find(fds[i].fd);
        return it == m_watches.end() || it->second.id != ids[i] ? nullptr : &it->second;
    };
    int ran = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (revents == 0) {
            continue;
        }
        // poll reports these unasked; both handlers get them, so that either can meet the error in
        // its own read or write.
        const bool failed = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        if ((revents & POLLIN) != 0 || failed) {
            if (Watch_* watch = current(i); watch != nullptr && watch->onReadable) {
                Handler handler = watch->onReadable;  // the notice may unwatch itself
                handler();
                ++ran;
            }
        }
        if ((revents & POLLOUT) != 0 || failed) {
            if (Watch_* watch = current(i); watch != nullptr && watch->onWritable) {
                Handler handler = watch->onWritable;
                handler();
                ++ran;
            }
        }
    }
    return ran;
}

bool PollLoop::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return done();
        }
        // At most 20 ms a turn, so a done() that turns true without any notice is still seen soon.
        RunOnce(static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

}  // namespace orvane
