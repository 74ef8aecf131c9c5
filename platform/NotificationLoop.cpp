#include "platform/NotificationLoop.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

namespace orvane {
namespace {
std::atomic<INotificationLoop*> g_loop{nullptr};
}

INotificationLoop* GetNotificationLoop() {
    return g_loop;
}
void SetNotificationLoop(INotificationLoop* loop) {
    g_loop = loop;
}

void PollLoop::Watch(int fd, Handler onReadable) {
    m_watches[fd] = Watch_{m_nextId++, std::move(onReadable)};
}

void PollLoop::Unwatch(int fd) {
    m_watches.erase(fd);
}

int PollLoop::RunOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    fds.reserve(m_watches.size());
    for (const auto& [fd, watch] : m_watches) {
        fds.push_back(pollfd{fd, POLLIN, 0});
        ids.push_back(watch.id);
    }
    int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) {
        return 0;
    }
    int ran = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        // A notice may close other sockets, or this one and open another on the
        // same descriptor number: run only watches that are still the same.
        auto it = m_watches.find(fds[i].fd);
        if (it == m_watches.end() || it->second.id != ids[i]) {
            continue;
        }
        Handler handler = it->second.handler;  // the notice may unwatch itself
        handler();
        ++ran;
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
        RunOnce(static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

}  // namespace orvane
