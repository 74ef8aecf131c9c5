/*
 * Drives a whole simulator window through its File menu and Start button, and checks what station
 * files do to the form, the running document, the saved files, the log and a connected PDC. A
 * fresh profile, message recorder and application are built around each test, and a prompt set on
 * the application returns a path chosen by the test in place of a file dialog. A test typically
 * triggers a command with such a path, reads the form, then starts the stream and reads the
 * document. Saved files are read back with the station loader itself and compared as values, not
 * as text. The window, its listener and the tests share one thread, so checks that depend on the
 * log or a socket wait with the event loop running.
 */
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <sys/socket.h>

#include <memory>

#include "ShellFixture.h"
#include "engine/DocumentFile.h"
#include "engine/Frame.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StationFile.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "res/Dialogs.h"
#include "shell/ScenarioMonitor.h"
#include "shell/StreamWnd.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The macro must expand to a string literal, since it is joined to the text after it. The closing
// slash lets a bare file name be appended.
const QString kExamples = QStringLiteral(ORVANE_SOURCE_DIR "/docs/examples/");

// Reads a station without going through the window, as the reference to compare with. QVERIFY
// cannot be used in a function that returns a value, so a file that does not load ends the whole
// program through qFatal.
StationFile Load(const QString& path) {
    StationFile station;
    std::string error;
    if (!LoadStationFile(path.toStdString(), station, error)) {
        qFatal("%s", error.c_str());
    }
    return station;
}

// Whether something has arrived for pdc, read or not.
bool HasBytes(const PdcClient& pdc) {
    // MSG_PEEK leaves the byte in the queue, so a later ReadFrame still gets the frame from its
    // first byte. MSG_DONTWAIT makes an empty socket return -1 at once, and a connection closed by
    // its peer returns 0; both count as nothing arrived.
    std::uint8_t byte;
    return ::recv(pdc.Handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

// The window opens and saves station files through the File menu, besides
// the 32-byte document file.
class StationFileTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this pair around each test function, and around each row where a slot with the
    // same name plus _data supplies rows.
    void init();
    void cleanup();

    void openedStationFillsTheFormAndRunsAtStart();
    void savedStationReadsBackToTheOpenedOne_data();
    void savedStationReadsBackToTheOpenedOne();
    void thePanelsStreamIsSavedAsTheDefaultStation();
    void aNegativeRateSurvivesTheWindow();
    void aNegativeRateSurvivesADocumentFile();
    void refusedStationIsToldWithItsJsonPath_data();
    void refusedStationIsToldWithItsJsonPath();
    void noStationIsOpenedWhileStarted();
    void stationScenarioPlaysInTheWindow_data();
    void stationScenarioPlaysInTheWindow();

  private:
    QString WriteFile(const QString& name, const QByteArray& content) const;
    void Trigger(int command, const QString& answer);
    QLineEdit* Edit(int id) const { return m_app->View()->Controls().Get<QLineEdit>(id); }
    void Start();

    // Declared in the order they are built, so that implicit destruction would also end the
    // application first and the profile last.
    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
    // What the station file prompt returns next; Trigger sets it before the command runs.
    QString m_answer;
    QList<bool> m_asked;  // forSave of each prompt
};

// The profile comes first because it redirects QSettings, and that has to be in force before the
// application starts up.
void StationFileTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    m_app->SetStationFileNamePrompt([this](bool forSave) {
        m_asked << forSave;
        return m_answer;
    });
    // One test object serves all the tests, so prompts noted by an earlier test would otherwise
    // still be in the list.
    m_asked.clear();
}

// Takes things down in the reverse order of init: the application ends while its settings
// directory still exists, and the directory is removed with the profile. It also runs after a
// failed test.
void StationFileTest::cleanup() {
    m_app.reset();
    m_messages.reset();
    m_profile.reset();
}

