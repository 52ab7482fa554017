// The simulated reg.exe as the catalog's "run" commands and the program use
// it: add, query and delete, with reg's output, messages and exit codes.
#include <gtest/gtest.h>

#include "sim/commands.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz::sim {
namespace {

// Runs the line through cmd.exe so that tests can use its operators: & chains commands, | and <
// nul feed reg's question, and ^ escapes. With /s, cmd drops only the outermost pair of quotes, so
// quotes around a key with spaces still reach reg; /d skips AutoRun commands.
CommandOutput Cmd(const std::string& line) {
    return sim::Run("cmd.exe", "/d /s /c \"" + line + "\"");
}

// The messages are compared whole, so the trailing CRLF is part of what is tested.
const char* const kDone = "La operación se completó correctamente.\r\n";
// One text serves both a missing key and a missing value; reg does not say which it was.
const char* const kNotFound = "ERROR: El sistema no pudo encontrar la clave o el valor del Registro especificado.\r\n";

TEST(RegTool, AddThenQueryEachValueType) {
    testing::FreshMachine m;
    // Each row is checked in both directions: what add stores and what query prints for it.
    struct Case {
        const char* add;  // switches after the key
        const char* name;
        // The typed data behind the printed text: 0x1F is stored as 31 and printed as 0x1f.
        RegData stored;
        const char* line;  // reg query's line for the value
    };
    // 4294967295 is the largest DWORD and 0x100000000 the first number that needs 64 bits. Leaving
    // out /t means REG_SZ, and a REG_DWORD without /d becomes 0. The carets keep cmd from
    // expanding %SystemRoot%, so the variable is stored by name. In the multi-string row, \0 is
    // two typed characters that separate the strings. Binary digits are accepted in either case
    // and printed in capitals.
    const Case cases[] = {
        {"/v d /t REG_DWORD /d 4294967295", "d", RegData::Dword(0xFFFFFFFFu), "    d    REG_DWORD    0xffffffff"},
        {"/v h /t REG_DWORD /d 0x1F", "h", RegData::Dword(31), "    h    REG_DWORD    0x1f"},
        {"/v q /t REG_QWORD /d 0x100000000", "q", RegData::Qword(0x100000000ull), "    q    REG_QWORD    0x100000000"},
        {"/v s /t REG_SZ /d \"dos palabras\"", "s", RegData::Sz("dos palabras"), "    s    REG_SZ    dos palabras"},
        {"/v s2 /d sin_tipo", "s2", RegData::Sz("sin_tipo"), "    s2    REG_SZ    sin_tipo"},
        {"/v e /t REG_EXPAND_SZ /d ^%SystemRoot^%\\x", "e", RegData::ExpandSz("%SystemRoot%\\x"),
         "    e    REG_EXPAND_SZ    %SystemRoot%\\x"},
        {"/v m /t REG_MULTI_SZ /d uno\\0dos", "m", RegData::MultiSz({"uno", "dos"}),
         "    m    REG_MULTI_SZ    uno\\0dos"},
        {"/v b /t REG_BINARY /d 00aBff", "b", RegData::Binary({0x00, 0xAB, 0xFF}), "    b    REG_BINARY    00ABFF"},
        {"/ve /d predeterminado", "", RegData::Sz("predeterminado"),
         "    (Predeterminado)    REG_SZ    predeterminado"},
        {"/v vacio /t REG_DWORD", "vacio", RegData::Dword(0), "    vacio    REG_DWORD    0x0"},
    };
    // All rows write to the same key of one machine, so the values pile up and each query must
    // pick out just its own.
    for (const auto& c : cases) {
        CommandOutput o = Cmd(std::string("reg add \"HKCU\\Software\\Prueba Reg\" ") + c.add + " /f");
        ASSERT_EQ(o.exitCode, 0) << c.add << o.err;
        EXPECT_EQ(o.out, kDone);
        // Read through the registry functions, not through reg, so that a mistake in add cannot be
        // hidden by a matching one in query.
        EXPECT_EQ(registry::GetValue("HKCU\\Software\\Prueba Reg", c.name), c.stored) << c.add;
        // The default value has no name to give to /v, so its row, with an empty name, is asked
        // for with /ve.
        std::string query = c.name[0] ? std::string("/v ") + c.name : std::string("/ve");
        o = Cmd("reg query \"HKCU\\Software\\Prueba Reg\" " + query);
        EXPECT_EQ(o.exitCode, 0) << c.add;
        // The header spells the root in full although the command said HKCU.
        EXPECT_EQ(o.out, std::string("\r\nHKEY_CURRENT_USER\\Software\\Prueba Reg\r\n") + c.line + "\r\n\r\n") << c.add;
    }
}

TEST(RegTool, QueryListsValuesThenSubKeys) {
    testing::FreshMachine m;
    Cmd("reg add HKCU\\Software\\Lista /v a /t REG_DWORD /d 1 /f");
    Cmd("reg add HKCU\\Software\\Lista /v b /d x /f");
    Cmd("reg add HKCU\\Software\\Lista\\Hija /f");
    CommandOutput o = Cmd("reg query hkcu\\Software\\Lista");
    EXPECT_EQ(o.exitCode, 0);
    // Without /s a sub-key is only named, after the blank line that closes the values; its own
    // contents are not shown.
    EXPECT_EQ(o.out,
              "\r\nHKEY_CURRENT_USER\\Software\\Lista\r\n    a    REG_DWORD    0x1\r\n    b    REG_SZ    x\r\n\r\n"
              "HKEY_CURRENT_USER\\Software\\Lista\\Hija\r\n");
    // With /s each key gets a block that opens with a blank line, even Hija, which has no values,
    // and one more blank line ends the output.
    o = Cmd("reg query HKCU\\Software\\Lista /s");
    EXPECT_EQ(o.out,
              "\r\nHKEY_CURRENT_USER\\Software\\Lista\r\n    a    REG_DWORD    0x1\r\n    b    REG_SZ    x\r\n"
              "\r\nHKEY_CURRENT_USER\\Software\\Lista\\Hija\r\n\r\n");
    // A seed key: Windows' default, read back in reg's format.
    o = Cmd("reg query \"HKCU\\Control Panel\\Desktop\" /v MenuShowDelay");
    EXPECT_EQ(o.out, "\r\nHKEY_CURRENT_USER\\Control Panel\\Desktop\r\n    MenuShowDelay    REG_SZ    400\r\n\r\n");
}

TEST(RegTool, DeleteValuesAndKeys) {
    testing::FreshMachine m;
    Cmd("reg add HKCU\\Software\\Borrar\\Hija /v x /d 1 /f");
    Cmd("reg add HKCU\\Software\\Borrar /v y /d 2 /f");
    // With /v only the named value goes; without a value switch, as further down, the key itself
    // is deleted.
    CommandOutput o = Cmd("reg delete HKCU\\Software\\Borrar /v y /f");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, kDone);
    EXPECT_FALSE(registry::GetValue("HKCU\\Software\\Borrar", "y"));
    // The whole tree goes, the parent stays.
    o = Cmd("reg delete HKCU\\Software\\Borrar /f");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_FALSE(registry::KeyExists("HKCU\\Software\\Borrar\\Hija"));
    EXPECT_FALSE(registry::KeyExists("HKCU\\Software\\Borrar"));
    EXPECT_TRUE(registry::KeyExists("HKCU\\Software"));
    // /va empties the key.
    Cmd("reg add HKCU\\Software\\Va /v a /d 1 /f & reg add HKCU\\Software\\Va /v b /d 2 /f");
    // Both values go at once but the key stays, unlike a delete with no value switch.
    EXPECT_EQ(Cmd("reg delete HKCU\\Software\\Va /va /f").exitCode, 0);
    EXPECT_TRUE(registry::Values("HKCU\\Software\\Va").empty());
    EXPECT_TRUE(registry::KeyExists("HKCU\\Software\\Va"));
}

