/*
 * Holds the application's looks as compile-time data and finds a row by command id or by Office
 * 2007 colour scheme. Both searches hand out the table's own row, which lasts as long as the
 * program, so a caller may keep the pointer or reference. A row's colours follow the order of
 * LookColours: window, base, button and highlight, with the text colour after its background.
 */
#include "res/Looks.h"

#include <algorithm>
#include <array>

namespace orvane::res {

namespace {

// Names of Qt widget styles, so the spelling has to be Qt's own.
constexpr std::string_view kClassic = "Windows";
constexpr std::string_view kFlat = "Fusion";

// A dark look is dark throughout: its lists, logs, tables and fields have a
// dark base with light text, as its window and menus do.
constexpr std::array kLooks = {
    LookTemplate{210,
                 kClassic,
                 {0xD4D0C8, 0x000000, 0xFFFFFF, 0x000000, 0xD4D0C8, 0x000000, 0x0A246A, 0xFFFFFF},
                 -1,
                 false},
    LookTemplate{211,
                 kFlat,
                 {0xF0EFEA, 0x000000, 0xFFFFFF, 0x000000, 0xEEEDE5, 0x000000, 0xB6BDD2, 0x000000},
                 -1,
                 false},
    LookTemplate{212,
                 kClassic,
                 {0xECE9D8, 0x000000, 0xFFFFFF, 0x000000, 0xECE9D8, 0x000000, 0x316AC5, 0xFFFFFF},
                 -1,
                 true},
    LookTemplate{213,
                 kFlat,
                 {0xC3DAF9, 0x000000, 0xFFFFFF, 0x000000, 0xDDECFE, 0x000000, 0xFFEEC2, 0x000000},
                 -1,
                 false},
    LookTemplate{214,
                 kFlat,
                 {0xEEEDE5, 0x000000, 0xFFFFFF, 0x000000, 0xF5F4EE, 0x000000, 0xC1D2EE, 0x000000},
                 -1,
                 false},
    LookTemplate{215,
                 kFlat,
                 {0xBFDBFF, 0x15428B, 0xFFFFFF, 0x000000, 0xD5E5FA, 0x15428B, 0xFFE08C, 0x000000},
                 kOffice2007Blue,
                 false},
    LookTemplate{216,
                 kFlat,
                 {0x4C4C4C, 0xFFFFFF, 0x2B2B2B, 0xF0F0F0, 0x6A6A6A, 0xFFFFFF, 0xFFE08C, 0x000000},
                 kOffice2007Black,
                 false},
    LookTemplate{217,
                 kFlat,
                 {0xD0D4DD, 0x4C535C, 0xFFFFFF, 0x000000, 0xE4E7EC, 0x4C535C, 0xFFE08C, 0x000000},
                 kOffice2007Silver,
                 false},
    LookTemplate{218,
                 kFlat,
                 {0xC4D1DE, 0x2A3F55, 0xFFFFFF, 0x000000, 0xDAE2EA, 0x2A3F55, 0xFFE08C, 0x000000},
                 kOffice2007Aqua,
                 false},
};

}  // namespace

const LookTemplate* FindLook(int id) {
    const auto it = std::ranges::find(kLooks, id, &LookTemplate::nId);
    return it == kLooks.end() ? nullptr : &*it;
}

// Takes the first row whose scheme matches, so 1 gives look 216 and 2 gives look 218. An unknown
// number such as 4 falls back to look 215; that row must stay in the table, because the result of
// FindLook is dereferenced without a test.
const LookTemplate& Office2007Look(int scheme) {
    const auto it = std::ranges::find(kLooks, scheme, &LookTemplate::nOffice2007Scheme);
    return it == kLooks.end() ? *FindLook(215) : *it;
}

}  // namespace orvane::res
