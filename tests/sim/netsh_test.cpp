// The simulated netsh.exe: TCP globals, window-scaling heuristics and the
// Teredo client, what it prints, its exit codes and the state it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
using kz::sim::CommandOutput;

// Takes the argument line as one string, the way it follows the program name at a prompt, and goes
// straight to the simulator with no cmd.exe in between. The returned struct carries both exit code
// and printed text, so a test can check the two from a single run.
CommandOutput Netsh(const std::string& args) {
    return kz::sim::Run("netsh.exe", args);
}

// The way the catalog interpreter starts a "run" command.
CommandOutput Cmd(const std::string& line) {
    // The whole line sits inside one outer pair of quotes: "netsh x" becomes /d /s /c "netsh x".
    // With /s, cmd strips just that outer pair, so quotes inside the line would survive.
    return kz::sim::Run("cmd.exe", "/d /s /c \"" + line + "\"");
}

// The value "show global" prints for one row (the text after " : ").
std::string Row(const std::string& output, const std::string& label) {
    // The space after the label stops a match inside a longer word. The first match in the output
    // wins, and the row is expected to hold " : " and end in CRLF. With " : " at 40 and CRLF at
    // 50, the value starts at 43 and is 50 - 40 - 3 = 7 characters long, the length of "enabled".
    std::size_t at = output.find(label + " ");
    // A missing row gives a marker text instead of throwing, so the caller's comparison fails and
    // shows what was absent.
    if (at == std::string::npos) return "<sin fila>";
    std::size_t colon = output.find(" : ", at);
    std::size_t end = output.find("\r\n", colon);
    return output.substr(colon + 3, end - colon - 3);
}

// GoogleTest builds a new fixture object for each test, so each one gets its own machine_. The
// tests count on this: several assert factory values before they change anything.
class NetshTool : public ::testing::Test {
protected:
    kz::sim::testing::FreshMachine machine_;
    // Reads the stored document, not the printed text, so a test can check the saved state apart
    // from the output. The argument is a JSON pointer below /netsh and needs its leading slash:
    // "/tcp_global/rss" becomes "/netsh/tcp_global/rss".
    JsonValue Netsh_(const char* pointer) const { return machine_.Get(std::string("/netsh") + pointer); }
};

TEST_F(NetshTool, ShowGlobalPrintsTheFactorySettings) {
    CommandOutput r = Netsh("int tcp show global");
    ASSERT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check
    // that does not scan the rest of the output.
    EXPECT_EQ(r.out.rfind("Consultando el estado activo...\r\n\r\nParámetros globales TCP\r\n", 0), 0u) << r.out;
    EXPECT_EQ(Row(r.out, "Estado de escalado del lado de recepción"), "enabled");
    EXPECT_EQ(Row(r.out, "Nivel de ajuste automático de la ventana de recepción"), "normal");
    EXPECT_EQ(Row(r.out, "Capacidad ECN"), "disabled");
    EXPECT_EQ(Row(r.out, "Marcas de tiempo RFC 1323"), "disabled");
    EXPECT_EQ(Row(r.out, "RTO inicial"), "1000");
    EXPECT_EQ(Row(r.out, "Perfil de ritmo"), "off");
}

