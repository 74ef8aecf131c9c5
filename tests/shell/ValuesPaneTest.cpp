/*
 * Checks that the values pane shows, in table and plot, the numbers of the last data frame sent.
 * The first tests run the whole simulator and take a PDC's or UDP receiver's bytes as the truth,
 * read by code apart from the pane. The lock test publishes a frame by hand while another thread
 * holds the stream lock. The plot, axis and legend tests need no stream: they feed a bare
 * CValuesWnd with made-up frames and times. Where a live stream is involved, the event loop must
 * keep running for commands to be obeyed, hence the reader thread and the QTRY waits.
 */
#include <QAbstractButton>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "ShellFixture.h"
#include "engine/DataFrame.h"
#include "wire/DataFrameReader.h"
#include "engine/FrameLayout.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "model/Stat.h"
#include "panel/IPAddressCtrl.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "res/Dialogs.h"
#include "shell/StreamMonitor.h"
#include "shell/ValuesWnd.h"
#include "support/Cfg2Walker.h"
#include "support/PdcClient.h"
#include "support/PmuSet.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr std::uint16_t kDataOff = 1;
constexpr std::uint16_t kDataOn = 2;
// In C37.118 this command asks for the CFG-2, the configuration that tells how to read the data
// frames.
constexpr std::uint16_t kSendConfig2 = 5;
// The source directory comes from the build as a string literal and is joined to the rest at
// compile time, so the examples are found whatever the working directory is.
const QString kExamples = QStringLiteral(ORVANE_SOURCE_DIR "/docs/examples/");

// A PDC on its own thread, so that the window's thread stays free to obey its
// commands: keeps the CFG-2 and the newest data frame it received, and ends
// once the simulator has sent nothing for a while.
class ReadingPdc {
  public:
    ReadingPdc(std::uint16_t port, std::uint16_t idCode) : m_client(port), m_nIdCode(idCode) {}
    // The reader uses the members, so it has to end before they are destroyed.
    ~ReadingPdc() { Join(); }

    bool Connected() const { return m_client.Connected(); }
    // Carries the ID code given at construction, since a station file can set one other than 1.
    bool Send(std::uint16_t command) { return m_client.Send(CommandFrame(m_nIdCode, command)); }

    void StartReading() {
        m_reader = std::thread([this] {
            for (;;) {
                std::vector<std::uint8_t> frame = m_client.ReadFrame(kQuietMs);
                // A frame's fixed parts take 16 bytes: SYNC, size and ID code 2 each, SOC and
                // FRACSEC 4 each, checksum 2. The test also catches the empty result of a timeout,
                // which is how the loop normally ends.
                if (frame.size() < 16) {
                    break;
                }
                // The frame type sits in bits 4 to 6 of the second byte: 0x31 gives 3, a CFG-2,
                // and 0x01 gives 0, data. The low four bits hold the version and do not matter
                // here.
                const int type = (frame[1] >> 4) & 0x7;
                // Taken after the read, so the test's thread is never kept waiting for the length
                // of a ReadFrame.
                std::lock_guard lock(m_lock);
                if (type == 3) {
                    m_config = std::move(frame);
                } else if (type == 0) {
                    m_last = std::move(frame);
                    ++m_count;
                }
            }
            // Comes after the last store, so once Quiet() is true neither the configuration nor
            // the last frame changes any more.
            m_quiet = true;
        });
    }
    bool Quiet() const { return m_quiet; }
    void Join() {
        // Allows a second call, as when the destructor runs after a test has joined.
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }
    int Count() {
        std::lock_guard lock(m_lock);
        return m_count;
    }
    // A copy, like LastDataFrame(); empty if the PDC never got a CFG-2.
    std::vector<std::uint8_t> Config() {
        std::lock_guard lock(m_lock);
        return m_config;
    }
    std::vector<std::uint8_t> LastDataFrame() {
        std::lock_guard lock(m_lock);
        return m_last;
    }

