// Reading, changing and restoring advanced properties through the scripts
// against the simulated machine's adapters, with the saved originals checked
// in the state document.
#include <gtest/gtest.h>

#include "core/network/adapters.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"
#include "tests/support/unwritable_state.h"

namespace {

using kz::AdapterProperty;
using kz::JsonValue;
using kz::sim::testing::FreshMachine;
namespace Network = kz::Network;

// Runs the Network functions against a simulated machine whose adapter 0 is "Ethernet". Tests
// change the machine through machine_.Set, call Network, then compare three views: the driver's
// value, the saved originals in the state document and the recorded commands. The state document
// outlives a test, so it is emptied before and after each one.
class AdaptersOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the simulated tools the scripts would change real adapters, so the test is
        // skipped before anything is touched.
        if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "the Shell would run the real PowerShell here";
        machine_.Set("/system/is_admin", true);
        ASSERT_TRUE(kz::State::Save(JsonValue::object()));
        // Comes last, so the command list holds only what the test itself runs.
        machine_.ClearCommands();
    }
    void TearDown() override { kz::State::Save(JsonValue::object()); }

    // Reads the properties afresh on each call, so the result carries the current value. It also
    // runs a script, which matters to tests that count commands. An unknown name records a failure
    // and returns an empty property, and the test goes on.
    AdapterProperty Property(const std::string& name) {
        for (const AdapterProperty& p : Network::Properties("Ethernet"))
            if (p.DisplayName == name) return p;
        ADD_FAILURE() << "no property " << name;
        return {};
    }
    // The simulated driver's current value of an Ethernet property.
    std::string DriverValue(const std::string& name) {
        // Looks straight into the machine by index, not through Network, so it still works after a
        // test renames the adapter and does not depend on the code under test.
        for (const JsonValue& p : machine_.Get("/adapters/0/advanced_properties"))
            if (p["display_name"] == name) return p["value"].get<std::string>();
        return "(none)";
    }
    // Null means the key is absent from the state, which is how a test sees that nothing was
    // saved.
    JsonValue Saved() { return kz::State::Load().value(kz::StateKeys::kNetAdapterOriginals, JsonValue()); }

    FreshMachine machine_;
};

TEST_F(AdaptersOnMachine, ListsThePhysicalAdaptersAndTheirProperties) {
    const auto adapters = Network::Adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0],
              (kz::AdapterInfo{"Ethernet", "Realtek PCIe 2.5GbE Family Controller", "Up", "1 Gbps", false}));
    EXPECT_EQ(adapters[1].Name, "Wi-Fi");
    EXPECT_TRUE(adapters[1].Wireless);
    const auto props = Network::Properties("Ethernet");
    ASSERT_FALSE(props.empty());
    EXPECT_EQ(props.front().DisplayName, "Energy-Efficient Ethernet");
    // A property that offers no list of values is still listed, with ValidValues empty.
    EXPECT_EQ(Property("Network Address").ValidValues.size(), 0u);
}

TEST_F(AdaptersOnMachine, AnApostropheInTheNameIsQuotedAndReadBack) {
    machine_.Set("/adapters/0/name", "Mike's LAN");
    const auto props = Network::Properties("Mike's LAN");
    EXPECT_FALSE(props.empty());
    ASSERT_FALSE(machine_.Commands().empty());
    // Inside a single-quoted PowerShell string an apostrophe is written twice. Searching up to the
    // pipe also checks that the closing quote comes right after the name.
    EXPECT_NE(machine_.Commands().back().script.find("-Name 'Mike''s LAN' |"), std::string::npos);
}

TEST_F(AdaptersOnMachine, AChangeKeepsTheFirstOriginal) {
    const AdapterProperty flow = Property("Flow Control");
    EXPECT_EQ(Network::SetProperty("Ethernet", flow, "Disabled"), std::nullopt);
    EXPECT_EQ(DriverValue("Flow Control"), "Disabled");
    // The property is read again so that it carries "Disabled" as its current value; the log line
    // checked below shows that value on its left side.
    EXPECT_EQ(Network::SetProperty("Ethernet", Property("Flow Control"), "Tx Enabled"), std::nullopt);
    EXPECT_EQ(DriverValue("Flow Control"), "Tx Enabled");
    // The second member of the pair is the original, not the current value. It stays "Rx & Tx
    // Enabled" after two changes because the second change must not overwrite it with "Disabled".
    const std::vector<std::pair<std::string, std::string>> expected = {{"Flow Control", "Rx & Tx Enabled"}};
    EXPECT_EQ(Network::ChangedProperties("Ethernet"), expected);
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile()).find("Adaptador Ethernet: Flow Control Disabled -> Tx Enabled"),
              std::string::npos);
}

