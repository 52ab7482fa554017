// Registry access: the text-to-root and text-to-kind rules, the catalog's
// value comparison, and round trips through the registry itself (Wine's real
// registry on the Windows leg, the simulated machine's on Linux).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/registry.h"

namespace {

using kz::Hive;
using kz::JsonValue;
using kz::RegKind;
using kz::RegValue;
using kz::RegView;
namespace Reg = kz::Reg;

// Works up from plain rules to stored data. The first groups check how text names a hive or kind,
// how a JSON value becomes a registry value, and how a stored value compares with JSON. The
// RegRoundTrip cases then write with Set and read back with Get, mostly under this one key of the
// current user. Set refuses the input that Convert turns down, and ValueEquals applies stricter
// rules than Convert does, so a value that can be written need not compare equal to the JSON it
// came from.
const char* const kKey = "Software\\KorvaneTests\\Reg";

TEST(RegParse, HiveAndKindFromText) {
    EXPECT_EQ(Reg::ParseHive("HKLM"), Hive::LocalMachine);
    EXPECT_EQ(Reg::ParseHive("hklm"), Hive::LocalMachine);
    EXPECT_EQ(Reg::ParseHive("HkCu"), Hive::CurrentUser);
    EXPECT_EQ(Reg::ParseHive("hkcr"), Hive::ClassesRoot);
    EXPECT_EQ(Reg::ParseHive("HKU"), Hive::Users);
    // Unknown text is not an error: it falls back to Users, even for the long Win32 root name. A
    // caller can't tell a misspelt hive from "HKU" by the result.
    EXPECT_EQ(Reg::ParseHive("HKEY_LOCAL_MACHINE"), Hive::Users);
    EXPECT_EQ(Reg::ParseHive(""), Hive::Users);

    EXPECT_EQ(Reg::Kind("dword"), RegKind::Dword);
    EXPECT_EQ(Reg::Kind("QWORD"), RegKind::Qword);
    EXPECT_EQ(Reg::Kind("Binary"), RegKind::Binary);
    EXPECT_EQ(Reg::Kind("expand_sz"), RegKind::ExpandSz);
    EXPECT_EQ(Reg::Kind("MULTI_SZ"), RegKind::MultiSz);
    EXPECT_EQ(Reg::Kind("SZ"), RegKind::Sz);
    // Kinds fall back in the same way, to Sz. The "REG_" prefix is not understood, so "REG_DWORD"
    // would be handled as text.
    EXPECT_EQ(Reg::Kind("REG_DWORD"), RegKind::Sz);
    EXPECT_EQ(Reg::Kind(""), RegKind::Sz);
    // The enum values equal the Win32 type numbers REG_QWORD and REG_MULTI_SZ, so renumbering the
    // enum would change what is meant by a stored type.
    EXPECT_EQ(static_cast<int>(RegKind::Qword), 11);
    EXPECT_EQ(static_cast<int>(RegKind::MultiSz), 7);
}

// Accepts -2147483648 to 4294967295, the signed and unsigned 32-bit ranges together. Negative
// numbers wrap by adding 2^32, so -1 becomes 4294967295, and the result is held unsigned in 64
// bits.
TEST(RegConvert, DwordRangeAndRounding) {
    auto dword = [](const JsonValue& v) { return Reg::detail::Convert(RegKind::Dword, v); };
    EXPECT_EQ(dword(4294967295LL), RegValue(std::int64_t{4294967295LL}));
    EXPECT_EQ(dword(-1), RegValue(std::int64_t{4294967295LL}));
    EXPECT_EQ(dword(-2147483648LL), RegValue(std::int64_t{2147483648LL}));
    EXPECT_FALSE(dword(4294967296LL));
    EXPECT_FALSE(dword(-2147483649LL));
    // This is 2^64 - 1. Read as a signed 64-bit number it would be -1 and pass as 4294967295, so
    // the range check has to respect the unsigned JSON type.
    EXPECT_FALSE(dword(JsonValue(18446744073709551615ULL)));
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding away from zero
    // would give 3 for the first and -1 for -0.5.
    EXPECT_EQ(dword(2.5), RegValue(std::int64_t{2}));
    EXPECT_EQ(dword(3.5), RegValue(std::int64_t{4}));
    EXPECT_EQ(dword(-0.5), RegValue(std::int64_t{0}));
    EXPECT_EQ(dword(true), RegValue(std::int64_t{1}));
    EXPECT_EQ(dword(false), RegValue(std::int64_t{0}));
    // Text may have blanks around it and a sign, but must be a whole decimal number. "1.5" is
    // refused although the number 2.5 is rounded.
    EXPECT_EQ(dword(" 42 "), RegValue(std::int64_t{42}));
    EXPECT_EQ(dword("-1"), RegValue(std::int64_t{4294967295LL}));
    EXPECT_FALSE(dword("abc"));
    EXPECT_FALSE(dword("0x10"));
    EXPECT_FALSE(dword("1.5"));
    EXPECT_FALSE(dword(""));
    EXPECT_FALSE(dword(JsonValue()));
    EXPECT_FALSE(dword(JsonValue::array({1})));

    // A Qword stays signed, with no wrapping: -5 is kept as -5, and text one above the signed
    // 64-bit maximum is refused.
    auto qword = [](const JsonValue& v) { return Reg::detail::Convert(RegKind::Qword, v); };
    EXPECT_EQ(qword(-5), RegValue(std::int64_t{-5}));
    EXPECT_EQ(qword("9223372036854775807"), RegValue(std::int64_t{9223372036854775807LL}));
    EXPECT_FALSE(qword("9223372036854775808"));
    EXPECT_FALSE(qword(1e30));
}

TEST(RegConvert, TextListAndByteKinds) {
    EXPECT_EQ(Reg::detail::Convert(RegKind::Sz, "hola"), RegValue(std::string("hola")));
    EXPECT_EQ(Reg::detail::Convert(RegKind::Sz, 5), RegValue(std::string("5")));
    EXPECT_FALSE(Reg::detail::Convert(RegKind::Sz, JsonValue()));
    EXPECT_EQ(Reg::detail::Convert(RegKind::MultiSz, JsonValue::array({"a", "b"})),
              RegValue(std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(Reg::detail::Convert(RegKind::MultiSz, "a"));
    // One element that is not text refuses the whole list; nothing is converted or dropped to make
    // it fit.
    EXPECT_FALSE(Reg::detail::Convert(RegKind::MultiSz, JsonValue::array({"a", 1})));
    EXPECT_EQ(Reg::detail::Convert(RegKind::Binary, JsonValue::array({0, 255, 16})),
              RegValue(kz::RegBytes{0, 255, 16}));
    // Text for bytes is read as pairs of hex digits, with or without commas, so "ff" is 255. An
    // odd number of digits is refused, as is a list element above 255.
    EXPECT_EQ(Reg::detail::Convert(RegKind::Binary, "00,ff,10"), RegValue(kz::RegBytes{0, 255, 16}));
    EXPECT_EQ(Reg::detail::Convert(RegKind::Binary, "00ff10"), RegValue(kz::RegBytes{0, 255, 16}));
    EXPECT_FALSE(Reg::detail::Convert(RegKind::Binary, JsonValue::array({256})));
    EXPECT_FALSE(Reg::detail::Convert(RegKind::Binary, "0ff"));
    EXPECT_FALSE(Reg::detail::Convert(RegKind::Binary, 5));
}

TEST(RegValueEquals, CatalogComparisonRules) {
    std::optional<RegValue> one = RegValue(std::int64_t{1});
    std::optional<RegValue> zero = RegValue(std::int64_t{0});
    std::optional<RegValue> all = RegValue(std::int64_t{4294967295LL});
    std::optional<RegValue> text = RegValue(std::string("1"));
    std::optional<RegValue> none;

    // A number never equals text with the same digits, in either direction; the reverse case is
    // checked further down.
    EXPECT_FALSE(Reg::ValueEquals(one, JsonValue("1")));
    EXPECT_TRUE(Reg::ValueEquals(one, JsonValue(true)));
    EXPECT_TRUE(Reg::ValueEquals(zero, JsonValue(false)));
    EXPECT_FALSE(Reg::ValueEquals(zero, JsonValue(true)));
    EXPECT_TRUE(Reg::ValueEquals(one, JsonValue(1.0)));
    // Comparing does not round, unlike Convert: 1.0 equals a stored 1, but 1.5 equals no integer.
    EXPECT_FALSE(Reg::ValueEquals(one, JsonValue(1.5)));
    EXPECT_TRUE(Reg::ValueEquals(one, JsonValue(1)));
    EXPECT_FALSE(Reg::ValueEquals(one, JsonValue(2)));
    // Comparing does not wrap either. Writing -1 as a Dword stores 4294967295, and only that
    // unsigned number compares equal afterwards.
    EXPECT_FALSE(Reg::ValueEquals(all, JsonValue(-1)));
    EXPECT_TRUE(Reg::ValueEquals(all, JsonValue(4294967295LL)));
    EXPECT_TRUE(Reg::ValueEquals(text, JsonValue("1")));
    EXPECT_FALSE(Reg::ValueEquals(text, JsonValue(1)));
    EXPECT_FALSE(Reg::ValueEquals(RegValue(std::string("Abc")), JsonValue("abc")));
    // JSON null means "the value is absent". It matches a missing value only, and a missing value
    // does not count as 0.
    EXPECT_TRUE(Reg::ValueEquals(none, JsonValue()));
    EXPECT_TRUE(Reg::ValueEquals(none, nullptr));
    EXPECT_FALSE(Reg::ValueEquals(none, JsonValue(0)));
    EXPECT_FALSE(Reg::ValueEquals(one, JsonValue()));
    EXPECT_FALSE(Reg::ValueEquals(one, nullptr));
    EXPECT_FALSE(Reg::ValueEquals(one, JsonValue::array({1})));
    EXPECT_FALSE(Reg::ValueEquals(one, JsonValue::object({{"v", 1}})));
    // A list or byte value is not unwrapped, so even a single element does not match the bare text
    // or number.
    EXPECT_FALSE(Reg::ValueEquals(RegValue(std::vector<std::string>{"1"}), JsonValue("1")));
    EXPECT_FALSE(Reg::ValueEquals(RegValue(kz::RegBytes{1}), JsonValue(1)));
}

class RegRoundTrip : public ::testing::Test {
protected:
    // Runs after each case, also when an ASSERT ended it early, so no value leaks into the next
    // one. Deleting an absent value succeeds, so the list can name them all whatever the case
    // wrote. A new value name under kKey has to be added here.
    void TearDown() override {
        for (const char* name : {"Dword", "Qword", "Text", "Expand", "Multi", "Bytes", "Untouched"})
            Reg::Delete(Hive::CurrentUser, kKey, name);
    }
};

TEST_F(RegRoundTrip, DwordAllBitsReadsBackUnsigned) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, 4294967295LL));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Dword"), RegValue(std::int64_t{4294967295LL}));
    // Storing 7 in between makes sure the last read sees the write of -1 and not the 4294967295
    // left from the first write.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, 7));
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, -1));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Dword"), RegValue(std::int64_t{4294967295LL}));
    EXPECT_TRUE(Reg::ValueEquals(Reg::Get(Hive::CurrentUser, kKey, "Dword"), JsonValue(4294967295LL)));
}

