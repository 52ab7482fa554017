/*
 * Checks how Settings::Text looks up a text by section and member, and that
 * Settings::ScopedOverride replaces the document for the length of its scope.
 */
#include "core/storage/settings.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(Settings, TextReadsASectionMemberOrItsDefault) {
    Settings::ScopedOverride settings(
        JsonValue::parse(R"({"driver_pages": {"amd": "https://a.example", "intel": 5}, "plain": "x"})"));
    EXPECT_EQ(Settings::Text("driver_pages", "amd"), "https://a.example");
    EXPECT_EQ(Settings::Text("driver_pages", "intel", "def"), "def");  // not a text
    EXPECT_EQ(Settings::Text("driver_pages", "nvidia", "def"), "def");
    EXPECT_EQ(Settings::Text("plain", "x", "def"), "def");  // not a section
    EXPECT_EQ(Settings::Text("missing", "x"), "");
}

TEST(Settings, TheEmbeddedDocumentNamesTheVendorPages) {
    // Taken before the override, to compare with what Document gives once it has ended.
    const JsonValue doc = Settings::Document();
    ASSERT_TRUE(doc.is_object());
    for (const char* vendor : {"nvidia", "amd", "intel", "realtek", "mediatek", "qualcomm"})
        EXPECT_EQ(Settings::Text("driver_pages", vendor).rfind("https://", 0), 0u) << vendor;
    {
        // An empty object hides all sections, so the lookup gives the default, here an empty text,
        // instead of the embedded page.
        Settings::ScopedOverride none(JsonValue::object());
        EXPECT_EQ(Settings::Text("driver_pages", "amd"), "");
    }
    EXPECT_EQ(Settings::Document(), doc);  // the override is gone with its scope
}

}  // namespace
}  // namespace kz
