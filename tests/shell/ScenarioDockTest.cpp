#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "ShellFixture.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "panel/FrameValues.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "res/Dialogs.h"
#include "res/Looks.h"
#include "shell/Looks.h"
#include "shell/ScenarioMonitor.h"
#include "shell/ScenarioStrip.h"
#include "shell/ScenarioWnd.h"
#include "shell/StreamWnd.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::uint16_t kDataOn = 2;
constexpr double kNominalHz = 60.0;

const QString kExamples = QStringLiteral(ORVANE_SOURCE_DIR "/docs/examples/scenarios/");

// One row as "at | kind | PMUs | values | state".
QStringList Rows(const CScenarioWnd* pane) {
    QStringList rows;
    const QTreeWidget* events = pane->Events();
    for (int i = 0; i < events->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < events->columnCount(); ++column) {
            cells << events->topLevelItem(i)->text(column);
        }
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The next frame when one has begun to arrive, else nothing. Once its first
// byte is there the rest is waited for, so a slow machine never leaves half a
// frame read and the stream out of step.
std::vector<std::uint8_t> NextFrame(PdcClient& pdc) {
    constexpr int kIdleMs = 20;
    constexpr int kRestMs = 5000;
    std::vector<std::uint8_t> bytes = pdc.Read(1, kIdleMs);
    if (bytes.empty()) {
        return {};
    }
    const std::vector<std::uint8_t> head = pdc.Read(3, kRestMs);
    bytes.insert(bytes.end(), head.begin(), head.end());
    if (bytes.size() < 4 || frame::GetU16(&bytes[2]) < 4) {
        return {};
    }
    const std::vector<std::uint8_t> rest = pdc.Read(frame::GetU16(&bytes[2]) - 4u, kRestMs);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Reads every frame the PDC has waiting; true when one of them is a data frame
// whose first PMU reports FREQ at hz.
bool ReceivesFrequency(PdcClient& pdc, double hz) {
    bool seen = false;
    for (std::vector<std::uint8_t> bytes = NextFrame(pdc); !bytes.empty(); bytes = NextFrame(pdc)) {
        if (frame::GetU16(bytes.data()) != frame::kSyncData) {
            continue;
        }
        const auto values = DecodeDataFrame(bytes, frame::kCreateShape);
        seen = seen ||
               (values && !values->pmus.empty() && std::abs(values->pmus[0].fFreq - hz) < 1e-4);
    }
    return seen;
}

}  // namespace

// The Scenario pane: a scenario opened from the File menu or the pane, its
// events in time order marked as they fire, events fired by hand.
class ScenarioDockTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void openedScenarioShowsItsEventsInTimeOrder_data();
    void openedScenarioShowsItsEventsInTimeOrder();
    void refusedScenarioChangesNothing_data();
    void refusedScenarioChangesNothing();
    void eventFiredByHandReachesThePdcAndIsMarkedFired();
    void tcpWriteFaultsAreRefusedWhereDataGoesByUdp();
    void refusedEventIsForgottenWithTheScenario_data();
    void refusedEventIsForgottenWithTheScenario();
    void openedScenarioComesToTheFront();
    void firedAndPendingMarksAreToldApartInEveryLook_data();
    void firedAndPendingMarksAreToldApartInEveryLook();

  private:
    QString WriteFile(const QString& name, const QByteArray& content) const;
    void Open(const QString& path);
    CScenarioWnd* Pane() const { return m_app->MainFrame()->ScenarioPane(); }

    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
    QString m_answer;
};

void ScenarioDockTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    m_app->SetScenarioFileNamePrompt([this](bool) { return m_answer; });
}

void ScenarioDockTest::cleanup() {
    m_app.reset();
    m_messages.reset();
    m_profile.reset();
}

