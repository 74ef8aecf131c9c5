#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShellFixture.h"
#include "engine/FrameLayout.h"
#include "panel/FrameValues.h"
#include "panel/MessageRecorder.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "res/Dialogs.h"
#include "res/Looks.h"
#include "res/Menus.h"
#include "shell/CommandActions.h"
#include "shell/HelpWnd.h"
#include "shell/Looks.h"
#include "shell/ScenarioWnd.h"
#include "shell/StreamWnd.h"
#include "shell/ValuesWnd.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// How far two colours are apart, channel by channel.
int Distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// A difference the eye sees at a glance, not a shade of anti-aliasing.
constexpr int kVisible = 60;

// The pixels of image inside area that stand apart from colour.
int PixelsApart(const QImage& image, const QRect& area, QColor colour) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += Distance(image.pixelColor(x, y), colour) > kVisible ? 1 : 0;
        }
    }
    return count;
}

// The pixels that differ between two pictures of the same place in area.
int PixelsChanged(const QImage& before, const QImage& after, const QRegion& area) {
    int count = 0;
    for (const QRect& rect : area) {
        const QRect inside = rect.intersected(before.rect()).intersected(after.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                count += Distance(before.pixelColor(x, y), after.pixelColor(x, y)) > kVisible;
            }
        }
    }
    return count;
}

// The most frequent colour of image in area: a background.
QColor CommonColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb common = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    return QColor::fromRgb(common);
}

QMenu* Submenu(const QMenu* menu, const QString& text) {
    for (const QAction* action : menu->actions()) {
        if (action->menu() != nullptr && action->text() == text) {
            return action->menu();
        }
    }
    return nullptr;
}

QAction* ActionOf(const QMenu* menu, int command) {
    for (QAction* action : menu->actions()) {
        if (action->menu() == nullptr && !action->isSeparator() && CommandId(action) == command) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

class WindowUseTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void windowOpensOnTheFormAndTabsThroughItFirst();
    void everyStopShowsItsFocus_data();
    void everyStopShowsItsFocus();
    void menusShowTheKeysOfTheirCommands();
    void f1OpensTheHelpFromTheWindow();
    void everyLookKeepsTextsReadable_data();
    void everyLookKeepsTextsReadable();
    void darkLookDarkensEveryList();
    void darkLookMenuShowsItsMarksAndArrows();
    void longStatTextShowsWhole();
    void fileDialogShowsItsColumnsWhole();
    void refusedSaveSaysWhichFileAndWhy_data();
    void refusedSaveSaysWhichFileAndWhy();

  private:
    void Start(int look = res::kDefaultLook);
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    // The keyboard's stops from the one with the focus, one Tab each, until
    // the focus comes back.
    QList<QWidget*> TabCycle();
    QWidget* Shown(QWidget* stop) const;
    // The form's stops in the template's order, as the user can reach them now.
    QList<QWidget*> FormStops() const;

    std::unique_ptr<TemporaryProfile> m_profile;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<CSimulatorApp> m_app;
};

void WindowUseTest::init() {
    m_profile = std::make_unique<TemporaryProfile>();
    m_messages = std::make_unique<MessageRecorder>();
}

void WindowUseTest::cleanup() {
    if (m_app) {
        Frame()->close();
        m_app->ExitInstance();
        m_app.reset();
    }
    m_messages.reset();
    m_profile.reset();
}

void WindowUseTest::Start(int look) {
    QSettings().setValue(QStringLiteral("Workspace/ApplicationLook"), look);
    m_app = std::make_unique<CSimulatorApp>();
    QVERIFY(m_app->InitInstance({}, kFastLog));
    Frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
}

QList<QWidget*> WindowUseTest::TabCycle() {
    QList<QWidget*> stops;
    QWidget* first = QApplication::focusWidget();
    if (first == nullptr) {
        return stops;
    }
    QWidget* focus = first;
    do {
        stops << focus;
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    } while (focus != nullptr && focus != first && stops.size() < 200);
    return stops;
}

QList<QWidget*> WindowUseTest::FormStops() const {
    QList<QWidget*> stops;
    const DialogControls& controls = m_app->View()->Controls();
    for (const res::ControlTemplate& control : res::SimulatorFormTemplate().controls) {
        QWidget* widget = controls.Find(control.nId);
        if (widget == nullptr || !widget->isVisible() || !widget->isEnabled()) {
            continue;
        }
        // The address takes the keys in each of its four fields.
        const QList<QLineEdit*> fields =
            widget->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
        if (widget->focusProxy() != nullptr && !fields.isEmpty()) {
            for (QLineEdit* field : fields) {
                stops << field;
            }
        } else if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            stops << widget;
        }
    }
    return stops;
}

