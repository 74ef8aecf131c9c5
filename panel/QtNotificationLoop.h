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
    void Unwatch(int fd) override;

  private:
    QObject m_notifiers;                        // parent, and so owner, of every notifier
    std::map<int, QSocketNotifier*> m_watches;  // children of m_notifiers
};

}  // namespace orvane
