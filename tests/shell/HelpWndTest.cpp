/*
 * Clicks through the help window as a reader would and checks which page, heading, picture or note
 * it then shows. Each test gets its own visible window from init, so browsing history and scroll
 * position start afresh. ClickLink scrolls to a link and presses the mouse on it, while Heading
 * and HeadingTop find out where the page has landed. Much of what is expected is read from
 * README.md and docs in the source tree, so the tests follow those texts as they change.
 */
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <memory>

#include "shell/HelpWnd.h"

using namespace orvane;

namespace {

// Gives an empty string when the file cannot be opened, so a caller has to check that it got some
// text before it draws conclusions from it.
QString SourceFile(const QString& name) {
    // The two literals are joined by the compiler, so ORVANE_SOURCE_DIR must be defined as a
    // quoted string.
    QFile file(QStringLiteral(ORVANE_SOURCE_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first block of the page whose text is heading, or an invalid block.
QTextBlock Heading(const QTextDocument* page, const QString& heading) {
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        // Ordinary paragraphs have level 0, so a sentence or list item with the same words is not
        // taken for the heading.
        if (block.blockFormat().headingLevel() > 0 && block.text() == heading) {
            return block;
        }
    }
    return {};
}

// Where a heading stands in the browser's viewport, in pixels from its top.
int HeadingTop(CHelpBrowser* browser, const QString& heading) {
    const QTextBlock block = Heading(browser->document(), heading);
    if (!block.isValid()) {
        // Far above the viewport: a missing heading fails the checks for a position at or below
        // the top as well as the one for a position below the visible part.
        return -1000;
    }
    // The rectangle is relative to the viewport, so the value changes as the page scrolls and is
    // negative for a heading above the visible part.
    return browser->cursorRect(QTextCursor(block)).top();
}

}  // namespace

// Stands in for the desktop's browser.
class WebBrowser : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    // Has to be a slot named open, because QDesktopServices finds its handler by that name at run
    // time.
    void open(const QUrl& url) { opened << url; }
};

class HelpWndTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void showsTheUsersSectionsWithoutBuildingOrTesting();
    void showsTheReadmesPictures();
    void linkToADocumentOpensItAtItsHeadingAndBackReturns();
    void linkWithinThePageScrollsToItsHeading();
    void linkToAFileOutsideTheHelpKeepsThePage();
    void webLinksGoToTheBrowser();
    void headingAnchorsAreThoseOfTheWeb_data();
    void headingAnchorsAreThoseOfTheWeb();

  private:
    // Clicks the first link to href in the page, as the user does.
    bool ClickLink(const QString& href);

    std::unique_ptr<CHelpWnd> m_help;
};

// Waits until the window is really on screen: the mouse clicks and the positions in the viewport
// depend on a laid-out, visible page.
void HelpWndTest::init() {
    m_help = std::make_unique<CHelpWnd>();
    m_help->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_help.get()));
}

void HelpWndTest::cleanup() {
    m_help.reset();
}

// Walks the page fragment by fragment, brings the match into view and clicks its middle. Returns
// false when no link has this target, and the callers treat that as a failure.
bool HelpWndTest::ClickLink(const QString& href) {
    CHelpBrowser* browser = m_help->Browser();
    QTextDocument* page = browser->document();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The target is compared as the document writes it, not resolved against the page's
            // address; text outside a link has an empty one.
            if (fragment.charFormat().anchorHref() != href) {
                continue;
            }
            QTextCursor cursor(page);
            // The middle keeps the click off the link's edges: a fragment at 100 with 8 characters
            // gives position 104.
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            browser->setTextCursor(cursor);
            // Has to come before the rectangle is read, since scrolling moves the text within the
            // viewport.
            browser->ensureCursorVisible();
            const QPoint inside = browser->cursorRect(cursor).center();
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, inside);
            return true;
        }
    }
    return false;
}

