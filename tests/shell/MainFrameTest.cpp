#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPalette>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ShellFixture.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "res/Dialogs.h"
#include "shell/AboutDlg.h"
#include "shell/CommandActions.h"
#include "shell/CustomizeDialog.h"
#include "shell/ToolBarEx.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The items of a menu as "text=id", "-" for a separator and "text>" for a
// submenu, in order.
QStringList Items(const QMenu* menu) {
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
        } else if (action->menu() != nullptr) {
            items << action->text() + '>';
        } else if (action->isVisible()) {
            items << QStringLiteral("%1=%2").arg(action->text()).arg(CommandId(action));
        }
    }
    return items;
}

QMenu* Submenu(const QMenu* menu, const QString& text) {
    for (const QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action->menu();
        }
    }
    return nullptr;
}

QList<int> CheckedLooks(CMainFrame* frame) {
    QList<int> checked;
    for (int id = res::kIdLookFirst; id <= res::kIdLookLast; ++id) {
        if (frame->CommandAction(id)->isChecked()) {
            checked << id;
        }
    }
    return checked;
}

int StoredLook() {
    return QSettings().value(QStringLiteral("Workspace/ApplicationLook"), -1).toInt();
}

}  // namespace

class MainFrameTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void captionIsOrvaneAfterStartUpAndFollowsTheDocumentLater();
    void menusCarryTheirTextsAndCommands();
    void standardToolBarHasItsButtonsTipsAndPrompts();
    void statusBarShowsReadyAndTheLockIndicators();
    void documentCommandsAreGreyedWhileStarted();
    void logTabShowsTheLinesOfAStartAndAStop();
    void firstStartUsesLook214AndStoresIt();
    void chosenLookIsStoredAndComesBackAtTheNextStart();
    void unknownStoredLookIsKeptWithoutARadioMark();
    void closedOutputPaneComesBackFromTheViewMenu();
    void workspaceLayoutComesBackAtTheNextStart();
    void userToolBarsTakeTheTenIdsAndComeBack();
    void customizeDialogShowsAndHidesBars();
    void customizeButtonRemovesAndRestoresAButton();
    void helpCommandsSayThatNoHelpIsInstalled();
    void aboutBoxIsShown();
    void documentNamedOnTheCommandLineIsOpened();
    void exitWhileStartedAndLinesFlowEndsEveryThread();

  private:
    void Start(QStringList arguments = {});
    void Stop();
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    void StartSimulator();
    void StopSimulator();
    void ClickStart();

    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
};

void MainFrameTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
}

void MainFrameTest::cleanup() {
    Stop();
    m_messages.reset();
    m_profile.reset();
}

void MainFrameTest::Start(QStringList arguments) {
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance(arguments, kFastLog));
    Frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
}

// Closes the frame as the user does, then ends the run.
void MainFrameTest::Stop() {
    if (m_app) {
        if (Frame() != nullptr) {
            Frame()->close();
        }
        m_app->ExitInstance();
        m_app.reset();
    }
}