TEST_F(AdaptersOnMachine, RefusedChangesRunNothingOrSaveNothing) {
    const AdapterProperty flow = Property("Flow Control");
    machine_.ClearCommands();
    EXPECT_EQ(Network::SetProperty("Ethernet", flow, "Bogus"), "Valor no admitido por el adaptador.");
    EXPECT_EQ(Network::SetProperty("Ethernet", Property("Network Address"), ""), "Valor no admitido por el adaptador.");
    AdapterProperty withControl = flow;
    // Adding the value to the offered list makes it pass the membership check, so the refusal
    // below can only come from the control character.
    withControl.ValidValues.push_back("Dis\nabled");
    // Cleared again because Property("Network Address") above ran a listing script. The empty list
    // checked below covers the three calls that follow.
    machine_.ClearCommands();
    EXPECT_EQ(Network::SetProperty("Ethernet", withControl, "Dis\nabled"), "Valor no admitido por el adaptador.");
    EXPECT_EQ(Network::SetProperty("Eth\rernet", flow, "Disabled"), "Valor no admitido por el adaptador.");
    // The literal is in two pieces because a \x escape takes every hex digit after it, and the "e"
    // of "ernet" is one.
    EXPECT_TRUE(Network::Properties("Eth\x01"
                                    "ernet")
                    .empty());
    EXPECT_TRUE(machine_.Commands().empty());

    // From here the request itself is valid and the refusal comes from the system. The driver
    // keeps its value and the state must hold no originals key at all, not even an empty object.
    machine_.Set("/system/is_admin", false);
    EXPECT_EQ(Network::SetProperty("Ethernet", flow, "Disabled"),
              "Windows no permitió el cambio (se necesita administrador).");
    EXPECT_EQ(DriverValue("Flow Control"), "Rx & Tx Enabled");
    EXPECT_TRUE(Network::ChangedProperties("Ethernet").empty());
    EXPECT_TRUE(Saved().is_null()) << Saved().dump();
}

TEST_F(AdaptersOnMachine, AnotherErrorGivesItsFirstLineAndSavesNothing) {
    const AdapterProperty flow = Property("Flow Control");
    // The property was read before this rename, so SetProperty asks for an adapter that no longer
    // exists and the cmdlet fails with something other than access denied.
    machine_.Set("/adapters/0/name", "Renamed");
    const auto message = Network::SetProperty("Ethernet", flow, "Disabled");
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->starts_with("Windows no permitió el cambio. Set-NetAdapterAdvancedProperty : No se encontró"))
        << *message;
    // PowerShell errors run over several lines; the message may carry only the first.
    EXPECT_EQ(message->find('\n'), std::string::npos);
    EXPECT_TRUE(Network::ChangedProperties("Ethernet").empty());
}

TEST_F(AdaptersOnMachine, AnUnwritableStateFileBlocksTheChange) {
    const AdapterProperty flow = Property("Flow Control");
    // A local object, so it is destroyed before TearDown saves the empty state.
    kz::test::UnwritableState unwritable;
    EXPECT_EQ(Network::SetProperty("Ethernet", flow, "Disabled"),
              "No se pudo guardar el valor original; no se cambió nada.");
    // The original has to be stored before the driver is touched; otherwise a failed save would
    // leave a change with no way back.
    EXPECT_EQ(DriverValue("Flow Control"), "Rx & Tx Enabled");
}

