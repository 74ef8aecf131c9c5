#pragma once

#include <QObject>

#include <cstdint>
#include <map>

#include "platform/NotificationLoop.h"

class QSocketNotifier;

namespace orvane {

// The notification loop of the application: one read notifier per descriptor,
// run by Qt's event loop on the user-interface thread. Create, use and destroy
// it on that thread.
class QtNotificationLoop final : public QObject, public INotificationLoop {
  public:
    explicit QtNotificationLoop(QObject* parent = nullptr);
    ~QtNotificationLoop() override;

    void Watch(int fd, Handler onReadable) override;
    void Unwatch(int fd) override;

  private:
    struct Watch_ {
        std::uint64_t id;
        QSocketNotifier* notifier;  // a child of this loop
        Handler handler;
    };

    void Activated(int fd, std::uint64_t id);

    std::map<int, Watch_> m_watches;
    std::uint64_t m_nextId = 1;
};

}  // namespace orvane
