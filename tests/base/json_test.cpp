/*
 * Checks the tolerant JSON readers, the number parser behind numeric text, and the UTF-16 length
 * count. The readers never fail on a wrong type or a missing key: they return the caller's
 * default, so each test picks a default that differs from the value a mistaken conversion would
 * give. Only Num converts, and only text that is wholly a number; the parser table sets out which
 * text that is.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/base/json.h"
#include "core/platform/clock.h"

namespace kz {
namespace {

// One value of each JSON kind, plus texts that look like other kinds. The \t sits in a raw string,
// so the JSON parser is what turns it into a real tab.
JsonValue Doc() {
    return JsonValue::parse(R"({
        "int": 5, "neg": -7, "big": 18446744073709551615, "float": 2.25,
        "s35": "3.5", "s1e3": "1e3", "sblank": "  42\t", "scomma": "3,5",
        "t": true, "f": false, "n": null, "s7": "7", "strue": "true", "arr": [1], "obj": {}
    })");
}

TEST(JsonReaders, NumTakesNumbersAndInvariantNumericText) {
    const JsonValue d = Doc();
    struct Case {
        const char* key;
        double expected;
    } cases[] = {
        {"int", 5},   {"neg", -7},     {"float", 2.25}, {"big", 18446744073709551615.0},
        {"s35", 3.5}, {"s1e3", 1000},  {"sblank", 42},  {"scomma", -1},
        {"t", -1},    {"n", -1},       {"strue", -1},   {"arr", -1},
        {"obj", -1},  {"missing", -1},
    };
    // The default -1 is not the value of any key, so it can only mean that the reader gave up. The
    // comma in "3,5" is not taken as a decimal mark.
    for (const auto& c : cases) EXPECT_EQ(Json::Num(d, c.key, -1), c.expected) << c.key;
    // A document that is null or an array has no keys to look up and also yields the default.
    EXPECT_EQ(Json::Num(nullptr, "int", 9), 9);
    const JsonValue array = JsonValue::array({1, 2});
    EXPECT_EQ(Json::Num(array, "int", 9), 9);
}

TEST(JsonReaders, StrBoolAndStrOrNullNeverConvert) {
    const JsonValue d = Doc();
    EXPECT_EQ(Json::Str(d, "s7", "def"), "7");
    EXPECT_EQ(Json::Str(d, "int", "def"), "def");  // the number 7 is not text
    EXPECT_EQ(Json::Str(d, "t", "def"), "def");
    EXPECT_EQ(Json::Str(d, "n", "def"), "def");
    EXPECT_EQ(Json::Str(nullptr, "s7", "def"), "def");
    EXPECT_EQ(Json::StrOrNull(d, "s7"), std::optional<std::string>("7"));
    EXPECT_EQ(Json::StrOrNull(d, "int"), std::nullopt);
    EXPECT_EQ(Json::StrOrNull(d, "missing"), std::nullopt);

    EXPECT_TRUE(Json::Bool(d, "t", false));
    EXPECT_FALSE(Json::Bool(d, "f", true));
    // Read together with the next line: the same text gives true or false according to the
    // default, which proves it is not interpreted.
    EXPECT_TRUE(Json::Bool(d, "strue", true));
    EXPECT_FALSE(Json::Bool(d, "strue", false));  // the text "true" is not a flag
    EXPECT_FALSE(Json::Bool(d, "int", false));    // nor is a number
    EXPECT_TRUE(Json::Bool(d, "missing", true));
    EXPECT_TRUE(Json::Bool(nullptr, "t", true));
}

TEST(JsonReaders, ParseNumberGrammar) {
    // The limits are set by the value, not by the exponent's size: "1234567890e300" is about
    // 1.2e309 and is refused, while a result too small for a double becomes zero and keeps its
    // sign. Blanks are allowed around the number but not inside it.
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"5", 5.0},
        {"+5", 5.0},
        {"-5", -5.0},
        {"3.5", 3.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {"1E3", 1000.0},
        {"2.5e-1", 0.25},
        {"1e+2", 100.0},
        {"00012", 12.0},
        {" \t\r\n\v\f42 \n", 42.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.0000001e-320", 0.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"3,5", std::nullopt},
        {"1,000", std::nullopt},
        {"1 000", std::nullopt},
        {"NaN", std::nullopt},
        {"nan", std::nullopt},
        {"Infinity", std::nullopt},
        {"-Infinity", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        {"0X1p3", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e5", std::nullopt},
        {"--5", std::nullopt},
        {"5-", std::nullopt},
        {"1e309", std::nullopt},
        {"-1e309", std::nullopt},
        {"1234567890e300", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        {"5 5", std::nullopt},
        {"٣", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = Json::ParseNumber(c.text);
        // Stops here on a mismatch, so the comparisons below never read an empty optional.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "«" << c.text << "»";
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.text;
            // 0.0 and -0.0 compare equal, so the sign of an underflowed result has to be checked
            // separately.
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected)) << c.text;
        }
    }
    // The largest finite double is still accepted, which places the overflow limit right above it.
    EXPECT_EQ(Json::ParseNumber("1.7976931348623157e308"), std::numeric_limits<double>::max());
}

TEST(JsonReaders, NumGivesTheDefaultForTextThatIsNotANumber) {
    const JsonValue d = JsonValue::parse(R"({"a":"NaN","b":"Infinity","c":"0x1A","d":"1e400","e":"","f":" 7 "})");
    // "1e400" is valid JSON text but overflows as a number, so it is treated like "NaN" and gives
    // the default.
    for (const char* key : {"a", "b", "c", "d", "e"}) EXPECT_EQ(Json::Num(d, key, 11), 11) << key;
    EXPECT_EQ(Json::Num(d, "f", 11), 7);
}

TEST(Utf16LengthTest, CountsCodeUnits) {
    // Valid sequences count one unit, or two above U+FFFF; where the bytes are not valid UTF-8,
    // each counts as one. That is why the encoded surrogate gives 3 and not 1.
    struct Case {
        std::string text;
        std::size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ñandú", 5},             // two-byte forms count one
        {"€", 1},                 // three bytes, one unit
        {"\xF0\x9F\x8E\xAE", 2},  // a game controller: outside the basic plane, a surrogate pair
        {"a\xFFz", 3},            // a stray byte counts one
        {"\xC3", 1},              // a cut sequence
        {"\xE2\x82", 2},          // a cut three-byte form: each byte stands alone
        {"\xC0\xAF", 2},          // overlong
        {"\xED\xA0\x80", 3},      // an encoded surrogate is not UTF-8
        {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
    };
    // PrintToString escapes the invalid bytes, so a failure message stays readable.
    for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace kz