TEST(RegTool, CatalogContextMenuCommandsRoundTrip) {
    testing::FreshMachine m;
    const std::string key = "HKCU\\Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}";
    // The switches may come in any order, here /f before /ve. Without /d the default value is
    // still written, which the next lookup proves: GetValue returns an empty optional for a value
    // that does not exist.
    CommandOutput o = Cmd("reg add \"" + key + "\\InprocServer32\" /f /ve");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(registry::GetValue(key + "\\InprocServer32", ""), RegData::Sz(""));
    // Deletes the parent of the key that was added, so InprocServer32 has to go along with it.
    o = Cmd("reg delete \"" + key + "\" /f");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_FALSE(registry::KeyExists(key));
    EXPECT_TRUE(registry::KeyExists("HKCU\\Software\\Classes\\CLSID"));
}

TEST(RegTool, ErrorsAndExitCodes) {
    testing::FreshMachine m;
    // The exit code is not part of a row because every failure here gives 1; only the message
    // differs.
    struct Case {
        const char* line;
        const char* err;
    };
    // 4294967296 is one more than a DWORD can hold and is refused like the word "mucho", not cut
    // down to 0. The syntax hint names the operation that failed, REG ADD or REG QUERY, and plain
    // REG when the operation itself is unknown. /v together with /ve, and /v without a name, are
    // both syntax errors.
    const Case cases[] = {
        {"reg query HKCU\\Software\\NoExiste", kNotFound},
        {"reg query \"HKCU\\Control Panel\\Desktop\" /v NoExiste", kNotFound},
        {"reg delete HKCU\\Software\\NoExiste /f", kNotFound},
        {"reg delete \"HKCU\\Control Panel\\Desktop\" /v NoExiste /f", kNotFound},
        {"reg add HKXX\\Software /f", "ERROR: Clave no válida.\r\nEscriba \"REG ADD /?\" para ver la sintaxis.\r\n"},
        {"reg add HKCU\\Software\\X /v a /t REG_DWORD /d mucho /f",
         "ERROR: Sintaxis no válida. Especifique un valor numérico válido para '/d'.\r\n"},
        {"reg add HKCU\\Software\\X /v a /t REG_DWORD /d 4294967296 /f",
         "ERROR: Sintaxis no válida. Especifique un valor numérico válido para '/d'.\r\n"},
        {"reg add HKCU\\Software\\X /v a /t REG_RARO /d 1 /f",
         "ERROR: Sintaxis no válida.\r\nEscriba \"REG ADD /?\" para ver la sintaxis.\r\n"},
        {"reg add HKCU\\Software\\X /v a /ve /f",
         "ERROR: Sintaxis no válida.\r\nEscriba \"REG ADD /?\" para ver la sintaxis.\r\n"},
        {"reg add HKCU\\Software\\X /v",
         "ERROR: Sintaxis no válida.\r\nEscriba \"REG ADD /?\" para ver la sintaxis.\r\n"},
        {"reg query", "ERROR: Sintaxis no válida.\r\nEscriba \"REG QUERY /?\" para ver la sintaxis.\r\n"},
        {"reg frobnicate HKCU", "ERROR: Operación no válida.\r\nEscriba \"REG /?\" para ver la sintaxis.\r\n"},
    };
    for (const auto& c : cases) {
        CommandOutput o = Cmd(c.line);
        EXPECT_EQ(o.exitCode, 1) << c.line;
        EXPECT_EQ(o.err, c.err) << c.line;
    }
    // Several rows try to add to this key with bad arguments, so the arguments must be checked
    // before the key is created.
    EXPECT_FALSE(registry::KeyExists("HKCU\\Software\\X"));
}

