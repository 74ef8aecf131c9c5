/*
 * Shows Markdown pages compiled in as resources under /help/ in a dialog. A click reaches
 * FollowLink, which hands web links to the desktop, refuses what the help cannot show, or calls
 * setSource. That leads to doSetSource, whose base version fetches the page through loadResource
 * (the README is cut down by UserHelpMarkdown there), after which the headings get their anchors
 * and the page scrolls to the link's fragment. A refusal travels back as linkRefused, which the
 * window turns into a note below the page.
 */
#include "shell/HelpWnd.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

namespace {

// Sections of the README that tell how to set up, build, test or install the
// program, or describe its sources, rather than how to use it.
const QStringList kDeveloperSections = {
    QStringLiteral("Set-up on a fresh Debian machine"),
    QStringLiteral("Layout"),
    QStringLiteral("Desktop integration"),
    QStringLiteral("Performance"),
};

// Commands that build, test or benchmark the program from its sources: a block
// of commands holding one is for developers, even in a user's section.
const QRegularExpression kBuildCommand(
    QStringLiteral("\\b(cmake|ctest|ninja)\\b|scripts/(test|fuzz)\\.sh|build-bench/|xvfb-run"));
const QString kCodeIndent = QStringLiteral("    ");

const QString kHelpRoot = QStringLiteral("/help/");
const QString kReadmePath = QStringLiteral("/help/README.md");
// Compared with the scheme of a resolved link, so a relative link in a page, which takes on the
// page's qrc scheme, does not match.
const QStringList kWebSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                                 QStringLiteral("mailto")};
constexpr QSize kHelpSize(760, 600);
// A screenshot is shown no wider than the page leaves room for.
constexpr int kImageMargin = 32;
constexpr int kMinimumImageWidth = 320;

bool IsMarkdown(const QString& path) {
    return path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
}

// The compiled-in file a help URL stands for, or an empty name.
QString ResourceFile(const QUrl& url) {
    if (url.scheme() != QStringLiteral("qrc") || !url.path().startsWith(kHelpRoot)) {
        return {};
    }
    // QFile and QImage want resource names in the colon form: qrc:/help/README.md becomes
    // :/help/README.md. A fragment is not part of the path and drops out.
    return QStringLiteral(":") + url.path();
}

}  // namespace

// One pass over the lines. Indented lines gather in block until another kept line ends it, since
// whether they stay is known only once the whole block has been seen.
QString UserHelpMarkdown(const QString& readme) {
    QStringList kept;
    QStringList block;  // an indented block of commands, kept unless it builds or tests
    bool keeping = true;
    bool inCode = false;
    const auto endBlock = [&kept, &block] {
        const bool developers = std::ranges::any_of(
            block, [](const QString& command) { return kBuildCommand.match(command).hasMatch(); });
        if (!developers) {
            kept << block;
        }
        block.clear();
    };
    for (const QString& line : readme.split('\n')) {
        // Fences are tracked in dropped sections too, ahead of the keeping test; otherwise one
        // inside a dropped section would leave inCode wrong for what follows.
        if (line.startsWith(QStringLiteral("```"))) {
            inCode = !inCode;
        }
        // A shell comment inside a fence may begin with "## " and is no heading. "### " does not
        // match, so a subsection shares the fate of its section.
        if (!inCode && line.startsWith(QStringLiteral("## "))) {
            keeping = !kDeveloperSections.contains(line.mid(3).trimmed());
        }
        if (!keeping) {
            continue;
        }
        if (!inCode && line.startsWith(kCodeIndent)) {
            block << line;
            continue;
        }
        endBlock();
        kept << line;
    }
    // A block still pending at the end of the text, or held while a dropped section ran to the
    // end, is judged here.
    endBlock();
    return kept.join('\n');
}

QString HeadingAnchor(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_') {
            anchor += c;
        } else if (c.isSpace()) {
            // Each space gives its own hyphen, even around dropped punctuation: "Load & save"
            // becomes "load--save".
            anchor += u'-';
        }
    }
    return anchor;
}

CHelpBrowser::CHelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("HelpBrowser"));
    // Every link goes through FollowLink: a link the help cannot show must
    // never leave an empty page behind.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &CHelpBrowser::FollowLink);
}

