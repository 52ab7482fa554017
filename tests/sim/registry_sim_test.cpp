// The simulated registry: typed values, letter case, views, the merged
// HKCR and Windows' deletion rules.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz::sim {
namespace {

using namespace registry;

// Writes each type, drops the cached document and reads everything back, so a type that is lost or
// changed in the file's form shows up here.
TEST(SimRegistry, EveryValueTypeRoundTripsThroughTheDocument) {
    testing::FreshMachine m;
    const char* key = "HKCU\\Software\\Prueba";
    // The values sit at the edges of their types: all 32 and all 64 bits set, a letter outside
    // ASCII, an unexpanded variable, an empty string in the middle of a list and a leading zero
    // byte. The unnamed entry is the key's default value.
    const std::vector<std::pair<std::string, RegData>> cases = {
        {"dword", RegData::Dword(0xFFFFFFFFu)},
        {"qword", RegData::Qword(0xFFFFFFFFFFFFFFFFull)},
        {"sz", RegData::Sz("texto con ñ")},
        {"expand", RegData::ExpandSz("%SystemRoot%\\System32")},
        {"multi", RegData::MultiSz({"uno", "", "tres"})},
        {"binary", RegData::Binary({0x00, 0xAB, 0xFF})},
        {"", RegData::Sz("predeterminado")},
    };
    for (const auto& [name, data] : cases) ASSERT_EQ(SetValue(key, name, data), RegStatus::Ok) << name;
    // Read back after a reload from the file, not from the cache.
    Machine::UsePath(m.File());
    for (const auto& [name, data] : cases) EXPECT_EQ(GetValue(key, name), data) << name;
    auto values = Values(key);
    // Stops the test on a wrong count, since values[0] is read next.
    ASSERT_EQ(values.size(), cases.size());
    EXPECT_EQ(values[0].name, "dword");  // creation order
    // In the document the whole key path is one member, backslashes included, with the value's
    // name below it. Types are written without the REG_ prefix and bytes as lower-case hex,
    // whereas reg prints them in capitals.
    EXPECT_EQ(m.Get("/registry/HKCU\\Software\\Prueba/binary"),
              JsonValue::parse(R"({"type": "BINARY", "value": "00abff"})"));
}

TEST(SimRegistry, NamesCompareWithoutLetterCaseAndKeepTheirSpelling) {
    testing::FreshMachine m;
    ASSERT_EQ(SetValue("HKCU\\Software\\MiClave", "Valor", RegData::Dword(1)), RegStatus::Ok);
    // Differs from the first write only in letter case, so it must replace the value and not add a
    // second one.
    ASSERT_EQ(SetValue("hkcu\\SOFTWARE\\miclave", "VALOR", RegData::Dword(2)), RegStatus::Ok);
    // The long root name and HKCU lead to the same key.
    EXPECT_EQ(GetValue("HKEY_CURRENT_USER\\software\\MICLAVE", "valor"), RegData::Dword(2));
    auto values = Values("HKCU\\Software\\MiClave");
    ASSERT_EQ(values.size(), 1u);
    // The second write changed the data to 2 but not the name: the spelling of the first write
    // stays.
    EXPECT_EQ(values[0].name, "Valor");
    auto subs = SubKeys("HKCU\\Software");
    EXPECT_NE(std::find(subs.begin(), subs.end(), "MiClave"), subs.end());
    EXPECT_EQ(std::find(subs.begin(), subs.end(), "miclave"), subs.end());
    // Resolve turns a path into the document's spelling: the part that exists takes its stored
    // letters, and the missing tail, Nueva, stays as given. It works on the document itself, so it
    // is called inside Machine::Read.
    EXPECT_EQ(Machine::Read([](const JsonValue& d) { return Resolve(d, "hkcu\\software\\miclave\\Nueva"); }),
              "HKCU\\Software\\MiClave\\Nueva");
}

TEST(SimRegistry, SeedDefaultsAreReadable) {
    testing::FreshMachine m;
    EXPECT_EQ(GetValue("HKCU\\Control Panel\\Desktop", "MenuShowDelay"), RegData::Sz("400"));
    EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
                       "NetworkThrottlingIndex"),
              RegData::Dword(10));
    EXPECT_EQ(GetValue("HKLM\\SYSTEM\\CurrentControlSet\\Services\\PcaSvc", "Start"), RegData::Dword(2));
    auto image = GetValue("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Dnscache", "ImagePath");
    // The optional must hold a value before the lines below look inside it.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type, RegType::ExpandSz);
    // rfind from position 0 is a "starts with" test. The variable is still there by name, so
    // GetValue does not expand it.
    EXPECT_EQ(image->text.rfind("%SystemRoot%", 0), 0u);
}