  private:
    // Both bounds matter: longer than the gap between two frames, shorter than the deadline the
    // tests set for Quiet().
    static constexpr int kQuietMs = 1500;
    PdcClient m_client;
    std::uint16_t m_nIdCode;
    std::thread m_reader;
    std::mutex m_lock;
    std::vector<std::uint8_t> m_config;
    std::vector<std::uint8_t> m_last;
    int m_count = 0;
    std::atomic<bool> m_quiet{false};
};

// Matches column 0 exactly and returns column 1. A missing row gives an empty string, which one
// test uses to show that no phasor follows the last.
QString ShownValue(const CValuesWnd* pane, const QString& name) {
    const QTreeWidget* table = pane->Table();
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        if (table->topLevelItem(i)->text(0) == name) {
            return table->topLevelItem(i)->text(1);
        }
    }
    return {};
}

// The number a shown value starts with, or NaN.
double LeadingNumber(const QString& text) {
    bool ok = false;
    // Takes the text up to the first space. An empty or odd text becomes NaN, and since no
    // comparison with NaN is true, a tolerance check on it fails.
    const double value = text.section(' ', 0, 0).toDouble(&ok);
    return ok ? value : std::nan("");
}

// Degrees apart, across the +-180 seam.
double AngleApart(double a, double b) {
    // For 179 and -179 the difference is 358, and the smaller of 358 and 2 gives 2 degrees. The
    // fmod keeps differences of a full turn or more in range.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

QString Hex4(unsigned word) {
    // Pads to four lower-case digits: 15 becomes 0x000f.
    return QStringLiteral("0x%1").arg(word, 4, 16, QChar('0'));
}

// 139 PMUs, all integer: polar and rectangular in turn, 50 and 60 Hz, each
// phasor with a scale of its own; 2005, data on the PDC's connection.
QByteArray IntegerStation() {
    QString pmus;
    for (int i = 1; i <= 139; ++i) {
        const QString notation =
            i % 2 == 0 ? QStringLiteral("polar") : QStringLiteral("rectangular");
        QString names;
        // Sixteen names, one for each bit of the single digital word.
        for (int bit = 1; bit <= 16; ++bit) {
            names += QStringLiteral("%1\"D%2\"").arg(bit > 1 ? "," : "").arg(bit);
        }
        // Chained arg() calls fill the lowest marker left, so their order must follow the
        // numbering. PMU 1 becomes Bay 001, ID 101, rectangular, 60 Hz, scales 1007, 401 and 4;
        // PMU 138 becomes Bay 138, ID 238, polar, 50 Hz, scales 1966, 538 and 141. Differing
        // scales expose a pane that reads a PMU with another one's configuration.
        pmus += QStringLiteral(
                    "%1{\"station\":\"Bay %2\",\"idcode\":%3,"
                    "\"format\":{\"phasors\":\"integer\",\"notation\":\"%4\","
                    "\"analogs\":\"integer\",\"frequency\":\"integer\"},"
                    "\"nominalFrequency\":%5,"
                    "\"phasors\":[{\"name\":\"VA\",\"kind\":\"voltage\",\"component\":\"A\","
                    "\"scale\":%6},"
                    "{\"name\":\"IA\",\"kind\":\"current\",\"component\":\"A\",\"scale\":%7}],"
                    "\"analogs\":[{\"name\":\"MW\",\"kind\":\"rms\",\"scale\":%8}],"
                    "\"digitals\":[{\"names\":[%9],\"normal\":0,\"valid\":65535}]}")
                    .arg(i > 1 ? "," : "")
                    .arg(i, 3, 10, QChar('0'))
                    .arg(100 + i)
                    .arg(notation)
                    .arg(i % 3 == 0 ? 50 : 60)
                    .arg(1000 + 7 * i)
                    .arg(400 + i)
                    .arg(3 + i)
                    .arg(names);
    }
    // The port given here is not the one used: the test enters 0 in the panel after opening the
    // file.
    return QStringLiteral(
               "{\"protocol\":2005,\"rate\":30,\"idcode\":7,\"tcpPort\":4712,"
               "\"data\":\"tcp\",\"pmus\":[%1]}")
        .arg(pmus)
        .toUtf8();
}

}  // namespace

