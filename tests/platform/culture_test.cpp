/*
 * Pins how a culture turns numbers into text, rounds, orders strings and maps letter case. The
 * number tests run each table row through Spanish and the invariant culture, which share the
 * rounding and differ in separators. The sorting and comparing tests show where the language
 * changes the order and where accents or case decide a tie. Both cultures are constants shared by
 * the tests, and just one test pins the current culture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/culture.h"

namespace kz {
namespace {

const Culture kEs = Culture::FromName("es-ES");
const Culture kInv = Culture::Invariant();

// One value and pattern with the text expected from each culture; the expected digits are the same
// in both, and only the separators change.
struct FormatCase {
    double value;
    const char* pattern;
    const char* spanish;
    const char* invariant;
};

TEST(Culture, PatternsRoundHalvesAwayFromZero) {
    // 2.675 has no exact binary form and is stored slightly low, so rounding the stored value
    // would give 2.67; rounding the 15-digit decimal form gives 2.68. A # place drops trailing
    // zeros, so 2.0 under "0.###" is "2", while a 0 place keeps them, so 7 under "0.0" is "7.0".
    // Thousands are split only where the pattern has a comma: 1234567.891 under "0.00" stays in
    // one run.
    const FormatCase cases[] = {
        {84.5, "0", "85", "85"},
        {12.25, "0.0", "12,3", "12.3"},
        {-12.25, "0.0", "-12,3", "-12.3"},
        {0.125, "0.00", "0,13", "0.13"},
        {3.14159, "0.00", "3,14", "3.14"},
        {2.675, "0.00", "2,68", "2.68"},  // taken at 15 digits, as written
        {7, "0.0", "7,0", "7.0"},
        {1.5, "0.###", "1,5", "1.5"},
        {2.0, "0.###", "2", "2"},
        {1.23456, "0.###", "1,235", "1.235"},
        {0.0004, "0.###", "0", "0"},
        {0.4, "0", "0", "0"},
        {-0.4, "0", "0", "0"},  // no "-0"
        {-0.04, "0.0", "0,0", "0.0"},
        {9.96, "0.0", "10,0", "10.0"},
        {99.5, "0", "100", "100"},
        {1234567.891, "0.00", "1234567,89", "1234567.89"},
        {1234.5, "#,0.0", "1.234,5", "1,234.5"},
        {12.34, "0.0' %'", "12,3 %", "12.3 %"},
        {5, "00", "05", "05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kEs.Format(c.value, c.pattern), c.spanish) << c.value << " " << c.pattern;
        EXPECT_EQ(kInv.Format(c.value, c.pattern), c.invariant) << c.value << " " << c.pattern;
    }
}

TEST(Culture, GroupedPatternSeparatesThousandsAlsoForFourDigits) {
    // Rounding comes before grouping: 1234567.5 becomes 1234568 and is then split into 1.234.568.
    // F patterns round in the same way but never group, so 1234.5 under "F0" is 1235. 1e21 has 22
    // digits, more than a 64-bit integer can hold, so the digits cannot come from a cast to one.
    const FormatCase cases[] = {
        {1234, "N0", "1.234", "1,234"},
        {999, "N0", "999", "999"},
        {1234567.5, "N0", "1.234.568", "1,234,568"},
        {-1234.5, "N0", "-1.235", "-1,235"},
        {0.5, "N0", "1", "1"},
        {2.5, "N0", "3", "3"},
        {-0.2, "N0", "0", "0"},
        {1234.5, "N2", "1.234,50", "1,234.50"},
        {1000000, "N1", "1.000.000,0", "1,000,000.0"},
        {1234.5, "F0", "1235", "1235"},
        {0.125, "F2", "0,13", "0.13"},
        {1e21, "N0", "1.000.000.000.000.000.000.000", "1,000,000,000,000,000,000,000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kEs.Format(c.value, c.pattern), c.spanish) << c.value << " " << c.pattern;
        EXPECT_EQ(kInv.Format(c.value, c.pattern), c.invariant) << c.value << " " << c.pattern;
    }
}

TEST(Culture, HalfToEvenOnlyWhenAsked) {
    // These values are exact in binary, so they are true ties and the last kept digit decides:
    // 84.5 stays at the even 84, while 85.5 goes up to 86.
    EXPECT_EQ(kEs.Format(12.25, "0.0", Rounding::HalfToEven), "12,2");
    EXPECT_EQ(kEs.Format(84.5, "0", Rounding::HalfToEven), "84");
    EXPECT_EQ(kEs.Format(85.5, "0", Rounding::HalfToEven), "86");
    EXPECT_EQ(kEs.Format(2.5, "N0", Rounding::HalfToEven), "2");
    EXPECT_EQ(kEs.Format(0.125, "0.00", Rounding::HalfToEven), "0,12");
}

TEST(Culture, ShortestRoundTrip) {
    // The text has as few digits as still read back to the same double, up to 17. Plain notation
    // runs from 0.0001 to below 1e15; outside that range an exponent with a sign and at least two
    // digits takes over, so 0.00001 is "1E-05".
    struct Case {
        double value;
        const char* spanish;
        const char* invariant;
    } cases[] = {
        {0.1, "0,1", "0.1"},
        {0, "0", "0"},
        {-2.5, "-2,5", "-2.5"},
        {123.456, "123,456", "123.456"},
        {1.0 / 3.0, "0,3333333333333333", "0.3333333333333333"},
        {1e14, "100000000000000", "100000000000000"},
        {1e15, "1E+15", "1E+15"},
        {123456789012345678.0, "1,2345678901234568E+17", "1.2345678901234568E+17"},
        {0.0001, "0,0001", "0.0001"},
        {0.00001, "1E-05", "1E-05"},
        {1.5e-7, "1,5E-07", "1.5E-07"},
        {std::numeric_limits<double>::max(), "1,7976931348623157E+308", "1.7976931348623157E+308"},
    };
    for (const auto& c : cases) {
        // The invariant text labels the row in a failure, since the Spanish one is already the
        // expected value.
        EXPECT_EQ(kEs.Shortest(c.value), c.spanish) << c.invariant;
        EXPECT_EQ(kInv.Shortest(c.value), c.invariant);
        EXPECT_EQ(kInv.Format(c.value, "R"), c.invariant);
        EXPECT_EQ(kInv.Format(c.value, ""), c.invariant);
    }
    // Values that are not finite skip the pattern: NaN under "0.0" is still "NaN". The word for
    // infinity belongs to the culture, a sign in Spanish and a word in the invariant one.
    EXPECT_EQ(kInv.Shortest(std::nan("")), "NaN");
    EXPECT_EQ(kInv.Shortest(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(kEs.Shortest(std::numeric_limits<double>::infinity()), "\u221E");
    EXPECT_EQ(kEs.Format(std::nan(""), "0.0"), "NaN");
}

TEST(Culture, RoundScalesByPowersOfTen) {
    EXPECT_EQ(Round(2.5, 0, Rounding::HalfToEven), 2.0);
    EXPECT_EQ(Round(3.5, 0, Rounding::HalfToEven), 4.0);
    EXPECT_EQ(Round(-2.5, 0, Rounding::HalfToEven), -2.0);
    EXPECT_EQ(Round(2.5, 0, Rounding::HalfAwayFromZero), 3.0);
    EXPECT_EQ(Round(-2.5, 0, Rounding::HalfAwayFromZero), -3.0);
    EXPECT_EQ(Round(0.25, 1, Rounding::HalfToEven), 0.2);
    EXPECT_EQ(Round(0.25, 1, Rounding::HalfAwayFromZero), 0.3);
    // 62.45 is not exact in binary, but 62.45 times 10 comes out as exactly 624.5. That is a tie,
    // so it goes to the even 624 and back to 62.4.
    EXPECT_EQ(Round(62.45, 1, Rounding::HalfToEven), 62.4);
    // A double this large has no fraction left to round. Scaled by 100 it would be 1e19, past the
    // range of a signed 64-bit integer, and it must still come back unchanged.
    EXPECT_EQ(Round(1e17 + 0.0, 2, Rounding::HalfToEven), 1e17);
    // NaN is not equal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(Round(std::nan(""), 1, Rounding::HalfToEven)));
}

TEST(Culture, SeparatorsByName) {
    EXPECT_EQ(kEs.DecimalSeparator(), ",");
    EXPECT_EQ(kEs.GroupSeparator(), ".");
    EXPECT_EQ(kInv.DecimalSeparator(), ".");
    EXPECT_EQ(kInv.Name(), "");
    EXPECT_EQ(Culture::FromName("en-US").DecimalSeparator(), ".");
    // The region counts as well as the language: es-MX uses a point where es-ES uses a comma.
    EXPECT_EQ(Culture::FromName("es-MX").DecimalSeparator(), ".");
    EXPECT_EQ(Culture::FromName("de-DE").DecimalSeparator(), ",");
    // An unknown name is no error: it is kept as given and the decimal separator is a point.
    const Culture unknown = Culture::FromName("xx-YY");
    EXPECT_EQ(unknown.Name(), "xx-YY");
    EXPECT_EQ(unknown.DecimalSeparator(), ".");
}

TEST(Culture, TestsPinTheCurrentCulture) {
    {
        // Each pin has its own block, so the first is gone before the second is made.
        ScopedCulture pin("es-ES");
        EXPECT_EQ(Culture::Current().Name(), "es-ES");
        EXPECT_EQ(Culture::Current().Format(12.25, "0.0"), "12,3");
    }
    {
        ScopedCulture pin(Culture::Invariant());
        EXPECT_EQ(Culture::Current().Format(12.25, "0.0"), "12.3");
    }
}

TEST(Culture, SortsByBaseLetterThenAccentThenCase) {
    std::vector<std::string> words = {"zeta", "ñu", "Árbol", "oso", "nube", "arbol", "Ñandú", "Arbol", "1abc", "_x"};
    std::vector<std::string> spanish = words;
    std::sort(spanish.begin(), spanish.end(), [](const auto& a, const auto& b) { return kEs.Less(a, b); });
    // In Spanish ñ is a letter of its own after n, so "nube" comes before "Ñandú" and "ñu".
    // Symbols come before digits and digits before letters, and "Árbol" follows "Arbol" because an
    // accent weighs more than case.
    EXPECT_EQ(spanish, (std::vector<std::string>{"_x", "1abc", "arbol", "Arbol", "Árbol", "nube", "Ñandú", "ñu", "oso",
                                                 "zeta"}));
    std::vector<std::string> neutral = words;
    std::sort(neutral.begin(), neutral.end(), [](const auto& a, const auto& b) { return kInv.Less(a, b); });
    // Here ñ is only an n with an accent, so the words sort as nandu, nu, nube, and "ñu" comes
    // before "nube" as the shorter one.
    EXPECT_EQ(neutral, (std::vector<std::string>{"_x", "1abc", "arbol", "Arbol", "Árbol", "Ñandú", "ñu", "nube", "oso",
                                                 "zeta"}));
}

TEST(Culture, CompareLevels) {
    EXPECT_LT(kEs.Compare("a", "A"), 0);
    // A difference in base letters beats one in case, wherever the capital stands; case decides
    // only when letters and accents are equal.
    EXPECT_LT(kEs.Compare("A", "b"), 0);
    EXPECT_LT(kEs.Compare("b", "C"), 0);
    EXPECT_LT(kEs.Compare("abc", "abcd"), 0);
    EXPECT_LT(kEs.Compare("resume", "résumé"), 0);
    EXPECT_LT(kEs.Compare("Zoe", "Zoë"), 0);
    EXPECT_EQ(kEs.Compare("café", "cafe\u0301"), 0);  // precomposed and combining accent
    // With ß read as "ss" both words have the same base letters, so a later level has to put ß
    // after "ss".
    EXPECT_GT(kEs.Compare("Straße", "Strasse"), 0);
    EXPECT_LT(kEs.Compare("strasse", "strasz"), 0);
    EXPECT_LT(kEs.Compare("Straße", "strasz"), 0);  // ß sorts as "ss"
    EXPECT_EQ(kEs.Compare("", ""), 0);
    EXPECT_LT(kEs.Compare("", "a"), 0);
    EXPECT_EQ(kEs.CompareIgnoreCase("ÁRBOL", "árbol"), 0);
    // Ignoring case drops only the last level; an accent still makes two words differ.
    EXPECT_NE(kEs.CompareIgnoreCase("arbol", "árbol"), 0);
    EXPECT_TRUE(kEs.EqualsIgnoreCase("Servicio de Windows", "SERVICIO DE WINDOWS"));
    EXPECT_GT(kEs.CompareIgnoreCase("b", "A"), 0);
    // Invalid UTF-8 compares deterministically and never equals valid text.
    EXPECT_NE(kEs.Compare("a\xff", "a"), 0);
    // Text must equal itself even when it is malformed, or a sort using this comparison would have
    // no consistent order.
    EXPECT_EQ(kEs.Compare("a\xff", "a\xff"), 0);
}

TEST(Culture, ContainsIgnoringCase) {
    EXPECT_TRUE(kEs.ContainsIgnoreCase("Panel de Control", "CONTROL"));
    EXPECT_TRUE(kEs.ContainsIgnoreCase("Señal débil", "SEÑ"));
    // An empty needle is found in any text, while an empty text contains only that.
    EXPECT_TRUE(kEs.ContainsIgnoreCase("anything", ""));
    EXPECT_FALSE(kEs.ContainsIgnoreCase("Senal", "señ"));  // accents still count
    EXPECT_FALSE(kEs.ContainsIgnoreCase("ab", "abc"));
    EXPECT_FALSE(kEs.ContainsIgnoreCase("", "a"));
}

TEST(Culture, CaseMapping) {
    // ß stays as it is instead of growing into "SS", so the mapping keeps the number of letters
    // here.
    EXPECT_EQ(kEs.ToUpper("ñandú é ß ÿ"), "ÑANDÚ É ß Ÿ");
    EXPECT_EQ(kEs.ToLower("ÁÉÍÓÚ ÑÜ Ÿ"), "áéíóú ñü ÿ");
    EXPECT_EQ(kEs.ToUpper("čšž łő"), "ČŠŽ ŁŐ");
    EXPECT_EQ(kEs.ToLower("ΑΒΓ ДЖЁ"), "αβγ джё");
    EXPECT_EQ(kEs.ToUpper("i"), "I");
    // Turkish pairs i with İ and ı with I, so text that is not for people, such as a keyword, goes
    // through the invariant mapping.
    EXPECT_EQ(Culture::FromName("tr-TR").ToUpper("i"), "İ");
    EXPECT_EQ(Culture::FromName("tr-TR").ToLower("I"), "ı");
    EXPECT_EQ(Culture::ToUpperInvariant("disabled"), "DISABLED");
    EXPECT_EQ(Culture::ToLowerInvariant("RUNNING"), "running");
    // The literal is split because a hex escape takes every hex digit after it: written together,
    // b would become part of \xff.
    EXPECT_EQ(kEs.ToUpper(std::string("a\xff"
                                      "b")),
              std::string("A\xff"
                          "B"));  // bytes that are not UTF-8 stay
    EXPECT_EQ(kEs.ToLower(""), "");
}

}  // namespace
}  // namespace kz
