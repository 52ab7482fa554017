// Restore points without a real System Restore: a fake PowerShell runner gives
// the outputs Windows prints (one object, a list, nothing, broken text, errors
// and warnings), a hand-driven clock dates the points. Covers the reading of
// the listing, the display date, the cleaning of descriptions before they
// enter the script, the outcomes of creation, the 24-hour rule and the
// explanations of PowerShell's errors.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/restore_points.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace {

using kz::CommandResult;
using kz::RestorePoint;
namespace RP = kz::RestorePoints;
using namespace std::chrono_literals;

// One run of the fake. The script is kept as an own string because the runner receives only a
// view, which need not outlive the call.
struct Call {
    std::string script;
    int timeout = 0;
};

// Answers the listing script with `list` and the creation script with
// `create`, and keeps every script it was given.
class FakePowerShell {
public:
    // The defaults describe a machine without points on which a creation succeeds; a test
    // overrides just the answer it is about.
    CommandResult list{0, "", ""};
    CommandResult create{0, "OK\r\n", ""};
    std::vector<Call> calls;
    std::vector<std::string> opened;

    // Both lambdas capture this, so the object must outlive the seam and stay where it is. In
    // exchange, a test can change list or create after the seam is installed and the next call
    // sees the new answer.
    RP::Seam Seam() {
        RP::Seam seam;
        seam.PowerShell = [this](std::string_view script, int timeout) {
            calls.push_back({std::string(script), timeout});
            // Only the exact listing script gets the list answer; any other text is answered as a
            // creation. Tests that care about the script therefore check calls as well.
            return script == RP::kListScript ? list : create;
        };
        // Nothing is started; the target is only noted down.
        seam.Open = [this](std::string_view target) { opened.emplace_back(target); };
        return seam;
    }

    // True if a creation was attempted since calls was last cleared, whatever its outcome. Loops
    // and tests with several steps must clear calls in between.
    bool RanCheckpoint() const {
        for (const Call& c : calls)
            if (c.script.starts_with("Checkpoint-Computer")) return true;
        return false;
    }
};

// Members are built in the order of declaration and destroyed in reverse. fake_ has to stand
// before seam_, which takes lambdas pointing into it; swapped, the seam would be made from an
// object not yet built.
class RestorePointsTest : public ::testing::Test {
protected:
    kz::ScopedCulture culture_{"es-ES"};
    FakePowerShell fake_;
    RP::ScopedSeam seam_{fake_.Seam()};
};

// ---------------------------------------------------------------- listing

struct ParseCase {
    // Printed when the case fails, since the raw output alone would hardly tell which case it was.
    const char* name;
    std::string output;
    // In the order ParseList() must return, which is highest sequence first and not the order of
    // the output.
    std::vector<RestorePoint> expected;
};

TEST(RestorePointsParse, OutputForms) {
    // Elements are read in turn until one is unusable; those before it are kept and sorted, those
    // after it are lost. So 1, 8, "raro", 9 gives 8, 1, and 4294967296 (2 to the 32nd) ends the
    // reading after 2. Text that is not valid JSON as a whole gives nothing, even if its first
    // element is complete. Missing or null members are no error: they become 0 or an empty text.
    const std::vector<ParseCase> cases = {
        {"empty", "", {}},
        {"white space", " \r\n\t ", {}},
        {"null document", "null\r\n", {}},
        {"one point prints an object",
         R"({"SequenceNumber":7,"Description":"Instalado X","CreationTime":"20240305143012.123456+060"})"
         "\r\n",
         {{7, "Instalado X", "20240305143012.123456+060"}}},
        {"several points newest first",
         R"([{"SequenceNumber":3,"Description":"a","CreationTime":"20240101000000.000000+060"},)"
         R"({"SequenceNumber":12,"Description":"b","CreationTime":"20240201000000.000000+060"},)"
         R"({"SequenceNumber":5,"Description":"c","CreationTime":"20240115000000.000000+060"}])",
         {{12, "b", "20240201000000.000000+060"},
          {5, "c", "20240115000000.000000+060"},
          {3, "a", "20240101000000.000000+060"}}},
        {"missing and null members",
         R"([{},{"SequenceNumber":2,"Description":null,"CreationTime":null}])",
         {{2, "", ""}, {0, "", ""}}},
        {"creation time that is not a text keeps its JSON text",
         R"({"SequenceNumber":1,"CreationTime":20240305})",
         {{1, "", "20240305"}}},
        {"equal sequences keep their order",
         R"([{"SequenceNumber":4,"Description":"first"},{"SequenceNumber":4,"Description":"second"}])",
         {{4, "first", ""}, {4, "second", ""}}},
        {"escaped characters of ConvertTo-Json",
         R"({"SequenceNumber":1,"Description":"Instalado \u003cPrograma\u003e \u0026 más"})",
         {{1, "Instalado <Programa> & más", ""}}},
        {"byte-order mark", "\xEF\xBB\xBF{\"SequenceNumber\":9}", {{9, "", ""}}},
        {"malformed JSON", R"([{"SequenceNumber":1},{"SequenceNumber":)", {}},
        {"text that is not JSON", "Get-ComputerRestorePoint : algo salió mal", {}},
        {"a scalar document", "42", {}},
        {"an element that is not an object ends the reading",
         R"([{"SequenceNumber":1},{"SequenceNumber":8},"raro",{"SequenceNumber":9}])",
         {{8, "", ""}, {1, "", ""}}},
        {"a sequence beyond 32 bits ends the reading",
         R"([{"SequenceNumber":2},{"SequenceNumber":4294967296},{"SequenceNumber":3}])",
         {{2, "", ""}}},
        {"a description that is not a text ends the reading",
         R"([{"SequenceNumber":2},{"SequenceNumber":3,"Description":{"x":1}}])",
         {{2, "", ""}}},
    };
    // EXPECT and not ASSERT, so one failing form does not hide the ones after it.
    for (const ParseCase& c : cases) {
        EXPECT_EQ(RP::ParseList(c.output), c.expected) << c.name;
    }
}

