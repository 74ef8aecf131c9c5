/*
 * Drives File > Open, Save As, Save and the recent file entries of a running CSimulatorApp, and
 * checks how a 32-byte document file travels between disk, form and document. A test puts bytes
 * into a temporary profile or edits the form, triggers the menu action, and compares the form, the
 * document, the window title, the recent files or the recorded messages. m_answer takes the place
 * of the file dialog, so it has to be set before an action that asks for a name. A refused file
 * must leave form, document, title and recent files as they were.
 */
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ShellFixture.h"
#include "engine/DocumentFile.h"
#include "engine/SimulatorDoc.h"
#include "panel/IPAddressCtrl.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "support/Hex.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Form() lists the edits in this order and the expected lists rely on it: number of PMUs, a port,
// the remote UDP port, data rate, ramp rate, noise rate and delay.
constexpr std::array kEdits = {1002, 1003, 1011, 1012, 1004, 1005, 1022};

// The texts passed here are whole files, low byte first: version (2 bytes), address (4), two ports
// and the number of PMUs (4 each), data rate (2, at offset 18), ramp and noise rate as floats and
// the delay (4 each), 32 in all.
QByteArray FromHex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A whole file whose values all differ from the defaults.
QByteArray OtherValues() {
    const auto bytes = EncodeDocumentFile(
        DocumentFileRecord{{192, 168, 1, 20}, 5000, 6000, 5, 50, 2.5f, 0.5f, 120});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

class DocumentFileTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void savingTheDefaultsWritesTheir32Bytes();
    void savingHandsTheFormsValuesToTheDocument();
    void loadingFillsTheFormAndTheDocument();
    void loadingASavedFileRestoresTheForm();
    void aRateOfOneFrameEveryNSecondsIsShownAndSavedBack_data();
    void aRateOfOneFrameEveryNSecondsIsShownAndSavedBack();
    void wrongVersionIsReportedWithItsPathAndNeverSavedOver();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void bytesAfterThe32ndAreIgnored();
    void emptyFileIsAcceptedWithoutChange();
    void unreadableFileIsReported();
    void recentFilesAreOfferedKeptAndDroppedWhenGone();

  private:
    QString WriteFile(const QString& name, const QByteArray& content) const;
    QByteArray ReadFile(const QString& path) const;
    void Open(const QString& path);
    void SaveAs(const QString& path);
    QStringList Form() const;
    QList<double> Document() const;
    QLineEdit* Edit(int id) const { return m_app->View()->Controls().Get<QLineEdit>(id); }

    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
    // What the file name prompt returns next, for opening and saving alike.
    QString m_answer;
};

void DocumentFileTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    m_app->SetFileNamePrompt([this](bool) { return m_answer; });
}

void DocumentFileTest::cleanup() {
    m_app.reset();
    m_messages.reset();
    m_profile.reset();
}

