#pragma once

#include <QDialog>
#include <QString>
#include <QTextBrowser>

class QLabel;
class QPushButton;

namespace orvane {

// The user's part of a README in Markdown: its title and introduction and
// every second-level section but those written for developers (setting up,
// building and testing, the source layout, installing, the performance
// figures), without the blocks of commands that build or test the program.
QString UserHelpMarkdown(const QString& readme);

// The anchor a heading gets, as Markdown renderers on the web make it: lower
// case, spaces to hyphens, punctuation dropped ("UDP destinations, multicast"
// becomes "udp-destinations-multicast"), so that a document's own links reach it.
QString HeadingAnchor(const QString& heading);

// Shows the help documents compiled into the program: the README's user
// sections, the documents under docs/ it links to and their pictures. Links
// between them are followed with a history; web links go to the browser.
class CHelpBrowser : public QTextBrowser {
    Q_OBJECT

  public:
    explicit CHelpBrowser(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

    // Opens link as the user's click does; false when it leads nowhere the
    // help can show or hand on.
    bool FollowLink(const QUrl& link);

  signals:
    void linkRefused(const QUrl& link);

  protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

  private:
    void NameHeadings();
};

// The in-app help window.
class CHelpWnd : public QDialog {
    Q_OBJECT

  public:
    explicit CHelpWnd(QWidget* parent = nullptr);

    // The first page: the README's user sections.
    static const QUrl& HomeUrl();

    CHelpBrowser* Browser() const { return m_browser; }
    QPushButton* BackButton() const { return m_back; }

  private:
    CHelpBrowser* m_browser;
    QPushButton* m_back;
    QLabel* m_note;
};

}  // namespace orvane