TEST_F(RestorePointsTest, ListRunsTheScriptAndSortsNewestFirst) {
    // Printed in ascending order, so finding sequence 2 at the front shows that List() sorted.
    fake_.list = {0, R"([{"SequenceNumber":1,"Description":"a"},{"SequenceNumber":2,"Description":"b"}])", ""};
    const kz::RestorePointList listed = RP::List();
    EXPECT_FALSE(listed.Error.has_value());
    ASSERT_EQ(listed.Points.size(), 2u);
    EXPECT_EQ(listed.Points[0].Sequence, 2);
    ASSERT_EQ(fake_.calls.size(), 1u);
    // Spelled out instead of compared with RP::kListScript: the fake answers by that constant, so
    // only this literal notices a change to the command itself.
    EXPECT_EQ(fake_.calls[0].script,
              "Get-ComputerRestorePoint | Select-Object SequenceNumber, Description, CreationTime | ConvertTo-Json "
              "-Compress");
    EXPECT_EQ(fake_.calls[0].timeout, 40);
}

TEST_F(RestorePointsTest, ListFailureGivesNoPointsAndTheExplanation) {
    // The output is a readable point on purpose: with a failing exit code List() must ignore it
    // and return only the explanation.
    fake_.list = {1, R"([{"SequenceNumber":1}])", "Get-ComputerRestorePoint : Acceso denegado.\r\nEn línea: 1\r\n"};
    kz::RestorePointList listed = RP::List();
    EXPECT_TRUE(listed.Points.empty());
    EXPECT_EQ(listed.Error, std::string(RP::kAdminMessage));

    // A run that never finished carries its reason as the error text. It matches no known cause,
    // so the reason appears in parentheses after the generic sentence.
    fake_.list = CommandResult::Failed("timeout");
    listed = RP::List();
    EXPECT_TRUE(listed.Points.empty());
    EXPECT_EQ(listed.Error, "Windows no pudo completar la operación. (timeout)");
}

TEST_F(RestorePointsTest, ListOfNothingIsNoError) {
    // The same empty output with a failing exit code would be an error; it is the code 0 that
    // makes this "no points".
    fake_.list = {0, "", ""};
    const kz::RestorePointList listed = RP::List();
    EXPECT_TRUE(listed.Points.empty());
    EXPECT_FALSE(listed.Error.has_value());
}

// ----------------------------------------------------------- display date