// Every test row gets a fresh application from init, even the tests that work on a CValuesWnd of
// their own.
class ValuesPaneTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void stationValuesAreReadByTheStreamsOwnConfiguration_data();
    void stationValuesAreReadByTheStreamsOwnConfiguration();
    void valuesShowTheLastFrameSentAndNothingOfTheRunBefore();
    void refreshNeverWaitsForTheStreamLock();
    void plotBreaksWhereNoDataWasSent_data();
    void plotBreaksWhereNoDataWasSent();
    void axesLabelEveryTickApartEvenForAFlatLine();
    void legendNamesEachLineOnce();

  private:
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    QWidget* Control(int id) const { return m_app->View()->Controls().Find(id); }
    // One button starts and stops, so what a click does depends on the state at that moment.
    void ClickStart() { qobject_cast<QAbstractButton*>(Control(res::kIdcStart))->click(); }

    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
    // The path that stands in for the user's choice in the file prompt.
    QString m_answer;
};

void ValuesPaneTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    // The prompt reads m_answer when it is called, not now, so a test may set the path after init.
    // Opening a station from the menu thus needs no dialog.
    m_app->SetStationFileNamePrompt([this](bool) { return m_answer; });
}

// The application goes first, while the recorder and the profile still exist.
void ValuesPaneTest::cleanup() {
    m_app.reset();
    m_messages.reset();
    m_profile.reset();
}

void ValuesPaneTest::stationValuesAreReadByTheStreamsOwnConfiguration_data() {
    QTest::addColumn<QString>("file");      // a file of docs/examples, or empty: IntegerStation()
    QTest::addColumn<QList<int>>("shown");  // PMUs looked at, from 0
    QTest::newRow("substation example, 2011")
        << QStringLiteral("substation-2011.json") << QList<int>{0, 1};
    // The first and last two PMUs cover both notations at either end of the frame. An error in the
    // offsets adds up along the frame, so it shows most clearly at the end.
    QTest::newRow("139 integer PMUs, 2005") << QString() << QList<int>{0, 1, 137, 138};
}