TEST_F(NetshTool, SetGlobalChangesSettingsAndDefaultPutsTheFactoryValueBack) {
    // Three settings go in one command, in mixed case. Names and values are stored in lower case,
    // and initialrto is stored as a number, which is why it is compared with 3000 and not "3000".
    CommandOutput r = Netsh("interface tcp set global autotuninglevel=disabled ECNCapability=Enabled initialrto=3000");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Aceptar.\r\n\r\n");
    EXPECT_EQ(Netsh_("/tcp_global/autotuninglevel"), "disabled");
    EXPECT_EQ(Netsh_("/tcp_global/ecncapability"), "enabled");
    EXPECT_EQ(Netsh_("/tcp_global/initialrto"), 3000);
    const std::string shown = Netsh("int tcp show global").out;
    EXPECT_EQ(Row(shown, "Nivel de ajuste automático de la ventana de recepción"), "disabled");
    EXPECT_EQ(Row(shown, "Capacidad ECN"), "enabled");

    // "default" is resolved per setting when the command runs: disabled for ecncapability, 1000
    // for initialrto and, further down, enabled for rss. The explicit rss=disabled in the same
    // line shows that resetting two settings does not affect their neighbour.
    ASSERT_EQ(Netsh("int tcp set global ecncapability=default rss=disabled initialrto=default").exitCode, 0);
    EXPECT_EQ(Netsh_("/tcp_global/ecncapability"), "disabled");
    EXPECT_EQ(Netsh_("/tcp_global/initialrto"), 1000);
    EXPECT_EQ(Netsh_("/tcp_global/rss"), "disabled");
    ASSERT_EQ(Netsh("int tcp set global rss=default").exitCode, 0);
    EXPECT_EQ(Netsh_("/tcp_global/rss"), "enabled");
    // congestionprovider's "default" is the value itself.
    ASSERT_EQ(Netsh("int tcp set global congestionprovider=ctcp").exitCode, 0);
    ASSERT_EQ(Netsh("int tcp set global congestionprovider=default").exitCode, 0);
    EXPECT_EQ(Netsh_("/tcp_global/congestionprovider"), "default");
}

TEST_F(NetshTool, ABadSetChangesNothing) {
    // The snapshot covers the whole netsh member, so one comparison at the end catches a stray
    // write to the TCP globals, the heuristics or Teredo. The telling case is "rss=disabled
    // colour=blue": its first half is valid, so every parameter must be checked before anything is
    // stored.
    const JsonValue before = machine_.Get("/netsh");
    // A bad parameter anywhere in the line rejects the whole command.
    for (const char* args :
         {"int tcp set global", "int tcp set global rss=maybe", "int tcp set global autotuninglevel=default",
          "int tcp set global rss=disabled colour=blue", "int tcp set global initialrto=299",
          "int tcp set global maxsynretransmissions=9", "int tcp set global initialrto=abc", "int tcp set global rss",
          "int tcp set heuristics sometimes", "int teredo set state type=sometimes",
          "int teredo set state refreshinterval=-5"}) {
        CommandOutput r = Netsh(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, "El parámetro es incorrecto.\r\n\r\n") << args;
    }
    EXPECT_EQ(machine_.Get("/netsh"), before);
}

// An unrecognised command exits with 1, just like a bad parameter, so the message is what tells
// them apart. Extra words after a known command, as in "winsock reset now", count as unrecognised,
// and the arguments are echoed as typed, with "int" left unexpanded.
TEST_F(NetshTool, UnknownCommandsAreNotFound) {
    for (const char* args : {"winsock show catalog", "winsock reset now", "int ip reset all", "int tcp set foo bar",
                             "int ipv4 show config", "int tcp show global extra"}) {
        CommandOutput r = Netsh(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, std::string("No se encontró el siguiente comando: ") + args + ".\r\n") << args;
    }
}

// The network repair's two resets: answered as Windows does, elevated only.
TEST_F(NetshTool, TheResetsNeedElevation) {
    const JsonValue before = machine_.State();
    CommandOutput winsock = Netsh("winsock reset");
    EXPECT_EQ(winsock.exitCode, 0);
    EXPECT_NE(winsock.out.find("Restablecimiento correcto del catálogo de Winsock."), std::string::npos);
    CommandOutput ip = Netsh("int ip reset");
    EXPECT_EQ(ip.exitCode, 0);
    EXPECT_NE(ip.out.find("Reinicie el equipo para completar esta acción."), std::string::npos);
    machine_.Set("/system/is_admin", false);
    for (const char* args : {"winsock reset", "interface ipv4 reset"}) {
        CommandOutput r = Netsh(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, "La operación solicitada requiere elevación (Ejecutar como administrador).\r\n\r\n");
    }
    // The snapshot was taken of the whole state while is_admin was still true, so the flag has to
    // go back before the comparison. What remains shows that neither the successful resets nor the
    // refused ones alter the document.
    machine_.Set("/system/is_admin", true);
    EXPECT_EQ(machine_.State(), before);
}

