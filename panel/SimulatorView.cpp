#include "panel/SimulatorView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/FrameSizes.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "model/PMU.h"
#include "model/PmuDescription.h"
#include "model/Stat.h"
#include "panel/FormExchange.h"
#include "panel/IPAddressCtrl.h"
#include "panel/TextForms.h"
#include "platform/MessageBox.h"
#include "res/Dialogs.h"
#include "res/FormMessages.h"

namespace orvane {

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1
constexpr long long kMaxPort = 65535;

// The last time-quality entry stands for code 15 (IEEE C37.118: clock
// failure); codes 12 to 14 are not offered.
constexpr int kFaultTimeQualityPosition = 12;
constexpr int kFaultTimeQuality = 15;

// Editable while stopped, in the order in which they are switched.
constexpr std::array kConfigurationControls = {
    res::kIdcCreate,     res::kIdcRemoteAddress, res::kIdcLocalPort, res::kIdcPmuCount,
    res::kIdcRemotePort, res::kIdcRampRate,      res::kIdcNoiseRate, res::kIdcFrameRate,
    res::kIdcDelay,      res::kIdcUdpUnicast,
};

// Usable while started, in the order in which they are switched.
constexpr std::array kRunTimeControls = {
    res::kIdcOutputSignal,  res::kIdcTimeQuality, res::kIdcPmuList,     res::kIdcUnlockTime,
    res::kIdcTriggerReason, res::kIdcDataError,   res::kIdcPmuError,    res::kIdcSyncError,
    res::kIdcDataSorting,   res::kIdcPmuTrigger,  res::kIdcConfChanged,
};

// The PMU list shows this many entries at a time, however many PMUs there are.
constexpr int kPmuListVisibleItems = 16;
// Room beside an entry's text in a dropped list: the frame and the item's margins.
constexpr int kListTextMargin = 16;

void Show(std::string_view prompt) {
    AfxMessageBox(std::string(prompt));
}

// The field to correct after a refused start.
int FieldOf(StartOutcome outcome) {
    switch (outcome) {
        case StartOutcome::CountOutOfRange:
            return res::kIdcPmuCount;
        case StartOutcome::FrameRateUnusable:
            return res::kIdcFrameRate;
        case StartOutcome::DelayOutOfRange:
            return res::kIdcDelay;
        case StartOutcome::RemotePortOutOfRange:
            return res::kIdcRemotePort;
        case StartOutcome::CannotBind:
        case StartOutcome::CannotListen:
            return res::kIdcLocalPort;
        case StartOutcome::UdpUnusable:  // the form's destination is the only UDP one it sets
            return res::kIdcRemoteAddress;
        case StartOutcome::MaxPdcsOutOfRange:  // not a field of the form
        case StartOutcome::Started:
            break;
    }
    return 0;
}

// Which of the two it is, in use or out of range, decides what the user
// changes; the system's reason tells any other case apart.
std::string CannotOpenPortText(const QString& port, int systemError) {
    const QString reason = QString::fromLocal8Bit(std::strerror(systemError));
    const QString text = systemError == 0 ? QString::fromUtf8(res::kPromptPortOutOfRange).arg(port)
                         : systemError == EADDRINUSE
                             ? QString::fromUtf8(res::kPromptPortInUse).arg(port, reason)
                             : QString::fromUtf8(res::kPromptCannotOpenPort).arg(port, reason);
    return text.toStdString();
}

}  // namespace

CSimulatorView::CSimulatorView(QWidget* parent)
    : QWidget(parent), m_controls(BuildDialog(res::SimulatorFormTemplate(), this)) {
    m_ctrlRemoteAddress = m_controls.Get<CIPAddressCtrl>(res::kIdcRemoteAddress);
    m_ctrlPMUList = m_controls.Get<QComboBox>(res::kIdcPmuList);
    m_ctrlUnlockTime = m_controls.Get<QComboBox>(res::kIdcUnlockTime);
    m_ctrlTriggerReason = m_controls.Get<QComboBox>(res::kIdcTriggerReason);
    m_ctrlTimeQuality = m_controls.Get<QComboBox>(res::kIdcTimeQuality);
    // A list of up to 139 PMUs scrolls instead of filling the screen: some
    // styles open a list over its whole length unless told otherwise.
    m_ctrlPMUList->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    m_ctrlPMUList->setMaxVisibleItems(kPmuListVisibleItems);
    // The closed list may cut a long station name; its tooltip never does.
    connect(m_ctrlPMUList, &QComboBox::currentTextChanged, m_ctrlPMUList, &QWidget::setToolTip);
    ConnectMessageMap();
    connect(m_controls.Get<QLineEdit>(res::kIdcPmuCount), &QLineEdit::textChanged, this,
            &CSimulatorView::ShowFrameSizes);
}

