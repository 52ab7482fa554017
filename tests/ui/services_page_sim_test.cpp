// The services page inside the program's own window on a fresh simulated
// machine: the seed's services, a start type changed through the choice and
// put back with "Original", and a protected service that cannot be chosen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <string>

#include "core/tools/service_manager.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/tools/services_page.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// Each test starts with OpenPage, which opens the window, shows the page and waits for its first
// list. The helpers that look up choices need that list painted.
class ServicesPageSim : public testing::RealWindow {
protected:
    ServicesPage* OpenPage() {
        Open();
        auto* page = Show<ServicesPage>("services");
        if (page) {
            // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function
            // that returns a value. Callers check the pointer for null themselves.
            EXPECT_TRUE(WaitUntil([page] { return page->Loaded() >= 1; }));
        }
        return page;
    }
    // Asks the service manager afresh on each call, so it tells what is really set and not what
    // the page shows. An unknown name gives an empty string.
    static std::string StartTypeNow(const std::string& name) {
        for (const ServiceInfo& s : ServiceManager::List())
            if (s.Name == name) return s.StartType;
        return {};
    }
    static QComboBox* ChoiceOf(ServicesPage* page, const char* name) {
        return page->List()->findChild<QComboBox*>(QStringLiteral("start:") + QString::fromLatin1(name));
    }
};

TEST_F(ServicesPageSim, AChosenStartTypeIsWrittenAndOriginalPutsItBack) {
    ServicesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Rows(), ServiceManager::List());
    const std::string before = StartTypeNow("DiagTrack");
    // The rest relies on this start: picking index 2, "disabled", must be a real change, because a
    // combo box signals nothing when its current index is set again.
    ASSERT_EQ(before, "automatic");
    QComboBox* choice = ChoiceOf(page, "DiagTrack");
    ASSERT_NE(choice, nullptr);
    choice->setCurrentIndex(2);
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && page->Pending() == 0; }));
    EXPECT_EQ(Seen().back().kind, QStringLiteral("ok")) << Seen().back().message.toStdString();
    EXPECT_EQ(StartTypeNow("DiagTrack"), "disabled");
    EXPECT_EQ(ServiceManager::Changed().count("DiagTrack"), 1u);

    // Painting replaces the cards, so the choice pointer from before is not used again; the last
    // check looks the combo box up anew.
    page->Paint();
    // The new cards show once the event loop runs.
    ASSERT_TRUE(WaitUntil([&] { return ButtonIn(page->List(), QStringLiteral("Original")) != nullptr; }));
    Click(ButtonIn(page->List(), QStringLiteral("Original")));
    // Restoring reads the list a second time, so the count must reach 2 as well as the pending
    // work ending.
    ASSERT_TRUE(WaitUntil([&] { return page->Loaded() >= 2 && page->Pending() == 0; }));
    EXPECT_EQ(Seen().back().message, QStringLiteral("Servicio restaurado."));
    EXPECT_EQ(StartTypeNow("DiagTrack"), before);
    EXPECT_EQ(U::ComboKey(ChoiceOf(page, "DiagTrack")), QString::fromStdString(before));
}

TEST_F(ServicesPageSim, AProtectedServiceFoundBySearchHasItsChoiceOff) {
    ServicesPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Lower case on purpose: the search ignores case, and any text searches all services, so the
    // card appears whatever the common-only switch says.
    page->SearchBox()->setText(QStringLiteral("rpcss"));
    QComboBox* choice = ChoiceOf(page, "RpcSs");
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isEnabled());
}

}  // namespace
}  // namespace kz::ui