// The panes are made before the form; the keyboard still meets the form
// first, from Start down, and the panes after it.
void WindowUseTest::windowOpensOnTheFormAndTabsThroughItFirst() {
    Start();
    const QList<QWidget*> form = FormStops();
    QVERIFY(form.size() > 10);
    QCOMPARE(QApplication::focusWidget(), m_app->View()->Controls().Find(res::kIdcStart));
    // The focus ring is drawn over the panes without becoming part of them: a
    // splitter takes any child it is given as a pane of its own.
    const auto panesOfSplitters = [this] {
        QList<int> counts;
        for (const QSplitter* splitter : Frame()->findChildren<QSplitter*>()) {
            counts << splitter->count();
        }
        return counts;
    };
    const QList<int> splitterPanes = panesOfSplitters();
    const QList<QWidget*> cycle = TabCycle();
    QCOMPARE(panesOfSplitters(), splitterPanes);
    QVERIFY(cycle.size() > form.size());
    QCOMPARE(cycle.mid(0, form.size()), form);
    for (qsizetype i = form.size(); i < cycle.size(); ++i) {
        QVERIFY2(!m_app->View()->isAncestorOf(cycle[i]),
                 qPrintable(QStringLiteral("stop %1: %2 in %3")
                                .arg(i)
                                .arg(QString::fromLatin1(cycle[i]->metaObject()->className()),
                                     QString::fromLatin1(
                                         cycle[i]->parentWidget()->metaObject()->className()))));
    }
    const auto inPane = [&cycle](QWidget* pane) {
        return std::ranges::any_of(cycle, [pane](QWidget* w) { return pane->isAncestorOf(w); });
    };
    QVERIFY(inPane(Frame()->OutputPane()));
    QVERIFY(inPane(Frame()->StreamPane()));
    QVERIFY(inPane(Frame()->ValuesPane()));
}

void WindowUseTest::everyStopShowsItsFocus_data() {
    QTest::addColumn<int>("look");
    QTest::newRow("Visual Studio 2005") << 214;
    QTest::newRow("Windows 2000") << 210;
    QTest::newRow("Office 2007 black") << 216;
}

// The control that shows the focus of stop: a field inside a compound
// control (the address's four fields) shows it on the whole control.
QWidget* WindowUseTest::Shown(QWidget* stop) const {
    QWidget* shown = stop;
    for (QWidget* w = stop->parentWidget(); w != nullptr && w != Frame(); w = w->parentWidget()) {
        if (w->focusProxy() != nullptr && w->isAncestorOf(w->focusProxy())) {
            shown = w;
        }
    }
    return shown;
}

