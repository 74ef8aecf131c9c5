/*
 * Checks the simulator form that BuildDialog makes from its dialog template: kinds and states of
 * controls, geometry, texts, access keys and list entries. Most tests build the form anew on a
 * bare widget, find controls by their template ids and compare them with literal tables or with
 * the template itself. The form is shown only where keyboard focus has to move, since the other
 * checks read state that exists without a window on screen. The tests share no state, so they can
 * run in any order.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include "panel/DialogBuilder.h"
#include "panel/DialogUnits.h"
#include "panel/IPAddressCtrl.h"
#include "res/Dialogs.h"

using namespace orvane;

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies rows for the
// slot of the same name without that ending, which then runs once per row.
class DialogBuilderTest : public QObject {
    Q_OBJECT

  private slots:
    void unitMapping_data();
    void unitMapping();
    void baseUnitsGrowWithTheFont();
    void controlKindsAndStates_data();
    void controlKindsAndStates();
    void controlsArePlacedInDialogUnitsOfTheFormFont();
    void digitsOnlyEditsRefuseOtherCharacters();
    void everyLabelAndGroupTextIsShown();
    void accessKeysAreDistinctAndLeaveTheMenuBarsAlone();
    void labelAccessKeyFocusesTheControlAfterIt_data();
    void labelAccessKeyFocusesTheControlAfterIt();
    void listsHoldTheirTemplateEntriesUnselected();
    void sortedEntryKeepsOrderAndSelection();
};

// Each row gives the base units, a rectangle in dialog units and the pixels expected. Horizontal
// values are multiplied by baseX and divided by 4, vertical ones by baseY and divided by 8, so
// bases of 4 and 8 leave a rectangle as it is.
void DialogBuilderTest::unitMapping_data() {
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("identity bases") << 4 << 8 << QRect(5, 7, 9, 10) << QRect(5, 7, 9, 10);
    // 6 x 13 are the base units of an 8-point shell font at 96 dpi.
    QTest::newRow("start button") << 6 << 13 << QRect(11, 11, 90, 25) << QRect(17, 18, 135, 41);
    // 503 * 6 / 4 = 754.5 becomes 755 and 314 * 13 / 8 = 510.25 becomes 510, so results are
    // rounded to the nearest pixel, not cut off.
    QTest::newRow("whole form") << 6 << 13 << QRect(0, 0, 503, 314) << QRect(0, 0, 755, 510);
    // All four values end in one half: 3.5, 1.5, 10.5 and 4.5 become 4, 2, 11 and 5. Rounding
    // halves to even would give 10 and 4 for the last two.
    QTest::newRow("rounds halves up") << 7 << 12 << QRect(2, 1, 6, 3) << QRect(4, 2, 11, 5);
    // x is 1.25 and the height 9.375, which go down to 1 and 9; y is 1.875 and the width 3.75,
    // which go up to 2 and 4.
    QTest::newRow("rounds down") << 5 << 15 << QRect(1, 1, 3, 5) << QRect(1, 2, 4, 9);
}

void DialogBuilderTest::unitMapping() {
    QFETCH(int, baseX);
    QFETCH(int, baseY);
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    const DialogUnits mapper(baseX, baseY);
    QCOMPARE(mapper.ToPixels(units.x(), units.y(), units.width(), units.height()), pixels);
}

// Compares sizes only with each other and with the font's own height, because exact metrics differ
// from machine to machine.
void DialogBuilderTest::baseUnitsGrowWithTheFont() {
    QFont small = QApplication::font();
    small.setPointSize(8);
    QFont large = small;
    large.setPointSize(16);
    const DialogUnits smallUnits = DialogUnits::FromFont(small);
    const DialogUnits largeUnits = DialogUnits::FromFont(large);
    QVERIFY(smallUnits.BaseX() > 0);
    QVERIFY(smallUnits.BaseY() >= QFontMetrics(small).height());
    QVERIFY(largeUnits.BaseX() > smallUnits.BaseX());
    QVERIFY(largeUnits.BaseY() > smallUnits.BaseY());
}

// The ids are plain numbers instead of resource constants, so renumbering a control in the
// resources fails here. The rows with enabled set to false are controls that the view switches on
// at Start.
void DialogBuilderTest::controlKindsAndStates_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("create") << 1000 << "QPushButton" << true << true;
    QTest::newRow("start") << 1001 << "QCommandLinkButton" << true << false;
    QTest::newRow("pmu count") << 1002 << "QLineEdit" << true << false;
    QTest::newRow("local port") << 1003 << "QLineEdit" << true << false;
    QTest::newRow("remote address") << 1010 << "orvane::CIPAddressCtrl" << true << false;
    QTest::newRow("remote port") << 1011 << "QLineEdit" << true << false;
    QTest::newRow("udp unicast") << 1013 << "QCheckBox" << true << false;
    QTest::newRow("config size") << 1014 << "QLineEdit" << true << false;
    QTest::newRow("delay") << 1022 << "QLineEdit" << true << false;
    QTest::newRow("output signal") << 1009 << "QComboBox" << false << false;
    QTest::newRow("time quality") << 1020 << "QComboBox" << false << false;
    QTest::newRow("pmu list") << 1006 << "QComboBox" << false << false;
    QTest::newRow("data error") << 1007 << "QCheckBox" << false << false;
    QTest::newRow("conf changed") << 1023 << "QCheckBox" << false << false;
    QTest::newRow("unlock time") << 1018 << "QComboBox" << false << false;
    QTest::newRow("trigger reason") << 1019 << "QComboBox" << false << false;
}

void DialogBuilderTest::controlKindsAndStates() {
    QFETCH(int, id);
    QFETCH(QString, className);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);
    QWidget form;
    const DialogControls controls = BuildDialog(res::SimulatorFormTemplate(), &form);
    QWidget* control = controls.Find(id);
    QVERIFY(control);
    // Compares the exact class. A cast would be too weak, as a QCommandLinkButton also passes for
    // a QPushButton.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->isEnabled(), enabled);
    // isHidden is true here only for a control hidden on its own account. The form is never shown
    // in this test, so isVisible would be false for every control.
    QCOMPARE(control->isHidden(), hidden);
    if (auto* list = qobject_cast<QComboBox*>(control)) {
        QVERIFY(!list->isEditable());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // 1014 and 1015 show frame sizes that the program works out, so the user must not type in
        // them.
        QCOMPARE(edit->isReadOnly(), id == 1014 || id == 1015);
    }
}

// Works out each rectangle again from the template, with units taken from the finished form's own
// font, so the test holds whatever metrics that font has on the machine.
void DialogBuilderTest::controlsArePlacedInDialogUnitsOfTheFormFont() {
    QWidget form;
    const res::DialogTemplate& dialog = res::SimulatorFormTemplate();
    const DialogControls controls = BuildDialog(dialog, &form);
    // Dialog units depend on the font, so the form must have its 8-point font before anything is
    // measured.
    QCOMPARE(form.font().pointSize(), 8);
    const DialogUnits units = DialogUnits::FromFont(form.font());
    QCOMPARE(controls.Size(), QSize(units.ToPixelsX(503), units.ToPixelsY(314)));
    QCOMPARE(form.size(), controls.Size());
    for (const res::ControlTemplate& control : dialog.controls) {
        // Static controls share one id, so looking them up by it could not tell them apart.
        if (control.nId == res::kIdStatic) {
            continue;
        }
        const QRect expected = units.ToPixels(control.x, control.y, control.cx, control.cy);
        const QRect actual = controls.Find(control.nId)->geometry();
        QCOMPARE(actual.topLeft(), expected.topLeft());
        QCOMPARE(actual.width(), expected.width());
        if (control.kind != res::ControlKind::DropDownList) {
            QCOMPARE(actual.height(), expected.height());
        } else {
            QVERIFY(actual.height() < expected.height());  // closed, without its drop
        }
    }
}

// Shows that the digit filter belongs to single edits: the delay box has it, the local port box
// does not and keeps its letter.
void DialogBuilderTest::digitsOnlyEditsRefuseOtherCharacters() {
    QWidget form;
    const DialogControls controls = BuildDialog(res::SimulatorFormTemplate(), &form);
    auto* delay = controls.Get<QLineEdit>(res::kIdcDelay);
    auto* localPort = controls.Get<QLineEdit>(res::kIdcLocalPort);
    // Each character is judged on its own: the letter, point, space and minus are dropped while
    // the digits around them stay, leaving 1234.
    QTest::keyClicks(delay, "1a2.3 -4");
    QCOMPARE(delay->text(), QStringLiteral("1234"));
    // Editing keys must still pass the filter that refuses characters.
    QTest::keyClick(delay, Qt::Key_Backspace);
    QCOMPARE(delay->text(), QStringLiteral("123"));
    QTest::keyClicks(localPort, "1a2");
    QCOMPARE(localPort->text(), QStringLiteral("1a2"));
}

// Gathers the texts of labels, groups and buttons as the user reads them, without access key
// marks, and matches them against the full list in both directions: each expected text is there
// once, and the total leaves no room for others.
void DialogBuilderTest::everyLabelAndGroupTextIsShown() {
    QWidget form;
    BuildDialog(res::SimulatorFormTemplate(), &form);
    QStringList shown;
    // Only the form's own labels count; a label nested inside a composite control is no template
    // text.
    for (const QLabel* label : form.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        shown << ShownText(label->text());
    }
    for (const QGroupBox* group : form.findChildren<QGroupBox*>()) {
        shown << ShownText(group->title());
    }
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        shown << ShownText(button->text());
    }
    const QStringList expected = {"IP Configuration",
                                  "Output Signal (Freq)",
                                  "FRACSEC",
                                  "PMU Configuration",
                                  "STAT flags",
                                  "Start",
                                  "Local TCP Port ",
                                  "Enable UDP Unicast",
                                  "Remote UDP address and Port",
                                  "Time Quality indicator code",
                                  "Total number of PMUs",
                                  "Ramp Rate (%)",
                                  "Noise Rate (%)",
                                  "Frames Rate (Hz) ",
                                  "CONFIG2 Frame Size",
                                  "DATA Frame Size",
                                  "Delay (ms)",
                                  "Create",
                                  "Data Error (Bit 15)",
                                  "PMU Error (Bit 14)",
                                  "Sync Error (Bit 13)",
                                  "Data Sorting (Bit 12)",
                                  "PMU trigger (Bit 11)",
                                  "ConfChanged (Bit 10)",
                                  "Unlocked time (Bits 5-4)",
                                  "Trigger reason (Bits 3-0)"};
    for (const QString& text : expected) {
        QVERIFY2(shown.count(text) == 1, qPrintable(text));
    }
    // The size note appears twice, so it cannot be in the list above, whose texts must each occur
    // exactly once.
    QCOMPARE(shown.count(QStringLiteral("(  Max 65,536  )")), 2);
    // 26 listed texts and the 2 size notes make 28; an extra or unexpected text breaks this sum.
    QCOMPARE(shown.size(), expected.size() + 2);
}

namespace {

// The access key a control text marks, as Qt reads it.
QKeySequence AccessKey(const QString& text) {
    // For "&File" this gives Alt+F; a text without a marked letter gives an empty sequence.
    return QKeySequence::mnemonic(text);
}

}  // namespace

// Every label and button the user can reach has an access key, no two alike,
// and none is one of the menu bar's (&File, &View, &Help).
void DialogBuilderTest::accessKeysAreDistinctAndLeaveTheMenuBarsAlone() {
    QWidget form;
    BuildDialog(res::SimulatorFormTemplate(), &form);
    QStringList texts;
    for (const QLabel* label : form.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!label->text().startsWith(u'(')) {  // the size notes name no control
            texts << label->text();
        }
    }
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        // A hidden button cannot be reached, so it needs no key of its own.
        if (!button->isHidden()) {
            texts << button->text();
        }
    }
    // Keeps the text beside each key so that a clash can name both owners.
    QMap<QKeySequence, QString> owners;
    for (const QString& text : texts) {
        const QKeySequence key = AccessKey(text);
        QVERIFY2(!key.isEmpty(), qPrintable(text + " has no access key"));
        QVERIFY2(!owners.contains(key), qPrintable(text + " shares its key with " + owners[key]));
        owners.insert(key, text);
    }
    for (const QString& menu :
         {QStringLiteral("&File"), QStringLiteral("&View"), QStringLiteral("&Help")}) {
        QVERIFY2(!owners.contains(AccessKey(menu)), qPrintable(menu));
    }
}

// A label's key leads where a dialog template's would: to the next control.
void DialogBuilderTest::labelAccessKeyFocusesTheControlAfterIt_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("id");
    const res::DialogTemplate& form = res::SimulatorFormTemplate();
    // Takes the rows from the template, one for each label with a marked letter. The loop ends one
    // short of the last control, which has nothing after it to lead to.
    for (std::size_t i = 0; i + 1 < form.controls.size(); ++i) {
        const res::ControlTemplate& control = form.controls[i];
        if (control.kind != res::ControlKind::Label ||
            control.text.find('&') == std::string::npos) {
            continue;
        }
        std::size_t next = i + 1;
        // Further static controls take no focus, so the label's key belongs to the first control
        // behind them that has an id of its own.
        while (form.controls[next].nId == res::kIdStatic) {
            ++next;
        }
        const QString text = ResourceText(control.text);
        QTest::newRow(qPrintable(ShownText(text).trimmed())) << text << form.controls[next].nId;
    }
}

void DialogBuilderTest::labelAccessKeyFocusesTheControlAfterIt() {
    QFETCH(QString, label);
    QFETCH(int, id);
    QWidget form;
    const DialogControls controls = BuildDialog(res::SimulatorFormTemplate(), &form);
    // These lists are disabled in a newly built form, and a disabled control cannot take the
    // focus.
    for (const int runTime : {1006, 1009, 1018, 1019, 1020}) {
        controls.Find(runTime)->setEnabled(true);  // as while started
    }
    form.show();
    // Focus and shortcuts work only in the active window, so the key has to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Gives the focus a known start, so that the key press is what moves it to the labelled
    // control.
    controls.Find(1001)->setFocus();
    const QKeySequence key = AccessKey(label);
    QTest::keySequence(&form, key);
    QWidget* expected = controls.Find(id);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    // In a composite such as the address control, an inner edit holds the focus, not the control
    // that was looked up.
    QVERIFY2(focus == expected || expected->isAncestorOf(focus),
             qPrintable(focus->metaObject()->className()));
    // The same label also names the control in messages, without its mark and outer spaces: "Local
    // TCP Port " becomes "Local TCP Port".
    QCOMPARE(controls.FieldName(id), ShownText(label).trimmed());
}

void DialogBuilderTest::listsHoldTheirTemplateEntriesUnselected() {
    QWidget form;
    const DialogControls controls = BuildDialog(res::SimulatorFormTemplate(), &form);
    const auto entries = [&](int id) {
        QStringList texts;
        auto* list = controls.Get<QComboBox>(id);
        for (int i = 0; i < list->count(); ++i) {
            texts << list->itemText(i);
        }
        return texts;
    };
    QCOMPARE(entries(1018), QStringList({"00 = sync locked, best quality", "01 = Unlocked for 10s",
                                         "10 = Unlocked for 100s", "11 = Unlocked over 1000s"}));
    QCOMPARE(entries(1019),
             QStringList({"0000: Manual", "0001: Magnitude low", "0010:Magnitude high",
                          "0011: Phase-angle diff", "0100: Frequency high/low", "0101: df/dt high",
                          "0110: Reserved", "0111: Digital"}));
    QCOMPARE(entries(1009),
             QStringList({"60Hz+Random", "60Hz+Sin(2*PI*t)", "60Hz+Sin(2*PI*t)+3Sin(4*PI*t)"}));
    // The template leaves these two lists empty; they get their entries while the program runs.
    QVERIFY(entries(1006).isEmpty());
    QVERIFY(entries(1020).isEmpty());
    for (const int id : {1006, 1009, 1018, 1019, 1020}) {
        // A QComboBox selects its first entry by itself when it is filled, so the builder has to
        // undo that for -1 to hold.
        QCOMPARE(controls.Get<QComboBox>(id)->currentIndex(), -1);
    }
}

// Adds entries out of order and checks the position returned for each, and that filling the list
// selects nothing.
void DialogBuilderTest::sortedEntryKeepsOrderAndSelection() {
    QComboBox list;
    QCOMPARE(AddSortedEntry(&list, "PMU.101"), 0);
    QCOMPARE(list.currentIndex(), -1);
    QCOMPARE(AddSortedEntry(&list, "PMU.001"), 0);
    // Lands between 001 and 101, so case is ignored; by character code the small p would sort it
    // last, at 2.
    QCOMPARE(AddSortedEntry(&list, "pmu.050"), 1);
    QCOMPARE(AddSortedEntry(&list, "PMU.1000"), 2);  // sorts as text, not as a number
    QCOMPARE(list.itemText(3), QStringLiteral("PMU.101"));
    QCOMPARE(list.currentIndex(), -1);
}

QTEST_MAIN(DialogBuilderTest)
#include "DialogBuilderTest.moc"
