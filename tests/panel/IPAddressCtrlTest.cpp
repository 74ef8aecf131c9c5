/*
 * Tests the four-field address control from outside, by typing into its fields and reading the
 * packed 32-bit address back. The first field fills the top byte, and GetAddress also returns how
 * many fields hold text, which tells a blank field from a typed 0. Each test makes its own
 * control. Only the focus test shows it, as fields filter their input without a window.
 */
#include <QLineEdit>
#include <QTest>

#include "panel/IPAddressCtrl.h"

using namespace orvane;

class IPAddressCtrlTest : public QObject {
    Q_OBJECT

  private slots:
    void typedFieldsPackFirstFieldOnTop_data();
    void typedFieldsPackFirstFieldOnTop();
    void setAddressFillsEveryField();
    void clearAddressLeavesEveryFieldBlank();
    void fieldsRefuseValuesBeyond255AndLetters();
    void dotAndThirdDigitMoveToTheNextField();
};

void IPAddressCtrlTest::typedFieldsPackFirstFieldOnTop_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("filled");
    // 127 goes to bits 31-24 and 1 to bits 7-0, giving 0x7F000001.
    QTest::newRow("loopback") << QStringList{"127", "0", "0", "1"} << 0x7F000001u << 4;
    QTest::newRow("all blank") << QStringList{"", "", "", ""} << 0u << 0;
    // Blank fields add 0 to the address but are not counted, hence 2.
    QTest::newRow("middle blank") << QStringList{"10", "", "", "5"} << 0x0A000005u << 2;
    QTest::newRow("only second") << QStringList{"", "1", "", ""} << 0x00010000u << 1;
    QTest::newRow("zero typed counts") << QStringList{"0", "", "", ""} << 0u << 1;
    QTest::newRow("broadcast") << QStringList{"255", "255", "255", "255"} << 0xFFFFFFFFu << 4;
}

void IPAddressCtrlTest::typedFieldsPackFirstFieldOnTop() {
    QFETCH(QStringList, fields);
    QFETCH(quint32, address);
    QFETCH(int, filled);
    CIPAddressCtrl control;
    for (int i = 0; i < CIPAddressCtrl::kFieldCount; ++i) {
        QTest::keyClicks(control.Field(i), fields[i]);
        // Makes sure that the field accepted what was typed before the packing is judged.
        QCOMPARE(control.Field(i)->text(), fields[i]);
    }
    // Starts from a value that no row expects, so the test sees that the address is written even
    // when all fields are blank.
    std::uint32_t packed = 0xDEADBEEF;
    QCOMPARE(control.GetAddress(packed), filled);
    QCOMPARE(packed, address);
}

void IPAddressCtrlTest::setAddressFillsEveryField() {
    CIPAddressCtrl control;
    // The bytes C0, A8, 01 and 64 are 192, 168, 1 and 100.
    control.SetAddress(0xC0A80164);
    QStringList texts;
    for (int i = 0; i < CIPAddressCtrl::kFieldCount; ++i) {
        texts << control.Field(i)->text();
    }
    QCOMPARE(texts, QStringList({"192", "168", "1", "100"}));
    std::uint32_t packed = 0;
    QCOMPARE(control.GetAddress(packed), 4);
    QCOMPARE(packed, 0xC0A80164u);
}

void IPAddressCtrlTest::clearAddressLeavesEveryFieldBlank() {
    CIPAddressCtrl control;
    control.SetAddress(0x7F000001);
    control.ClearAddress();
    std::uint32_t packed = 1;
    QCOMPARE(control.GetAddress(packed), 0);
    QCOMPARE(packed, 0u);
}

void IPAddressCtrlTest::fieldsRefuseValuesBeyond255AndLetters() {
    CIPAddressCtrl control;
    // 2 and 25 are in range, but the 6 would make 256 and is refused, so 25 stays.
    QTest::keyClicks(control.Field(0), "256");
    QCOMPARE(control.Field(0)->text(), QStringLiteral("25"));
    QTest::keyClicks(control.Field(1), "a1b");
    QCOMPARE(control.Field(1)->text(), QStringLiteral("1"));
    // 100 is complete; a fourth digit is refused even though the keys still go to this field.
    QTest::keyClicks(control.Field(2), "1000");
    QCOMPARE(control.Field(2)->text(), QStringLiteral("100"));
}

void IPAddressCtrlTest::dotAndThirdDigitMoveToTheNextField() {
    CIPAddressCtrl control;
    control.show();
    QVERIFY(QTest::qWaitForWindowActive(&control));
    control.Field(0)->setFocus();
    // The dot moves on without becoming part of the text.
    QTest::keyClicks(control.Field(0), "10.");
    QCOMPARE(control.Field(0)->text(), QStringLiteral("10"));
    QVERIFY(control.Field(1)->hasFocus());
    QTest::keyClicks(control.Field(1), "192");
    QVERIFY(control.Field(2)->hasFocus());
    // Backspace in an empty field goes back one field and deletes nothing there: 192 survives, as
    // the 0xC0 in the second byte below shows.
    QTest::keyClick(control.Field(2), Qt::Key_Backspace);
    QVERIFY(control.Field(1)->hasFocus());
    std::uint32_t packed = 0;
    QCOMPARE(control.GetAddress(packed), 2);
    QCOMPARE(packed, 0x0AC00000u);
}

QTEST_MAIN(IPAddressCtrlTest)
#include "IPAddressCtrlTest.moc"