QString ScenarioDockTest::WriteFile(const QString& name, const QByteArray& content) const {
    const QString path = m_profile->Path() + '/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// Through the pane's own button, as the File menu's item does the same.
void ScenarioDockTest::Open(const QString& path) {
    m_answer = path;
    Pane()->OpenButton()->click();
}

void ScenarioDockTest::openedScenarioShowsItsEventsInTimeOrder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // empty: the file is an example
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("out of order, UTC already past")
        << QStringLiteral("lab.json") << QByteArray(R"({"seed": 7, "events": [
               {"at": 20, "kind": "drop", "pmu": [1, 3], "count": 2},
               {"at": 5.5, "kind": "freq-step", "pmu": "all", "delta_hz": 0.2},
               {"utc": "2001-02-03T04:05:06.250Z", "kind": "bad-crc", "pmu": 2}]})")
        << QStringList{
               "2001-02-03T04:05:06.250Z | bad-crc | 2 | 1 report | pending",
               "5.5 s | freq-step | all | +0.2 Hz | pending",
               "20 s | drop | 1, 3 | 2 reports | pending",
           };
    QTest::newRow("stat-burst example")
        << kExamples + "stat-burst.json" << QByteArray()
        << QStringList{"15 s | stat-burst | 2 | STAT | 0x8800, 30 reports | pending"};
    QTest::newRow("replay example, read for the panel's PMU")
        << kExamples + "replay.json" << QByteArray() << QStringList{};
}

void ScenarioDockTest::openedScenarioShowsItsEventsInTimeOrder() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    const QString path = content.isEmpty() ? file : WriteFile(file, content);
    m_app->MainFrame()->UpdateCommandUI();
    QVERIFY(!m_app->MainFrame()->CommandAction(res::kIdFileClearScenario)->isEnabled());
    m_answer = path;
    m_app->MainFrame()->CommandAction(res::kIdFileOpenScenario)->trigger();
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));

    QCOMPARE(Rows(Pane()), rows);
    QCOMPARE(Pane()->Strip()->Marks().size(), static_cast<std::size_t>(rows.size()));
    QCOMPARE(Pane()->Strip()->Fired(), std::size_t{0});
    const QString name = path.section('/', -1);
    const QString events =
        rows.size() == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(rows.size());
    QVERIFY2(Pane()->StatusLabel()->text().startsWith(QStringLiteral("%1: %2").arg(name, events)),
             qPrintable(Pane()->StatusLabel()->text()));
    QVERIFY(GetScenarioStatus(*m_app->Document()).loaded);
    QCOMPARE(QSettings().value(CScenarioMonitor::kLastPathKey).toString(), path);
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral("%1: %2").arg(name, events)),
                             kDeadlineMs);
    // The document file keeps its 32 bytes: the scenario is not in it.
    const QString document = m_profile->Path() + QStringLiteral("/settings.sim");
    QVERIFY(m_app->DoSave(document));
    QCOMPARE(QFile(document).size(), 32);

    m_app->MainFrame()->UpdateCommandUI();
    QVERIFY(m_app->MainFrame()->CommandAction(res::kIdFileClearScenario)->isEnabled());
    m_app->MainFrame()->CommandAction(res::kIdFileClearScenario)->trigger();
    QVERIFY(!GetScenarioStatus(*m_app->Document()).loaded);
    QCOMPARE(Pane()->Events()->topLevelItemCount(), 0);
    QVERIFY(Pane()->Strip()->Marks().empty());
    QCOMPARE(Pane()->StatusLabel()->text(), QStringLiteral("No scenario loaded"));
}

void ScenarioDockTest::refusedScenarioChangesNothing_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<QString>("fault");       // what follows "path: "
    QTest::newRow("no such file") << QByteArray() << QString();
    QTest::newRow("not JSON") << QByteArray("{\"events\": [}")
                              << QStringLiteral("not valid JSON: parse error at line 1, column 13");
    QTest::newRow("wrong type")
        << QByteArray(R"({"events": [{"at": 1, "kind": "freq-step", "pmu": 1, "delta_hz": "up"}]})")
        << QStringLiteral("/events/0/delta_hz: expected a number, found a string");
    QTest::newRow("replay past the PMU set")
        << QByteArray(R"({"events": [], "replay": [{"pmu": 5, "file": "values.csv"}]})")
        << QStringLiteral("/replay/0/pmu: there is no PMU 5 (the stream has 1)");
}

