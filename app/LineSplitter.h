#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// Cuts a byte stream (standard input) into lines. A line may end in "\n" or
// "\r\n"; the end of the stream ends a last line without either. A line longer
// than maxLength is handed on once, cut to maxLength and marked overlong, and
// the rest of it up to its end is dropped, so that memory stays bounded
// whatever is piped in.
class LineSplitter {
  public:
    using LineHandler = std::function<void(std::string_view line, bool overlong)>;

    LineSplitter(std::size_t maxLength, LineHandler onLine);

    void Feed(std::string_view bytes);
    // The stream has ended.
    void Finish();

  private:
    void EndLine();

    std::size_t m_maxLength;
    LineHandler m_onLine;
    std::string m_line;
    bool m_overlong = false;
};

}  // namespace orvane
