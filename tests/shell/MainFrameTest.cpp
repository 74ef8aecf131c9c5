/*
 * Runs the application with its main frame and checks menus, bars, looks, dialogs, log pane and
 * shutdown. Start builds and activates an application, and Stop closes the frame and ends the run;
 * both work on the temporary profile that init makes for the test. A test can therefore stop and
 * start again to see what was stored. Commands are mostly triggered through the frame's actions,
 * as a menu or button would do it. Where a command opens a modal dialog, a timer set beforehand
 * answers it from within the dialog's own loop.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPalette>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <cmath>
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
#include "shell/HelpWnd.h"
#include "shell/Looks.h"
#include "shell/ToolBarEx.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The items of a menu as "text=id", "-" for a separator and "text>" for a
// submenu, in order.
QStringList Items(const QMenu* menu) {
    // Separators and submenus are recognised before visibility is asked, so only plain items are
    // left out for being hidden. An item with text "&Save As" and command 5 would be listed as
    // "&Save As=5".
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

// The text is compared as written, ampersand included. The result is null when no action matches,
// and also when the one that does has no submenu.
QMenu* Submenu(const QMenu* menu, const QString& text) {
    for (const QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action->menu();
        }
    }
    return nullptr;
}

// Collects every ticked look and not just the first, so that a missing mark or a second one shows
// up in the comparison.
QList<int> CheckedLooks(CMainFrame* frame) {
    QList<int> checked;
    for (int id = res::kIdLookFirst; id <= res::kIdLookLast; ++id) {
        if (frame->CommandAction(id)->isChecked()) {
            checked << id;
        }
    }
    return checked;
}

// Contrast ratio of two colours as the web's accessibility guidelines define
// it: 1 for equal colours, 21 for black on white.
double Luminance(const QColor& c) {
    // Turns a colour channel from 0 to 1 into linear light. Both ends stay where they are: 0 gives
    // 0, and 1 gives 1.055 / 1.055 to the power 2.4, which is 1.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The order of the colours does not matter. The added 0.05 keeps the divisor above zero: white
    // on black gives 1.05 / 0.05, which is 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of the inner part of image (inside its frame) that differs most
// from background.
QColor FarthestFrom(const QImage& image, const QColor& background) {
    QColor farthest = background;
    // 1 is the ratio of equal colours, so an image that shows nothing but the background gives the
    // background back.
    double most = 1;
    // Only the middle half of the height is searched, and four columns are left out on either
    // side: an image 24 pixels high is read from row 6 to row 17. A frame would otherwise win over
    // the text.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const double contrast = Contrast(c, background); contrast > most) {
                most = contrast;
                farthest = c;
            }
        }
    }
    return farthest;
}

// A new QSettings object is made for each call, so the value is what is stored at that moment.
// With nothing stored the result is -1, which is no look's id.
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
    void disabledControlsLookDisabledInEveryLook_data();
    void disabledControlsLookDisabledInEveryLook();
    void tickStandsOutOnASelectedRowInEveryLook_data();
    void tickStandsOutOnASelectedRowInEveryLook();
    void newToolBarIsShownAndTicked();
    void outputPaneTakesTheHeightTheFormCannotUse();
    void helpShowsTheReadmesUserSections();
    void aboutBoxNamesVersionCopyrightLicenceAndQt();
    void fileDialogsOfferDocumentFilesFirst();
    void documentNamedOnTheCommandLineIsOpened();
    void exitWhileStartedAndLinesFlowEndsEveryThread();

  private:
    void Start(QStringList arguments = {});
    void Stop();
    // Needs a running application: m_app is null before Start and after Stop. The frame itself can
    // also be null, which Stop allows for.
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    void StartSimulator();
    void StopSimulator();
    void ClickStart();

    // The profile comes first and the application last, so that destruction, which runs in
    // reverse, ends the application while its settings and the recorder still exist.
    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
};

void MainFrameTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
}

// QtTest calls this after a failed test too, so a run that a failed check left behind is also
// ended. The application has to go before the recorder and the profile it runs with.
void MainFrameTest::cleanup() {
    Stop();
    m_messages.reset();
    m_profile.reset();
}

void MainFrameTest::Start(QStringList arguments) {
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance(arguments, kFastLog));
    Frame()->activateWindow();
    // Key presses reach the shortcuts only in an active window, so the tests must not go on before
    // this.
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
    // The port must be set before the click, as the form is disabled during a run.
    m_app->View()->Controls().Get<QLineEdit>(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    ClickStart();
    QVERIFY(IsStarted(*m_app->Document()));
}

void MainFrameTest::StopSimulator() {
    ClickStart();
    QVERIFY(!IsStarted(*m_app->Document()));
}

// The same click starts or stops depending on the present state, so the calls have to alternate;
// the two callers check the state they end in.
void MainFrameTest::ClickStart() {
    m_app->View()->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
}

void MainFrameTest::captionIsOrvaneAfterStartUpAndFollowsTheDocumentLater() {
    Start();
    // At this point the caption is the program's name alone, although a document is present; the
    // first New makes it follow the document.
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
    // The ampersands mark the access keys and are part of what is checked.
    QCOMPARE(titles, QStringList({"&File", "&View", "&Help"}));
    const QMenu* file = Frame()->menuBar()->actions().at(0)->menu();
    // A tab divides an item's text from the key shown beside it, and the number after the equals
    // sign is the command's id.
    QCOMPARE(Items(file),
             QStringList({"&New\tCtrl+N=57600", "&Open...\tCtrl+O=57601", "&Save\tCtrl+S=57603",
                          "Save &As...=57604", "-", "Open S&tation File...=32771",
                          "Save Station &File As...=32772", "Open Scenar&io...=32773",
                          "C&lear Scenario=32774", "-", "Recent File=57616", "-", "E&xit=57665"}));
    const QMenu* view = Frame()->menuBar()->actions().at(1)->menu();
    QCOMPARE(Items(view), QStringList({"&Toolbars and Docking Windows>", "&Status Bar=59393",
                                       "&Application Look>"}));
    // The search uses the text without the ">" that Items adds, since that sign is not part of the
    // action.
    const QMenu* looks = Submenu(view, QStringLiteral("&Application Look"));
    QCOMPARE(Items(looks),
             QStringList({"Windows &2000=210", "Office &XP=211", "&Windows XP=212",
                          "Office 200&3=213", "Visual Studio.NET 200&5=214", "Office 200&7>"}));
    QCOMPARE(Items(Submenu(looks, QStringLiteral("Office 200&7"))),
             QStringList(
                 {"&Blue Style=215", "B&lack Style=216", "&Silver Style=217", "&Aqua Style=218"}));
    const QMenu* help = Frame()->menuBar()->actions().at(2)->menu();
    QCOMPARE(Items(help), QStringList({"&Help Topics=57667", "-", "&About Simulator...=57664"}));

    // The key in a menu text is only shown; what reacts to the keyboard is the action's shortcut
    // list, so it is checked separately.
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
    // A 0 in this list stands for a separator.
    QCOMPARE(bar->Buttons(), QList<int>({57600, 57601, 57603, 0, 57664}));
    QStringList tips;
    QStringList prompts;
    for (const QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            tips << QStringLiteral("-");
        } else if (CommandId(action) != 0) {
            // Actions without a command id are passed over, which leaves the bar's commands. The
            // separator goes into the tips alone, so that list is one entry longer than the
            // prompts.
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
        // The labels are found by object name, which is built from the id: Indicator59137 is the
        // first.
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
    // The actions' state is brought up to date by this call, so the first checks do not depend on
    // when the next update would come.
    Frame()->UpdateCommandUI();
    QVERIFY(enabled(res::kIdFileNew) && enabled(res::kIdFileOpen) && enabled(res::kIdFileSave));

    StartSimulator();
    // This time the update is left to the application itself, so the first check waits and the
    // others can follow at once.
    QTRY_VERIFY(!enabled(res::kIdFileNew));
    QVERIFY(!enabled(res::kIdFileOpen));
    QVERIFY(!enabled(res::kIdFileSave));
    for (int id = res::kIdFileMruFirst; id < res::kIdFileMruFirst + 4; ++id) {
        QVERIFY(!enabled(id));
    }
    // Saving under another name stays possible during a run.
    QVERIFY(enabled(res::kIdFileSaveAs));
    // The handler must refuse as well, not just the greyed action.
    QVERIFY(!m_app->OnUpdateFileNew());
    // Ctrl+N does nothing: the caption would follow a new document.
    QTest::keyClick(Frame(), Qt::Key_N, Qt::ControlModifier);
    // A direct call goes past the disabled action, so the command has to check the state for
    // itself. Had a document been made, the caption would now begin with Untitled.
    m_app->OnFileNew();
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Orvane"));

    StopSimulator();
    QTRY_VERIFY(enabled(res::kIdFileNew));
    QVERIFY(enabled(res::kIdFileOpen) && enabled(res::kIdFileSave));
    // The same key works once the run has ended, which shows that the earlier press had no effect
    // because of the state and not for lack of focus.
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
            // Each line has 19 characters in front of its message; they are cut off so that whole
            // messages can be compared.
            messages << list->item(i)->text().mid(19);
        }
        // Takes what follows the last mark: a mark at index 7 gives the lines from 8 on. Without a
        // mark lastIndexOf gives -1, and the whole list is returned.
        return messages.mid(messages.lastIndexOf(QStringLiteral("mark")) + 1);
    };
    // Lines reach the list some time after they are written, so the count is awaited before the
    // messages are read by index.
    QTRY_COMPARE_WITH_TIMEOUT(messagesAfterMark().size(), 4, kDeadlineMs);
    const QStringList messages = messagesAfterMark();
    // Only the beginning is fixed; the rest of the line can differ between runs.
    QVERIFY2(messages[0].startsWith(QStringLiteral("Opened listening socket ")),
             qPrintable(messages[0]));
    QCOMPARE(messages[1], QStringLiteral("Simulator started"));
    QVERIFY2(messages[2].startsWith(QStringLiteral("Closed listening socket ")),
             qPrintable(messages[2]));
    QCOMPARE(messages[3], QStringLiteral("Simulator stopped"));
}

void MainFrameTest::firstStartUsesLook214AndStoresIt() {
    // Has to happen before Start, where the stored look is read.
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
    // Kept for comparison after the restart: the id alone would not show that the look is applied
    // again.
    const QColor black = QApplication::palette().color(QPalette::Window);
    // Choosing the current look again must leave its mark in place and not switch it off.
    Frame()->CommandAction(216)->trigger();
    QCOMPARE(CheckedLooks(Frame()), QList<int>{216});
    Stop();

    Start();
    QCOMPARE(Frame()->ApplicationLook(), 216);
    QCOMPARE(CheckedLooks(Frame()), QList<int>{216});
    // The palette belongs to the QApplication, which lives through both runs, so the look chosen
    // next has to change it for the comparison at the end to hold.
    QCOMPARE(QApplication::palette().color(QPalette::Window), black);
    Frame()->CommandAction(210)->trigger();
    QCOMPARE(LookStyleName().toLower(), QStringLiteral("windows"));
    QVERIFY(QApplication::palette().color(QPalette::Window) != black);
}

void MainFrameTest::unknownStoredLookIsKeptWithoutARadioMark() {
    // 300 lies outside the range of looks that the menu offers, 210 to 218.
    QSettings().setValue(QStringLiteral("Workspace/ApplicationLook"), 300);
    Start();
    QCOMPARE(Frame()->ApplicationLook(), 300);
    QVERIFY(CheckedLooks(Frame()).isEmpty());
    // The Office 2007 look in its first scheme, blue.
    Frame()->CommandAction(215)->trigger();
    const QColor blue = QApplication::palette().color(QPalette::Window);
    Stop();
    // Has to be stored again, because choosing the blue look has replaced it with 215.
    QSettings().setValue(QStringLiteral("Workspace/ApplicationLook"), 300);
    Start();
    QCOMPARE(QApplication::palette().color(QPalette::Window), blue);
    Stop();
    // Neither the start nor the end of a run may replace the unknown value with that of the look
    // shown in its place.
    QCOMPARE(StoredLook(), 300);
}

void MainFrameTest::closedOutputPaneComesBackFromTheViewMenu() {
    Start();
    // Written before the pane is closed, so that the last check can tell a pane shown again from
    // one built anew with an empty list.
    WriteLog("kept while hidden");
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral(": kept while hidden")), kDeadlineMs);
    COutputWnd* pane = Frame()->OutputPane();
    QCOMPARE(Frame()->dockWidgetArea(pane), Qt::BottomDockWidgetArea);
    pane->close();
    QVERIFY(!pane->isVisible());

    QMenu* toolbars = Frame()->findChild<QMenu*>(QStringLiteral("ToolbarsMenu"));
    QVERIFY(toolbars != nullptr);
    // The menu is filled when it is about to open. It is never opened here, so the signal is sent
    // by hand; without it the entries could be missing.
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
    // The entry switches the pane's visibility, so it must be triggered while the pane is hidden.
    output->trigger();
    QVERIFY(pane->isVisible());
    QVERIFY(LogShows(*m_app, QStringLiteral(": kept while hidden")));
}

void MainFrameTest::workspaceLayoutComesBackAtTheNextStart() {
    Start();
    // Three separate parts of the layout are changed: where the pane is docked, whether the
    // toolbar shows and whether the status bar shows. All three must survive the restart.
    Frame()->addDockWidget(Qt::LeftDockWidgetArea, Frame()->OutputPane());
    Frame()->StandardToolBar()->hide();
    Frame()->CommandAction(res::kIdViewStatusBar)->trigger();
    QVERIFY(!Frame()->statusBar()->isVisible());
    Stop();

    Start();
    QCOMPARE(Frame()->dockWidgetArea(Frame()->OutputPane()), Qt::LeftDockWidgetArea);
    QVERIFY(!Frame()->StandardToolBar()->isVisible());
    QVERIFY(!Frame()->statusBar()->isVisible());
    // The tick in the menu has to agree with the restored status bar, or the next click would seem
    // to do nothing.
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
    // Ids are given in rising order, and 59432 to 59441 are ten, so the eleventh request below
    // gets no bar.
    QCOMPARE(ids.front(), 59432);
    QCOMPARE(ids.back(), 59441);
    QVERIFY(Frame()->CreateUserToolBar(QStringLiteral("Eleventh")) == nullptr);
    // Index 0 is the standard bar, so 1 is "Mine 0" and 2 is "Mine 1", whose id is 59433.
    Frame()->ToolBars().at(1)->AddButton(res::kIdFileSaveAs);
    Frame()->DeleteUserToolBar(Frame()->ToolBars().at(2));
    Stop();

    Start();
    QStringList names;
    for (const CToolBarEx* bar : Frame()->ToolBars()) {
        names << bar->windowTitle();
    }
    // The standard bar and the nine that are left of the user's ten.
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
    // The dialog must not be modal: the trigger above has to return while it is open, and the bars
    // stay usable meanwhile.
    QVERIFY(!dialog->isModal());
    QListWidgetItem* standard = dialog->ToolBarList()->item(0);
    QCOMPARE(standard->text(), QStringLiteral("Standard"));
    // The change takes effect at once, without an OK or Apply.
    standard->setCheckState(Qt::Unchecked);
    QVERIFY(!Frame()->StandardToolBar()->isVisible());
    standard->setCheckState(Qt::Checked);
    QVERIFY(Frame()->StandardToolBar()->isVisible());

    // A command from the menus onto the standard bar.
    QListWidget* commands = dialog->CommandList();
    // The list shows command names without the ampersand of the menu text, so the exact match is
    // made on the plain name.
    const QList<QListWidgetItem*> saveAs =
        commands->findItems(QStringLiteral("Save As..."), Qt::MatchExactly);
    QCOMPARE(saveAs.size(), 1);
    commands->setCurrentItem(saveAs.front());
    dialog->TargetToolBar()->setCurrentIndex(0);
    dialog->OnAddCommand();
    // The new button goes to the end of the bar, after About.
    QCOMPARE(Frame()->StandardToolBar()->Buttons(),
             QList<int>({57600, 57601, 57603, 0, 57664, 57604}));
    dialog->close();
}

void MainFrameTest::customizeButtonRemovesAndRestoresAButton() {
    Start();
    CToolBarEx* bar = Frame()->StandardToolBar();
    QMenu* menu = bar->CustomizeMenu();
    // The menu's entries are made when it is about to open, so the signal has to come before they
    // are read.
    emit menu->aboutToShow();
    QMenu* buttons = menu->actions().at(0)->menu();
    QVERIFY(buttons != nullptr);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Customize..."));
    // Four entries for five places on the bar: the separator has none.
    QCOMPARE(buttons->actions().size(), 4);
    buttons->actions().at(1)->setChecked(false);  // Open
    QCOMPARE(bar->Buttons(), QList<int>({57600, 57603, 0, 57664}));
    buttons->actions().at(1)->setChecked(true);
    // The button returns to its old place between New and Save and is not added at the end.
    QCOMPARE(bar->Buttons(), QList<int>({57600, 57601, 57603, 0, 57664}));
}

void MainFrameTest::disabledControlsLookDisabledInEveryLook_data() {
    QTest::addColumn<int>("look");
    for (int look = res::kIdLookFirst; look <= res::kIdLookLast; ++look) {
        // The row is named after the look's number, as in "look 210", so a failure tells which
        // look is at fault.
        QTest::addRow("look %d", look) << look;
    }
}

// Read from the palette the widget paints with and from the pixels it paints:
// a disabled edit's text must be visibly fainter than an enabled one's, yet
// readable; every text of the look must be readable on its background.
void MainFrameTest::disabledControlsLookDisabledInEveryLook() {
    QFETCH(int, look);
    Start();
    Frame()->OnApplicationLook(look);
    auto* edit = m_app->View()->Controls().Get<QLineEdit>(res::kIdcPmuCount);
    // Taken before the start, which disables the field; the same widget with the same text then
    // gives the picture to compare with.
    const QImage enabledImage = edit->grab().toImage();
    StartSimulator();
    QVERIFY(!edit->isEnabled());
    const QImage disabledImage = edit->grab().toImage();

    const QPalette palette = edit->palette();
    // Each text colour is paired with the background it is drawn on. A new pair added here is
    // checked for both states without further code.
    const struct {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {{QPalette::WindowText, QPalette::Window},
                 {QPalette::Text, QPalette::Base},
                 {QPalette::ButtonText, QPalette::Button},
                 {QPalette::HighlightedText, QPalette::Highlight}};
    for (const auto& pair : pairs) {
        const double active = Contrast(palette.color(QPalette::Active, pair.text),
                                       palette.color(QPalette::Active, pair.background));
        const double disabled = Contrast(palette.color(QPalette::Disabled, pair.text),
                                         palette.color(QPalette::Disabled, pair.background));
        QVERIFY2(active >= 4.5,
                 qPrintable(QStringLiteral("role %1: %2").arg(pair.text).arg(active)));
        QVERIFY2(
            disabled >= 1.8 && disabled < active * 0.7,
            qPrintable(
                QStringLiteral("role %1: %2 against %3").arg(pair.text).arg(disabled).arg(active)));
    }
    // The text pixels of the edit: the one farthest from the base colour.
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // The palette alone does not prove what a style paints, so the strongest text pixel of both
    // pictures is compared as well.
    QVERIFY(Contrast(FarthestFrom(disabledImage, base), base) <
            Contrast(FarthestFrom(enabledImage, base), base));
}

void MainFrameTest::tickStandsOutOnASelectedRowInEveryLook_data() {
    // The rows are the same, one for each look.
    disabledControlsLookDisabledInEveryLook_data();
}

// The customise dialog's list of bars, its row selected: the pixels the tick
// changes must stand out from what they show without it.
void MainFrameTest::tickStandsOutOnASelectedRowInEveryLook() {
    QFETCH(int, look);
    Start();
    Frame()->OnApplicationLook(look);
    Frame()->CommandAction(res::kIdViewCustomize)->trigger();
    auto* dialog = Frame()->findChild<CCustomizeDialog*>();
    QVERIFY(dialog != nullptr);
    QListWidget* bars = dialog->ToolBarList();
    bars->setCurrentRow(0);
    QListWidgetItem* item = bars->item(0);
    const QRect row = bars->visualItemRect(item);
    // A square at the left end of the row, where the tick box is drawn: a row 20 pixels high gives
    // 20 by 20 pixels.
    const QRect indicator(row.left(), row.top(), row.height(), row.height());
    item->setCheckState(Qt::Checked);
    const QImage ticked = bars->viewport()->grab(indicator).toImage();
    // Taking the tick away would hide the toolbar, as the dialog acts on the list's signals. With
    // them blocked only the drawing changes.
    const QSignalBlocker block(bars);
    item->setCheckState(Qt::Unchecked);
    const QImage unticked = bars->viewport()->grab(indicator).toImage();
    // Puts the item back in step with the toolbar, which has stayed visible.
    item->setCheckState(Qt::Checked);
    // The background and the selection are the same in both pictures and give 1; only pixels that
    // the tick changes can raise the value.
    double most = 1;
    for (int y = 0; y < ticked.height(); ++y) {
        for (int x = 0; x < ticked.width(); ++x) {
            most = std::max(most, Contrast(ticked.pixelColor(x, y), unticked.pixelColor(x, y)));
        }
    }
    QVERIFY2(most >= 3, qPrintable(QString::number(most)));
    dialog->close();
}

void MainFrameTest::newToolBarIsShownAndTicked() {
    Start();
    Frame()->CommandAction(res::kIdViewCustomize)->trigger();
    auto* dialog = Frame()->findChild<CCustomizeDialog*>();
    QVERIFY(dialog != nullptr);
    // Has to be set before OnNewToolBar, which does not return until its input dialog is closed.
    // The timer fires inside that dialog's loop.
    QTimer::singleShot(0, this, [] {
        if (auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            ask->setTextValue(QStringLiteral("Mine"));
            ask->accept();
        }
    });
    dialog->OnNewToolBar();
    // The standard bar and the new one.
    QCOMPARE(Frame()->ToolBars().size(), 2);
    QVERIFY(Frame()->ToolBars().at(1)->isVisible());
    // The list has the bars in the same order as ToolBars, so row 1 is the new one.
    const QListWidgetItem* item = dialog->ToolBarList()->item(1);
    QCOMPARE(item->text(), QStringLiteral("Mine"));
    QCOMPARE(item->checkState(), Qt::Checked);
    dialog->close();
}

void MainFrameTest::outputPaneTakesTheHeightTheFormCannotUse() {
    Start();
    const QWidget* form = m_app->View();
    const QWidget* scroller = Frame()->centralWidget();
    const int width = form->sizeHint().width() + 40;
    // The window starts small so that the height added next has to be divided between the form and
    // the pane.
    Frame()->resize(width, 300);  // as small as the panes let it be
    QTRY_VERIFY(Frame()->height() < 600);
    Frame()->resize(width, 1000);
    QTRY_COMPARE(Frame()->height(), 1000);
    // With a form that asks for 500 pixels the pane must be higher than 300; the 200 leave room
    // for the bars, the menu and the frame's other parts.
    QTRY_VERIFY(Frame()->OutputPane()->height() > 1000 - form->sizeHint().height() - 200);
    // The form's area may be higher than the form itself by one scroll bar at most, so no empty
    // strip is left below the form.
    QVERIFY(scroller->height() <=
            form->sizeHint().height() + scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void MainFrameTest::helpShowsTheReadmesUserSections() {
    Start();
    Frame()->CommandAction(res::kIdHelpFinder)->trigger();
    auto* help = Frame()->findChild<CHelpWnd*>();
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    const QString text = help->Browser()->toPlainText();
    QVERIFY(text.contains(QStringLiteral("Headless mode")));
    QVERIFY(text.contains(QStringLiteral("--time-quality")));
    QVERIFY(!text.contains(QStringLiteral("frame_bench")));
    QVERIFY(!text.contains(QStringLiteral("Layout")));
    QVERIFY(m_messages->Texts().isEmpty());

    // A small text shows the rule. Title and introduction stay, Layout and Performance go together
    // with their lines up to the next heading, and More is kept. The "##" line inside the code
    // fence is neither a heading nor the end of the Use section.
    const QString markdown = UserHelpMarkdown(
        QStringLiteral("# Title\nIntro\n![pic](a.png)\n## Use\nuse it\n```\n## not a heading\n```\n"
                       "## Layout\nsources\n## Performance\nfigures\n## More\nmore use"));
    QCOMPARE(markdown,
             QStringLiteral("# Title\nIntro\n![pic](a.png)\n## Use\nuse it\n```\n## not a "
                            "heading\n```\n## More\nmore use"));
    help->close();
}

void MainFrameTest::aboutBoxNamesVersionCopyrightLicenceAndQt() {
    Start();
    QString caption;
    QString text;
    // Set before the trigger, which blocks while the box is open. If some other window or none is
    // active, both strings stay empty and the checks below fail.
    QTimer::singleShot(0, this, [&caption, &text] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (about != nullptr) {
            caption = about->windowTitle();
            if (const auto* label = about->findChild<QLabel*>(QStringLiteral("AboutText"))) {
                text = label->text();
            }
            about->accept();
        }
    });
    Frame()->CommandAction(res::kIdAppAbout)->trigger();
    QCOMPARE(caption, QStringLiteral("About Simulator"));
    QVERIFY2(text.contains(QStringLiteral("<b>Orvane</b> " ORVANE_VERSION)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Copyright")));
    QVERIFY(text.contains(QStringLiteral("Licence")));
    // The first Qt version is the one compiled against, the second the one loaded at run time.
    // They can differ, so the box has to name both.
    QVERIFY(text.contains(QStringLiteral("Qt " QT_VERSION_STR)));
    QVERIFY(text.contains(QString::fromLatin1(qVersion())));
}

void MainFrameTest::fileDialogsOfferDocumentFilesFirst() {
    Start();
    for (const bool forSave : {false, true}) {
        QStringList filters;
        // A single-shot timer fires once, so each round needs its own. It must be set before
        // AskFileName, which waits for the dialog.
        QTimer::singleShot(0, this, [&filters] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                filters = dialog->nameFilters();
                dialog->reject();
            }
        });
        // A rejected dialog gives an empty name, which is how callers learn that nothing was
        // chosen.
        QVERIFY(CSimulatorApp::AskFileName(forSave).isEmpty());
        QCOMPARE(filters, QStringList({"Simulator documents (*.sim)", "All Files (*)"}));
    }
}

void MainFrameTest::documentNamedOnTheCommandLineIsOpened() {
    const QString path = m_profile->Path() + QStringLiteral("/start.sim");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QByteArray::fromHex("01 00 7F 00 00 01 68 12 00 00 69 12 00 00 07 00 00 00 1E 00 00 00 40 "
                            "40 00 00 80 3F 00 00 00 00"));
    file.close();
    // The argument that begins with a hyphen comes first, so the test also shows that an option is
    // not taken for the document's name.
    Start({QStringLiteral("-style=fusion"), path});
    QCOMPARE(m_app->View()->m_nPMUCount, 7);
    // Opening a document at start-up leaves the caption as it is in a start without one, while
    // PathName already gives the file.
    QCOMPARE(Frame()->windowTitle(), QStringLiteral("Orvane"));
    QCOMPARE(m_app->PathName(), QFileInfo(path).absoluteFilePath());
    Stop();

    // A refused file ends the start-up.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same bytes as above, broken off after the tenth, so the document is incomplete.
    file.write(QByteArray::fromHex("01 00 7F 00 00 01 68 12 00 00"));
    file.close();
    // Start cannot be used here, since it expects InitInstance to succeed.
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(!m_app->InitInstance({path}, kFastLog));
    // ExitInstance is called after a refused start as well. The reset that follows keeps cleanup
    // from calling it a second time.
    m_app->ExitInstance(1);
    m_app.reset();
}

// The display thread waits for the user-interface thread at every line, and
// the streaming thread runs: Exit must end both without hanging.
void MainFrameTest::exitWhileStartedAndLinesFlowEndsEveryThread() {
    Start();
    StartSimulator();
    // A thread of its own keeps writing while the user-interface thread is busy with the exit, so
    // lines are still arriving during the shutdown.
    std::thread writer([] {
        for (int i = 0; i < 5000; ++i) {
            WriteLog("flowing " + std::to_string(i));
        }
    });
    // More than 100 lines in the list show that the display is working when Exit comes; an earlier
    // exit might meet an idle log.
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->OutputPane()->LogList()->count() > 100, kDeadlineMs);
    Frame()->CommandAction(res::kIdAppExit)->trigger();
    QVERIFY(!Frame()->isVisible());
    // The exit command itself has to set the quit event, before ExitInstance is called.
    QVERIFY(TheEventLog().QuitEvent().IsSet());
    m_app->ExitInstance();
    // Joined only after ExitInstance, so the writer may still be calling WriteLog while the
    // application ends, and those calls must return too.
    writer.join();
    // The document is gone once ExitInstance has returned, and the global pointer to it must have
    // been cleared with it.
    QVERIFY(m_app->Document() == nullptr);
    QVERIFY(g_pSimulatorDoc == nullptr);
    // With the application gone, the Stop in cleanup finds nothing to do and does not end the run
    // twice.
    m_app.reset();
}

// The generated main makes one QApplication for all the tests in this program, so whatever a look
// sets on it lasts until another look replaces it.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