TEST(SimRegistry, DeletionFollowsWindows) {
    testing::FreshMachine m;
    const char* parent = "HKCU\\Software\\Borrar";
    // One write creates the whole chain Borrar, Hija and Nieta, which the deletions below take
    // apart from the bottom up.
    ASSERT_EQ(SetValue("HKCU\\Software\\Borrar\\Hija\\Nieta", "v", RegData::Dword(1)), RegStatus::Ok);
    // Missing things are "not found".
    EXPECT_EQ(DeleteValue(parent, "nada"), RegStatus::NotFound);
    // A missing key gives the same status as a missing value in an existing key.
    EXPECT_EQ(DeleteValue("HKCU\\Software\\NoExiste", "v"), RegStatus::NotFound);
    EXPECT_EQ(DeleteKey("HKCU\\Software\\NoExiste"), RegStatus::NotFound);
    // A key with sub-keys only goes as a tree.
    EXPECT_EQ(DeleteKey("HKCU\\Software\\Borrar\\Hija"), RegStatus::AccessDenied);
    // The refused deletion must not have removed anything below Hija.
    EXPECT_TRUE(KeyExists("HKCU\\Software\\Borrar\\Hija\\Nieta"));
    EXPECT_EQ(DeleteKey("HKCU\\Software\\Borrar\\Hija\\Nieta"), RegStatus::Ok);
    // Its parent, created implicitly with it, stays.
    EXPECT_TRUE(KeyExists("HKCU\\Software\\Borrar\\Hija"));
    // The same call that was refused above now works, because Nieta is gone.
    EXPECT_EQ(DeleteKey("HKCU\\Software\\Borrar\\Hija"), RegStatus::Ok);
    EXPECT_TRUE(KeyExists(parent));
    // A value's removal leaves its key.
    ASSERT_EQ(SetValue(parent, "x", RegData::Sz("1")), RegStatus::Ok);
    // The value was written as "x": deletion ignores letter case as well.
    EXPECT_EQ(DeleteValue(parent, "X"), RegStatus::Ok);
    EXPECT_TRUE(KeyExists(parent));
    EXPECT_FALSE(GetValue(parent, "x"));
    // Trees, and roots.
    ASSERT_EQ(SetValue("HKCU\\Software\\Borrar\\A\\B", "v", RegData::Dword(1)), RegStatus::Ok);
    // The last argument asks for the whole tree. Without it a key that has sub-keys, as this one
    // does, is refused.
    EXPECT_EQ(DeleteKey(parent, RegView::Bit64, true), RegStatus::Ok);
    EXPECT_FALSE(KeyExists(parent));
    EXPECT_FALSE(KeyExists("HKCU\\Software\\Borrar\\A\\B"));
    EXPECT_TRUE(KeyExists("HKCU\\Software"));
    // A root cannot be deleted, not even as a tree by an administrator.
    EXPECT_EQ(DeleteKey("HKCU", RegView::Bit64, true), RegStatus::AccessDenied);
}

TEST(SimRegistry, BadPathsAreRefused) {
    testing::FreshMachine m;
    EXPECT_EQ(SetValue("HKXX\\Software", "v", RegData::Dword(1)), RegStatus::InvalidKey);
    // The path holds two backslashes in a row, which is an empty component and not a spelling of
    // Software\Doble.
    EXPECT_EQ(SetValue("HKCU\\Software\\\\Doble", "v", RegData::Dword(1)), RegStatus::InvalidKey);
    EXPECT_EQ(SetValue("", "v", RegData::Dword(1)), RegStatus::InvalidKey);
    // Reads have no status to return: a path without a known root reads as a missing value, and
    // below as an empty list of sub-keys.
    EXPECT_FALSE(GetValue("Software\\Microsoft", "v"));
    EXPECT_TRUE(SubKeys("HKXX\\Software").empty());
}