// A page's pictures are named relative to the page.
QVariant CHelpBrowser::loadResource(int type, const QUrl& name) {
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    const QString file = ResourceFile(url);
    if (file.isEmpty()) {
        return QTextBrowser::loadResource(type, name);
    }
    if (type == QTextDocument::ImageResource) {
        QImage image(file);
        // With a viewport 700 wide the room is 668, so a picture 1000 wide shrinks to 668 and one
        // 400 wide keeps its size. At 300 wide the minimum of 320 applies instead of 268.
        const int room = std::max(kMinimumImageWidth, viewport()->width() - kImageMargin);
        if (image.width() > room) {
            image = image.scaledToWidth(room, Qt::SmoothTransformation);
        }
        return image;
    }
    QFile content(file);
    if (!content.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(content.readAll());
    return url.path() == kReadmePath ? UserHelpMarkdown(text) : text;
}

bool CHelpBrowser::FollowLink(const QUrl& link) {
    const QUrl target = link.isRelative() ? source().resolved(link) : link;
    if (kWebSchemes.contains(target.scheme())) {
        return QDesktopServices::openUrl(target);
    }
    const QString file = ResourceFile(target);
    // Paths are compared without fragments, so "#some-heading" on the current page counts as the
    // same page and needs no file check.
    const bool samePage = target.path() == source().path();
    if (samePage || (IsMarkdown(file) && QFileInfo::exists(file))) {
        setSource(target, QTextDocument::MarkdownResource);
        return true;
    }
    emit linkRefused(target);
    return false;
}

// Each page's headings are named after their text, so that links such as
// "scenarios.md#in-the-window" land on them.
void CHelpBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    // The base call must come first, as it fills the document whose headings are named next. Its
    // own scroll to the fragment runs before those names exist, hence the second scroll below.
    QTextBrowser::doSetSource(name, type);
    NameHeadings();
    if (!name.fragment().isEmpty()) {
        scrollToAnchor(name.fragment());
    }
}

void CHelpBrowser::NameHeadings() {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Level 0 is ordinary text. An empty heading has no characters to carry an anchor.
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty()) {
            continue;
        }
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat named;
        named.setAnchor(true);
        named.setAnchorNames({HeadingAnchor(block.text())});
        // Merging sets only the anchor properties, so the heading keeps its font and size.
        cursor.mergeCharFormat(named);
    }
}

const QUrl& CHelpWnd::HomeUrl() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QUrl home(QStringLiteral("qrc:") + kReadmePath);
    return home;
}

CHelpWnd::CHelpWnd(QWidget* parent)
    : QDialog(parent),
      m_browser(new CHelpBrowser(this)),
      m_back(new QPushButton(LoadQString(res::kIdsHelpBack), this)),
      m_note(new QLabel(this)) {
    setObjectName(QStringLiteral("HelpWnd"));
    setWindowTitle(LoadQString(res::kIdsHelpTitle));
    m_back->setObjectName(QStringLiteral("HelpBack"));
    m_back->setEnabled(false);
    m_note->setObjectName(QStringLiteral("HelpNote"));
    m_note->setWordWrap(true);
    m_note->hide();
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    // For a help page the root is cut off, so /help/docs/a.md is shown as docs/a.md; ResourceFile
    // being non-empty guarantees that prefix. Other links are shown whole.
    connect(m_browser, &CHelpBrowser::linkRefused, this, [this](const QUrl& link) {
        const QString shown = ResourceFile(link).isEmpty() ? link.toDisplayString()
                                                           : link.path().mid(kHelpRoot.size());
        m_note->setText(LoadQString(res::kIdsHelpNotShipped).arg(shown));
        m_note->show();
    });
    // The note speaks of the last refused link only, so moving to another page clears it.
    connect(m_browser, &QTextBrowser::sourceChanged, m_note, &QWidget::hide);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The action role neither accepts nor rejects, so Back leaves the dialog open.
    buttons->addButton(m_back, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(kHelpSize);

    // Loaded after the connections above are made, so that the Back button and the note follow the
    // browser from its first page.
    if (QFileInfo::exists(ResourceFile(HomeUrl()))) {
        m_browser->setSource(HomeUrl(), QTextDocument::MarkdownResource);
    } else {
        m_browser->setPlainText(LoadQString(res::kIdsNoHelp));
    }
}

}  // namespace orvane
