#include "shell/QtNotificationLoop.h"

#include <QSocketNotifier>

#include <utility>

namespace orvane {

QtNotificationLoop::QtNotificationLoop(QObject* parent) : QObject(parent) {}

QtNotificationLoop::~QtNotificationLoop() {
    if (GetNotificationLoop() == this) {
        SetNotificationLoop(nullptr);
    }
}

void QtNotificationLoop::Watch(int fd, Handler onReadable) {
    Unwatch(fd);
    const std::uint64_t id = m_nextId++;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd, id] { Activated(fd, id); });
    m_watches.emplace(fd, Watch_{id, notifier, std::move(onReadable)});
}

// A notice may unwatch its own descriptor, so the notifier that is delivering
// it cannot be deleted at once: it is disabled now, which also frees the
// descriptor number for a new notifier, and deleted once control is back in
// the event loop.
void QtNotificationLoop::Unwatch(int fd) {
    const auto it = m_watches.find(fd);
    if (it == m_watches.end()) {
        return;
    }
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    m_watches.erase(it);
}

// The id tells a watch from a later one on the same descriptor number: an
// activation queued for a closed socket must not reach its successor.
void QtNotificationLoop::Activated(int fd, std::uint64_t id) {
    const auto it = m_watches.find(fd);
    if (it == m_watches.end() || it->second.id != id) {
        return;
    }
    Handler handler = it->second.handler;  // the notice may unwatch itself
    handler();
}

}  // namespace orvane