TEST(RegTool, WithoutElevationMachineKeysAreDenied) {
    testing::FreshMachine m;
    // A new machine runs as administrator, so the right is taken away before the first command.
    m.Set("/system/is_admin", false);
    CommandOutput o = Cmd("reg add HKLM\\SOFTWARE\\Prueba /v a /t REG_DWORD /d 1 /f");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "ERROR: Acceso denegado.\r\n");
    EXPECT_FALSE(registry::KeyExists("HKLM\\SOFTWARE\\Prueba"));
    // The same add works under HKCU: the refusal depends on the hive, not on the command.
    EXPECT_EQ(Cmd("reg add HKCU\\Software\\Prueba /v a /t REG_DWORD /d 1 /f").exitCode, 0);
}

// Keys the system keeps for itself refuse an elevated administrator too, for
// values, sub-keys and deletion alike; reading them is allowed.
TEST(RegTool, AProtectedKeyIsDeniedEvenToAnAdministrator) {
    testing::FreshMachine m;
    // If the machine were not elevated, the refusals below would prove nothing about protection.
    ASSERT_EQ(m.Get("/system/is_admin"), JsonValue(true));
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\WaaSMedicSvc";
    // One line for each kind of change: writing a value, creating a sub-key, deleting a value and
    // deleting the key.
    for (const std::string& line :
         {"reg add " + key + " /v Start /t REG_DWORD /d 4 /f", "reg add " + key + "\\Sub /v x /t REG_DWORD /d 1 /f",
          "reg delete " + key + " /v Start /f", "reg delete " + key + " /f"}) {
        CommandOutput o = Cmd(line);
        EXPECT_EQ(o.exitCode, 1) << line;
        EXPECT_EQ(o.err, "ERROR: Acceso denegado.\r\n") << line;
    }
    // 3 is the start mode the machine begins with; the refused add tried to make it 4.
    EXPECT_EQ(registry::GetValue(key, "Start")->number, 3u);
    EXPECT_FALSE(registry::KeyExists(key + "\\Sub"));
    EXPECT_EQ(Cmd("reg query " + key + " /v Start").exitCode, 0);
    // The letter case of the path does not matter, and a sibling key is not protected.
    EXPECT_EQ(
        Cmd("reg add hklm\\system\\currentcontrolset\\services\\waasmedicsvc /v Start /t REG_DWORD /d 4 /f").exitCode,
        1);
    // WaaSMedicSvcX begins with the protected path, so a plain prefix comparison would refuse it
    // too. The match has to end where a path component ends.
    EXPECT_EQ(Cmd("reg add " + key + "X /v a /t REG_DWORD /d 1 /f").exitCode, 0);
}

