// The automation page inside the program's own window on a fresh simulated
// machine: the task schtasks is asked to create, the time check before it
// runs, the tool's own refusal, and a real maintenance run.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tools/maintenance.h"
#include "core/tools/scheduler.h"
#include "sim/drive.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/tools/automation_page.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// Opens the automation page in the real window and reads back both what the page shows and which
// commands reached the machine.
class AutomationPageSim : public testing::RealWindow {
protected:
    AutomationPage* OpenPage() {
        // The drive is laid out on its first use; done here, before the
        // window's workers read it, none of them finds it half made.
        sim::drive::EnsureCreated();
        Open();
        auto* page = Show<AutomationPage>("automation");
        if (page) {
            // Waits for the first status row so that a test starts from a settled page. The result
            // may be null, which is why each test checks it before use.
            EXPECT_TRUE(WaitUntil([page] { return page->StatusPainted() >= 1; }));
        }
        return page;
    }
    static void Choose(AutomationPage* page, const char* label) {
        // The label has to match an entry exactly: Qt leaves the selection of a non-editable box
        // alone when it has no such text.
        page->FrequencyBox()->setCurrentText(QString::fromUtf8(label));
    }
    // The schtasks /Create lines the machine answered.
    std::vector<std::string> Creates() const {
        std::vector<std::string> out;
        for (const std::string& line : machine_.CommandLines())
            if (line.starts_with("schtasks /Create")) out.push_back(line);
        return out;
    }
    QStringList StatusTexts(AutomationPage* page) const {
        QStringList out;
        // The first text is the headline of the row, which is the one the tests compare.
        for (TextBlock* t : page->StatusPanel()->findChildren<TextBlock*>()) out << t->text();
        return out;
    }
};

TEST_F(AutomationPageSim, WeeklyAtHalfPastSixMakesTheTaskForSundaysAndShowsIt) {
    AutomationPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(StatusTexts(page).front(), QStringLiteral("Sin mantenimiento programado"));
    Choose(page, "Cada semana");
    page->TimeBox()->setText(QStringLiteral("18:30"));
    // Taken before the click, so the wait below needs a repaint that came after it and can't be
    // met by the one from opening the page.
    const int painted = page->StatusPainted();
    Click(ButtonIn(page->View(), QStringLiteral("Programar")));
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && page->StatusPainted() > painted; }));
    EXPECT_EQ(Seen().front().message, QStringLiteral("Mantenimiento programado."));
    const auto creates = Creates();
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_NE(creates[0].find("/SC WEEKLY"), std::string::npos) << creates[0];
    EXPECT_NE(creates[0].find("/ST 18:30"), std::string::npos) << creates[0];
    // The test picks only a frequency and a time, so Sunday comes from the page itself.
    EXPECT_NE(creates[0].find("/D SUN"), std::string::npos) << creates[0];
    EXPECT_NE(creates[0].find("--mantenimiento"), std::string::npos) << creates[0];
    // Asks the scheduler directly, so the task is known to exist apart from what the page
    // displays.
    EXPECT_TRUE(Scheduler::Status().Exists);
    EXPECT_TRUE(StatusTexts(page).front().startsWith(QStringLiteral("Programado · ")))
        << StatusTexts(page).front().toStdString();
}

TEST_F(AutomationPageSim, AtSignInTheTimeIsStillCheckedButNotSent) {
    AutomationPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Choose(page, "Al iniciar sesión");
    // Hour and minute need two digits each: "7:5" is refused here, while "07:05" below is
    // accepted.
    page->TimeBox()->setText(QStringLiteral("7:5"));
    Click(ButtonIn(page->View(), QStringLiteral("Programar")));
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && !page->ActionRunning(); }));
    EXPECT_EQ(Seen().back().message, QStringLiteral("Hora no válida (HH:MM)"));
    EXPECT_EQ(Seen().back().kind, QStringLiteral("bad"));
    // The time check comes before the tool is started, so a refusal leaves no command line behind.
    EXPECT_TRUE(Creates().empty());

    page->TimeBox()->setText(QStringLiteral("07:05"));
    Click(ButtonIn(page->View(), QStringLiteral("Programar")));
    // The second toast is the one for the corrected time; the first is still in the list.
    ASSERT_TRUE(WaitUntil([&] { return Seen().size() == 2 && !page->ActionRunning(); }));
    EXPECT_EQ(Seen().back().kind, QStringLiteral("ok"));
    const auto creates = Creates();
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_NE(creates[0].find("/SC ONLOGON"), std::string::npos) << creates[0];
    // A sign-in task has no start time, so the valid 07:05 is checked and then left out of the
    // command.
    EXPECT_EQ(creates[0].find("/ST"), std::string::npos) << creates[0];
}

TEST_F(AutomationPageSim, QuitarWithoutATaskToastsTheToolsErrorLine) {
    AutomationPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // A fresh machine has no task to remove, so the tool refuses, and its own line is expected
    // word for word.
    Click(ButtonIn(page->View(), QStringLiteral("Quitar")));
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && !page->ActionRunning(); }));
    EXPECT_EQ(Seen().back().message, QStringLiteral("ERROR: El sistema no puede encontrar el archivo especificado."));
    EXPECT_EQ(Seen().back().kind, QStringLiteral("bad"));
}

TEST_F(AutomationPageSim, EjecutarAhoraCleansTheMachineAndListsTheRunFirst) {
    AutomationPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // No earlier runs are listed, so the single row found at the end must come from this run.
    EXPECT_TRUE(page->HistoryList()->findChildren<TextBlock*>(QStringLiteral("runWhen")).isEmpty());
    Click(ButtonIn(page->View(), QStringLiteral("Ejecutar ahora")));
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && !page->ActionRunning(); }));
    const auto history = Maintenance::History();
    ASSERT_EQ(history.size(), 1u);
    // A missing figure reads as 0 and fails this check, so the run has to have recorded freed
    // space.
    EXPECT_GT(Json::Num(history[0], "freed_bytes", 0), 0);
    // The size depends on what the simulated machine holds, so the expected text is built from the
    // recorded run with the page's own function.
    EXPECT_EQ(Seen().back().message, AutomationPage::RunToast(history[0]));
    const auto when = page->HistoryList()->findChildren<TextBlock*>(QStringLiteral("runWhen"));
    ASSERT_EQ(when.size(), 1);
    EXPECT_EQ(when[0]->text(), AutomationPage::RunRows(history).front().when);
}

}  // namespace
}  // namespace kz::ui