TEST(RestorePointRecord, CreatedDisplay) {
    struct Case {
        std::string created;
        std::string display;
    };
    // The date is shown only if the first twelve characters are all digits, read as yyyyMMddHHmm;
    // otherwise the text comes back unchanged. The digits are moved, not converted: 2024 03 05 14
    // 30 becomes 05/03/2024 14:30, and Arabic-Indic digits stay Arabic-Indic. A digit outside the
    // BMP takes two UTF-16 units, neither of which counts as a digit, so that text is left as it
    // is.
    const std::vector<Case> cases = {
        {"20240305143012.123456+060", "05/03/2024 14:30"},
        {"202403051430", "05/03/2024 14:30"},
        {"pending", "pending"},
        {"", ""},
        {"20240305143", "20240305143"},                                // eleven digits
        {"2024030514x0.000000+060", "2024030514x0.000000+060"},        // a letter among the twelve
        {" 20240305143012", " 20240305143012"},                        // not at the start
        {"٢٠٢٤٠٣٠٥١٤٣٠٠٠", "٠٥/٠٣/٢٠٢٤ ١٤:٣٠"},                        // Arabic-Indic digits are digits
        {"２０２４０３０５１４３０", "０５/０３/２０２４ １４:３０"},  // so are the full-width ones
        {"\xF0\x9D\x9F\x8E"
         "20240305143012",
         "\xF0\x9D\x9F\x8E"
         "20240305143012"},  // a digit outside the BMP
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the commas inside the braces from being taken for separators
        // of macro arguments.
        EXPECT_EQ((RestorePoint{1, "x", c.created}.CreatedDisplay()), c.display) << c.created;
    }
}

TEST(RestorePointRecord, PrintedFormAndEquality) {
    const RestorePoint p{3, "Antes de X", "20240305143012.000000+060"};
    // The printed form includes the computed display date next to the raw stamp it comes from.
    EXPECT_EQ(p.ToString(),
              "RestorePoint { Sequence = 3, Description = Antes de X, Created = 20240305143012.000000+060, "
              "CreatedDisplay = 05/03/2024 14:30 }");
    EXPECT_EQ(p, (RestorePoint{3, "Antes de X", "20240305143012.000000+060"}));
    // Only the offset differs, and both points would display the same date: equality looks at the
    // raw stamp, not at the display.
    EXPECT_NE(p, (RestorePoint{3, "Antes de X", "20240305143012.000000+000"}));
}

// ----------------------------------------------------------- descriptions

TEST(RestorePointsDescription, Cleaning) {
    struct Case {
        std::string raw;
        std::string cleaned;
    };
    // Two different letters make the cut visible: sixty characters are fifty a and the first ten
    // b.
    const std::string hundred = std::string(50, 'a') + std::string(50, 'b');
    // What stays is letters and decimal digits of any script, the space and the marks _ . and -;
    // the rest is removed, not replaced, so line breaks vanish and words can join, as in
    // "xStart-Process calc". A result with no characters falls back to KORVANE. One made of spaces
    // does not: the last case loses its numbers and commas and keeps its two spaces, untrimmed.
    const std::vector<Case> cases = {
        {"a'b; Remove-Item", "ab Remove-Item"},
        {"'\";$()|&`<>!%'", "KORVANE"},
        {"", "KORVANE"},
        {"‘’‚‛", "KORVANE"},  // the typographic quotes PowerShell also takes for quotes
        {hundred, std::string(50, 'a') + std::string(10, 'b')},
        {"KORVANE antes de ajustes riesgosos", "KORVANE antes de ajustes riesgosos"},
        {"Ñandú_2.0-beta", "Ñandú_2.0-beta"},
        {"x\r\n$(Start-Process calc)", "xStart-Process calc"},
        {"Контроль 日本語 ٣", "Контроль 日本語 ٣"},  // letters and digits of any script
        {"juego 🎮 listo", "juego  listo"},           // a symbol is neither
        {"ab\xFF\xFE"
         "cd",
         "abcd"},           // bytes that are not UTF-8
        {"², ½, Ⅻ", "  "},  // numbers that are not decimal digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RP::CleanDescription(c.raw), c.cleaned) << c.raw;
    }
    // Characters count as UTF-16 units do: a letter outside the basic plane
    // is two halves that are not letters, and goes.
    const std::string math = "\xF0\x9D\x90\x80";  // U+1D400, a letter
    // Both halves of the letter are dropped, so no broken half is left between a and b.
    EXPECT_EQ(RP::CleanDescription("a" + math + "b"), "ab");
    // The limit itself: sixty characters fit and the sixty-first is cut.
    EXPECT_EQ(RP::CleanDescription(std::string(60, 'a') + "b"), std::string(60, 'a'));
}

