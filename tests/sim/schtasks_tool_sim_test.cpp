// The simulated schtasks.exe: /Query in its formats, /Change /Enable and
// /Disable, and the Spanish errors with their exit codes.
#include <gtest/gtest.h>

#include <string>

#include "sim/commands.h"
#include "sim/machine.h"

namespace {

using kz::JsonValue;
using kz::sim::CommandOutput;
using kz::sim::Machine;

// The folder and task names contain spaces, so command lines built from this path must quote it.
const std::string kTask = "\\KzPruebas\\Carpeta de prueba\\Tarea de prueba";
// Seeded below as disabled and without a next run time, which exercises the fallback texts.
const std::string kOther = "\\KzPruebas\\Otra";
const char* const kNotFound = "ERROR: El sistema no puede encontrar el archivo especificado.\r\n";

// Every test starts from the same two tasks, one enabled with all its details and one disabled
// with almost none. Tests send command lines through Schtasks and then look at the text, the exit
// code and, through Enabled, the stored state.
class SchtasksTool : public ::testing::Test {
protected:
    // Reset comes first because the tests change the machine: a task disabled by one test would
    // otherwise still be disabled in the next.
    void SetUp() override {
        Machine::Reset();
        Machine::Write([](JsonValue& doc) {
            doc["tasks"][kTask] =
                JsonValue{{"enabled", true}, {"next_run", "15/05/2024 3:00:00"}, {"author", "Microsoft Corporation"}};
            doc["tasks"][kOther] = JsonValue{{"enabled", false}};
        });
    }

    static CommandOutput Schtasks(const std::string& args) { return kz::sim::Run("schtasks.exe", args); }

    // Reads the stored flag rather than asking /Query, so a command that prints success without
    // changing anything is caught. The at() calls throw on an unknown path instead of inventing an
    // entry.
    static bool Enabled(const std::string& path) {
        return Machine::Read([&](const JsonValue& doc) { return doc.at("tasks").at(path).at("enabled").get<bool>(); });
    }
};

TEST_F(SchtasksTool, QueryCsvWithoutHeader) {
    CommandOutput r = Schtasks("/Query /TN \"" + kTask + "\" /FO CSV /NH");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\"" + kTask + "\",\"15/05/2024 3:00:00\",\"Listo\"\r\n");
    // Switches and their values are accepted in lower case too. With no next_run stored the time
    // column reads N/D, and enabled = false gives Deshabilitado instead of Listo.
    EXPECT_EQ(Schtasks("/query /tn \"" + kOther + "\" /fo csv /nh").out,
              "\"" + kOther + "\",\"N/D\",\"Deshabilitado\"\r\n");

    CommandOutput withHeader = Schtasks("/Query /TN \"" + kTask + "\" /FO CSV");
    EXPECT_EQ(withHeader.out,
              "\"Nombre de tarea\",\"Hora próxima ejecución\",\"Estado\"\r\n"
              "\"" +
                  kTask + "\",\"15/05/2024 3:00:00\",\"Listo\"\r\n");
}

TEST_F(SchtasksTool, QueryListVerbose) {
    // Disabling first matters for the N/D check below: the seed still gives this task a next run
    // date, and a disabled task must not show it.
    ASSERT_EQ(Schtasks("/Change /TN \"" + kTask + "\" /Disable").exitCode, 0);
    CommandOutput r = Schtasks("/Query /TN \"" + kTask + "\" /FO LIST /V");
    ASSERT_EQ(r.exitCode, 0);
    // rfind with position 0 matches only at the very start, so this is a prefix test: a blank
    // line, then the folder, which is the path without its last part.
    EXPECT_EQ(r.out.rfind("\r\nCarpeta: \\KzPruebas\\Carpeta de prueba\r\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\r\nNombre de tarea:"), std::string::npos);
    EXPECT_NE(r.out.find(" " + kTask + "\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nEstado:                                          Deshabilitado\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\r\nEstado de tarea programada:                      Deshabilitado\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nHora próxima ejecución:                          N/D\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nAutor:                                           Microsoft Corporation\r\n"),
              std::string::npos);
    // /NH is refused together with the LIST format.
    EXPECT_EQ(Schtasks("/Query /TN \"" + kTask + "\" /FO LIST /NH").exitCode, 1);
}

