/*
 * Drives the simulator view as a user would, with clicks and keys, and checks the form, the
 * document behind it, the message boxes and the event log together. Each test gets a new document
 * and view, with recorders that catch messages and log lines. Most tests start the simulator
 * through the form, change something and read the result from the document's STAT words or
 * settings. The last one connects a client over TCP and needs a notification loop, so that the
 * user-interface thread can serve it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "MessageRecorder.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "model/Stat.h"
#include "panel/QtNotificationLoop.h"
#include "panel/SimulatorView.h"
#include "support/PdcClient.h"

using namespace orvane;

namespace {

// 8 characters of date, a space, 8 of time, then a colon and a space make 19.
constexpr std::size_t kStampLength = 19;  // "MM/dd/yy HH:mm:ss: "

// The form has two sets of controls that swap: the first is enabled while stopped, the second
// while started. The Start button and the two frame size boxes belong to neither.
const QList<int> kConfigurationIds = {1010, 1003, 1002, 1011, 1004, 1005, 1012, 1022, 1013};
const QList<int> kRunTimeIds = {1009, 1020, 1006, 1018, 1019, 1007, 1016, 1008, 1021, 1017, 1023};

// The event log's lines without their time stamps, for as long as it lives.
class LogRecorder {
  public:
    // The observer keeps a pointer to this object, which is why copying is ruled out and the
    // destructor removes the observer before the members go. A line shorter than its stamp would
    // make substr throw.
    LogRecorder() {
        TheEventLog().SetLineObserver([this](const std::string& line) {
            std::lock_guard lock(m_lock);
            m_lines << QString::fromStdString(line.substr(kStampLength));
        });
    }
    ~LogRecorder() { TheEventLog().SetLineObserver({}); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Hands out a copy made under the lock, so a line logged by another thread cannot change it
    // while the caller compares.
    QStringList Lines() {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

  private:
    std::mutex m_lock;
    QStringList m_lines;
};

// Picks an entry with the keyboard, as a user does on a closed list.
void Choose(QComboBox* list, int position) {
    // A failed check in a helper leaves only the helper; the test that called it goes on, though
    // it is marked as failed.
    QVERIFY(list->isEnabled());
    // Each key press moves one entry and activates it, so the view also handles the entries passed
    // on the way. The limit of 20 ends the loop if the list will not move; the furthest position
    // used here is 12.
    for (int step = 0; step < 20 && list->currentIndex() < position; ++step) {
        QTest::keyClick(list, Qt::Key_Down);
    }
    for (int step = 0; step < 20 && list->currentIndex() > position; ++step) {
        QTest::keyClick(list, Qt::Key_Up);
    }
    QCOMPARE(list->currentIndex(), position);
}

}  // namespace

class SimulatorViewHandlersTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void startAndStopSwitchTheForm();
    void stopEnablesTheRemoteFieldsWhateverTheCheckBox();
    void startRefusalKeepsTheFormStopped_data();
    void startRefusalKeepsTheFormStopped();
    void startOnAnUnusablePortSaysWhy_data();
    void startOnAnUnusablePortSaysWhy();
    void unreadableFormStartsNothing();
    void withoutDocumentNothingHappens();
    void dataErrorReachesOnlyTheSelectedPmu();
    void unlockedTimeThenTriggerReason();
    void selectingAPmuShowsItsStatWord();
    void flagsNeedAValidPmuSelection();
    void statListsNeedAValidPosition_data();
    void statListsNeedAValidPosition();
    void timeQualityPositionsGiveTheirCodes_data();
    void timeQualityPositionsGiveTheirCodes();
    void panelShowsWhatIsSentAfterStopAndStart_data();
    void panelShowsWhatIsSentAfterStopAndStart();
    void outputSignalTakesEffectAtOnce();
    void pdcGetsTheConfigurationAndLosesItsConnectionAtStop();

  private:
    QWidget* Control(int id) const { return m_view->Controls().Find(id); }
    QLineEdit* Edit(int id) const { return m_view->Controls().Get<QLineEdit>(id); }
    // As shown: the access key's mark is not part of what the user reads.
    QString Caption() const {
        return ShownText(m_view->Controls().Get<QAbstractButton>(1001)->text());
    }
    void ClickStart() { QTest::mouseClick(Control(1001), Qt::LeftButton); }
    void Click(int id) { QTest::mouseClick(Control(id), Qt::LeftButton); }
    void StartWith(int count);
    std::uint16_t Stat(std::size_t index) const { return m_doc->m_arrPMU.at(index)->m_wStat; }

    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<LogRecorder> m_log;
    std::unique_ptr<CSimulatorDoc> m_doc;
    std::unique_ptr<CSimulatorView> m_view;
};

// The recorders come first, so that they also catch what the document and the view report while
// being set up. The view needs its document before OnInitialUpdate.
void SimulatorViewHandlersTest::init() {
    m_messages = std::make_unique<MessageRecorder>();
    m_log = std::make_unique<LogRecorder>();
    m_doc = std::make_unique<CSimulatorDoc>();
    m_view = std::make_unique<CSimulatorView>();
    m_view->SetDocument(m_doc.get());
    m_view->OnInitialUpdate();
    Edit(1003)->setText("0");  // any free port
    m_view->show();
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
}

// Takes things down in reverse: the view points to the document and must go before it, and the
// recorders stay to the end so that no message box opens during teardown.
void SimulatorViewHandlersTest::cleanup() {
    m_view.reset();
    m_doc.reset();
    m_log.reset();
    m_messages.reset();
}

// Starts through the form with the given number of PMUs and expects no complaint. The other fields
// keep what the form or the test has put there.
void SimulatorViewHandlersTest::StartWith(int count) {
    Edit(1002)->setText(QString::number(count));
    ClickStart();
    QVERIFY(IsStarted(*m_doc));
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewHandlersTest::startAndStopSwitchTheForm() {
    StartWith(1);
    // One PMU takes 470 bytes of the configuration frame and the rest 24, which makes 494.
    QCOMPARE(Edit(1014)->text(), QStringLiteral("494"));
    QCOMPARE(Edit(1015)->text(), QStringLiteral("88"));
    QCOMPARE(m_view->m_ctrlPMUList->count(), 1);
    QCOMPARE(m_view->m_ctrlPMUList->itemText(0), QStringLiteral("PMU.001"));
    for (QComboBox* list : {m_view->m_ctrlPMUList, m_view->m_ctrlUnlockTime,
                            m_view->m_ctrlTriggerReason, m_view->m_ctrlTimeQuality}) {
        // Start also selects the first entry in these lists, so flags can be set at once without
        // choosing a PMU.
        QCOMPARE(list->currentIndex(), 0);
    }
    QCOMPARE(Caption(), QStringLiteral("Stop"));
    for (const int id : kConfigurationIds) {
        QVERIFY2(!Control(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    for (const int id : kRunTimeIds) {
        QVERIFY2(Control(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    // The unicast box is checked from the beginning, so Start opens the UDP socket. Address and
    // port are the form's own defaults, as the test enters neither.
    QVERIFY(m_doc->m_pUdpSocket != nullptr);
    QCOMPARE(m_doc->m_strUdpAddress, std::string("127.0.0.1"));
    QCOMPARE(m_doc->m_nUdpPort.load(), 4713);
    QCOMPARE(m_log->Lines(), QStringList({"Opened listening socket 0 ...", "Simulator started"}));

    // The same button stops a running simulator.
    ClickStart();
    QVERIFY(!IsStarted(*m_doc));
    QVERIFY(m_doc->m_pUdpSocket == nullptr);
    QCOMPARE(Caption(), QStringLiteral("Start"));
    for (const int id : kConfigurationIds) {
        QVERIFY2(Control(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    for (const int id : kRunTimeIds) {
        QVERIFY2(!Control(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    QCOMPARE(m_log->Lines(), QStringList({"Opened listening socket 0 ...", "Simulator started",
                                          "Closed listening socket 0", "Simulator stopped"}));
    QVERIFY(m_messages->Texts().isEmpty());
}

// Clearing the box disables the remote address and port, yet Stop enables the whole configuration
// set again and leaves the box cleared.
void SimulatorViewHandlersTest::stopEnablesTheRemoteFieldsWhateverTheCheckBox() {
    Click(1013);
    QVERIFY(!Control(1010)->isEnabled());
    QVERIFY(!Control(1011)->isEnabled());
    StartWith(1);
    QVERIFY(m_doc->m_pUdpSocket == nullptr);  // data frames go on the PDC connection
    ClickStart();
    QVERIFY(!m_view->Controls().Get<QCheckBox>(1013)->isChecked());
    QVERIFY(Control(1010)->isEnabled());
    QVERIFY(Control(1011)->isEnabled());
}

// The listed column is the number of PMUs in the list after the refusal. It is 140 in the second
// row because the list is filled before the count is refused. At 470 bytes per PMU and 24 more,
// 139 PMUs give 65354 bytes and 140 give 65824, more than the maximum of 65,536 that the form
// names.
void SimulatorViewHandlersTest::startRefusalKeepsTheFormStopped_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("listed");
    QTest::newRow("no pmu") << 1002 << "0"
                            << "Number of PMU has to be between 1 and 139 " << 0;
    QTest::newRow("140 pmus") << 1002 << "140"
                              << "Number of PMU has to be between 1 and 139 " << 140;
    QTest::newRow("frame rate 0") << 1012 << "0"
                                  << "Frames Rate (Hz) has to be between 1 and 32767" << 1;
    QTest::newRow("frame rate 32768") << 1012 << "32768"
                                      << "Frames Rate (Hz) has to be between 1 and 32767" << 1;
}

// A refusal is reported once in a box and once in the log, leaves the button on Start, and puts
// the focus on the faulty field.
void SimulatorViewHandlersTest::startRefusalKeepsTheFormStopped() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, listed);
    Edit(id)->setText(text);
    ClickStart();
    QVERIFY(!IsStarted(*m_doc));
    QCOMPARE(m_messages->Texts(), QStringList{message});
    QCOMPARE(m_log->Lines(), QStringList{message});
    QCOMPARE(Caption(), QStringLiteral("Start"));
    QCOMPARE(QApplication::focusWidget(), Control(id));
    // The whole entry is selected, so the next key typed replaces it.
    QCOMPARE(Edit(id)->selectedText(), text);
    QVERIFY(Control(1002)->isEnabled());
    QVERIFY(!Control(1006)->isEnabled());
    QCOMPARE(m_view->m_ctrlPMUList->count(), listed);
    if (listed > 0) {
        // The number is padded to three digits, as in PMU.001, so text order and number order
        // agree up to 999.
        QCOMPARE(m_view->m_ctrlPMUList->itemText(listed - 1),
                 QString::asprintf("PMU.%03d", listed));
    }
}

void SimulatorViewHandlersTest::startOnAnUnusablePortSaysWhy_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("why");  // %1: the port
    // The port stays blank because it is known only once the test holds one. The reason is built
    // from the same system error text, so it matches in any system language.
    QTest::newRow("in use") << true << ""
                            << QStringLiteral("it is in use by another program (%1).")
                                   .arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
    QTest::newRow("out of range") << false << "70000"
                                  << QStringLiteral("it is not between 0 and 65535.");
    QTest::newRow("negative") << false << "-1" << QStringLiteral("it is not between 0 and 65535.");
}

void SimulatorViewHandlersTest::startOnAnUnusablePortSaysWhy() {
    QFETCH(bool, busy);
    QFETCH(QString, port);
    QFETCH(QString, why);
    // Listening on a port picked by the system gives one that is certain to be taken while the
    // holder lives.
    auto holder = std::make_unique<CSocket>();
    if (busy) {
        QVERIFY(holder->Create(0, CSocket::Type::Stream));
        QVERIFY(holder->Listen(5));
        port = QString::number(holder->LocalPort());
    }
    Edit(1003)->setText(port);
    ClickStart();
    QVERIFY(!IsStarted(*m_doc));
    QCOMPARE(Caption(), QStringLiteral("Start"));
    const QString message =
        QStringLiteral("Local TCP Port %1 cannot be opened for listening: ").arg(port) + why;
    QCOMPARE(m_messages->Texts(), QStringList{message});
    QCOMPARE(m_log->Lines(), QStringList{message});
    // The focus goes to the port box, where the user has to correct the entry.
    QCOMPARE(QApplication::focusWidget(), Control(1003));

    holder.reset();
    Edit(1003)->setText("0");  // the next press tries again
    // A failed start must leave nothing behind that keeps the next one from working.
    ClickStart();
    QVERIFY(IsStarted(*m_doc));
}

// A field that does not parse stops Start before it touches anything: there are no PMUs, no list
// entries, no frame size and no log line. The range refusals above differ, as they come after the
// list is filled and are logged too.
void SimulatorViewHandlersTest::unreadableFormStartsNothing() {
    Edit(1011)->setText("port");
    ClickStart();
    QCOMPARE(m_messages->Texts(), QStringList{"Enter an integer."});
    QVERIFY(!IsStarted(*m_doc));
    QVERIFY(m_doc->m_arrPMU.empty());
    QCOMPARE(m_view->m_ctrlPMUList->count(), 0);
    QCOMPARE(Edit(1014)->text(), QStringLiteral("0"));
    QVERIFY(m_log->Lines().isEmpty());
}

// With no document, the press is ignored without a message, and the form stays as it was.
void SimulatorViewHandlersTest::withoutDocumentNothingHappens() {
    m_view->SetDocument(nullptr);
    ClickStart();
    QCOMPARE(Caption(), QStringLiteral("Start"));
    QCOMPARE(m_view->m_ctrlPMUList->count(), 0);
    QCOMPARE(Edit(1014)->text(), QStringLiteral("0"));
    QVERIFY(m_log->Lines().isEmpty());
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewHandlersTest::dataErrorReachesOnlyTheSelectedPmu() {
    StartWith(3);
    // Position 1 is the second PMU, so the words of its neighbours on both sides must stay 0.
    Choose(m_view->m_ctrlPMUList, 1);
    Click(1007);
    QVERIFY(m_view->m_bDataError);
    QCOMPARE(Stat(0), 0);
    QCOMPARE(Stat(1), 0x8000);
    QCOMPARE(Stat(2), 0);
    Click(1017);
    // The data error is bit 15, 0x8000, and the trigger bit 11, 0x0800. Each click flips its own
    // bit and keeps the other: 0x8800, then 0x0800.
    QCOMPARE(Stat(1), 0x8800);
    Click(1007);
    QCOMPARE(Stat(1), 0x0800);
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewHandlersTest::unlockedTimeThenTriggerReason() {
    StartWith(1);
    Choose(m_view->m_ctrlUnlockTime, 3);
    // The position goes into bits 5-4: 3 << 4 is 0x30.
    QCOMPARE(Stat(0), 0x0030);
    Choose(m_view->m_ctrlTriggerReason, 7);
    QCOMPARE(Stat(0), 0x0037);
    Choose(m_view->m_ctrlUnlockTime, 1);
    // Only bits 5-4 are replaced, from 3 to 1; the reason 7 in bits 3-0 stays, which turns 0x37
    // into 0x17.
    QCOMPARE(Stat(0), 0x0017);
}

void SimulatorViewHandlersTest::selectingAPmuShowsItsStatWord() {
    StartWith(2);
    m_view->Controls().Get<QCheckBox>(1008)->setChecked(true);  // left over from before
    // Writes the word past the view, so the form can only learn of it by reading the document when
    // the PMU is selected. 2u << 4 stands for unlocked time entry 2.
    m_doc->m_arrPMU[1]->m_wStat = stat::kDataSorting | (2u << 4) | 9u;
    Choose(m_view->m_ctrlPMUList, 1);
    for (const int id : {1007, 1016, 1008, 1017, 1023}) {
        QVERIFY2(!m_view->Controls().Get<QCheckBox>(id)->isChecked(),
                 qPrintable(QString::number(id)));
    }
    QVERIFY(m_view->Controls().Get<QCheckBox>(1021)->isChecked());
    QCOMPARE(m_view->m_ctrlUnlockTime->currentIndex(), 2);
    // The list holds reasons 0 to 7, so any higher one is shown as no selection, and no message
    // appears.
    QCOMPARE(m_view->m_ctrlTriggerReason->currentIndex(), -1);  // reason 9 is not listed
    QVERIFY(m_messages->Texts().isEmpty());
}

// Without a selected PMU, a change has no word to go to: the view shows a message, puts the
// control back and leaves STAT alone.
void SimulatorViewHandlersTest::flagsNeedAValidPmuSelection() {
    StartWith(1);
    m_view->m_ctrlPMUList->setCurrentIndex(-1);
    Click(1016);
    QCOMPARE(m_messages->Texts(), QStringList{"Select valid PMU from the list!"});
    QVERIFY(!m_view->Controls().Get<QCheckBox>(1016)->isChecked());
    // The key moves the list from 0 to 1; the view then refuses it and returns the list to 0.
    QTest::keyClick(m_view->m_ctrlTriggerReason, Qt::Key_Down);
    QCOMPARE(m_messages->Texts(),
             QStringList({"Select valid PMU from the list!", "Select valid PMU from the list!"}));
    QCOMPARE(m_view->m_ctrlTriggerReason->currentIndex(), 0);
    QCOMPARE(Stat(0), 0);
}

void SimulatorViewHandlersTest::statListsNeedAValidPosition_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("message");
    QTest::newRow("unlocked time") << 1018 << "Select valid Unlock Time item from the list!";
    QTest::newRow("trigger reason") << 1019 << "Select valid Trigger Reason item from the list!";
}

void SimulatorViewHandlersTest::statListsNeedAValidPosition() {
    QFETCH(int, id);
    QFETCH(QString, message);
    StartWith(1);
    // A word other than 0 shows that the refused choice leaves it untouched, where a cleared word
    // would go unnoticed.
    m_doc->m_arrPMU[0]->m_wStat = 0x8000;
    auto* list = m_view->Controls().Get<QComboBox>(id);
    list->setCurrentIndex(-1);
    // Sends the signal by hand, as keys on the list would choose an entry.
    emit list->activated(-1);  // a notice that finds no entry chosen
    QCOMPARE(m_messages->Texts(), QStringList{message});
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(Stat(0), 0x8000);
}

// Position and code agree at 5 and 11 but part at 12, which stands for code 15, so the position
// cannot simply be stored as the code.
void SimulatorViewHandlersTest::timeQualityPositionsGiveTheirCodes_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");
    QTest::newRow("clock unlocked within 10 s") << 11 << 11;
    QTest::newRow("clock failure") << 12 << 15;
    QTest::newRow("within 10-5 s") << 5 << 5;
}

void SimulatorViewHandlersTest::timeQualityPositionsGiveTheirCodes() {
    QFETCH(int, position);
    QFETCH(int, code);
    StartWith(1);
    Choose(m_view->m_ctrlTimeQuality, position);
    QCOMPARE(m_doc->m_nTimeQuality.load(), code);
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewHandlersTest::panelShowsWhatIsSentAfterStopAndStart_data() {
    QTest::addColumn<int>("qualityPosition");
    QTest::addColumn<int>("qualityCode");
    QTest::newRow("code 11") << 11 << 11;
    QTest::newRow("clock failure") << 12 << 15;
}

// The code outlives Stop and Start; the rebuilt PMUs start with clear STAT
// words. Whatever the engine keeps, the panel must show it.
void SimulatorViewHandlersTest::panelShowsWhatIsSentAfterStopAndStart() {
    QFETCH(int, qualityPosition);
    QFETCH(int, qualityCode);
    StartWith(2);
    Choose(m_view->m_ctrlTimeQuality, qualityPosition);
    Click(1007);  // data error of PMU.001
    Choose(m_view->m_ctrlUnlockTime, 2);
    // Makes sure there was something to lose before the restart.
    QVERIFY(Stat(0) != 0);
    // The first press stops and the second starts again, which builds the PMUs anew.
    ClickStart();
    ClickStart();
    QVERIFY(IsStarted(*m_doc));

    QCOMPARE(m_doc->m_nTimeQuality.load(), qualityCode);
    QCOMPARE(m_view->m_ctrlTimeQuality->currentIndex(), qualityPosition);
    // Reads the word from the document instead of expecting a fixed value, so the test compares
    // panel and engine and holds for whatever the engine keeps.
    const std::uint16_t sent = Stat(0);
    QCOMPARE(m_view->m_ctrlPMUList->currentIndex(), 0);
    QCOMPARE(m_view->Controls().Get<QCheckBox>(1007)->isChecked(), (sent & stat::kDataError) != 0);
    // The mask picks the unlocked time bits and the shift makes them a list position: 0x20 gives
    // 2.
    QCOMPARE(m_view->m_ctrlUnlockTime->currentIndex(),
             (sent & stat::kUnlockedTimeMask) >> stat::kUnlockedTimeShift);
}

// Changes the mode while the simulator runs, without a restart; here the list position is the
// mode.
void SimulatorViewHandlersTest::outputSignalTakesEffectAtOnce() {
    StartWith(1);
    Choose(m_view->Controls().Get<QComboBox>(1009), 2);
    QCOMPARE(m_doc->m_nFreqMode.load(), 2);
}

void SimulatorViewHandlersTest::pdcGetsTheConfigurationAndLosesItsConnectionAtStop() {
    QtNotificationLoop loop;
    // Set before Start opens the sockets, so that their notices have a loop to come through.
    SetNotificationLoop(&loop);
    m_doc->OnNewDocument();
    StartWith(2);
    // The form asked for port 0, so the real number has to come from the listening socket.
    test::PdcClient client(m_doc->m_pListenSocket->LocalPort());
    QVERIFY(client.Connected());

    // The PDC blocks on its socket while the user-interface thread serves it.
    std::atomic<bool> done{false};
    // Written by the client thread and read here only after the join, so it needs no lock.
    std::vector<std::uint8_t> config;
    std::thread pdc([&] {
        if (client.Send(test::CommandFrame(1, 5))) {
            config = client.ReadFrame(10000);
        }
        done = true;
    });
    // Waiting this way keeps the event loop running, which is what serves the client; joining at
    // once would block this thread and no answer would be sent. The 15 seconds outlast the
    // client's own 10.
    QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
    pdc.join();
    // Two PMUs of 470 bytes and 24 for the rest make 964.
    QCOMPARE(config.size(), std::size_t{2 * 470 + 24});
    // The frame begins with its sync word, which tells its type.
    QCOMPARE(frame::GetU16(&config[0]), frame::kSyncConfig2);

    ClickStart();
    QVERIFY(!IsStarted(*m_doc));
    // Stop must close accepted connections too, not just the listening socket.
    QVERIFY(client.SeesClose(5000));
    // The loop is local to this test, so the pointer to it must be withdrawn before it goes.
    SetNotificationLoop(nullptr);
}

QTEST_MAIN(SimulatorViewHandlersTest)
#include "SimulatorViewHandlersTest.moc"
