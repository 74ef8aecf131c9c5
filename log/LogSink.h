#pragma once

#include <cstddef>
#include <string>

namespace orvane {

// Where the display thread shows the log: the output pane's list, or any
// stand-in with the same three operations. Only the display thread calls it,
// and never while it holds the log's lock, so an implementation may hand each
// call to the thread that owns the list and wait until it is done.
class LogSink {
  public:
    virtual ~LogSink() = default;

    virtual void AppendLine(const std::string& line) = 0;
    virtual std::size_t LineCount() = 0;
    virtual void DeleteFirstLine() = 0;
};

}  // namespace orvane
