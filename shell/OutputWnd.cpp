/*
 * Shows the event log in a dockable tab, where lines can be copied, cleared or saved to a file. A
 * display thread feeds the list through a sink that runs each list operation on the interface
 * thread and waits for it. The interface thread must therefore keep handling events for as long as
 * that thread lives. StopLogThread respects this at shut-down by running a small event loop until
 * the thread has finished.
 */
#include "shell/OutputWnd.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QMenu>
#include <QSaveFile>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include "platform/MessageBox.h"
#include "res/Commands.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"
#include "shell/FileDialog.h"

namespace orvane {

namespace {

constexpr int kIdTabs = 1;
constexpr int kIdLogList = 2;

// How often shut-down looks whether the display thread has ended.
constexpr int kFinishPollMs = 2;

}  // namespace

// The prompt for a file name is held as a callable, with AskLogFileName as the default.
COutputList::COutputList(QWidget* parent) : QListWidget(parent), m_promptLogFile(AskLogFileName) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setProperty("controlId", kIdLogList);
    // The menu's Copy also answers the copy keys while the list has the focus.
    for (QAction* action : ContextMenu()->actions()) {
        if (CommandId(action) == res::kIdEditCopy) {
            action->setShortcutContext(Qt::WidgetShortcut);
            addAction(action);
        }
    }
}

// Built on first use and then kept, so the constructor and each right click work on the same
// actions.
QMenu* COutputList::ContextMenu() {
    if (m_contextMenu != nullptr) {
        return m_contextMenu;
    }
    // The member must be set before FillMenu runs, because the callback uses it as the parent of
    // the actions.
    m_contextMenu = new QMenu(this);
    FillMenu(m_contextMenu, res::OutputPopupTemplate().items,
             [this](const res::MenuItem& item, QMenu*) {
                 QAction* action = MakeCommandAction(item, m_contextMenu);
                 switch (item.nId) {
                     case res::kIdEditCopy:
                         connect(action, &QAction::triggered, this, &COutputList::OnEditCopy);
                         break;
                     case res::kIdEditClear:
                         connect(action, &QAction::triggered, this, &COutputList::OnEditClear);
                         break;
                     case res::kIdViewOutputPane:
                         connect(action, &QAction::triggered, this, &COutputList::HidePane);
                         break;
                     case res::kIdLogSaveAs:
                         connect(action, &QAction::triggered, this, &COutputList::OnSaveLogAs);
                         break;
                     default:
                         break;
                 }
                 return action;
             });
    return m_contextMenu;
}

void COutputList::OnEditCopy() {
    // The current item can be unselected, for example after a Ctrl+click on it. The clipboard then
    // keeps what it had.
    if (const QListWidgetItem* line = currentItem(); line != nullptr && line->isSelected()) {
        QApplication::clipboard()->setText(line->text());
    }
}

// The sink counts lines by asking the list, so the display thread's next count starts from the
// emptied list.
void COutputList::OnEditClear() {
    clear();
}

// The view stays on the newest line unless the user has scrolled away from it
// to read an older one.
void COutputList::AppendLine(const QString& line) {
    const QScrollBar* bar = verticalScrollBar();
    // Read before the line is added, because adding it can raise the maximum. At 80 of 80 the view
    // follows; at 50 of 80 it stays. An unscrollable list has 0 of 0 and follows.
    const bool following = bar->value() >= bar->maximum();
    addItem(line);
    if (following) {
        scrollToBottom();
    }
}

void COutputList::OnSaveLogAs() {
    const QString path = m_promptLogFile();
    QString reason;
    // An empty path means that no file was chosen, and nothing is written or reported.
    if (!path.isEmpty() && !SaveLog(path, &reason)) {
        AfxMessageBox(LoadQString(res::kIdsSaveLogFailed).arg(path, reason).toStdString());
    }
}

bool COutputList::SaveLog(const QString& path, QString* reason) const {
    QByteArray text;
    for (int i = 0; i < count(); ++i) {
        text += item(i)->text().toUtf8();
        text += '\n';
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing file as it was. An empty list gives an empty file and counts as success.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
        return true;
    }
    if (reason != nullptr) {
        *reason = file.errorString();
    }
    return false;
}

