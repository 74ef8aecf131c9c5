#include "shell/HelpWnd.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QStringList>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

namespace {

// Sections of the README that describe the sources rather than the program.
const QStringList kDeveloperSections = {QStringLiteral("Layout"), QStringLiteral("Performance")};

const QString kReadme = QStringLiteral(":/help/README.md");
constexpr QSize kHelpSize(720, 560);

}  // namespace

QString UserHelpMarkdown(const QString& readme) {
    QStringList kept;
    bool keeping = true;
    bool inCode = false;
    for (const QString& line : readme.split('\n')) {
        if (line.startsWith(QStringLiteral("```"))) {
            inCode = !inCode;
        }
        if (!inCode && line.startsWith(QStringLiteral("## "))) {
            keeping = !kDeveloperSections.contains(line.mid(3).trimmed());
        }
        if (keeping && !line.startsWith(QStringLiteral("!["))) {
            kept << line;
        }
    }
    return kept.join('\n');
}

CHelpWnd::CHelpWnd(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpWnd"));
    setWindowTitle(LoadQString(res::kIdsHelpTitle));
    m_browser->setOpenExternalLinks(true);
    QFile readme(kReadme);
    if (readme.open(QIODevice::ReadOnly)) {
        m_browser->setMarkdown(UserHelpMarkdown(QString::fromUtf8(readme.readAll())));
    } else {
        m_browser->setPlainText(LoadQString(res::kIdsNoHelp));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);
    resize(kHelpSize);
}

}  // namespace orvane
