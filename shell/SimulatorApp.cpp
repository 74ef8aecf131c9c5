#include "shell/SimulatorApp.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <string>
#include <vector>

#include "engine/DocumentFile.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "panel/QtNotificationLoop.h"
#include "panel/SimulatorView.h"
#include "platform/MessageBox.h"
#include "res/Commands.h"
#include "res/Strings.h"
#include "shell/AboutDlg.h"
#include "shell/CommandActions.h"
#include "shell/DocumentSerialize.h"
#include "shell/MainFrame.h"
#include "shell/OutputWnd.h"

namespace orvane {

namespace {

const QString kRegistryKey = QStringLiteral("Local AppWizard-Generated Applications");

// The frame title of the document template: its first field.
QString FrameTitle() {
    return LoadQString(res::kIdsDocTemplate).section('\n', 0, 0);
}

QString FileDialog(bool forSave) {
    QWidget* parent = QApplication::activeWindow();
    // No filter and no default extension: every file is offered, and a file
    // is stored under exactly the name given.
    return forSave ? QFileDialog::getSaveFileName(parent) : QFileDialog::getOpenFileName(parent);
}

void ReportFileFailure(int messageId, const QString& path) {
    AfxMessageBox(LoadQString(messageId).arg(path).toStdString());
}

}  // namespace

CSimulatorApp::CSimulatorApp()
    : m_recentFileList(res::kRecentFileCount), m_promptFileName(FileDialog) {}

CSimulatorApp::~CSimulatorApp() {
    ExitInstance();
}

bool CSimulatorApp::InitInstance(const QStringList& arguments, LogThreadTiming logTiming) {
    // The log exists before anything that may write to it; a display thread
    // of an earlier run in this process has left its quit event set.
    TheEventLog().QuitEvent().Reset();

    m_pNotificationLoop = std::make_unique<QtNotificationLoop>();
    SetNotificationLoop(m_pNotificationLoop.get());

    QCoreApplication::setOrganizationName(kRegistryKey);
    QCoreApplication::setApplicationName(LoadQString(res::kIdsAppTitle));
    m_recentFileList.ReadList();

    m_pDocument = std::make_unique<CSimulatorDoc>();
    m_pMainWnd = new CMainFrame(TheEventLog(), logTiming);
    m_pView = new CSimulatorView(m_pMainWnd);
    m_pView->SetDocument(m_pDocument.get());
    m_pMainWnd->SetView(m_pView);
    ConnectCommands();
    m_pMainWnd->SetRecentFiles(m_recentFileList.Paths());
    m_pMainWnd->LoadWorkspace();
    if (!m_pDocument->OnNewDocument()) {
        return false;
    }
    SetPathName({});
    m_pView->OnInitialUpdate();

    const auto named = std::ranges::find_if(
        arguments, [](const QString& argument) { return !argument.startsWith('-'); });
    if (named != arguments.end() && !OpenDocumentFile(*named)) {
        return false;
    }

    m_pMainWnd->show();
    m_pMainWnd->setWindowTitle(LoadQString(res::kIdsCaption));
    return true;
}

int CSimulatorApp::ExitInstance(int exitCode) {
    if (m_pMainWnd != nullptr) {
        // The log's display thread ends before the pane goes. A frame that the
        // user closed has ended it already.
        if (m_pMainWnd->isVisible()) {
            m_pMainWnd->close();
        }
        m_pMainWnd->OutputPane()->StopLogThread();
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
        m_pView = nullptr;
        m_recentFileList.WriteList();
    }
    // Ends the streaming thread and closes the document's sockets while the
    // notification loop they are registered with still exists.
    m_pDocument.reset();
    if (m_pNotificationLoop != nullptr && GetNotificationLoop() == m_pNotificationLoop.get()) {
        SetNotificationLoop(nullptr);
    }
    m_pNotificationLoop.reset();
    return exitCode;
}

void CSimulatorApp::ConnectCommands() {
    CMainFrame* frame = m_pMainWnd;
    const auto on = [frame](int command, auto handler) {
        QObject::connect(frame->CommandAction(command), &QAction::triggered, frame, handler);
    };
    on(res::kIdFileNew, [this] { OnFileNew(); });
    on(res::kIdFileOpen, [this] { OnFileOpen(); });
    on(res::kIdFileSave, [this] { OnFileSave(); });
    on(res::kIdFileSaveAs, [this] { OnFileSaveAs(); });
    on(res::kIdAppAbout, [this] { OnAppAbout(); });
    for (int i = 0; i < res::kRecentFileCount; ++i) {
        on(res::kIdFileMruFirst + i, [this, i] { OnOpenRecentFile(i); });
        frame->SetUpdateRule(res::kIdFileMruFirst + i, [this] { return IsStopped(); });
    }
    frame->SetUpdateRule(res::kIdFileNew, [this] { return OnUpdateFileNew(); });
    frame->SetUpdateRule(res::kIdFileOpen, [this] { return IsStopped(); });
    frame->SetUpdateRule(res::kIdFileSave, [this] { return IsStopped(); });
}

bool CSimulatorApp::IsStopped() const {
    return m_pDocument == nullptr || !IsStarted(*m_pDocument);
}

bool CSimulatorApp::OnUpdateFileNew() const {
    return IsStopped();
}

// The one document is used again: its sockets, PMU set and parameters stay,
// and the form shows its fields anew.
void CSimulatorApp::OnFileNew() {
    if (!OnUpdateFileNew()) {
        return;
    }
    m_pDocument->OnNewDocument();
    SetPathName({});
    m_pView->OnInitialUpdate();
}

void CSimulatorApp::OnFileOpen() {
    if (!IsStopped()) {
        return;
    }
    const QString path = m_promptFileName(false);
    if (!path.isEmpty()) {
        OpenDocumentFile(path);
    }
}

void CSimulatorApp::OnOpenRecentFile(int index) {
    if (!IsStopped() || index >= m_recentFileList.Paths().size()) {
        return;
    }
    if (!OpenDocumentFile(m_recentFileList.Paths()[index])) {
        m_recentFileList.Remove(index);
        m_pMainWnd->SetRecentFiles(m_recentFileList.Paths());
    }
}

void CSimulatorApp::OnFileSave() {
    if (!IsStopped()) {
        return;
    }
    if (m_strPathName.isEmpty()) {
        OnFileSaveAs();
    } else {
        DoSave(m_strPathName);
    }
}

void CSimulatorApp::OnFileSaveAs() {
    const QString path = m_promptFileName(true);
    if (!path.isEmpty()) {
        DoSave(path);
    }
}

void CSimulatorApp::OnAppAbout() {
    CAboutDlg about(m_pMainWnd);
    about.exec();
}

// A file of the wrong version is counted as opened, so the document takes
// its name, though nothing of it is read; an empty file is opened without
// being read at all.
bool CSimulatorApp::OpenDocumentFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportFileFailure(res::kIdsFailedToOpen, path);
        return false;
    }
    const QByteArray content = file.readAll();
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(content.constData()),
        static_cast<std::size_t>(content.size()));
    const DocumentFileResult result = SerializeLoad(bytes, *m_pDocument, *m_pView);
    const std::string message = DocumentFileMessage(result, path.toStdString());
    if (!message.empty()) {
        WriteLog(message);
        AfxMessageBox(message);
    }
    if (result.status == DocumentFileStatus::Truncated ||
        result.status == DocumentFileStatus::ValueOutOfRange) {
        return false;
    }
    SetPathName(path);
    m_pView->OnInitialUpdate();
    return true;
}

bool CSimulatorApp::DoSave(const QString& path) {
    const auto bytes = SerializeStore(*m_pDocument, *m_pView);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        ReportFileFailure(res::kIdsFailedToSave, path);
        return false;
    }
    SetPathName(path);
    return true;
}

void CSimulatorApp::SetPathName(const QString& path) {
    m_strPathName = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    m_strTitle = path.isEmpty() ? LoadQString(res::kIdsUntitled) : QFileInfo(path).fileName();
    if (!path.isEmpty()) {
        m_recentFileList.Add(path);
        m_pMainWnd->SetRecentFiles(m_recentFileList.Paths());
    }
    m_pMainWnd->setWindowTitle(m_strTitle + QStringLiteral(" - ") + FrameTitle());
}

}  // namespace orvane