// Start and Stop are one button on the form; the local port 0 lets the
// system choose a free one.
void MainFrameTest::StartSimulator() {
    m_app->View()->Controls().Get<QLineEdit>(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    ClickStart();
    QVERIFY(IsStarted(*m_app->Document()));
}

void MainFrameTest::StopSimulator() {
    ClickStart();
    QVERIFY(!IsStarted(*m_app->Document()));
}

void MainFrameTest::ClickStart() {
    m_app->View()->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
}

void MainFrameTest::captionIsOrvaneAfterStartUpAndFollowsTheDocumentLater() {
    Start();
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Orvane"));
    Frame()->CommandAction(res::kIdFileNew)->trigger();
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Simulator"));
    QCOMPARE(m_app->Title(), QStringLiteral("Untitled"));
}

void MainFrameTest::menusCarryTheirTextsAndCommands() {
    Start();
    QStringList titles;
    for (const QAction* action : Frame()->menuBar()->actions()) {
        titles << action->text();
    }
    QCOMPARE(titles, QStringList({"&File", "&View", "&Help"}));
    const QMenu* file = Frame()->menuBar()->actions().at(0)->menu();
    QCOMPARE(Items(file),
             QStringList({"&New\tCtrl+N=57600", "&Open...\tCtrl+O=57601", "&Save\tCtrl+S=57603",
                          "Save &As...=57604", "-", "Recent File=57616", "-", "E&xit=57665"}));
    const QMenu* view = Frame()->menuBar()->actions().at(1)->menu();
    QCOMPARE(Items(view), QStringList({"&Toolbars and Docking Windows>", "&Status Bar=59393",
                                       "&Application Look>"}));
    const QMenu* looks = Submenu(view, QStringLiteral("&Application Look"));
    QCOMPARE(Items(looks),
             QStringList({"Windows &2000=210", "Office &XP=211", "&Windows XP=212",
                          "Office 200&3=213", "Visual Studio.NET 200&5=214", "Office 200&7>"}));
    QCOMPARE(Items(Submenu(looks, QStringLiteral("Office 200&7"))),
             QStringList(
                 {"&Blue Style=215", "B&lack Style=216", "&Silver Style=217", "&Aqua Style=218"}));
    const QMenu* help = Frame()->menuBar()->actions().at(2)->menu();
    QCOMPARE(Items(help), QStringList({"&Help Topics=57667", "-", "&About Simulator...=57664"}));

    QCOMPARE(Frame()->CommandAction(res::kIdFileNew)->shortcuts(),
             QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+N"))});
    QCOMPARE(Frame()->CommandAction(res::kIdFileSave)->shortcuts(),
             QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+S"))});
    QCOMPARE(Frame()->CommandAction(res::kIdHelp)->shortcuts(),
             QList<QKeySequence>{QKeySequence(QStringLiteral("F1"))});
    QCOMPARE(Frame()->CommandAction(res::kIdContextHelp)->shortcuts(),
             QList<QKeySequence>{QKeySequence(QStringLiteral("Shift+F1"))});
}

void MainFrameTest::standardToolBarHasItsButtonsTipsAndPrompts() {
    Start();
    CToolBarEx* bar = Frame()->StandardToolBar();
    QCOMPARE(bar->windowTitle(), QStringLiteral("Standard"));
    QCOMPARE(bar->Id(), 59392);
    QCOMPARE(bar->Buttons(), QList<int>({57600, 57601, 57603, 0, 57664}));
    QStringList tips;
    QStringList prompts;
    for (const QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            tips << QStringLiteral("-");
        } else if (CommandId(action) != 0) {
            tips << action->toolTip();
            prompts << action->statusTip();
            QVERIFY(!action->icon().isNull());
        }
    }
    QCOMPARE(tips, QStringList({"New", "Open", "Save", "-", "About"}));
    QCOMPARE(prompts, QStringList({"Create a new document", "Open an existing document",
                                   "Save the active document",
                                   "Display program information, version number and copyright"}));
    QVERIFY(bar->findChild<QToolButton*>(QStringLiteral("CustomizeButton")) != nullptr);
}

void MainFrameTest::statusBarShowsReadyAndTheLockIndicators() {
    Start();
    QCOMPARE(Frame()->MessagePane()->text(), QStringLiteral("Ready"));
    QStringList indicators;
    for (const int id : {59137, 59138, 59139}) {
        const auto* label =
            Frame()->statusBar()->findChild<QLabel*>(QStringLiteral("Indicator%1").arg(id));
        QVERIFY(label != nullptr);
        indicators << label->text();
    }
    QCOMPARE(indicators, QStringList({"CAP", "NUM", "SCRL"}));
    // A prompt takes the message pane's place while it is due.
    Frame()->statusBar()->showMessage(QStringLiteral("Create a new document"));
    QVERIFY(!Frame()->MessagePane()->isVisible());
    Frame()->statusBar()->clearMessage();
    QVERIFY(Frame()->MessagePane()->isVisible());
}

void MainFrameTest::documentCommandsAreGreyedWhileStarted() {
    Start();
    const auto enabled = [this](int id) { return Frame()->CommandAction(id)->isEnabled(); };
    Frame()->UpdateCommandUI();
    QVERIFY(enabled(res::kIdFileNew) && enabled(res::kIdFileOpen) && enabled(res::kIdFileSave));

    StartSimulator();
    QTRY_VERIFY(!enabled(res::kIdFileNew));
    QVERIFY(!enabled(res::kIdFileOpen));
    QVERIFY(!enabled(res::kIdFileSave));
    for (int id = res::kIdFileMruFirst; id < res::kIdFileMruFirst + 4; ++id) {
        QVERIFY(!enabled(id));
    }
    QVERIFY(enabled(res::kIdFileSaveAs));
    QVERIFY(!m_app->OnUpdateFileNew());
    // Ctrl+N does nothing: the caption would follow a new document.
    QTest::keyClick(Frame(), Qt::Key_N, Qt::ControlModifier);
    m_app->OnFileNew();
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Orvane"));

    StopSimulator();
    QTRY_VERIFY(enabled(res::kIdFileNew));
    QVERIFY(enabled(res::kIdFileOpen) && enabled(res::kIdFileSave));
    QTest::keyClick(Frame(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Simulator"));
}

void MainFrameTest::logTabShowsTheLinesOfAStartAndAStop() {
    Start();
    // Lines of earlier runs in this process may still arrive; only those
    // after the mark count.
    WriteLog("mark");
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral(": mark")), kDeadlineMs);
    StartSimulator();
    StopSimulator();
    const auto messagesAfterMark = [this] {
        const QListWidget* list = Frame()->OutputPane()->LogList();
        QStringList messages;
        for (int i = 0; i < list->count(); ++i) {
            messages << list->item(i)->text().mid(19);
        }
        return messages.mid(messages.lastIndexOf(QStringLiteral("mark")) + 1);
    };
    QTRY_COMPARE_WITH_TIMEOUT(messagesAfterMark().size(), 4, kDeadlineMs);
    const QStringList messages = messagesAfterMark();
    QVERIFY2(messages[0].startsWith(QStringLiteral("Opened listening socket ")),
             qPrintable(messages[0]));
    QCOMPARE(messages[1], QStringLiteral("Simulator started"));
    QVERIFY2(messages[2].startsWith(QStringLiteral("Closed listening socket ")),
             qPrintable(messages[2]));
    QCOMPARE(messages[3], QStringLiteral("Simulator stopped"));
}

void MainFrameTest::firstStartUsesLook214AndStoresIt() {
    m_profile->Clear();
    Start();
    QCOMPARE(Frame()->ApplicationLook(), 214);
    QCOMPARE(CheckedLooks(Frame()), QList<int>{214});
    QCOMPARE(StoredLook(), 214);
}

void MainFrameTest::chosenLookIsStoredAndComesBackAtTheNextStart() {
    Start();
    Frame()->CommandAction(216)->trigger();
    QCOMPARE(CheckedLooks(Frame()), QList<int>{216});
    QCOMPARE(StoredLook(), 216);
    const QColor black = QApplication::palette().color(QPalette::Window);
    Frame()->CommandAction(216)->trigger();
    QCOMPARE(CheckedLooks(Frame()), QList<int>{216});
    Stop();

    Start();
    QCOMPARE(Frame()->ApplicationLook(), 216);
    QCOMPARE(CheckedLooks(Frame()), QList<int>{216});
    QCOMPARE(QApplication::palette().color(QPalette::Window), black);
    Frame()->CommandAction(210)->trigger();
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    QVERIFY(QApplication::palette().color(QPalette::Window) != black);
}

void MainFrameTest::unknownStoredLookIsKeptWithoutARadioMark() {
    QSettings().setValue(QStringLiteral("Workspace/ApplicationLook"), 300);
    Start();
    QCOMPARE(Frame()->ApplicationLook(), 300);
    QVERIFY(CheckedLooks(Frame()).isEmpty());
    // The Office 2007 look in its first scheme, blue.
    Frame()->CommandAction(215)->trigger();
    const QColor blue = QApplication::palette().color(QPalette::Window);
    Stop();
    QSettings().setValue(QStringLiteral("Workspace/ApplicationLook"), 300);
    Start();
    QCOMPARE(QApplication::palette().color(QPalette::Window), blue);
    Stop();
    QCOMPARE(StoredLook(), 300);
}

void MainFrameTest::closedOutputPaneComesBackFromTheViewMenu() {
    Start();
    WriteLog("kept while hidden");
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral(": kept while hidden")), kDeadlineMs);
    COutputWnd* pane = Frame()->OutputPane();
    QCOMPARE(Frame()->dockWidgetArea(pane), Qt::BottomDockWidgetArea);
    pane->close();
    QVERIFY(!pane->isVisible());

    QMenu* toolbars = Frame()->findChild<QMenu*>(QStringLiteral("ToolbarsMenu"));
    QVERIFY(toolbars != nullptr);
    emit toolbars->aboutToShow();
    QAction* output = nullptr;
    QStringList texts;
    for (QAction* action : toolbars->actions()) {
        texts << action->text();
        if (action->text() == QStringLiteral("Output")) {
            output = action;
        }
    }
    QVERIFY2(texts.contains(QStringLiteral("Standard")), qPrintable(texts.join(',')));
    QVERIFY(texts.contains(QStringLiteral("Customize...")));
    QVERIFY(output != nullptr);
    output->trigger();
    QVERIFY(pane->isVisible());
    QVERIFY(LogShows(*m_app, QStringLiteral(": kept while hidden")));
}