TEST_F(RestorePointsTest, CreateSendsTheCleanedDescriptionAndLogsIt) {
    std::error_code ec;
    // Removes what earlier tests logged, so a line found below comes from this call. With the
    // error code passed in, a file that does not exist raises nothing.
    std::filesystem::remove(kz::Paths::LogFile(), ec);
    EXPECT_EQ(RP::Create("a'b; Remove-Item"), std::nullopt);
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].script,
              "Checkpoint-Computer -Description 'ab Remove-Item' -RestorePointType MODIFY_SETTINGS -ErrorAction "
              "Stop; 'OK'");
    EXPECT_EQ(fake_.calls[0].timeout, 300);
    const std::string log = kz::test::ReadBytes(kz::Paths::LogFile());
    // The search starts at the closing bracket, so what precedes it on the line does not matter,
    // and ends with the line break, so nothing may follow the cleaned description.
    EXPECT_NE(log.find("] Punto de restauración creado: ab Remove-Item\n"), std::string::npos) << log;
}

TEST_F(RestorePointsTest, CreateOutcomes) {
    const std::string refusal(RP::kFrequencyRefusal);
    // Carries the 1440 that marks a refusal; joined with "OK\r\n" below, it looks like a success
    // to a check that reads only the exit code and the OK.
    const std::string warning =
        "ADVERTENCIA: No se puede crear un nuevo punto de restauración del sistema porque ya se creó uno en los "
        "últimos 1440 minutos.\r\n";
    struct Case {
        const char* name;
        CommandResult result;
        std::optional<std::string> expected;
    };
    // The refusal is looked for first, in output and error alike and whatever the letter case, so
    // it wins over an OK. Then success needs both exit code 0 and an OK in capitals; text on the
    // error channel does not spoil it. What remains is explained from the error text, and exit
    // code 0 without OK and without text ends as the generic failure.
    const std::vector<Case> cases = {
        {"created", {0, "OK\r\n", ""}, std::nullopt},
        {"created with other lines around", {0, "\r\nOK\r\n", "algo en el canal de error"}, std::nullopt},
        {"exit 0 without OK", {0, "", ""}, std::string(RP::kGenericFailure)},
        {"OK in lower case is not OK", {0, "ok\r\n", ""}, std::string(RP::kGenericFailure)},
        {"OK with a failing exit code",
         {1, "OK\r\n", "Checkpoint-Computer : fallo raro\r\n"},
         "Windows no pudo completar la operación. (Checkpoint-Computer : fallo raro)"},
        {"refused in the error text (1440)", {1, "", "A new system restore point ... past 1440 minutes."}, refusal},
        {"refused in the error text (Frequency)", {1, "", "The restore point creation FREQUENCY ..."}, refusal},
        {"refused in the error text (frecuencia)", {1, "", "Frecuencia de creación ..."}, refusal},
        // Windows only warns and the script still prints OK: nothing was made.
        {"refused by a warning on standard output", {0, warning + "OK\r\n", ""}, refusal},
        {"access denied", {1, "", "Checkpoint-Computer : Acceso denegado.\r\n"}, std::string(RP::kAdminMessage)},
        {"protection off",
         {1, "",
          "Checkpoint-Computer : No se puede iniciar el servicio, ya sea porque está deshabilitado o porque no tiene "
          "dispositivos habilitados asociados a él.\r\n"},
         std::string(RP::kProtectionOffMessage)},
        {"time-out", CommandResult::Failed("timeout"), "Windows no pudo completar la operación. (timeout)"},
    };
    for (const Case& c : cases) {
        // The seam was installed before the loop, yet it returns this new result, because it reads
        // the member at each call.
        fake_.create = c.result;
        EXPECT_EQ(RP::Create("prueba"), c.expected) << c.name;
    }
}

// PowerShell's error text repeats the failing line with the description in
// it; a description that mentions 1440 or a frequency is no refusal.
TEST_F(RestorePointsTest, TheEchoedDescriptionIsNotTakenForTheRefusal) {
    // The echoed line contains both "1440" and "frecuencia", and PowerShell cuts it short, so the
    // whole script cannot simply be searched for and removed. The real cause is the first line,
    // access denied.
    const std::string echoed =
        "Checkpoint-Computer : Acceso denegado.\r\n"
        "At line:1 char:1\r\n"
        "+ Checkpoint-Computer -Description 'Antes de 1440p con frecuencia alta' -RestorePointType MODIF ...\r\n"
        "+ ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";
    fake_.create = {1, "", echoed};
    // Must be called with the description that stands in the echo, because Create() leaves its own
    // description out of the text before looking for the refusal.
    EXPECT_EQ(RP::Create("Antes de 1440p con frecuencia alta"), std::string(RP::kAdminMessage));
    // The description quoted elsewhere than in the echo is left out too.
    fake_.create = {1, "", "No se pudo crear 'Juego 1440p': el servicio está deshabilitado.\r\n"};
    // Without the description the remaining text has no 1440, only "deshabilitado", which points
    // to the protection being off.
    EXPECT_EQ(RP::Create("Juego 1440p"), std::string(RP::kProtectionOffMessage));
    // Windows' own refusal still counts with such a description.
    fake_.create = {1, "", echoed + "A new system restore point ... within the past 1440 minutes.\r\n"};
    // This time a 1440 stands outside the description. The text also says access denied, so the
    // case shows too that the refusal is tested before the explanations.
    EXPECT_EQ(RP::Create("Antes de 1440p con frecuencia alta"), std::string(RP::kFrequencyRefusal));
}