TEST(SimRegistry, ThirtyTwoBitViewRedirectsAsWindowsDoes) {
    testing::FreshMachine m;
    // Redirected: a 32-bit program's key lands under WOW6432Node.
    ASSERT_EQ(SetValue("HKLM\\SOFTWARE\\Vendor\\App", "v", RegData::Dword(32), RegView::Bit32), RegStatus::Ok);
    // Read by its real path in the default view. Together with the next check it shows that the
    // key was moved, not written to both places.
    EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\WOW6432Node\\Vendor\\App", "v"), RegData::Dword(32));
    EXPECT_FALSE(GetValue("HKLM\\SOFTWARE\\Vendor\\App", "v"));
    // The seed's 32-bit uninstall entries are seen through the 32-bit view.
    auto steam =
        GetValue("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam", "DisplayName", RegView::Bit32);
    EXPECT_EQ(steam, RegData::Sz("Steam"));
    // The same path in the 64-bit view finds nothing: the entry is stored on the 32-bit side only.
    EXPECT_FALSE(GetValue("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam", "DisplayName"));
    // Shared keys are the same in both views.
    ASSERT_EQ(SetValue("HKLM\\SOFTWARE\\Policies\\Vendor", "p", RegData::Dword(1), RegView::Bit32), RegStatus::Ok);
    // Written through one view and read through the other, so Policies is a single key with no
    // 32-bit copy.
    EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\Policies\\Vendor", "p"), RegData::Dword(1));
    // Classes is shared, its CLSID is not; HKCU and SYSTEM are never redirected.
    ASSERT_EQ(SetValue("HKLM\\SOFTWARE\\Classes\\CLSID\\{X}", "", RegData::Sz("32"), RegView::Bit32), RegStatus::Ok);
    // Here WOW6432Node sits below Classes, not directly below SOFTWARE, so the redirection of
    // CLSID needs its own rule.
    EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{X}", ""), RegData::Sz("32"));
    ASSERT_EQ(SetValue("HKCU\\Software\\Vendor", "u", RegData::Dword(1), RegView::Bit32), RegStatus::Ok);
    EXPECT_EQ(GetValue("HKCU\\Software\\Vendor", "u"), RegData::Dword(1));
    // The 32-bit view finds the service's start mode, 0, at the plain path. Had SYSTEM been
    // redirected, the result would be an empty optional, which is not equal to a stored 0.
    EXPECT_EQ(GetValue("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip", "Start", RegView::Bit32), RegData::Dword(0));
    // Listing SOFTWARE in the 32-bit view shows what 32-bit programs see there.
    auto subs = SubKeys("HKLM\\SOFTWARE", RegView::Bit32);
    // The listing joins two places: Vendor comes from the redirected side, written at the start of
    // this test, and Policies from the shared one. WOW6432Node itself is left out.
    EXPECT_NE(std::find(subs.begin(), subs.end(), "Vendor"), subs.end());
    EXPECT_NE(std::find(subs.begin(), subs.end(), "Policies"), subs.end());
    EXPECT_EQ(std::find(subs.begin(), subs.end(), "WOW6432Node"), subs.end());
}

TEST(SimRegistry, ClassesRootMergesUserOverMachine) {
    testing::FreshMachine m;
    // Only the machine has it: read from and written to the machine's classes.
    EXPECT_EQ(GetValue("HKCR\\.txt", "Content Type"), RegData::Sz("text/plain"));
    // The steam key exists only among the machine's classes, so a write through HKCR goes there.
    ASSERT_EQ(SetValue("HKCR\\steam", "Nuevo", RegData::Sz("m")), RegStatus::Ok);
    EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\Classes\\steam", "Nuevo"), RegData::Sz("m"));
    // The user's key wins for reads and writes.
    ASSERT_EQ(SetValue("HKCU\\Software\\Classes\\.txt", "", RegData::Sz("usuario")), RegStatus::Ok);
    EXPECT_EQ(GetValue("HKCR\\.txt", ""), RegData::Sz("usuario"));
    // The line that wrote the user's .txt key matters here: from then on, writes to HKCR\.txt go
    // to the user and the machine's key is left alone.
    ASSERT_EQ(SetValue("HKCR\\.txt", "Extra", RegData::Sz("u")), RegStatus::Ok);
    EXPECT_EQ(GetValue("HKCU\\Software\\Classes\\.txt", "Extra"), RegData::Sz("u"));
    EXPECT_FALSE(GetValue("HKLM\\SOFTWARE\\Classes\\.txt", "Extra"));
    // New keys go to the machine; listings merge both sources once.
    ASSERT_EQ(CreateKey("HKCR\\.nuevo"), RegStatus::Ok);
    EXPECT_TRUE(KeyExists("HKLM\\SOFTWARE\\Classes\\.nuevo"));
    auto subs = SubKeys("HKCR");
    // By now .txt exists for both the user and the machine; simply joining the two lists would
    // count it twice.
    EXPECT_EQ(std::count(subs.begin(), subs.end(), ".txt"), 1);
    EXPECT_NE(std::find(subs.begin(), subs.end(), "discord"), subs.end());
    EXPECT_NE(std::find(subs.begin(), subs.end(), "steam"), subs.end());
}