TEST_F(RegRoundTrip, RefusedValuesLeaveTheOldOneInPlace) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, 5));
    EXPECT_FALSE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, "cinco"));
    // The low 32 bits of 4294967296 are all zero, so cutting the number down instead of refusing
    // it would replace the stored 5 with 0.
    EXPECT_FALSE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, 4294967296LL));
    EXPECT_FALSE(Reg::Set(Hive::CurrentUser, kKey, "Dword", RegKind::Dword, -2147483649LL));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Dword"), RegValue(std::int64_t{5}));
    // A text that is not a number writes nothing at all.
    EXPECT_FALSE(Reg::Set(Hive::CurrentUser, kKey, "Untouched", RegKind::Dword, "abc"));
    EXPECT_FALSE(Reg::Get(Hive::CurrentUser, kKey, "Untouched").has_value());
}

TEST_F(RegRoundTrip, EveryKindReadsBackAsStored) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Qword", RegKind::Qword, -5));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Qword"), RegValue(std::int64_t{-5}));
    // The accented letter and the curly quotes show that text outside ASCII survives the way to
    // the registry and back.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Text", RegKind::Sz, "año ‘x’"));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Text"), RegValue(std::string("año ‘x’")));
    // Get returns the text with its variable still in place; reading does not expand it.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Expand", RegKind::ExpandSz, "%SystemRoot%\\System32"));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Expand"), RegValue(std::string("%SystemRoot%\\System32")));
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Multi", RegKind::MultiSz, JsonValue::array({"uno", "dos"})));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Multi"), RegValue(std::vector<std::string>{"uno", "dos"}));
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Bytes", RegKind::Binary, JsonValue::array({1, 0, 255})));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, kKey, "Bytes"), RegValue(kz::RegBytes{1, 0, 255}));
}

