/*
 * Gathers bytes across calls of Feed and passes a line on at its '\n' or at Finish; the view given
 * to the handler is valid only during that call.
 */
#include "app/LineSplitter.h"

#include <utility>

namespace orvane {

LineSplitter::LineSplitter(std::size_t maxLength, LineHandler onLine)
    : m_maxLength(maxLength), m_onLine(std::move(onLine)) {}

void LineSplitter::Feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\n') {
            EndLine();
        } else if (m_line.size() < m_maxLength) {
            m_line.push_back(c);
        } else {
            m_overlong = true;
        }
    }
}

void LineSplitter::Finish() {
    if (!m_line.empty() || m_overlong) {
        EndLine();
    }
}

void LineSplitter::EndLine() {
    std::string_view line = m_line;
    // In a cut line a last '\r' may come from the middle, so it stays.
    if (!m_overlong && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    m_onLine(line, m_overlong);
    m_line.clear();
    m_overlong = false;
}

}  // namespace orvane