TEST_F(NetshTool, ChangesNeedElevationAndShowsDoNot) {
    machine_.Set("/system/is_admin", false);
    const JsonValue before = machine_.Get("/netsh");
    // Each command asks for something other than the factory value (rss enabled, heuristics
    // disabled, Teredo type default), so a write that slipped past the elevation check would show
    // up in the comparison below.
    for (const char* args :
         {"int tcp set global rss=disabled", "int tcp set heuristics enabled", "interface teredo set state disabled"}) {
        CommandOutput r = Netsh(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, "La operación solicitada requiere elevación (Ejecutar como administrador).\r\n\r\n");
    }
    EXPECT_EQ(machine_.Get("/netsh"), before);
    EXPECT_EQ(Netsh("int tcp show global").exitCode, 0);
    EXPECT_EQ(Netsh("int teredo show state").exitCode, 0);
}

TEST_F(NetshTool, HeuristicsSetAndShow) {
    EXPECT_EQ(Row(Netsh("int tcp show heuristics").out, "Heurística de escalado de ventana"), "disabled");
    ASSERT_EQ(Netsh("int tcp set heuristics enabled").exitCode, 0);
    EXPECT_EQ(Row(Netsh("int tcp show heuristics").out, "Heurística de escalado de ventana"), "enabled");
    // The value can be given bare, as in "enabled" above, or named with wsh=. Here "default" means
    // disabled, so the setting is switched on first to make the return visible.
    ASSERT_EQ(Netsh("int tcp set heuristics wsh=default").exitCode, 0);
    EXPECT_EQ(Netsh_("/tcp_heuristics"), "disabled");
}

// The printed Estado follows the configured type: disabled shows offline, default shows dormant.
// No command in this test sets it directly.
TEST_F(NetshTool, TeredoDisabledGoesOfflineAndDefaultComesBack) {
    CommandOutput shown = Netsh("interface teredo show state");
    ASSERT_EQ(shown.exitCode, 0);
    EXPECT_EQ(Row(shown.out, "Tipo"), "default");
    EXPECT_EQ(Row(shown.out, "Estado"), "dormant");
    EXPECT_EQ(Row(shown.out, "Nombre del servidor"), "win1910.ipv6.microsoft.com");

    ASSERT_EQ(Netsh("interface teredo set state disabled").exitCode, 0);
    shown = Netsh("int teredo show state");
    EXPECT_EQ(Row(shown.out, "Tipo"), "disabled");
    EXPECT_EQ(Row(shown.out, "Estado"), "offline");

    ASSERT_EQ(Netsh("int teredo set state type=default servername=teredo.example.net refreshinterval=60").exitCode, 0);
    shown = Netsh("int teredo show state");
    EXPECT_EQ(Row(shown.out, "Tipo"), "default");
    EXPECT_EQ(Row(shown.out, "Estado"), "dormant");
    EXPECT_EQ(Row(shown.out, "Nombre del servidor"), "teredo.example.net");
    EXPECT_EQ(Row(shown.out, "Intervalo de actualización del cliente"), "60 segundos");
    ASSERT_EQ(Netsh("int teredo set state servername=default refreshinterval=default").exitCode, 0);
    // Comparing the whole member with the seed also covers the refresh interval and the type,
    // which the previous set command had already returned to default.
    EXPECT_EQ(machine_.Get("/netsh/teredo"), kz::sim::Machine::Seed()["netsh"]["teredo"]);
}

TEST_F(NetshTool, CatalogLinesRunThroughCmdAndAreRecorded) {
    // Empties the log first, so that the search at the end can match only commands run by this
    // test.
    machine_.ClearCommands();
    EXPECT_EQ(Cmd("netsh int tcp set global ecncapability=disabled").exitCode, 0);
    EXPECT_EQ(Cmd("netsh interface teredo set state disabled").exitCode, 0);
    EXPECT_EQ(Netsh_("/teredo/type"), "disabled");
    bool seen = false;
    // The program is recorded as the line spelled it, "netsh" without ".exe". One successful entry
    // is enough; the log may also hold entries for cmd itself.
    for (const auto& c : machine_.Commands()) seen = seen || (c.program == "netsh" && c.exitCode == 0);
    EXPECT_TRUE(seen);
}

}  // namespace
