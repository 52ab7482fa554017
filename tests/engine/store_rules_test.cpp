// The text rules of the saved-original stores, on fixtures: reading powercfg's
// and bcdedit's output, normalising boot values, and the checks that keep
// outside text off the system tools' command lines.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/bcd.h"
#include "core/engine/power_options.h"
#include "core/engine/scheduled_tasks.h"

namespace {

namespace Bcd = kz::Bcd;
namespace PowerOptions = kz::PowerOptions;

// Checks the pure text rules that the stores rely on, with fixed strings and no simulated machine.
// One group reads tool output: numbers and GUIDs from powercfg, names and values from bcdedit. The
// other decides which outside text may become part of a command line, and turns away anything that
// does not match as a whole. Much of the sample output is in Spanish, because the readers go by
// the shape and position of the text and not by its labels.
TEST(PowerOptionsRules, AcIndexIsTheSecondToLastHexNumber) {
    // Of five numbers the fourth is taken, 0x00000003, whatever comes before it.
    EXPECT_EQ(PowerOptions::ParseAcIndex("0x00000000 0x00000064 0x00000001 0x00000003 0x00000002"), 3);
    const std::string block =
        "GUID del plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado)\r\n"
        "  GUID del subgrupo: 54533251-82be-4824-96c1-47b60b740d00  (Administración de energía del procesador)\r\n"
        "    GUID de configuración de energía: be337238-0d82-4146-a960-4f3749d470c7  (Modo de aumento)\r\n"
        "      Índice de configuración posible: 000\r\n"
        "      Nombre descriptivo de configuración posible: Deshabilitado\r\n"
        "      Índice de configuración posible: 001\r\n"
        "      Nombre descriptivo de configuración posible: Habilitado\r\n"
        "    Índice de configuración de corriente alterna actual: 0x00000002\r\n"
        "    Índice de configuración de corriente continua actual: 0x00000001\r\n";
    // The possible indexes 000 and 001 and the GUIDs have no 0x prefix, so only two numbers count.
    // The second to last is the mains value 2, and the last is the battery value 1.
    EXPECT_EQ(PowerOptions::ParseAcIndex(block), 2);
    // 0x80000000 and above come out negative.
    EXPECT_EQ(PowerOptions::ParseAcIndex("0xFFFFFFFF 0x00000000"), -1);
    // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold, so it wraps to the
    // lowest one.
    EXPECT_EQ(PowerOptions::ParseAcIndex("0x80000000 0x00000000"), INT32_MIN);
    // A lone number has none before it, so there is no answer instead of a battery value passed
    // off as the mains one.
    EXPECT_FALSE(PowerOptions::ParseAcIndex("0x00000005").has_value());
    EXPECT_FALSE(PowerOptions::ParseAcIndex("").has_value());
    EXPECT_FALSE(PowerOptions::ParseAcIndex("0x5 0x6").has_value());  // needs eight digits
}

TEST(PowerOptionsRules, FirstGuidIsWordBoundedAndLowerCased) {
    EXPECT_EQ(PowerOptions::FirstGuid("GUID del plan de energía: 381B4222-F694-41F0-9685-FF5BB260DF2E  (Equilibrado)"),
              "381b4222-f694-41f0-9685-ff5bb260df2e");
    // With two GUIDs in the text, the earlier one wins.
    EXPECT_EQ(PowerOptions::FirstGuid("a 11111111-2222-3333-4444-555555555555 b 66666666-7777-8888-9999-000000000000"),
              "11111111-2222-3333-4444-555555555555");
    // A letter just before the GUID or a digit just after it makes it part of a longer word, so it
    // does not count.
    EXPECT_FALSE(PowerOptions::FirstGuid("x381b4222-f694-41f0-9685-ff5bb260df2e").has_value());
    EXPECT_FALSE(PowerOptions::FirstGuid("381b4222-f694-41f0-9685-ff5bb260df2e1").has_value());
    EXPECT_FALSE(PowerOptions::FirstGuid("sin plan").has_value());
}

TEST(PowerOptionsRules, OnlyAWholeBareGuidIsCanonical) {
    EXPECT_EQ(PowerOptions::CanonicalGuid("381B4222-F694-41F0-9685-FF5BB260DF2E"),
              "381b4222-f694-41f0-9685-ff5bb260df2e");
    // FirstGuid searches inside a text, while this check wants the GUID and nothing else. Braces,
    // a leading space, a trailing newline, missing dashes, the non-hex letter g and an alias name
    // all fail.
    for (const char* bad :
         {"", "{381b4222-f694-41f0-9685-ff5bb260df2e}", " 381b4222-f694-41f0-9685-ff5bb260df2e",
          "381b4222-f694-41f0-9685-ff5bb260df2e\n", "381b4222-f694-41f0-9685-ff5bb260df2e & calc",
          "381b4222f69441f09685ff5bb260df2e", "381b4222-f694-41f0-9685-ff5bb260df2g", "SCHEME_CURRENT"})
        EXPECT_FALSE(PowerOptions::CanonicalGuid(bad).has_value()) << bad;
}

// Yes and no words in English and Spanish, as well as on, off, true and false, fold to one pair,
// so values can be compared whatever language bcdedit prints. The capital Í counts as well, which
// plain ASCII lower-casing would miss. Other values are only lowered in case, and empty text stays
// empty.
TEST(BcdRules, NormalizeFoldsTheYesAndNoWords) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Sí", "yes"},      {"SÍ", "yes"},
        {"si", "yes"},      {"Yes", "yes"},
        {"ON", "yes"},      {"true", "yes"},
        {"No", "no"},       {"OFF", "no"},
        {"False", "no"},    {"Enhanced", "enhanced"},
        {"OptIn", "optin"}, {"0x15000075", "0x15000075"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Bcd::Normalize(c.in), c.out) << c.in;
}