void ScenarioDockTest::refusedScenarioChangesNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    const QString good = kExamples + "freq-step.json";
    Open(good);
    const auto before = GetScenarioStatus(*m_app->Document()).setup;
    QVERIFY(before != nullptr);
    const QStringList rows = Rows(Pane());
    QCOMPARE(rows.size(), 1);

    const QString path = content.isEmpty() ? m_profile->Path() + QStringLiteral("/gone.json")
                                           : WriteFile(QStringLiteral("bad.json"), content);
    Open(path);
    QCOMPARE(m_messages->Texts().size(), 1);
    const QString message = m_messages->Texts().front();
    QVERIFY2(message.startsWith(path + QStringLiteral(": ") + fault), qPrintable(message));
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, message), kDeadlineMs);
    QVERIFY(GetScenarioStatus(*m_app->Document()).setup == before);
    QCOMPARE(m_app->ScenarioMonitor()->Path(), good);
    QCOMPARE(QSettings().value(CScenarioMonitor::kLastPathKey).toString(), good);
    m_app->ScenarioMonitor()->Refresh();
    QCOMPARE(Rows(Pane()), rows);
}

void ScenarioDockTest::eventFiredByHandReachesThePdcAndIsMarkedFired() {
    Open(WriteFile(QStringLiteral("late.json"),
                   R"({"events": [{"at": 600, "kind": "drop", "pmu": 1}]})"));
    CSimulatorView* view = m_app->View();
    view->Controls().Get<QLineEdit>(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    view->Controls().Get<QCheckBox>(res::kIdcUdpUnicast)->setChecked(false);
    view->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
    CSimulatorDoc& doc = *m_app->Document();
    QVERIFY(IsStarted(doc));
    PdcClient pdc(doc.m_pListenSocket->LocalPort());
    QVERIFY(pdc.Connected());
    QVERIFY(pdc.Send(CommandFrame(1, kDataOn)));
    QTRY_VERIFY_WITH_TIMEOUT(ReceivesFrequency(pdc, kNominalHz), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        Pane()->StatusLabel()->text().startsWith(QStringLiteral("late.json: 0 of 1 event fired")),
        kDeadlineMs);

    // Words the event command does not take: nothing is fired.
    QLineEdit* edit = Pane()->FireEdit();
    edit->setText(QStringLiteral("freq-step 1 fast"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(Pane()->FireError()->isVisibleTo(Pane()));
    const QString refused = Pane()->FireError()->text();
    QVERIFY2(refused.startsWith(QStringLiteral("Event not fired: ")) && refused.contains("fast"),
             qPrintable(refused));
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, refused), kDeadlineMs);
    QCOMPARE(edit->text(), QStringLiteral("freq-step 1 fast"));
    QVERIFY(GetScenarioStatus(doc).queued.empty());

    edit->setText(QStringLiteral("freq-step 1 +0.25"));
    Pane()->FireButton()->click();
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!Pane()->FireError()->isVisibleTo(Pane()));
    QTRY_VERIFY_WITH_TIMEOUT(ReceivesFrequency(pdc, kNominalHz + 0.25), kDeadlineMs);
    // Fired by hand before the scenario's own event at 600 s; the row waits
    // for a frame to place it, then shows it fired.
    QTRY_VERIFY_WITH_TIMEOUT(Rows(Pane()).value(0).endsWith(
                                 QStringLiteral(" | freq-step | 1 | +0.25 Hz | fired by hand")),
                             kDeadlineMs);
    const QStringList rows = Rows(Pane());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1], QStringLiteral("600 s | drop | 1 | 1 report | pending"));
    QCOMPARE(Pane()->Strip()->Fired(), std::size_t{1});
    QVERIFY(Pane()->Strip()->Marks()[0].byHand);
    QTRY_VERIFY_WITH_TIMEOUT(
        Pane()->StatusLabel()->text().startsWith(QStringLiteral("late.json: 1 of 2 events fired")),
        kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        LogShows(*m_app, QStringLiteral("Scenario: freq-step on PMU 1 (+0.25 Hz)")), kDeadlineMs);

    // Opened while started, a scenario's timeline begins at the stream's next
    // frame, without the events fired by hand for the one before.
    Open(kExamples + "freq-step.json");
    QVERIFY(m_messages->Texts().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(Pane()->StatusLabel()->text().startsWith(
                                 QStringLiteral("freq-step.json: 0 of 1 event fired")),
                             kDeadlineMs);
    QCOMPARE(Rows(Pane()), QStringList{"10 s | freq-step | all | +0.2 Hz | pending"});

    // Cleared, the stream plays the output signals and nothing can be fired.
    Pane()->ClearButton()->click();
    QVERIFY(!GetScenarioStatus(doc).loaded);
    QCOMPARE(Pane()->Events()->topLevelItemCount(), 0);
    edit->setText(QStringLiteral("freq-step 1 +0.25"));
    Pane()->FireButton()->click();
    QCOMPARE(Pane()->FireError()->text(), QStringLiteral("Event not fired: no scenario is loaded"));
    view->Controls().Get<QAbstractButton>(res::kIdcStart)->click();
    QVERIFY(!IsStarted(doc));
}

