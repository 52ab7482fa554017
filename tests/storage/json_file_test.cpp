/*
 * Pins down how JSON documents are turned into text, parsed, loaded and saved, and how raw files
 * are read. The text tests work mostly in memory, while the load and save tests use a temporary
 * folder of their own and compare exact bytes. Failures come back as values: an empty optional
 * from parsing, null or an empty container from loading, and false from saving.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/platform/file_io.h"
#include "core/storage/json_file.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

using test::ReadBytes;
using test::WriteBytes;

// The keys are added as b, a, e, z and must come out in that order, not sorted. Empty containers
// stay on one line, and no line break follows the last brace.
TEST(JsonFileText, IndentedUsesTwoSpacesAndCrLf) {
    JsonValue doc = JsonValue::object();
    doc["b"] = 1;
    doc["a"] = JsonValue::array({true, nullptr, "x"});
    doc["e"] = JsonValue::object();
    doc["z"] = JsonValue::array();
    EXPECT_EQ(JsonFile::ToText(doc, JsonFile::Indented),
              "{\r\n  \"b\": 1,\r\n  \"a\": [\r\n    true,\r\n    null,\r\n    \"x\"\r\n  ],\r\n"
              "  \"e\": {},\r\n  \"z\": []\r\n}");
    EXPECT_EQ(JsonFile::ToText(doc, JsonFile::Compact), R"({"b":1,"a":[true,null,"x"],"e":{},"z":[]})");
}

TEST(JsonFileText, EverythingOutsideAsciiIsEscapedAndLineFeedsInTextStayEscaped) {
    JsonValue doc = {{"t", "ñ€\xF0\x9F\x8E\xAE\n\"\\"}};
    EXPECT_EQ(JsonFile::ToText(doc, JsonFile::Compact), R"({"t":"\u00f1\u20ac\ud83c\udfae\n\"\\"})");
    const std::string indented = JsonFile::ToText(doc, JsonFile::Indented);
    // The line feed inside the string stays the two characters \n. The CRLF style applies only to
    // the breaks between elements.
    EXPECT_EQ(indented, "{\r\n  \"t\": \"\\u00f1\\u20ac\\ud83c\\udfae\\n\\\"\\\\\"\r\n}");
    for (char c : indented) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(JsonFileText, InvalidUtf8IsReplacedNeverThrown) {
    // FF can never occur in UTF-8. C3 announces a second byte, but the parenthesis is not a valid
    // one, so C3 alone is replaced and the parenthesis is kept.
    JsonValue doc = {{"bad\xFF", "a\xC3(b"}};
    std::string text;
    ASSERT_NO_THROW(text = JsonFile::ToText(doc, JsonFile::Compact));
    EXPECT_EQ(text, R"({"bad\ufffd":"a\ufffd(b"})");
    test::TempDir dir;
    EXPECT_TRUE(JsonFile::Save(dir.path() / "bad.json", doc, JsonFile::Indented));
    // EF BF BD is U+FFFD in UTF-8. The replacement is permanent: after a reload the key is found
    // under its repaired name.
    EXPECT_EQ(JsonFile::Load(dir.path() / "bad.json")["bad\xEF\xBF\xBD"], "a\xEF\xBF\xBD(b");
}

// Parse returns an optional, so the valid document null can be told apart from a parse failure.
TEST(JsonFileText, ParseIsStrict) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"{\"a\":1}", true},
        {"\xEF\xBB\xBF{\"a\":1}", true},  // a byte-order mark is skipped
        {"  [1, 2]\r\n", true},
        {"null", true},
        {"\"\\u00f1\"", true},
        {"{\"a\":1,}", false},  // trailing comma
        {"[1,2,]", false},
        {"{\"a\":1} // note", false},
        {"/* c */ {\"a\":1}", false},
        {"{'a':1}", false},
        {"", false},
        {"{\"a\":1} x", false},
        {"\"a\xFF\"", false},  // not UTF-8
        {"NaN", false},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonFile::Parse(c.text).has_value(), c.valid) << c.text;
}

// Puts nothing between the opening and closing parts. That is valid for arrays, but nested objects
// still need a value in the middle.
std::string Nested(int levels, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

// The limit is 256 levels: 256 pass and 257 do not. In the object case each opening part has 5
// characters, so position 100000 * 5 is the exact middle, and replacing zero characters there
// inserts the innermost value 1. In the last case the final backslash is itself escaped, so the
// quote after it does close the string.
TEST(JsonFileText, DocumentsNestedTooDeeplyAreRefusedRatherThanOverflowTheStack) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {Nested(256, "[", "]"), true},
        {Nested(257, "[", "]"), false},
        {Nested(100000, "[", "]"), false},
        {Nested(100000, "{\"a\":", "}").replace(100000 * 5, 0, "1"), false},
        // brackets inside strings are text, also after an escaped quote
        {"[\"" + std::string(1000, '[') + "\"]", true},
        {"{\"k\\\"[\":\"" + std::string(1000, '{') + "\\\\\"}", true},
    };
    for (const auto& c : cases) {
        std::optional<JsonValue> parsed = JsonFile::Parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text.substr(0, 40);
        if (parsed) {
            // Whatever the parser accepts must also be writable, including the document at the
            // depth limit.
            EXPECT_NO_THROW((void)JsonFile::ToText(*parsed, JsonFile::Indented));
        }
    }
    test::TempDir dir;
    const fs::path p = dir.path() / "deep.json";
    WriteBytes(p, Nested(100000, "[", "]"));
    EXPECT_TRUE(JsonFile::Load(p).is_null());
    EXPECT_TRUE(JsonFile::LoadArray(p).empty());
}