QString COutputList::AskLogFileName() {
    return AskFile(QApplication::activeWindow(), true, {}, LoadQString(res::kIdsLogFilters));
}

void COutputList::contextMenuEvent(QContextMenuEvent* event) {
    // Copy's shortcut works only while the list has the focus, so a right click brings the focus
    // here.
    setFocus(Qt::MouseFocusReason);
    QMenu* menu = ContextMenu();
    const bool hasSelection = !selectedItems().isEmpty();
    for (QAction* action : menu->actions()) {
        if (CommandId(action) == res::kIdEditCopy) {
            action->setEnabled(hasSelection);
        }
    }
    menu->popup(event->globalPos());
}

// Each call is carried out by the user-interface thread, which owns the list,
// and the display thread waits until it is done.
class COutputWnd::ListSink final : public LogSink {
  public:
    explicit ListSink(COutputList* list) : m_list(list) {}

    void AppendLine(const std::string& line) override {
        const QString text = QString::fromStdString(line);
        OnListThread([this, &text] { m_list->AppendLine(text); });
    }

    std::size_t LineCount() override {
        std::size_t count = 0;
        OnListThread([this, &count] { count = static_cast<std::size_t>(m_list->count()); });
        return count;
    }

    void DeleteFirstLine() override {
        // takeItem removes the line and hands over its ownership, hence the delete. If the user
        // cleared the list after the thread counted it, takeItem returns null and the delete does
        // nothing.
        OnListThread([this] { delete m_list->takeItem(0); });
    }

  private:
    // Must be called from the display thread only: a blocking call from the list's own thread
    // would wait for itself forever. The wait also keeps the callers' captured references valid
    // while the call runs.
    template <class Call>
    void OnListThread(Call call) {
        QMetaObject::invokeMethod(m_list, call, Qt::BlockingQueuedConnection);
    }

    COutputList* m_list;
};

COutputWnd::COutputWnd(EventLog& log, QWidget* parent, LogThreadTiming timing)
    : QDockWidget(LoadQString(res::kIdsOutputPane), parent),
      m_log(log),
      m_tabs(new QTabWidget(this)),
      m_logList(new COutputList(m_tabs)) {
    setObjectName(QStringLiteral("OutputPane"));
    setProperty("controlId", res::kIdViewOutputPane);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_tabs->setProperty("controlId", kIdTabs);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(false);
    m_tabs->addTab(m_logList, LoadQString(res::kIdsLogTab));
    setWidget(m_tabs);
    // The list only signals the wish to hide; closing is done by the dock widget that holds it.
    connect(m_logList, &COutputList::HidePane, this, &QDockWidget::close);

    // The sink is made before the thread that is given a reference to it, and after the list it
    // writes to.
    m_sink = std::make_unique<ListSink>(m_logList);
    m_hLogThread = std::make_unique<LogDisplayThread>(m_log, *m_sink, timing);
}

// Must end the thread here, while the sink and the list it calls still exist.
COutputWnd::~COutputWnd() {
    StopLogThread();
}

// May be called more than once: the frame calls it on closing and the destructor again, when the
// pointer is already null.
void COutputWnd::StopLogThread() {
    if (!m_hLogThread) {
        return;
    }
    m_log.QuitEvent().Set();
    if (!m_hLogThread->Finished()) {
        // A local loop carries out each list call as soon as it is posted;
        // the timer looks for the thread's end between them.
        QEventLoop serving;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &serving, [this, &serving] {
            if (m_hLogThread->Finished()) {
                serving.quit();
            }
        });
        poll.start(kFinishPollMs);
        // User input is held back, so no click or key can start something new during shut-down.
        // Posted list calls still run, which lets a waiting display thread go on to its end.
        serving.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // By now the thread has finished, so none of its list calls can still be waiting for this
    // thread.
    m_hLogThread->Stop();
    m_hLogThread.reset();
}

}  // namespace orvane
