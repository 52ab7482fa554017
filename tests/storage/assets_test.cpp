/*
 * Checks the files embedded in the program through the three ways of reading them: as text, as
 * copied bytes and as a view without a copy. A name that does not match exactly yields an empty
 * result, so the tests check for a value before using it. The program's version string is pinned
 * here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/json.h"
#include "core/base/version.h"
#include "core/storage/assets.h"

namespace kz {
namespace {

TEST(Assets, CatalogDocumentsAreEmbeddedJsonArrays) {
    for (const char* name : {"catalog.json", "catalog_v18.json"}) {
        auto text = Assets::ReadText(name);
        ASSERT_TRUE(text.has_value()) << name;
        // The last argument turns exceptions off, so malformed text gives a discarded value that
        // the next line reports by name.
        JsonValue doc = JsonValue::parse(*text, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << name;
        EXPECT_TRUE(doc.is_array()) << name;
    }
}

TEST(Assets, NamesAreExactAndCaseSensitive) {
    EXPECT_TRUE(Assets::ReadBytes("settings.json").has_value());
    EXPECT_FALSE(Assets::ReadBytes("Settings.json").has_value());
    EXPECT_FALSE(Assets::ReadBytes("catalog").has_value());
    EXPECT_FALSE(Assets::ReadText("").has_value());
    EXPECT_FALSE(Assets::View("Settings.json").has_value());
}

TEST(Assets, FontsKeepTheirExactBytes) {
    auto font = Assets::ReadBytes("Fonts/Inter-Regular.otf");
    ASSERT_TRUE(font.has_value());
    // The size check also makes it valid to read the first four bytes below.
    ASSERT_GT(font->size(), 100000u);
    // OpenType with CFF outlines starts with the tag "OTTO".
    EXPECT_EQ(std::string(font->begin(), font->begin() + 4), "OTTO");
    // The uncopied view is the same bytes, and the same place on every call.
    const auto view = Assets::View("Fonts/Inter-Regular.otf");
    ASSERT_TRUE(view.has_value());
    EXPECT_TRUE(std::equal(view->begin(), view->end(), font->begin(), font->end()));
    EXPECT_EQ(view->data(), Assets::View("Fonts/Inter-Regular.otf")->data());
}

TEST(Version, IsTheProgramVersion) {
    EXPECT_STREQ(AppVersion, "18.4.1");
}

}  // namespace
}  // namespace kz
