// The PC analysis page and the live monitor page inside the program's own
// window on a fresh simulated machine, with the services the window gives
// them: the event-log part read from the machine's logs, and the security
// card checked and checked again.
#include <gtest/gtest.h>

#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/analysis/monitor_page.h"
#include "ui/pages/analysis/pc_analysis_page.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

QStringList TextsIn(QWidget* root) {
    QStringList texts;
    for (TextBlock* t : root->findChildren<TextBlock*>()) texts << t->text();
    return texts;
}

class AnalysisPagesWindow : public testing::RealWindow {};

TEST_F(AnalysisPagesWindow, TheLogPartReadsTheSimulatedEventLogsAndGivesTheButtonsBack) {
    Open();
    auto* page = Show<PcAnalysisPage>("pc_analysis");
    ASSERT_NE(page, nullptr);
    Btn* logs = ButtonIn(page->View(), QStringLiteral("Solo registros"));
    ASSERT_NE(logs, nullptr);
    Click(logs);
    EXPECT_TRUE(page->Running());
    ASSERT_TRUE(WaitUntil([&] { return !page->Running(); }));
    EXPECT_FALSE(TextsIn(page->LogPanel()).isEmpty());
    for (Btn* b : page->Buttons()) EXPECT_TRUE(b->isEnabled()) << b->LabelText().toStdString();
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(AnalysisPagesWindow, TheSecurityCardShowsTheMachinesProtectionAndChecksAgain) {
    Open();
    auto* page = Show<MonitorPage>("monitor");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return page->ChecksDone() >= 1; }));
    ASSERT_TRUE(WaitUntil([&] { return TextsIn(page->ProtectionPanel()).contains(QStringLiteral("Antivirus")); }));
    // Rows added to a shown page are shown once control is back in the event loop.
    Btn* again = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (again = ButtonIn(page->View(), QStringLiteral("Volver a comprobar"))); }));
    Click(again);
    ASSERT_TRUE(WaitUntil([&] { return page->ChecksDone() >= 2; }));
    EXPECT_TRUE(TextsIn(page->ProtectionPanel()).contains(QStringLiteral("Antivirus")));
    EXPECT_TRUE(NoFailureToast());
}

}  // namespace
}  // namespace kz::ui
