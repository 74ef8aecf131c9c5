#pragma once

#include <QDialog>

#include "panel/DialogBuilder.h"

namespace orvane {

// The About box, built from its dialog template.
class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    const DialogControls& Controls() const { return m_controls; }

  private:
    DialogControls m_controls;
};

}  // namespace orvane