QString DocumentFileTest::WriteFile(const QString& name, const QByteArray& content) const {
    const QString path = m_profile->Path() + '/' + name;
    QFile file(path);
    // Empty content passes too, as 0 bytes written equals its size;
    // emptyFileIsAcceptedWithoutChange needs that.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

QByteArray DocumentFileTest::ReadFile(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void DocumentFileTest::Open(const QString& path) {
    // The prompt is asked while trigger runs, so the answer has to be in place first.
    m_answer = path;
    m_app->MainFrame()->CommandAction(res::kIdFileOpen)->trigger();
}

void DocumentFileTest::SaveAs(const QString& path) {
    m_answer = path;
    m_app->MainFrame()->CommandAction(res::kIdFileSaveAs)->trigger();
}

// What the form shows: the seven edits and the four address fields.
QStringList DocumentFileTest::Form() const {
    QStringList texts;
    for (const int id : kEdits) {
        texts << Edit(id)->text();
    }
    for (int i = 0; i < CIPAddressCtrl::kFieldCount; ++i) {
        texts << m_app->View()->m_ctrlRemoteAddress->Field(i)->text();
    }
    return texts;
}

// The document's five parameters that a file reaches.
QList<double> DocumentFileTest::Document() const {
    const CSimulatorDoc& doc = *m_app->Document();
    // The casts are needed because braces refuse a narrowing conversion from integer to double,
    // while float to double only widens. Test values such as 2.5 and 0.25 are exact in binary, so
    // no rounding disturbs the comparison.
    return {double(doc.m_nUdpPort), double(doc.m_nDataRate), doc.m_fRampRate, doc.m_fNoiseRate,
            double(doc.m_nDelayMs)};
}

void DocumentFileTest::savingTheDefaultsWritesTheir32Bytes() {
    const QString path = m_profile->Path() + QStringLiteral("/defaults.sim");
    SaveAs(path);
    const QByteArray bytes = ReadFile(path);
    // In the expected bytes 68 12 is 0x1268 = 4712, 69 12 is 4713, 1E 00 is 30, and 00 00 40 40
    // and 00 00 80 3F are the floats 3.0 and 1.0.
    QCOMPARE(Hex({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())}),
             std::string("01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 1E 00 00 00 40 "
                         "40 00 00 80 3F 00 00 00 00"));
    QCOMPARE(m_app->MainFrame()->windowTitle(), QStringLiteral("defaults.sim - Simulator"));
    QCOMPARE(m_app->RecentFiles(), QStringList{QFileInfo(path).absoluteFilePath()});
    QVERIFY(m_messages->Texts().isEmpty());
}

void DocumentFileTest::savingHandsTheFormsValuesToTheDocument() {
    Edit(1011)->setText(QStringLiteral("4800"));
    Edit(1012)->setText(QStringLiteral("60"));
    Edit(1004)->setText(QStringLiteral("4.5"));
    Edit(1005)->setText(QStringLiteral("0.25"));
    Edit(1022)->setText(QStringLiteral("12"));
    SaveAs(m_profile->Path() + QStringLiteral("/edited.sim"));
    // All five differ from the defaults 4713, 30, 3, 1 and 0, so a value that stayed behind would
    // show.
    QCOMPARE(Document(), QList<double>({4800, 60, 4.5, 0.25, 12}));
}

void DocumentFileTest::loadingFillsTheFormAndTheDocument() {
    Open(WriteFile(QStringLiteral("other.sim"), OtherValues()));
    QCOMPARE(Form(), QStringList({"5", "5000", "6000", "50", "2.5", "0.5", "120", "192", "168", "1",
                                  "20"}));
    QCOMPARE(m_app->View()->m_nPMUCount, 5);
    QCOMPARE(Document(), QList<double>({6000, 50, 2.5, 0.5, 120}));
    QCOMPARE(m_app->MainFrame()->windowTitle(), QStringLiteral("other.sim - Simulator"));
    QVERIFY(m_messages->Texts().isEmpty());
    // The PMU set waits for the next Start or Stop.
    QVERIFY(m_app->Document()->m_arrPMU.empty());
}

void DocumentFileTest::loadingASavedFileRestoresTheForm() {
    const QStringList defaults = Form();
    const QString path = m_profile->Path() + QStringLiteral("/saved.sim");
    SaveAs(path);
    Open(WriteFile(QStringLiteral("other.sim"), OtherValues()));
    // Proves that the other file took effect; otherwise the last comparison would hold even if
    // opening did nothing.
    QVERIFY(Form() != defaults);
    Open(path);
    QCOMPARE(Form(), defaults);
    QCOMPARE(Document(), QList<double>({4713, 30, 3.0, 1.0, 0}));
}

// DATA_RATE -N (its 16 bits at offset 18) is one frame every N seconds: the
// rate field shows -N, the document takes it, and a save writes it back.
void DocumentFileTest::aRateOfOneFrameEveryNSecondsIsShownAndSavedBack_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("dataRate");
    // FF FF read as a signed 16-bit number is -1, which the form shows, while the document holds
    // the same bits unsigned, 65535.
    QTest::newRow("every second")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 FF FF 00 00 40 40 00 00 "
               "80 3F 00 00 00 00")
        << QStringLiteral("-1") << 0xFFFF;
    QTest::newRow("every 5 seconds")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 FB FF 00 00 40 40 00 00 "
               "80 3F 00 00 00 00")
        << QStringLiteral("-5") << 0xFFFB;
    // The lowest signed 16-bit value: 0x8000 is 32768, and 32768 - 65536 = -32768.
    QTest::newRow("every 32768 seconds")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 00 80 00 00 40 40 00 00 "
               "80 3F 00 00 00 00")
        << QStringLiteral("-32768") << 0x8000;
}