void MainFrameTest::workspaceLayoutComesBackAtTheNextStart() {
    Start();
    Frame()->addDockWidget(Qt::LeftDockWidgetArea, Frame()->OutputPane());
    Frame()->StandardToolBar()->hide();
    Frame()->CommandAction(res::kIdViewStatusBar)->trigger();
    QVERIFY(!Frame()->statusBar()->isVisible());
    Stop();

    Start();
    QCOMPARE(Frame()->dockWidgetArea(Frame()->OutputPane()), Qt::LeftDockWidgetArea);
    QVERIFY(!Frame()->StandardToolBar()->isVisible());
    QVERIFY(!Frame()->statusBar()->isVisible());
    QVERIFY(!Frame()->CommandAction(res::kIdViewStatusBar)->isChecked());
}

void MainFrameTest::userToolBarsTakeTheTenIdsAndComeBack() {
    Start();
    QList<int> ids;
    for (int i = 0; i < 10; ++i) {
        CToolBarEx* bar = Frame()->CreateUserToolBar(QStringLiteral("Mine %1").arg(i));
        QVERIFY(bar != nullptr);
        QVERIFY(bar->IsUserDefined());
        ids << bar->Id();
    }
    QCOMPARE(ids.front(), 59432);
    QCOMPARE(ids.back(), 59441);
    QVERIFY(Frame()->CreateUserToolBar(QStringLiteral("Eleventh")) == nullptr);
    Frame()->ToolBars().at(1)->AddButton(res::kIdFileSaveAs);
    Frame()->DeleteUserToolBar(Frame()->ToolBars().at(2));
    Stop();

    Start();
    QStringList names;
    for (const CToolBarEx* bar : Frame()->ToolBars()) {
        names << bar->windowTitle();
    }
    QCOMPARE(names.size(), 10);
    QCOMPARE(names.at(1), QStringLiteral("Mine 0"));
    QVERIFY(!names.contains(QStringLiteral("Mine 1")));
    QCOMPARE(Frame()->ToolBars().at(1)->Buttons(), QList<int>{res::kIdFileSaveAs});
    // The freed id is the next one given.
    CToolBarEx* again = Frame()->CreateUserToolBar(QStringLiteral("Again"));
    QVERIFY(again != nullptr);
    QCOMPARE(again->Id(), 59433);
}

