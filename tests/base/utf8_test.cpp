#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kz {
namespace {

struct Step {
    bool ok;
    char32_t cp;
};

std::vector<Step> Steps(std::string_view text) {
    std::vector<Step> out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const bool ok = Utf8::Decode(text, i, cp);
        out.push_back({ok, cp});
    }
    return out;
}

// Every malformed form steps one byte and gives U+FFFD, and the bytes after a
// bad lead are read again: the callers (case mapping, the UTF-16 conversion
// of PowerShell scripts, cleaning a restore point's description) rely on that.
TEST(Utf8Decode, ReadsValidFormsAndStepsOneByteOverMalformedOnes) {
    constexpr char32_t R = U'\uFFFD';
    struct Case {
        std::string text;
        std::vector<Step> steps;
    } cases[] = {
        {"a", {{true, U'a'}}},
        {"\xC3\xB1", {{true, U'ñ'}}},
        {"\xE2\x82\xAC", {{true, U'€'}}},
        {"\xF0\x9F\x8E\xAE", {{true, U'\U0001F3AE'}}},
        {"\xF4\x8F\xBF\xBF", {{true, U'\U0010FFFF'}}},
        {"\x80", {{false, R}}},                                                  // a stray continuation byte
        {"\xFF", {{false, R}}},                                                  // no lead byte at all
        {"\xE2\x82", {{false, R}, {false, R}}},                                  // cut at the end
        {"\xC3z", {{false, R}, {true, U'z'}}},                                   // cut by a plain byte
        {"\xC0\xAF", {{false, R}, {false, R}}},                                  // overlong '/'
        {"\xE0\x80\x80", {{false, R}, {false, R}, {false, R}}},                  // overlong three-byte form
        {"\xED\xA0\x80", {{false, R}, {false, R}, {false, R}}},                  // an encoded surrogate
        {"\xF4\x90\x80\x80", {{false, R}, {false, R}, {false, R}, {false, R}}},  // beyond U+10FFFF
        {"\xE2\xC3\xB1", {{false, R}, {true, U'ñ'}}},                            // the next lead is read again
    };
    for (const auto& c : cases) {
        const std::vector<Step> got = Steps(c.text);
        ASSERT_EQ(got.size(), c.steps.size()) << testing::PrintToString(c.text);
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].ok, c.steps[k].ok) << testing::PrintToString(c.text) << " paso " << k;
            EXPECT_EQ(static_cast<std::uint32_t>(got[k].cp), static_cast<std::uint32_t>(c.steps[k].cp))
                << testing::PrintToString(c.text) << " paso " << k;
        }
    }
}

TEST(Utf8Decode, ReadsBackWhatAppendWrites) {
    for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF', U'\U00010000',
                        U'\U0010FFFF'}) {
        std::string text;
        Utf8::Append(text, cp);
        std::size_t i = 0;
        char32_t back = 0;
        EXPECT_TRUE(Utf8::Decode(text, i, back)) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(static_cast<std::uint32_t>(back), static_cast<std::uint32_t>(cp));
        EXPECT_EQ(i, text.size());
    }
}

}  // namespace
}  // namespace kz
