#include "panel/QtNotificationLoop.h"

#include <QSocketNotifier>

#include <utility>

namespace orvane {

void QtNotificationLoop::Watch(int fd, Handler onReadable) {
    Unwatch(fd);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &m_notifiers);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [handler = std::move(onReadable)] { handler(); });
    m_watches[fd] = notifier;
}

void QtNotificationLoop::Unwatch(int fd) {
    const auto it = m_watches.find(fd);
    if (it == m_watches.end()) {
        return;
    }
    // A notice may end its own watch: the notifier is deleted once its signal
    // has returned, and meanwhile reports nothing more.
    it->second->setEnabled(false);
    it->second->deleteLater();
    m_watches.erase(it);
}

}  // namespace orvane