// The PDC's own reading of the last frame it received, walked by the CFG-2
// it was sent, is what the pane shows for each PMU.
void ValuesPaneTest::stationValuesAreReadByTheStreamsOwnConfiguration() {
    QFETCH(QString, file);
    QFETCH(QList<int>, shown);
    QString path = kExamples + file;
    if (file.isEmpty()) {
        path = m_profile->Path() + QStringLiteral("/integer-139.json");
        QFile out(path);
        // The file is closed at the end of this block, so its text is complete before the
        // simulator opens it.
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(IntegerStation()) > 0);
    }
    m_answer = path;
    // Brings the menu commands up to date first, because a disabled QAction ignores trigger().
    Frame()->UpdateCommandUI();
    Frame()->CommandAction(res::kIdFileOpenStation)->trigger();
    // A problem with the file would have left a message in the recorder; the texts are printed if
    // there are any.
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    qobject_cast<QLineEdit*>(Control(res::kIdcLocalPort))->setText(QStringLiteral("0"));
    ClickStart();
    CSimulatorDoc& doc = *m_app->Document();
    QVERIFY(IsStarted(doc));
    const CValuesWnd* pane = Frame()->ValuesPane();

    // Takes the ID code from the document, as the station file decides it; IntegerStation() sets
    // 7.
    ReadingPdc pdc(doc.m_pListenSocket->LocalPort(), doc.m_nStreamIdCode);
    QVERIFY(pdc.Connected());
    // The configuration is asked for before the data, so that the reader has it by the time the
    // stream goes quiet.
    QVERIFY(pdc.Send(kSendConfig2));
    QVERIFY(pdc.Send(kDataOn));
    pdc.StartReading();
    QTRY_VERIFY_WITH_TIMEOUT(pdc.Count() >= 10, kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(pane->FrequencySeries()->count() >= 2, kDeadlineMs);
    QVERIFY(pdc.Send(kDataOff));
    // The event loop must still run here for kDataOff to be obeyed; by the time of Join the reader
    // has finished.
    QTRY_VERIFY_WITH_TIMEOUT(pdc.Quiet(), kDeadlineMs);
    pdc.Join();

    Cfg2Walker walker;
    // Has to come before ReadData, which walks the frame by the layout read here.
    QVERIFY(walker.ReadConfig(pdc.Config()));
    QCOMPARE(walker.PmuCount(), doc.m_arrPMU.size());
    const Cfg2Walker::Frame sent = walker.ReadData(pdc.LastDataFrame());
    for (const int pmu : shown) {
        // No data is flowing any more, so choosing another PMU makes the pane show a different
        // part of the same last frame.
        m_app->View()->m_ctrlPMUList->setCurrentIndex(pmu);
        const Cfg2Walker::Pmu& want = sent.pmus[static_cast<std::size_t>(pmu)];
        const QString station = QString::fromStdString(StationNameOf(*doc.m_arrPMU[pmu]));
        // SOC is the same for every PMU in a frame, so the station name is what tells that the
        // table has moved on to the chosen one.
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownValue(pane, QStringLiteral("SOC")) == QString::number(sent.soc) &&
                ShownValue(pane, QStringLiteral("PMU")).startsWith(station),
            kDeadlineMs);
        QCOMPARE(ShownValue(pane, QStringLiteral("FRACSEC")), QString::number(sent.fraction));
        QVERIFY(ShownValue(pane, QStringLiteral("STAT")).startsWith(Hex4(want.stat)));
        // Rounding to four decimals is off by at most 0.00005; the tolerance leaves a little room
        // for floating-point error. The limits further down follow the same idea.
        QVERIFY(std::fabs(LeadingNumber(ShownValue(pane, QStringLiteral("FREQ (Hz)"))) -
                          want.freq) < 6e-5);
        QVERIFY(std::fabs(LeadingNumber(ShownValue(pane, QStringLiteral("DFREQ (Hz/s)"))) -
                          want.dfreq) < 6e-5);
        for (std::size_t k = 0; k < want.phasors.size(); ++k) {
            // Runs of spaces are reduced to one so that words can be picked by position: the
            // magnitude is the first, the angle the fourth, less the one character that ends it.
            const QString text =
                ShownValue(pane, QStringLiteral("Phasor %1").arg(k + 1)).simplified();
            const double magnitude = LeadingNumber(text);
            const double angle = text.section(' ', 3, 3).chopped(1).toDouble();
            QVERIFY2(std::fabs(magnitude - want.phasors[k].magnitude) < 6e-4 &&
                         AngleApart(angle, want.phasors[k].angleDeg) < 6e-3,
                     qPrintable(QStringLiteral("PMU %1 phasor %2: %3, sent %4 at %5")
                                    .arg(pmu)
                                    .arg(k + 1)
                                    .arg(text)
                                    .arg(want.phasors[k].magnitude)
                                    .arg(want.phasors[k].angleDeg)));
        }
        // One number past the last phasor must have no row, so nothing is left over from a PMU
        // with more phasors.
        QVERIFY(
            ShownValue(pane, QStringLiteral("Phasor %1").arg(want.phasors.size() + 1)).isEmpty());
        for (std::size_t k = 0; k < want.analogs.size(); ++k) {
            QVERIFY(
                std::fabs(LeadingNumber(ShownValue(pane, QStringLiteral("Analog %1").arg(k + 1))) -
                          want.analogs[k]) < 6e-4);
        }
        for (std::size_t k = 0; k < want.digitals.size(); ++k) {
            QCOMPARE(ShownValue(pane, QStringLiteral("Digital %1").arg(k + 1)),
                     Hex4(want.digitals[k]));
        }
    }
}

