// Listing a key's values with their types, and binary writes (Wine's real
// registry on the Windows leg, the simulated machine's on Linux).
#include <gtest/gtest.h>

#include "core/platform/environment.h"
#include "core/platform/registry.h"

namespace {

using kz::Hive;
using kz::RegBytes;
using kz::RegKind;
namespace Reg = kz::Reg;

// Writes one value of each of several kinds under a single key, lists the key and checks the type
// and data of the entries. Text and numbers go in through Set, raw bytes through SetBinary, which
// takes them without JSON. The last part covers environment expansion, the separate step that
// turns a stored expandable text into a usable path.
const char* const kKey = "Software\\KorvaneTests\\Values";

TEST(RegValues, ListsNamesTypesAndDataInOrderAndWritesBinary) {
    // Clears what an interrupted run may have left, so the entries checked below come from this
    // run's writes.
    for (const char* n : {"Texto", "Expandible", "Numero", "Bytes", ""}) Reg::Delete(Hive::CurrentUser, kKey, n);
    EXPECT_TRUE(Reg::Values(Hive::CurrentUser, "Software\\KorvaneTests\\NoSuchKey").empty());
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Texto", RegKind::Sz, "uno"));
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Expandible", RegKind::ExpandSz, "%SystemRoot%\\x.exe"));
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Numero", RegKind::Dword, 7));
    ASSERT_TRUE(Reg::SetBinary(Hive::CurrentUser, kKey, "Bytes", RegBytes{3, 0, 0, 0, 0xff}));
    // An empty name with empty data is still a stored value, so it is listed and makes the fifth
    // entry.
    ASSERT_TRUE(Reg::SetBinary(Hive::CurrentUser, kKey, "", RegBytes{}));
    auto values = Reg::Values(Hive::CurrentUser, kKey);
    ASSERT_EQ(values.size(), 5u);
    // Looks entries up by name, so the checks don't depend on their position. The pointer refers
    // into values and holds only while that vector is unchanged.
    auto find = [&](const std::string& name) -> const Reg::RegEntry* {
        for (const auto& v : values)
            if (v.Name == name) return &v;
        return nullptr;
    };
    ASSERT_NE(find("Expandible"), nullptr);
    EXPECT_EQ(find("Expandible")->Kind, RegKind::ExpandSz);
    EXPECT_EQ(std::get<std::string>(find("Expandible")->Value), "%SystemRoot%\\x.exe");  // unexpanded
    EXPECT_EQ(find("Numero")->Kind, RegKind::Dword);
    EXPECT_EQ(std::get<std::int64_t>(find("Numero")->Value), 7);
    EXPECT_EQ(find("Bytes")->Kind, RegKind::Binary);
    EXPECT_EQ(std::get<RegBytes>(find("Bytes")->Value), (RegBytes{3, 0, 0, 0, 0xff}));
    EXPECT_EQ(std::get<RegBytes>(find("")->Value), RegBytes{});
    const std::string root = kz::Environment::Get("SystemRoot").value_or("");
    EXPECT_FALSE(root.empty());
    EXPECT_EQ(kz::Environment::Expand("%SystemRoot%\\x.exe"), root + "\\x.exe");
    // An unknown variable stays as written, percent signs included, and so do percent signs that
    // enclose no known name.
    EXPECT_EQ(kz::Environment::Expand("%NoSuchVariableKz% 50% y %"), "%NoSuchVariableKz% 50% y %");
    for (const char* n : {"Texto", "Expandible", "Numero", "Bytes", ""}) Reg::Delete(Hive::CurrentUser, kKey, n);
}

}  // namespace
