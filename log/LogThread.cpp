#include "log/LogThread.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace orvane {

namespace {

// Longest a quit can go unnoticed while the thread waits for lines.
constexpr std::uint32_t kQuitCheckMs = 50;

enum class Wake { kQuit, kLines, kTimeOut };

// An Event waits alone, so the thread waits for lines in short slices and
// looks at the quit event between them. Quit is looked at first, so it wins
// when both are set.
Wake WaitForQuitOrLines(EventLog& log, std::uint32_t timeoutMs) {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (log.QuitEvent().IsSet()) {
            return Wake::kQuit;
        }
        if (log.LogEvent().IsSet()) {
            return Wake::kLines;
        }
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0)) {
            return Wake::kTimeOut;
        }
        log.LogEvent().Wait(
            static_cast<std::uint32_t>(std::min<milliseconds::rep>(left.count(), kQuitCheckMs)));
    }
}

// Lines written meanwhile join the batch. The log's lock is never held while
// the sink is called: the sink may wait for the user-interface thread to carry
// the call out, and that thread may at the same moment be waiting for the lock
// in WriteLog; holding it here would leave each thread waiting for the other.
// TakeLine releases the lock before it returns.
// A writer that never pauses would keep the thread in one batch for ever:
// quit is looked at before every line, and the rest stays queued.
void ShowWaitingLines(EventLog& log, LogSink& sink) {
    while (!log.QuitEvent().IsSet()) {
        std::optional<std::string> line = log.TakeLine();
        if (!line) {
            return;
        }
        sink.AppendLine(*line);
        if (sink.LineCount() > kMaxLogLines) {
            sink.DeleteFirstLine();
        }
    }
}

}  // namespace

std::uint32_t LogThreadProc(EventLog& log, LogSink& sink, LogThreadTiming timing) {
    for (;;) {
        const Wake wake = WaitForQuitOrLines(log, timing.waitMs);
        if (wake == Wake::kQuit) {
            return 0;
        }
        if (wake == Wake::kLines) {
            ShowWaitingLines(log, sink);
        }
        // Waiting on the quit event rather than sleeping lets shut-down end
        // the sleep at once.
        log.QuitEvent().Wait(timing.sleepMs);
    }
}

LogDisplayThread::LogDisplayThread(EventLog& log, LogSink& sink, LogThreadTiming timing)
    : m_log(log) {
    m_hLogThread = std::thread([this, &sink, timing] {
        LogThreadProc(m_log, sink, timing);
        m_bFinished = true;
    });
}

LogDisplayThread::~LogDisplayThread() {
    Stop();
}

void LogDisplayThread::Stop() {
    m_log.QuitEvent().Set();
    if (m_hLogThread.joinable()) {
        m_hLogThread.join();
    }
}

}  // namespace orvane
