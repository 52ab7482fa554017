// The start-up page inside the program's own window on a fresh simulated
// machine: the seed's entries, a user entry switched off in the registry,
// and a machine entry that asks to restart elevated when the program is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/tools/startup.h"
#include "sim/drive.h"
#include "tests/ui/real_window_sim.h"
#include "ui/pages/tools/startup_page.h"
#include "ui/switch.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

using testing::Click;
using testing::WaitUntil;

class StartupPageSim : public testing::RealWindow {
protected:
    StartupPage* OpenPage() {
        // The drive is laid out on its first use; done here, before the
        // window's workers read it, none of them finds it half made.
        sim::drive::EnsureCreated();
        Open();
        auto* page = Show<StartupPage>("startup");
        if (page) {
            EXPECT_TRUE(WaitUntil([page] { return page->Loaded() >= 1; }));
        }
        return page;
    }
    static Switch* SwitchOf(StartupPage* page, const StartupItem& item) {
        return page->List()->findChild<Switch*>(QStringLiteral("startup:") + QString::fromStdString(item.Key()));
    }
    static std::optional<StartupItem> Find(bool needsAdmin) {
        for (const StartupItem& item : Startup::List())
            if (item.Enabled && item.NeedsAdmin == needsAdmin) return item;
        return std::nullopt;
    }
    static bool EnabledNow(const StartupItem& item) {
        for (const StartupItem& i : Startup::List())
            if (i.Key() == item.Key()) return i.Enabled;
        return false;
    }
};

TEST_F(StartupPageSim, AUserEntrySwitchedOffIsOffInTheRegistryAndTheNextVisitShowsIt) {
    StartupPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const std::vector<StartupItem> items = Startup::List();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(page->List()->findChild<TextBlock*>(QStringLiteral("startupCount"))->text(),
              StartupPage::CountLine(items));
    const std::optional<StartupItem> user = Find(false);
    ASSERT_TRUE(user);
    Click(SwitchOf(page, *user));
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && !page->Writing(); }));
    EXPECT_EQ(Seen().back().message, QString::fromStdString(user->Name) + QStringLiteral(": desactivado al iniciar."));
    EXPECT_FALSE(EnabledNow(*user));

    window_->Navigate(QStringLiteral("overview"));
    const int loaded = page->Loaded();
    window_->Navigate(QStringLiteral("startup"));
    ASSERT_TRUE(WaitUntil([&] { return page->Loaded() > loaded; }));
    EXPECT_FALSE(SwitchOf(page, *user)->Checked());
    EXPECT_EQ(page->List()->findChild<TextBlock*>(QStringLiteral("startupCount"))->text(),
              StartupPage::CountLine(Startup::List()));
}

TEST_F(StartupPageSim, AMachineEntryUnelevatedAsksToRestartAndWritesNothing) {
    admin_ = false;
    StartupPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const std::optional<StartupItem> machineEntry = Find(true);
    ASSERT_TRUE(machineEntry);
    Click(SwitchOf(page, *machineEntry));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_TRUE(ShownConfirmation().body.startsWith(QStringLiteral("«Cambiar un programa de inicio del equipo»")));
    CancelWithClick();
    EXPECT_TRUE(EnabledNow(*machineEntry));
    EXPECT_FALSE(SwitchOf(page, *machineEntry)->Checked());
}

}  // namespace
}  // namespace kz::ui
