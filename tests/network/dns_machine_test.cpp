// Reading and switching the resolvers through the scripts, against the
// simulated machine's adapters (in the test process on Linux; as the
// simulated PowerShell in the Wine prefix on the Windows leg).
#include <gtest/gtest.h>

#include "core/network/dns.h"
#include "core/storage/paths.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

namespace Network = kz::Network;
using kz::JsonValue;
using kz::sim::testing::FreshMachine;

// Exercises CurrentDns and SetDns through the scripts they run, with the simulated adapters taking
// the place of Windows. Each test starts on its own machine with administrator rights and an empty
// command list, then checks three traces of a call: the returned message, the adapters' server
// lists and the commands or log lines left behind. Adapter 0 is the connected Ethernet one and
// adapter 1 the disconnected Wi-Fi, which must stay out of both reading and switching.
class DnsOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "the Shell would run the real PowerShell here";
        machine_.Set("/system/is_admin", true);
        // Empties the list last, so that the tests count only the commands caused by their own
        // calls.
        machine_.ClearCommands();
    }
    std::vector<std::string> Scripts() const {
        std::vector<std::string> out;
        for (const auto& c : machine_.Commands())
            if (c.program == "powershell") out.push_back(c.script);
        return out;
    }
    FreshMachine machine_;
};

TEST_F(DnsOnMachine, ReadsTheConnectedPhysicalAdapters) {
    machine_.Set("/adapters/0/dns_servers", JsonValue::array({"192.168.1.1", "1.1.1.1"}));
    const Network::DnsServers expected = {{"Ethernet", {"192.168.1.1", "1.1.1.1"}}};
    EXPECT_EQ(Network::CurrentDns(), expected) << "the Wi-Fi adapter is disconnected";
}

TEST_F(DnsOnMachine, SwitchesToAProviderAndBack) {
    const auto [ok, message] = Network::SetDns("cloudflare");
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "DNS cambiado a Cloudflare 1.1.1.1.");
    EXPECT_EQ(machine_.Get("/adapters/0/dns_servers"), JsonValue::array({"1.1.1.1", "1.0.0.1"}));
    EXPECT_EQ(machine_.Get("/adapters/1/dns_servers"), JsonValue::array()) << "a disconnected adapter is left alone";
    // Counted before the switch back to auto, which goes through SetDns again. A single script
    // must cover the adapters in one go.
    ASSERT_EQ(Scripts().size(), 1u);
    EXPECT_EQ(Scripts()[0], Network::SetDnsScript("cloudflare"));
    // The number at the end of the log line is 0 after a successful switch; the refused switch
    // below leaves 1.
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile()).find("DNS -> cloudflare: 0"), std::string::npos);

    const auto back = Network::SetDns("auto");
    EXPECT_EQ(back, (std::pair<bool, std::string>{true, "DNS cambiado a Automático (proveedor de Internet)."}));
    // Returning to automatic brings back the address the adapter had before the switch, and not an
    // empty list.
    EXPECT_EQ(machine_.Get("/adapters/0/dns_servers"), JsonValue::array({"192.168.1.1"}));
}

// The provider is checked before any program is started, so the command list stays empty
// altogether, not just free of PowerShell.
TEST_F(DnsOnMachine, AnUnknownProviderRunsNothing) {
    EXPECT_EQ(Network::SetDns("opendns"), (std::pair<bool, std::string>{false, "Proveedor desconocido."}));
    EXPECT_TRUE(machine_.Commands().empty());
}

// The script does run here and is refused, unlike with an unknown provider. The failure must show
// in the result and in the log while the adapter keeps its old server.
TEST_F(DnsOnMachine, WithoutElevationNothingChanges) {
    machine_.Set("/system/is_admin", false);
    const auto r = Network::SetDns("google");
    EXPECT_EQ(r, (std::pair<bool, std::string>{false, "Windows no permitió cambiar el DNS (¿administrador?)."}));
    EXPECT_EQ(machine_.Get("/adapters/0/dns_servers"), JsonValue::array({"192.168.1.1"}));
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile()).find("DNS -> google: 1"), std::string::npos);
}

}  // namespace
