/*
 * Stamps each message, shows it to the observer if one is set, then queues it for the display
 * thread, which drains the queue through TakeLine. The observer and the queue have a lock each,
 * and no function here holds both, so a slow observer holds up other writers but not TakeLine. A
 * full queue turns new lines into a count, which the next take queues as one line.
 */
#include "log/EventLog.h"

#include <ctime>
#include <utility>

#include "log/LogStamp.h"
#include "platform/Clock.h"

namespace orvane {

void EventLog::Write(const std::string& message) {
    std::string line = LogStamp(static_cast<std::time_t>(CalendarSeconds())) + message;
    {
        std::lock_guard lock(m_csObserver);
        if (m_observer) {
            m_observer(line);
        }
    }
    std::lock_guard lock(m_csLog);
    if (m_logQueue.size() >= kMaxQueuedLogLines) {
        // No Set is needed here: the queued lines have already set the event, and only a take that
        // finds the queue empty resets it.
        ++m_nDropped;
        return;
    }
    m_logQueue.push_back(std::move(line));
    m_hLogEvent.Set();
}

std::optional<std::string> EventLog::TakeLine() {
    std::lock_guard lock(m_csLog);
    if (m_logQueue.empty()) {
        m_hLogEvent.Reset();
        return std::nullopt;
    }
    std::string line = std::move(m_logQueue.front());
    m_logQueue.pop_front();
    if (m_nDropped > 0) {
        // The line just taken made room for the count, in the place of the
        // lines it stands for.
        m_logQueue.push_back(LogStamp(static_cast<std::time_t>(CalendarSeconds())) +
                             std::to_string(m_nDropped) +
                             (m_nDropped == 1 ? " log line dropped" : " log lines dropped"));
        m_nDropped = 0;
    }
    return line;
}

void EventLog::SetLineObserver(LineObserver observer) {
    std::lock_guard lock(m_csObserver);
    m_observer = std::move(observer);
}

EventLog& TheEventLog() {
    static EventLog log;
    return log;
}

void WriteLog(const std::string& message) {
    TheEventLog().Write(message);
}

}  // namespace orvane
