/*
 * Builds the application's main window and ties its commands, looks, bars and panes together. One
 * map from command id to action feeds the menus, the toolbars and the update rules, so a change to
 * an action shows wherever it is used. The constructor fixes the order: actions first, because
 * menus, bars and panes look them up, and the event filter last, because it reads the status bar's
 * indicators. After that a timer and the opening of menus refresh command states, Tab is routed
 * through a computed list of stops, and the layout travels between the window and QSettings.
 * Closing ends the log's display thread before the layout is saved.
 */
#include "shell/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QWhatsThis>

#include <algorithm>
#include <string>

#include "res/Commands.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"
#include "shell/CustomizeDialog.h"
#include "shell/HelpWnd.h"
#include "shell/Icons.h"
#include "shell/Looks.h"
#include "shell/OutputWnd.h"
#include "shell/ScenarioWnd.h"
#include "shell/StreamWnd.h"
#include "shell/ToolBarEx.h"
#include "shell/ValuesWnd.h"

namespace orvane {

namespace {

const QString kWorkspace = QStringLiteral("Workspace");
const QString kApplicationLook = QStringLiteral("ApplicationLook");

// The output pane's height on a first start, and room for frame borders and
// scroll bars around the form.
constexpr int kInitialPaneHeight = 160;
constexpr int kFitMargin = 24;
constexpr int kValuesPaneWidth = 520;

// How often the enabled state of the commands is brought up to date.
constexpr int kCommandUpdateMs = 100;

// The toggle of the lock keys in the X11 modifier state that key events carry.
constexpr quint32 kX11LockMask = 0x02;
constexpr quint32 kX11NumLockMask = 0x10;

QList<int> ToList(std::span<const int> ids) {
    return QList<int>(ids.begin(), ids.end());
}

// QSettings stores a list of variants without any registration of stream operators, so button ids
// are wrapped one by one. FromVariantList is the inverse.
QVariantList ToVariantList(const QList<int>& ids) {
    QVariantList list;
    for (const int id : ids) {
        list << id;
    }
    return list;
}

// The order of the buttons is kept. An entry that is not a number becomes 0, as toInt gives 0 on
// failure.
QList<int> FromVariantList(const QVariantList& list) {
    QList<int> ids;
    for (const QVariant& v : list) {
        ids << v.toInt();
    }
    return ids;
}

// The settings group of one bar, so id 7 gives "Workspace/ToolBar-7". LoadWorkspace and
// SaveWorkspace both take the name from here, and must, or stored bars are not found again.
QString ToolBarGroup(int id) {
    return QStringLiteral("Workspace/ToolBar-%1").arg(id);
}

}  // namespace

// The stored look is read straight into its member, and an absent setting gives the default. The
// log is held by reference and must outlive the frame, since the output pane still uses it when it
// is destroyed.
CMainFrame::CMainFrame(EventLog& log, LogThreadTiming logTiming)
    : m_nApplicationLook(
          QSettings().value(kWorkspace + '/' + kApplicationLook, res::kDefaultLook).toInt()),
      m_nOffice2007Scheme(res::kOffice2007Blue),
      m_looks(new QActionGroup(this)),
      m_log(log),
      m_logTiming(logTiming) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(LoadQString(res::kIdsAppTitle));
    setWindowIcon(ApplicationIcon());
    // Runs before any action or pane exists, so that they are created under the right style and
    // palette. The look group is still empty here and the output pane still null; createActions
    // and createDockWindows catch up on both.
    OnApplicationLook(m_nApplicationLook);
    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    createDockWindows();

    auto* updateTimer = new QTimer(this);
    connect(updateTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    updateTimer->start(kCommandUpdateMs);
    // Installed on the application, the filter sees key events whichever widget has the focus. It
    // indexes m_indicators, so createStatusBar must have run.
    qApp->installEventFilter(this);
}

// Ends the watch on the application while the members the filter reads still exist.
CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
}