// ------------------------------------------------------- the 24-hour rule

class EnsureRecentTest : public RestorePointsTest {
protected:
    // 2024-03-05 14:30:00 local time (UTC+1).
    kz::ScopedManualClock clock_{kz::DateTime::FromUtc({2024, 3, 5, 13, 30, 0, 0}), 1h};

    // Builds the stamp of a point made the given time before the manual clock's now. With the
    // clock at 14:30 local time, 25h gives 20240304133000.482000+060. A negative age gives a stamp
    // in the future.
    static std::string WmiAgo(std::chrono::minutes age) {
        const kz::LocalDateTime local = kz::Clock::ToLocal(kz::Clock::Now() - age);
        // The suffix is fixed: its +060 agrees with the one-hour offset of clock_ and would have
        // to change with it.
        return kz::DateTime::Format(local, "yyyyMMddHHmmss") + ".482000+060";
    }
    // Makes the listing hold two points, with the given stamp on the higher sequence and an old
    // one from 2020 printed first. The stamp goes into the JSON as it is, so it must not contain
    // quotes or backslashes.
    void Newest(const std::string& created) {
        fake_.list = {0,
                      R"([{"SequenceNumber":1,"Description":"viejo","CreationTime":"20200101000000.000000+060"},)"
                      R"({"SequenceNumber":2,"Description":"nuevo","CreationTime":")" +
                          created + R"("}])",
                      ""};
    }
};

TEST_F(EnsureRecentTest, RecentPointMeansNothingIsCreated) {
    // 23 h 59 min is the last full minute under the limit. The age of -90 minutes is a point dated
    // in the future, as after the clock was set back; it counts as recent.
    for (std::chrono::minutes age : std::vector<std::chrono::minutes>{23h, 23h + 59min, 0min, -90min}) {
        // The fake lives through the whole loop; without this, a checkpoint from one age would be
        // blamed on the next.
        fake_.calls.clear();
        Newest(WmiAgo(age));
        EXPECT_EQ(RP::EnsureRecent(), std::nullopt) << age.count();
        EXPECT_FALSE(fake_.RanCheckpoint()) << age.count();
    }
}

TEST_F(EnsureRecentTest, OldOrUnreadablePointMeansANewOne) {
    // Exactly 24 hours is already old. The fraction .482 in the stamp must not count, since it
    // would make that age slightly less than 24 hours. The other four cannot be read as a date
    // (too short, empty, month 13, plain text) and are treated like an old point: one too many is
    // made rather than none.
    const std::vector<std::string> created = {
        WmiAgo(25h), WmiAgo(24h), "2024030514", "", "20241305143000.000000+060", "pending of date"};
    for (const std::string& c : created) {
        fake_.calls.clear();
        Newest(c);
        EXPECT_EQ(RP::EnsureRecent(), std::nullopt) << c;
        // The listing and then the creation. ASSERT, because the next line reads the second call.
        ASSERT_EQ(fake_.calls.size(), 2u) << c;
        EXPECT_EQ(fake_.calls[1].script, RP::CreateScript("KORVANE antes de ajustes riesgosos")) << c;
    }
}

TEST_F(EnsureRecentTest, TheHighestSequenceDecidesNotTheOrderPrinted) {
    // Sequence 9 is 30 hours old and sequence 4 only one hour. Going by the latest date would find
    // a recent point and create nothing; going by the highest sequence finds an old one and
    // creates.
    fake_.list = {0,
                  R"([{"SequenceNumber":9,"CreationTime":")" + WmiAgo(30h) +
                      R"("},{"SequenceNumber":4,"CreationTime":")" + WmiAgo(1h) + R"("}])",
                  ""};
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    EXPECT_TRUE(fake_.RanCheckpoint());
}