// The sizes follow the count as it is typed, not only at the next Create step.
// A station's sizes follow its own shapes, whatever the count field says.
void CSimulatorView::ShowFrameSizes(const QString& count) {
    const std::optional<int> pmus = ParseInt(count.toStdString());
    if (!pmus || m_pStation) {
        return;
    }
    m_controls.Get<QLineEdit>(res::kIdcConfigFrameSize)
        ->setText(QString::number(ConfigFrameSizeFor(*pmus)));
    m_controls.Get<QLineEdit>(res::kIdcDataFrameSize)
        ->setText(QString::number(DataFrameSizeFor(*pmus)));
}

// The order matters: reading stops at the first field that fails. The address,
// PMU, unlocked-time, trigger-reason and time-quality controls are bound at
// construction and exchange no value.
void CSimulatorView::DoDataExchange(FormExchange& dx) {
    dx.Text(res::kIdcPmuCount, m_nPMUCount);
    dx.Text(res::kIdcLocalPort, m_nLocalPort);
    dx.Text(res::kIdcRemotePort, m_nRemotePort);
    ExchangeFrameRate(dx);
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

// A loaded negative rate is not one the form's field can hold: the field
// shows it as DATA_RATE, -N, and reads it back as long as that text stands.
// Any other text is the form's own rate, read and checked as ever.
void CSimulatorView::ExchangeFrameRate(FormExchange& dx) {
    if (m_nSecondsPerFrame > 0 && !dx.Failed()) {
        QLineEdit* field = m_controls.Get<QLineEdit>(res::kIdcFrameRate);
        const QString shown = QString::number(-m_nSecondsPerFrame);
        if (!dx.SaveAndValidate()) {
            field->setText(shown);
            return;
        }
        if (field->text().trimmed() == shown) {
            return;
        }
    }
    dx.Text(res::kIdcFrameRate, m_nFrameRate);
    if (dx.SaveAndValidate() && !dx.Failed()) {
        m_nSecondsPerFrame = 0;
    }
}

bool CSimulatorView::UpdateData(bool saveAndValidate) {
    FormExchange dx(m_controls, saveAndValidate);
    dx.SetFieldRule([this](int id) { return FieldRule(id); });
    DoDataExchange(dx);
    return !dx.Failed();
}

// The bounds are those the start checks (the engine's), so that the prompt
// and the refusal of a start never disagree.
std::string CSimulatorView::FieldRule(int id) const {
    const QString name =
        id == res::kIdcRemotePort ? ResourceText(res::kRemotePortField) : m_controls.FieldName(id);
    const auto range = [&name](long long low, long long high) {
        return ResourceText(res::kRuleIntegerRange).arg(name).arg(low).arg(high).toStdString();
    };
    switch (id) {
        case res::kIdcPmuCount:
            return range(1, kMaxStreamedPMUs);
        case res::kIdcLocalPort:
        case res::kIdcRemotePort:
            return range(0, kMaxPort);
        case res::kIdcFrameRate:
            return range(1, kMaxFrameRate);
        case res::kIdcDelay:
            return range(0, kMaxDelayMs);
        case res::kIdcRampRate:
        case res::kIdcNoiseRate:
            return ResourceText(res::kRuleNumber).arg(name).toStdString();
        case res::kIdcTimeQuality:
            return ResourceText(res::kRuleListEntry).arg(name).toStdString();
        default:
            return ResourceText(res::kRuleInteger).arg(name).toStdString();
    }
}

SimulatorSettings CSimulatorView::Settings() const {
    SimulatorSettings settings;
    settings.nPMUCount = m_nPMUCount;
    settings.nLocalPort = m_nLocalPort;
    settings.nRemotePort = m_nRemotePort;
    settings.nRemoteAddressFields = m_ctrlRemoteAddress->GetAddress(settings.dwRemoteAddress);
    settings.nFrameRate = m_nFrameRate;
    settings.nSecondsPerFrame = m_nSecondsPerFrame;
    settings.fRampPercent = m_fRampPercent;
    settings.fNoisePercent = m_fNoisePercent;
    settings.bUdpUnicast = m_bUdpUnicast;
    settings.nOutputSignal = m_nOutputSignal;
    settings.nDelay = m_nDelay;
    settings.nMaxPdcs = m_nMaxPdcs;
    if (m_pStation) {
        settings.nProtocolVersion = m_pStation->version;
        settings.pStation = m_pStation;
    }
    return settings;
}

void CSimulatorView::SetStation(std::shared_ptr<const StationFile> station) {
    m_pStation = station;
    m_nSecondsPerFrame = 0;  // a station's rate goes with it
    if (station) {
        SimulatorSettings s = Settings();
        ApplyStation(station, s);
        m_nPMUCount = s.nPMUCount;
        m_nFrameRate = s.nFrameRate;
        m_nSecondsPerFrame = s.nSecondsPerFrame;
        m_nLocalPort = s.nLocalPort;
        m_bUdpUnicast = s.bUdpUnicast;
        m_nRemotePort = s.nRemotePort;
        m_ctrlRemoteAddress->SetAddress(s.dwRemoteAddress);
        // The sizes of the station's own shapes, not of as many panel PMUs.
        std::vector<std::unique_ptr<CPMU>> pmus;
        for (const PmuDescription& description : station->pmus) {
            pmus.push_back(std::make_unique<CPMU>());
            DescribePMU(*pmus.back(), description);
        }
        m_nConfigFrameSize = static_cast<std::int64_t>(frame::ConfigFrameSize(pmus));
        m_nDataFrameSize = static_cast<std::int64_t>(frame::DataFrameSize(pmus));
        UpdateData(false);
        const bool unicast = m_bUdpUnicast;
        m_ctrlRemoteAddress->setEnabled(unicast);
        m_controls.Find(res::kIdcRemotePort)->setEnabled(unicast);
    }
    ShowStarted(m_pDocument != nullptr && IsStarted(*m_pDocument));
}

void CSimulatorView::OnInitialUpdate() {
    UpdateData(false);
    if (m_ctrlTimeQuality->count() == 0) {
        m_ctrlRemoteAddress->SetAddress(kLoopbackAddress);
        for (const std::string_view entry : res::TimeQualityEntries()) {
            AddSortedEntry(m_ctrlTimeQuality, ResourceText(entry));
        }
    }
    m_ctrlTimeQuality->setCurrentIndex(0);
}

QSize CSimulatorView::sizeHint() const {
    return m_controls.Size();
}

// A form that cannot be read starts nothing: the prompt has shown the user
// which field to correct, and the hidden Create button follows the same rule.
void CSimulatorView::OnBnClickedCreate() {
    if (m_pDocument == nullptr || !UpdateData(true)) {
        return;
    }
    ShowCreated(*m_pDocument, CreatePMUSet(*m_pDocument, Settings()));
}

void CSimulatorView::ShowCreated(const CSimulatorDoc& doc, const CreateResult& sizes) {
    m_nConfigFrameSize = sizes.nConfigFrameSize;
    m_nDataFrameSize = sizes.nDataFrameSize;
    UpdateData(false);

    m_ctrlPMUList->clear();
    int widest = 0;
    const QFontMetrics metrics(m_ctrlPMUList->font());
    for (const auto& pmu : doc.m_arrPMU) {
        const char* name = pmu->m_szStation;
        const QString station = QString::fromLatin1(
            name, static_cast<qsizetype>(strnlen(name, sizeof pmu->m_szStation)));
        const int position = AddSortedEntry(m_ctrlPMUList, station);
        m_ctrlPMUList->setItemData(position, station, Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(station));
    }
    // The list is as narrow as the template makes it; a station file's longer
    // names open in full below it.
    const int scrollBar = m_ctrlPMUList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_ctrlPMUList->view()->setMinimumWidth(widest + scrollBar + kListTextMargin);
    for (QComboBox* list :
         {m_ctrlUnlockTime, m_ctrlTriggerReason, m_ctrlPMUList, m_ctrlTimeQuality}) {
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    }
    ShowSentState(doc);
}

// The time quality outlives the Create step and the new PMUs start with their
// own STAT words: the panel shows what the next frame carries.
void CSimulatorView::ShowSentState(const CSimulatorDoc& doc) {
    const int code = doc.m_nTimeQuality;
    m_nTimeQualityIndex = code == kFaultTimeQuality ? kFaultTimeQualityPosition : code;
    m_ctrlTimeQuality->setCurrentIndex(m_nTimeQualityIndex);
    ShowSelectedStat(doc);
}

// A start waits for a form that reads without fault, as the Create button
// does; a stop always goes on, so that the simulator can be stopped whatever
// the form holds.
void CSimulatorView::OnBnClickedStart() {
    CSimulatorDoc* doc = m_pDocument;
    if (doc == nullptr) {
        return;
    }
    const bool started = IsStarted(*doc);
    if (!UpdateData(true) && !started) {
        return;
    }
    const SimulatorSettings settings = Settings();
    if (started) {
        ShowCreated(*doc, StopSimulation(*doc, settings));
        ShowStarted(false);
        return;
    }
    const StartSimulationResult run = StartSimulation(*doc, settings);
    ShowCreated(*doc, run.sizes);
    const StartResult& result = run.start;
    if (result.Started()) {
        ShowStarted(true);
        return;
    }
    std::string message = result.strMessage;
    if (message.empty()) {
        message = CannotOpenPortText(m_controls.Get<QLineEdit>(res::kIdcLocalPort)->text(),
                                     result.nSystemError);
        WriteLog(message);
    }
    Show(message);
    // Back to the field to correct, not to the button that was pressed.
    if (QWidget* field = m_controls.Find(FieldOf(result.outcome))) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->selectAll();
        }
    }
}