void MainFrameTest::customizeDialogShowsAndHidesBars() {
    Start();
    Frame()->CommandAction(res::kIdViewCustomize)->trigger();
    auto* dialog = Frame()->findChild<CCustomizeDialog*>();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QListWidgetItem* standard = dialog->ToolBarList()->item(0);
    QCOMPARE(standard->text(), QStringLiteral("Standard"));
    standard->setCheckState(Qt::Unchecked);
    QVERIFY(!Frame()->StandardToolBar()->isVisible());
    standard->setCheckState(Qt::Checked);
    QVERIFY(Frame()->StandardToolBar()->isVisible());

    // A command from the menus onto the standard bar.
    QListWidget* commands = dialog->CommandList();
    const QList<QListWidgetItem*> saveAs =
        commands->findItems(QStringLiteral("Save As..."), Qt::MatchExactly);
    QCOMPARE(saveAs.size(), 1);
    commands->setCurrentItem(saveAs.front());
    dialog->TargetToolBar()->setCurrentIndex(0);
    dialog->OnAddCommand();
    QCOMPARE(Frame()->StandardToolBar()->Buttons(),
             QList<int>({57600, 57601, 57603, 0, 57664, 57604}));
    dialog->close();
}

void MainFrameTest::customizeButtonRemovesAndRestoresAButton() {
    Start();
    CToolBarEx* bar = Frame()->StandardToolBar();
    QMenu* menu = bar->CustomizeMenu();
    emit menu->aboutToShow();
    QMenu* buttons = menu->actions().at(0)->menu();
    QVERIFY(buttons != nullptr);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Customize..."));
    QCOMPARE(buttons->actions().size(), 4);
    buttons->actions().at(1)->setChecked(false);  // Open
    QCOMPARE(bar->Buttons(), QList<int>({57600, 57603, 0, 57664}));
    buttons->actions().at(1)->setChecked(true);
    QCOMPARE(bar->Buttons(), QList<int>({57600, 57601, 57603, 0, 57664}));
}