// Puts a file in the test's own profile directory, which is deleted with it. The content is
// flushed when the QFile is destroyed on return, so the caller can open the path straight away.
QString StationFileTest::WriteFile(const QString& name, const QByteArray& content) const {
    const QString path = m_profile->Path() + '/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// Runs a menu command as a user would, with answer as the path chosen in the prompt. The command
// states are refreshed first because QAction::trigger does nothing on a disabled action, and the
// state may be stale after a start or stop.
void StationFileTest::Trigger(int command, const QString& answer) {
    m_answer = answer;
    m_app->MainFrame()->UpdateCommandUI();
    m_app->MainFrame()->CommandAction(command)->trigger();
}

// Port 0 lets the system pick a free port, so tests do not collide with a port in use; a client
// asks the listening socket for the real one. The same button stops the stream when clicked again.
void StationFileTest::Start() {
    Edit(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    m_app->View()->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
    QVERIFY(IsStarted(*m_app->Document()));
}

void StationFileTest::openedStationFillsTheFormAndRunsAtStart() {
    Trigger(res::kIdFileOpenStation, kExamples + "substation-2011.json");
    QCOMPARE(m_asked, QList<bool>{false});
    QVERIFY(m_messages->Texts().isEmpty());
    QCOMPARE(Edit(res::kIdcFrameRate)->text(), QStringLiteral("50"));
    QCOMPARE(Edit(res::kIdcPmuCount)->text(), QStringLiteral("2"));
    // The station decides how many PMUs there are, so the count is shown but cannot be edited
    // until File > New.
    QVERIFY(!Edit(res::kIdcPmuCount)->isEnabled());
    QVERIFY(!m_app->View()->Controls().Get<QCheckBox>(res::kIdcUdpUnicast)->isChecked());
    // The sizes of the station's own shapes, not of two panel PMUs.
    QVERIFY(Edit(res::kIdcDataFrameSize)->text() != QString::number(DataFrameSizeFor(2)));
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral("substation-2011.json: 2 PMUs, 2011")),
                             kDeadlineMs);

    Start();
    const CSimulatorDoc& doc = *m_app->Document();
    QCOMPARE(doc.m_arrPMU.size(), std::size_t{2});
    QCOMPARE(StationNameOf(*doc.m_arrPMU[0]), std::string("Riverside 110 kV bay 3"));
    QCOMPARE(int{doc.m_nProtocolVersion}, 2);
    QCOMPARE(int{doc.m_nDataRate}, 50);
    QCOMPARE(Edit(res::kIdcDataFrameSize)->text(),
             QString::number(frame::DataFrameSize(doc.m_arrPMU)));
    // The Stream pane names the version the PDC is served.
    {
        // The client lives only in this block, so it is gone before the stream is stopped below.
        PdcClient pdc(doc.m_pListenSocket->LocalPort());
        QVERIFY(pdc.Connected());
        const QTreeWidgetItem* pdcs = m_app->MainFrame()->StreamPane()->Sessions()->topLevelItem(0);
        // The session row appears only after the window has accepted the connection, which needs
        // the event loop that this wait runs.
        QTRY_COMPARE_WITH_TIMEOUT(pdcs->childCount(), 1, kDeadlineMs);
        QCOMPARE(pdcs->child(0)->text(1), QStringLiteral("2011"));
    }

    // File > New goes back to the panel's own stream.
    m_app->View()->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
    QVERIFY(!IsStarted(*m_app->Document()));
    m_app->MainFrame()->UpdateCommandUI();
    m_app->MainFrame()->CommandAction(res::kIdFileNew)->trigger();
    QVERIFY(m_app->View()->Station() == nullptr);
    QVERIFY(Edit(res::kIdcPmuCount)->isEnabled());
}

void StationFileTest::savedStationReadsBackToTheOpenedOne_data() {
    QTest::addColumn<QString>("example");
    QTest::newRow("2005 panel shape") << QStringLiteral("default-2005.json");
    QTest::newRow("2011 substation") << QStringLiteral("substation-2011.json");
}

