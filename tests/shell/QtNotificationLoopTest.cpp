#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "shell/QtNotificationLoop.h"

using namespace orvane;

namespace {

// A connected pair of local sockets; [0] is watched, [1] writes to it.
class SocketPair {
  public:
    SocketPair() { QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds.data()) == 0); }
    ~SocketPair() {
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }
    int Watched() const { return m_fds[0]; }
    void Send() const { QCOMPARE(::write(m_fds[1], "x", 1), 1); }
    void Drain() const {
        char byte;
        QCOMPARE(::read(m_fds[0], &byte, 1), 1);
    }

  private:
    std::array<int, 2> m_fds{-1, -1};
};

}  // namespace

class QtNotificationLoopTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void readableDescriptorRunsItsHandler();
    void unwatchedDescriptorRunsNothing();
    void handlerMayUnwatchAndRewatchItsOwnDescriptor();
    void rewatchedNumberRunsOnlyTheNewHandler();

  private:
    std::unique_ptr<QtNotificationLoop> m_loop;
};

void QtNotificationLoopTest::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier")));
    m_loop = std::make_unique<QtNotificationLoop>();
}

void QtNotificationLoopTest::cleanup() {
    m_loop.reset();
}

void QtNotificationLoopTest::readableDescriptorRunsItsHandler() {
    SocketPair pair;
    int runs = 0;
    m_loop->Watch(pair.Watched(), [&] {
        pair.Drain();
        ++runs;
    });
    pair.Send();
    QTRY_COMPARE(runs, 1);
    pair.Send();
    QTRY_COMPARE(runs, 2);
}

void QtNotificationLoopTest::unwatchedDescriptorRunsNothing() {
    SocketPair pair;
    SocketPair witness;
    int runs = 0;
    int witnessed = 0;
    m_loop->Watch(pair.Watched(), [&] { ++runs; });
    m_loop->Watch(witness.Watched(), [&] {
        witness.Drain();
        ++witnessed;
    });
    m_loop->Unwatch(pair.Watched());
    pair.Send();
    witness.Send();
    // The witness was made ready after the unwatched pair, so once its notice
    // has run, one for the pair would have run too.
    QTRY_COMPARE(witnessed, 1);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

// A socket that closes itself inside its notice and is opened again on the
// same number: the notifier that is delivering must survive until the loop
// is back in control.
void QtNotificationLoopTest::handlerMayUnwatchAndRewatchItsOwnDescriptor() {
    SocketPair pair;
    int firstRuns = 0;
    int secondRuns = 0;
    m_loop->Watch(pair.Watched(), [&] {
        pair.Drain();
        ++firstRuns;
        m_loop->Unwatch(pair.Watched());
        m_loop->Watch(pair.Watched(), [&] {
            pair.Drain();
            ++secondRuns;
        });
    });
    pair.Send();
    QTRY_COMPARE(firstRuns, 1);
    pair.Send();
    QTRY_COMPARE(secondRuns, 1);
    QCOMPARE(firstRuns, 1);
}

void QtNotificationLoopTest::rewatchedNumberRunsOnlyTheNewHandler() {
    SocketPair pair;
    int oldRuns = 0;
    int newRuns = 0;
    m_loop->Watch(pair.Watched(), [&] { ++oldRuns; });
    m_loop->Watch(pair.Watched(), [&] {
        pair.Drain();
        ++newRuns;
    });
    pair.Send();
    QTRY_COMPARE(newRuns, 1);
    QCOMPARE(oldRuns, 0);
}

QTEST_MAIN(QtNotificationLoopTest)
#include "QtNotificationLoopTest.moc"
