#pragma once

#include <QDockWidget>
#include <QListWidget>

#include <functional>
#include <memory>

#include "log/EventLog.h"
#include "log/LogSink.h"
#include "log/LogThread.h"

class QTabWidget;

namespace orvane {

// The list of log lines. Its context menu offers Copy (the selected line),
// Clear (every line), Hide (the pane) and Save Log As (every line, to a file).
class COutputList : public QListWidget {
    Q_OBJECT

  public:
    explicit COutputList(QWidget* parent = nullptr);

    void OnEditCopy();
    void OnEditClear();
    void OnSaveLogAs();

    // Adds a line at the end, following it unless the user has scrolled up.
    void AppendLine(const QString& line);
    // Writes every line, one per text line; false when the file could not be
    // written, and then an existing file is left as it was and reason (when
    // given) tells why.
    bool SaveLog(const QString& path, QString* reason = nullptr) const;

    // Asks for the file to save the log in; an empty text cancels. Tests put
    // their own answer in place of the dialog.
    using FileNamePrompt = std::function<QString()>;
    void SetFileNamePrompt(FileNamePrompt prompt) { m_promptLogFile = std::move(prompt); }
    static QString AskLogFileName();

    // The context menu, built on the first request and kept.
    QMenu* ContextMenu();

  signals:
    void HidePane();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QMenu* m_contextMenu = nullptr;
    FileNamePrompt m_promptLogFile;
};

// The docking pane "Output": one "Log" tab whose page is the log list, filled
// by the event log's display thread from the moment the pane is made.
class COutputWnd : public QDockWidget {
    Q_OBJECT

  public:
    explicit COutputWnd(EventLog& log, QWidget* parent = nullptr, LogThreadTiming timing = {});
    ~COutputWnd() override;

    // Ends the display thread before the list can go away. The thread hands
    // each list call to this (the user-interface) thread and waits for it, so
    // this thread keeps carrying those calls out until the thread has seen the
    // quit event, and joins it only then. Call it on the user-interface thread
    // while the event loop still runs; later calls do nothing.
    void StopLogThread();

    COutputList* LogList() const { return m_logList; }
    QTabWidget* Tabs() const { return m_tabs; }

  private:
    class ListSink;

    EventLog& m_log;
    QTabWidget* m_tabs;
    COutputList* m_logList;
    std::unique_ptr<ListSink> m_sink;
    std::unique_ptr<LogDisplayThread> m_hLogThread;
};

}  // namespace orvane
