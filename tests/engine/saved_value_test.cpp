// Registry values with a saved original: the first save wins, a failed write
// keeps nothing, the revert puts back exactly what was there (or deletes what
// was absent) and forgets the slot only when it succeeded. Runs against the
// registry of either build (Wine's on the Windows leg).
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "core/engine/saved_value.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"

namespace {

using kz::Hive;
using kz::JsonValue;
using kz::RegKind;
using kz::RegValue;
namespace Reg = kz::Reg;
namespace SavedValue = kz::SavedValue;

// Exercises the registry store on real values under one test key of the current user. Apply
// records what was there in a slot of the state document before the new value counts, and Revert
// reads that slot to write the old value or delete it. The tests either go through such a pair or
// plant a slot by hand to see how Revert treats forms that Apply would not leave. After each step
// they compare the registry value with the slots, since the two have to agree: a slot disappears
// only once its value is back.
const char* const kKey = "Software\\KorvaneTests\\SavedValue";

class SavedValueTest : public ::testing::Test {
protected:
    // The tests use these four names, and a new one has to join the list, or its value would stay
    // in the registry and reach later tests.
    void SetUp() override {
        ClearState();
        for (const char* name : {"Numero", "Texto", "Lista", "Nuevo"}) Reg::Delete(Hive::CurrentUser, kKey, name);
    }
    // Registry values can outlive the test process, so the same cleaning runs afterwards too.
    void TearDown() override { SetUp(); }

    static void ClearState() { kz::test::ForgetState(); }

    static JsonValue Slots() { return kz::test::StateSlots(SavedValue::kStateKey); }

    static void SetSlot(const std::string& slot, const JsonValue& value) {
        kz::test::SetStateSlot(SavedValue::kStateKey, slot, value);
    }

    // An absent value comes back as an empty optional, which is how the tests tell a deletion from
    // an empty text.
    static std::optional<RegValue> Get(const char* name) { return Reg::Get(Hive::CurrentUser, kKey, name); }
};

TEST_F(SavedValueTest, TwoAppliesAndOneRevertGiveBackTheFirstOriginal) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 7));
    ASSERT_TRUE(SavedValue::Apply("prueba", Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 1));
    ASSERT_TRUE(SavedValue::Apply("prueba", Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 2));
    EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{2}));
    // The second Apply saw 1 in the registry, yet the slot keeps 7, the value before the first
    // one.
    EXPECT_EQ(Slots(), JsonValue::parse(R"({"prueba": {"exists": true, "value": 7}})"));

    ASSERT_TRUE(SavedValue::Revert("prueba", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{7}));
    // The store's key stays behind as an empty object; only the slot is removed.
    EXPECT_EQ(Slots(), JsonValue::object());
    // Forgotten: a second revert has nothing to put back.
    EXPECT_FALSE(SavedValue::Revert("prueba", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
}

TEST_F(SavedValueTest, AnAbsentValueIsDeletedByTheRevert) {
    ASSERT_TRUE(SavedValue::Apply("nuevo", Hive::CurrentUser, kKey, "Nuevo", RegKind::Sz, "activo"));
    // The exists flag carries the difference between a value that was absent and one that was
    // there, so the null beside it is not written back.
    EXPECT_EQ(Slots()["nuevo"], JsonValue::parse(R"({"exists": false, "value": null})"));
    ASSERT_TRUE(SavedValue::Revert("nuevo", Hive::CurrentUser, kKey, "Nuevo", RegKind::Sz));
    EXPECT_FALSE(Get("Nuevo").has_value());
    EXPECT_FALSE(Slots().contains("nuevo"));
}

TEST_F(SavedValueTest, AllOnesDwordIsKeptAsItsUnsignedNumber) {
    // 4294967295 has all 32 bits set and would read as -1 in a signed 32-bit number. It has to
    // pass through the JSON slot and return as the same positive number.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 4294967295u));
    ASSERT_TRUE(SavedValue::Apply("max", Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 0));
    const JsonValue saved = Slots()["max"]["value"];
    EXPECT_TRUE(saved.is_number_integer());
    EXPECT_EQ(saved.get<std::uint64_t>(), 4294967295u);
    ASSERT_TRUE(SavedValue::Revert("max", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{4294967295}));
}

TEST_F(SavedValueTest, TextsAndListsComeBackWhole) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Texto", RegKind::Sz, "Valor con ñ y espacios"));
    ASSERT_TRUE(SavedValue::Apply("texto", Hive::CurrentUser, kKey, "Texto", RegKind::Sz, "otro"));
    EXPECT_EQ(Slots()["texto"]["value"], "Valor con ñ y espacios");
    ASSERT_TRUE(SavedValue::Revert("texto", Hive::CurrentUser, kKey, "Texto", RegKind::Sz));
    EXPECT_EQ(Get("Texto"), RegValue(std::string("Valor con ñ y espacios")));

    // A list needs its items kept apart: two strings replaced by one must come back as two, in the
    // same order.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Lista", RegKind::MultiSz, JsonValue::array({"uno", "dos"})));
    ASSERT_TRUE(
        SavedValue::Apply("lista", Hive::CurrentUser, kKey, "Lista", RegKind::MultiSz, JsonValue::array({"x"})));
    ASSERT_TRUE(SavedValue::Revert("lista", Hive::CurrentUser, kKey, "Lista", RegKind::MultiSz));
    EXPECT_EQ(Get("Lista"), RegValue(std::vector<std::string>{"uno", "dos"}));
}

