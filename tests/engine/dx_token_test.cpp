// The DirectX user-settings token list: an entry is replaced by name, the
// other entries stay, and the value goes when nothing is left. Runs against
// the registry of either build; the user's own value is put back afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "core/engine/dx_token.h"
#include "core/platform/registry.h"

namespace {

using kz::Hive;
using kz::RegKind;
using kz::RegValue;
namespace DxToken = kz::DxToken;
namespace Reg = kz::Reg;

// Every test begins with the value absent, so the strings it compares come from its own writes
// alone.
class DxTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Reg::Get(Hive::CurrentUser, DxToken::kKeyPath, DxToken::kValueName);
        // Delete has to report success for a missing value as well, or no test could run where the
        // value was never set.
        ASSERT_TRUE(Reg::Delete(Hive::CurrentUser, DxToken::kKeyPath, DxToken::kValueName));
    }
    void TearDown() override {
        if (saved_ && std::holds_alternative<std::string>(*saved_))
            Reg::Set(Hive::CurrentUser, DxToken::kKeyPath, DxToken::kValueName, RegKind::Sz,
                     std::get<std::string>(*saved_));
        else
            Reg::Delete(Hive::CurrentUser, DxToken::kKeyPath, DxToken::kValueName);
    }

    // ASSERT_TRUE needs a void function and leaves only this helper: a failed write marks the test
    // as failed, but the test body still runs on.
    static void SetText(const char* text) {
        ASSERT_TRUE(Reg::Set(Hive::CurrentUser, DxToken::kKeyPath, DxToken::kValueName, RegKind::Sz, text));
    }
    static std::optional<RegValue> Value() {
        return Reg::Get(Hive::CurrentUser, DxToken::kKeyPath, DxToken::kValueName);
    }
    // The explicit std::string selects the text alternative of the variant, so the result compares
    // equal to what Get returns for a text value.
    static RegValue Text(const char* text) { return RegValue(std::string(text)); }

    std::optional<RegValue> saved_;
};

TEST_F(DxTokenTest, ReplaceByNameThenRemoveOneByOne) {
    SetText("VRROptimizeEnable=0;SwapEffectUpgradeEnable=1;");
    ASSERT_TRUE(DxToken::Apply("VRROptimizeEnable=1;", "VRROptimizeEnable"));
    // The old entry is taken out and the new one appended, so a replaced entry moves from the
    // front to the end.
    EXPECT_EQ(Value(), Text("SwapEffectUpgradeEnable=1;VRROptimizeEnable=1;"));
    EXPECT_TRUE(DxToken::Check("VRROptimizeEnable=1;"));

    ASSERT_TRUE(DxToken::Revert("SwapEffectUpgradeEnable"));
    EXPECT_EQ(Value(), Text("VRROptimizeEnable=1;"));
    EXPECT_FALSE(DxToken::Check("SwapEffectUpgradeEnable=1;"));

    ASSERT_TRUE(DxToken::Revert("VRROptimizeEnable"));
    // Removing the last entry deletes the value itself; no empty string stays behind.
    EXPECT_FALSE(Value().has_value());
    // Nothing left to remove still succeeds.
    EXPECT_TRUE(DxToken::Revert("VRROptimizeEnable"));
}

TEST_F(DxTokenTest, AppliesKeepOtherNamesAndDropEveryEntryOfTheirOwn) {
    SetText("VRROptimizeEnable=1;");
    ASSERT_TRUE(DxToken::Apply("SwapEffectUpgradeEnable=1;", "SwapEffectUpgradeEnable"));
    EXPECT_EQ(Value(), Text("VRROptimizeEnable=1;SwapEffectUpgradeEnable=1;"));
    // Applying again does not repeat the entry.
    ASSERT_TRUE(DxToken::Apply("SwapEffectUpgradeEnable=1;", "SwapEffectUpgradeEnable"));
    EXPECT_EQ(Value(), Text("VRROptimizeEnable=1;SwapEffectUpgradeEnable=1;"));

    // Splits into A=1, an empty piece, B=2, A=3 and AB=4. Both A entries and the empty piece go,
    // AB=4 stays because its name is longer, and A=9 is added without its stray semicolons.
    SetText("A=1;;B=2;A=3;AB=4");
    ASSERT_TRUE(DxToken::Apply(";A=9;", "A"));
    EXPECT_EQ(Value(), Text("B=2;AB=4;A=9;"));
    // Parts reads the stored value and returns the entries that do not belong to the given name.
    EXPECT_EQ(DxToken::Parts("A"), (std::vector<std::string>{"B=2", "AB=4"}));
}

TEST_F(DxTokenTest, ApplyOnAnAbsentValueAndCheckIsCaseSensitive) {
    EXPECT_FALSE(DxToken::Check("SwapEffectUpgradeEnable=1;"));
    ASSERT_TRUE(DxToken::Apply("SwapEffectUpgradeEnable=1;", "SwapEffectUpgradeEnable"));
    EXPECT_EQ(Value(), Text("SwapEffectUpgradeEnable=1;"));
    // The closing semicolon is optional in the entry asked for; the letter case is not.
    EXPECT_TRUE(DxToken::Check("SwapEffectUpgradeEnable=1"));
    EXPECT_FALSE(DxToken::Check("swapeffectupgradeenable=1;"));
}

TEST(DxTokenRules, PartsOfAndJoin) {
    EXPECT_EQ(DxToken::PartsOf("", "A"), std::vector<std::string>{});
    EXPECT_EQ(DxToken::PartsOf(";;;", "A"), std::vector<std::string>{});
    EXPECT_EQ(DxToken::PartsOf("A=1;B=2", "A"), std::vector<std::string>{"B=2"});
    // A name that is not in the list removes nothing, and the final semicolon yields no empty
    // entry.
    EXPECT_EQ(DxToken::PartsOf("A=1;B=2;", "C"), (std::vector<std::string>{"A=1", "B=2"}));
    // Only "name=" counts as the name: a longer name that starts alike stays.
    EXPECT_EQ(DxToken::PartsOf("Ax=1;A=2;", "A"), std::vector<std::string>{"Ax=1"});
    // Join ends each entry with a semicolon, the last one too, so no entries give an empty text.
    EXPECT_EQ(DxToken::Join({"A=1", "B=2"}), "A=1;B=2;");
    EXPECT_EQ(DxToken::Join({}), "");
}

}  // namespace