TEST(BcdRules, ParseReadsNameAndValuePerLine) {
    const std::string out =
        "\r\n"
        "Cargador de arranque de Windows\r\n"
        "-------------------------------\r\n"
        "identificador           {current}\r\n"
        "description             Windows 11\r\n"
        "recoveryenabled         Sí\r\n"
        "  nx                    OptIn   \r\n"
        "nx                      AlwaysOff\r\n"
        "solo\r\n";
    Bcd::Elements e = Bcd::Parse(out);
    EXPECT_EQ(e["identificador"], "{current}");
    // The value runs to the end of the line, so the space inside it is kept.
    EXPECT_EQ(e["description"], "Windows 11");
    EXPECT_EQ(e["RecoveryEnabled"], "Sí");  // names without regard to case
    EXPECT_EQ(e.at("NX"), "AlwaysOff");     // a later line wins
    // A line with a single word has no value and gives no entry; the dashed rule under the heading
    // is dropped for the same reason.
    EXPECT_FALSE(e.contains("solo"));
    EXPECT_FALSE(e.contains("-------------------------------"));
    EXPECT_TRUE(Bcd::Parse("").empty());
}

TEST(BcdRules, OnlyPlainTokensReachBcdEdit) {
    // Letters, digits, braces, dots, underscores and dashes pass, which covers element names,
    // numbers and identifiers such as {current}.
    for (const char* ok : {"yes", "no", "disabledynamictick", "{current}", "0x15000075", "Enhanced", "a.b_c-d"})
        EXPECT_TRUE(Bcd::IsPlainToken(ok)) << ok;
    // Spaces, quotes, shell characters, backslashes, equals signs and accented letters fail, and
    // so does empty text. The trailing newline shows that the whole text has to match, not just
    // its start.
    for (const char* bad :
         {"", "yes no", "yes&calc", "a\"b", "Sí", "a|b", "%PATH%", "a;b", "\\WINDOWS", "partition=C:", "yes\n", "^"})
        EXPECT_FALSE(Bcd::IsPlainToken(bad)) << bad;
}

TEST(ScheduledTasksRules, APathWithAQuoteIsRefused) {
    EXPECT_TRUE(kz::ScheduledTasks::IsAcceptedPath("\\Microsoft\\Windows\\Application Experience\\MareBackup"));
    // The rule is looser than the one for boot tokens: spaces, accents and & are fine inside a
    // quoted argument, while a quote, a line break or empty text is refused.
    EXPECT_TRUE(kz::ScheduledTasks::IsAcceptedPath("\\Tarea con ñ & símbolos"));
    for (const char* bad : {"", "\\Tarea\" /Delete /F \"", "\\a\nb", "\\a\rb"})
        EXPECT_FALSE(kz::ScheduledTasks::IsAcceptedPath(bad)) << bad;
    // A refused path reads as not disabled without running anything.
    EXPECT_FALSE(kz::ScheduledTasks::IsDisabled("\\Tarea\" /Delete /F \""));
}

}  // namespace