TEST_F(SavedValueTest, AFailedWriteKeepsNothing) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 7));
    // This text cannot become a DWORD, so the write fails after the original 7 was there to be
    // saved. The value stays and no slot may remain, or a later Apply would find an original that
    // belongs to no change.
    EXPECT_FALSE(SavedValue::Apply("mala", Hive::CurrentUser, kKey, "Numero", RegKind::Dword, "no es un número"));
    EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{7}));
    EXPECT_TRUE(Slots().is_null());  // not even the key was created
}

TEST_F(SavedValueTest, RevertWithoutASavedOriginalFailsAndTouchesNothing) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 3));
    EXPECT_FALSE(SavedValue::Revert("nada", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    // The key present but not an object, or the slot not an object.
    kz::State::Update([](JsonValue& doc) { doc[std::string(SavedValue::kStateKey)] = "roto"; });
    EXPECT_FALSE(SavedValue::Revert("nada", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    kz::State::Update([](JsonValue& doc) { doc[std::string(SavedValue::kStateKey)] = {{"nada", 5}}; });
    EXPECT_FALSE(SavedValue::Revert("nada", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{3}));
}

TEST_F(SavedValueTest, SavedFormsTheRevertWrites) {
    // A text under a DWORD converts as Reg::Set converts it; null writes "".
    SetSlot("texto_num", {{"exists", true}, {"value", "12"}});
    ASSERT_TRUE(SavedValue::Revert("texto_num", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{12}));
    // Null with exists set to true is still a value to write, so the result is an empty text and
    // not a deletion.
    SetSlot("nulo", {{"exists", true}, {"value", nullptr}});
    ASSERT_TRUE(SavedValue::Revert("nulo", Hive::CurrentUser, kKey, "Texto", RegKind::Sz));
    EXPECT_EQ(Get("Texto"), RegValue(std::string()));
    // "exists" missing counts as absent: the value is deleted.
    SetSlot("sin_exists", {{"value", 9}});
    ASSERT_TRUE(SavedValue::Revert("sin_exists", Hive::CurrentUser, kKey, "Numero", RegKind::Dword));
    EXPECT_FALSE(Get("Numero").has_value());
}

TEST_F(SavedValueTest, AFailedRevertKeepsItsSlot) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 3));
    // None of these converts to a DWORD, unlike the text "12" above: 1.5 is not cut to 1 and true
    // is not taken as 1.
    for (const JsonValue& bad : {JsonValue("tres"), JsonValue::object({{"x", 1}}), JsonValue(1.5), JsonValue(true)}) {
        SetSlot("mala", {{"exists", true}, {"value", bad}});
        EXPECT_FALSE(SavedValue::Revert("mala", Hive::CurrentUser, kKey, "Numero", RegKind::Dword)) << bad.dump();
        // Keeping the slot matters because it is the only record of the original, even when it
        // cannot be written.
        EXPECT_TRUE(Slots().contains("mala")) << bad.dump();
        EXPECT_EQ(Get("Numero"), RegValue(std::int64_t{3})) << bad.dump();
    }
}

}  // namespace
