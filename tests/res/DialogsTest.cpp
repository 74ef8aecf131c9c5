/*
 * Checks the two dialog templates, the simulator form and the about box, and the list of
 * time-quality texts against fixed numbers and strings. The tests read the templates as plain
 * data: they walk the control list of the form, look controls up by id with FindControl, and
 * compare ids, bounds and captions.
 */
#include "res/Dialogs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace orvane;
using namespace orvane::res;

namespace {

// Both dashes are spelled as UTF-8 bytes, so the expected text does not depend on the encoding the
// compiler assumes for the source.
constexpr std::string_view kEnDash = "\xE2\x80\x93";
constexpr std::string_view kEmDash = "\xE2\x80\x94";

}  // namespace

TEST(Dialogs, FormIdsAreUniqueAndFoundById) {
    const DialogTemplate& form = SimulatorFormTemplate();
    EXPECT_EQ(form.nId, 101);
    EXPECT_EQ(form.cx, 503);
    EXPECT_EQ(form.cy, 314);
    std::set<int> ids;
    for (const ControlTemplate& control : form.controls) {
        // Controls with kIdStatic may share that id, so they are left out of the uniqueness check
        // and the lookup.
        if (control.nId != kIdStatic) {
            EXPECT_TRUE(ids.insert(control.nId).second) << control.nId;
            // This compares addresses, so the loop has to bind by reference: a copy of the control
            // would not match.
            EXPECT_EQ(FindControl(form, control.nId), &control);
        }
    }
    EXPECT_EQ(ids, (std::set<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                                  1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015,
                                  1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023}));
    EXPECT_EQ(FindControl(form, 999), nullptr);
}

TEST(Dialogs, EveryControlStartsInsideTheForm) {
    const DialogTemplate& form = SimulatorFormTemplate();
    for (const ControlTemplate& control : form.controls) {
        EXPECT_GE(control.x, 0) << control.text;
        EXPECT_GE(control.y, 0) << control.text;
        EXPECT_LE(control.x + control.cx, form.cx) << control.text;
        if (control.kind != ControlKind::DropDownList) {  // a list's height includes its drop
            EXPECT_LE(control.y + control.cy, form.cy) << control.text;
        }
    }
}

TEST(Dialogs, TimeQualityEntriesUseEnDashesAndOneEmDash) {
    const auto entries = TimeQualityEntries();
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[0], "0000 Normal operation, clock locked");
    for (int i = 1; i <= 9; ++i) {
        // Entry i pairs with the exponent 10 - i, so entry 1 must name 9 and entry 9 must name 1.
        // The leading code digits are not checked here.
        const std::string expected =
            "Clock unlocked, time within 10" + std::string(kEnDash) + std::to_string(10 - i) + " s";
        EXPECT_NE(entries[i].find(expected), std::string_view::npos) << entries[i];
    }
    EXPECT_EQ(entries[10], "1010 Clock unlocked, time within 1 s");
    EXPECT_EQ(entries[11], "1011 Clock unlocked, time within 10 s");
    EXPECT_EQ(entries[12],
              "1111 Fault" + std::string(kEmDash) + "Clock failure, time not reliable");
}

TEST(Dialogs, AboutBoxIsCaptionedAndSized) {
    const DialogTemplate& about = AboutBoxTemplate();
    EXPECT_EQ(about.nId, 100);
    EXPECT_EQ(about.caption, "About Simulator");
    EXPECT_EQ(about.cx, 220);
    EXPECT_EQ(about.cy, 130);
    const ControlTemplate* ok = FindControl(about, kIdOk);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->kind, ControlKind::DefaultPushButton);
    const ControlTemplate* text = FindControl(about, kIdcAboutText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, ControlKind::Label);
    // The text has to end at or above the button's top edge, so the two cannot overlap.
    EXPECT_LE(text->y + text->cy, ok->y);
}
