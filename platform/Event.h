#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvane {

// A manual-reset event: once set it stays set, waking every waiter, until it is
// reset. Waiters block with a time-out in milliseconds.
class Event {
  public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event is (or becomes) set within timeoutMs; false on time-out.
    bool Wait(std::uint32_t timeoutMs) const;
    // True when the event is (or becomes) set before the deadline; false once it has passed.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;
    void WaitForever() const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_bSignalled = false;
};

}  // namespace orvane