void CSimulatorView::ShowStarted(bool started) {
    for (const int id : kConfigurationControls) {
        m_controls.Find(id)->setEnabled(!started);
    }
    m_controls.Find(res::kIdcPmuCount)->setEnabled(!started && !m_pStation);
    for (const int id : kRunTimeControls) {
        m_controls.Find(id)->setEnabled(started);
    }
    m_controls.Get<QAbstractButton>(res::kIdcStart)
        ->setText(ResourceText(started ? res::kStopCaption : res::kStartCaption));
}

// The remote fields follow the box itself: when a field before it cannot be
// read, the exchange ends before m_bUdpUnicast is read.
void CSimulatorView::OnBnClickedUdpUnicast() {
    UpdateData(true);
    const bool unicast = m_controls.Get<QCheckBox>(res::kIdcUdpUnicast)->isChecked();
    m_ctrlRemoteAddress->setEnabled(unicast);
    m_controls.Find(res::kIdcRemotePort)->setEnabled(unicast);
}

CPMU* CSimulatorView::SelectedPMU(const CSimulatorDoc& doc) const {
    const int position = m_ctrlPMUList->currentIndex();
    if (position < 0 || static_cast<std::size_t>(position) >= doc.m_arrPMU.size()) {
        return nullptr;
    }
    return doc.m_arrPMU[static_cast<std::size_t>(position)].get();
}

