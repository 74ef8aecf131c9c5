#include "shell/SimulatorApp.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>

#include <string>
#include <vector>

#include "engine/DocumentFile.h"
#include "engine/FileKind.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StationFile.h"
#include "log/EventLog.h"
#include "panel/QtNotificationLoop.h"
#include "panel/SimulatorView.h"
#include "platform/MessageBox.h"
#include "res/Commands.h"
#include "res/Strings.h"
#include "shell/AboutDlg.h"
#include "shell/CommandActions.h"
#include "shell/DocumentSerialize.h"
#include "shell/FileDialog.h"
#include "shell/MainFrame.h"
#include "shell/OutputWnd.h"
#include "shell/ScenarioMonitor.h"
#include "shell/ScenarioWnd.h"
#include "shell/StreamMonitor.h"
#include "shell/StreamWnd.h"

namespace orvane {

namespace {

const QString kRegistryKey = QStringLiteral("Local AppWizard-Generated Applications");
// Beside the document file, which keeps its 32 bytes: the PDC limit of the next Start.
const QString kMaxPdcsKey = QStringLiteral("Stream/MaxPdcs");

// The frame title of the document template: its first field.
QString FrameTitle() {
    return LoadQString(res::kIdsDocTemplate).section('\n', 0, 0);
}

}  // namespace

// A name typed without an extension gets the chosen filter's; with "All
// Files (*)" it is stored under exactly the name given.
QString CSimulatorApp::AskFileName(bool forSave) {
    return AskFile(QApplication::activeWindow(), forSave, {},
                   LoadQString(res::kIdsDocumentFilters));
}

QString CSimulatorApp::AskStationFileName(bool forSave) {
    return AskFile(QApplication::activeWindow(), forSave, {}, LoadQString(res::kIdsStationFilters));
}

QString CSimulatorApp::AskScenarioFileName(bool forSave) {
    const QString last = QSettings().value(CScenarioMonitor::kLastPathKey).toString();
    return AskFile(QApplication::activeWindow(), forSave, last,
                   LoadQString(res::kIdsScenarioFilters));
}

namespace {

void ReportFileFailure(int messageId, const QString& path, const QString& reason) {
    AfxMessageBox(LoadQString(messageId).arg(path, reason).toStdString());
}

// Told both ways: the message goes away, the log stays.
void ReportAndLog(const std::string& message) {
    WriteLog(message);
    AfxMessageBox(message);
}

}  // namespace

CSimulatorApp::CSimulatorApp()
    : m_recentFileList(res::kRecentFileCount),
      m_promptFileName(AskFileName),
      m_promptStationFileName(AskStationFileName),
      m_promptScenarioFileName(AskScenarioFileName) {}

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
    m_pMonitor = new CStreamMonitor(
        *m_pDocument, *m_pMainWnd->StreamPane(), *m_pMainWnd->ValuesPane(),
        *m_pMainWnd->ConnectionLight(),
        [view = m_pView] { return view->m_ctrlPMUList->currentIndex(); }, m_pMainWnd);
    QSpinBox* maxPdcs = m_pMainWnd->StreamPane()->MaxPdcsBox();
    maxPdcs->setValue(QSettings().value(kMaxPdcsKey, 1).toInt());  // the box keeps its range
    m_pView->m_nMaxPdcs = maxPdcs->value();
    // A scenario that replays values into the PMUs of a stopped simulator is
    // read for the PMU set the next Start runs, made as the form's Create does.
    m_pScenarioMonitor = new CScenarioMonitor(
        *m_pDocument, *m_pMainWnd->ScenarioPane(),
        [view = m_pView] {
            if (!view->UpdateData(true)) {
                return false;
            }
            view->OnBnClickedCreate();
            return true;
        },
        m_pMainWnd);
    QObject::connect(m_pMainWnd->ScenarioPane(), &CScenarioWnd::openRequested, m_pMainWnd,
                     [this] { OnFileOpenScenario(); });
    QObject::connect(maxPdcs, &QSpinBox::valueChanged, m_pMainWnd, [view = m_pView](int count) {
        view->m_nMaxPdcs = count;
        QSettings().setValue(kMaxPdcsKey, count);
    });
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
    if (named != arguments.end() && !OpenNamedFile(*named)) {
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
        m_pMonitor = nullptr;
        m_pScenarioMonitor = nullptr;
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
    on(res::kIdFileOpenStation, [this] { OnFileOpenStation(); });
    on(res::kIdFileSaveStationAs, [this] { OnFileSaveStationAs(); });
    on(res::kIdFileOpenScenario, [this] { OnFileOpenScenario(); });
    on(res::kIdFileClearScenario, [this] { m_pScenarioMonitor->Clear(); });
    on(res::kIdAppAbout, [this] { OnAppAbout(); });
    for (int i = 0; i < res::kRecentFileCount; ++i) {
        on(res::kIdFileMruFirst + i, [this, i] { OnOpenRecentFile(i); });
        frame->SetUpdateRule(res::kIdFileMruFirst + i, [this] { return IsStopped(); });
    }
    frame->SetUpdateRule(res::kIdFileNew, [this] { return OnUpdateFileNew(); });
    frame->SetUpdateRule(res::kIdFileOpen, [this] { return IsStopped(); });
    frame->SetUpdateRule(res::kIdFileSave, [this] { return IsStopped(); });
    frame->SetUpdateRule(res::kIdFileOpenStation, [this] { return IsStopped(); });
    frame->SetUpdateRule(res::kIdFileClearScenario,
                         [this] { return GetScenarioStatus(*m_pDocument).loaded; });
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
    m_pMainWnd->ScenarioPane()->ShowFireError({});
    m_pView->SetStation(nullptr);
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

// A started stream keeps running as it is: its PMU set is not swapped under a PDC.
void CSimulatorApp::OnFileOpenStation() {
    if (!IsStopped()) {
        return;
    }
    const QString path = m_promptStationFileName(false);
    if (!path.isEmpty()) {
        OpenStationFile(path);
    }
}

// Started or not: the stream plays the scenario from its next frame.
void CSimulatorApp::OnFileOpenScenario() {
    const QString path = m_promptScenarioFileName(false);
    if (!path.isEmpty()) {
        m_pScenarioMonitor->Open(path);
    }
}

void CSimulatorApp::OnFileSaveStationAs() {
    const QString path = m_promptStationFileName(true);
    if (!path.isEmpty()) {
        SaveStationFile(path);
    }
}

bool CSimulatorApp::OpenStationFile(const QString& path) {
    if (!IsStopped()) {
        return false;
    }
    auto station = std::make_shared<StationFile>();
    std::string error;
    if (!LoadStationFile(path.toStdString(), *station, error)) {
        ReportAndLog(error);
        return false;
    }
    // The window runs one stream: a fleet's top level may have no PMUs at all.
    if (!station->streams.empty()) {
        ReportAndLog(LoadQString(res::kIdsStationFleet).arg(path).toStdString());
        return false;
    }
    const std::size_t count = station->pmus.size();
    const char* protocol = station->version == frame::kVersion ? "2005" : "2011";
    const std::optional<StationScenario> scenario = station->scenario;
    m_pView->SetStation(std::move(station));
    WriteLog("Opened station file " + path.toStdString() + ": " + std::to_string(count) +
             (count == 1 ? " PMU, " : " PMUs, ") + protocol);
    // A scenario that cannot be read is told and leaves the station open, its
    // PMUs playing the output signals.
    if (scenario) {
        m_pScenarioMonitor->OpenStation(*scenario, path);
    }
    return true;
}

bool CSimulatorApp::SaveStationFile(const QString& path) {
    // The prompt of a field that cannot be read has been shown.
    if (!m_pView->UpdateData(true)) {
        return false;
    }
    StationFile station;
    std::string error;
    if (!StationOf(m_pView->Settings(), station, error)) {
        ReportAndLog(LoadQString(res::kIdsStationRefused)
                         .arg(path, QString::fromStdString(error))
                         .toStdString());
        return false;
    }
    const std::string text = WriteStationFile(station);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        ReportAndLog(
            LoadQString(res::kIdsStationSaveFailed).arg(path, file.errorString()).toStdString());
        return false;
    }
    return true;
}

void CSimulatorApp::OnAppAbout() {
    CAboutDlg about(m_pMainWnd);
    about.exec();
}

// A refused file (wrong version, cut short, a value out of range) leaves the
// document as it was, its name included, so that Save never writes over it.
// An empty file is opened without being read at all.
bool CSimulatorApp::OpenDocumentFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportFileFailure(res::kIdsFailedToOpen, path, file.errorString());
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
    if (result.status != DocumentFileStatus::Loaded && result.status != DocumentFileStatus::Empty) {
        return false;
    }
    // A document file describes the panel's own stream; a loaded one has
    // dropped the station already.
    if (result.status == DocumentFileStatus::Empty) {
        m_pView->SetStation(nullptr);
    }
    SetPathName(path);
    m_pView->OnInitialUpdate();
    return true;
}

// A file manager or a launcher passes whatever file was chosen, named as it
// may be: its content says what it is. One that cannot be read is left to the
// document reader, which says so as File > Open would.
bool CSimulatorApp::OpenNamedFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return OpenDocumentFile(path);
    }
    const QByteArray content = file.readAll();
    file.close();
    const FileKindResult kind = KindOfFile(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.constData()),
                                      static_cast<std::size_t>(content.size())));
    switch (kind.kind) {
        case FileKind::Document:
            return OpenDocumentFile(path);
        case FileKind::Station:
            return OpenStationFile(path);
        case FileKind::Scenario:
            return m_pScenarioMonitor->Open(path);
        case FileKind::Unknown:
            break;
    }
    ReportAndLog(LoadQString(res::kIdsUnknownFileKind)
                     .arg(path, QString::fromStdString(kind.strWhy))
                     .toStdString());
    return false;
}

bool CSimulatorApp::DoSave(const QString& path) {
    const auto bytes = SerializeStore(*m_pDocument, *m_pView);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        ReportFileFailure(res::kIdsFailedToSave, path, file.errorString());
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