TEST_F(SchtasksTool, QueryTableLists) {
    // Without /FO the answer is a table.
    CommandOutput r = Schtasks("/Query /TN \"" + kTask + "\"");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Carpeta: \\KzPruebas\\Carpeta de prueba\r\nNombre de tarea"), std::string::npos);
    // A row shows only the last part of the path. The padding belongs to the expected text,
    // including the spaces after the status, so a change in column width fails here.
    EXPECT_NE(r.out.find("\r\nTarea de prueba                          15/05/2024 3:00:00     Listo          \r\n"),
              std::string::npos)
        << r.out;
    // Without /TN the query covers tasks from different folders.
    CommandOutput all = Schtasks("/Query");
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("Otra"), std::string::npos);
    EXPECT_NE(all.out.find("Tarea de prueba"), std::string::npos);
}

TEST_F(SchtasksTool, ChangeDisablesAndEnables) {
    CommandOutput off = Schtasks("/Change /TN \"" + kTask + "\" /Disable");
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out, "CORRECTO: se cambiaron los parámetros de la tarea programada \"" + kTask + "\".\r\n");
    EXPECT_FALSE(Enabled(kTask));
    EXPECT_NE(Schtasks("/Query /TN \"" + kTask + "\" /FO CSV /NH").out.find("\"Deshabilitado\""), std::string::npos);

    // The path compares without case and may leave out the first backslash.
    ASSERT_EQ(Schtasks("-change -tn \"kzpruebas\\carpeta de prueba\\TAREA DE PRUEBA\" -enable").exitCode, 0);
    EXPECT_TRUE(Enabled(kTask));
}

TEST_F(SchtasksTool, UnknownTasksAndBadArguments) {
    // The list holds plain C strings, so each pass builds its own std::string from one.
    for (const std::string args :
         {"/Query /TN \"\\KzPruebas\\NoExiste\" /FO CSV /NH", "/Change /TN \"\\KzPruebas\\NoExiste\" /Disable"}) {
        CommandOutput r = Schtasks(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.err, kNotFound) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    CommandOutput bad = Schtasks("/Query /TN \"" + kTask + "\" /XYZ");
    EXPECT_EQ(bad.exitCode, 1);
    // The message repeats the offending switch, and the hint names the verb that was being parsed.
    EXPECT_EQ(bad.err,
              "ERROR: Argumento u opción no válidos - '/XYZ'.\r\nEscriba \"SCHTASKS /QUERY /?\" para su uso.\r\n");
    // In order: no action, two contradictory actions, no task name, an unsupported format and an
    // unknown verb.
    for (const std::string& args :
         {"/Change /TN \"" + kTask + "\"", "/Change /TN \"" + kTask + "\" /Disable /Enable",
          std::string("/Change /Disable"), std::string("/Query /FO XML"), std::string("/Frobnicate")})
        EXPECT_EQ(Schtasks(args).exitCode, 1) << args;
    // The contradictory /Disable /Enable pair must not leave the task disabled either.
    EXPECT_TRUE(Enabled(kTask));
}

TEST_F(SchtasksTool, ChangeNeedsAnAdministrator) {
    Machine::Write([](JsonValue& doc) { doc["system"]["is_admin"] = false; });
    CommandOutput r = Schtasks("/Change /TN \"" + kTask + "\" /Disable");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: Acceso denegado.\r\n");
    // The refusal has to come before the write, so the task keeps its seeded state.
    EXPECT_TRUE(Enabled(kTask));
}

TEST_F(SchtasksTool, ThroughCmdAsTheCatalogRunsIt) {
    // With /s, cmd strips just the first and last quote of the command, so the inner quotes around
    // the task path survive and its spaces do not split it.
    CommandOutput r = kz::sim::Run("cmd.exe", "/d /s /c \"schtasks /Change /TN \"" + kTask + "\" /Disable\"");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Enabled(kTask));
}

}  // namespace