void DocumentFileTest::aRateOfOneFrameEveryNSecondsIsShownAndSavedBack() {
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    QFETCH(int, dataRate);
    Open(WriteFile(QStringLiteral("slow.sim"), content));
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('\n')));
    QCOMPARE(Edit(1012)->text(), shown);
    // int{} accepts no narrowing, so this compiles only while int can hold every value of the
    // member's type.
    QCOMPARE(int{m_app->Document()->m_nDataRate}, dataRate);
    const QString path = m_profile->Path() + QStringLiteral("/again.sim");
    SaveAs(path);
    // Compares the whole file, so the sign of the rate must not spill into the bytes after offset
    // 19.
    QCOMPARE(ReadFile(path), content);
    QCOMPARE(int{m_app->Document()->m_nDataRate}, dataRate);
    // A rate typed over it is the form's own again.
    Edit(1012)->setText(QStringLiteral("20"));
    SaveAs(path);
    QCOMPARE(ReadFile(path).mid(18, 2).toHex(' '), QByteArray("14 00"));
    QCOMPARE(int{m_app->Document()->m_nDataRate}, 20);
}

void DocumentFileTest::wrongVersionIsReportedWithItsPathAndNeverSavedOver() {
    const QStringList form = Form();
    const QList<double> document = Document();
    QByteArray content = OtherValues();
    // Only the version changes; the other values load in the tests above, so the refusal has no
    // other cause.
    content[0] = 2;
    const QString path = WriteFile(QStringLiteral("version2.sim"), content);
    Open(path);
    const QString expected = QStringLiteral("Invalid format of the file ") + path;
    QCOMPARE(m_messages->Texts(), QStringList{expected});
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral(": ") + expected), kDeadlineMs);
    QCOMPARE(Form(), form);
    QCOMPARE(Document(), document);
    // A refused file never becomes the save target: Save asks for a name.
    QCOMPARE(m_app->MainFrame()->windowTitle(), QStringLiteral("Orvane"));
    QVERIFY(m_app->PathName().isEmpty());
    QVERIFY(m_app->RecentFiles().isEmpty());
    int asked = 0;
    // Counts the prompts for a save and answers with an empty name, so the save gets no target.
    // The lambda refers to a local, so nothing may prompt after this test returns.
    m_app->SetFileNamePrompt([&asked](bool forSave) {
        asked += forSave ? 1 : 0;
        return QString();
    });
    QTest::keyClick(m_app->MainFrame(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QCOMPARE(ReadFile(path), content);
}

void DocumentFileTest::refusedFileChangesNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QByteArray whole = OtherValues();
    QTest::newRow("one byte") << whole.left(1)
                              << QStringLiteral(
                                     "Unexpected format of the file %1: it ends "
                                     "before its last value");
    // Only the last byte of the delay is cut off. The values before it are whole and differ from
    // the defaults, so storing them before the end is checked would show in the form.
    QTest::newRow("31 bytes") << whole.left(31)
                              << QStringLiteral(
                                     "Unexpected format of the file %1: it ends "
                                     "before its last value");
    QTest::newRow("frame rate 0")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 00 00 00 00 40 40 00 00 "
               "80 3F 00 00 00 00")
        << QStringLiteral("Invalid value in the file %1: frame rate 0 is outside 1 to 32767");
    QTest::newRow("count 0")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 00 00 00 00 1E 00 00 00 40 40 00 00 "
               "80 3F 00 00 00 00")
        << QStringLiteral("Invalid value in the file %1: number of PMUs 0 is outside 1 to 139");
    // E8 03 is 0x03E8 = 1000, the first value past the limit.
    QTest::newRow("delay 1000")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 1E 00 00 00 40 40 00 00 "
               "80 3F E8 03 00 00")
        << QStringLiteral("Invalid value in the file %1: delay 1000 is outside 0 to 999");
    // 70 11 01 00 is 0x11170 = 70000. Cut to 16 bits it would be 4464, a valid port, so the check
    // has to see all 32 bits.
    QTest::newRow("UDP port 70000")
        << FromHex(
               "01 00 7F 00 00 01 68 12 00 00 70 11 01 00 01 00 00 00 1E 00 00 00 40 40 00 00 "
               "80 3F 00 00 00 00")
        << QStringLiteral(
               "Invalid value in the file %1: remote UDP port 70000 is outside 0 to 65535");
}