TEST_F(RegRoundTrip, DeletingWhatIsAbsentSucceeds) {
    // Delete promises that the value is gone afterwards, so a missing value, or even a missing
    // key, counts as success.
    EXPECT_TRUE(Reg::Delete(Hive::CurrentUser, "Software\\KorvaneTests\\NoSuchKey\\Deeper", "X"));
    EXPECT_FALSE(Reg::Get(Hive::CurrentUser, "Software\\KorvaneTests\\NoSuchKey\\Deeper", "X").has_value());
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Text", RegKind::Sz, "x"));
    EXPECT_TRUE(Reg::Delete(Hive::CurrentUser, kKey, "Text"));
    EXPECT_FALSE(Reg::Get(Hive::CurrentUser, kKey, "Text").has_value());
    EXPECT_TRUE(Reg::Delete(Hive::CurrentUser, kKey, "Text"));
}

TEST_F(RegRoundTrip, SubKeysListsChildrenAndNothingForAMissingKey) {
    // Set creates the key and its missing parents. The empty name is the key's default value,
    // enough to bring Alfa into being.
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, "Software\\KorvaneTests\\Sub\\Alfa", "", RegKind::Sz, "a"));
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, "Software\\KorvaneTests\\Sub\\Beta\\Hondo", "v", RegKind::Dword, 1));
    auto names = Reg::SubKeys(Hive::CurrentUser, "Software\\KorvaneTests\\Sub");
    // The test does not rely on the order in which keys are listed. Only direct children count:
    // Hondo lies one level below Beta and does not appear.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alfa", "Beta"}));
    EXPECT_EQ(Reg::Get(Hive::CurrentUser, "Software\\KorvaneTests\\Sub\\Alfa", ""), RegValue(std::string("a")));
    EXPECT_TRUE(Reg::SubKeys(Hive::CurrentUser, "Software\\KorvaneTests\\NoSuchKey").empty());
}

