/*
 * Checks how the theme chooses between light and dark when the appearance preference is "system".
 * Each case puts one registry value in place, then checks the direct query and a full Configure
 * call against the same expected answer.
 */
#include <gtest/gtest.h>

#include "core/platform/registry.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/qt_app.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class SystemAppearance : public testing::ThemeTest {
protected:
    sim::testing::FreshMachine machine_;
};

TEST_F(SystemAppearance, FollowsAppsUseLightThemeOnlyWhenItIsTheInteger1) {
    struct Case {
        const char* what;
        std::optional<std::pair<RegKind, JsonValue>> value;
        bool light;
    };
    // Integer width does not matter, so QWORD 1 counts as light, while the text "1" and any other
    // integer tried here stay dark.
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"DWORD 0", std::pair{RegKind::Dword, JsonValue(0)}, false},
        {"DWORD 1", std::pair{RegKind::Dword, JsonValue(1)}, true},
        {"DWORD 2", std::pair{RegKind::Dword, JsonValue(2)}, false},
        {"text \"1\"", std::pair{RegKind::Sz, JsonValue("1")}, false},
        {"QWORD 1", std::pair{RegKind::Qword, JsonValue(1)}, true},
    };
    for (const Case& c : cases) {
        // All cases share one machine, so the value of the pass before is removed first; otherwise
        // the "missing" case would only hold by its place in the table.
        ASSERT_TRUE(Reg::Delete(Hive::CurrentUser, kPersonalize, "AppsUseLightTheme"));
        if (c.value) {
            ASSERT_TRUE(
                Reg::Set(Hive::CurrentUser, kPersonalize, "AppsUseLightTheme", c.value->first, c.value->second));
        }
        EXPECT_EQ(Th::WindowsUsesLight(), c.light) << c.what;
        Th::ResetForTests();
        Th::Configure(JsonValue{{"appearance", "system"}});
        EXPECT_EQ(Th::Light, c.light) << c.what;
        // Only "system" asks Windows.
        Th::ResetForTests();
        Th::Configure(JsonValue{{"appearance", "dark"}});
        EXPECT_FALSE(Th::Light) << c.what;
    }
}

}  // namespace
}  // namespace kz::ui
