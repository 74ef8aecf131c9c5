#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "log/EventLog.h"
#include "log/LogSink.h"

namespace orvane {

// The list keeps the newest lines only.
inline constexpr std::size_t kMaxLogLines = 1000;

// The display thread's rhythm: each pass waits at most waitMs for lines or
// quit, and every pass that does not end the thread is followed by a sleep of
// sleepMs, so lines are shown in batches about twice a second.
struct LogThreadTiming {
    std::uint32_t waitMs = 500;
    std::uint32_t sleepMs = 500;
};

// Body of the display thread: moves the lines of `log` into `sink` until the
// log's quit event is set, and returns 0. Lines still waiting then are not
// shown; quit wins over waiting lines.
std::uint32_t LogThreadProc(EventLog& log, LogSink& sink, LogThreadTiming timing = {});

// Owns a running display thread. `log` and `sink` must outlive this object.
//
// Stop (and the destructor) sets the quit event and joins the thread, so the
// sink may be destroyed as soon as Stop returns. A sink that hands its calls
// to another thread and waits for them must not be stopped from that thread
// while a call may be on its way: the join would wait for the display thread
// and the display thread for the joining one. Such an owner sets the quit
// event, keeps serving the sink's calls until Finished(), and then stops.
class LogDisplayThread {
  public:
    LogDisplayThread(EventLog& log, LogSink& sink, LogThreadTiming timing = {});
    ~LogDisplayThread();
    LogDisplayThread(const LogDisplayThread&) = delete;
    LogDisplayThread& operator=(const LogDisplayThread&) = delete;

    void Stop();

    // True once the thread's body has returned.
    bool Finished() const { return m_bFinished; }

  private:
    EventLog& m_log;
    std::atomic<bool> m_bFinished{false};
    std::thread m_hLogThread;
};

}  // namespace orvane