// The frame shown after Stop is the last one a PDC's destination received,
// not one built after data went off; a new Start shows nothing of the run
// before, on the table or on the plot.
void ValuesPaneTest::valuesShowTheLastFrameSentAndNothingOfTheRunBefore() {
    UdpReceiver receiver;
    qobject_cast<QLineEdit*>(Control(res::kIdcLocalPort))->setText(QStringLiteral("0"));
    qobject_cast<QLineEdit*>(Control(res::kIdcFrameRate))->setText(QStringLiteral("50"));
    qobject_cast<QLineEdit*>(Control(res::kIdcRemotePort))
        ->setText(QString::number(receiver.Port()));
    m_app->View()->m_ctrlRemoteAddress->SetAddress(0x7F000001);
    ClickStart();
    CSimulatorDoc& doc = *m_app->Document();
    QVERIFY(IsStarted(doc));
    // Marks the frames with a status flag before data goes on, so that the test can recognise them
    // and STAT has something other than zero to show.
    QCOMPARE(SetStatFlag(doc, 0, stat::kDataError, true).status, ControlStatus::Done);
    PdcClient pdc(doc.m_pListenSocket->LocalPort());
    QVERIFY(pdc.Connected());
    QVERIFY(pdc.Send(CommandFrame(1, kDataOn)));
    std::vector<std::uint8_t> last;
    int flagged = 0;
    // Reads until a call returns nothing within timeoutMs: 0 takes what is already there, 500
    // waits for half a second of silence.
    const auto drain = [&](int timeoutMs) {
        for (std::vector<std::uint8_t> d = receiver.Receive(timeoutMs); !d.empty();
             d = receiver.Receive(timeoutMs)) {
            // The size test guarantees that bytes 14 and 15 exist, and a high nibble of 0 in the
            // second byte means a data frame.
            if (d.size() > 16 && (d[1] >> 4) == 0) {
                // Byte 14 starts the first PMU's STAT, right after the 14-byte header. The
                // comparison is exact, so a frame with another bit set as well is not counted.
                flagged += frame::GetU16(&d[14]) == stat::kDataError ? 1 : 0;
                last = std::move(d);
            }
        }
    };
    const CValuesWnd* pane = Frame()->ValuesPane();
    // The comma operator drains first and then tests the count, with the outer parentheses making
    // it one macro argument. At 50 frames a second, 25 are half a second of data.
    QTRY_VERIFY_WITH_TIMEOUT((drain(0), flagged >= 25), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(pane->FrequencySeries()->count() >= 2, kDeadlineMs);

    ClickStart();  // Stop
    QVERIFY(!IsStarted(doc));
    // Datagrams sent just before the stop may still be queued, and the last of them is the one the
    // pane has to match.
    drain(500);
    QVERIFY(!last.empty());
    // Refreshes by hand, so the result does not hang on when the monitor would next do it.
    m_app->Monitor()->Refresh();
    QCOMPARE(ShownValue(pane, QStringLiteral("SOC")), QString::number(frame::GetU32(&last[6])));
    // SOC is at byte 6 and FRACSEC at byte 10. The top byte of FRACSEC is time quality, so the
    // mask keeps the 24-bit fraction.
    QCOMPARE(ShownValue(pane, QStringLiteral("FRACSEC")),
             QString::number(frame::GetU32(&last[10]) & 0x00FFFFFF));
    QVERIFY(ShownValue(pane, QStringLiteral("STAT")).startsWith(Hex4(frame::GetU16(&last[14]))));

    ClickStart();  // a new run
    QVERIFY(IsStarted(doc));
    m_app->Monitor()->Refresh();
    // The table is not left empty: a single row says that nothing has been sent yet.
    QCOMPARE(pane->Table()->topLevelItemCount(), 1);
    QCOMPARE(pane->Table()->topLevelItem(0)->text(0), QStringLiteral("No data frame sent yet"));
    QVERIFY(pane->FrequencySegments().isEmpty());
    QVERIFY(pane->QuantitySegments().isEmpty());
}

// While the streaming thread holds the stream lock, a refresh neither waits
// for it nor misses the last frame sent, which has a slot of its own.
void ValuesPaneTest::refreshNeverWaitsForTheStreamLock() {
    CSimulatorDoc& doc = *m_app->Document();
    // PMU.001 is in the list to be shown.
    QVERIFY(m_app->View()->UpdateData(true));
    m_app->View()->OnBnClickedCreate();
    QCOMPARE(m_app->View()->m_ctrlPMUList->currentIndex(), 0);
    auto pmus = MakePmuSet(1);
    std::vector<std::uint8_t> buffer(1024);
    RandomSource random;
    // The frame is built here, not by a running stream. Its SOC, 1900000000, is the value looked
    // for at the end.
    const std::size_t size = BuildDataFrame(buffer, pmus, 0, 250000, 1900000000,
                                            SimulationParams{3.0f, 1.0f, 30, 0}, random);
    QVERIFY(size > 0);

    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard lock(doc.m_csStream);
        held = true;
        // A limit of 10 seconds: a refresh that did wait for the lock would get it in the end, and
        // the test would fail, not hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Cleared while the lock is still held. A refresh that had waited could only return after
        // this, and would find held false.
        held = false;
    });
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), kDeadlineMs);
    // Published while the other thread has m_csStream, so handing over a frame must not need that
    // lock. Only the bytes actually built are passed, not the whole buffer.
    doc.m_sentFrame.Publish(std::span(buffer).first(size),
                            std::make_shared<const FrameLayout>(LayoutOf(pmus, 1, 1, 1000000)));
    m_app->Monitor()->Refresh();
    // Read straight after the refresh and before release is set, or it would prove nothing.
    const bool refreshedWhileHeld = held;
    release = true;
    holder.join();
    // Checked only after the join: a failed QVERIFY returns at once, and leaving with the thread
    // still joinable would end the program.
    QVERIFY(refreshedWhileHeld);
    QCOMPARE(ShownValue(Frame()->ValuesPane(), QStringLiteral("SOC")),
             QStringLiteral("1900000000"));
}