TEST(SimRegistry, UsersHiveHoldsTheCurrentUserAndDefault) {
    testing::FreshMachine m;
    // The SID is taken from the document, so the test does not depend on a particular one.
    std::string sid = m.Get("/system/user_sid").get<std::string>();
    // HKU\SID is another way into HKCU, so the same value is found there.
    EXPECT_EQ(GetValue("HKU\\" + sid + "\\Control Panel\\Desktop", "MenuShowDelay"), RegData::Sz("400"));
    // The user's classes are a hive of their own, with _Classes added to the SID's name, and not a
    // key below HKU\SID.
    ASSERT_EQ(SetValue("HKU\\" + sid + "_Classes\\.kz", "", RegData::Sz("x")), RegStatus::Ok);
    EXPECT_EQ(GetValue("HKCU\\Software\\Classes\\.kz", ""), RegData::Sz("x"));
    // This number is stored as text. As a number it would be 0x80000000.
    EXPECT_EQ(GetValue("HKU\\.DEFAULT\\Control Panel\\Keyboard", "InitialKeyboardIndicators"),
              RegData::Sz("2147483648"));
    auto users = SubKeys("HKU");
    EXPECT_NE(std::find(users.begin(), users.end(), ".DEFAULT"), users.end());
}

TEST(SimRegistry, WithoutElevationOnlyTheUsersHiveIsWritable) {
    testing::FreshMachine m;
    m.Set("/system/is_admin", false);
    // A service that the machine already has, with start mode 2, so the refusals are about rights
    // and not about a missing key.
    const char* key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SysMain";
    EXPECT_EQ(SetValue(key, "Start", RegData::Dword(4)), RegStatus::AccessDenied);
    EXPECT_EQ(DeleteValue(key, "Start"), RegStatus::AccessDenied);
    // The key itself is not writable, so even an absent value is refused;
    // under a key that does not exist there is nothing to refuse.
    EXPECT_EQ(DeleteValue(key, "NoExiste"), RegStatus::AccessDenied);
    EXPECT_EQ(DeleteValue("HKLM\\SOFTWARE\\NoExiste", "x"), RegStatus::NotFound);
    // Asking for the whole tree does not get round the missing right.
    EXPECT_EQ(DeleteKey(key, RegView::Bit64, true), RegStatus::AccessDenied);
    EXPECT_EQ(CreateKey("HKLM\\SOFTWARE\\Nueva"), RegStatus::AccessDenied);
    // The write of 4 and both kinds of deletion have left the original 2 in place.
    EXPECT_EQ(GetValue(key, "Start"), RegData::Dword(2));
    // The user's own hive needs no elevation.
    EXPECT_EQ(SetValue("HKCU\\Software\\Prueba", "v", RegData::Dword(1)), RegStatus::Ok);
}

// FromJson works on a piece of JSON alone, so no machine is set up. Types may carry the REG_
// prefix and any letter case, and a number may be hex text: "0x10" gives 16. What does not fit
// gives an empty optional: a word as a number, "abc" with its half byte, a number as text, an
// unknown type, or an array instead of an object.
TEST(SimRegistry, DocumentFormParsesTolerantly) {
    EXPECT_EQ(FromJson(JsonValue::parse(R"({"type": "DWORD", "value": 4294967295})")), RegData::Dword(0xFFFFFFFFu));
    EXPECT_EQ(FromJson(JsonValue::parse(R"({"type": "REG_DWORD", "value": "0x10"})")), RegData::Dword(16));
    EXPECT_EQ(FromJson(JsonValue::parse(R"({"type": "multi_sz", "value": ["a"]})")), RegData::MultiSz({"a"}));
    EXPECT_FALSE(FromJson(JsonValue::parse(R"({"type": "DWORD", "value": "mucho"})")));
    EXPECT_FALSE(FromJson(JsonValue::parse(R"({"type": "BINARY", "value": "abc"})")));
    EXPECT_FALSE(FromJson(JsonValue::parse(R"({"type": "SZ", "value": 3})")));
    EXPECT_FALSE(FromJson(JsonValue::parse(R"({"type": "RARO", "value": 3})")));
    EXPECT_FALSE(FromJson(JsonValue::parse(R"([1])")));
}

}  // namespace
}  // namespace kz::sim