// Fills m_commands, on which the later creation steps rely: they use at(), which throws for an id
// that was not registered here.
void CMainFrame::createActions() {
    const auto make = [this](const res::MenuItem& item) {
        QAction* action = MakeCommandAction(item, this);
        action->setIcon(CommandIcon(item.nId));
        m_commands[item.nId] = action;
        return action;
    };
    // Popups are walked recursively, which needs a std::function because a lambda cannot call
    // itself by name. The Toolbars and recent-file placeholders are left out, as createMenus makes
    // actions for those itself.
    std::function<void(std::span<const res::MenuItem>)> walk =
        [&](std::span<const res::MenuItem> items) {
            for (const res::MenuItem& item : items) {
                if (item.kind == res::MenuItem::Kind::Popup) {
                    walk(item.items);
                } else if (item.kind == res::MenuItem::Kind::Command &&
                           item.nId != res::kIdViewToolbars && item.nId != res::kIdFileMruFirst) {
                    make(item);
                }
            }
        };
    walk(res::MainMenuTemplate().items);
    // Commands that only keys reach, and the customise command of the bars.
    for (const int id : {res::kIdHelp, res::kIdContextHelp}) {
        // An action in no menu or bar has no widget to make its shortcut live, so these two are
        // added to the frame itself.
        addAction(make(res::MenuItem{res::MenuItem::Kind::Command, {}, id}));
    }
    make(res::MenuItem{res::MenuItem::Kind::Command, res::LoadString(res::kIdsToolBarCustomize),
                       res::kIdViewCustomize});

    for (int id = res::kIdLookFirst; id <= res::kIdLookLast; ++id) {
        QAction* look = m_commands.at(id);
        look->setCheckable(true);
        m_looks->addAction(look);
        connect(look, &QAction::triggered, this, [this, id] { OnApplicationLook(id); });
    }
    // No look has to be ticked: a stored id outside the range leaves them all clear. Choosing the
    // current look again unticks it first, and OnApplicationLook then ticks it once more.
    m_looks->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    OnUpdateApplicationLook();

    // The slots are made once and stay hidden until SetRecentFiles fills them. Each has its own
    // id, counted up from the first, so slot 2 carries kIdFileMruFirst + 2.
    for (int i = 0; i < res::kRecentFileCount; ++i) {
        auto* recent = new QAction(this);
        recent->setData(res::kIdFileMruFirst + i);
        recent->setStatusTip(LoadQString(res::kIdFileMruFirst + i));
        recent->setVisible(false);
        m_recentFiles << recent;
        m_commands[res::kIdFileMruFirst + i] = recent;
    }

    QAction* statusBarToggle = m_commands.at(res::kIdViewStatusBar);
    statusBarToggle->setCheckable(true);
    statusBarToggle->setChecked(true);
    // Connected to toggled rather than triggered, so that LoadWorkspace can show or hide the bar
    // just by setting the tick.
    connect(statusBarToggle, &QAction::toggled, this,
            [this](bool on) { statusBar()->setVisible(on); });
    connect(m_commands.at(res::kIdAppExit), &QAction::triggered, this, &QWidget::close);
    connect(m_commands.at(res::kIdViewCustomize), &QAction::triggered, this,
            &CMainFrame::OnViewCustomize);
    for (const int id : {res::kIdHelpFinder, res::kIdHelp}) {
        connect(m_commands.at(id), &QAction::triggered, this, &CMainFrame::OnHelp);
    }
    // F1 is the Help command's, which has no menu item; Help Topics, which does
    // the same, shows the key in the menu. Its copy of the key acts only in
    // the menu itself, so that F1 in the window is never ambiguous.
    QAction* topics = m_commands.at(res::kIdHelpFinder);
    topics->setShortcuts(ShortcutsFor(res::kIdHelp));
    topics->setShortcutContext(Qt::WidgetShortcut);
    connect(m_commands.at(res::kIdContextHelp), &QAction::triggered, this,
            [] { QWhatsThis::enterWhatsThisMode(); });
}

