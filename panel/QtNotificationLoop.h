#pragma once

#include <QObject>

#include <map>

#include "platform/NotificationLoop.h"

class QSocketNotifier;

namespace orvane {

// The notification loop inside Qt's event loop: socket notices run on the
// user-interface thread between its other events, as the form's handlers do.
class QtNotificationLoop final : public INotificationLoop {
  public:
    QtNotificationLoop() = default;
    QtNotificationLoop(const QtNotificationLoop&) = delete;
    QtNotificationLoop& operator=(const QtNotificationLoop&) = delete;

    void Watch(int fd, Handler onReadable) override;
    void WatchWritable(int fd, Handler onWritable) override;
    void UnwatchWritable(int fd) override;
    void Unwatch(int fd) override;

  private:
    using Notifiers = std::map<int, QSocketNotifier*>;
    void Add(Notifiers& watches, int fd, int type, Handler handler);
    static void Remove(Notifiers& watches, int fd);

    QObject m_notifiers;          // parent, and so owner, of every notifier
    Notifiers m_watches;          // read notifiers, children of m_notifiers
    Notifiers m_writableWatches;  // write notifiers, children of m_notifiers
};

}  // namespace orvane
