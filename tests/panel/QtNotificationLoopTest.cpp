/*
 * Tests the loop that calls a notice when a descriptor becomes readable. Each test gets a new
 * socket pair, watches one end and writes to the other. Notices arrive through Qt's event loop, so
 * the tests wait with QTRY_COMPARE or qWait, which keep it running.
 */
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include "panel/QtNotificationLoop.h"

using namespace orvane;

class QtNotificationLoopTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void noticeRunsWhenReadableUntilUnwatched();
    void noticeMayEndItsOwnWatch();
    void aNewWatchReplacesTheOld();

  private:
    void Write(char c) { QCOMPARE(::write(m_fds[1], &c, 1), ssize_t{1}); }
    char Read() {
        char c = 0;
        // Returns a null character when nothing could be read.
        return ::read(m_fds[0], &c, 1) == 1 ? c : '\0';
    }

    int m_fds[2] = {-1, -1};
};

void QtNotificationLoopTest::init() {
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
}

void QtNotificationLoopTest::cleanup() {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void QtNotificationLoopTest::noticeRunsWhenReadableUntilUnwatched() {
    QtNotificationLoop loop;
    QString received;
    loop.Watch(m_fds[0], [&] { received += QChar(Read()); });
    Write('a');
    QTRY_COMPARE(received, QStringLiteral("a"));
    Write('b');
    QTRY_COMPARE(received, QStringLiteral("ab"));
    loop.Unwatch(m_fds[0]);
    Write('c');
    QTest::qWait(100);  // time for a notice that must not come
    QCOMPARE(received, QStringLiteral("ab"));
}

// The loop must stand the loss of a watch while that watch's own notice is still running.
void QtNotificationLoopTest::noticeMayEndItsOwnWatch() {
    QtNotificationLoop loop;
    int notices = 0;
    loop.Watch(m_fds[0], [&] {
        ++notices;
        loop.Unwatch(m_fds[0]);  // left unread: a live watch would fire again at once
    });
    Write('a');
    QTRY_COMPARE(notices, 1);
    QTest::qWait(100);
    QCOMPARE(notices, 1);
}

void QtNotificationLoopTest::aNewWatchReplacesTheOld() {
    QtNotificationLoop loop;
    int first = 0;
    int second = 0;
    // Never reads, so if this watch stayed alive beside the new one, its count would rise above 0.
    loop.Watch(m_fds[0], [&] { ++first; });
    loop.Watch(m_fds[0], [&] {
        ++second;
        // Takes the byte out, otherwise the descriptor stays readable and the count goes past 1.
        Read();
    });
    Write('a');
    QTRY_COMPARE(second, 1);
    QCOMPARE(first, 0);
}

QTEST_MAIN(QtNotificationLoopTest)
#include "QtNotificationLoopTest.moc"
