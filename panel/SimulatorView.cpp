#include "panel/SimulatorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QString>

#include "panel/FormExchange.h"
#include "panel/IPAddressCtrl.h"
#include "res/Dialogs.h"

namespace orvane {

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

}  // namespace

CSimulatorView::CSimulatorView(QWidget* parent)
    : QWidget(parent), m_controls(BuildDialog(res::SimulatorFormTemplate(), this)) {
    m_ctrlRemoteAddress = m_controls.Get<CIPAddressCtrl>(res::kIdcRemoteAddress);
    m_ctrlPMUList = m_controls.Get<QComboBox>(res::kIdcPmuList);
    m_ctrlUnlockTime = m_controls.Get<QComboBox>(res::kIdcUnlockTime);
    m_ctrlTriggerReason = m_controls.Get<QComboBox>(res::kIdcTriggerReason);
    m_ctrlTimeQuality = m_controls.Get<QComboBox>(res::kIdcTimeQuality);
    ConnectMessageMap();
}

// The order matters: reading stops at the first field that fails. The address,
// PMU, unlocked-time, trigger-reason and time-quality controls are bound at
// construction and exchange no value.
void CSimulatorView::DoDataExchange(FormExchange& dx) {
    dx.Text(res::kIdcPmuCount, m_nPMUCount);
    dx.Text(res::kIdcLocalPort, m_nLocalPort);
    dx.Text(res::kIdcRemotePort, m_nRemotePort);
    dx.Text(res::kIdcFrameRate, m_nFrameRate);
    dx.Text(res::kIdcRampRate, m_fRampPercent);
    dx.Text(res::kIdcNoiseRate, m_fNoisePercent);
    dx.Check(res::kIdcUdpUnicast, m_bUdpUnicast);
    dx.Text(res::kIdcConfigFrameSize, m_nConfigFrameSize);
    dx.Text(res::kIdcDataFrameSize, m_nDataFrameSize);
    dx.Check(res::kIdcDataError, m_bDataError);
    dx.Check(res::kIdcSyncError, m_bSyncError);
    dx.Check(res::kIdcPmuError, m_bPMUError);
    dx.Check(res::kIdcPmuTrigger, m_bPMUTrigger);
    dx.SelectedIndex(res::kIdcTimeQuality, m_nTimeQualityIndex);
    dx.MinMax(res::kIdcTimeQuality, m_nTimeQualityIndex, 0, 15);
    dx.Check(res::kIdcDataSorting, m_bDataSorting);
    dx.SelectedIndex(res::kIdcOutputSignal, m_nOutputSignal);
    dx.Text(res::kIdcDelay, m_nDelay);
    dx.MinMax(res::kIdcDelay, m_nDelay, 0u, 999u);
    dx.Check(res::kIdcConfChanged, m_bConfChanged);
}

bool CSimulatorView::UpdateData(bool saveAndValidate) {
    FormExchange dx(m_controls, saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}

void CSimulatorView::OnInitialUpdate() {
    UpdateData(false);
    if (m_ctrlTimeQuality->count() == 0) {
        m_ctrlRemoteAddress->SetAddress(kLoopbackAddress);
        for (const std::string_view entry : res::TimeQualityEntries()) {
            AddSortedEntry(m_ctrlTimeQuality,
                           QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())));
        }
    }
    m_ctrlTimeQuality->setCurrentIndex(0);
}

QSize CSimulatorView::sizeHint() const {
    return m_controls.Size();
}

void CSimulatorView::OnBnClickedUdpUnicast() {
    UpdateData(true);
    m_ctrlRemoteAddress->setEnabled(m_bUdpUnicast);
    m_controls.Find(res::kIdcRemotePort)->setEnabled(m_bUdpUnicast);
}

// Handlers follow the user's actions only: clicks and chosen list entries.
// Values that the program writes into the controls run no handler.
void CSimulatorView::ConnectMessageMap() {
    connect(m_controls.Get<QCheckBox>(res::kIdcUdpUnicast), &QCheckBox::clicked, this,
            &CSimulatorView::OnBnClickedUdpUnicast);
}

}  // namespace orvane