// Menus reuse the actions of m_commands instead of making their own. The callback makes new ones
// just for the two placeholders, whose contents change at run time.
void CMainFrame::createMenus() {
    menuBar()->setObjectName(QStringLiteral("MenuBar"));
    menuBar()->setProperty("controlId", res::kIdwMenuBar);
    for (const res::MenuItem& top : res::MainMenuTemplate().items) {
        QMenu* menu = menuBar()->addMenu(ResourceText(top.text));
        m_menus << menu;
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        FillMenu(menu, top.items, [this](const res::MenuItem& item, QMenu* into) {
            if (item.nId == res::kIdViewToolbars) {
                // The placeholder's submenu becomes the list of bars and panes.
                into->setObjectName(QStringLiteral("ToolbarsMenu"));
                // Rebuilt at each opening, since user toolbars come and go while the program runs.
                connect(into, &QMenu::aboutToShow, this, [this, into] { FillToolbarsMenu(into); });
                return MakeCommandAction(item, into);
            }
            if (item.nId == res::kIdFileMruFirst) {
                // Recent files go where their greyed placeholder stands.
                m_recentPlaceholder = MakeCommandAction(item, this);
                return m_recentPlaceholder;
            }
            return m_commands.at(item.nId);
        });
    }
    // The first menu of the template is taken to be the File menu.
    QMenu* fileMenu = m_menus.front();
    const QList<QAction*> fileItems = fileMenu->actions();
    // With the placeholder at index 5, the recent files go before the item at index 6. If it is
    // the last item, the null position makes insertActions append them.
    const qsizetype after = fileItems.indexOf(m_recentPlaceholder) + 1;
    fileMenu->insertActions(after < fileItems.size() ? fileItems[after] : nullptr, m_recentFiles);
}

// Borrows the entries of the frame's own popup menu. The toggles belong to their bars and panes
// and the customise command to the frame, so they outlive the borrowed menu.
void CMainFrame::FillToolbarsMenu(QMenu* menu) {
    menu->clear();
    QMenu* panes = createPopupMenu();
    menu->addActions(panes->actions());
    panes->deleteLater();
}

// Serves both the Toolbars submenu and the menu Qt shows on a right click over bars and dock
// titles. The base class returns null when it has no bar or pane to list, and the customise
// command must still be reachable then.
QMenu* CMainFrame::createPopupMenu() {
    QMenu* menu = QMainWindow::createPopupMenu();
    if (menu == nullptr) {
        menu = new QMenu(this);
    }
    menu->addSeparator();
    menu->addAction(m_commands.at(res::kIdViewCustomize));
    return menu;
}

// The bar gets a lookup function instead of actions, so it can turn any command id into an action
// later, when its buttons are changed. The frame is its parent and owns it.
CToolBarEx* CMainFrame::MakeToolBar(int id, const QString& title, QList<int> defaultButtons) {
    auto* bar = new CToolBarEx(
        id, title, std::move(defaultButtons),
        [this](int command) { return CommandAction(command); },
        m_commands.at(res::kIdViewCustomize), this);
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

void CMainFrame::createToolBars() {
    m_toolBar = MakeToolBar(res::kIdwToolBar, LoadQString(res::kIdsToolBarStandard),
                            ToList(res::MainToolBarButtons()));
}

void CMainFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setProperty("controlId", res::kIdwStatusBar);
    // A prompt shown on the bar hides this pane until the prompt is cleared.
    m_messagePane = new QLabel(LoadQString(res::kIdsIdleMessage), bar);
    m_messagePane->setObjectName(QStringLiteral("MessagePane"));
    // The stretch of 1 gives this pane the spare width, which pushes the permanent widgets to the
    // right edge.
    bar->addWidget(m_messagePane, 1);
    m_connectionLight = new QLabel(bar);
    m_connectionLight->setObjectName(QStringLiteral("ConnectionLight"));
    m_connectionLight->setTextFormat(Qt::RichText);
    bar->addPermanentWidget(m_connectionLight);
    // The order matters: eventFilter addresses the Caps indicator as 0 and the Num indicator as 1.
    for (const int id : {res::kIdIndicatorCaps, res::kIdIndicatorNum, res::kIdIndicatorScroll}) {
        auto* indicator = new QLabel(LoadQString(id), bar);
        indicator->setObjectName(QStringLiteral("Indicator%1").arg(id));
        indicator->setProperty("controlId", id);
        indicator->setEnabled(false);
        indicator->setAlignment(Qt::AlignCenter);
        bar->addPermanentWidget(indicator);
        m_indicators << indicator;
    }
}

void CMainFrame::createDockWindows() {
    // Both lower corners go to the bottom area, so the bottom panes span the full width and the
    // values pane ends above them.
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    m_outputPane = new COutputWnd(m_log, this, m_logTiming);
    m_outputPane->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputPane);
    // The look was applied before this pane existed, so its tab style is set here. Later changes
    // of look reach it through OnApplicationLook.
    m_outputPane->Tabs()->setDocumentMode(
        !ResolveLook(m_nApplicationLook, m_nOffice2007Scheme).bThemedTabs);
    // The stream beside the log, the selected PMU's values beside the form.
    m_streamPane = new CStreamWnd(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_streamPane);
    splitDockWidget(m_outputPane, m_streamPane, Qt::Horizontal);
    m_valuesPane = new CValuesWnd(this);
    addDockWidget(Qt::RightDockWidgetArea, m_valuesPane);
    // The scenario's timeline shares the Stream pane's place, one tab away.
    m_scenarioPane = new CScenarioWnd(this);
    tabifyDockWidget(m_streamPane, m_scenarioPane);
    // Tabbing puts the two panes in one place; raising the stream pane makes it the one that shows
    // at first.
    m_streamPane->raise();
}

