#include <gtest/gtest.h>

#include "core/base/ascii.h"

namespace kz {
namespace {

TEST(Ascii, CaseChangesOnlyAsciiLetters) {
    // "Ñ" and "É" are two bytes each in UTF-8: they stay as they are, whatever the locale.
    EXPECT_EQ(Ascii::Lower("SC.EXE Ñandú É-1"), "sc.exe Ñandú É-1");
    EXPECT_EQ(Ascii::Upper("hklm\\año"), "HKLM\\AñO");
    EXPECT_EQ(Ascii::Lower('@'), '@');
    EXPECT_EQ(Ascii::Upper('['), '[');
}

TEST(Ascii, ComparisonsIgnoringCase) {
    EXPECT_TRUE(Ascii::EqualsIgnoreCase("Location", "LOCATION"));
    EXPECT_FALSE(Ascii::EqualsIgnoreCase("wlan_1", "wlan_10"));
    EXPECT_FALSE(Ascii::EqualsIgnoreCase("Ñ", "ñ"));  // not an ASCII letter
    EXPECT_TRUE(Ascii::StartsWithIgnoreCase("http/1.1 200", "HTTP/"));
    EXPECT_FALSE(Ascii::StartsWithIgnoreCase("HTT", "HTTP/"));
    EXPECT_TRUE(Ascii::ContainsIgnoreCase("The restore point creation FREQUENCY", "frequency"));
    EXPECT_TRUE(Ascii::ContainsIgnoreCase("abc", ""));
    EXPECT_FALSE(Ascii::ContainsIgnoreCase("frecuenci", "frecuencia"));
    EXPECT_FALSE(Ascii::ContainsIgnoreCase("", "x"));
}

}  // namespace
}  // namespace kz