// Every command line that builds, installs or tests the program stays out of
// the help; the sections on using it are all there.
void HelpWndTest::showsTheUsersSectionsWithoutBuildingOrTesting() {
    const QString text = m_help->Browser()->toPlainText();
    for (const QString& heading :
         {QStringLiteral("The window"), QStringLiteral("Headless mode"),
          QStringLiteral("A fleet of streams"), QStringLiteral("Several PDCs")}) {
        QVERIFY2(Heading(m_help->Browser()->document(), heading).isValid(), qPrintable(heading));
    }
    const QString readme = SourceFile(QStringLiteral("README.md"));
    QVERIFY(!readme.isEmpty());
    const QRegularExpression developer(
        QStringLiteral("cmake |scripts/test\\.sh|scripts/fuzz\\.sh|ctest|xvfb-run"));
    int commands = 0;
    for (const QString& line : readme.split(u'\n')) {
        // Four leading spaces mark a code line in Markdown; prose that merely mentions one of
        // these tools is not counted.
        if (line.startsWith(QStringLiteral("    ")) && developer.match(line).hasMatch()) {
            ++commands;
            // The indentation is Markdown's and not part of the shown text, so it is cut off
            // before the search.
            QVERIFY2(!text.contains(line.trimmed()), qPrintable(line));
        }
    }
    // Without a minimum the test would pass when the pattern no longer matched any line of the
    // README.
    QVERIFY(commands >= 5);
    QVERIFY(!text.contains(QStringLiteral("Set-up on a fresh Debian machine")));
}

// The pictures come from the program itself (its compiled-in resources), so
// an installed program shows them as the build tree does.
void HelpWndTest::showsTheReadmesPictures() {
    CHelpBrowser* browser = m_help->Browser();
    QStringList pictures;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) {
                pictures << format.toImageFormat().name();
            }
        }
    }
    const QString readme = SourceFile(QStringLiteral("README.md"));
    // Captures the path of a picture that opens a line: "![Form](docs/form.png)" gives
    // "docs/form.png". The multiline option lets ^ match at each line and not just at the start of
    // the text.
    const QRegularExpression imageLine(QStringLiteral("^!\\[[^\\]]*\\]\\((docs/[^)]+\\.png)\\)"),
                                       QRegularExpression::MultilineOption);
    QStringList expected;
    for (auto match = imageLine.globalMatch(readme); match.hasNext();) {
        expected << match.next().captured(1);
    }
    // Guards the comparison below, which two empty lists would pass.
    QVERIFY(expected.size() >= 2);
    QCOMPARE(pictures, expected);
    for (const QString& picture : pictures) {
        const QUrl url = browser->source().resolved(QUrl(picture));
        // The leading colon turns the path of the resolved address into a name in Qt's resource
        // system.
        QVERIFY2(QFile::exists(QStringLiteral(":") + url.path()), qPrintable(url.toString()));
        // As the page asks for it: by the name the README gives.
        const QImage image = browser->document()
                                 ->resource(QTextDocument::ImageResource, QUrl(picture))
                                 .value<QImage>();
        QVERIFY2(!image.isNull(), qPrintable(picture));
        // A wider picture would make the reader scroll sideways.
        QVERIFY(image.width() <= browser->viewport()->width());
    }
}

void HelpWndTest::linkToADocumentOpensItAtItsHeadingAndBackReturns() {
    CHelpBrowser* browser = m_help->Browser();
    QVERIFY(!m_help->BackButton()->isEnabled());
    QVERIFY(ClickLink(QStringLiteral("docs/scenarios.md#in-the-window")));
    QTRY_VERIFY(browser->source().path().endsWith(QStringLiteral("/docs/scenarios.md")));
    // The first line of the document is its title; mid(2) takes off the "# " in front, so "#
    // Scenarios" gives "Scenarios".
    const QString title =
        SourceFile(QStringLiteral("docs/scenarios.md")).section(u'\n', 0, 0).mid(2);
    QVERIFY(!title.isEmpty());
    QVERIFY(Heading(browser->document(), title).isValid());
    const int top = HeadingTop(browser, QStringLiteral("In the window"));
    // Being visible is not enough: the heading must be in the top quarter, where following an
    // anchor puts it.
    QVERIFY2(top >= 0 && top < browser->viewport()->height() / 4, qPrintable(QString::number(top)));
    QVERIFY(m_help->BackButton()->isEnabled());

    QTest::mouseClick(m_help->BackButton(), Qt::LeftButton);
    QCOMPARE(browser->source(), CHelpWnd::HomeUrl());
    QVERIFY(Heading(browser->document(), QStringLiteral("Headless mode")).isValid());
    // Going back leads to the start of the history, so there is nothing further back.
    QVERIFY(!m_help->BackButton()->isEnabled());
}

