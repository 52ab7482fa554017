// The network page in the program's own window on the simulated machine:
// the current DNS line and the adapter card's changes through the real
// services, with the machine checked afterwards.
#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <string>

#include "core/network/adapters.h"
#include "core/network/dns.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/pages/network/network_page.h"
#include "ui/pages/network/network_rules.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

// Drives the network page inside the real window and then asks the simulated machine, through the
// same Network functions the program uses, whether the change arrived. A test opens the page,
// loads the adapter card, acts on its combos and buttons, and waits on the page's Finished
// counters before it checks anything. The combos and toasts tell what the user sees, while ValueOf
// tells what the adapter holds, so the two can be compared. An unknown property reads as an empty
// string.
std::string ValueOf(const std::string& adapter, const std::string& property) {
    for (const AdapterProperty& p : Network::Properties(adapter))
        if (p.DisplayName == property) return p.Value;
    return {};
}

class NetworkPageSim : public testing::RealWindow {
protected:
    // Returns once the first DNS read has ended. The wait is an EXPECT and the page may be null,
    // so callers check the pointer themselves.
    NetworkPage* OpenPage() {
        Open();
        NetworkPage* page = Show<NetworkPage>("network");
        if (page) {
            EXPECT_TRUE(WaitUntil([page] { return page->Finished().currentDns == 1; }));
        }
        return page;
    }
    void Load(NetworkPage* page) {
        // The count is taken before the click, so the wait works for a second or later load as
        // well as for the first.
        const int before = page->Finished().adapter;
        testing::Click(testing::ButtonIn(page->View(), QStringLiteral("Cargar")));
        ASSERT_TRUE(WaitUntil([&] { return page->Finished().adapter > before; }));
        // The rows added to the shown panel become visible once the loop runs.
        ASSERT_TRUE(WaitUntil([&] { return testing::ButtonIn(page->View(), QStringLiteral("Restaurar")) != nullptr; }));
    }
    QComboBox* Combo(NetworkPage* page, const char* name) {
        return page->View()->findChild<QComboBox*>(QString::fromUtf8(name));
    }
    bool ToastSeen(const QString& message, const QString& kind) const {
        return std::any_of(Seen().begin(), Seen().end(),
                           [&](const testing::ToastSeen& t) { return t.message == message && t.kind == kind; });
    }
};

TEST_F(NetworkPageSim, TheCurrentDnsLineNamesTheSimulatedAdaptersServers) {
    NetworkPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    auto* line = page->View()->findChild<TextBlock*>(QStringLiteral("currentDns"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), NetworkRules::CurrentDnsLine(Network::CurrentDns()));
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("Tu DNS ahora: Ethernet: tu router (192.168.1.1)")));
    // Leaving and coming back reads nothing again.
    window_->Navigate(QStringLiteral("overview"));
    window_->Navigate(QStringLiteral("network"));
    EXPECT_EQ(page->Finished().currentDns, 1);
}

TEST_F(NetworkPageSim, OneChangeAProfileAndRestoreReachTheMachine) {
    NetworkPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Read before anything is changed. It stands for what the page reads at loading, and its
    // values are the originals that the restore must bring back.
    const std::vector<AdapterProperty> loaded = Network::Properties("Ethernet");
    Load(page);
    QComboBox* eee = Combo(page, "Energy-Efficient Ethernet");
    ASSERT_NE(eee, nullptr);
    EXPECT_EQ(eee->currentText(), QStringLiteral("Enabled"));
    EXPECT_FALSE(testing::ButtonIn(page->View(), QStringLiteral("Restaurar"))->isEnabled());

    eee->setCurrentIndex(eee->findText(QStringLiteral("Disabled")));
    ASSERT_TRUE(WaitUntil([&] { return page->Finished().changes == 1; }));
    EXPECT_TRUE(ToastSeen(QStringLiteral("Energy-Efficient Ethernet: Disabled"), QStringLiteral("ok")));
    EXPECT_EQ(ValueOf("Ethernet", "Energy-Efficient Ethernet"), "Disabled");

    // The optimal profile over the properties read at loading: asked with
    // its lines, then applied and reloaded.
    const auto changes = Network::ProfileChanges(loaded, Network::OptimalProfile);
    // An empty list would make the loops below pass without checking anything.
    ASSERT_FALSE(changes.empty());
    testing::Click(testing::ButtonIn(page->View(), QStringLiteral("Perfil óptimo")));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    const testing::Confirmation asked = ShownConfirmation();
    EXPECT_EQ(asked.title, QStringLiteral("Cambiar el adaptador"));
    // The question lists at most 12 lines: 15 changes would show 12. The toast further down gives
    // the full number of changes.
    EXPECT_EQ(asked.details.size(), static_cast<qsizetype>(std::min<std::size_t>(changes.size(), 12)));
    const int loads = page->Finished().adapter;
    ConfirmWithClick();
    ASSERT_TRUE(WaitUntil([&] { return page->Finished().adapter > loads; }));
    EXPECT_TRUE(ToastSeen(QStringLiteral("%1 propiedades cambiadas.").arg(changes.size()), QStringLiteral("ok")));
    // Asks the machine and not the combos, so a page that only redrew its rows would not pass.
    for (const auto& [property, value] : changes) EXPECT_EQ(ValueOf("Ethernet", property.DisplayName), value);
    ASSERT_TRUE(WaitUntil([&] { return testing::ButtonIn(page->View(), QStringLiteral("Restaurar")) != nullptr; }));
    // Looked up again after the reload, because the button seen before it may belong to rows that
    // have been replaced.
    Btn* restore = testing::ButtonIn(page->View(), QStringLiteral("Restaurar"));
    ASSERT_TRUE(restore->isEnabled());

    // Restore puts every original back.
    const int reloads = page->Finished().adapter;
    testing::Click(restore);
    ASSERT_TRUE(WaitUntil([&] { return page->Finished().adapter > reloads; }));
    EXPECT_TRUE(ToastSeen(QStringLiteral("Valores originales restaurados."), QStringLiteral("ok")));
    EXPECT_EQ(ValueOf("Ethernet", "Energy-Efficient Ethernet"), "Enabled");
    // The value held in each pair is the one read before the first change, so this covers the
    // whole profile as well as the single pick.
    for (const auto& [property, value] : changes)
        EXPECT_EQ(ValueOf("Ethernet", property.DisplayName), property.Value) << property.DisplayName;
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(NetworkPageSim, NotElevatedAPickOnlyOffersTheRestart) {
    // Set before the window opens, so the page works without administrator rights from the start.
    admin_ = false;
    NetworkPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Load(page);
    QComboBox* eee = Combo(page, "Energy-Efficient Ethernet");
    ASSERT_NE(eee, nullptr);
    eee->setCurrentIndex(eee->findText(QStringLiteral("Disabled")));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, QStringLiteral("Se necesitan permisos de administrador"));
    CancelWithClick();
    EXPECT_EQ(eee->currentText(), QStringLiteral("Disabled"));  // the pick stays
    // The combo shows the pick, but nothing was written to the adapter and no change was counted.
    EXPECT_EQ(ValueOf("Ethernet", "Energy-Efficient Ethernet"), "Enabled");
    EXPECT_EQ(page->Finished().changes, 0);
}

}  // namespace
}  // namespace kz::ui
