/*
 * Fills the controls built from the About template with the program's text and versions, at the
 * fixed size the template gives. A control that the template lacks is skipped.
 */
#include "shell/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QtGlobal>

#include "res/Dialogs.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), m_controls(BuildDialog(res::AboutBoxTemplate(), this)) {
    setObjectName(QStringLiteral("AboutDlg"));
    setFixedSize(m_controls.Size());
    if (auto* text = m_controls.Get<QLabel>(res::kIdcAboutText)) {
        text->setObjectName(QStringLiteral("AboutText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextFormat(Qt::RichText);
        // The values go in as one arg call, so a percent sign inside one is not taken for a
        // placeholder. QT_VERSION_STR is the Qt built against, qVersion() the one running.
        text->setText(LoadQString(res::kIdsAboutText)
                          .arg(LoadQString(res::kIdsCaption), QStringLiteral(ORVANE_VERSION),
                               QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())));
    }
    if (auto* ok = m_controls.Get<QPushButton>(res::kIdOk)) {
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}

}  // namespace orvane