QAction* CMainFrame::CommandAction(int command) const {
    const auto it = m_commands.find(command);
    return it == m_commands.end() ? nullptr : it->second;
}

// A second rule for the same command replaces the first. The rule must not be empty, as calling an
// empty std::function throws, and it should be quick: the timer alone asks it about ten times a
// second on the interface thread.
void CMainFrame::SetUpdateRule(int command, std::function<bool()> enabled) {
    m_updateRules[command] = std::move(enabled);
}

void CMainFrame::UpdateCommandUI() {
    for (const auto& [command, enabled] : m_updateRules) {
        // A rule may name a command that has no action; it is then skipped.
        if (QAction* action = CommandAction(command)) {
            action->setEnabled(enabled());
        }
    }
    OnUpdateApplicationLook();
    // isVisibleTo asks whether the bar would show if the frame did, so a hidden frame does not
    // untick the command. Setting an unchanged tick emits nothing, so this does not loop back
    // through toggled.
    m_commands.at(res::kIdViewStatusBar)->setChecked(statusBar()->isVisibleTo(this));
}

QList<CToolBarEx*> CMainFrame::ToolBars() const {
    QList<CToolBarEx*> bars{m_toolBar};
    bars << m_userToolBars;
    return bars;
}

// Slots beyond the list are hidden and paths beyond the slots are ignored. An empty list brings
// the greyed placeholder back.
void CMainFrame::SetRecentFiles(const QStringList& paths) {
    for (qsizetype i = 0; i < m_recentFiles.size(); ++i) {
        QAction* recent = m_recentFiles[i];
        const bool used = i < paths.size();
        recent->setVisible(used);
        if (used) {
            // The first slot reads "&1 /data/a.x", which makes the digit its access key. The path
            // is filled in last, so a "%1" inside it is left as it stands.
            recent->setText(
                QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(paths[i])));
        }
    }
    m_recentPlaceholder->setVisible(paths.isEmpty());
}

