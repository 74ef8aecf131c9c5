/*
 * Describes the control panel form and the About box as constant tables and hands them out by
 * reference. Each DialogTemplate views an array of ControlTemplate rows, and a drop-down row may
 * in turn view an array of entry texts. The arrays, the templates and the string literals behind
 * them have static storage, so the references, spans and pointers into them hold for the whole
 * run. The time-quality texts are the exception in the wiring: their list's row carries no
 * entries, and TimeQualityEntries gives them out separately.
 */
#include "res/Dialogs.h"

#include <algorithm>
#include <array>

namespace orvane::res {

namespace {

// Dialog units are measured by the dialog's font, so another name or point size here rescales
// every position and size in both templates.
constexpr std::string_view kShellFont = "MS Shell Dlg";
constexpr int kShellFontPoints = 8;

// Shared by the labels beside the CONFIG2 and DATA size boxes, so that the two read the same.
constexpr std::string_view kMaxFrameSizeNote = "(  Max 65,536  )";

// An entry's position equals the two-bit code its text begins with, "10" being entry 2, so the
// order must stay.
constexpr std::array<std::string_view, 4> kUnlockTimeEntries = {
    "00 = sync locked, best quality",
    "01 = Unlocked for 10s",
    "10 = Unlocked for 100s",
    "11 = Unlocked over 1000s",
};

// Position equals code here too: "0101" is entry 5. Four bits can hold 16 codes, but the list
// names only 0 to 7, so codes 8 to 15 have no entry to select.
constexpr std::array<std::string_view, 8> kTriggerReasonEntries = {
    "0000: Manual",
    "0001: Magnitude low",
    "0010:Magnitude high",
    "0011: Phase-angle diff",
    "0100: Frequency high/low",
    "0101: df/dt high",
    "0110: Reserved",
    "0111: Digital",
};

constexpr std::array<std::string_view, 3> kOutputSignalEntries = {
    "60Hz+Random",
    "60Hz+Sin(2*PI*t)",
    "60Hz+Sin(2*PI*t)+3Sin(4*PI*t)",
};

// Exponents are written with an en dash (U+2013); the fault entry uses an em
// dash (U+2014).
constexpr std::array<std::string_view, 13> kTimeQualityEntries = {
    "0000 Normal operation, clock locked",
    "0001 Clock unlocked, time within 10\u20139 s",
    "0010 Clock unlocked, time within 10\u20138 s",
    "0011 Clock unlocked, time within 10\u20137 s",
    "0100 Clock unlocked, time within 10\u20136 s",
    "0101 Clock unlocked, time within 10\u20135 s",
    "0110 Clock unlocked, time within 10\u20134 s",
    "0111 Clock unlocked, time within 10\u20133 s",
    "1000 Clock unlocked, time within 10\u20132 s",
    "1001 Clock unlocked, time within 10\u20131 s",
    "1010 Clock unlocked, time within 1 s",
    "1011 Clock unlocked, time within 10 s",
    "1111 Fault\u2014Clock failure, time not reliable",
};

using enum ControlKind;

// Label widths are not fixed by the layout; each reaches close to the control
// it names, so that a wider fallback font still fits. A label's '&' marks its
// access key, which moves the focus to the control after it; no two controls
// share a key, nor take the menu bar's (F, V, H).
constexpr std::array kSimulatorFormControls = {
    ControlTemplate{kIdStatic, GroupBox, "IP Configuration", 7, 42, 299, 67},
    ControlTemplate{kIdStatic, GroupBox, "Output Signal (Freq)", 326, 42, 170, 67},
    ControlTemplate{kIdStatic, GroupBox, "FRACSEC", 7, 115, 489, 33},
    ControlTemplate{kIdStatic, GroupBox, "PMU Configuration", 7, 151, 489, 156},
    ControlTemplate{kIdStatic, GroupBox, "STAT flags", 7, 256, 489, 51},

    ControlTemplate{kIdcStart, CommandLink, kStartCaption, 11, 11, 90, 25},

    ControlTemplate{kIdStatic, Label, "&Local TCP Port ", 14, 56, 120, 8},
    ControlTemplate{kIdcLocalPort, Edit, "", 253, 54, 40, 14},
    ControlTemplate{kIdcUdpUnicast, CheckBox, "Enable &UDP Unicast", 16, 72, 96, 10},
    ControlTemplate{kIdStatic, Label, "Remote UDP &address and Port", 30, 92, 109, 8},
    ControlTemplate{kIdcRemoteAddress, IPAddress, "", 141, 89, 100, 15},
    ControlTemplate{kIdcRemotePort, Edit, "", 253, 89, 40, 14},

    ControlTemplate{kIdcOutputSignal, DropDownList, "", 333, 68, 149, 30, kStyleDisabled,
                    kOutputSignalEntries},

    ControlTemplate{kIdStatic, Label, "Time &Quality indicator code", 26, 130, 107, 8},
    ControlTemplate{kIdcTimeQuality, DropDownList, "", 135, 127, 164, 30, kStyleDisabled},

    ControlTemplate{kIdStatic, Label, "Total number of &PMUs", 14, 165, 85, 8},
    ControlTemplate{kIdcPmuCount, Edit, "", 101, 163, 40, 14, kStyleDigitsOnly},
    ControlTemplate{kIdStatic, Label, "&Ramp Rate (%)", 14, 189, 85, 8},
    ControlTemplate{kIdcRampRate, Edit, "", 101, 186, 40, 14, kStyleRealNumber},
    ControlTemplate{kIdStatic, Label, "&Noise Rate (%)", 14, 210, 85, 8},
    ControlTemplate{kIdcNoiseRate, Edit, "", 101, 207, 40, 14, kStyleRealNumber},
    ControlTemplate{kIdStatic, Label, "Fra&mes Rate (Hz) ", 14, 236, 85, 8},
    ControlTemplate{kIdcFrameRate, Edit, "", 101, 232, 40, 14, kStyleDigitsOnly},

    ControlTemplate{kIdStatic, Label, "&CONFIG2 Frame Size", 192, 165, 81, 8},
    ControlTemplate{kIdcConfigFrameSize, Edit, "", 275, 163, 40, 14, kStyleReadOnly},
    ControlTemplate{kIdStatic, Label, kMaxFrameSizeNote, 326, 165, 70, 8},
    ControlTemplate{kIdStatic, Label, "DATA Frame Si&ze", 192, 189, 81, 8},
    ControlTemplate{kIdcDataFrameSize, Edit, "", 275, 186, 40, 14, kStyleReadOnly},
    ControlTemplate{kIdStatic, Label, kMaxFrameSizeNote, 326, 189, 70, 8},
    ControlTemplate{kIdStatic, Label, "&Delay (ms)", 192, 210, 81, 8},
    ControlTemplate{kIdcDelay, Edit, "", 275, 207, 40, 14, kStyleDigitsOnly},

    ControlTemplate{kIdcCreate, PushButton, "Create", 411, 234, 50, 14, kStyleHidden},

    ControlTemplate{kIdcPmuList, DropDownList, "", 14, 267, 57, 30, kStyleDisabled},
    ControlTemplate{kIdcDataError, CheckBox, "Data &Error (Bit 15)", 80, 270, 74, 10,
                    kStyleDisabled},
    ControlTemplate{kIdcPmuError, CheckBox, "PMU Err&or (Bit 14)", 157, 271, 73, 10,
                    kStyleDisabled},
    ControlTemplate{kIdcSyncError, CheckBox, "S&ync Error (Bit 13)", 235, 270, 75, 10,
                    kStyleDisabled},
    ControlTemplate{kIdcDataSorting, CheckBox, "Data Sortin&g (Bit 12)", 318, 270, 76, 10,
                    kStyleDisabled},
    ControlTemplate{kIdcPmuTrigger, CheckBox, "PMU tr&igger (Bit 11)", 401, 270, 77, 10,
                    kStyleDisabled},
    ControlTemplate{kIdcConfChanged, CheckBox, "ConfChanged (&Bit 10)", 13, 288, 83, 10,
                    kStyleDisabled},
    ControlTemplate{kIdStatic, Label, "Unloc&ked time (Bits 5-4)", 103, 289, 80, 8},
    ControlTemplate{kIdcUnlockTime, DropDownList, "", 185, 286, 111, 43, kStyleDisabled,
                    kUnlockTimeEntries},
    ControlTemplate{kIdStatic, Label, "&Trigger reason (Bits 3-0)", 306, 290, 84, 8},
    ControlTemplate{kIdcTriggerReason, DropDownList, "", 392, 287, 99, 41, kStyleDisabled,
                    kTriggerReasonEntries},
};

// The size leaves a margin of 7 units: the widest group boxes end at 7 + 489 = 496 of 503 across,
// the lowest at 151 + 156 = 307 of 314 down. Moving or widening a box means changing these numbers
// with it. The lists for unlocked time and trigger reason run past the form, to 286 + 43 = 329 and
// 287 + 41 = 328, because their heights count the dropped part.
constexpr DialogTemplate kSimulatorForm{
    kIddSimulatorForm, "", 503, 314, kShellFont, kShellFontPoints, kSimulatorFormControls};

// The text names the program, its version, copyright, licence and Qt version;
// it is filled in when the box opens.
constexpr std::array kAboutBoxControls = {
    ControlTemplate{kIdcAboutText, Label, "", 7, 7, 206, 96},
    ControlTemplate{kIdOk, DefaultPushButton, "OK", 85, 109, 50, 14},
};

// The margin is 7 units here as well: the text spans 7 to 213 of 220, and the button ends at 109 +
// 14 = 123 of 130. The button is centred, 85 + 50 / 2 being half the width.
constexpr DialogTemplate kAboutBox{kIddAboutBox,     "About Simulator", 220, 130, kShellFont,
                                   kShellFontPoints, kAboutBoxControls};

}  // namespace

const DialogTemplate& SimulatorFormTemplate() {
    return kSimulatorForm;
}

const DialogTemplate& AboutBoxTemplate() {
    return kAboutBox;
}

// A linear search that gives the first match. Labels and group boxes of the form share kIdStatic,
// so asking for that id there yields the "IP Configuration" box, whichever one was meant; in the
// About box no control has it and the result is null.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
    const auto it = std::ranges::find(dialog.controls, id, &ControlTemplate::nId);
    // The pointer leads into the array the template views, not into a copy, so it lasts as long as
    // that array does. A caller with an id that may be absent has to test for null.
    return it == dialog.controls.end() ? nullptr : &*it;
}

// Positions 0 to 11 equal their codes, but the thirteenth entry, at position 12, is code 15, and
// codes 12 to 14 have no entry. Position and code therefore need converting at the end of the
// list: 12 becomes 15 one way, and 15 becomes 12 the other.
std::span<const std::string_view> TimeQualityEntries() {
    return kTimeQualityEntries;
}

}  // namespace orvane::res
