// The stores when the state file cannot be read or written: an apply whose
// original cannot be stored changes nothing, and a revert that cannot read
// its original does nothing instead of taking it for "no original". A
// folder in place of the file cannot be read; a folder in place of the
// temporary file of a save makes every write fail. Registry store (both legs).
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "core/engine/engine.h"
#include "core/engine/saved_value.h"
#include "core/platform/registry.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

const char* const kKey = "Software\\KorvaneTests\\StateFailure";

fs::path TempOf(const fs::path& file) {
    fs::path temp = file;
    temp += ".tmp";
    return temp;
}

class StateFailureTest : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        std::error_code ec;
        fs::remove_all(Paths::StateFile(), ec);
        fs::remove_all(TempOf(Paths::StateFile()), ec);
        Reg::Delete(Hive::CurrentUser, kKey, "Valor");
    }
    static void MakeUnwritable() { fs::create_directories(TempOf(Paths::StateFile())); }
    static void MakeUnreadable() {
        std::error_code ec;
        fs::remove(Paths::StateFile(), ec);
        fs::create_directories(Paths::StateFile());
    }
    static std::optional<RegValue> Value() { return Reg::Get(Hive::CurrentUser, kKey, "Valor"); }
};

TEST_F(StateFailureTest, UpdateAndSaveSayWhetherTheyWrote) {
    EXPECT_TRUE(State::Update([](JsonValue& doc) { doc["a"] = true; }));
    EXPECT_TRUE(State::Save(State::Load()));
    EXPECT_TRUE(State::TryLoad().has_value());

    MakeUnwritable();
    EXPECT_FALSE(State::Update([](JsonValue& doc) { doc["b"] = true; }));
    EXPECT_FALSE(State::Save(JsonValue{{"c", true}}));
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"a", true}}));

    MakeUnreadable();
    bool called = false;
    EXPECT_FALSE(State::Update([&](JsonValue&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(State::TryLoad().has_value());
}

TEST_F(StateFailureTest, AnApplyWhoseOriginalCannotBeStoredChangesNothing) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Valor", RegKind::Dword, 2));
    ASSERT_TRUE(State::Update([](JsonValue& doc) { doc["otro"] = 1; }));
    MakeUnwritable();
    EXPECT_FALSE(SavedValue::Apply("valor", Hive::CurrentUser, kKey, "Valor", RegKind::Dword, 38));
    EXPECT_EQ(Value(), RegValue(std::int64_t{2}));
}

TEST_F(StateFailureTest, ARevertThatCannotReadItsOriginalFailsAndTouchesNothing) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Valor", RegKind::Dword, 2));
    ASSERT_TRUE(SavedValue::Apply("valor", Hive::CurrentUser, kKey, "Valor", RegKind::Dword, 38));
    const std::string stored = test::ReadBytes(Paths::StateFile());
    MakeUnreadable();
    EXPECT_FALSE(SavedValue::Revert("valor", Hive::CurrentUser, kKey, "Valor", RegKind::Dword));
    EXPECT_EQ(Value(), RegValue(std::int64_t{38}));

    // Readable again: the original is still there and comes back.
    fs::remove(Paths::StateFile());
    test::WriteBytes(Paths::StateFile(), stored);
    EXPECT_TRUE(SavedValue::Revert("valor", Hive::CurrentUser, kKey, "Valor", RegKind::Dword));
    EXPECT_EQ(Value(), RegValue(std::int64_t{2}));
}

TEST_F(StateFailureTest, AChangeTheStateCannotRecordFailsAndKeepsItsSlot) {
    Tweak t;
    t.Id = "t_guardado";
    t.Title = "Con original";
    const JsonValue op{{"tid", "t_guardado"}, {"hive", "HKCU"}, {"path", kKey}, {"name", "Valor"}};
    JsonValue apply = op, revert = op;
    apply["k"] = "saved_dword_apply";
    apply["value"] = 38;
    revert["k"] = "saved_dword_revert";
    t.Apply = kz::ToOperations(JsonValue::array({apply}));
    t.Revert = kz::ToOperations(JsonValue::array({revert}));

    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Valor", RegKind::Dword, 2));
    ASSERT_EQ(Engine::Change(t, true).Status, Outcome::Ok);
    MakeUnwritable();
    const ChangeResult r = Engine::Change(t, false);
    EXPECT_EQ(r.Status, Outcome::Failed);
    EXPECT_EQ(r.Message, Engine::kNotRecordedMessage);
    // Still marked applied with its slot: the revert can simply run again.
    fs::remove(TempOf(Paths::StateFile()));
    EXPECT_TRUE(State::Load().value("t_guardado", false));
    EXPECT_EQ(test::StateSlots(SavedValue::kStateKey)["t_guardado"], (JsonValue{{"exists", true}, {"value", 2}}));
    EXPECT_EQ(Engine::Change(t, false).Status, Outcome::Ok);
    EXPECT_EQ(Value(), RegValue(std::int64_t{2}));
}

// A store's slot removal waits for the engine's update when the engine runs it.
TEST_F(StateFailureTest, JoinedEditsLandWithTheOwnersUpdateOnly) {
    {
        State::JoinedEdits joined;
        EXPECT_TRUE(State::UpdateOrJoin([](JsonValue& doc) { doc["junto"] = true; }));
        EXPECT_FALSE(State::Load().contains("junto"));
        ASSERT_TRUE(State::Update([&](JsonValue& doc) {
            joined.ApplyTo(doc);
            doc["propio"] = true;
        }));
    }
    EXPECT_EQ(State::Load(), (JsonValue{{"junto", true}, {"propio", true}}));
    {
        State::JoinedEdits dropped;
        State::UpdateOrJoin([](JsonValue& doc) { doc.erase("junto"); });
    }
    EXPECT_TRUE(State::Load().contains("junto"));
    // Without a scope the edit is an update of its own.
    EXPECT_TRUE(State::UpdateOrJoin([](JsonValue& doc) { doc.erase("junto"); }));
    EXPECT_FALSE(State::Load().contains("junto"));
}

}  // namespace
}  // namespace kz