TEST_F(RegRoundTrip, KeyExistsTellsAMissingKeyFromAPresentOne) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, "Software\\KorvaneTests\\Exists\\Child", "", RegKind::Sz, "a"));
    EXPECT_EQ(Reg::KeyExists(Hive::CurrentUser, "Software\\KorvaneTests\\Exists"), std::optional<bool>(true));
    EXPECT_EQ(Reg::KeyExists(Hive::CurrentUser, "Software\\KorvaneTests\\Exists\\Child"), std::optional<bool>(true));
    // The answer is an optional, so this demands a definite "no". An empty optional would not
    // equal it and would fail the check.
    EXPECT_EQ(Reg::KeyExists(Hive::CurrentUser, "Software\\KorvaneTests\\Exists\\Nada"), std::optional<bool>(false));
    // A path through a missing key is a plain "no" too, not an error.
    EXPECT_EQ(Reg::KeyExists(Hive::CurrentUser, "Software\\KorvaneTests\\NoSuchKey\\Deeper"),
              std::optional<bool>(false));
}

// Windows keeps the 32-bit view of this part of HKLM under WOW6432Node. The value written through
// Bit32 therefore shows up at that path in the default view, while the same key without the view
// has no such value. Get and Delete need the view that Set was given, or they look at another key.
TEST_F(RegRoundTrip, ThirtyTwoBitViewIsRedirectedUnderSoftware) {
    const char* key = "SOFTWARE\\KorvaneTests\\View";
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, key, "Bits", RegKind::Dword, 32, RegView::Bit32));
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, key, "Bits", RegView::Bit32), RegValue(std::int64_t{32}));
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\KorvaneTests\\View", "Bits"),
              RegValue(std::int64_t{32}));
    EXPECT_FALSE(Reg::Get(Hive::LocalMachine, key, "Bits").has_value());
    EXPECT_TRUE(Reg::Delete(Hive::LocalMachine, key, "Bits", RegView::Bit32));
    EXPECT_FALSE(Reg::Get(Hive::LocalMachine, key, "Bits", RegView::Bit32).has_value());
}

}  // namespace
