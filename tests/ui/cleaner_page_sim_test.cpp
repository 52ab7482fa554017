// The cleaner page inside the program's own window on a fresh simulated
// machine: the real measurement of its sandbox's folders, a real clean of
// the ticked targets, and the administrator gate of the real window.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/culture.h"
#include "core/tools/cleaner.h"
#include "sim/drive.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/tools/cleaner_page.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

class CleanerPageSim : public testing::RealWindow {
protected:
    CleanerPage* OpenPage() {
        // The drive is laid out on its first use; done here, before the
        // window's workers read it, none of them finds it half made.
        sim::drive::EnsureCreated();
        Open();
        auto* page = Show<CleanerPage>("cleaner");
        if (page) {
            EXPECT_TRUE(WaitUntil([page] { return !page->Busy(); }));
        }
        return page;
    }
    static void UntickAllBut(CleanerPage* page, const std::vector<std::string>& keep) {
        for (const CleanTarget& t : Cleaner::Targets())
            page->Tick(t.Id)->setChecked(std::find(keep.begin(), keep.end(), t.Id) != keep.end());
    }
    static FolderSize Measured(const char* id) { return Cleaner::Measure(*Cleaner::Find(id)); }
};

TEST_F(CleanerPageSim, MeasuresTheSandboxAndCleansOnlyTheTickedTargets) {
    CleanerPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // The seed's temporary files and shader cache, as the page shows them.
    const FolderSize userTemp = Measured("user_temp");
    const FolderSize shaders = Measured("dx_cache");
    const FolderSize windowsTemp = Measured("windows_temp");
    EXPECT_EQ(userTemp, (FolderSize{48213 + 12288 + 262144 + 65536, 4}));
    EXPECT_EQ(shaders, (FolderSize{3 * 1024 * 1024, 2}));
    EXPECT_GT(windowsTemp.Bytes, 0);
    EXPECT_EQ(page->SizeLabel("user_temp")->text(), CleanerPage::SizeText(userTemp));
    EXPECT_EQ(page->SizeLabel("dx_cache")->text(), CleanerPage::SizeText(shaders));
    std::int64_t ticked = 0;
    for (const CleanTarget& t : Cleaner::Targets())
        if (t.Recommended) ticked += Cleaner::Measure(t).Bytes;
    EXPECT_EQ(page->TotalLabel()->text(), CleanerPage::TotalText(ticked));

    UntickAllBut(page, {"user_temp", "dx_cache"});
    Click(ButtonIn(page->View(), QStringLiteral("Limpiar lo marcado")));
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && !page->Busy(); }));
    EXPECT_EQ(Seen().front().message, CleanerPage::CleanedText({userTemp.Bytes + shaders.Bytes, 0}));
    EXPECT_EQ(Seen().front().kind, QStringLiteral("ok"));
    // Measured again: the two folders are empty, the rest as they were.
    EXPECT_EQ(Measured("user_temp"), FolderSize{});
    EXPECT_EQ(Measured("dx_cache"), FolderSize{});
    EXPECT_EQ(Measured("windows_temp"), windowsTemp);
    EXPECT_EQ(page->SizeLabel("user_temp")->text(), CleanerPage::SizeText({}));
    EXPECT_EQ(page->TotalLabel()->text(), CleanerPage::TotalText(0));
}

TEST_F(CleanerPageSim, UnelevatedTheDefaultTicksAskToRestartAndCleanNothing) {
    admin_ = false;
    CleanerPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const FolderSize userTemp = Measured("user_temp");
    Click(ButtonIn(page->View(), QStringLiteral("Limpiar lo marcado")));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, QStringLiteral("Se necesitan permisos de administrador"));
    EXPECT_TRUE(ShownConfirmation().body.startsWith(QStringLiteral("«Limpiar carpetas de Windows»")));
    CancelWithClick();
    EXPECT_EQ(relaunches_, 0);
    EXPECT_EQ(Measured("user_temp"), userTemp);
    EXPECT_FALSE(page->Strip()->isVisibleTo(page->View()));
}

}  // namespace
}  // namespace kz::ui
