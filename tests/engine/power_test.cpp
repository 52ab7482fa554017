// powercfg's text as the power-scheme reader takes it apart, in the
// languages Windows prints it in.
#include <gtest/gtest.h>

#include "core/engine/power.h"

namespace {

namespace Power = kz::Power;
using Scheme = kz::Power::Scheme;

TEST(PowerParse, ListsSchemesFromSpanishAndEnglishOutput) {
    // One text covers several cases: CRLF line ends, heading lines without a GUID, the mark of the
    // active scheme, a GUID in upper case and a line without a name. Headings give no entry, the
    // mark is dropped, the GUID comes out in lower case, and a missing name is replaced by the
    // GUID itself.
    const char* spanish =
        "\r\nEsquemas de energía existentes (* Activo)\r\n-----------------------------------\r\n"
        "GUID del plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado) *\r\n"
        "GUID del plan de energía: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (Alto rendimiento)\r\n"
        "GUID del plan de energía: a1841308-3541-4fab-bc81-f71556f20b4a\r\n";
    EXPECT_EQ(Power::ParseSchemes(spanish),
              (std::vector<Scheme>{{"381b4222-f694-41f0-9685-ff5bb260df2e", "Equilibrado"},
                                   {"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "Alto rendimiento"},
                                   {"a1841308-3541-4fab-bc81-f71556f20b4a", "a1841308-3541-4fab-bc81-f71556f20b4a"}}));
    // Here lines end in a bare newline and a name has parentheses of its own. The name runs to the
    // outer closing one: stopping at the first would give "Ultimate Performance (copy" without its
    // end.
    const char* english =
        "Existing Power Schemes (* Active)\n-----------------------------------\n"
        "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\n"
        "Power Scheme GUID: e9a42b02-d5df-448d-aa00-03f14749eb61  (Ultimate Performance (copy)) *\n";
    EXPECT_EQ(Power::ParseSchemes(english),
              (std::vector<Scheme>{{"381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced"},
                                   {"e9a42b02-d5df-448d-aa00-03f14749eb61", "Ultimate Performance (copy)"}}));
    EXPECT_TRUE(Power::ParseSchemes("").empty());
}

TEST(PowerParse, FindsTheFirstWholeGuidInLowerCase) {
    EXPECT_EQ(Power::FirstGuid("GUID del plan de energía: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (Alto rendimiento)"),
              "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
    // The last group has 11 digits instead of 12, so there is no whole GUID and the result is
    // nullopt, not a shortened match.
    EXPECT_FALSE(Power::FirstGuid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635").has_value());
    EXPECT_FALSE(Power::FirstGuid("Sin planes").has_value());
}

TEST(PowerParse, OnlyWholeGuidsAndAliasesAreSchemeArguments) {
    // Both GUIDs and aliases are accepted in either case, as "scheme_max" and "SCHEME_MIN" show.
    for (const char* good : {"381b4222-f694-41f0-9685-ff5bb260df2e", "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C",
                             "SCHEME_BALANCED", "scheme_max", "SCHEME_MIN"})
        EXPECT_TRUE(Power::IsSchemeArgument(good)) << good;
    // The match covers the whole text, so a leading space, braces or anything after the GUID is
    // enough to refuse it. SCHEME_CURRENT looks like an alias but is not accepted, which is why
    // SetActive runs nothing for it in the simulated tests.
    for (const char* bad : {"", "381b4222-f694-41f0-9685-ff5bb260df2e & calc", " 381b4222-f694-41f0-9685-ff5bb260df2e",
                            "381b4222-f694-41f0-9685-ff5bb260df2", "{381b4222-f694-41f0-9685-ff5bb260df2e}",
                            "SCHEME_CURRENT", "/setactive"})
        EXPECT_FALSE(Power::IsSchemeArgument(bad)) << bad;
}

}  // namespace