void DocumentFileTest::refusedFileChangesNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QStringList form = Form();
    const QList<double> document = Document();
    const QString path = WriteFile(QStringLiteral("refused.sim"), content);
    Open(path);
    QCOMPARE(m_messages->Texts(), QStringList{message.arg(path)});
    QTRY_VERIFY_WITH_TIMEOUT(LogShows(*m_app, QStringLiteral(": ") + message.arg(path)),
                             kDeadlineMs);
    QCOMPARE(Form(), form);
    QCOMPARE(Document(), document);
    QCOMPARE(m_app->MainFrame()->windowTitle(), QStringLiteral("Orvane"));
    QVERIFY(m_app->RecentFiles().isEmpty());
}

void DocumentFileTest::bytesAfterThe32ndAreIgnored() {
    // A file may be too short but not too long: the 100 extra bytes neither cause a message nor
    // change a value.
    Open(WriteFile(QStringLiteral("long.sim"), OtherValues() + QByteArray(100, '\xAB')));
    QVERIFY(m_messages->Texts().isEmpty());
    QCOMPARE(Form(), QStringList({"5", "5000", "6000", "50", "2.5", "0.5", "120", "192", "168", "1",
                                  "20"}));
}

void DocumentFileTest::emptyFileIsAcceptedWithoutChange() {
    const QStringList form = Form();
    const QList<double> document = Document();
    // No bytes at all is a case of its own: nothing is loaded, yet the file becomes the open
    // document, while a file of 1 byte is refused.
    Open(WriteFile(QStringLiteral("empty.sim"), {}));
    QVERIFY(m_messages->Texts().isEmpty());
    QCOMPARE(Form(), form);
    QCOMPARE(Document(), document);
    QCOMPARE(m_app->MainFrame()->windowTitle(), QStringLiteral("empty.sim - Simulator"));
}

void DocumentFileTest::unreadableFileIsReported() {
    const QString path = m_profile->Path() + QStringLiteral("/missing.sim");
    Open(path);
    // The reason is the system's own for a file that is not there.
    QCOMPARE(m_messages->Texts(),
             QStringList{QStringLiteral("Failed to open the document %1: %2.")
                             .arg(path, QString::fromLocal8Bit(std::strerror(ENOENT)))});
    QCOMPARE(m_app->MainFrame()->windowTitle(), QStringLiteral("Orvane"));
}

void DocumentFileTest::recentFilesAreOfferedKeptAndDroppedWhenGone() {
    const QString first = m_profile->Path() + QStringLiteral("/first.sim");
    const QString second = m_profile->Path() + QStringLiteral("/second.sim");
    SaveAs(first);
    SaveAs(second);
    QCOMPARE(m_app->RecentFiles(), QStringList({second, first}));
    // The newest file comes first, so the second entry is the older one, with 2 as its mnemonic.
    QAction* older = m_app->MainFrame()->CommandAction(res::kIdFileMruFirst + 1);
    QVERIFY(older->isVisible());
    QCOMPARE(older->text(), QStringLiteral("&2 ") + first);
    // Opening an entry moves it to the top. The action belongs to this app's main frame and must
    // not be used once m_app is replaced, so it is fetched again further down.
    older->trigger();
    QCOMPARE(m_app->PathName(), first);
    QCOMPARE(m_app->RecentFiles(), QStringList({first, second}));

    // The list has to be in the settings before the next app starts and offers it again. File1 is
    // the newest entry.
    m_app->ExitInstance();
    QCOMPARE(QSettings().value(QStringLiteral("Recent File List/File1")).toString(), first);
    QCOMPARE(QSettings().value(QStringLiteral("Recent File List/File2")).toString(), second);

    // The new app is built before the assignment destroys the old one, so both exist for a moment.
    // No file name prompt is set on it, so the steps below use only the recent file actions, which
    // need none.
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    QCOMPARE(m_app->RecentFiles(), QStringList({first, second}));
    // An entry that no longer opens leaves the list.
    QVERIFY(QFile::remove(second));
    // The entry's file was just removed, so opening it fails; the list shrinks to one and the
    // second action hides.
    m_app->MainFrame()->CommandAction(res::kIdFileMruFirst + 1)->trigger();
    QCOMPARE(m_app->RecentFiles(), QStringList{first});
    QVERIFY(!m_app->MainFrame()->CommandAction(res::kIdFileMruFirst + 1)->isVisible());
}

QTEST_MAIN(DocumentFileTest)
#include "DocumentFileTest.moc"
