#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace orvane {

// The user's part of a README in Markdown: its title and introduction and
// every second-level section but those written for developers (the source
// layout and the performance figures). Picture lines are left out, as the
// help has no pictures beside it.
QString UserHelpMarkdown(const QString& readme);

// The in-app help: the README shipped with the program, its user sections.
class CHelpWnd : public QDialog {
    Q_OBJECT

  public:
    explicit CHelpWnd(QWidget* parent = nullptr);

    QTextBrowser* Browser() const { return m_browser; }

  private:
    QTextBrowser* m_browser;
};

}  // namespace orvane
