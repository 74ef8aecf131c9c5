/*
 * A flag guarded by a mutex, with a condition variable for the waiters: once set it stays set, for
 * later waiters too, until Reset.
 */
#include "platform/Event.h"

#include <chrono>

namespace orvane {

void Event::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_bSignalled = true;
    }
    // Notified after unlocking, so a woken thread need not wait for this one to release the mutex.
    m_cv.notify_all();
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_bSignalled = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_bSignalled;
}

bool Event::Wait(std::uint32_t timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // The predicate ignores spurious wakeups and returns at once when already set; false means the
    // time ran out.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_bSignalled; });
}

bool Event::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_until(lock, deadline, [this] { return m_bSignalled; });
}

void Event::WaitForever() const {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_bSignalled; });
}

}  // namespace orvane