void StationFileTest::savedStationReadsBackToTheOpenedOne() {
    QFETCH(QString, example);
    Trigger(res::kIdFileOpenStation, kExamples + example);
    const QString saved = m_profile->Path() + QStringLiteral("/saved.json");
    Trigger(res::kIdFileSaveStationAs, saved);
    QCOMPARE(m_asked, (QList<bool>{false, true}));
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    // Compares the loaded values, so differences in layout or key order between the two files do
    // not matter.
    QVERIFY(Load(saved) == Load(kExamples + example));

    // A rate typed over the station's goes into the file.
    Edit(res::kIdcFrameRate)->setText(QStringLiteral("120"));
    Trigger(res::kIdFileSaveStationAs, saved);
    QCOMPARE(int{Load(saved).dataRate}, 120);
    // Only the rate may differ after the edit; the PMUs still have to be those of the opened
    // station.
    QVERIFY(Load(saved).pmus == Load(kExamples + example).pmus);
}

// With no station open, saving builds one from the form. PMUs are numbered from 1, so with a count
// of 3 the one at index 2 is PMU.003 with ID code 3.
void StationFileTest::thePanelsStreamIsSavedAsTheDefaultStation() {
    const QString saved = m_profile->Path() + QStringLiteral("/panel.json");
    Trigger(res::kIdFileSaveStationAs, saved);
    QVERIFY(Load(saved) == Load(kExamples + "default-2005.json"));
    Edit(res::kIdcPmuCount)->setText(QStringLiteral("3"));
    Trigger(res::kIdFileSaveStationAs, saved);
    const StationFile three = Load(saved);
    QCOMPARE(three.pmus.size(), std::size_t{3});
    QCOMPARE(three.pmus[2].station, std::string("PMU.003"));
    QCOMPARE(int{three.pmus[2].idCode}, 3);
}

// One frame every 5 seconds (DATA_RATE -5) is shown, streamed and saved as
// such, until a rate of frames per second is typed over it.
void StationFileTest::aNegativeRateSurvivesTheWindow() {
    const QString path =
        WriteFile(QStringLiteral("slow.json"),
                  R"({ "rate": -5, "data": "tcp", "pmus": [ { "station": "SLOW", "idcode": 9,)"
                  R"( "phasors": [ { "name": "VA", "kind": "voltage", "component": "A" } ] } ] })");
    Trigger(res::kIdFileOpenStation, path);
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    QCOMPARE(Edit(res::kIdcFrameRate)->text(), QStringLiteral("-5"));
    // Reads the form back into the settings, where the -5 in the rate field becomes 5 seconds per
    // frame.
    QVERIFY(m_app->View()->UpdateData(true));
    QCOMPARE(m_app->View()->Settings().nSecondsPerFrame, 5);

    const QString saved = m_profile->Path() + QStringLiteral("/saved.json");
    Trigger(res::kIdFileSaveStationAs, saved);
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    // The cast reads the 16 bits as signed: 0xFFFB is 65531 unsigned but -5 here.
    QCOMPARE(int{static_cast<std::int16_t>(Load(saved).dataRate)}, -5);
    QVERIFY(Load(saved) == Load(path));

    Start();
    QCOMPARE(int{static_cast<std::int16_t>(m_app->Document()->m_nDataRate.load())}, -5);
    m_app->View()->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
    QVERIFY(!IsStarted(*m_app->Document()));
    // Stopping must leave the rate field as it was, without turning it into a rate of frames per
    // second.
    QCOMPARE(Edit(res::kIdcFrameRate)->text(), QStringLiteral("-5"));

    // A rate typed over it is the form's again.
    Edit(res::kIdcFrameRate)->setText(QStringLiteral("20"));
    Trigger(res::kIdFileSaveStationAs, saved);
    QCOMPARE(int{Load(saved).dataRate}, 20);
    Start();
    QCOMPARE(int{m_app->Document()->m_nDataRate.load()}, 20);
}

