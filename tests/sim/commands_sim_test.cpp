// What the simulated command layer answers: cmd built-ins, chains and their
// exit codes, unknown programs and scripts, PowerShell's encoded commands
// and the command record.
#include <gtest/gtest.h>

#include "sim/commands.h"
#include "sim/machine.h"
#include "tests/support/sim_machine.h"

namespace kz::sim {
namespace {

// Base64 of the script's UTF-16LE bytes, as the program passes scripts.
std::string Encode(const std::u16string& script) {
    // UTF-16LE puts the low byte first: 'ñ' (U+00F1) becomes F1 00 and '€' (U+20AC) becomes AC 20.
    // Characters outside the basic plane are already two units in a u16string, so they need no
    // special case.
    std::string bytes;
    for (char16_t c : script) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes make 24 bits, read as four 6-bit table indexes from the top down (shifts 18, 12,
    // 6, 0). The bytes go through unsigned char because a negative char would spread its sign bits
    // over the whole value.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(table[(v >> k) & 63]);
    }
    // One or two bytes are left over. One gives two characters and "==", two give three characters
    // and "=". For u"A" the bytes are 41 00, so v is 0x410000, the indexes are 16, 16 and 0, and
    // the result is "QQA=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(table[(v >> 18) & 63]);
        out.push_back(table[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Goes through the cmd layer, so operators, redirections and carets are interpreted. Tests that
// call sim::Run with a program's name skip that step.
CommandOutput Cmd(const std::string& line) {
    return sim::Run("cmd.exe", "/d /s /c \"" + line + "\"");
}

// Only the tail of the message; tests put the quoted program name in front, as in 'nada' followed
// by this text.
const char* const kUnknown =
    "no se reconoce como un comando interno o externo,\r\nprograma o archivo por lotes ejecutable.\r\n";

TEST(SimCmd, BuiltIns) {
    testing::FreshMachine m;
    struct Case {
        const char* line;
        int code;
        const char* out;
    };
    // "echo" alone reports the echo state, while "echo." prints an empty line. exit hands its
    // number on with or without /b, and a bare exit here gives 0.
    const Case cases[] = {
        {"echo hola mundo", 0, "hola mundo\r\n"},
        {"echo \"entre comillas\"", 0, "\"entre comillas\"\r\n"},
        {"echo.", 0, "\r\n"},
        {"echo", 0, "ECHO está activado.\r\n"},
        {"echo off", 0, ""},
        {"@echo a^&b", 0, "a&b\r\n"},
        {"exit 3", 3, ""},
        {"exit /b 5", 5, ""},
        {"exit", 0, ""},
        {"ver", 0, "\r\nMicrosoft Windows [Versión 10.0.22631.2861]\r\n"},
        {"ECHO Mayúsculas", 0, "Mayúsculas\r\n"},
    };
    for (const auto& c : cases) {
        CommandOutput o = Cmd(c.line);
        EXPECT_EQ(o.exitCode, c.code) << c.line;
        EXPECT_EQ(o.out, c.out) << c.line;
        // Built-ins must leave the error stream empty, including those that exit with a nonzero
        // code.
        EXPECT_EQ(o.err, "") << c.line;
    }
}

TEST(SimCmd, ChainsRunAsCmdRunsThem) {
    testing::FreshMachine m;
    struct Case {
        const char* line;
        int code;
        const char* out;
    };
    // A blank before an operator belongs to the echoed text, hence "a \r\n" for the first case and
    // "a\r\n" for the second. echo succeeds without resetting the exit code: "nada || echo si"
    // still ends with 9009. The && and || operators look at whether the last command succeeded,
    // not at that code, so "(nada || echo x) && echo y" prints y although the code stays 9009.
    // exit ends the whole line, so nothing after it runs.
    const Case cases[] = {
        {"echo a & echo b", 0, "a \r\nb\r\n"},
        {"echo a&&echo b", 0, "a\r\nb\r\n"},
        {"exit 2 & echo nunca", 2, ""},
        {"nada && echo no", 9009, ""},
        {"nada || echo si", 9009, "si\r\n"},
        {"echo si || echo no", 0, "si \r\n"},
        {"(nada || echo x) && echo y", 9009, "x\r\ny\r\n"},
        {"nada 2>nul & echo tras", 9009, "tras\r\n"},
        {"echo oculto >nul & echo visible", 0, "visible\r\n"},
        {"nada >nul 2>&1", 9009, ""},
        {"(echo a & echo b) >nul", 0, ""},
        {"echo x | nada", 9009, ""},
    };
    // The error stream is not compared, because several cases leave the unknown-program message
    // there.
    for (const auto& c : cases) {
        CommandOutput o = Cmd(c.line);
        EXPECT_EQ(o.exitCode, c.code) << c.line;
        EXPECT_EQ(o.out, c.out) << c.line;
    }
}

TEST(SimCmd, UnknownProgramFailsAsCmdDoes) {
    testing::FreshMachine m;
    CommandOutput o = Cmd("programa_inexistente /x");
    EXPECT_EQ(o.exitCode, 9009);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("'programa_inexistente' ") + kUnknown);

    // 2>&1 moves the message to the output stream with its text unchanged.
    o = Cmd("nada 2>&1");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::string("'nada' ") + kUnknown);

    // Started directly, not through cmd, as well.
    EXPECT_FALSE(IsWindowsProgram("C:\\Windows\\System32\\nada.exe"));
    // No cmd is involved here, yet the exit code is the same 9009.
    o = sim::Run("nada.exe", "/x");
    EXPECT_EQ(o.exitCode, 9009);
}

TEST(SimCmd, SyntaxErrorsAreReported) {
    testing::FreshMachine m;
    // The second && stands where a command should begin, so the message names that token.
    CommandOutput o = Cmd("echo a && && echo b");
    EXPECT_EQ(o.exitCode, 255);
    EXPECT_EQ(o.err, "No se esperaba && en este momento.\r\n");
}

TEST(SimCmd, KnownProgramsByNameOrPath) {
    // Letter case, a missing .exe, a full path and surrounding quotes must not matter.
    for (const char* p : {"cmd", "CMD.EXE", "C:\\Windows\\System32\\cmd.exe", "powershell.exe",
                          "C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "reg.exe", "ipconfig",
                          "\"C:\\Windows\\System32\\REG.EXE\""})
        EXPECT_TRUE(IsWindowsProgram(p)) << p;
    // echo is a cmd built-in, not a program of its own, so it is not known here; neither is the
    // empty name.
    for (const char* p : {"", "echo", "notepad.exe", "/usr/bin/ls"}) EXPECT_FALSE(IsWindowsProgram(p)) << p;
}

TEST(SimCmd, CommandRecordKeepsEveryLineInOrder) {
    testing::FreshMachine m;
    // This line alone accounts for three entries: cmd itself, reg and nada.
    Cmd("reg add \"HKCU\\Software\\A B\" /f >nul & nada");
    sim::Run("ipconfig.exe", "/flushdns");
    auto rec = CommandRecord();
    ASSERT_EQ(rec.size(), 4u);
    // The cmd entry comes before the programs it starts, yet it carries the final exit code, which
    // is known only once they have finished. Its arguments are the line without the switches and
    // outer quotes.
    EXPECT_EQ(rec[0].program, "cmd");
    EXPECT_EQ(rec[0].arguments, "reg add \"HKCU\\Software\\A B\" /f >nul & nada");
    EXPECT_EQ(rec[0].exitCode, 9009);
    EXPECT_EQ(rec[1].program, "reg");
    // The redirection and the blank before it are gone: they belong to cmd, and reg does not
    // receive them.
    EXPECT_EQ(rec[1].arguments, "add \"HKCU\\Software\\A B\" /f");
    EXPECT_EQ(rec[1].exitCode, 0);
    // A program that does not exist is recorded too, with the code cmd gives it.
    EXPECT_EQ(rec[2].program, "nada");
    EXPECT_EQ(rec[2].exitCode, 9009);
    EXPECT_EQ(rec[3].program, "ipconfig");
    EXPECT_EQ(rec[3].arguments, "/flushdns");
    ClearCommandRecord();
    EXPECT_TRUE(CommandRecord().empty());
}

TEST(SimCmd, RegisteredToolGetsSplitArgumentsAndContext) {
    testing::FreshMachine m;
    std::vector<std::string> seen;
    std::string line;
    // The handler writes to this test's locals by reference, so it may be called only while the
    // test is running.
    RegisterTool("kzprueba", [&](const std::vector<std::string>& args, ToolContext& ctx) {
        seen = args;
        line = ctx.commandLine;
        return CommandOutput{7, "salida\r\n", ""};
    });
    // The tool was registered as "kzprueba", so the lookup must ignore both letter case and .exe.
    // The caret is resolved before splitting: a^&b arrives as the single argument a&b instead of
    // starting a second command.
    CommandOutput o = Cmd("KzPrueba.exe uno \"dos tres\" a^&b");
    EXPECT_EQ(o.exitCode, 7);
    EXPECT_EQ(o.out, "salida\r\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"uno", "dos tres", "a&b"}));
    // The context keeps the line as typed, with the name's spelling and the quotes, but after
    // caret processing.
    EXPECT_EQ(line, "KzPrueba.exe uno \"dos tres\" a&b");
    o = sim::Run("C:\\Windows\\System32\\kzprueba.exe", "\"x y\"");
    EXPECT_EQ(seen, (std::vector<std::string>{"x y"}));
}

TEST(SimPowerShell, EncodedScriptReachesItsHandler) {
    testing::FreshMachine m;
    std::string got;
    // The key is just the script's first line; the handler still gets the complete text.
    RegisterScript("$kzMarca = 'prueba-encoded'", [&](const std::string& script, ToolContext&) {
        got = script;
        return CommandOutput{0, "ok\r\n", ""};
    });
    // The ñ, ú and € check the conversion from UTF-16 to the UTF-8 text the handler and the record
    // hold: € is two bytes in the first and three in the second.
    const std::u16string script = u"$kzMarca = 'prueba-encoded'\r\nWrite-Output 'ñandú €'";
    CommandOutput o = sim::Run("powershell.exe",
                               "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + Encode(script));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "ok\r\n");
    EXPECT_EQ(got, "$kzMarca = 'prueba-encoded'\r\nWrite-Output 'ñandú €'");
    auto rec = CommandRecord();
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec.back().program, "powershell");
    EXPECT_EQ(rec.back().script, got);
}

TEST(SimPowerShell, CommandFromCmdLineAndLongestKeyWins) {
    testing::FreshMachine m;
    // Both keys occur in the longer command. The short one is registered first, so picking the
    // first match would answer "corta".
    RegisterScript("Get-KzCosa", [](const std::string&, ToolContext&) { return CommandOutput{0, "corta", ""}; });
    RegisterScript("Get-KzCosa -Detalle", [](const std::string&, ToolContext&) {
        return CommandOutput{0, "larga", ""};
    });
    // The handler's output comes back despite the pipe to Out-Null, so a handler has to take care
    // of that pipe itself.
    CommandOutput o = Cmd("powershell -NoProfile -NonInteractive -Command \"Get-KzCosa -Detalle | Out-Null\"");
    EXPECT_EQ(o.out, "larga");
    // The abbreviated switches -nop and -c work, and the command needs no quotes.
    o = sim::Run("powershell.exe", "-nop -c Get-KzCosa");
    EXPECT_EQ(o.out, "corta");
}

TEST(SimPowerShell, UnknownScriptFailsAsAnUnknownTerm) {
    testing::FreshMachine m;
    // The encoding assignments at the start are not counted in the error position. After their
    // last semicolon come two blanks, so the unknown name starts at character 3, and the tildes
    // underline its 16 characters.
    CommandOutput o =
        sim::Run("powershell.exe", "-NoProfile -EncodedCommand " +
                                       Encode(u"[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);$"
                                              u"OutputEncoding=[Console]::OutputEncoding;  Get-KzNadaDeNada -Todo"));
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "Get-KzNadaDeNada : El término 'Get-KzNadaDeNada' no se reconoce como nombre de un cmdlet, función, "
              "archivo de script o programa ejecutable. Compruebe si escribió correctamente el nombre o, si incluyó "
              "una ruta de acceso, compruebe que dicha ruta es correcta e inténtelo de nuevo.\r\n"
              "En línea: 1 Carácter: 3\r\n"
              "+   Get-KzNadaDeNada -Todo\r\n"
              "+   ~~~~~~~~~~~~~~~~\r\n"
              "    + CategoryInfo          : ObjectNotFound: (Get-KzNadaDeNada:String) [], CommandNotFoundException\r\n"
              "    + FullyQualifiedErrorId : CommandNotFoundException\r\n \r\n");
}

TEST(SimPowerShell, BadEncodingIsRefused) {
    testing::FreshMachine m;
    // An asterisk is not in the Base64 alphabet, so decoding fails before there is a script to
    // look up.
    CommandOutput o = sim::Run("powershell.exe", "-EncodedCommand no*es*base64");
    EXPECT_NE(o.exitCode, 0);
    EXPECT_NE(o.err.find("Base64"), std::string::npos);
}

TEST(SimIpconfig, FlushDnsEmptiesTheCache) {
    testing::FreshMachine m;
    // The cache must hold something at first, or finding it empty afterwards would show nothing.
    ASSERT_FALSE(m.Get("/dns_cache").empty());
    CommandOutput o = Cmd("ipconfig /flushdns");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out,
              "\r\nConfiguración IP de Windows\r\n\r\nSe vació correctamente la caché de resolución de DNS.\r\n");
    EXPECT_TRUE(m.Get("/dns_cache").empty());

    // Flushing depends on the Dnscache service. With it stopped the command exits with 1, and the
    // explanation goes to the output stream, not the error stream.
    m.Set("/services_runtime/Dnscache", "stopped");
    o = Cmd("ipconfig /flushdns");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find("No se pudo vaciar"), std::string::npos);
}

TEST(SimIpconfig, ListsTheAdapters) {
    testing::FreshMachine m;
    CommandOutput o = Cmd("ipconfig");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.out.find("Adaptador de Ethernet Ethernet:\r\n"), std::string::npos);
    EXPECT_NE(o.out.find("Dirección IPv4. . . . . . . . . . . . . . : 192.168.1.34\r\n"), std::string::npos);
    EXPECT_NE(o.out.find("Adaptador de LAN inalámbrica Wi-Fi:\r\n\r\n   Estado de los medios. . . . . . . . . . . : "
                         "medios desconectados"),
              std::string::npos);
    // An unknown switch is an error; it does not fall back to the plain listing.
    EXPECT_EQ(Cmd("ipconfig /nada").exitCode, 1);
}

TEST(SimCmd, RecordKeepsTheLatestTenThousand) {
    testing::FreshMachine m;
    RegisterTool("kzcuenta", [](const std::vector<std::string>&, ToolContext&) { return CommandOutput{}; });
    // Each direct run adds one entry, and its argument is its index. Of 10005 entries the oldest
    // five, 0 to 4, are dropped, so the record starts at "5" and ends at "10004".
    for (int i = 0; i < 10005; ++i) sim::Run("kzcuenta", std::to_string(i));
    auto rec = CommandRecord();
    ASSERT_EQ(rec.size(), 10000u);
    EXPECT_EQ(rec.front().arguments, "5");
    EXPECT_EQ(rec.back().arguments, "10004");
}

}  // namespace
}  // namespace kz::sim
