// A file named on the command line, as a file manager or a launcher passes
// it: opened as the menu command for its kind opens it, whatever its name,
// or refused with a message that names it and says why.
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <string>

#include "ShellFixture.h"
#include "engine/StationFile.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "shell/ScenarioMonitor.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// ORVANE_SOURCE_DIR has to be a string literal from the build, because it is joined to the path at
// compile time.
const QString kExamples = QStringLiteral(ORVANE_SOURCE_DIR "/docs/examples/");

// Seven PMUs, rate 30: the document file as the panel writes it.
const QByteArray kDocument = QByteArray::fromHex(
    "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 07 00 00 00 1E 00 00 00 40 "
    "40 00 00 80 3F 00 00 00 00");

// A file that cannot be opened reads as empty, so a caller has to check for that before it uses
// the bytes.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs init and cleanup around every data row, so each file meets an app that has opened
// nothing yet.
class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void namedFileOpensAsItsKind_data();
    void namedFileOpensAsItsKind();
    void namedFileOfNoKindIsRefused_data();
    void namedFileOfNoKindIsRefused();

  private:
    QString WriteFile(const QString& name, const QByteArray& content) const;

    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
};

void CommandLineTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
    // InitInstance is left to the tests, since the command line they pass to it is what they
    // examine.
    m_app = std::make_unique<CSimulatorApp>();
}

void CommandLineTest::cleanup() {
    // The app goes first, while the recorder and the profile it was created under still exist.
    m_app.reset();
    m_messages.reset();
    m_profile.reset();
}

QString CommandLineTest::WriteFile(const QString& name, const QByteArray& content) const {
    const QString path = m_profile->Path() + '/' + name;
    QFile file(path);
    // QVERIFY cannot be used in a function that returns a value, so a failed write ends the whole
    // program. The QFile closes and flushes on return, so the app finds the full content when it
    // opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

void CommandLineTest::namedFileOpensAsItsKind_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    const QByteArray station = ReadFile(kExamples + "substation-2011.json");
    const QByteArray scenario = ReadFile(kExamples + "scenarios/freq-step.json");
    // Without this check an example that cannot be read would feed empty content to the rows
    // below.
    QVERIFY(!station.isEmpty() && !scenario.isEmpty());
    QTest::newRow("station file") << station << "bay3.json"
                                  << "station";
    QTest::newRow("station file without extension") << station << "bay3"
                                                    << "station";
    // The name says document and the content says station; the content has to win. The row with
    // start.json is the reverse.
    QTest::newRow("station file named as a document") << station << "bay3.sim"
                                                      << "station";
    QTest::newRow("scenario file") << scenario << "trip.json"
                                   << "scenario";
    QTest::newRow("scenario file without extension") << scenario << "trip"
                                                     << "scenario";
    QTest::newRow("document file") << kDocument << "start.sim"
                                   << "document";
    QTest::newRow("document file named as JSON") << kDocument << "start.json"
                                                 << "document";
}

void CommandLineTest::namedFileOpensAsItsKind() {
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString path = WriteFile(name, content);
    // A Qt option stands before the path and must not be taken for the file to open.
    QVERIFY(m_app->InitInstance({QStringLiteral("-style=fusion"), path}, kFastLog));
    QCOMPARE(m_messages->Texts(), QStringList());
    const CSimulatorView* view = m_app->View();
    if (kind == QStringLiteral("station")) {
        // As File > Open Station File... reads it; the document stays untitled.
        StationFile expected;
        std::string error;
        // The same file is loaded here apart from the app, so the view's station can be compared
        // as a whole and not by a few fields.
        QVERIFY(LoadStationFile(path.toStdString(), expected, error));
        QVERIFY(view->Station() != nullptr);
        QVERIFY(*view->Station() == expected);
        QCOMPARE(m_app->PathName(), QString());
        // The log may fill after InitInstance has returned, so this polls until the deadline.
        QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, name + QStringLiteral(": 2 PMUs, 2011")),
                                 kDeadlineMs);
    } else if (kind == QStringLiteral("scenario")) {
        QCOMPARE(m_app->ScenarioMonitor()->Path(), path);
        QVERIFY(view->Station() == nullptr);
        QCOMPARE(m_app->PathName(), QString());
    } else {
        // 7 is the 07 00 00 00 in kDocument, low byte first. Of the three kinds, only a document
        // gives the app its path name.
        QCOMPARE(view->m_nPMUCount, 7);
        QCOMPARE(m_app->PathName(), QFileInfo(path).absoluteFilePath());
        QVERIFY(view->Station() == nullptr);
        QVERIFY(m_app->ScenarioMonitor()->Path().isEmpty());
    }
}

void CommandLineTest::namedFileOfNoKindIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");  // after "path: "
    // The text is no JSON, and its first two bytes are the letters P and M instead of version 1,
    // so it passes for neither form.
    QTest::newRow("text") << QByteArray("PMU list for bay 3\n") << "bay3.txt"
                          << "not a document, station or scenario file: it is neither a JSON "
                             "object nor a document file (32 bytes, version 1 first)";
    QTest::newRow("JSON of another kind")
        << QByteArray(R"({"name": "bay 3"})") << "bay3.json"
        << "not a document, station or scenario file: its JSON object has no \"pmus\" or "
           "\"streams\" (a station file) and no \"events\" (a scenario file)";
    // A station file with a fault is told as File > Open Station File... tells it.
    QTest::newRow("flawed station")
        << QByteArray(R"({"rate": 30, "pmus": [{"idcode": 1, "phasors": []}]})") << "bay3.json"
        << "/pmus/0/station: missing";
}

// As with a refused document file, the program does not start.
void CommandLineTest::namedFileOfNoKindIsRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, why);
    const QString path = WriteFile(name, content);
    QVERIFY(!m_app->InitInstance({path}, kFastLog));
    // The list has to hold exactly one message, so a refusal told twice fails as well.
    QCOMPARE(m_messages->Texts(), QStringList{path + QStringLiteral(": ") + why});
    QVERIFY(m_app->View()->Station() == nullptr);
    QCOMPARE(m_app->PathName(), QString());
    m_app->ExitInstance(1);
}

// The class is declared in this .cpp, so its moc output has to be included after it; without that
// the Q_OBJECT members would not link.
QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
