/*
 * Checks the output pane end to end: lines written to an event log travel through a display thread
 * into the pane's list, where they can be read, copied, cleared and saved. A new log, window and
 * pane are set up before a test and taken down after it. The display thread hands its lines over
 * through the test's own thread, so the tests wait with QTRY macros, which keep running the event
 * loop while they poll. The last two tests end that display thread while another thread is still
 * writing.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

#include "log/EventLog.h"
#include "shell/CommandActions.h"
#include "shell/OutputWnd.h"

using namespace orvane;

namespace {

// Quick enough for tests; the rhythm itself is the log's own concern.
constexpr LogThreadTiming kFast{20, 5};
// An upper limit only: a QTRY check returns as soon as its condition holds, so a long limit costs
// time only when a test fails.
constexpr int kDeadlineMs = 20000;
// Lines written by another thread while the pane shuts down.
constexpr int kBurst = 5000;

}  // namespace

class OutputWndTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void paneIsOutputWithOneLogTabAtTheBottom();
    void writtenLinesAppearInOrder();
    void listKeepsTheNewest1000Lines();
    void closedPaneKeepsTheLogAndShowsItAgain();
    void contextMenuOffersCopyClearAndHide();
    void copyTakesTheSelectedLineAndClearEmptiesTheList();
    void hideHidesThePane();
    void listFollowsTheNewestLineUnlessScrolledUp();
    void saveLogAsWritesEveryLine();
    void stopWhileLinesFlowEndsTheThread();
    void destroyingThePaneWhileLinesFlowEndsTheThread();

  private:
    // Goes through m_pane, so it must not be called once a test has deleted the pane.
    COutputList* List() const { return m_pane->LogList(); }

    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<QMainWindow> m_frame;
    // Owned by the frame as a Qt child; null once a test has deleted the pane itself.
    COutputWnd* m_pane = nullptr;
};

void OutputWndTest::init() {
    m_log = std::make_unique<EventLog>();
    m_frame = std::make_unique<QMainWindow>();
    // The pane is given a reference to the log, so the log has to exist first and outlive the
    // pane.
    m_pane = new COutputWnd(*m_log, m_frame.get(), kFast);
    m_frame->addDockWidget(Qt::BottomDockWidgetArea, m_pane);
    m_frame->show();
}

// Takes things down in dependency order: the display thread stops first, then the frame goes and
// deletes the pane with it, and the log goes last because the pane refers to it.
void OutputWndTest::cleanup() {
    if (m_pane != nullptr) {
        m_pane->StopLogThread();
    }
    m_frame.reset();
    m_log.reset();
}

void OutputWndTest::paneIsOutputWithOneLogTabAtTheBottom() {
    QCOMPARE(m_pane->windowTitle(), QStringLiteral("Output"));
    QCOMPARE(m_pane->objectName(), QStringLiteral("OutputPane"));
    QVERIFY(m_pane->features().testFlag(QDockWidget::DockWidgetClosable));
    QCOMPARE(m_pane->Tabs()->count(), 1);
    QCOMPARE(m_pane->Tabs()->tabText(0), QStringLiteral("Log"));
    QCOMPARE(m_pane->Tabs()->tabPosition(), QTabWidget::South);
    QCOMPARE(m_pane->Tabs()->widget(0), List());
    QCOMPARE(List()->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!List()->isSortingEnabled());
}

void OutputWndTest::writtenLinesAppearInOrder() {
    for (int i = 0; i < 50; ++i) {
        m_log->Write("line " + std::to_string(i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 50, kDeadlineMs);
    for (int i = 0; i < 50; ++i) {
        const QString text = List()->item(i)->text();
        QVERIFY2(text.endsWith(QStringLiteral(": line %1").arg(i)), qPrintable(text));
        QCOMPARE(text.size(), 19 + QStringLiteral("line %1").arg(i).size());
    }
}

void OutputWndTest::listKeepsTheNewest1000Lines() {
    for (int i = 0; i < 1005; ++i) {
        m_log->Write("line " + std::to_string(i));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        List()->count() > 0 &&
            List()->item(List()->count() - 1)->text().endsWith(QStringLiteral("line 1004")),
        kDeadlineMs);
    // The display thread appends a line, then drops the oldest in a second
    // step: the list may hold 1001 lines for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 1000, kDeadlineMs);
    QVERIFY(List()->item(0)->text().endsWith(QStringLiteral(": line 5")));
}

void OutputWndTest::closedPaneKeepsTheLogAndShowsItAgain() {
    m_log->Write("before");
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 1, kDeadlineMs);
    // Closing only hides the dock widget, so the pane and its list stay usable and go on filling.
    m_pane->close();
    QVERIFY(!m_pane->isVisible());
    m_log->Write("while hidden");
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kDeadlineMs);
    m_pane->toggleViewAction()->trigger();
    QVERIFY(m_pane->isVisible());
    QVERIFY(List()->item(0)->text().endsWith(QStringLiteral("before")));
    QVERIFY(List()->item(1)->text().endsWith(QStringLiteral("while hidden")));
}

void OutputWndTest::contextMenuOffersCopyClearAndHide() {
    QMenu* menu = List()->ContextMenu();
    QStringList texts;
    QList<int> ids;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        ids << CommandId(action);
    }
    // Separators take up positions too: Copy is 0, Clear 1, Hide 3 and Save Log As 5. Other tests
    // trigger actions by these positions, so a change of order here must be carried over to them.
    QCOMPARE(texts, QStringList({"&Copy", "&Clear", "-", "&Hide", "-", "Save Log &As..."}));
    QCOMPARE(ids, QList<int>({57634, 57632, 0, 149, 0, 150}));

    // A right-click takes the focus and offers Copy only for a selected line.
    m_log->Write("one");
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 1, kDeadlineMs);
    // A widget reports focus only while its window is the active one.
    m_frame->activateWindow();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            List()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(List()->viewport(), &click);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(List()->hasFocus());
    QVERIFY(!menu->actions().at(0)->isEnabled());
    menu->hide();
    // In single selection mode, making a row current also selects it, which is what enables Copy.
    List()->setCurrentRow(0);
    QApplication::sendEvent(List()->viewport(), &click);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(menu->actions().at(0)->isEnabled());
    menu->hide();
}

void OutputWndTest::copyTakesTheSelectedLineAndClearEmptiesTheList() {
    m_log->Write("first");
    m_log->Write("second");
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kDeadlineMs);
    List()->setCurrentRow(1);
    // A known text first, so that something left on the clipboard earlier cannot pass for the
    // copied line.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    List()->OnEditCopy();
    QCOMPARE(QApplication::clipboard()->text(), List()->item(1)->text());
    QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral(": second")));

    List()->ContextMenu()->actions().at(1)->trigger();
    QCOMPARE(List()->count(), 0);
    // Clearing empties the list but does not stop the flow: a later line arrives as the only row.
    m_log->Write("third");
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 1, kDeadlineMs);
}

void OutputWndTest::hideHidesThePane() {
    QVERIFY(m_pane->isVisible());
    List()->ContextMenu()->actions().at(3)->trigger();
    QVERIFY(!m_pane->isVisible());
    QVERIFY(!m_pane->toggleViewAction()->isChecked());
}

void OutputWndTest::listFollowsTheNewestLineUnlessScrolledUp() {
    // Keeps the window small enough for 200 lines to need a scroll bar.
    m_frame->resize(600, 400);
    const auto writeUpTo = [this](int count) {
        for (int i = List()->count(); i < count; ++i) {
            m_log->Write("line " + std::to_string(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(List()->count(), count, kDeadlineMs);
    };
    writeUpTo(200);
    QScrollBar* bar = List()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    const QListWidgetItem* newest = List()->item(List()->count() - 1);
    QVERIFY(List()->viewport()->rect().intersects(List()->visualItemRect(newest)));

    // Scrolled up to read: new lines leave the view where the user put it.
    bar->setValue(10);
    writeUpTo(300);
    QCOMPARE(bar->value(), 10);
    QVERIFY(bar->value() < bar->maximum());

    // Back at the end: following again.
    bar->setValue(bar->maximum());
    writeUpTo(400);
    QCOMPARE(bar->value(), bar->maximum());
}

void OutputWndTest::saveLogAsWritesEveryLine() {
    m_log->Write("first");
    m_log->Write("second");
    QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, kDeadlineMs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // Answers in place of a file dialog, which would block the test. The lambda holds path by
    // reference, so path must live until the action has run.
    List()->SetFileNamePrompt([&path] { return path; });
    List()->ContextMenu()->actions().at(5)->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Both lines end in a newline, so splitting gives two texts and an empty third part.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], List()->item(0)->text());
    QVERIFY(lines[1].endsWith(QStringLiteral(": second")));
    QVERIFY(lines[2].isEmpty());

    // The folder "missing" does not exist, so the file cannot be created and SaveLog must report
    // failure.
    QVERIFY(!List()->SaveLog(dir.filePath(QStringLiteral("missing/log.txt"))));
}

// The display thread waits for this thread at each line; stopping must keep
// serving it rather than wait for it blindly.
void OutputWndTest::stopWhileLinesFlowEndsTheThread() {
    std::thread writer([this] {
        for (int i = 0; i < kBurst; ++i) {
            m_log->Write("flowing " + std::to_string(i));
        }
    });
    // Waits until 200 of the 5000 lines are shown, so that the stop comes after the flow has
    // begun.
    QTRY_VERIFY_WITH_TIMEOUT(List()->count() >= 200, kDeadlineMs);
    m_pane->StopLogThread();
    // Joined before the final write, so that no burst line can be queued behind it.
    writer.join();
    // Nobody takes lines any more: the last one written is still queued.
    m_log->Write("after the end");
    std::string last;
    // Empties the queue until TakeLine returns nothing, keeping the last line taken.
    while (std::optional<std::string> line = m_log->TakeLine()) {
        last = *line;
    }
    QVERIFY(QString::fromStdString(last).endsWith(QStringLiteral(": after the end")));
}

void OutputWndTest::destroyingThePaneWhileLinesFlowEndsTheThread() {
    std::thread writer([this] {
        for (int i = 0; i < kBurst; ++i) {
            m_log->Write("flowing " + std::to_string(i));
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(List()->count() >= 200, kDeadlineMs);
    // No StopLogThread call here: the destructor has to end the thread by itself.
    delete m_pane;
    // Tells cleanup that there is no pane left to stop.
    m_pane = nullptr;
    writer.join();
    // The quit event belongs to the log, so it can still be read after the pane is gone.
    QVERIFY(m_log->QuitEvent().IsSet());
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class is defined.
QTEST_MAIN(OutputWndTest)
#include "OutputWndTest.moc"