void CSimulatorView::OnCbnSelchangePMU() {
    if (m_pDocument != nullptr) {
        ShowSelectedStat(*m_pDocument);
    }
}

void CSimulatorView::ShowSelectedStat(const CSimulatorDoc& doc) {
    const CPMU* pmu = SelectedPMU(doc);
    if (pmu == nullptr) {
        return;
    }
    const std::uint16_t wStat = pmu->m_wStat;
    m_bDataError = (wStat & stat::kDataError) != 0;
    m_bSyncError = (wStat & stat::kSyncError) != 0;
    m_bPMUError = (wStat & stat::kPmuError) != 0;
    m_bPMUTrigger = (wStat & stat::kPmuTrigger) != 0;
    m_bDataSorting = (wStat & stat::kDataSorting) != 0;
    m_bConfChanged = (wStat & stat::kConfChanged) != 0;
    m_ctrlUnlockTime->setCurrentIndex((wStat & stat::kUnlockedTimeMask) >>
                                      stat::kUnlockedTimeShift);
    const int reason = wStat & stat::kTriggerReasonMask;
    m_ctrlTriggerReason->setCurrentIndex(reason < m_ctrlTriggerReason->count() ? reason : -1);
    UpdateData(false);
}

// The status-flag handlers change nothing when the form cannot be read: a
// field left unread would put a stale bit into the STAT word.
void CSimulatorView::OnFlagClicked(bool& field, std::uint16_t flag) {
    if (m_pDocument == nullptr) {
        return;
    }
    if (SelectedPMU(*m_pDocument) == nullptr) {
        Show(res::kPromptSelectValidPmu);
        field = false;
        UpdateData(false);
        return;
    }
    if (!UpdateData(true)) {
        return;
    }
    SetStatFlag(*m_pDocument, static_cast<std::size_t>(m_ctrlPMUList->currentIndex()), flag, field);
}

void CSimulatorView::OnBnClickedDataError() {
    OnFlagClicked(m_bDataError, stat::kDataError);
}