// Each stop is seen with the focus and again once the focus has left it:
// along its edge the picture must change, whatever the control and the look.
// Each picture is taken where the control stands at the time.
void WindowUseTest::everyStopShowsItsFocus() {
    QFETCH(int, look);
    Start(look);
    // Room for the whole form, so that no control is half scrolled away when
    // it is seen a second time.
    const QSize whole = m_app->View()->sizeHint() + QSize(700, 500);
    Frame()->resize(whole);
    QTRY_COMPARE(Frame()->size(), whole);
    constexpr int kRoom = 4;
    const auto picture = [this, kRoom](QWidget* shown) {
        const QRect visible = shown->visibleRegion().boundingRect();
        if (visible.isEmpty()) {
            return QImage();
        }
        const QRect place(shown->mapTo(Frame(), visible.topLeft()), visible.size());
        return Frame()->grab(place.adjusted(-kRoom, -kRoom, kRoom, kRoom)).toImage();
    };
    struct Stop {
        QWidget* widget;
        QWidget* shown;
        QImage focused;
        QImage left;
    };
    QList<Stop> stops;
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first != nullptr);
    for (QWidget* focus = first; stops.size() < 200;) {
        for (Stop& seen : stops) {
            if (seen.left.isNull() && focus != seen.shown && !seen.shown->isAncestorOf(focus)) {
                seen.left = picture(seen.shown);
            }
        }
        if (!stops.isEmpty() && focus == first) {
            break;
        }
        QWidget* shown = Shown(focus);
        stops.append({focus, shown, picture(shown), {}});
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
    }
    QVERIFY(stops.size() > 10);
    for (const Stop& seen : stops) {
        if (seen.focused.isNull() || seen.left.isNull()) {
            continue;  // a stop behind another tab shows when its tab is chosen
        }
        QCOMPARE(seen.left.size(), seen.focused.size());
        const qreal scale = seen.focused.devicePixelRatio();
        const QRect place =
            QRect(QPoint(0, 0), seen.focused.size())
                .adjusted(kRoom * scale, kRoom * scale, -kRoom * scale, -kRoom * scale);
        const int band = static_cast<int>(std::lround(2 * scale));
        const QRegion edge = QRegion(place.adjusted(-band, -band, band, band))
                                 .subtracted(place.adjusted(band, band, -band, -band));
        const int perimeter = 2 * (place.width() + place.height());
        const int changed = PixelsChanged(seen.focused, seen.left, edge);
        QVERIFY2(changed >= perimeter,
                 qPrintable(QStringLiteral("%1 in %2: %3 of %4 edge pixels change")
                                .arg(QString::fromLatin1(seen.widget->metaObject()->className()),
                                     QString::fromLatin1(
                                         seen.widget->parentWidget()->metaObject()->className()))
                                .arg(changed)
                                .arg(perimeter)));
    }
}

// Each accelerator of the resources is shown beside the menu item that does
// its command; F1, the Help command's key, beside Help Topics.
void WindowUseTest::menusShowTheKeysOfTheirCommands() {
    Start();
    const QList<QAction*> commands = Frame()->MenuCommands();
    int shownKeys = 0;
    for (const res::Accelerator& accelerator : res::MainAccelerators()) {
        const int command =
            accelerator.nCommand == res::kIdHelp ? res::kIdHelpFinder : accelerator.nCommand;
        const auto item = std::ranges::find_if(
            commands, [command](const QAction* a) { return CommandId(a) == command; });
        if (item == commands.end()) {
            continue;  // a command no menu offers (copy, paste, next pane ...)
        }
        const QKeySequence key(ResourceText(accelerator.keys), QKeySequence::PortableText);
        const QString text = (*item)->text();
        const QString shown = text.contains(u'\t')
                                  ? text.section(u'\t', 1)
                                  : (*item)->shortcut().toString(QKeySequence::NativeText);
        QCOMPARE(QKeySequence(shown, QKeySequence::NativeText), key);
        ++shownKeys;
    }
    QCOMPARE(shownKeys, 4);  // New, Open, Save and Help Topics
}

// The key shown on Help Topics must not make F1 ambiguous in the window.
void WindowUseTest::f1OpensTheHelpFromTheWindow() {
    Start();
    QVERIFY(Frame()->findChild<CHelpWnd*>() == nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    auto* help = Frame()->findChild<CHelpWnd*>();
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    help->close();
}

void WindowUseTest::everyLookKeepsTextsReadable_data() {
    QTest::addColumn<int>("look");
    for (int id = res::kIdLookFirst; id <= res::kIdLookLast; ++id) {
        QTest::newRow(qPrintable(QString::number(id))) << id;
    }
}

// Text on its background, in every part of the palette a look draws with:
// far apart in lightness, and the dark looks dark for lists as for windows.
void WindowUseTest::everyLookKeepsTextsReadable() {
    QFETCH(int, look);
    const QPalette palette = LookPalette(*res::FindLook(look));
    const struct {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::Link, QPalette::Base},
    };
    constexpr int kReadable = 100;
    for (const auto& pair : pairs) {
        const int apart = std::abs(palette.color(pair.text).lightness() -
                                   palette.color(pair.background).lightness());
        QVERIFY2(apart >= kReadable, qPrintable(QStringLiteral("roles %1 on %2: %3")
                                                    .arg(pair.text)
                                                    .arg(pair.background)
                                                    .arg(apart)));
    }
    const bool darkWindow = palette.color(QPalette::Window).lightness() < 128;
    QCOMPARE(palette.color(QPalette::Base).lightness() < 128, darkWindow);
    const int focusApart =
        std::abs(FocusColour(palette).lightness() - palette.color(QPalette::Window).lightness());
    QVERIFY2(focusApart >= 80, qPrintable(QString::number(focusApart)));
}