// coalesce and split shape the writes on a PDC's TCP connection: on a stream
// that sends by UDP the window refuses them as it refuses a file it cannot
// load, whether the file is opened while started, the stream is started with
// it, or the event is fired by hand.
void ScenarioDockTest::tcpWriteFaultsAreRefusedWhereDataGoesByUdp() {
    const QString reason = QStringLiteral(
        "needs the data frames on the PDC's TCP connection, and this stream sends them by UDP");
    const QString good = kExamples + "freq-step.json";
    const QString coalesce = kExamples + "coalesce.json";
    Open(good);
    CSimulatorView* view = m_app->View();
    view->Controls().Get<QLineEdit>(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    QVERIFY(view->Controls().Get<QCheckBox>(res::kIdcUdpUnicast)->isChecked());
    QAbstractButton* start = view->Controls().Get<QAbstractButton>(res::kIdcStart);
    start->click();
    CSimulatorDoc& doc = *m_app->Document();
    QVERIFY(IsStarted(doc));
    const auto before = GetScenarioStatus(doc).setup;

    Open(coalesce);
    QCOMPARE(m_messages->Texts().size(), 1);
    const QString message = m_messages->Texts().front();
    QCOMPARE(message, coalesce + QStringLiteral(": /events/0: coalesce ") + reason);
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, message), kDeadlineMs);
    QVERIFY(GetScenarioStatus(doc).setup == before);
    QCOMPARE(m_app->ScenarioMonitor()->Path(), good);

    Pane()->FireEdit()->setText(QStringLiteral("split 1 20"));
    Pane()->FireButton()->click();
    QCOMPARE(Pane()->FireError()->text(), QStringLiteral("Event not fired: split ") + reason);

    // Loaded while stopped, the file is kept; Start on UDP refuses it.
    start->click();
    QVERIFY(!IsStarted(doc));
    Open(coalesce);
    QCOMPARE(m_messages->Texts().size(), 1);
    QCOMPARE(m_app->ScenarioMonitor()->Path(), coalesce);
    start->click();
    QVERIFY(!IsStarted(doc));
    QCOMPARE(m_messages->Texts().size(), 2);
    QCOMPARE(m_messages->Texts().back(), message);

    // On the PDC's TCP connection it plays.
    view->Controls().Get<QCheckBox>(res::kIdcUdpUnicast)->setChecked(false);
    start->click();
    QVERIFY(IsStarted(doc));
    QCOMPARE(m_messages->Texts().size(), 2);
    start->click();
    QVERIFY(!IsStarted(doc));
}

void ScenarioDockTest::refusedEventIsForgottenWithTheScenario_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Clear button") << QStringLiteral("clear");
    QTest::newRow("File New") << QStringLiteral("new");
    QTest::newRow("another scenario") << QStringLiteral("open");
}