TEST_F(EnsureRecentTest, NoPointsOrAFailedListingMeansANewOne) {
    fake_.list = {0, "", ""};
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    EXPECT_TRUE(fake_.RanCheckpoint());

    // Needed for the second half to mean something: the creation above would already make
    // RanCheckpoint() true.
    fake_.calls.clear();
    // The error of the listing is not returned: EnsureRecent() goes on to create, and the outcome
    // of the creation decides.
    fake_.list = {1, "", "Get-ComputerRestorePoint : error\r\n"};
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    EXPECT_TRUE(fake_.RanCheckpoint());
}

TEST_F(EnsureRecentTest, RefusalCountsAsSuccessOtherErrorsDoNot) {
    // Two days old, so each of the four calls below gets as far as the creation, whose answer is
    // what varies.
    Newest(WmiAgo(48h));
    // A refusal means that Windows already has a point within its own window, which serves the
    // purpose. It counts in both forms: as an error here, and as a warning with exit code 0 next.
    fake_.create = {1, "", "... within the past 1440 minutes ..."};
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    fake_.create = {0, "ADVERTENCIA: ... 1440 minutos ...\r\nOK\r\n", ""};
    EXPECT_EQ(RP::EnsureRecent(), std::nullopt);
    // These two causes leave the user without a recent point, so their message has to come
    // through.
    fake_.create = {1, "", "Checkpoint-Computer : Acceso denegado.\r\n"};
    EXPECT_EQ(RP::EnsureRecent(), std::string(RP::kAdminMessage));
    fake_.create = {1, "", "Checkpoint-Computer : servicio deshabilitado\r\n"};
    EXPECT_EQ(RP::EnsureRecent(), std::string(RP::kProtectionOffMessage));
}

// ------------------------------------------------------------ explanations

TEST_F(RestorePointsTest, Explain) {
    const std::string generic(RP::kGenericFailure);
    const std::string longLine(300, 'x');
    struct Case {
        std::string error;
        std::string expected;
    };
    // Known causes are looked for in the whole text and in any letter case, access before disabled
    // service, so "access to a disabled thing" asks for elevation. Otherwise the first line that
    // is not blank, trimmed, goes in parentheses after the generic sentence; with no such line the
    // sentence stands alone. The line is cut at 160 UTF-16 units: after 159 letters the emoji
    // would need units 160 and 161, so the half that fits is dropped and 159 remain.
    const std::vector<Case> cases = {
        {"Checkpoint-Computer : Access is denied.\r\nAt line:1 char:1\r\n", std::string(RP::kAdminMessage)},
        {"CHECKPOINT-COMPUTER : ACCESO DENEGADO\r\nEn línea: 1\r\n", std::string(RP::kAdminMessage)},
        {"Se requieren Privilegios de administrador", std::string(RP::kAdminMessage)},
        {"línea uno\r\nAcceso denegado en la segunda", std::string(RP::kAdminMessage)},
        {"The service cannot be started, either because it is disabled", std::string(RP::kProtectionOffMessage)},
        {"El servicio está DESHABILITADO", std::string(RP::kProtectionOffMessage)},
        {"Service Cannot Be Started", std::string(RP::kProtectionOffMessage)},
        {"access to a disabled thing", std::string(RP::kAdminMessage)},  // access is tested first
        {"", generic},
        {" \r\n \t", generic},
        {"  Algo falló  \r\nEn línea: 1 Carácter: 1\r\n", generic + " (Algo falló)"},
        {"\r\n\r\nprimera línea útil\nsegunda", generic + " (primera línea útil)"},
        {longLine + "\r\nmás", generic + " (" + std::string(160, 'x') + ")"},
        {std::string(200, 'e') + "é", generic + " (" + std::string(160, 'e') + ")"},
        {std::string(159, 'e') + "\xF0\x9F\x8E\xAE" + "z", generic + " (" + std::string(159, 'e') + ")"},
    };
    for (const Case& c : cases) {
        // Explain() takes only the error text, so the frequency refusal is not among its answers;
        // Create() tells that one apart itself.
        EXPECT_EQ(RP::Explain(c.error), c.expected) << c.error;
    }
}

TEST_F(RestorePointsTest, OpenSystemRestoreOpensTheWizard) {
    RP::OpenSystemRestore();
    // Comparing the whole vector also checks that the wizard is asked for exactly once.
    EXPECT_EQ(fake_.opened, std::vector<std::string>{"rstrui.exe"});
}

}  // namespace
