/*
 * Describes the menu bar, the log list's context menu, the keyboard shortcuts and the toolbar as
 * constant tables, and hands them out through four accessors. A menu is an array of items, and a
 * submenu is an item whose span points at another array, so the tables are defined from the
 * innermost outwards. Nothing is built at run time: the results refer to data that lasts as long
 * as the program.
 */
#include "res/Menus.h"

#include <array>

#include "res/Commands.h"

namespace orvane::res {

namespace {

using Kind = MenuItem::Kind;

constexpr MenuItem Command(std::string_view text, int id) {
    return MenuItem{Kind::Command, text, id};
}
constexpr MenuItem Separator() {
    return MenuItem{Kind::Separator, {}};
}
// Keeps a span on items, not a copy, so the array passed in has to outlive the item; the static
// arrays here do.
constexpr MenuItem Popup(std::string_view text, std::span<const MenuItem> items) {
    return MenuItem{Kind::Popup, text, 0, items};
}

// Recent File is written out in full because Command has no parameter for bGrayed. The shortcuts
// after the tabs are part of the text; the keys themselves are listed in kAccelerators, and the
// two have to agree.
constexpr std::array kFileMenu = {
    Command("&New\tCtrl+N", kIdFileNew),
    Command("&Open...\tCtrl+O", kIdFileOpen),
    Command("&Save\tCtrl+S", kIdFileSave),
    Command("Save &As...", kIdFileSaveAs),
    Separator(),
    Command("Open S&tation File...", kIdFileOpenStation),
    Command("Save Station &File As...", kIdFileSaveStationAs),
    Command("Open Scenar&io...", kIdFileOpenScenario),
    Command("C&lear Scenario", kIdFileClearScenario),
    Separator(),
    MenuItem{Kind::Command, "Recent File", kIdFileMruFirst, {}, true},
    Separator(),
    Command("E&xit", kIdAppExit),
};

constexpr std::array kToolbarsMenu = {
    Command("", kIdViewToolbars),
};

// The numbers here and in kLookMenu are the nId values of the looks in Looks.cpp, the ones
// FindLook takes.
constexpr std::array kOffice2007Menu = {
    Command("&Blue Style", 215),
    Command("B&lack Style", 216),
    Command("&Silver Style", 217),
    Command("&Aqua Style", 218),
};

constexpr std::array kLookMenu = {
    Command("Windows &2000", 210),
    Command("Office &XP", 211),
    Command("&Windows XP", 212),
    Command("Office 200&3", 213),
    Command("Visual Studio.NET 200&5", 214),
    Popup("Office 200&7", kOffice2007Menu),
};

constexpr std::array kViewMenu = {
    Popup("&Toolbars and Docking Windows", kToolbarsMenu),
    Command("&Status Bar", kIdViewStatusBar),
    Popup("&Application Look", kLookMenu),
};

constexpr std::array kHelpMenu = {
    Command("&Help Topics", kIdHelpFinder),
    Separator(),
    Command("&About Simulator...", kIdAppAbout),
};

constexpr std::array kMainMenu = {
    Popup("&File", kFileMenu),
    Popup("&View", kViewMenu),
    Popup("&Help", kHelpMenu),
};

constexpr std::array kOutputPopupItems = {
    Command("&Copy", kIdEditCopy),
    Command("&Clear", kIdEditClear),
    Separator(),
    Command("&Hide", kIdViewOutputPane),
    Separator(),
    Command("Save Log &As...", kIdLogSaveAs),
};

constexpr MenuTemplate kMainMenuTemplate{kIdrMainFrame, kMainMenu};
constexpr MenuTemplate kOutputPopupTemplate{kIdrOutputPopup, kOutputPopupItems};

// Some commands have two key forms, such as Ctrl+C and Ctrl+Ins for copy. F1 carries kIdHelp, not
// the kIdHelpFinder of the Help menu.
constexpr std::array kAccelerators = {
    Accelerator{"Ctrl+N", kIdFileNew},         Accelerator{"Ctrl+O", kIdFileOpen},
    Accelerator{"Ctrl+S", kIdFileSave},        Accelerator{"Ctrl+C", kIdEditCopy},
    Accelerator{"Ctrl+Ins", kIdEditCopy},      Accelerator{"Ctrl+X", kIdEditCut},
    Accelerator{"Shift+Del", kIdEditCut},      Accelerator{"Ctrl+V", kIdEditPaste},
    Accelerator{"Shift+Ins", kIdEditPaste},    Accelerator{"Ctrl+Z", kIdEditUndo},
    Accelerator{"Alt+Backspace", kIdEditUndo}, Accelerator{"F1", kIdHelp},
    Accelerator{"Shift+F1", kIdContextHelp},   Accelerator{"F6", kIdNextPane},
    Accelerator{"Shift+F6", kIdPrevPane},
};

// The 0 is the separator between Save and About, so no button can have 0 as its command id.
constexpr std::array kToolBarButtons = {kIdFileNew, kIdFileOpen, kIdFileSave, 0, kIdAppAbout};

}  // namespace

const MenuTemplate& MainMenuTemplate() {
    return kMainMenuTemplate;
}

const MenuTemplate& OutputPopupTemplate() {
    return kOutputPopupTemplate;
}

std::span<const Accelerator> MainAccelerators() {
    return kAccelerators;
}

std::span<const int> MainToolBarButtons() {
    return kToolBarButtons;
}

}  // namespace orvane::res