// Black Style: the log, the stream and values tables, the scenario list and
// the form's fields are drawn dark, not white.
void WindowUseTest::darkLookDarkensEveryList() {
    Start(216);
    const QList<QWidget*> views = {
        Frame()->OutputPane()->LogList()->viewport(),
        Frame()->StreamPane()->findChild<QTreeWidget*>()->viewport(),
        Frame()->ValuesPane()->findChild<QTreeWidget*>()->viewport(),
        m_app->View()->Controls().Find(res::kIdcLocalPort),
        Frame()->ScenarioPane()->findChild<QTreeWidget*>()->viewport(),
    };
    for (QWidget* view : views) {
        // The scenario shares the stream's place: each is seen in front.
        if (Frame()->ScenarioPane()->isAncestorOf(view)) {
            Frame()->ScenarioPane()->raise();
        }
        QTRY_VERIFY(view->isVisible());
        const QImage picture = view->grab().toImage();
        // The corner holds no text: the list's own background.
        const QColor background = picture.pixelColor(picture.width() - 3, picture.height() - 3);
        QVERIFY2(background.lightness() < 100,
                 qPrintable(QStringLiteral("%1 lightness %2")
                                .arg(view->parentWidget()->objectName())
                                .arg(background.lightness())));
    }
}

// In the menus of a dark look the radio mark of the chosen look and the
// arrows of the submenus are seen without pointing at them.
void WindowUseTest::darkLookMenuShowsItsMarksAndArrows() {
    Start(216);
    const QMenu* view = Frame()->menuBar()->actions().at(1)->menu();
    QMenu* looks = Submenu(view, QStringLiteral("&Application Look"));
    QMenu* office = Submenu(looks, QStringLiteral("Office 200&7"));
    QVERIFY(office != nullptr);

    const auto picture = [](QMenu* menu) {
        menu->popup(QPoint(10, 10));
        if (!QTest::qWaitForWindowExposed(menu)) {
            return QImage();
        }
        QImage image = menu->grab().toImage();
        image.setDevicePixelRatio(1.0);
        menu->hide();
        return image;
    };
    // The square at the start of an item (where the mark goes) and at its end
    // (where the arrow goes), in pixels.
    const auto start = [](const QMenu* menu, QAction* action) {
        const QRect item = menu->actionGeometry(action);
        return QRect(item.left(), item.top(), item.height(), item.height());
    };
    const auto end = [](const QMenu* menu, QAction* action) {
        const QRect item = menu->actionGeometry(action);
        return QRect(item.right() - item.height(), item.top(), item.height(), item.height());
    };

    const QImage officeImage = picture(office);
    QVERIFY(!officeImage.isNull());
    QAction* chosen = ActionOf(office, 216);
    QAction* other = ActionOf(office, 215);
    QVERIFY(chosen->isChecked());
    const QColor background = CommonColour(officeImage, start(office, other));
    const int mark = PixelsApart(officeImage, start(office, chosen), background);
    const int noMark = PixelsApart(officeImage, start(office, other), background);
    QVERIFY2(mark >= 8 && mark > 3 * noMark,
             qPrintable(QStringLiteral("mark %1, none %2").arg(mark).arg(noMark)));

    const QImage looksImage = picture(looks);
    QVERIFY(!looksImage.isNull());
    QAction* submenu = office->menuAction();
    QAction* plain = ActionOf(looks, 213);
    const QColor looksBackground = CommonColour(looksImage, end(looks, plain));
    const int arrow = PixelsApart(looksImage, end(looks, submenu), looksBackground);
    const int noArrow = PixelsApart(looksImage, end(looks, plain), looksBackground);
    QVERIFY2(arrow >= 8 && arrow > 3 * noArrow,
             qPrintable(QStringLiteral("arrow %1, none %2").arg(arrow).arg(noArrow)));
}