TEST(JsonFileLoad, NullOnEveryFailureAndContainersOfTheRightKind) {
    test::TempDir dir;
    const fs::path p = dir.path() / "doc.json";
    EXPECT_TRUE(JsonFile::Load(p).is_null());  // missing
    EXPECT_TRUE(JsonFile::LoadObject(p).is_object());
    EXPECT_TRUE(JsonFile::LoadArray(p).is_array());

    // The two flags say which loader should return content. Valid containers here are non-empty,
    // so an empty result means refused: {"k":[1]} fills the object loader and leaves the array
    // loader with an empty array.
    struct Case {
        std::string bytes;
        bool object;
        bool array;
    } cases[] = {
        {"{\"k\":[1]}", true, false}, {"\xEF\xBB\xBF[1,2]", false, true},  {"null", false, false},
        {"{\"k\":1,}", false, false}, {"{\"k\":1} /* c */", false, false}, {"42", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        WriteBytes(p, c.bytes);
        const JsonValue obj = JsonFile::LoadObject(p);
        const JsonValue arr = JsonFile::LoadArray(p);
        ASSERT_TRUE(obj.is_object()) << c.bytes;
        ASSERT_TRUE(arr.is_array()) << c.bytes;
        EXPECT_EQ(!obj.empty(), c.object) << c.bytes;
        EXPECT_EQ(!arr.empty(), c.array) << c.bytes;
    }
    WriteBytes(p, "null");
    EXPECT_TRUE(JsonFile::Load(p).is_null());
    WriteBytes(p, "{\"z\":1,\"a\":2}");
    const JsonValue ordered = JsonFile::Load(p);
    EXPECT_EQ(ordered.begin().key(), "z");  // key order survives
}

TEST(JsonFileSave, CreatesTheFolderAndWritesWithoutBom) {
    test::TempDir dir;
    const fs::path p = dir.path() / "a" / "b" / "c.json";
    ASSERT_TRUE(JsonFile::Save(p, JsonValue{{"x", 1}}, JsonFile::Indented));
    EXPECT_EQ(ReadBytes(p), "{\r\n  \"x\": 1\r\n}");
    // The temporary file is named after the target plus .tmp and must be gone after a successful
    // save.
    EXPECT_FALSE(fs::exists(p.string() + ".tmp"));
    // The second text is shorter than the first, so bytes left over from the old content would
    // show up here.
    ASSERT_TRUE(JsonFile::Save(p, JsonValue::array({1}), JsonFile::Compact));
    EXPECT_EQ(ReadBytes(p), "[1]");
}

TEST(JsonFileSave, ReplacesALeftoverTemporaryFile) {
    test::TempDir dir;
    const fs::path p = dir.path() / "c.json";
    // Stands for a save that was interrupted halfway. The next save must neither fail because of
    // it nor mix its content into the result.
    WriteBytes(p.string() + ".tmp", "half a docu");
    ASSERT_TRUE(JsonFile::Save(p, JsonValue{{"x", 2}}, JsonFile::Compact));
    EXPECT_EQ(ReadBytes(p), R"({"x":2})");
}

TEST(JsonFileSave, ReadOnlyTargetGivesFalseAndStaysAsItWas) {
    test::TempDir dir;
    const fs::path p = dir.path() / "ro.json";
    WriteBytes(p, "{\"old\":true}");
    // All three write permissions have to go, because on Windows the read-only attribute is set
    // only when none is left.
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(JsonFile::Save(p, JsonValue{{"new", true}}, JsonFile::Indented));
    EXPECT_EQ(ReadBytes(p), "{\"old\":true}");
    // Making the file writable again shows that the earlier refusal came from the permission
    // alone.
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(JsonFile::Save(p, JsonValue{{"new", true}}, JsonFile::Compact));
    EXPECT_EQ(ReadBytes(p), R"({"new":true})");
}

TEST(JsonFileSave, FailsCleanlyWhenTheFolderCannotBeMade) {
    test::TempDir dir;
    WriteBytes(dir.path() / "file", "x");  // a file where a folder should be
    EXPECT_FALSE(JsonFile::Save(dir.path() / "file" / "doc.json", JsonValue::object(), JsonFile::Indented));
    // An empty path has to give false as well, not an exception.
    EXPECT_FALSE(JsonFile::Save(fs::path(), JsonValue::object(), JsonFile::Indented));
}

TEST(FileIoTest, ReadTellsMissingFromUnreadable) {
    test::TempDir dir;
    EXPECT_EQ(FileIo::ReadWhole(dir.path() / "none").status, FileIo::ReadStatus::Missing);
    // A missing parent folder counts as a missing file.
    EXPECT_EQ(FileIo::ReadWhole(dir.path() / "no" / "such").status, FileIo::ReadStatus::Missing);
    fs::create_directories(dir.path() / "folder");
    // The path exists but cannot be read as a file, which callers must be able to tell from
    // absence.
    EXPECT_EQ(FileIo::ReadWhole(dir.path() / "folder").status, FileIo::ReadStatus::Unreadable);
    // The explicit length keeps the zero byte and what follows; built from a plain C string, the
    // text would end after the a.
    WriteBytes(dir.path() / "f", std::string("a\0b", 3));
    const FileIo::ReadResult r = FileIo::ReadWhole(dir.path() / "f");
    EXPECT_EQ(r.status, FileIo::ReadStatus::Ok);
    EXPECT_EQ(r.bytes, std::string("a\0b", 3));
}

}  // namespace
}  // namespace kz
