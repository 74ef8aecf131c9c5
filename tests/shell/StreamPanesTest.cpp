/*
 * Runs the whole simulator window inside a Qt test and compares what its stream pane, values pane
 * and connection light show with what a PDC socket or a UDP receiver really got. A test fills in
 * the control panel, clicks Start, reads the port the simulator listens on and connects to it.
 * Commands are obeyed on the test's own thread, so waits go through the QTRY macros, which keep
 * the event loop running; a plain blocking wait would hold up the answer it waits for. That is why
 * a PDC that has to read a steady stream does so on a second thread.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "ShellFixture.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "panel/FrameValues.h"
#include "panel/IPAddressCtrl.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Dialogs.h"
#include "shell/StreamMonitor.h"
#include "shell/StreamWnd.h"
#include "shell/ValuesWnd.h"
#include "support/PdcClient.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The C37.118 command words that switch data transmission off and on.
constexpr std::uint16_t kDataOff = 1;
constexpr std::uint16_t kDataOn = 2;

// A PDC on its own thread: reads frames until told to stop or until the
// simulator has sent nothing for a while, keeping the newest data frame.
class ReadingPdc {
  public:
    explicit ReadingPdc(std::uint16_t port) : m_client(port) {}
    // Joins before the members go: the reader uses all of them, and a std::thread destroyed while
    // joinable ends the program. This also covers a test that returns early from a failed check.
    ~ReadingPdc() { Join(); }

    bool Connected() const { return m_client.Connected(); }
    // Called from the test's thread while the reader may be waiting in ReadFrame on the same
    // client. The command is addressed to ID code 1.
    bool Send(std::uint16_t command) { return m_client.Send(CommandFrame(1, command)); }

    void StartReading() {
        m_reader = std::thread([this] {
            for (;;) {
                // An empty frame is the only way out of this loop, so data must be switched off
                // before anyone joins; while frames keep coming, the reader goes on.
                std::vector<std::uint8_t> frame = m_client.ReadFrame(kQuietMs);
                if (frame.empty()) {
                    break;
                }
                // Frames of another kind, such as a CFG-2, are not kept, yet each one starts the
                // quiet time anew.
                if (frame::GetU16(frame.data()) == frame::kSyncData) {
                    // One lock covers frame and count, so a reader of either never meets a
                    // half-moved vector.
                    std::lock_guard lock(m_lock);
                    m_last = std::move(frame);
                    ++m_count;
                }
            }
            // Set after the last store, so whoever sees Quiet() true finds the final frame in
            // LastDataFrame().
            m_quiet = true;
        });
    }
    // True once nothing has arrived for kQuietMs.
    bool Quiet() const { return m_quiet; }
    void Join() {
        // Makes Join harmless when reading never started or the thread was joined already, as
        // happens when the destructor follows an explicit call.
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }
    // Hands out a copy made under the lock, which stays valid while the reader goes on. It is
    // empty if no data frame has come.
    std::vector<std::uint8_t> LastDataFrame() {
        std::lock_guard lock(m_lock);
        return m_last;
    }
    int Count() {
        std::lock_guard lock(m_lock);
        return m_count;
    }

  private:
    // Has to be longer than the gap between two frames of the stream, or the reader would end in
    // mid-run, and shorter than kDeadlineMs, within which the tests wait for Quiet().
    static constexpr int kQuietMs = 1500;
    PdcClient m_client;
    std::thread m_reader;
    std::mutex m_lock;
    std::vector<std::uint8_t> m_last;
    int m_count = 0;
    // Atomic because the test's thread polls it without taking m_lock.
    std::atomic<bool> m_quiet{false};
};

// Searches the top-level rows for an exact match in column 0 and returns column 1. A missing row
// gives a null string, so a comparison with real text fails instead of crashing.
QString ShownValue(const CValuesWnd* pane, const QString& name) {
    const QTreeWidget* table = pane->Table();
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        if (table->topLevelItem(i)->text(0) == name) {
            return table->topLevelItem(i)->text(1);
        }
    }
    return {};
}

// Reads column 4 of a PDC's row under the first group of the session tree. A row that is not there
// yet counts as 0, so the function can be polled before the PDC is listed.
quint64 FramesSentTo(const CStreamWnd* pane, int pdc) {
    const QTreeWidgetItem* pdcs = pane->Sessions()->topLevelItem(0);
    return pdc < pdcs->childCount() ? pdcs->child(pdc)->text(4).toULongLong() : 0;
}

}  // namespace

// Qt Test runs the private slots as tests, with init and cleanup around every data row, so no row
// inherits a window or a session from the one before. A slot ending in _data supplies the rows for
// its namesake.
class StreamPanesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void panesFollowAPdcThatReceivesData();
    void panesShowNothingWhileStopped();
    void rateCountsFramesSentByUdp();
    void pdcLimitIsAppliedAtStart_data();
    void pdcLimitIsAppliedAtStart();
    void aPdcThatLeavesIsNoLongerListed_data();
    void aPdcThatLeavesIsNoLongerListed();
    void udpRowsCountWhatEachDestinationGot_data();
    void udpRowsCountWhatEachDestinationGot();

  private:
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    QWidget* Control(int id) const { return m_app->View()->Controls().Find(id); }
    void StartOnTcp();

    // Declared in the order of creation: if cleanup did not run, the application would still be
    // destroyed first and the profile last.
    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
};

// Profile and message recorder are in place before the application starts, so they cover its
// start-up too. If the check fails here, Qt Test skips the test function.
void StreamPanesTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
}

// Takes things down in reverse order of init, so the application never outlives the profile and
// recorder it ran with.
void StreamPanesTest::cleanup() {
    m_app.reset();
    m_messages.reset();
    m_profile.reset();
}

// Data frames on the PDC's own connection, so the test's PDC receives them.
void StreamPanesTest::StartOnTcp() {
    // Port 0 lets the system pick a free port; the tests then ask m_pListenSocket for the real
    // one.
    qobject_cast<QLineEdit*>(Control(res::kIdcLocalPort))->setText(QStringLiteral("0"));
    // panesFollowAPdcThatReceivesData counts on these two PMUs when it decodes a frame.
    qobject_cast<QLineEdit*>(Control(res::kIdcPmuCount))->setText(QStringLiteral("2"));
    qobject_cast<QCheckBox*>(Control(res::kIdcUdpUnicast))->setChecked(false);
    qobject_cast<QAbstractButton*>(Control(res::kIdcStart))->click();
    // A failed check leaves this helper only: the calling test goes on, with the failure recorded.
    QVERIFY(IsStarted(*m_app->Document()));
}

// Follows one PDC from connecting to data on and data off, and ends by decoding the last frame
// from its socket and comparing it with the table.
void StreamPanesTest::panesFollowAPdcThatReceivesData() {
    StartOnTcp();
    CSimulatorDoc& doc = *m_app->Document();
    ReadingPdc pdc(doc.m_pListenSocket->LocalPort());
    QVERIFY(pdc.Connected());
    const CStreamWnd* stream = Frame()->StreamPane();
    const QTreeWidgetItem* pdcs = stream->Sessions()->topLevelItem(0);
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->childCount(), 1, kDeadlineMs);
    // A connection alone starts no data: the switch in column 3 stays off until the PDC sends its
    // command.
    QCOMPARE(pdcs->child(0)->text(3), QStringLiteral("off"));

    QVERIFY(pdc.Send(kDataOn));
    pdc.StartReading();
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->child(0)->text(3), QStringLiteral("on"), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(FramesSentTo(stream, 0) > 0, kDeadlineMs);
    // Two readings are needed: a count above 0 shows that frames went out, a later higher one that
    // they keep going out.
    const quint64 first = FramesSentTo(stream, 0);
    QTRY_VERIFY_WITH_TIMEOUT(FramesSentTo(stream, 0) > first, kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        Frame()->ConnectionLight()->text().contains(QStringLiteral("Streaming")), kDeadlineMs);
    QVERIFY(Frame()->ConnectionLight()->text().contains(QStringLiteral("1 PDC")));

    const CValuesWnd* values = Frame()->ValuesPane();
    QTRY_VERIFY_WITH_TIMEOUT(values->FrequencySeries()->count() >= 2, kDeadlineMs);
    // Both plots gain a point together. No events run between the two calls, so the counts belong
    // to the same moment.
    QCOMPARE(values->QuantitySeries()->count(), values->FrequencySeries()->count());

    // With data off, the last frame the PDC received is the last one sent: the
    // pane must come to show its numbers.
    QVERIFY(pdc.Send(kDataOff));
    // Waiting here, not in Join, matters: the event loop must run for kDataOff to be obeyed, and a
    // join would block this very thread.
    QTRY_VERIFY_WITH_TIMEOUT(pdc.Quiet(), kDeadlineMs);
    pdc.Join();
    QVERIFY(pdc.Count() > 0);
    const auto received = DecodeDataFrame(pdc.LastDataFrame(), frame::kCreateShape);
    QVERIFY(received.has_value());
    QCOMPARE(received->pmus.size(), std::size_t{2});
    const PmuValues& pmu = received->pmus[0];
    // The pane catches up at a later refresh, so the first row is awaited. The rows after it are
    // read with no events in between and can be compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(ShownValue(values, QStringLiteral("FREQ (Hz)")),
                              QString::number(pmu.fFreq, 'f', 4), kDeadlineMs);
    QCOMPARE(ShownValue(values, QStringLiteral("SOC")), QString::number(received->soc));
    QCOMPARE(ShownValue(values, QStringLiteral("FRACSEC")), QString::number(received->fraction));
    QCOMPARE(ShownValue(values, QStringLiteral("DFREQ (Hz/s)")),
             QString::number(pmu.fDFreq, 'f', 4));
    QVERIFY(ShownValue(values, QStringLiteral("STAT")).startsWith(QStringLiteral("0x0000")));
    // Rows are numbered from 1 and the vector from 0, so "Phasor 6" is phasors[5]. Magnitudes are
    // shown with three decimals, frequencies with four.
    QVERIFY(ShownValue(values, QStringLiteral("Phasor 6"))
                .startsWith(QString::number(pmu.phasors[5].fMagnitude, 'f', 3)));
    QCOMPARE(ShownValue(values, QStringLiteral("Analog 3")), QStringLiteral("0.000"));
}

void StreamPanesTest::panesShowNothingWhileStopped() {
    Frame()->show();
    QTRY_VERIFY(Frame()->ConnectionLight()->text().endsWith(QStringLiteral("Stopped")));
    const CStreamWnd* stream = Frame()->StreamPane();
    QVERIFY(stream->isVisible());
    QVERIFY(Frame()->ValuesPane()->isVisible());
    // The first group of the tree holds the PDCs, the second the UDP destinations. Neither has
    // rows before a start, even though a destination address may be set in the panel.
    QCOMPARE(stream->Sessions()->topLevelItem(0)->childCount(), 0);
    QCOMPARE(stream->Sessions()->topLevelItem(1)->childCount(), 0);
    QCOMPARE(Frame()->ValuesPane()->FrequencySeries()->count(), 0);
}

// Data frames by UDP count as well: the achieved rate is the stream's, not
// the sum of what the PDC connections carried.
void StreamPanesTest::rateCountsFramesSentByUdp() {
    // Created first, because its port has to be entered in the panel before Start.
    UdpReceiver receiver;
    qobject_cast<QLineEdit*>(Control(res::kIdcLocalPort))->setText(QStringLiteral("0"));
    qobject_cast<QLineEdit*>(Control(res::kIdcRemotePort))
        ->setText(QString::number(receiver.Port()));
    // The address is one number with the first part in the highest byte: 0x7F, 0x00, 0x00, 0x01 is
    // 127.0.0.1.
    m_app->View()->m_ctrlRemoteAddress->SetAddress(0x7F000001);
    qobject_cast<QAbstractButton*>(Control(res::kIdcStart))->click();
    QVERIFY(IsStarted(*m_app->Document()));
    ReadingPdc pdc(m_app->Document()->m_pListenSocket->LocalPort());
    QVERIFY(pdc.Connected());
    QVERIFY(pdc.Send(kDataOn));
    // The command is obeyed on this thread: the datagrams are awaited without
    // blocking it, and the check, made once more at the end, keeps what it saw.
    bool received = false;
    // Receive(0) returns at once, so the event loop gets its turn between tries. Once a datagram
    // of 88 bytes has come, the || skips any further Receive.
    QTRY_VERIFY_WITH_TIMEOUT(received = received || receiver.Receive(0).size() == 88, kDeadlineMs);

    // This PDC never asks for a configuration and gets no data frame on its own connection, so the
    // rate can only come from the datagrams.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Monitor()->Rate() > 0, kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        Frame()->ConnectionLight()->text().contains(QStringLiteral("Streaming")), kDeadlineMs);
    QVERIFY(Frame()->ConnectionLight()->text().contains(
        QStringLiteral("UDP 127.0.0.1:%1").arg(receiver.Port())));
    QVERIFY(
        Frame()->StreamPane()->RateLabel()->text().startsWith(QStringLiteral("Achieved rate ")));
    // "Achieved rate 0.0 " would pass the check before, so it is ruled out separately.
    QVERIFY(!Frame()->StreamPane()->RateLabel()->text().startsWith(
        QStringLiteral("Achieved rate 0.0 ")));
}

void StreamPanesTest::pdcLimitIsAppliedAtStart_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("served");
    // "served" is how many PDCs stay listed after a second one connects: with a limit of 1 the
    // second replaces the first, with 2 both remain.
    QTest::newRow("one: the newer takes over") << 1 << 1;
    QTest::newRow("two: both served") << 2 << 2;
}

void StreamPanesTest::pdcLimitIsAppliedAtStart() {
    QFETCH(int, limit);
    QFETCH(int, served);
    QSpinBox* box = Frame()->StreamPane()->MaxPdcsBox();
    box->setValue(limit);
    // The setting is written as soon as the box changes, before any start.
    QCOMPARE(QSettings().value(QStringLiteral("Stream/MaxPdcs"), 1).toInt(), limit);
    StartOnTcp();
    // The limit is taken over at Start and the box is locked while the stream runs.
    QTRY_VERIFY_WITH_TIMEOUT(!box->isEnabled(), kDeadlineMs);
    CSimulatorDoc& doc = *m_app->Document();
    // The braces make the value an int, as QCOMPARE needs equal types, and refuse at compile time
    // a type that would not fit.
    QCOMPARE(int{doc.m_nMaxPdcs}, limit);

    PdcClient first(doc.m_pListenSocket->LocalPort());
    QVERIFY(first.Connected());
    const QTreeWidgetItem* pdcs = Frame()->StreamPane()->Sessions()->topLevelItem(0);
    // The first PDC must be listed before the second connects, or it would not be certain which is
    // the newer.
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->childCount(), 1, kDeadlineMs);
    PdcClient second(doc.m_pListenSocket->LocalPort());
    QVERIFY(second.Connected());
    const QString secondAddress = QStringLiteral("127.0.0.1:%1").arg(LocalPortOf(second.Handle()));
    // The count alone proves nothing with a limit of 1, since the first PDC's row already makes it
    // 1; the address shows who holds the last row. The count is tested first because child()
    // returns null for a row that does not exist.
    QTRY_VERIFY_WITH_TIMEOUT(
        pdcs->childCount() == served && pdcs->child(served - 1)->text(0) == secondAddress,
        kDeadlineMs);
    if (served == 1) {
        QVERIFY(first.SeesClose());
    }

    // Stopped, the box takes a new value again; it outlives the program.
    qobject_cast<QAbstractButton*>(Control(res::kIdcStart))->click();
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), kDeadlineMs);
    // The old application has to be gone before the next is built; a plain assignment would
    // construct the new one first. From here box, pdcs and doc dangle, so the checks ask Frame()
    // and View() afresh.
    m_app.reset();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    QCOMPARE(Frame()->StreamPane()->MaxPdcsBox()->value(), limit);
    QCOMPARE(m_app->View()->Settings().nMaxPdcs, limit);
}

void StreamPanesTest::aPdcThatLeavesIsNoLongerListed_data() {
    QTest::addColumn<int>("limit");
    QTest::newRow("one PDC served") << 1;
    QTest::newRow("two PDCs served") << 2;
}

// As a PDC ends a session: data off, then it closes its end.
void StreamPanesTest::aPdcThatLeavesIsNoLongerListed() {
    QFETCH(int, limit);
    Frame()->StreamPane()->MaxPdcsBox()->setValue(limit);
    StartOnTcp();
    CSimulatorDoc& doc = *m_app->Document();
    // Held by pointer so that the connection can be closed in the middle of the test by destroying
    // the client.
    auto pdc = std::make_unique<PdcClient>(doc.m_pListenSocket->LocalPort());
    QVERIFY(pdc->Connected());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(LocalPortOf(pdc->Handle()));
    const QTreeWidgetItem* pdcs = Frame()->StreamPane()->Sessions()->topLevelItem(0);
    QTRY_VERIFY_WITH_TIMEOUT(pdcs->childCount() == 1 && pdcs->child(0)->text(0) == address,
                             kDeadlineMs);
    // endsWith makes sure that nothing follows the count, so "1 PDC" cannot be the start of a
    // longer text.
    QTRY_VERIFY_WITH_TIMEOUT(
        Frame()->ConnectionLight()->text().endsWith(QStringLiteral("\u00B7 1 PDC")), kDeadlineMs);
    QVERIFY(pdc->Send(CommandFrame(1, kDataOn)));
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->child(0)->text(3), QStringLiteral("on"), kDeadlineMs);
    // Sent only after the pane has shown "on", so both switches are seen to be obeyed, not just
    // the final state.
    QVERIFY(pdc->Send(CommandFrame(1, kDataOff)));
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->child(0)->text(3), QStringLiteral("off"), kDeadlineMs);

    // Closes the socket with no further command; the simulator has to notice the end of the
    // connection by itself.
    pdc.reset();
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral("PDC %1 left").arg(address)),
                             kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->childCount(), 0, kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        Frame()->ConnectionLight()->text().endsWith(QStringLiteral("Listening \u00B7 no PDC")),
        kDeadlineMs);
    // The pane could merely have dropped the row, so the document's own session list and send
    // switch are checked as well.
    QVERIFY(doc.m_arrSessions.empty());
    QVERIFY(!doc.m_bSendData);
}

void StreamPanesTest::udpRowsCountWhatEachDestinationGot_data() {
    QTest::addColumn<QByteArray>("station");  // empty: the control panel's own stream
    QTest::newRow("panel stream") << QByteArray();
    QTest::newRow("2011 station") << QByteArray(R"({
        "protocol": 2011, "rate": 50, "data": "udp",
        "pmus": [{"station": "BAY3", "idcode": 3,
                  "phasors": [{"name": "VA", "kind": "voltage", "component": "A"}]}]
    })");
}

// Data by UDP: the PDC's row counts only what went on its own connection (the
// CFG-2), each destination's row what it was sent, as its receiver counts it.
void StreamPanesTest::udpRowsCountWhatEachDestinationGot() {
    QFETCH(QByteArray, station);
    if (!station.isEmpty()) {
        const QString path = m_profile->Path() + QStringLiteral("/bay3.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(station);
        // Closed first so that the buffered text is on disk when the simulator opens the file.
        file.close();
        QVERIFY(m_app->OpenStationFile(path));
    }
    UdpReceiver receiver;
    qobject_cast<QLineEdit*>(Control(res::kIdcLocalPort))->setText(QStringLiteral("0"));
    qobject_cast<QLineEdit*>(Control(res::kIdcRemotePort))
        ->setText(QString::number(receiver.Port()));
    m_app->View()->m_ctrlRemoteAddress->SetAddress(0x7F000001);
    qobject_cast<QAbstractButton*>(Control(res::kIdcStart))->click();
    QVERIFY(IsStarted(*m_app->Document()));
    PdcClient pdc(m_app->Document()->m_pListenSocket->LocalPort());
    QVERIFY(pdc.Connected());
    const QTreeWidgetItem* pdcs = Frame()->StreamPane()->Sessions()->topLevelItem(0);
    const QTreeWidgetItem* udp = Frame()->StreamPane()->Sessions()->topLevelItem(1);
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->childCount(), 1, kDeadlineMs);
    // The destination has its row from Start on, before any PDC has asked for data.
    QCOMPARE(udp->childCount(), 1);
    QCOMPARE(udp->child(0)->text(0), QStringLiteral("127.0.0.1:%1").arg(receiver.Port()));
    QTRY_COMPARE_WITH_TIMEOUT(udp->child(0)->text(3), QStringLiteral("off"), kDeadlineMs);

    // Command 5 asks for the CFG-2. Its answer is the one frame counted on the PDC's row below.
    QVERIFY(pdc.Send(CommandFrame(1, 5)));
    QVERIFY(pdc.Send(CommandFrame(1, kDataOn)));
    QTRY_COMPARE_WITH_TIMEOUT(udp->child(0)->text(3), QStringLiteral("on"), kDeadlineMs);
    quint64 received = 0;
    std::uint16_t sync = 0;
    // Datagrams are awaited without blocking the loop that obeys the commands.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Empties whatever has queued up on each try. The count lives outside the lambda, so
            // it adds up across the tries and may pass 10.
            for (std::vector<std::uint8_t> d = receiver.Receive(0); !d.empty();
                 d = receiver.Receive(0)) {
                ++received;
                sync = frame::GetU16(d.data());
            }
            return received >= 10;
        }(),
        kDeadlineMs);
    QVERIFY(pdc.Send(CommandFrame(1, kDataOff)));
    QTRY_COMPARE_WITH_TIMEOUT(udp->child(0)->text(3), QStringLiteral("off"), kDeadlineMs);
    // A burst under way when data went off is finished: wait until quiet.
    while (!receiver.Receive(1000).empty()) {
        ++received;
    }

    // IEEE C37.118: the low four bits of SYNC are the version, 1 for the 2005
    // edition and 2 for 2011.
    const QString edition = (sync & 0x0F) == 1 ? QStringLiteral("2005") : QStringLiteral("2011");
    QCOMPARE(edition, station.isEmpty() ? QStringLiteral("2005") : QStringLiteral("2011"));
    QTRY_COMPARE_WITH_TIMEOUT(udp->child(0)->text(4).toULongLong(), received, kDeadlineMs);
    QCOMPARE(udp->child(0)->text(5), QStringLiteral("0"));
    QCOMPARE(udp->child(0)->text(1), edition);
    QCOMPARE(pdcs->child(0)->text(1), edition);
    QCOMPARE(pdcs->child(0)->text(4), QStringLiteral("1"));  // the CFG-2 answer alone
    QCOMPARE(pdcs->child(0)->text(3), QStringLiteral("off"));

    // The destination follows the PDC's switch: a PDC that leaves with data
    // on takes the data with it.
    QVERIFY(pdc.Send(CommandFrame(1, kDataOn)));
    QTRY_COMPARE_WITH_TIMEOUT(udp->child(0)->text(3), QStringLiteral("on"), kDeadlineMs);
    pdc.Close();
    QTRY_COMPARE_WITH_TIMEOUT(pdcs->childCount(), 0, kDeadlineMs);
    // Compared without waiting: by the time the PDC's row has gone, the destination must already
    // be off.
    QCOMPARE(udp->child(0)->text(3), QStringLiteral("off"));
}

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file itself.
QTEST_MAIN(StreamPanesTest)
#include "StreamPanesTest.moc"
