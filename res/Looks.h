#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::res {

// Colours of a look as 0xRRGGBB.
struct LookColours {
    std::uint32_t window;
    std::uint32_t windowText;
    std::uint32_t base;
    std::uint32_t text;
    std::uint32_t button;
    std::uint32_t buttonText;
    std::uint32_t highlight;
    std::uint32_t highlightedText;
};

// One visual look: the widget style that draws it and its colours. The four
// Office 2007 looks share a style and differ by colour scheme; the scheme
// numbers are blue 0, black 1, aqua 2, silver 3.
struct LookTemplate {
    int nId;                 // command 210 to 218
    std::string_view style;  // widget style name
    LookColours colours;
    int nOffice2007Scheme;  // -1 for the looks that are not Office 2007
    bool bThemedTabs;       // tabs drawn raised rather than flat
};

inline constexpr int kOffice2007Blue = 0;
inline constexpr int kOffice2007Black = 1;
inline constexpr int kOffice2007Aqua = 2;
inline constexpr int kOffice2007Silver = 3;

// The look of command id, or null when id is not one of 210 to 218.
const LookTemplate* FindLook(int id);

// The Office 2007 look in colour scheme `scheme` (0 to 3).
const LookTemplate& Office2007Look(int scheme);

}  // namespace orvane::res
