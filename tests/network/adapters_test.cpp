// The adapter rules over fixtures: quoting, the cmdlets' JSON, refusals and
// the profiles.
#include <gtest/gtest.h>

#include "core/network/adapters.h"

namespace {

using kz::AdapterInfo;
using kz::AdapterProperty;
namespace Network = kz::Network;

// PowerShell treats the typographic marks U+2018 to U+201B as single quotes too, so any of them
// left single could end the string early. Each one is doubled with itself, not replaced by the
// ASCII apostrophe.
TEST(AdapterQuote, DoublesEveryKindOfSingleQuote) {
    EXPECT_EQ(Network::Quote("Ethernet"), "'Ethernet'");
    EXPECT_EQ(Network::Quote("Mike's LAN"), "'Mike''s LAN'");
    EXPECT_EQ(Network::Quote("a\u2018b\u2019c"), "'a\u2018\u2018b\u2019\u2019c'");
    EXPECT_EQ(Network::Quote("x\u201A\u201B"), "'x\u201A\u201A\u201B\u201B'");
    // An empty name still gives a complete, empty literal, so the command keeps its argument.
    EXPECT_EQ(Network::Quote(""), "''");
}

// ConvertTo-Json prints nothing for no results, a bare object for one and an array for several;
// AsList turns all of these into a list. Blank or cut-off text gives an empty list instead of an
// error, and a lone value becomes a list of one.
TEST(AdapterJson, AsListTakesEveryShapePowerShellPrints) {
    EXPECT_TRUE(Network::AsList("").empty());
    EXPECT_TRUE(Network::AsList("  \r\n").empty());
    EXPECT_TRUE(Network::AsList("{\"Name\":").empty());
    EXPECT_EQ(Network::AsList("[1,2]").size(), 2u);
    // Fatal on a wrong size: without the wrapping, a bare object would have to be handled apart by
    // each caller.
    ASSERT_EQ(Network::AsList("{\"Name\":\"x\"}").size(), 1u);
    EXPECT_EQ(Network::AsList("\"text\"").at(0), "text");
}

TEST(AdapterJson, ReadsAdapters) {
    // Seven entries go in and four come out: the empty name, the absent name and the bare 5 are
    // dropped. The medium arrives as a number or as text, and both 9 and "Native802_11" give a
    // wireless adapter. The USB entry has no medium at all, so only its texts can mark it as
    // wireless. A numeric Status of 2 becomes the text "2", and absent fields become empty
    // strings.
    const auto list = Network::ParseAdapters(
        R"([{"Name":"Ethernet","InterfaceDescription":"Realtek PCIe GbE","Status":"Up","LinkSpeed":"1 Gbps",)"
        R"("NdisPhysicalMedium":14},)"
        R"({"Name":"Wi-Fi","InterfaceDescription":"Intel AX200","Status":"Disconnected","NdisPhysicalMedium":9},)"
        R"({"Name":"Wi-Fi 2","InterfaceDescription":"x","NdisPhysicalMedium":"Native802_11"},)"
        R"({"Name":"USB","InterfaceDescription":"TP-Link Wireless USB Adapter","Status":2},)"
        R"({"Name":"","InterfaceDescription":"no name"},{"InterfaceDescription":"absent name"}, 5])");
    const std::vector<AdapterInfo> expected = {
        {"Ethernet", "Realtek PCIe GbE", "Up", "1 Gbps", false},
        {"Wi-Fi", "Intel AX200", "Disconnected", "", true},
        {"Wi-Fi 2", "x", "", "", true},
        {"USB", "TP-Link Wireless USB Adapter", "2", "", true},
    };
    EXPECT_EQ(list, expected);
    // Output that is not JSON gives no adapters and does not throw.
    EXPECT_TRUE(Network::ParseAdapters("not json").empty());
}

TEST(AdapterJson, ReadsPropertiesSortedWithTheirValidValues) {
    // ValidDisplayValues comes as an array, a single string, null or not at all. The string
    // becomes a list of one, null and absent give an empty list, and empty or null items inside an
    // array are left out. The entry with an empty DisplayName is dropped, which leaves four of
    // five.
    const auto list = Network::ParseProperties(
        R"([{"DisplayName":"speed & Duplex","RegistryKeyword":"*SpeedDuplex","DisplayValue":"Auto",)"
        R"("ValidDisplayValues":["Auto","",null,"1.0 Gbps"]},)"
        R"({"DisplayName":"Fixed","DisplayValue":"On","ValidDisplayValues":"On"},)"
        R"({"DisplayName":"Free text","DisplayValue":"","ValidDisplayValues":null},)"
        R"({"DisplayName":"Address"},{"DisplayName":"","DisplayValue":"x"}])");
    // Fatal, because the checks below index the list up to 3. The order is by display name, not
    // the order of the input.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].DisplayName, "Address");
    EXPECT_TRUE(list[0].ValidValues.empty());
    EXPECT_EQ(list[1], (AdapterProperty{"Fixed", "", "On", {"On"}}));
    // One offered value leaves nothing to choose, so the property is not editable; the two values
    // of the last entry make it so.
    EXPECT_FALSE(list[1].Editable()) << "a single offered value";
    EXPECT_EQ(list[2].DisplayName, "Free text");
    EXPECT_TRUE(list[2].ValidValues.empty());
    EXPECT_EQ(list[3], (AdapterProperty{"speed & Duplex", "*SpeedDuplex", "Auto", {"Auto", "1.0 Gbps"}}));
    EXPECT_TRUE(list[3].Editable());
}

// The refusal is recognised by its text, which follows the language of Windows, so both wordings
// must lead to the same message.
TEST(AdapterRefusal, NamesAccessDeniedInEitherLanguageElseTheFirstLine) {
    EXPECT_EQ(Network::SetPropertyRefusal("Set-NetAdapterAdvancedProperty : Access is denied.\r\nAt line:1"),
              "Windows no permitió el cambio (se necesita administrador).");
    EXPECT_EQ(Network::SetPropertyRefusal("Set-NetAdapterAdvancedProperty : Acceso denegado.\r\nEn línea: 1"),
              "Windows no permitió el cambio (se necesita administrador).");
    // The blank first line is skipped and the spaces around the text are trimmed; the "At line"
    // part does not reach the user.
    EXPECT_EQ(Network::SetPropertyRefusal("\r\n  Set-NetAdapterAdvancedProperty : No matching keyword  \r\nAt line:1"),
              "Windows no permitió el cambio. Set-NetAdapterAdvancedProperty : No matching keyword");
}

TEST(AdapterProfiles, HoldTheirPairsInOrder) {
    // Exact sizes, so adding or removing a pair or a tip means changing the number here as well.
    EXPECT_EQ(Network::LowLatencyProfile.size(), 16u);
    EXPECT_EQ(Network::OptimalProfile.size(), 12u);
    EXPECT_EQ(Network::OptimalProfile.front().first, "Energy-Efficient Ethernet");
    EXPECT_EQ(Network::OptimalProfile.back().first, "Selective Suspend");
    EXPECT_EQ(Network::Tips.size(), 8u);
}

// ProfileChanges only compares and proposes; it takes the properties as read and returns each one
// to change paired with its target value. A property is left out when the profile does not name
// it, when it already has the target value or when the driver does not offer that value.
TEST(AdapterProfiles, ProposeOnlyOfferedValuesThatDiffer) {
    const std::vector<AdapterProperty> props = {
        {"Energy-Efficient Ethernet", "*EEE", "Enabled", {"Disabled", "Enabled"}},
        {"Flow Control", "*FlowControl", "Disabled", {"Disabled", "Rx & Tx Enabled"}},
        {"Green Ethernet", "", "On", {"On", "Off"}},
        {"Interrupt Moderation", "*InterruptModeration", "Enabled", {"Disabled", "Enabled"}},
        {"Jumbo Frame", "", "Disabled", {"Disabled", "9014 Bytes"}},
        {"Transmit Power", "", "3. Medium", {"3. Medium", "5. Highest"}},
    };
    const auto optimal = Network::ProfileChanges(props, Network::OptimalProfile);
    // Of six properties two remain: Energy-Efficient Ethernet goes from "Enabled" to "Disabled"
    // and Transmit Power from "3. Medium" to "5. Highest". Flow Control, for one, already reads
    // "Disabled".
    ASSERT_EQ(optimal.size(), 2u);
    EXPECT_EQ(optimal[0].first.DisplayName, "Energy-Efficient Ethernet");
    EXPECT_EQ(optimal[0].second, "Disabled");
    EXPECT_EQ(optimal[1].first.DisplayName, "Transmit Power");
    EXPECT_EQ(optimal[1].second, "5. Highest");

    const auto lowLatency = Network::ProfileChanges(props, Network::LowLatencyProfile);
    // The same properties give three changes under this profile: Interrupt Moderation goes to
    // "Disabled" here, while the optimal profile proposes nothing for it.
    ASSERT_EQ(lowLatency.size(), 3u);
    EXPECT_EQ(lowLatency[1].first.DisplayName, "Interrupt Moderation");
    EXPECT_EQ(lowLatency[1].second, "Disabled");
}

}  // namespace
