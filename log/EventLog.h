#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Event.h"

namespace orvane {

// The most lines waiting for the display thread. The list shows only the
// newest thousand, so a queue four times that rides out a burst of lines
// while the display thread lags, and keeps a writer that never pauses (a
// stream logging every frame, say) from growing memory without end.
inline constexpr std::size_t kMaxQueuedLogLines = 4096;

// The in-memory event log. Writers on any thread queue stamped lines; one
// display thread (LogThreadProc) takes them out and shows them. Lines are
// kept only until they are shown.
class EventLog {
  public:
    using LineObserver = std::function<void(const std::string& line)>;

    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Puts the current local time in front of `message` and queues the line.
    // Safe from any thread; reports nothing and never waits for the display:
    // a line that finds kMaxQueuedLogLines waiting is dropped and counted
    // (the observer still sees it).
    void Write(const std::string& message);

    // Takes the oldest waiting line. When none is left it resets the log event
    // in the same hold of the lock that found the queue empty, so a line
    // queued at any moment is never left waiting with the event reset. The
    // first take after lines were dropped queues "N log lines dropped" where
    // they would have been, after the lines that were kept.
    std::optional<std::string> TakeLine();

    // Hands every finished line to `observer` as it is written (for a
    // headless run that prints the log), outside the queue's lock. Calls never
    // overlap; the observer must not write to this log. An empty observer
    // removes the current one.
    void SetLineObserver(LineObserver observer);

    // Set while lines are waiting.
    const Event& LogEvent() const { return m_hLogEvent; }
    // Set once, when the display thread must end.
    Event& QuitEvent() { return m_hQuitEvent; }

  private:
    // Lines written and not yet taken, at most kMaxQueuedLogLines.
    std::deque<std::string> m_logQueue;
    // Lines dropped from a full queue and not yet told.
    std::uint64_t m_nDropped = 0;
    // Guards m_logQueue, m_nDropped and the reset of m_hLogEvent; held only
    // to move one line in or out.
    std::mutex m_csLog;
    Event m_hLogEvent;
    Event m_hQuitEvent;

    // Guards m_observer and is held across its call, so that lines printed
    // from several writers never interleave.
    std::mutex m_csObserver;
    LineObserver m_observer;
};

// The process-wide log, made on first use, so that any code may write to it
// without set-up.
EventLog& TheEventLog();

// Appends one stamped line to the process-wide log; safe from any thread.
void WriteLog(const std::string& message);

}  // namespace orvane