void MainFrameTest::helpCommandsSayThatNoHelpIsInstalled() {
    Start();
    Frame()->CommandAction(res::kIdHelpFinder)->trigger();
    QCOMPARE(m_messages->Texts(),
             QStringList{QStringLiteral("No help is installed for Simulator.")});
}

void MainFrameTest::aboutBoxIsShown() {
    Start();
    QString caption;
    QTimer::singleShot(0, this, [&caption] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (about != nullptr) {
            caption = about->windowTitle();
            about->accept();
        }
    });
    Frame()->CommandAction(res::kIdAppAbout)->trigger();
    QCOMPARE(caption, QStringLiteral("About Simulator"));
}

void MainFrameTest::documentNamedOnTheCommandLineIsOpened() {
    const QString path = m_profile->Path() + QStringLiteral("/start.sim");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QByteArray::fromHex("01 00 7F 00 00 01 68 12 00 00 69 12 00 00 07 00 00 00 1E 00 00 00 40 "
                            "40 00 00 80 3F 00 00 00 00"));
    file.close();
    Start({QStringLiteral("-style=fusion"), path});
    QCOMPARE(m_app->View()->m_nPMUCount, 7);
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Orvane"));
    QCOMPARE(m_app->PathName(), QFileInfo(path).absoluteFilePath());
    Stop();

    // A refused file ends the start-up.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromHex("01 00 7F 00 00 01 68 12 00 00"));
    file.close();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(!m_app->InitInstance({path}, kFastLog));
    m_app->ExitInstance(1);
    m_app.reset();
}

// The display thread waits for the user-interface thread at every line, and
// the streaming thread runs: Exit must end both without hanging.
void MainFrameTest::exitWhileStartedAndLinesFlowEndsEveryThread() {
    Start();
    StartSimulator();
    std::thread writer([] {
        for (int i = 0; i < 5000; ++i) {
            WriteLog("flowing " + std::to_string(i));
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->OutputPane()->LogList()->count() > 100, kDeadlineMs);
    Frame()->CommandAction(res::kIdAppExit)->trigger();
    QVERIFY(!Frame()->isVisible());
    QVERIFY(TheEventLog().QuitEvent().IsSet());
    m_app->ExitInstance();
    writer.join();
    QVERIFY(m_app->Document() == nullptr);
    QVERIFY(g_pSimulatorDoc == nullptr);
    m_app.reset();
}

QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
