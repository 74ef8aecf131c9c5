#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/SimulatorControl.h"
#include "panel/DialogBuilder.h"

class QComboBox;

namespace orvane {

class CIPAddressCtrl;
class CPMU;
class CSimulatorDoc;
class FormExchange;

// The control panel: the form through which every parameter of the simulation
// is entered, the fields that hold the form's values, and the form's handlers.
// The handlers read the form into the fields and hand them to the engine's
// Create step and start/stop sequence; they do nothing without a document.
class CSimulatorView : public QWidget {
    Q_OBJECT

  public:
    explicit CSimulatorView(QWidget* parent = nullptr);

    CSimulatorDoc* GetDocument() const { return m_pDocument; }
    void SetDocument(CSimulatorDoc* doc) { m_pDocument = doc; }

    // Fills the form: run when it is first shown and again for every new or
    // loaded document.
    void OnInitialUpdate();

    // Reads the form into the fields (true) or writes the fields into the form
    // (false); false when a field could not be read.
    bool UpdateData(bool saveAndValidate = true);

    // What a field takes, named by its label, as told under its prompt.
    std::string FieldRule(int id) const;

    // The simulation parameters as the fields hold them.
    SimulatorSettings Settings() const;

    // Runs a station file's stream from the next Start: its rate, ports and
    // transport fill the form, where they may still be changed, and its PMUs
    // replace the panel's (the PMU count shows theirs and is not edited).
    // Null goes back to the panel's own stream.
    void SetStation(std::shared_ptr<const StationFile> station);
    const std::shared_ptr<const StationFile>& Station() const { return m_pStation; }

    const DialogControls& Controls() const { return m_controls; }

    QSize sizeHint() const override;

    void OnBnClickedCreate();
    void OnBnClickedStart();
    void OnBnClickedUdpUnicast();
    void OnCbnSelchangePMU();
    void OnBnClickedDataError();
    void OnBnClickedSyncError();
    void OnBnClickedPMUError();
    void OnCbnSelchangeUnlockTime();
    void OnCbnSelchangeTriggerReason();
    void OnBnClickedPMUTrigger();
    void OnCbnSelchangeTimeQuality();
    void OnBnClickedDataSorting();
    void OnCbnSelchangeOutputSignal();
    void OnBnClickedConfChanged();

    int m_nPMUCount = 1;
    int m_nLocalPort = 4712;
    int m_nRemotePort = 4713;
    CIPAddressCtrl* m_ctrlRemoteAddress = nullptr;
    QComboBox* m_ctrlPMUList = nullptr;
    unsigned m_nFrameRate = 30;
    float m_fRampPercent = 3.0f;
    float m_fNoisePercent = 1.0f;
    bool m_bUdpUnicast = true;
    // 64 bits: the figures of any count the form accepts fit, so the form can
    // always read back what it shows.
    std::int64_t m_nConfigFrameSize = 0;
    std::int64_t m_nDataFrameSize = 0;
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
    // Beyond the form: PDC connections served at once, from the next Start.
    std::int32_t m_nMaxPdcs = 1;
    // Beyond the form: a station's or document file's rate of one frame every
    // N seconds (DATA_RATE -N), shown as -N in the rate field; 0 once a rate
    // of frames per second is typed over it, or when none was loaded.
    std::int32_t m_nSecondsPerFrame = 0;

  private:
    void DoDataExchange(FormExchange& dx);
    void ExchangeFrameRate(FormExchange& dx);
    void ConnectMessageMap();

    // The form after a Create step: the frame sizes and the new PMU list.
    void ShowCreated(const CSimulatorDoc& doc, const CreateResult& sizes);
    // Switches the form between its stopped and started modes.
    void ShowStarted(bool started);
    // The PMU selected in the PMU list, or null when the selection is not valid.
    CPMU* SelectedPMU(const CSimulatorDoc& doc) const;
    void OnFlagClicked(bool& field, std::uint16_t flag);
    // Shows the STAT word of the selected PMU in the flag controls.
    void ShowSelectedStat(const CSimulatorDoc& doc);
    void ShowSentState(const CSimulatorDoc& doc);
    void ShowFrameSizes(const QString& count);
    void OnStatListChanged(QComboBox* list, std::string_view invalidPrompt,
                           StatChange (*setCode)(CSimulatorDoc&, std::size_t, unsigned));

    DialogControls m_controls;
    CSimulatorDoc* m_pDocument = nullptr;
    std::shared_ptr<const StationFile> m_pStation;
};

}  // namespace orvane
