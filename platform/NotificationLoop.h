#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace orvane {

// Delivers readiness notices of descriptors on the thread that runs the loop
// (the user-interface thread), one at a time between that thread's other work.
// Sockets register themselves with the loop installed for the process.
class INotificationLoop {
  public:
    using Handler = std::function<void()>;

    // Calls onReadable whenever fd is readable or in error, until Unwatch.
    virtual void Watch(int fd, Handler onReadable) = 0;
    virtual void Unwatch(int fd) = 0;

  protected:
    ~INotificationLoop() = default;
};

// The loop that sockets of this process register with; null when none is
// installed (a socket then gets no notices).
INotificationLoop* GetNotificationLoop();
void SetNotificationLoop(INotificationLoop* loop);

// The poll() form of the loop, for the engine tests and any use without Qt.
class PollLoop final : public INotificationLoop {
  public:
    void Watch(int fd, Handler onReadable) override;
    void Unwatch(int fd) override;

    // Waits at most timeoutMs for readiness and runs the notices that are due;
    // returns how many ran.
    int RunOnce(int timeoutMs);

    // Runs notices until done() holds or timeoutMs has passed; returns done().
    bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

    bool Empty() const { return m_watches.empty(); }

  private:
    struct Watch_ {
        std::uint64_t id;
        Handler handler;
    };
    std::map<int, Watch_> m_watches;
    std::uint64_t m_nextId = 1;
};

}  // namespace orvane