// The 32-byte document file keeps DATA_RATE's 16 bits: a station's one frame
// every 5 seconds is saved as -5, opened as -5 and streamed at it.
void StationFileTest::aNegativeRateSurvivesADocumentFile() {
    const QString path =
        WriteFile(QStringLiteral("slow.json"),
                  R"({ "rate": -5, "data": "tcp", "pmus": [ { "station": "SLOW", "idcode": 9,)"
                  R"( "phasors": [ { "name": "VA", "kind": "voltage", "component": "A" } ] } ] })");
    Trigger(res::kIdFileOpenStation, path);
    const QString document = m_profile->Path() + QStringLiteral("/slow.sim");
    // Document files have a prompt of their own, apart from the station one. It refers to the
    // local path, and both the save and the open below ask it.
    m_app->SetFileNamePrompt([&document](bool) { return document; });
    m_app->MainFrame()->CommandAction(res::kIdFileSaveAs)->trigger();
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    QFile saved(document);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.size(), qsizetype{kDocumentFileSize});
    // The rate sits in bytes 18 and 19, low byte first: -5 is 0xFFFB, so fb comes before ff.
    QCOMPARE(bytes.mid(18, 2).toHex(' '), QByteArray("fb ff"));
    // Saving hands the file's values to the document: the rate is not lost there either.
    QCOMPARE(int{static_cast<std::int16_t>(m_app->Document()->m_nDataRate.load())}, -5);

    m_app->MainFrame()->CommandAction(res::kIdFileOpen)->trigger();
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    QCOMPARE(Edit(res::kIdcFrameRate)->text(), QStringLiteral("-5"));
    Start();
    QCOMPARE(int{static_cast<std::int16_t>(m_app->Document()->m_nDataRate.load())}, -5);

    // A PDC reads it in the CFG-2 (IEEE C37.118: DATA_RATE just before CHK).
    PdcClient pdc(m_app->Document()->m_pListenSocket->LocalPort());
    QVERIFY(pdc.Connected());
    QVERIFY(pdc.Send(CommandFrame(1, 5)));
    // The window answers from this thread's event loop, which the wait runs.
    QTRY_VERIFY_WITH_TIMEOUT(HasBytes(pdc), kDeadlineMs);
    // ReadFrame is called only once bytes are there, since a read that blocked this thread would
    // also hold up the window that has to answer.
    const std::vector<std::uint8_t> cfg = pdc.ReadFrame();
    // Keeps both reads below inside the frame; an empty or cut-off answer fails here.
    QVERIFY(cfg.size() >= 6);
    QCOMPARE(int{frame::GetU16(cfg.data())}, int{frame::kSyncConfig2});
    // The checksum takes the last 2 bytes and DATA_RATE the 2 before them, so it starts 4 bytes
    // from the end.
    QCOMPARE(int{static_cast<std::int16_t>(frame::GetU16(&cfg[cfg.size() - 4]))}, -5);
}

// Each fault is the text expected right after the file's path. A place in the file is given as a
// JSON pointer with indices from 0, so /pmus/0/station is the station name of the first PMU.
void StationFileTest::refusedStationIsToldWithItsJsonPath_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    QTest::newRow("not json") << QByteArray("{ \"rate\": ") << QStringLiteral(": not JSON: ");
    QTest::newRow("missing station")
        << QByteArray(R"({ "rate": 30, "pmus": [ { "idcode": 1, "phasors": [] } ] })")
        << QStringLiteral(": /pmus/0/station: missing");
    QTest::newRow("wrong type") << QByteArray(R"({ "rate": "fast", "pmus": [] })")
                                << QStringLiteral(
                                       ": /rate: expected an integer from -32768 to 32767");
    // The window runs one stream; a list of them is a fleet for the headless program.
    QTest::newRow("list of streams")
        << QByteArray(R"({ "streams": [ { "rate": 30, "pmus": [ { "station": "S", "idcode": 1,)"
                      R"( "phasors": [] } ] } ] })")
        << QStringLiteral(": /streams: a list of streams runs as a fleet, headless");
}

