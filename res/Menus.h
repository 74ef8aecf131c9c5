#pragma once

#include <span>
#include <string_view>

namespace orvane::res {

inline constexpr int kIdrMainFrame = 128;  // main menu, accelerators, toolbar
inline constexpr int kIdrOutputPopup = 182;

// One menu item: a command, a separator, or a submenu. Texts are UTF-8 with
// the mnemonic marked by '&' and the shortcut text after a tab.
struct MenuItem {
    enum class Kind { Command, Separator, Popup };

    Kind kind;
    std::string_view text;
    int nId = 0;                        // the command, for Kind::Command
    std::span<const MenuItem> items{};  // the submenu, for Kind::Popup
    bool bGrayed = false;
};

struct MenuTemplate {
    int nId;
    std::span<const MenuItem> items;
};

// The menu bar's menus: "&File", "&View", "&Help".
const MenuTemplate& MainMenuTemplate();
// The log list's context menu: Copy, Clear, Hide.
const MenuTemplate& OutputPopupTemplate();

// One accelerator: keys in the portable text form ("Ctrl+N", "Shift+F1").
struct Accelerator {
    std::string_view keys;
    int nCommand;
};

std::span<const Accelerator> MainAccelerators();

// The buttons of the standard toolbar in order; 0 is a separator.
std::span<const int> MainToolBarButtons();

}  // namespace orvane::res