// Also runs during construction, so it copes with a missing output pane. The id is stored as
// given, even when ResolveLook falls back to the Office 2007 look for it.
void CMainFrame::OnApplicationLook(int id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_nApplicationLook = id;
    const res::LookTemplate& look = ResolveLook(id, m_nOffice2007Scheme);
    ApplyLookToApplication(look);
    if (m_outputPane != nullptr) {
        m_outputPane->Tabs()->setDocumentMode(!look.bThemedTabs);
    }
    OnUpdateApplicationLook();
    update();
    QSettings().setValue(kWorkspace + '/' + kApplicationLook, m_nApplicationLook);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::OnUpdateApplicationLook() {
    for (QAction* look : m_looks->actions()) {
        // setChecked emits toggled but not triggered, so ticking an action here does not apply the
        // look a second time.
        look->setChecked(CommandId(look) == m_nApplicationLook);
    }
}

// Keeps at most one dialog: an open one is found among the children and brought forward. A closed
// one deletes itself, so the next call starts with a fresh dialog.
void CMainFrame::OnViewCustomize() {
    auto* dialog = findChild<CCustomizeDialog*>();
    if (dialog == nullptr) {
        dialog = new CCustomizeDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// A bar the user asks for is shown at once; bars of a stored workspace take
// the visibility that the workspace restores.
CToolBarEx* CMainFrame::CreateUserToolBar(const QString& name) {
    // Takes the lowest free id. With the first and third ids in use, the new bar gets the second,
    // and the id of a deleted bar can be used again at once.
    for (int id = res::kIdwUserToolBarFirst; id <= res::kIdwUserToolBarLast; ++id) {
        if (UserToolBar(id) == nullptr) {
            CToolBarEx* bar = AddUserToolBar(id, name);
            bar->show();
            return bar;
        }
    }
    return nullptr;
}

CToolBarEx* CMainFrame::UserToolBar(int id) const {
    const auto it = std::ranges::find(m_userToolBars, id, &CToolBarEx::Id);
    return it == m_userToolBars.end() ? nullptr : *it;
}

// Starts with no buttons and does not check that the id is free, which is up to the caller. The
// bar is not shown here either.
CToolBarEx* CMainFrame::AddUserToolBar(int id, const QString& name) {
    CToolBarEx* bar = MakeToolBar(id, name, {});
    m_userToolBars << bar;
    return bar;
}

// The standard bar is not in the user list, so passing it has no effect. deleteLater keeps the
// object alive until control is back in the event loop, in case the call came from one of the
// bar's own handlers.
void CMainFrame::DeleteUserToolBar(CToolBarEx* toolBar) {
    if (m_userToolBars.removeAll(toolBar) > 0) {
        removeToolBar(toolBar);
        toolBar->deleteLater();
    }
}

// Walks the menus depth first. Separators, the recent-file entries and the Toolbars submenu are
// left out, since their contents are not fixed commands.
QList<QAction*> CMainFrame::MenuCommands() const {
    QList<QAction*> commands;
    std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
        for (QAction* item : menu->actions()) {
            if (item->menu() != nullptr) {
                if (item->menu()->objectName() != QStringLiteral("ToolbarsMenu")) {
                    walk(item->menu());
                }
            } else if (!item->isSeparator() && item != m_recentPlaceholder &&
                       !m_recentFiles.contains(item)) {
                commands << item;
            }
        }
    };
    for (const QMenu* menu : m_menus) {
        walk(menu);
    }
    return commands;
}

void CMainFrame::OnHelp() {
    auto* help = findChild<CHelpWnd*>();
    if (help == nullptr) {
        help = new CHelpWnd(this);
        help->setAttribute(Qt::WA_DeleteOnClose);
    }
    help->show();
    help->raise();
    help->activateWindow();
}

// The scroll area takes ownership of view. A form 400 high with a 16 pixel scroll bar limits the
// area to 416.
void CMainFrame::SetView(QWidget* view) {
    m_view = view;
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("ViewScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(view);
    // Never taller than the form (and its scroll bar): height the form cannot
    // use goes to the panes below it instead of an empty band.
    scroller->setMaximumHeight(view->sizeHint().height() +
                               style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The form's controls are the stops, not the area that scrolls them.
    scroller->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(scroller);
    FocusFirstFormControl();
}

// The panes are made before the form, and Qt's tab order is the order in
// which widgets are made: Tab takes the form first, in its own order, then
// the panes, and the window opens with the focus on the form's first control.
QList<QWidget*> CMainFrame::TabStops() const {
    QList<QWidget*> stops;
    // The focus chain is a ring, so the walk starts after the frame and ends on reaching it again.
    // The window test leaves out controls of floating panes, which are windows of their own.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        // A compound control's own stop is the field it hands the focus to.
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr &&
            w->window() == this && w->isVisibleTo(this) && w->isEnabled()) {
            stops << w;
        }
    }
    if (m_view != nullptr) {
        // The partition has to be stable to keep the chain order inside both groups. With P for
        // pane and F for form controls, P1 F1 P2 F2 becomes F1 F2 P1 P2.
        std::stable_partition(stops.begin(), stops.end(),
                              [this](const QWidget* w) { return m_view->isAncestorOf(w); });
    }
    return stops;
}

bool CMainFrame::focusNextPrevChild(bool next) {
    const QList<QWidget*> stops = TabStops();
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    // The focus is on something outside the list, or nowhere, so Qt's own order decides. Past this
    // point the list has at least one entry and the modulo below is valid.
    if (at < 0) {
        return QMainWindow::focusNextPrevChild(next);
    }
    // Going back adds size - 1 instead of subtracting 1, so the index never turns negative. With 4
    // stops, back from 0 gives 3 % 4 = 3, and forward from 3 gives 4 % 4 = 0.
    const qsizetype to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CMainFrame::FocusFirstFormControl() {
    const QList<QWidget*> stops = TabStops();
    // TabStops puts form controls first, so a front entry outside the form means the form has no
    // stop, and the focus is left alone. SetView must have set m_view.
    if (!stops.isEmpty() && m_view->isAncestorOf(stops.front())) {
        stops.front()->setFocus(Qt::OtherFocusReason);
    }
}

// A form of 600 by 400 with 80 pixels of bars asks for 600 + 520 + 24 = 1144 by 400 + 80 + 160 +
// 24 = 664. Each dimension is then cut to what the screen offers.
void CMainFrame::FitToForm() {
    const QSize form = m_view != nullptr ? m_view->sizeHint() : QSize();
    const int bars = menuBar()->sizeHint().height() + m_toolBar->sizeHint().height() +
                     statusBar()->sizeHint().height();
    const QSize wanted(form.width() + kValuesPaneWidth + kFitMargin,
                       form.height() + bars + kInitialPaneHeight + kFitMargin);
    resize(screen() != nullptr ? wanted.boundedTo(screen()->availableSize()) : wanted);
    resizeDocks({m_outputPane}, {kInitialPaneHeight}, Qt::Vertical);
    resizeDocks({m_valuesPane}, {kValuesPaneWidth}, Qt::Horizontal);
}

// Call it after SetView, or FitToForm has no form to measure. The toolbars are made first because
// restoreState can only place bars and panes that already exist.
void CMainFrame::LoadWorkspace() {
    QSettings settings;
    for (int id = res::kIdwToolBar; id <= res::kIdwUserToolBarLast; ++id) {
        const QString group = ToolBarGroup(id);
        // The Buttons entry marks a bar as stored. Without it the standard bar keeps its default
        // buttons and a user bar is not made.
        if (!settings.contains(group + QStringLiteral("/Buttons"))) {
            continue;
        }
        const QList<int> buttons =
            FromVariantList(settings.value(group + QStringLiteral("/Buttons")).toList());
        CToolBarEx* bar = m_toolBar;
        if (id != res::kIdwToolBar) {
            // Ids between the standard bar and the first user bar belong to no bar, so a stored
            // entry there is ignored.
            bar =
                id >= res::kIdwUserToolBarFirst
                    ? AddUserToolBar(id, settings.value(group + QStringLiteral("/Name")).toString())
                    : nullptr;
        }
        if (bar != nullptr) {
            bar->SetButtons(buttons);
        }
    }
    // restoreGeometry returns false for the empty array that a first start yields, and the frame
    // is then sized to the form.
    if (!restoreGeometry(settings.value(kWorkspace + QStringLiteral("/Geometry")).toByteArray())) {
        FitToForm();
    }
    restoreState(settings.value(kWorkspace + QStringLiteral("/State")).toByteArray());
    m_commands.at(res::kIdViewStatusBar)
        ->setChecked(settings.value(kWorkspace + QStringLiteral("/StatusBar"), true).toBool());
}

void CMainFrame::SaveWorkspace() {
    QSettings settings;
    settings.setValue(kWorkspace + QStringLiteral("/Geometry"), saveGeometry());
    settings.setValue(kWorkspace + QStringLiteral("/State"), saveState());
    settings.setValue(kWorkspace + QStringLiteral("/StatusBar"), statusBar()->isVisibleTo(this));
    for (int id = res::kIdwUserToolBarFirst; id <= res::kIdwUserToolBarLast; ++id) {
        // Clearing every user group first keeps deleted bars from coming back at the next start.
        // Those that still exist are written again below.
        settings.remove(ToolBarGroup(id));
    }
    for (const CToolBarEx* bar : ToolBars()) {
        const QString group = ToolBarGroup(bar->Id());
        settings.setValue(group + QStringLiteral("/Buttons"), ToVariantList(bar->Buttons()));
        if (bar->IsUserDefined()) {
            settings.setValue(group + QStringLiteral("/Name"), bar->windowTitle());
        }
    }
}

// The log's display thread ends here, while the event loop still runs and
// before the pane can go: it waits for this thread to carry out its calls.
void CMainFrame::closeEvent(QCloseEvent* event) {
    m_log.QuitEvent().Set();
    m_outputPane->StopLogThread();
    SaveWorkspace();
    event->accept();
}

// The lock keys' state only reaches Qt inside the X11 modifier state of key
// events; elsewhere the indicators stay off.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // A state of 0x12 has both bits set and lights both indicators; 0x10 lights just the Num
        // one.
        const quint32 state = static_cast<QKeyEvent*>(event)->nativeModifiers();
        m_indicators[0]->setEnabled((state & kX11LockMask) != 0);
        m_indicators[1]->setEnabled((state & kX11NumLockMask) != 0);
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace orvane
