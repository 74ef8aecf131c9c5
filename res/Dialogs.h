#pragma once

#include <span>
#include <string_view>

namespace orvane::res {

// Dialog and control ids, as a resource script would number them.
inline constexpr int kIddAboutBox = 100;
inline constexpr int kIddSimulatorForm = 101;

inline constexpr int kIdStatic = -1;  // labels and group boxes: never looked up
inline constexpr int kIdOk = 1;
inline constexpr int kIdcAboutText = 1100;

inline constexpr int kIdcCreate = 1000;
inline constexpr int kIdcStart = 1001;
inline constexpr int kIdcPmuCount = 1002;
inline constexpr int kIdcLocalPort = 1003;
inline constexpr int kIdcRampRate = 1004;
inline constexpr int kIdcNoiseRate = 1005;
inline constexpr int kIdcPmuList = 1006;
inline constexpr int kIdcDataError = 1007;
inline constexpr int kIdcSyncError = 1008;
inline constexpr int kIdcOutputSignal = 1009;
inline constexpr int kIdcRemoteAddress = 1010;
inline constexpr int kIdcRemotePort = 1011;
inline constexpr int kIdcFrameRate = 1012;
inline constexpr int kIdcUdpUnicast = 1013;
inline constexpr int kIdcConfigFrameSize = 1014;
inline constexpr int kIdcDataFrameSize = 1015;
inline constexpr int kIdcPmuError = 1016;
inline constexpr int kIdcPmuTrigger = 1017;
inline constexpr int kIdcUnlockTime = 1018;
inline constexpr int kIdcTriggerReason = 1019;
inline constexpr int kIdcTimeQuality = 1020;
inline constexpr int kIdcDataSorting = 1021;
inline constexpr int kIdcDelay = 1022;
inline constexpr int kIdcConfChanged = 1023;

// The captions of the Start/Stop button (1001): it offers what a click does.
// Alt+S reaches it either way.
inline constexpr std::string_view kStartCaption = "&Start";
inline constexpr std::string_view kStopCaption = "&Stop";

enum class ControlKind {
    GroupBox,
    Label,
    PushButton,
    DefaultPushButton,
    CommandLink,
    Edit,
    CheckBox,
    DropDownList,
    IPAddress,
};

// Style bits of a control; a control without any is visible, enabled and editable.
inline constexpr unsigned kStyleDigitsOnly = 1u << 0;
inline constexpr unsigned kStyleReadOnly = 1u << 1;
inline constexpr unsigned kStyleHidden = 1u << 2;
inline constexpr unsigned kStyleDisabled = 1u << 3;
// Digits, a decimal point, signs and an exponent: a real number can be typed.
inline constexpr unsigned kStyleRealNumber = 1u << 4;

// One control of a dialog template. Position and size are in dialog units; a
// drop-down list's height includes its dropped list, as in a resource script.
// Texts are UTF-8.
struct ControlTemplate {
    int nId;
    ControlKind kind;
    std::string_view text;
    int x;
    int y;
    int cx;
    int cy;
    unsigned style = 0;
    std::span<const std::string_view> entries = {};  // a list's entries from the template
};

struct DialogTemplate {
    int nId;
    std::string_view caption;  // empty for a form without caption
    int cx;
    int cy;
    std::string_view fontName;
    int pointSize;
    std::span<const ControlTemplate> controls;  // in creation (and tab) order
};

// The control panel form. Group boxes come first, so that every control lies
// above the frame drawn around it.
const DialogTemplate& SimulatorFormTemplate();

// The About box.
const DialogTemplate& AboutBoxTemplate();

// The control in the template with this id, or null.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

// The time-quality entries, added to the list at the form's first display; an
// entry's position is the code it stands for, except the last, which stands for 15.
std::span<const std::string_view> TimeQualityEntries();

}  // namespace orvane::res
