#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/LogSink.h"

namespace orvane::test {

// Stands in for the output pane's list: keeps what the display thread shows,
// and may be read by the test thread while the display thread writes to it.
class RecordingSink : public LogSink {
  public:
    void AppendLine(const std::string& line) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        ++m_nAppended;
    }

    std::size_t LineCount() override {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }

    void DeleteFirstLine() override {
        std::lock_guard lock(m_mutex);
        m_lines.pop_front();
    }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_mutex);
        return {m_lines.begin(), m_lines.end()};
    }

    // Every line ever appended, including those deleted since.
    std::size_t Appended() const {
        std::lock_guard lock(m_mutex);
        return m_nAppended;
    }

  private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    std::size_t m_nAppended = 0;
};

// Long enough for a loaded machine; only reached when something is broken.
inline constexpr std::chrono::seconds kDeadline{20};

// Polls `condition` until it holds or the deadline passes; returns whether it held.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace orvane::test