void CSimulatorView::OnBnClickedSyncError() {
    OnFlagClicked(m_bSyncError, stat::kSyncError);
}

void CSimulatorView::OnBnClickedPMUError() {
    OnFlagClicked(m_bPMUError, stat::kPmuError);
}

void CSimulatorView::OnBnClickedPMUTrigger() {
    OnFlagClicked(m_bPMUTrigger, stat::kPmuTrigger);
}

void CSimulatorView::OnBnClickedDataSorting() {
    OnFlagClicked(m_bDataSorting, stat::kDataSorting);
}

void CSimulatorView::OnBnClickedConfChanged() {
    OnFlagClicked(m_bConfChanged, stat::kConfChanged);
}

void CSimulatorView::OnStatListChanged(QComboBox* list, std::string_view invalidPrompt,
                                       StatChange (*setCode)(CSimulatorDoc&, std::size_t,
                                                             unsigned)) {
    if (m_pDocument == nullptr) {
        return;
    }
    if (SelectedPMU(*m_pDocument) == nullptr) {
        Show(res::kPromptSelectValidPmu);
        list->setCurrentIndex(0);
        return;
    }
    if (!UpdateData(true)) {
        return;
    }
    const int position = list->currentIndex();
    if (position < 0 || position >= list->count()) {
        Show(invalidPrompt);
        list->setCurrentIndex(0);
        return;
    }
    setCode(*m_pDocument, static_cast<std::size_t>(m_ctrlPMUList->currentIndex()),
            static_cast<unsigned>(position));
}

void CSimulatorView::OnCbnSelchangeUnlockTime() {
    OnStatListChanged(m_ctrlUnlockTime, res::kPromptSelectValidUnlockTime, SetUnlockedTime);
}

void CSimulatorView::OnCbnSelchangeTriggerReason() {
    OnStatListChanged(m_ctrlTriggerReason, res::kPromptSelectValidTriggerReason, SetTriggerReason);
}

void CSimulatorView::OnCbnSelchangeTimeQuality() {
    if (m_pDocument == nullptr || !UpdateData(true)) {
        return;
    }
    SetTimeQuality(*m_pDocument, m_nTimeQualityIndex == kFaultTimeQualityPosition
                                     ? kFaultTimeQuality
                                     : m_nTimeQualityIndex);
}

void CSimulatorView::OnCbnSelchangeOutputSignal() {
    if (m_pDocument == nullptr || !UpdateData(true)) {
        return;
    }
    SetOutputSignal(*m_pDocument, m_nOutputSignal);
}

// Handlers follow the user's actions only: clicks and chosen list entries.
// Values and selections that the program sets run no handler.
void CSimulatorView::ConnectMessageMap() {
    const auto onClick = [this](int id, void (CSimulatorView::*handler)()) {
        connect(m_controls.Get<QAbstractButton>(id), &QAbstractButton::clicked, this, handler);
    };
    const auto onChoice = [this](int id, void (CSimulatorView::*handler)()) {
        connect(m_controls.Get<QComboBox>(id), &QComboBox::activated, this, handler);
    };
    onClick(res::kIdcCreate, &CSimulatorView::OnBnClickedCreate);
    onClick(res::kIdcStart, &CSimulatorView::OnBnClickedStart);
    onClick(res::kIdcUdpUnicast, &CSimulatorView::OnBnClickedUdpUnicast);
    onChoice(res::kIdcPmuList, &CSimulatorView::OnCbnSelchangePMU);
    onClick(res::kIdcDataError, &CSimulatorView::OnBnClickedDataError);
    onClick(res::kIdcSyncError, &CSimulatorView::OnBnClickedSyncError);
    onClick(res::kIdcPmuError, &CSimulatorView::OnBnClickedPMUError);
    onChoice(res::kIdcUnlockTime, &CSimulatorView::OnCbnSelchangeUnlockTime);
    onChoice(res::kIdcTriggerReason, &CSimulatorView::OnCbnSelchangeTriggerReason);
    onClick(res::kIdcPmuTrigger, &CSimulatorView::OnBnClickedPMUTrigger);
    onChoice(res::kIdcTimeQuality, &CSimulatorView::OnCbnSelchangeTimeQuality);
    onClick(res::kIdcDataSorting, &CSimulatorView::OnBnClickedDataSorting);
    onChoice(res::kIdcOutputSignal, &CSimulatorView::OnCbnSelchangeOutputSignal);
    onClick(res::kIdcConfChanged, &CSimulatorView::OnBnClickedConfChanged);
}

}  // namespace orvane
