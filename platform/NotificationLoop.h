#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace orvane {

// Delivers readiness notices of descriptors on the thread that runs the loop
// (the user-interface thread), one at a time between that thread's other work.
// Sockets register themselves with the loop installed for the process. Every
// call is made on the loop's own thread; other threads reach it through a
// WakeNotice.
class INotificationLoop {
  public:
    using Handler = std::function<void()>;

    // Calls onReadable whenever fd is readable or in error, until Unwatch.
    virtual void Watch(int fd, Handler onReadable) = 0;
    // Calls onWritable whenever fd can take more bytes (or is in error), until
    // UnwatchWritable or Unwatch. Watched only while there is something to
    // write, since a socket is writable nearly all the time.
    virtual void WatchWritable(int fd, Handler onWritable) = 0;
    virtual void UnwatchWritable(int fd) = 0;
    // Ends both watches of fd.
    virtual void Unwatch(int fd) = 0;

  protected:
    ~INotificationLoop() = default;
};

// The loop that sockets of this process register with; null when none is
// installed (a socket then gets no notices).
INotificationLoop* GetNotificationLoop();
void SetNotificationLoop(INotificationLoop* loop);

// A notice that any thread may raise without waiting and that the loop runs
// on its own thread: an eventfd watched for readability, open only while
// armed. Raised many times before the loop comes round, it runs once.
class WakeNotice {
  public:
    WakeNotice() = default;
    ~WakeNotice();
    WakeNotice(const WakeNotice&) = delete;
    WakeNotice& operator=(const WakeNotice&) = delete;

    // Loop thread: runs onWake on loop for every later Raise; a null loop
    // (or Disarm) stops it.
    void Arm(INotificationLoop* loop, INotificationLoop::Handler onWake);
    void Disarm();

    // Any thread; never blocks. Does nothing while disarmed.
    void Raise();

  private:
    std::mutex m_csFd;  // guards m_fd, so that a Raise never writes to a reused descriptor
    int m_fd = -1;
    INotificationLoop* m_pLoop = nullptr;  // loop thread only
};

// The poll() form of the loop, for the engine tests and any use without Qt.
class PollLoop final : public INotificationLoop {
  public:
    void Watch(int fd, Handler onReadable) override;
    void WatchWritable(int fd, Handler onWritable) override;
    void UnwatchWritable(int fd) override;
    void Unwatch(int fd) override;

    // Waits at most timeoutMs for readiness and runs the notices that are due;
    // returns how many ran.
    int RunOnce(int timeoutMs);

    // Runs notices until done() holds or timeoutMs has passed; returns done().
    bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

    bool Empty() const { return m_watches.empty(); }

  private:
    struct Watch_ {
        std::uint64_t id;  // new for every watch, so a reused descriptor is told apart
        Handler onReadable;
        Handler onWritable;
    };
    std::map<int, Watch_> m_watches;
    std::uint64_t m_nextId = 1;
};

}  // namespace orvane