// Every flag set makes the longest STAT text; the pane gives it the room it
// needs (scrolling if it must) and its tooltip holds it whole.
void WindowUseTest::longStatTextShowsWhole() {
    CValuesWnd pane;
    pane.resize(360, 400);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    DataFrameValues frame;
    PmuValues values;
    values.wStat = 0xFC37;
    values.fFreq = 60.0f;
    frame.pmus.push_back(values);
    FrameLayout layout;
    layout.pmus.emplace_back();
    pane.ShowValues(frame, layout, 0, 0.0, 1.0 / 30);
    QTreeWidget* table = pane.Table();
    const QTreeWidgetItem* stat = table->topLevelItem(1);  // after the PMU's own row
    QCOMPARE(stat->text(0), QStringLiteral("STAT"));
    const QString text = stat->text(1);
    QVERIFY(text.startsWith(QStringLiteral("0xfc37")));
    QVERIFY(text.contains(QStringLiteral("trigger reason 7")));
    QCOMPARE(stat->toolTip(1), text);
    const int needed = table->fontMetrics().horizontalAdvance(text);
    QTRY_VERIFY2(
        table->header()->sectionSize(1) > needed,
        qPrintable(QStringLiteral("%1 of %2").arg(table->header()->sectionSize(1)).arg(needed)));
}

// The file dialogs open wide enough for their columns: each heading and the
// longest name in the folder are shown whole.
void WindowUseTest::fileDialogShowsItsColumnsWhole() {
    Start();
    const QString name = QStringLiteral("substation-north-bay-3-feeder-7-settings.sim");
    QFile file(m_profile->Path() + '/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString problem = QStringLiteral("no file dialog");
    QTimer::singleShot(0, this, [this, &problem, &name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        dialog->setDirectory(m_profile->Path());
        auto* details = dialog->findChild<QTreeView*>();
        if (details == nullptr) {
            problem = QStringLiteral("no detail view");
            dialog->reject();
            return;
        }
        const QHeaderView* header = details->header();
        if (!QTest::qWaitFor([&] {
                const QModelIndex root = details->rootIndex();
                return details->model()->rowCount(root) > 0 && details->isVisible();
            })) {
            problem = QStringLiteral("the folder is not listed");
            dialog->reject();
            return;
        }
        problem.clear();
        const int nameWidth = details->fontMetrics().horizontalAdvance(name);
        if (header->sectionSize(0) < nameWidth) {
            problem =
                QStringLiteral("name column %1 < %2").arg(header->sectionSize(0)).arg(nameWidth);
        }
        for (int i = 0; i < header->count(); ++i) {
            if (!header->isSectionHidden(i) &&
                header->sectionSize(i) < header->sectionSizeHint(i)) {
                problem += QStringLiteral(" column %1 cut").arg(i);
            }
        }
        dialog->reject();
    });
    QVERIFY(CSimulatorApp::AskFileName(false).isEmpty());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void WindowUseTest::refusedSaveSaysWhichFileAndWhy_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("document") << QStringLiteral("document");
    QTest::newRow("log") << QStringLiteral("log");
    QTest::newRow("station file") << QStringLiteral("station");
}

// A file that cannot be written (its folder does not exist) is named in the
// message with the system's reason.
void WindowUseTest::refusedSaveSaysWhichFileAndWhy() {
    QFETCH(QString, what);
    Start();
    const QString path = m_profile->Path() + QStringLiteral("/no-such-folder/file");
    if (what == QStringLiteral("document")) {
        QVERIFY(!m_app->DoSave(path));
    } else if (what == QStringLiteral("station")) {
        QVERIFY(!m_app->SaveStationFile(path));
    } else {
        COutputList* log = Frame()->OutputPane()->LogList();
        log->SetFileNamePrompt([&path] { return path; });
        log->OnSaveLogAs();
    }
    QCOMPARE(m_messages->Texts().size(), 1);
    const QString message = m_messages->Texts().front();
    QVERIFY2(message.contains(path + QStringLiteral(": ")), qPrintable(message));
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(message));
}

QTEST_MAIN(WindowUseTest)
#include "WindowUseTest.moc"
