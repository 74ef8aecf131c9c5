/*
 * Checks the conversions between text and numbers with tables of rows. Qt Test runs a slot ending
 * in _data first and then calls the slot of the same name once per row, where QFETCH reads that
 * row's cells. The parsing slots compare whether a value came back, and the value itself only
 * where the row expects one. The formatting slot goes the other way, from a float to its exact
 * text. The slots share no state, so their order does not matter.
 */
#include <QTest>

#include <limits>

#include "panel/TextForms.h"

using namespace orvane;

class TextFormsTest : public QObject {
    Q_OBJECT

  private slots:
    void parseInt_data();
    void parseInt();
    void parseInt64_data();
    void parseInt64();
    void parseUInt_data();
    void parseUInt();
    void parseReal_data();
    void parseReal();
    void formatReal_data();
    void formatReal();
};

void TextFormsTest::parseInt_data() {
    // The column's name and type have to match the QFETCH in parseInt(), which looks the cell up
    // at run time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "4712" << true << 4712;
    // The 0 in a refused row is only a filler for the third column; parseInt() does not compare
    // it.
    QTest::newRow("trailing letters refused") << "12abc" << false << 0;
    QTest::newRow("letter inside refused") << "47x12" << false << 0;
    QTest::newRow("blanks around skipped") << " \t 42 " << true << 42;
    QTest::newRow("second number refused") << "1 2" << false << 0;
    QTest::newRow("minus") << "-7" << true << -7;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int: the plain literal would
    // have a wider type than the column.
    QTest::newRow("smallest") << "-2147483648" << true << (-2147483647 - 1);
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("letters first") << "abc12" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    // One past the largest int, so it has to be refused and not wrapped to the smallest.
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("too small") << "-2147483649" << false << 0;
}

void TextFormsTest::parseInt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const std::optional<int> parsed = ParseInt(text.toStdString());
    // QCOMPARE returns from the slot when it fails, so an empty result is not dereferenced below.
    QCOMPARE(parsed.has_value(), ok);
    if (ok) {
        QCOMPARE(*parsed, value);
    }
}

void TextFormsTest::parseInt64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    // Cut to 32 bits this value would come out as -446, so the row shows that the full width is
    // kept.
    QTest::newRow("beyond int") << "1009317314114" << true << Q_INT64_C(1009317314114);
    QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << "-9223372036854775808" << true
                              << std::numeric_limits<qint64>::min();
    QTest::newRow("too large") << "9223372036854775808" << false << Q_INT64_C(0);
    // Beyond even an unsigned 64-bit integer, whose largest value is about 1.8e19, so a wider
    // accumulator alone does not catch it.
    QTest::newRow("far too large") << "99999999999999999999" << false << Q_INT64_C(0);
}

void TextFormsTest::parseInt64() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const std::optional<std::int64_t> parsed = ParseInt64(text.toStdString());
    QCOMPARE(parsed.has_value(), ok);
    if (ok) {
        QCOMPARE(*parsed, value);
    }
}

void TextFormsTest::parseUInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<unsigned>("value");
    QTest::newRow("trailing letters refused") << "30fps" << false << 0u;
    QTest::newRow("leading blanks skipped") << "  999" << true << 999u;
    QTest::newRow("plus") << "+3" << true << 3u;
    QTest::newRow("largest") << "4294967295" << true << 4294967295u;
    // The C function strtoul takes a minus and wraps the value round; here the sign itself is a
    // reason to refuse.
    QTest::newRow("minus refused") << "-1" << false << 0u;
    // The value would fit, yet the sign is refused, and the blank before it must not hide it.
    QTest::newRow("minus zero refused") << " -0" << false << 0u;
    QTest::newRow("too large") << "4294967296" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("not a number") << "x1" << false << 0u;
}

void TextFormsTest::parseUInt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(unsigned, value);
    const std::optional<unsigned> parsed = ParseUInt(text.toStdString());
    QCOMPARE(parsed.has_value(), ok);
    if (ok) {
        QCOMPARE(*parsed, value);
    }
}

void TextFormsTest::parseReal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");
    QTest::newRow("integer") << "3" << true << 3.0f;
    QTest::newRow("fraction") << "2.5" << true << 2.5f;
    QTest::newRow("leading point, blanks around") << " .5 " << true << 0.5f;
    QTest::newRow("trailing sign refused") << ".5%" << false << 0.0f;
    QTest::newRow("comma refused") << "2,5" << false << 0.0f;
    QTest::newRow("exponent") << "-1e3" << true << -1000.0f;
    // A reader that stops at the longest valid number would take the 1 and leave the e; the whole
    // text has to count.
    QTest::newRow("incomplete exponent refused") << "1e" << false << 0.0f;
    QTest::newRow("empty") << "" << false << 0.0f;
    QTest::newRow("letters") << "abc" << false << 0.0f;
    QTest::newRow("point only") << "." << false << 0.0f;
    // strtof reads this word and "nan" as numbers, so the parser has to turn them away itself.
    QTest::newRow("infinity refused") << "inf" << false << 0.0f;
    QTest::newRow("nan refused") << "nan" << false << 0.0f;
    // It fits a double but not a float, whose largest value is about 3.4e38, so the range has to
    // be judged as a float.
    QTest::newRow("beyond float") << "1e39" << false << 0.0f;
}

void TextFormsTest::parseReal() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(float, value);
    const std::optional<float> parsed = ParseReal(text.toStdString());
    QCOMPARE(parsed.has_value(), ok);
    if (ok) {
        // For floats QCOMPARE allows a tiny relative difference, so the last bit need not agree.
        QCOMPARE(*parsed, value);
    }
}

void TextFormsTest::formatReal_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 3.0f << "3";
    QTest::newRow("one") << 1.0f << "1";
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("half") << 2.5f << "2.5";
    QTest::newRow("negative") << -2.5f << "-2.5";
    // The nearest float is about 0.100000001; six significant digits round that away.
    QTest::newRow("tenth") << 0.1f << "0.1";
    QTest::newRow("six digits") << 123456.0f << "123456";
    // Six significant digits are kept: 1234567 rounds to 1.23457 times ten to the sixth, while
    // 123456 above still fits without an exponent.
    QTest::newRow("seven digits") << 1234567.0f << "1.23457e+06";
    QTest::newRow("small") << 0.00001f << "1e-05";
}

void TextFormsTest::formatReal() {
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatReal(value)), text);
}

// Makes a main() without an application object, which these plain function calls do not need. The
// .moc include below has to stay, since the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TextFormsTest)
#include "TextFormsTest.moc"
