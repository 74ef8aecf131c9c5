#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "log/LogThread.h"
#include "shell/RecentFileList.h"

namespace orvane {

class CMainFrame;
class CScenarioMonitor;
class CSimulatorDoc;
class CSimulatorView;
class CStreamMonitor;
class QtNotificationLoop;

// The application object: starts the program (the log, the profile, the one
// document, main frame and control panel), carries out the document commands
// (New, Open, Save, Save As, recent files) and About, and ends the program.
class CSimulatorApp {
  public:
    CSimulatorApp();
    ~CSimulatorApp();
    CSimulatorApp(const CSimulatorApp&) = delete;
    CSimulatorApp& operator=(const CSimulatorApp&) = delete;

    // The start-up sequence; false ends the program. arguments are the
    // program's command line without the program name: the first one that is
    // not an option names a document file to open.
    bool InitInstance(const QStringList& arguments, LogThreadTiming logTiming = {});
    // Ends what InitInstance made, in the order that keeps the log's display
    // thread and the streaming thread from outliving what they use; returns
    // the exit code.
    int ExitInstance(int exitCode = 0);

    CMainFrame* MainFrame() const { return m_pMainWnd; }
    CSimulatorView* View() const { return m_pView; }
    CStreamMonitor* Monitor() const { return m_pMonitor; }
    CScenarioMonitor* ScenarioMonitor() const { return m_pScenarioMonitor; }
    CSimulatorDoc* Document() const { return m_pDocument.get(); }

    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnOpenRecentFile(int index);
    void OnFileOpenStation();
    void OnFileSaveStationAs();
    void OnFileOpenScenario();
    void OnAppAbout();
    bool OnUpdateFileNew() const;

    // Reads a document file into the document and the form; false when the
    // file was refused or could not be read, and then nothing has changed.
    bool OpenDocumentFile(const QString& path);
    // A file named on the command line: a document, station or scenario file,
    // told apart by its content, opened as the menu command for its kind
    // opens it; any other is refused, told with the reason. False when it was
    // not opened.
    bool OpenNamedFile(const QString& path);
    // Writes the document file; false when it could not be written.
    bool DoSave(const QString& path);

    // Reads a station file and makes its stream the one the next Start runs;
    // a refused file (told with the JSON path of its fault, in a message and
    // the log) changes nothing. Only while stopped.
    bool OpenStationFile(const QString& path);
    // Writes the stream that Start would run as a station file; false, told
    // in a message and the log, when it cannot.
    bool SaveStationFile(const QString& path);

    const QString& PathName() const { return m_strPathName; }
    const QString& Title() const { return m_strTitle; }
    const QStringList& RecentFiles() const { return m_recentFileList.Paths(); }

    // Asks the user for a file to open (forSave false) or to save under; an
    // empty text cancels. Tests put their own answer in place of the dialog.
    using FileNamePrompt = std::function<QString(bool forSave)>;
    // The prompt of a new application: the file dialog, offering document
    // files first and every file second.
    static QString AskFileName(bool forSave);
    void SetFileNamePrompt(FileNamePrompt prompt) { m_promptFileName = std::move(prompt); }
    // The same for station files, whose dialog offers station files first.
    static QString AskStationFileName(bool forSave);
    void SetStationFileNamePrompt(FileNamePrompt prompt) {
        m_promptStationFileName = std::move(prompt);
    }
    // The same for scenario files, opening in the folder of the last one.
    static QString AskScenarioFileName(bool forSave);
    void SetScenarioFileNamePrompt(FileNamePrompt prompt) {
        m_promptScenarioFileName = std::move(prompt);
    }

  private:
    void ConnectCommands();
    // Gives the document its file (empty for a new document) and the frame
    // its caption.
    void SetPathName(const QString& path);
    bool IsStopped() const;

    std::unique_ptr<QtNotificationLoop> m_pNotificationLoop;
    std::unique_ptr<CSimulatorDoc> m_pDocument;
    CMainFrame* m_pMainWnd = nullptr;  // owns the view
    CSimulatorView* m_pView = nullptr;
    CStreamMonitor* m_pMonitor = nullptr;            // owned by the frame
    CScenarioMonitor* m_pScenarioMonitor = nullptr;  // owned by the frame
    CRecentFileList m_recentFileList;
    QString m_strPathName;
    QString m_strTitle;
    FileNamePrompt m_promptFileName;
    FileNamePrompt m_promptStationFileName;
    FileNamePrompt m_promptScenarioFileName;
};

}  // namespace orvane
