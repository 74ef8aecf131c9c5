#pragma once

#include <QWidget>

#include "panel/DialogBuilder.h"

class QComboBox;

namespace orvane {

class CIPAddressCtrl;
class FormExchange;

// The control panel: the form through which every parameter of the simulation
// is entered, the fields that hold the form's values, and the form's handlers.
class CSimulatorView : public QWidget {
    Q_OBJECT

  public:
    explicit CSimulatorView(QWidget* parent = nullptr);

    // Fills the form: run when it is first shown and again for every new or
    // loaded document.
    void OnInitialUpdate();

    // Reads the form into the fields (true) or writes the fields into the form
    // (false); false when a field could not be read.
    bool UpdateData(bool saveAndValidate = true);

    const DialogControls& Controls() const { return m_controls; }

    QSize sizeHint() const override;

    void OnBnClickedUdpUnicast();

    int m_nPMUCount = 1;
    int m_nLocalPort = 4712;
    int m_nRemotePort = 4713;
    CIPAddressCtrl* m_ctrlRemoteAddress = nullptr;
    QComboBox* m_ctrlPMUList = nullptr;
    unsigned m_nFrameRate = 30;
    float m_fRampPercent = 3.0f;
    float m_fNoisePercent = 1.0f;
    bool m_bUdpUnicast = true;
    int m_nConfigFrameSize = 0;
    int m_nDataFrameSize = 0;
    bool m_bDataError = false;
    bool m_bSyncError = false;
    bool m_bConfChanged = false;
    bool m_bPMUError = false;
    bool m_bPMUTrigger = false;
    QComboBox* m_ctrlUnlockTime = nullptr;
    QComboBox* m_ctrlTriggerReason = nullptr;
    int m_nTimeQualityIndex = 0;
    bool m_bDataSorting = false;
    int m_nOutputSignal = 0;
    unsigned m_nDelay = 0;
    QComboBox* m_ctrlTimeQuality = nullptr;

  private:
    void DoDataExchange(FormExchange& dx);
    void ConnectMessageMap();

    DialogControls m_controls;
};

}  // namespace orvane
