// The maintenance task's command lines and what schtasks says about it.
#include <gtest/gtest.h>

#include "core/tools/scheduler.h"

namespace {

namespace detail = kz::Scheduler::detail;

// Checks the text side of the scheduler without starting schtasks. Validate returns an error text
// or nothing for a frequency, time and weekday, and CreateArguments turns such values into the
// command line. ParseStatus reads the tool's answer to a query, and LastLine picks the error to
// show from its output.
TEST(Scheduler, RefusesBadFrequencyTimeAndWeekdayBeforeRunning) {
    struct Case {
        const char* frequency;
        const char* time;
        const char* weekday;
        const char* error;  // nullptr: accepted
    };
    // The time is checked for shape only, two ASCII digits on each side of a colon, so 25:99
    // passes. ONLOGON needs a well-formed time too, though its command line leaves it out. The
    // weekday must match exactly, or a text such as "SUN /RU SYSTEM" would add switches of its own
    // to the command.
    const Case cases[] = {
        {"DAILY", "03:00", "", nullptr},
        {"WEEKLY", "12:00", "SUN", nullptr},
        {"ONLOGON", "00:00", "", nullptr},
        {"WEEKLY", "25:99", "MON", nullptr},  // schtasks itself refuses it
        {"daily", "03:00", "", "Frecuencia no válida"},
        {"HOURLY", "03:00", "", "Frecuencia no válida"},
        {"DAILY", "12:5", "", "Hora no válida (HH:MM)"},
        {"DAILY", "1200 ", "", "Hora no válida (HH:MM)"},
        {"DAILY", "ab:cd", "", "Hora no válida (HH:MM)"},
        {"ONLOGON", "1:00", "", "Hora no válida (HH:MM)"},
        {"DAILY", "\xd9\xa1\xd9\xa2:00", "", "Hora no válida (HH:MM)"},  // Arabic-Indic digits
        {"WEEKLY", "12:00", "sun", "Día de la semana no válido"},
        {"WEEKLY", "12:00", "SUN /RU SYSTEM", "Día de la semana no válido"},
        {"WEEKLY", "12:00", "", "Día de la semana no válido"},
    };
    for (const auto& c : cases) {
        auto error = detail::Validate(c.frequency, c.time, c.weekday);
        if (c.error) {
            // ASSERT, because the next line reads through the optional.
            ASSERT_TRUE(error) << c.frequency << " " << c.time << " " << c.weekday;
            EXPECT_EQ(*error, c.error);
        } else {
            EXPECT_FALSE(error) << c.frequency << " " << c.time << " " << c.weekday;
        }
    }
}

TEST(Scheduler, BuildsTheCreateCommandLine) {
    // The escaped quotes wrap only the program's path inside /TR, so a path with spaces stays one
    // word and the argument stays outside it.
    EXPECT_EQ(detail::CreateArguments("WEEKLY", "12:00", "SUN", "C:\\Apps\\KorvaneZorariviv.exe"),
              "/Create /F /TN \"KORVANE\\Mantenimiento\" /TR \"\\\"C:\\Apps\\KorvaneZorariviv.exe\\\" "
              "--mantenimiento\" /SC WEEKLY /RL LIMITED /ST 12:00 /D SUN");
    // A weekday is passed here too, but /D is written only for WEEKLY; ONLOGON below also drops
    // /ST.
    EXPECT_EQ(detail::CreateArguments("DAILY", "03:30", "SUN", "C:\\A.exe"),
              "/Create /F /TN \"KORVANE\\Mantenimiento\" /TR \"\\\"C:\\A.exe\\\" --mantenimiento\" /SC DAILY "
              "/RL LIMITED /ST 03:30");
    EXPECT_EQ(detail::CreateArguments("ONLOGON", "03:30", "SUN", "C:\\A.exe"),
              "/Create /F /TN \"KORVANE\\Mantenimiento\" /TR \"\\\"C:\\A.exe\\\" --mantenimiento\" /SC ONLOGON "
              "/RL LIMITED");
}

TEST(Scheduler, ReadsTheStatusInSpanishEnglishOrNeither) {
    // Lines split at the first colon, so the times keep theirs. The result label comes twice and
    // the first value, 0, wins over 99.
    const char* spanish =
        "\r\nCarpeta: \\KORVANE\r\nNombre de host:                 PC\r\nNombre de tarea:                "
        "\\KORVANE\\Mantenimiento\r\nHora próxima ejecución:         03/12/2024 3:00:00\r\n"
        "Última hora de ejecución:       02/12/2024 3:00:01\r\nÚltimo resultado:               0\r\n"
        "Tipo de programación:           Diariamente\r\nÚltimo resultado:               99\r\n";
    auto s = detail::ParseStatus(spanish);
    EXPECT_EQ(s, (kz::TaskStatus{true, "Diariamente", "03/12/2024 3:00:00", "02/12/2024 3:00:01", "0"}));

    const char* english =
        "HostName:      PC\nTaskName:      \\KORVANE\\Mantenimiento\nNext Run Time: 12/3/2024 3:00:00 AM\n"
        "Last Run Time: N/A\nLast Result:   267011\nSchedule Type: Weekly\nComment:       x: y\n";
    EXPECT_EQ(detail::ParseStatus(english), (kz::TaskStatus{true, "Weekly", "12/3/2024 3:00:00 AM", "N/A", "267011"}));

    // Unknown labels leave the fields empty, and a line with no label is passed over. Exists is
    // still true, so a system in another language shows the task without its details.
    const char* german = "Nächste Laufzeit: 03.12.2024\nLetztes Ergebnis: 0\n: leer\n";
    EXPECT_EQ(detail::ParseStatus(german), (kz::TaskStatus{true, "", "", "", ""}));
    EXPECT_EQ(detail::ParseStatus("Schedule Type:\n"), (kz::TaskStatus{true, "", "", "", ""}));
}

TEST(Scheduler, ErrorTextIsTheLastLineOfWhatTheToolPrinted) {
    EXPECT_EQ(detail::LastLine("", "ERROR: Acceso denegado.\r\n"), "ERROR: Acceso denegado.");
    // The error output is read after the normal output, and blank lines at the end are skipped, so
    // "ERROR: dos" wins over both the warning and "ERROR: uno". With nothing but blanks the result
    // is empty.
    EXPECT_EQ(detail::LastLine("ADVERTENCIA: x\r\n", "ERROR: uno\r\nERROR: dos\r\n  "), "ERROR: dos");
    EXPECT_EQ(detail::LastLine(" \r\n", ""), "");
}

}  // namespace
