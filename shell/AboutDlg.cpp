#include "shell/AboutDlg.h"

#include <QPushButton>

#include "res/Dialogs.h"

namespace orvane {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), m_controls(BuildDialog(res::AboutBoxTemplate(), this)) {
    setObjectName(QStringLiteral("AboutDlg"));
    setFixedSize(m_controls.Size());
    if (auto* ok = m_controls.Get<QPushButton>(res::kIdOk)) {
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}

}  // namespace orvane
