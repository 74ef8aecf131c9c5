// Save As, Save Station File As... and Save Log As... through the real file
// dialog: a name typed without an extension gets the one the chosen filter
// names, so that the file shows under that filter when opened again.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "ShellFixture.h"
#include "panel/MessageRecorder.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"
#include "shell/FileDialog.h"
#include "shell/OutputWnd.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Prompt = std::function<QString()>;

}  // namespace

// Makes Prompt a type that QVariant can hold, which addColumn<Prompt> and QFETCH need. The macro
// specialises a Qt template, so it has to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(Prompt)

class FileDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void filterNamesItsExtension_data();
    void filterNamesItsExtension();
    void typedNameGetsTheChosenFiltersExtension_data();
    void typedNameGetsTheChosenFiltersExtension();
    void saveAsWritesTheFileTheOpenFilterShows();

  private:
    // Runs prompt while the user, in the dialog it shows, goes down the list
    // of filters filterSteps times, types typed and presses Enter in dir.
    static QString Answer(const Prompt& prompt, const QString& dir, int filterSteps,
                          const QString& typed);
};

void FileDialogTest::filterNamesItsExtension_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("saved");
    // The resource holds its filters joined by ";;"; section 0 is the first of them.
    const QString documents = LoadQString(res::kIdsDocumentFilters).section(";;", 0, 0);
    const QString logs = LoadQString(res::kIdsLogFilters).section(";;", 0, 0);
    QTest::newRow("documents") << documents << "/tmp/good"
                               << "/tmp/good.sim";
    QTest::newRow("documents, typed extension") << documents << "/tmp/good.bak"
                                                << "/tmp/good.bak";
    // A trailing dot counts as no extension and is not doubled: the result is good.sim, not
    // good..sim.
    QTest::newRow("documents, trailing dot") << documents << "/tmp/good."
                                             << "/tmp/good.sim";
    // Only a dot in the last part of the path counts as the start of an extension.
    QTest::newRow("documents, dotted folder") << documents << "/tmp/a.b/good"
                                              << "/tmp/a.b/good.sim";
    QTest::newRow("logs: the first of two") << logs << "/tmp/run"
                                            << "/tmp/run.txt";
    QTest::newRow("all files") << "All Files (*)"
                               << "/tmp/good"
                               << "/tmp/good";
    // The pattern has a dot, but a wildcard after it, so there is nothing to append.
    QTest::newRow("any extension") << "Everything (*.*)"
                                   << "/tmp/good"
                                   << "/tmp/good";
}

void FileDialogTest::filterNamesItsExtension() {
    QFETCH(QString, filter);
    QFETCH(QString, path);
    QFETCH(QString, saved);
    QCOMPARE(WithFilterExtension(path, filter), saved);
}

// The prompt blocks until its dialog closes, so the keys come from a timer that fires inside the
// dialog's own event loop. If the prompt returns without having shown a file dialog, the result is
// a marker that matches no expected path, unlike the empty string of a cancelled dialog.
QString FileDialogTest::Answer(const Prompt& prompt, const QString& dir, int filterSteps,
                               const QString& typed) {
    bool answered = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks before the dialog is visible do nothing and leave the work to a later one; ticks
        // after the answer must not type again.
        if (dialog == nullptr || !dialog->isVisible() || answered) {
            return;
        }
        answered = true;
        dialog->setDirectory(dir);
        // These object names belong to the widgets of Qt's own file dialog; a native dialog has no
        // such children.
        auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < filterSteps; ++i) {
            QTest::keyClick(filters, Qt::Key_Down);
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A name already proposed by the dialog would otherwise be joined to the typed one.
        name->clear();
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
    });
    user.start(20);
    // Nothing waits here: the prompt's own loop runs the timer.
    const QString path = prompt();
    return answered ? path : QStringLiteral("<no dialog>");
}

void FileDialogTest::typedNameGetsTheChosenFiltersExtension_data() {
    QTest::addColumn<Prompt>("prompt");
    QTest::addColumn<int>("filterSteps");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    const Prompt document = [] { return CSimulatorApp::AskFileName(true); };
    const Prompt station = [] { return CSimulatorApp::AskStationFileName(true); };
    const Prompt log = [] { return COutputList::AskLogFileName(); };
    QTest::newRow("Save As") << document << 0 << "good"
                             << "good.sim";
    // One step down the list leaves the document filter for the one that names no extension.
    QTest::newRow("Save As, All Files") << document << 1 << "good"
                                        << "good";
    // The typed name has an extension already, so the filter's .sim is not added after .v1.
    QTest::newRow("Save As, own extension") << document << 0 << "good.v1"
                                            << "good.v1";
    QTest::newRow("Save Station File As...") << station << 0 << "bay3"
                                             << "bay3.json";
    QTest::newRow("Save Station File As..., all files") << station << 1 << "bay3"
                                                        << "bay3";
    QTest::newRow("Save Log As...") << log << 0 << "run"
                                    << "run.txt";
}

void FileDialogTest::typedNameGetsTheChosenFiltersExtension() {
    QFETCH(Prompt, prompt);
    QFETCH(int, filterSteps);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // A new, empty folder for each row means that no file of the same name can raise a question
    // about overwriting.
    QTemporaryDir dir;
    QCOMPARE(Answer(prompt, dir.path(), filterSteps, typed), dir.filePath(saved));
}

// End to end: File > Save As through the dialog writes good.sim, which the
// Open dialog's first filter lists.
void FileDialogTest::saveAsWritesTheFileTheOpenFilterShows() {
    // The profile and the recorder are made before the application and, as locals, are destroyed
    // after it.
    TemporaryProfile profile;
    MessageRecorder messages;
    CSimulatorApp app;
    QVERIFY(app.InitInstance({}, kFastLog));
    QTemporaryDir dir;
    // OnFileSaveAs is not used for a result, so the prompt reports the path the application holds
    // afterwards.
    const QString path = Answer(
        [&] {
            app.OnFileSaveAs();
            return app.PathName();
        },
        dir.path(), 0, QStringLiteral("good"));
    QCOMPARE(path, QFileInfo(dir.filePath(QStringLiteral("good.sim"))).absoluteFilePath());
    QCOMPARE(QFileInfo(path).size(), 32);
    const QString openFilter = LoadQString(res::kIdsDocumentFilters).section(";;", 0, 0);
    // Takes the pattern out of the brackets: "Simulator documents (*.sim)" gives "*.sim)" and
    // then, without its last character, "*.sim".
    const QString pattern = openFilter.section('(', 1).chopped(1);
    QCOMPARE(QDir(dir.path()).entryList({pattern}, QDir::Files), QStringList{"good.sim"});
    QVERIFY(messages.Texts().isEmpty());
}

QTEST_MAIN(FileDialogTest)
#include "FileDialogTest.moc"