TEST_F(AdaptersOnMachine, RestoreNamesTheFailureAndKeepsEveryOriginal) {
    // Two of the values are accepted by the driver and "Not offered" is not.
    ASSERT_TRUE(kz::State::Save(JsonValue::parse(R"({"_netadapter_original": {"Ethernet": {
        "Flow Control": "Disabled", "Green Ethernet": "Not offered", "Interrupt Moderation": "Disabled"}}})")));
    EXPECT_EQ(Network::RestoreDefaults("Ethernet"), "No se pudieron restaurar: Green Ethernet");
    EXPECT_EQ(DriverValue("Flow Control"), "Disabled");
    // This property follows the failing one in the saved data, so one failure does not stop the
    // rest from being restored.
    EXPECT_EQ(DriverValue("Interrupt Moderation"), "Disabled");
    // Forgetting is all or nothing: after one failure even the two restored properties keep their
    // saved originals.
    EXPECT_EQ(Network::ChangedProperties("Ethernet").size(), 3u);
}

TEST_F(AdaptersOnMachine, RestoreForgetsAVanishedPropertyAndSetsTheSavedMtu) {
    machine_.Set("/adapters/0/mtu", 1492);
    // "Gone" is not a property of the driver, so it is dropped without counting as a failure.
    // "Jumbo Frame" is applied, and the MTU goes from 1492 back to 1500.
    ASSERT_TRUE(kz::State::Save(JsonValue::parse(R"({
        "_netadapter_original": {"Ethernet": {"Gone": "x", "Jumbo Frame": "9014 Bytes"}, "Wi-Fi": {"A": "b"}},
        "_netadapter_mtu_original": {"Ethernet": 1500}})")));
    EXPECT_EQ(Network::OriginalMtu("Ethernet"), 1500);
    EXPECT_EQ(Network::RestoreDefaults("Ethernet"), std::nullopt);
    EXPECT_EQ(DriverValue("Jumbo Frame"), "9014 Bytes");
    EXPECT_EQ(machine_.Get("/adapters/0/mtu"), 1500);
    const JsonValue state = kz::State::Load();
    // Ethernet was the only adapter with a saved MTU, so the whole key goes. The other key stays
    // because it still holds the Wi-Fi entry.
    EXPECT_FALSE(state.contains(kz::StateKeys::kNetAdapterMtuOriginals)) << state.dump();
    EXPECT_EQ(state[kz::StateKeys::kNetAdapterOriginals], JsonValue::parse(R"({"Wi-Fi": {"A": "b"}})"));
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile()).find("Adaptador Ethernet: valores originales restaurados"),
              std::string::npos);
}

TEST_F(AdaptersOnMachine, AControlCharacterInASavedNameIsNamedAndKept) {
    // The raw string keeps \n as two characters and the JSON parser turns them into a real line
    // feed, so the saved value holds a control character.
    ASSERT_TRUE(kz::State::Save(JsonValue::parse(R"({"_netadapter_original": {"Ethernet": {
        "Flow Control": "Disabled", "Jumbo Frame": "Dis\nabled"}}})")));
    EXPECT_EQ(Network::RestoreDefaults("Ethernet"), "No se pudieron restaurar: Jumbo Frame");
    EXPECT_EQ(DriverValue("Flow Control"), "Disabled");
    EXPECT_EQ(Network::ChangedProperties("Ethernet").size(), 2u);
}

// Uses no fixture, since these calls need only the state document. For properties, an array in
// place of an object reads as empty and a null value as an empty string. For the MTU, a fraction,
// a number beyond 32 bits and a text are all refused, and only the plain integer 1400 is returned.
TEST(AdapterOriginals, OddStoredShapesReadAsNothing) {
    ASSERT_TRUE(kz::State::Save(JsonValue::parse(R"({"_netadapter_original": {"A": [1], "B": {"x": null, "y": "1"}},
        "_netadapter_mtu_original": {"A": 1500.5, "B": 99999999999, "C": "1500", "D": 1400}})")));
    EXPECT_TRUE(Network::ChangedProperties("A").empty());
    EXPECT_EQ(Network::ChangedProperties("B"),
              (std::vector<std::pair<std::string, std::string>>{{"x", ""}, {"y", "1"}}));
    EXPECT_EQ(Network::OriginalMtu("A"), std::nullopt);
    EXPECT_EQ(Network::OriginalMtu("B"), std::nullopt);
    EXPECT_EQ(Network::OriginalMtu("C"), std::nullopt);
    EXPECT_EQ(Network::OriginalMtu("D"), 1400);
    // No TearDown runs for this test, so it empties the state itself.
    kz::State::Save(JsonValue::object());
}

}  // namespace