void StationFileTest::refusedStationIsToldWithItsJsonPath() {
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    const QString path = WriteFile(QStringLiteral("bad.json"), content);
    // Kept to show that a refused file leaves the form untouched.
    const QString rate = Edit(res::kIdcFrameRate)->text();
    Trigger(res::kIdFileOpenStation, path);
    QCOMPARE(m_messages->Texts().size(), 1);
    const QString message = m_messages->Texts().front();
    // Only the start is compared, because the JSON parser's own wording follows "not JSON: ".
    QVERIFY2(message.startsWith(path + fault), qPrintable(message));
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, message), kDeadlineMs);
    QVERIFY(m_app->View()->Station() == nullptr);
    QCOMPARE(Edit(res::kIdcFrameRate)->text(), rate);
}

void StationFileTest::noStationIsOpenedWhileStarted() {
    Start();
    m_app->MainFrame()->UpdateCommandUI();
    QVERIFY(!m_app->MainFrame()->CommandAction(res::kIdFileOpenStation)->isEnabled());
    QVERIFY(m_app->MainFrame()->CommandAction(res::kIdFileSaveStationAs)->isEnabled());
    // Calls the application directly, past the disabled menu command, so the refusal has to come
    // from OpenStationFile itself.
    QVERIFY(!m_app->OpenStationFile(kExamples + "substation-2011.json"));
    QVERIFY(m_app->View()->Station() == nullptr);
    // The running document still has the panel's single PMU, not the station's two.
    QCOMPARE(m_app->Document()->m_arrPMU.size(), std::size_t{1});
}

void StationFileTest::stationScenarioPlaysInTheWindow_data() {
    QTest::addColumn<bool>("named");  // the station names a scenario file beside it
    QTest::addColumn<int>("events");
    QTest::newRow("held") << false << 2;
    QTest::newRow("named") << true << 1;
}

// The scenario a station file holds or names is loaded with it, read for the
// station's own PMUs, as File > Open Scenario... loads one.
void StationFileTest::stationScenarioPlaysInTheWindow() {
    QFETCH(bool, named);
    QFETCH(int, events);
    // In the held case the scenario is inside the station file, so the monitor and the log name
    // the station file itself.
    QString station = kExamples + "station-with-scenario.json";
    QString shown = station;  // the file the pane names
    if (named) {
        // Both files go into the same directory, and the station gives the bare name trip.json,
        // which is looked up beside the station file.
        shown = WriteFile(
            QStringLiteral("trip.json"),
            R"({"events": [{"at": 1, "kind": "phase-jump", "pmu": 1, "angle_deg": 30}]})");
        station = WriteFile(QStringLiteral("bay7.json"), R"({"rate": 30, "data": "tcp",
            "pmus": [{"station": "BAY 7", "idcode": 7, "phasors": [{"name": "VA", "kind": "voltage", "component": "A"}]}],
            "scenario": "trip.json"})");
    }
    Trigger(res::kIdFileOpenStation, station);
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    const ScenarioStatus status = GetScenarioStatus(*m_app->Document());
    // Checked before setup is followed on the next line.
    QVERIFY(status.loaded);
    QCOMPARE(static_cast<int>(status.setup->scenario.events.size()), events);
    QCOMPARE(m_app->ScenarioMonitor()->Path(), QFileInfo(shown).absoluteFilePath());
    // Opening alone already gives the document the station's PMUs; the stream has not been started
    // here.
    QCOMPARE(m_app->Document()->m_arrPMU.size(), Load(station).pmus.size());
    // The log uses the singular for one event: "trip.json: 1 event", but
    // "station-with-scenario.json: 2 events".
    const QString counted =
        events == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(events);
    QTRY_VERIFY_WITH_TIMEOUT(
        LogShows(*m_app, QStringLiteral("%1: %2").arg(QFileInfo(shown).fileName(), counted)),
        kDeadlineMs);
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(StationFileTest)
#include "StationFileTest.moc"