void ValuesPaneTest::plotBreaksWhereNoDataWasSent_data() {
    QTest::addColumn<double>("step");    // seconds between samples
    QTest::addColumn<double>("period");  // of the stream's frames
    QTest::addColumn<int>("before");     // samples before the pause
    QTest::addColumn<double>("pause");   // no data for this long more
    QTest::addColumn<int>("stretches");
    QTest::newRow("every refresh at 30/s") << 0.25 << 1.0 / 30 << 10 << 0.0 << 1;
    // Samples 5 s apart stay one line here, while a gap of 3.25 s breaks the line in the next row:
    // what counts as a pause depends on the frame period.
    QTest::newRow("one frame every 5 s") << 5.0 << 5.0 << 5 << 0.0 << 1;
    QTest::newRow("3 s without data at 30/s") << 0.25 << 1.0 / 30 << 10 << 3.0 << 2;
    QTest::newRow("20 s without data at -5") << 5.0 << 5.0 << 5 << 20.0 << 2;
}

void ValuesPaneTest::plotBreaksWhereNoDataWasSent() {
    QFETCH(double, step);
    QFETCH(double, period);
    QFETCH(int, before);
    QFETCH(double, pause);
    QFETCH(int, stretches);
    constexpr int kAfter = 4;
    CValuesWnd pane;
    // The span must hold every sample, since the test counts them all. The longest row runs from
    // 1000 to 1060, just 60 s.
    pane.SpanList()->setCurrentIndex(2);  // 60 s
    const auto pmus = MakePmuSet(1);
    const FrameLayout layout = LayoutOf(pmus, 1, 1, 1000000);
    DataFrameValues frame;
    frame.pmus.push_back(
        {0, std::vector<PhasorValue>(6, {57.0f, 0.5f}), 60.0f, 0.0f, {0, 0, 0}, {0}});
    double t = 1000;
    for (int k = 0; k < before; ++k, t += step) {
        pane.ShowValues(frame, layout, 0, t, period);
    }
    // t is already one step past the last sample, so the gap is pause plus step: 1002.25 to
    // 1005.5, or 3.25 s, in the third row.
    t += pause;
    for (int k = 0; k < kAfter; ++k, t += step) {
        pane.ShowValues(frame, layout, 0, t, period);
    }
    const QList<QLineSeries*> freq = pane.FrequencySegments();
    QCOMPARE(freq.size(), stretches);
    QCOMPARE(pane.QuantitySegments().size(), stretches);
    int points = 0;
    for (const QLineSeries* series : freq) {
        points += series->count();
    }
    // No sample may be lost or drawn twice at a break, so the stretches together must hold them
    // all.
    QCOMPARE(points, before + kAfter);
    // The break must fall exactly at the pause, with the earlier samples all in the first stretch.
    if (stretches == 2) {
        QCOMPARE(freq[0]->count(), before);
        QVERIFY(freq[1]->at(0).x() - freq[0]->at(before - 1).x() > pause);
    }
}