void HelpWndTest::linkWithinThePageScrollsToItsHeading() {
    CHelpBrowser* browser = m_help->Browser();
    const QString heading = QStringLiteral("UDP destinations, multicast and spontaneous mode");
    // The heading must start out below the visible part, or its later position would not show that
    // the page scrolled.
    QVERIFY(HeadingTop(browser, heading) > browser->viewport()->height());
    QVERIFY(ClickLink(QStringLiteral("#udp-destinations-multicast-and-spontaneous-mode")));
    QTRY_VERIFY(HeadingTop(browser, heading) >= 0);
    QVERIFY(HeadingTop(browser, heading) < browser->viewport()->height() / 4);
    // Just the paths are compared, because the address may now carry the heading's fragment.
    QCOMPARE(browser->source().path(), CHelpWnd::HomeUrl().path());
    QVERIFY(m_help->BackButton()->isEnabled());
}

// The examples a document links to are not part of the help: the page stays
// and a note says where the file is.
void HelpWndTest::linkToAFileOutsideTheHelpKeepsThePage() {
    CHelpBrowser* browser = m_help->Browser();
    QVERIFY(browser->FollowLink(QUrl(QStringLiteral("docs/scenarios.md"))));
    const QUrl scenarios = browser->source();
    const QString before = browser->toPlainText();
    // Makes sure there is a real page to keep; two empty texts would be equal as well.
    QVERIFY(before.size() > 1000);
    QVERIFY(ClickLink(QStringLiteral("examples/scenarios/replay.json")));
    auto* note = m_help->findChild<QLabel*>(QStringLiteral("HelpNote"));
    QTRY_VERIFY(note->isVisible());
    // The link is relative to docs/scenarios.md, so the note names the file with docs/ in front.
    QVERIFY2(note->text().contains(QStringLiteral("docs/examples/scenarios/replay.json")),
             qPrintable(note->text()));
    QCOMPARE(browser->source(), scenarios);
    QCOMPARE(browser->toPlainText(), before);
}

void HelpWndTest::webLinksGoToTheBrowser() {
    WebBrowser web;
    // From here on https addresses go to web and not to the desktop's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "open");
    const QUrl page(QStringLiteral("https://example.org/c37118"));
    CHelpBrowser* browser = m_help->Browser();
    // The signal is sent by hand, so the test needs no page with such a link.
    emit browser->anchorClicked(page);
    // The handler is withdrawn before the comparisons, since a failing one leaves the function at
    // once and web is a local object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(web.opened, QList<QUrl>{page});
    QCOMPARE(browser->source(), CHelpWnd::HomeUrl());
}

// The rows show the rule: letters become lower case, spaces become hyphens, punctuation goes, and
// a hyphen in the heading stays. Links in the documents are written against these names, so
// another rule would break them.
void HelpWndTest::headingAnchorsAreThoseOfTheWeb_data() {
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("anchor");
    QTest::newRow("comma") << "UDP destinations, multicast and spontaneous mode"
                           << "udp-destinations-multicast-and-spontaneous-mode";
    QTest::newRow("brackets") << "A list of streams (a fleet)"
                              << "a-list-of-streams-a-fleet";
    QTest::newRow("hyphen kept") << "Set-up on a fresh Debian machine"
                                 << "set-up-on-a-fresh-debian-machine";
    // The backticks are Markdown's and leave no trace in the anchor.
    QTest::newRow("code") << "The `event` command"
                          << "the-event-command";
}

void HelpWndTest::headingAnchorsAreThoseOfTheWeb() {
    QFETCH(QString, heading);
    QFETCH(QString, anchor);
    QCOMPARE(HeadingAnchor(heading), anchor);
}

QTEST_MAIN(HelpWndTest)
#include "HelpWndTest.moc"