// The red line tells why the last event typed was not fired; once the
// scenario it was typed for is gone it tells nothing.
void ScenarioDockTest::refusedEventIsForgottenWithTheScenario() {
    QFETCH(QString, how);
    Open(kExamples + "freq-step.json");
    Pane()->FireEdit()->setText(QStringLiteral("freq-step 1 fast"));
    Pane()->FireButton()->click();
    QVERIFY(Pane()->FireError()->isVisibleTo(Pane()));
    if (how == QStringLiteral("clear")) {
        Pane()->ClearButton()->click();
    } else if (how == QStringLiteral("new")) {
        m_app->MainFrame()->CommandAction(res::kIdFileNew)->trigger();
    } else {
        Open(kExamples + "stat-burst.json");
        QVERIFY(m_messages->Texts().isEmpty());
    }
    QVERIFY(!Pane()->FireError()->isVisibleTo(Pane()));
    QVERIFY(Pane()->FireError()->text().isEmpty());
}

// The pane shares its place with the Stream pane; a scenario just opened is
// shown, not left behind the other tab.
void ScenarioDockTest::openedScenarioComesToTheFront() {
    CMainFrame* frame = m_app->MainFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    // The tab bar the window keeps for the two panes, and the pane in front.
    const auto front = [frame]() -> QString {
        for (const QTabBar* tabs : frame->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
            if (tabs->count() == 2 && tabs->isVisible()) {
                return tabs->tabText(tabs->currentIndex());
            }
        }
        return {};
    };
    frame->StreamPane()->raise();
    QTRY_COMPARE(front(), frame->StreamPane()->windowTitle());
    m_answer = kExamples + "freq-step.json";
    frame->CommandAction(res::kIdFileOpenScenario)->trigger();
    QTRY_COMPARE(front(), Pane()->windowTitle());
}

void ScenarioDockTest::firedAndPendingMarksAreToldApartInEveryLook_data() {
    QTest::addColumn<int>("look");
    QTest::addColumn<bool>("byHand");
    for (int id = res::kIdLookFirst; id <= res::kIdLookLast; ++id) {
        for (const bool byHand : {false, true}) {
            QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(id).arg(byHand ? " by hand" : "")))
                << id << byHand;
        }
    }
}

// A fired mark is filled, a pending one hollow, and their colours differ too;
// each stands out from the strip's background.
void ScenarioDockTest::firedAndPendingMarksAreToldApartInEveryLook() {
    QFETCH(int, look);
    QFETCH(bool, byHand);
    const QPalette palette = LookPalette(*res::FindLook(look));
    CScenarioStrip strip;
    strip.setPalette(palette);
    strip.resize(400, strip.sizeHint().height());
    strip.SetMarks({{1.0, byHand}, {9.0, byHand}});
    strip.SetProgress(1, std::nullopt);
    const QImage picture = strip.grab().toImage();
    const auto at = [&picture](QPointF point) { return picture.pixelColor(point.toPoint()); };
    const auto apart = [](QColor a, QColor b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                         std::abs(a.blue() - b.blue())});
    };
    constexpr int kVisible = 60;
    constexpr int kSame = 16;
    const QColor base = palette.color(QPalette::Base);
    const QPointF fired = strip.MarkCentre(0);
    const QPointF pending = strip.MarkCentre(1);
    // The pending mark's outline: the pixel right of its centre that stands
    // out most from the background.
    QColor ring = base;
    for (int dx = 2; dx <= 7; ++dx) {
        const QColor pixel = at(pending + QPointF(dx, 0.0));
        if (apart(pixel, base) > apart(ring, base)) {
            ring = pixel;
        }
    }
    QVERIFY2(apart(at(fired), base) > kVisible, "a fired mark is filled");
    QVERIFY2(apart(at(pending), base) < kSame, "a pending mark is hollow");
    QVERIFY2(apart(ring, base) > kVisible, "a pending mark is outlined");
    QVERIFY2(apart(at(fired), ring) > kVisible, "fired and pending differ in colour");
}

QTEST_MAIN(ScenarioDockTest)
#include "ScenarioDockTest.moc"