TEST(RegTool, WithoutForceItAsksAndOnlyYesGoesOn) {
    testing::FreshMachine m;
    // The value has to exist first, because it is the overwriting that makes reg ask.
    Cmd("reg add HKCU\\Software\\Preg /v a /d viejo /f");
    // Input from nul ends at once, so the question gets no answer. That counts as a no: exit code
    // 1 and the old value kept.
    CommandOutput o = Cmd("reg add HKCU\\Software\\Preg /v a /d nuevo < nul");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(registry::GetValue("HKCU\\Software\\Preg", "a"), RegData::Sz("viejo"));
    // There is no space before the pipe because echo would send it along with the S.
    o = Cmd("echo S| reg add HKCU\\Software\\Preg /v a /d nuevo");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(registry::GetValue("HKCU\\Software\\Preg", "a"), RegData::Sz("nuevo"));
    o = Cmd("reg delete HKCU\\Software\\Preg /f /v a");
    EXPECT_EQ(o.exitCode, 0);
}

TEST(RegTool, ThirtyTwoBitViewSwitch) {
    testing::FreshMachine m;
    // The path given is the plain one; the switch alone sends the key under WOW6432Node.
    EXPECT_EQ(Cmd("reg add HKLM\\SOFTWARE\\Vendor32 /v a /d 1 /reg:32 /f").exitCode, 0);
    EXPECT_TRUE(registry::KeyExists("HKLM\\SOFTWARE\\WOW6432Node\\Vendor32"));
    // Without the switch the same path means the 64-bit view, where nothing was written.
    EXPECT_EQ(Cmd("reg query HKLM\\SOFTWARE\\Vendor32 /v a").exitCode, 1);
    EXPECT_EQ(Cmd("reg query HKLM\\SOFTWARE\\Vendor32 /v a /reg:32").exitCode, 0);
}

}  // namespace
}  // namespace kz::sim
