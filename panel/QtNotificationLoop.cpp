/*
 * Turns socket readiness into handler calls through QSocketNotifier, with one map for reading and
 * one for writing, so a descriptor can have a watch in each.
 */
#include "panel/QtNotificationLoop.h"

#include <QSocketNotifier>

#include <utility>

namespace orvane {

void QtNotificationLoop::Add(Notifiers& watches, int fd, int type, Handler handler) {
    // A second watch on the same descriptor replaces the first.
    Remove(watches, fd);
    auto* notifier =
        new QSocketNotifier(fd, static_cast<QSocketNotifier::Type>(type), &m_notifiers);
    // The connection holds the handler and ends with the notifier.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [handler = std::move(handler)] { handler(); });
    watches[fd] = notifier;
}

void QtNotificationLoop::Remove(Notifiers& watches, int fd) {
    const auto it = watches.find(fd);
    if (it == watches.end()) {
        return;
    }
    // A notice may end its own watch: the notifier is deleted once its signal
    // has returned, and meanwhile reports nothing more.
    it->second->setEnabled(false);
    it->second->deleteLater();
    // Erased at once, so a handler can watch the same descriptor again before the old notifier is
    // deleted.
    watches.erase(it);
}

void QtNotificationLoop::Watch(int fd, Handler onReadable) {
    Add(m_watches, fd, QSocketNotifier::Read, std::move(onReadable));
}

void QtNotificationLoop::WatchWritable(int fd, Handler onWritable) {
    Add(m_writableWatches, fd, QSocketNotifier::Write, std::move(onWritable));
}

void QtNotificationLoop::UnwatchWritable(int fd) {
    Remove(m_writableWatches, fd);
}

// Ends both kinds of watch; one that was not set is skipped.
void QtNotificationLoop::Unwatch(int fd) {
    Remove(m_watches, fd);
    Remove(m_writableWatches, fd);
}

}  // namespace orvane