// The tick labels of a line that does not move still differ from each other
// and stay short.
void ValuesPaneTest::axesLabelEveryTickApartEvenForAFlatLine() {
    CValuesWnd pane;
    const auto pmus = MakePmuSet(1);
    const FrameLayout layout = LayoutOf(pmus, 1, 1, 1000000);
    DataFrameValues frame;
    frame.pmus.push_back(
        {0, std::vector<PhasorValue>(6, {55.0f, 0.0f}), 60.0f, 0.0f, {0, 0, 0}, {0}});
    // Five equal samples leave no range of their own to scale the axes by, the case in which tick
    // labels could all round to the same text.
    for (int k = 0; k < 5; ++k) {
        pane.ShowValues(frame, layout, 0, 1000 + 0.25 * k, 1.0 / 30);
    }
    for (const QValueAxis* axis : {pane.FrequencyAxis(), pane.QuantityAxis()}) {
        QVERIFY(!axis->titleText().isEmpty());
        QVERIFY(axis->titleText().contains('('));  // the unit
        QVERIFY(axis->tickCount() >= 3);
        QStringList labels;
        // Ticks are evenly spaced with both ends included, so five ticks make four steps.
        const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
        for (int i = 0; i < axis->tickCount(); ++i) {
            // Formats the tick values with the axis's own printf-style format to get the labels it
            // draws.
            labels << QString::asprintf(axis->labelFormat().toLatin1().constData(),
                                        axis->min() + i * step);
        }
        // removeDuplicates() returns how many it took out, so 0 means that all labels differ.
        QCOMPARE(labels.removeDuplicates(), 0);
        for (const QString& label : labels) {
            QVERIFY2(label.size() <= 7, qPrintable(label));
        }
        // The flat line has to lie inside the axis, not on its edge: 60 for the frequency, 55 for
        // the quantity.
        QVERIFY(axis->min() < (axis == pane.FrequencyAxis() ? 60.0 : 55.0));
        QVERIFY(axis->max() > (axis == pane.FrequencyAxis() ? 60.0 : 55.0));
    }
}

void ValuesPaneTest::legendNamesEachLineOnce() {
    CValuesWnd pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const auto pmus = MakePmuSet(1);
    const FrameLayout layout = LayoutOf(pmus, 1, 1, 1000000);
    DataFrameValues frame;
    frame.pmus.push_back(
        {0, std::vector<PhasorValue>(6, {55.0f, 0.0f}), 60.0f, 0.0f, {0, 0, 0}, {0}});
    // Two stretches: each line is drawn as two series, named once.
    pane.ShowValues(frame, layout, 0, 1000, 1.0 / 30);
    // The next sample comes 9.75 s later, far more than 1/30 s, so a second stretch begins there.
    pane.ShowValues(frame, layout, 0, 1000.25, 1.0 / 30);
    pane.ShowValues(frame, layout, 0, 1010, 1.0 / 30);
    pane.ShowValues(frame, layout, 0, 1010.25, 1.0 / 30);
    QCOMPARE(pane.FrequencySegments().size(), 2);
    QStringList named;
    for (QLegendMarker* marker : pane.ChartView()->chart()->legend()->markers()) {
        // A chart legend makes a marker for every series, so the surplus ones must be hidden; only
        // visible markers are counted.
        if (marker->isVisible()) {
            QVERIFY(!marker->label().isEmpty());
            named << marker->label();
        }
    }
    QCOMPARE(named.size(), 2);
    QVERIFY(named.contains(QStringLiteral("FREQ")));
    QVERIFY(named.contains(pane.QuantityList()->currentText()));
    // Confirms that the quantity plotted without any choice being made is a magnitude.
    QVERIFY(pane.QuantityList()->currentText().contains(QStringLiteral("magnitude")));
}

QTEST_MAIN(ValuesPaneTest)
#include "ValuesPaneTest.moc"
