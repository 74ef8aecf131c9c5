/*
 * Drives a real CSimulatorView window through its controls and checks how text, selections and
 * clicks move between the controls and the view's m_ fields. Controls are found by numeric id; a
 * case sets them, calls UpdateData(true) to read them into the fields or UpdateData(false) to show
 * the fields, then compares fields, focus and recorded messages. Reading runs in a fixed order and
 * ends at the first failure, so fields read earlier are new and later ones keep their old values.
 * init() gives each case and each data row a fresh message recorder and view, and cleanup() takes
 * them down in reverse order.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <memory>

#include "MessageRecorder.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StationFile.h"
#include "panel/IPAddressCtrl.h"
#include "panel/QtMessageBox.h"
#include "panel/SimulatorView.h"

using namespace orvane;

namespace {

// Written as code points, so the expected list texts do not depend on the encoding the compiler
// assumes for the source.
constexpr QChar kEnDash(0x2013);
constexpr QChar kEmDash(0x2014);

// The view's field that holds the value of an edit, as text.
QString FieldOf(const CSimulatorView& view, int id) {
    // Integers and reals both come back as text, so one QString column in the data tables serves
    // every edit. Reals get QString::number's default six significant digits, which turns the
    // float nearest to -0.01 into "-0.01".
    switch (id) {
        case 1002:
            return QString::number(view.m_nPMUCount);
        case 1003:
            return QString::number(view.m_nLocalPort);
        case 1011:
            return QString::number(view.m_nRemotePort);
        case 1012:
            return QString::number(view.m_nFrameRate);
        case 1004:
            return QString::number(view.m_fRampPercent);
        case 1005:
            return QString::number(view.m_fNoisePercent);
        case 1014:
            return QString::number(view.m_nConfigFrameSize);
        case 1015:
            return QString::number(view.m_nDataFrameSize);
        case 1022:
            return QString::number(view.m_nDelay);
    }
    // An id without a case gives a null string, which compares equal to "", so a row for a new
    // edit needs its case here first.
    return {};
}

}  // namespace

// QTest runs the private slots as test cases, and a slot ending in _data fills the table of rows
// for the slot it is named after. Cases share nothing but m_messages and m_view, which are
// replaced before each row, so a case may leave the view in any state.
class SimulatorViewTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls these two by name around each case and each data row; renaming them would
    // silently stop the setup.
    void init();
    void cleanup();

    void firstDisplayShowsTheDefaults_data();
    void firstDisplayShowsTheDefaults();
    void firstDisplaySelectsAndDisables();
    void firstDisplayListsThe13TimeQualityCodes();
    void secondInitialUpdateKeepsAddressAndEntries();
    void readingParsesEachEdit_data();
    void readingParsesEachEdit();
    void promptsNameTheFieldAndWhatItTakes_data();
    void promptsNameTheFieldAndWhatItTakes();
    void promptBoxShowsTheFieldUnderThePrompt();
    void pmuListShowsLongStationNamesWhole();
    void typedRealsKeepTheirDecimals_data();
    void typedRealsKeepTheirDecimals();
    void frameSizesFollowTheTypedCount();
    void pmuListOpensAsAScrollingList();
    void failureFocusesAndSelectsTheField();
    void failureKeepsEarlierFieldsAndLeavesLaterOnes();
    void rangeFailureHasStoredTheValue();
    void noTimeQualitySelectionFailsItsRange();
    void writingShowsShortRealsAndClearsBadPositions();
    void udpCheckBoxEnablesRemoteAddressAndPort();
    void udpCheckBoxCouplingSurvivesAnUnreadableField();

  private:
    // Looks the edit up in the current view on each call, because init() replaces the view and a
    // kept pointer would outlive its widget.
    QLineEdit* Edit(int id) const { return m_view->Controls().Get<QLineEdit>(id); }

    // Declared before m_view so that implicit destruction also drops the view first, the same
    // order as in cleanup().
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorView> m_view;
};

void SimulatorViewTest::init() {
    // The recorder comes before the view, so that a message raised while the view is built or
    // first filled is collected; firstDisplayShowsTheDefaults relies on this to prove there is
    // none.
    m_messages = std::make_unique<MessageRecorder>();
    m_view = std::make_unique<CSimulatorView>();
    m_view->OnInitialUpdate();
    m_view->show();
    // QApplication::focusWidget() reports a widget only while a window of the application is
    // active, so the focus checks need this wait. If it fails, QTest skips the case.
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
}

void SimulatorViewTest::cleanup() {
    // The view goes while the recorder is still there to take a message from its teardown.
    m_view.reset();
    m_messages.reset();
}

void SimulatorViewTest::firstDisplayShowsTheDefaults_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("pmu count") << 1002 << "1";
    QTest::newRow("local port") << 1003 << "4712";
    QTest::newRow("remote port") << 1011 << "4713";
    QTest::newRow("frame rate") << 1012 << "30";
    // Reals are shown without padding, "3" and not "3.0".
    QTest::newRow("ramp") << 1004 << "3";
    QTest::newRow("noise") << 1005 << "1";
    // Both sizes start at 0 although the count starts at 1; they get real values once the count is
    // edited, see frameSizesFollowTheTypedCount.
    QTest::newRow("config size") << 1014 << "0";
    QTest::newRow("data size") << 1015 << "0";
    QTest::newRow("delay") << 1022 << "0";
}

void SimulatorViewTest::firstDisplayShowsTheDefaults() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(Edit(id)->text(), text);
    // Opening the form must not prompt.
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewTest::firstDisplaySelectsAndDisables() {
    const DialogControls& controls = m_view->Controls();
    QVERIFY(controls.Get<QCheckBox>(1013)->isChecked());
    for (const int id : {1007, 1008, 1016, 1017, 1021, 1023}) {
        QVERIFY(!controls.Get<QCheckBox>(id)->isChecked());
    }
    std::uint32_t address = 0;
    QCOMPARE(m_view->m_ctrlRemoteAddress->GetAddress(address), 4);
    QCOMPARE(address, 0x7F000001u);
    QCOMPARE(ShownText(controls.Get<QCommandLinkButton>(1001)->text()), QStringLiteral("Start"));
    QCOMPARE(controls.Get<QComboBox>(1009)->currentIndex(), 0);
    QCOMPARE(m_view->m_ctrlTimeQuality->currentIndex(), 0);
    // An index of -1 means no entry is selected, unlike the two lists above, which open on their
    // first entry.
    QCOMPARE(m_view->m_ctrlUnlockTime->currentIndex(), -1);
    QCOMPARE(m_view->m_ctrlTriggerReason->currentIndex(), -1);
    QCOMPARE(m_view->m_ctrlPMUList->count(), 0);
    // These controls stay disabled until there is something to act on; the next loop covers the
    // ones usable at once.
    for (const int id : {1009, 1020, 1006, 1018, 1019, 1007, 1016, 1008, 1021, 1017, 1023}) {
        // The id goes into the failure text because the line number alone would not tell which
        // control in the loop was wrong.
        QVERIFY2(!controls.Find(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    for (const int id : {1010, 1003, 1002, 1011, 1004, 1005, 1012, 1022, 1013, 1001}) {
        QVERIFY2(controls.Find(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    // isHidden() is true only for a widget hidden itself, so this does not pass merely because a
    // parent is not visible.
    QVERIFY(controls.Find(1000)->isHidden());
}

void SimulatorViewTest::firstDisplayListsThe13TimeQualityCodes() {
    QStringList expected = {"0000 Normal operation, clock locked"};
    const QStringList codes = {"0001", "0010", "0011", "0100", "0101",
                               "0110", "0111", "1000", "1001"};
    // The exponent falls as the code rises: i = 0 gives "0001" with 10–9 s, and i = 8 gives "1001"
    // with 10–1 s.
    for (int i = 0; i < codes.size(); ++i) {
        expected << codes[i] + " Clock unlocked, time within 10" + kEnDash +
                        QString::number(9 - i) + " s";
    }
    // The codes jump from 1011 to 1111, so the last entry sits at position 12 while its code is
    // 15. With the first entry and the nine from the loop this makes 13.
    expected << "1010 Clock unlocked, time within 1 s"
             << "1011 Clock unlocked, time within 10 s"
             << QStringLiteral("1111 Fault") + kEmDash + "Clock failure, time not reliable";
    QStringList shown;
    for (int i = 0; i < m_view->m_ctrlTimeQuality->count(); ++i) {
        shown << m_view->m_ctrlTimeQuality->itemText(i);
    }
    // Comparing whole lists checks number, order and wording in one step.
    QCOMPARE(shown, expected);
}

void SimulatorViewTest::secondInitialUpdateKeepsAddressAndEntries() {
    m_view->m_ctrlRemoteAddress->SetAddress(0x0A000001);
    m_view->m_ctrlTimeQuality->setCurrentIndex(5);
    m_view->OnInitialUpdate();
    std::uint32_t address = 0;
    m_view->m_ctrlRemoteAddress->GetAddress(address);
    QCOMPARE(address, 0x0A000001u);
    // Still 13 and not 26: a second update must not append the entries again. The selection,
    // unlike the address, goes back to the first entry.
    QCOMPARE(m_view->m_ctrlTimeQuality->count(), 13);
    QCOMPARE(m_view->m_ctrlTimeQuality->currentIndex(), 0);
}

void SimulatorViewTest::readingParsesEachEdit_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // empty when reading succeeds
    QTest::addColumn<QString>("field");
    // The last column is the field after the read. Where the text cannot be parsed it is the
    // default, here 4712, because the field is left untouched.
    QTest::newRow("port with letters") << 1003 << "12abc"
                                       << "Enter an integer."
                                       << "4712";
    QTest::newRow("port with a letter inside") << 1003 << "47x12"
                                               << "Enter an integer."
                                               << "4712";
    QTest::newRow("port empty") << 1003 << ""
                                << "Enter an integer."
                                << "4712";
    QTest::newRow("port blanks first") << 1003 << "  80"
                                       << ""
                                       << "80";
    // The count is read as a signed number, and this read does not check its range, so -3 is
    // stored without a prompt.
    QTest::newRow("count negative") << 1002 << "-3"
                                    << ""
                                    << "-3";
    // The frame rate is unsigned, so a minus sign is a parse failure with its own prompt and 30
    // stays.
    QTest::newRow("frame rate negative") << 1012 << "-5"
                                         << "Enter a positive integer."
                                         << "30";
    QTest::newRow("frame rate") << 1012 << "60"
                                << ""
                                << "60";
    QTest::newRow("ramp fraction") << 1004 << "2.5"
                                   << ""
                                   << "2.5";
    QTest::newRow("ramp letters") << 1004 << "abc"
                                  << "Enter a number."
                                  << "3";
    // Text after the number makes the read fail as a whole, so 0.5 is not stored; the next row
    // shows that blanks around a number are accepted.
    QTest::newRow("noise trailing") << 1005 << "0.5%"
                                    << "Enter a number."
                                    << "1";
    QTest::newRow("noise blanks around") << 1005 << " 0.5 "
                                         << ""
                                         << "0.5";
    QTest::newRow("delay 999") << 1022 << "999"
                               << ""
                               << "999";
    // 1000 parses and is stored before the range is checked, so the read fails and the field still
    // changes.
    QTest::newRow("delay 1000") << 1022 << "1000"
                                << "Enter an integer between 0 and 999."
                                << "1000";
    // The size edits are read back like the others, not just displayed.
    QTest::newRow("config size") << 1014 << "494"
                                 << ""
                                 << "494";
}

void SimulatorViewTest::readingParsesEachEdit() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, field);
    // setText() sends no key events, so text the edit's key filter would drop still reaches the
    // parser.
    Edit(id)->setText(text);
    // An empty message column stands for success, so one column decides both the expected result
    // and the expected list of prompts.
    QCOMPARE(m_view->UpdateData(true), message.isEmpty());
    QCOMPARE(m_messages->Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(FieldOf(*m_view, id), field);
}

// The prompt stays the form's own; under it the box names the field, by its
// label, and what the field takes.
void SimulatorViewTest::promptsNameTheFieldAndWhatItTakes_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::newRow("pmu count") << 1002 << "x"
                               << "Enter an integer."
                               << "Total number of PMUs has to be an integer between 1 and 139";
    QTest::newRow("local port") << 1003 << ""
                                << "Enter an integer."
                                << "Local TCP Port has to be an integer between 0 and 65535";
    // A sign without digits is no integer.
    QTest::newRow("remote port") << 1011 << "-"
                                 << "Enter an integer."
                                 << "Remote UDP Port has to be an integer between 0 and 65535";
    // The prompt names only the kind of number, while the detail carries the limits.
    QTest::newRow("frame rate") << 1012 << "-5"
                                << "Enter a positive integer."
                                << "Frames Rate (Hz) has to be an integer between 1 and 32767";
    QTest::newRow("ramp") << 1004 << "abc"
                          << "Enter a number."
                          << "Ramp Rate (%) has to be a number, such as 2.5 or -1e-2";
    QTest::newRow("noise") << 1005 << "%"
                           << "Enter a number."
                           << "Noise Rate (%) has to be a number, such as 2.5 or -1e-2";
    QTest::newRow("delay range") << 1022 << "1000"
                                 << "Enter an integer between 0 and 999."
                                 << "Delay (ms) has to be an integer between 0 and 999";
}

void SimulatorViewTest::promptsNameTheFieldAndWhatItTakes() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    Edit(id)->setText(text);
    QVERIFY(!m_view->UpdateData(true));
    // A list of exactly one entry also proves that the read stops at its first failure and does
    // not prompt twice.
    QCOMPARE(m_messages->Texts(), QStringList{message});
    QCOMPARE(m_messages->Details(), QStringList{detail});
}

// The box the user sees: the prompt, and the field's rule under it.
void SimulatorViewTest::promptBoxShowsTheFieldUnderThePrompt() {
    // The recorder must go before the real box handler is installed; cleanup() later resets an
    // empty pointer, which does nothing.
    m_messages.reset();
    InstallQtMessageBox();
    QString text;
    QString informative;
    // The box blocks inside UpdateData(), so its closing has to be queued beforehand; the timer
    // fires in the box's own event loop. The captured locals are still alive then. If no box is
    // found, both texts stay empty and the comparisons below fail.
    QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            informative = box->informativeText();
            box->accept();
        }
    });
    Edit(1022)->setText(QStringLiteral("5000"));
    QVERIFY(!m_view->UpdateData(true));
    // Takes the real box out again, so that a later prompt does not open a window nobody closes.
    SetMessageBoxHandler({});
    QCOMPARE(text, QStringLiteral("Enter an integer between 0 and 999."));
    QCOMPARE(informative, QStringLiteral("Delay (ms) has to be an integer between 0 and 999"));
}

// Station files name their PMUs with up to 16 characters; the narrow list
// opens wide enough for the longest and tells a cut name in its tooltip.
void SimulatorViewTest::pmuListShowsLongStationNamesWhole() {
    // The view gets a plain pointer and outlives this local document, which is why the case ends
    // by setting the document back to nullptr.
    auto doc = std::make_unique<CSimulatorDoc>();
    m_view->SetDocument(doc.get());
    StationFile station;
    station.version = 1;
    station.idCode = 7;
    station.dataRate = 30;
    // The first name has the full 16 characters: 10 + 1 + 5.
    const QStringList names = {QStringLiteral("SUBSTATION NORTH"), QStringLiteral("B")};
    for (int i = 0; i < names.size(); ++i) {
        PmuDescription pmu;
        pmu.station = names[i].toStdString();
        pmu.idCode = static_cast<std::uint16_t>(i + 1);
        station.pmus.push_back(pmu);
    }
    m_view->SetStation(std::make_shared<const StationFile>(station));
    // Creating the PMUs from the station is what fills the list, so the station has to be set
    // first.
    m_view->OnBnClickedCreate();
    QComboBox* list = m_view->m_ctrlPMUList;
    QCOMPARE(list->count(), 2);
    const QFontMetrics metrics(list->font());
    const int longest = metrics.horizontalAdvance(names[0]);
    // Guards the case itself: with a font small enough for the name to fit the closed list, the
    // width check below would prove nothing.
    QVERIFY2(list->width() < longest, "the case needs a name wider than the closed list");
    QVERIFY(list->view()->minimumWidth() > longest);
    // The entry is searched by its text, so the order of the list does not matter here.
    QCOMPARE(list->itemData(list->findText(names[0]), Qt::ToolTipRole).toString(), names[0]);
    // Selecting an entry must also put its name in the tooltip of the closed list, where it is
    // cut.
    list->setCurrentIndex(list->findText(names[0]));
    QCOMPARE(list->toolTip(), names[0]);
    m_view->SetDocument(nullptr);
}

void SimulatorViewTest::typedRealsKeepTheirDecimals_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("field");
    QTest::newRow("ramp 2.5") << 1004 << "2.5"
                              << "2.5"
                              << "2.5";
    // The edit keeps the exponent as typed, while the field prints as -0.01.
    QTest::newRow("noise negative exponent") << 1005 << "-1e-2"
                                             << "-1e-2"
                                             << "-0.01";
    QTest::newRow("ramp letters dropped") << 1004 << "1x5"
                                          << "15"
                                          << "15";
    // An integer edit drops the point and keeps the digits, so 2.5 arrives as 25.
    QTest::newRow("count stays whole") << 1002 << "2.5"
                                       << "25"
                                       << "25";
}

// Keys typed one by one, as a user does: the edit's key filter decides what
// arrives in the text.
void SimulatorViewTest::typedRealsKeepTheirDecimals() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, field);
    QLineEdit* edit = Edit(id);
    // Without this the keys would join the default already in the edit.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    QVERIFY(m_view->UpdateData(true));
    QCOMPARE(FieldOf(*m_view, id), field);
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewTest::frameSizesFollowTheTypedCount() {
    QLineEdit* count = Edit(1002);
    count->clear();
    // No UpdateData() follows: the sizes must change from the typing alone.
    QTest::keyClicks(count, "10");
    QCOMPARE(Edit(1014)->text(), QString::number(ConfigFrameSizeFor(10)));
    QCOMPARE(Edit(1015)->text(), QString::number(DataFrameSizeFor(10)));
    // The key is appended to "10", so the count becomes 100 and the sizes must follow again.
    QTest::keyClicks(count, "0");
    QCOMPARE(Edit(1014)->text(), QString::number(ConfigFrameSizeFor(100)));
    QCOMPARE(Edit(1015)->text(), QString::number(DataFrameSizeFor(100)));
}

void SimulatorViewTest::pmuListOpensAsAScrollingList() {
    QComboBox* list = m_view->m_ctrlPMUList;
    // 139 is the largest count the form's prompt allows, so this is the longest list to expect.
    for (int i = 1; i <= 139; ++i) {
        list->addItem(QString::asprintf("PMU.%03d", i));
    }
    // The list is disabled on first display and would not be usable as it stands.
    list->setEnabled(true);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    list->showPopup();
    // The view's window is the popup's outer frame, whose height is what takes up the screen.
    QWidget* popup = list->view()->window();
    QTRY_VERIFY(popup->isVisible());
    const int row = list->view()->sizeHintForRow(0);
    // Two rows beyond maxVisibleItems() leave room for frame and margins: with 10 visible items of
    // 20 pixels the popup may be 240 high, far below the 2780 of 139 rows.
    QVERIFY2(popup->height() <= (list->maxVisibleItems() + 2) * row,
             qPrintable(QStringLiteral("%1 > %2 rows of %3")
                            .arg(popup->height())
                            .arg(list->maxVisibleItems())
                            .arg(row)));
    // The height bound only proves scrolling while the limit is smaller than the number of
    // entries.
    QVERIFY(list->maxVisibleItems() < 139);
    list->hidePopup();
}

void SimulatorViewTest::failureFocusesAndSelectsTheField() {
    QLineEdit* port = Edit(1003);
    // The leading blank shows that the whole text gets selected, not just the part that failed to
    // parse.
    port->setText(" abc");
    // Focus starts on another edit, so finding it on the port afterwards must come from the
    // failure.
    Edit(1002)->setFocus();
    QVERIFY(!m_view->UpdateData(true));
    QCOMPARE(m_messages->Texts(), QStringList{"Enter an integer."});
    QCOMPARE(QApplication::focusWidget(), port);
    QCOMPARE(port->selectedText(), QStringLiteral(" abc"));

    port->clear();
    Edit(1002)->setFocus();
    QVERIFY(!m_view->UpdateData(true));
    // The recorder still holds the first prompt, so the newest one is the last.
    QCOMPARE(m_messages->Texts().last(), QStringLiteral("Enter an integer."));
    QCOMPARE(QApplication::focusWidget(), port);
}

void SimulatorViewTest::failureKeepsEarlierFieldsAndLeavesLaterOnes() {
    Edit(1002)->setText("5");
    // The port is read after the count and before the rest, which splits the fields into one that
    // is taken and several that are not.
    Edit(1003)->setText("x");
    Edit(1011)->setText("5000");
    Edit(1012)->setText("60");
    Edit(1022)->setText("5");
    // setChecked() emits no clicked signal; the single message below shows that only the explicit
    // read ran.
    m_view->Controls().Get<QCheckBox>(1013)->setChecked(false);
    QVERIFY(!m_view->UpdateData(true));
    QCOMPARE(m_view->m_nPMUCount, 5);
    QCOMPARE(m_view->m_nLocalPort, 4712);
    QCOMPARE(m_view->m_nRemotePort, 4713);
    QCOMPARE(m_view->m_nFrameRate, 30u);
    QCOMPARE(m_view->m_nDelay, 0u);
    QCOMPARE(m_view->m_bUdpUnicast, true);
    QCOMPARE(m_messages->Texts().size(), 1);
}

void SimulatorViewTest::rangeFailureHasStoredTheValue() {
    QLineEdit* delay = Edit(1022);
    delay->setText("1000");
    // The two boxes lie on either side of the delay in the reading order, so together they show
    // where the read ended.
    m_view->Controls().Get<QCheckBox>(1023)->setChecked(true);
    m_view->Controls().Get<QCheckBox>(1021)->setChecked(true);
    QVERIFY(!m_view->UpdateData(true));
    QCOMPARE(m_view->m_nDelay, 1000u);
    QCOMPARE(m_view->m_bDataSorting, true);   // read before the delay
    QCOMPARE(m_view->m_bConfChanged, false);  // after it: untouched
    QCOMPARE(QApplication::focusWidget(), delay);
    QCOMPARE(delay->selectedText(), QStringLiteral("1000"));
}

void SimulatorViewTest::noTimeQualitySelectionFailsItsRange() {
    m_view->m_ctrlTimeQuality->setEnabled(true);  // as while started: it can take the focus
    // An empty selection reads as -1, which is stored and then fails the range 0 to 15.
    m_view->m_ctrlTimeQuality->setCurrentIndex(-1);
    Edit(1022)->setText("7");
    QVERIFY(!m_view->UpdateData(true));
    QCOMPARE(m_messages->Texts(), QStringList{"Enter an integer between 0 and 15."});
    QCOMPARE(m_view->m_nTimeQualityIndex, -1);
    // The delay is read after the time quality, so the 7 never arrives.
    QCOMPARE(m_view->m_nDelay, 0u);
    QCOMPARE(QApplication::focusWidget(), m_view->m_ctrlTimeQuality);
}

void SimulatorViewTest::writingShowsShortRealsAndClearsBadPositions() {
    m_view->m_fRampPercent = 2.5f;
    // Six significant digits are shown, so 1234567 becomes 1.23457e+06.
    m_view->m_fNoisePercent = 1234567.0f;
    // A position the output signal list does not have; showing it must clear the selection, not
    // keep the old one.
    m_view->m_nOutputSignal = 3;
    // The last of the 13 positions, so still valid.
    m_view->m_nTimeQualityIndex = 12;
    m_view->m_nDelay = 1000;  // writing makes no check
    m_view->m_bDataError = true;
    QVERIFY(m_view->UpdateData(false));
    QCOMPARE(Edit(1004)->text(), QStringLiteral("2.5"));
    QCOMPARE(Edit(1005)->text(), QStringLiteral("1.23457e+06"));
    QCOMPARE(Edit(1022)->text(), QStringLiteral("1000"));
    QCOMPARE(m_view->Controls().Get<QComboBox>(1009)->currentIndex(), -1);
    QCOMPARE(m_view->m_ctrlTimeQuality->currentIndex(), 12);
    QVERIFY(m_view->Controls().Get<QCheckBox>(1007)->isChecked());
    QVERIFY(m_messages->Texts().isEmpty());
}

void SimulatorViewTest::udpCheckBoxEnablesRemoteAddressAndPort() {
    auto* check = m_view->Controls().Get<QCheckBox>(1013);
    QWidget* address = m_view->Controls().Find(1010);
    QWidget* port = m_view->Controls().Find(1011);
    // A real click runs the view's handler, which reads the form and then couples the address and
    // port to the box.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isChecked());
    QCOMPARE(m_view->m_bUdpUnicast, false);
    QVERIFY(!address->isEnabled());
    QVERIFY(!port->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(m_view->m_bUdpUnicast, true);
    QVERIFY(address->isEnabled());
    QVERIFY(port->isEnabled());
}

void SimulatorViewTest::udpCheckBoxCouplingSurvivesAnUnreadableField() {
    // Makes the read inside the click handler fail before it reaches the box.
    Edit(1003)->setText("x");
    QTest::mouseClick(m_view->Controls().Get<QCheckBox>(1013), Qt::LeftButton);
    QCOMPARE(m_messages->Texts(), QStringList{"Enter an integer."});
    QCOMPARE(m_view->m_bUdpUnicast, true);  // the exchange ended before the box
    // The coupling follows the box as shown and not m_bUdpUnicast, which is still true at this
    // point.
    QVERIFY(!m_view->Controls().Find(1010)->isEnabled());
    QVERIFY(!m_view->Controls().Find(1011)->isEnabled());
}

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(SimulatorViewTest)
#include "SimulatorViewTest.moc"
