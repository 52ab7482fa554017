// The security status: every branch of each item from what was read, the
// whole check over fake PowerShell and registry, and the User Account
// Control repair over a fake runner.
#include "core/analysis/protection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kz {
namespace {

namespace P = Protection;
using Data = P::AntivirusData;

// Builds the data of a Defender that answered. RealTime always holds a value here, even when it is
// false, and that is what separates "switched off" from "no Defender data".
Data Defender(bool rt, std::int64_t age, bool tamper, std::vector<std::string> others = {}) {
    Data d;
    d.RealTime = rt;
    d.Age = age;
    d.Tamper = tamper;
    d.Others = std::move(others);
    return d;
}

// Leaves RealTime empty, as when the script reports other products but nothing about Defender.
Data OnlyOthers(std::vector<std::string> others) {
    Data d;
    d.Others = std::move(others);
    return d;
}

// The cases follow the order of the decision. With a RealTime value Defender's own state counts:
// definitions 7 days old are still "ok", 8 days give "warn", and real-time protection that is off
// is "ok" only if another product is named. Without that value any other product is enough. With
// neither, the service flag decides: a Defender that is installed gives "info" because nothing
// could be read, and one that is absent gives "bad" without a link, as there is no Windows
// Security page to send the user to.
TEST(ProtectionAntivirus, EveryBranch) {
    struct Case {
        std::optional<Data> data;
        bool service;
        ProtectionItem item;
    } cases[] = {
        {Defender(true, 7, true),
         true,
         {"Antivirus", "ok", "Microsoft Defender activo y al día, con protección contra alteraciones.",
          "windowsdefender:", std::nullopt}},
        {Defender(true, 7, false),
         true,
         {"Antivirus", "ok", "Microsoft Defender activo y al día.", "windowsdefender:", std::nullopt}},
        {Defender(true, 8, true),
         true,
         {"Antivirus", "warn",
          "Microsoft Defender activo, pero sus definiciones tienen 8 días. Actualízalas en Seguridad de Windows.",
          "windowsdefender://threat", std::nullopt}},
        {Defender(false, 0, false, {"Norton 360"}),
         true,
         {"Antivirus", "ok", "Defender en pausa porque protege Norton 360.", "windowsdefender:", std::nullopt}},
        {Defender(false, 0, false, {"Norton 360", "Avast"}),
         true,
         {"Antivirus", "ok", "Defender en pausa porque protege Norton 360, Avast.", "windowsdefender:", std::nullopt}},
        {Defender(false, 0, false),
         true,
         {"Antivirus", "bad",
          "La protección en tiempo real está apagada y no hay otro antivirus. Actívala en Seguridad de Windows.",
          "windowsdefender://threat", std::nullopt}},
        {OnlyOthers({"ESET", "Kaspersky"}),
         false,
         {"Antivirus", "ok", "Protege ESET, Kaspersky.", "windowsdefender:", std::nullopt}},
        {std::nullopt,
         true,
         {"Antivirus", "info", "No se pudo leer el estado del antivirus.", "windowsdefender:", std::nullopt}},
        {OnlyOthers({}),
         true,
         {"Antivirus", "info", "No se pudo leer el estado del antivirus.", "windowsdefender:", std::nullopt}},
        {std::nullopt,
         false,
         {"Antivirus", "bad",
          "Microsoft Defender no está en este Windows (lo quitó una versión modificada de Windows o un «debloat») y "
          "no hay otro antivirus. Instala uno gratuito o repara Windows con su instalador oficial.",
          std::nullopt, std::nullopt}},
    };
    // The cases have no names, so a failure prints the index into the table.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(P::Antivirus(cases[i].data, cases[i].service), cases[i].item) << i;
}

TEST(ProtectionAntivirus, ReadingTheScriptsOutput) {
    // The text opens with a UTF-8 byte order mark and ends with a line break, and neither may stop
    // the parse. In the list of products the empty string and the null are dropped, while the
    // number 5 is kept as the text "5".
    auto d = P::ReadAntivirus(CommandResult{
        0, "\xEF\xBB\xBF{\"rt\":true,\"av\":true,\"age\":3,\"tamper\":true,\"others\":[\"A\",\"\",null,5]}\r\n", ""});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->RealTime, std::optional<bool>(true));
    EXPECT_EQ(d->Age, 3);
    EXPECT_TRUE(d->Tamper);
    EXPECT_EQ(d->Others, (std::vector<std::string>{"A", "5"}));

    // No Defender data: only the other products; an rt that is not a flag counts as none.
    d = P::ReadAntivirus(CommandResult{0, "{\"others\":\"B\"}", ""});
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->RealTime);
    // A product list that is a bare string instead of an array is ignored, not taken as a list of
    // one.
    EXPECT_TRUE(d->Others.empty());
    d = P::ReadAntivirus(CommandResult{0, "{\"rt\":null,\"others\":[\"B\"]}", ""});
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->RealTime);
    EXPECT_EQ(d->Others, (std::vector<std::string>{"B"}));

    // The exit code is 0 for each of these, so the text alone must cause the refusal: nothing,
    // blanks, valid JSON that is not an object, JSON cut short and a plain error message.
    for (const char* out : {"", "  ", "[1]", "\"x\"", "{\"rt\":", "Get-MpComputerStatus : error"})
        EXPECT_FALSE(P::ReadAntivirus(CommandResult{0, out, ""})) << out;
    // Well-formed output is still refused when the exit code is not 0, so both the code and the
    // text have to be good.
    EXPECT_FALSE(P::ReadAntivirus(CommandResult{1, "{\"rt\":true}", ""}));
    EXPECT_FALSE(P::ReadAntivirus(CommandResult::Failed("tiempo agotado")));
}

// The flags say which profiles are off, not on, in the order domain, private, public. All false
// therefore means that the firewall is active everywhere.
TEST(ProtectionFirewall, OffProfilesByName) {
    bool none[3] = {false, false, false};
    EXPECT_EQ(P::Firewall(none), (ProtectionItem{"Firewall", "ok", "Activo en todas las redes.",
                                                 "windowsdefender://network", std::nullopt}));
    // The private profile alone gives only "warn"; the next case adds the public one and the level
    // rises to "bad".
    bool priv[3] = {false, true, false};
    EXPECT_EQ(P::Firewall(priv),
              (ProtectionItem{"Firewall", "warn", "Apagado en la red privada. Actívalo en Seguridad de Windows.",
                              "windowsdefender://network", std::nullopt}));
    bool privPub[3] = {false, true, true};
    EXPECT_EQ(P::Firewall(privPub).Level, "bad");
    EXPECT_EQ(P::Firewall(privPub).Detail, "Apagado en la red privada y pública. Actívalo en Seguridad de Windows.");
    // Names are joined with " y " between each pair, also when there are three, so no comma is
    // expected in the sentence.
    bool all[3] = {true, true, true};
    EXPECT_EQ(P::Firewall(all).Detail,
              "Apagado en la red dominio y privada y pública. Actívalo en Seguridad de Windows.");
}

// The first argument of Uac is EnableLUA and the second ConsentPromptBehaviorAdmin. EnableLUA is
// decided first: at 0 the item is "bad", and the prompt setting only matters once it is 1. Both
// faulty states carry the fix id "uac", the healthy one none.
TEST(ProtectionUacSecureBootSmartScreen, EveryBranch) {
    EXPECT_EQ(P::Uac(1, 5), (ProtectionItem{"Control de cuentas (UAC)", "ok",
                                            "Activo: Windows te pregunta antes de dar permisos de administrador.",
                                            std::nullopt, std::nullopt}));
    EXPECT_EQ(P::Uac(0, 0),
              (ProtectionItem{"Control de cuentas (UAC)", "bad",
                              "Desactivado: cualquier programa puede cambiar Windows sin preguntarte. Actívalo y "
                              "reinicia.",
                              "ms-settings:", "uac"}));
    EXPECT_EQ(P::Uac(1, 0),
              (ProtectionItem{"Control de cuentas (UAC)", "warn",
                              "Activo pero sin avisos: los programas obtienen permisos de administrador sin "
                              "preguntarte.",
                              std::nullopt, "uac"}));

    EXPECT_EQ(P::SecureBoot(1),
              (ProtectionItem{"Arranque seguro", "ok", "Activo: impide que se cargue código no firmado al encender.",
                              std::nullopt, std::nullopt}));
    // Secure Boot that is off is only "info", not a warning. A value that is missing gets its own
    // sentence, so 0 and nullopt must not be merged.
    EXPECT_EQ(P::SecureBoot(0).Detail,
              "Desactivado en la BIOS. Algunos anticheat (Valorant, Battlefield 6, Call of Duty) lo exigen.");
    EXPECT_EQ(P::SecureBoot(0).Level, "info");
    EXPECT_EQ(P::SecureBoot(std::nullopt).Detail, "Tu equipo arranca en modo heredado (sin UEFI) o no lo informa.");

    const ProtectionItem off{"SmartScreen", "warn", "Apagado: Windows no te avisa al abrir descargas peligrosas.",
                             "windowsdefender://appbrowser", std::nullopt};
    const ProtectionItem on{"SmartScreen", "ok", "Activo: avisa antes de abrir programas descargados sin reputación.",
                            std::nullopt, std::nullopt};
    // The first argument is the Explorer text and the second the policy number. Either one can
    // switch the item to off by itself: "off" wins over a policy of 1, and a policy of 0 wins over
    // "Warn". The text is compared without regard to case but as a whole word, so "Offline" stays
    // on. With neither value present SmartScreen counts as on.
    EXPECT_EQ(P::SmartScreen(std::string("OFF"), std::nullopt), off);
    EXPECT_EQ(P::SmartScreen(std::string("off"), 1), off);
    EXPECT_EQ(P::SmartScreen(std::nullopt, 0), off);
    EXPECT_EQ(P::SmartScreen(std::string("Warn"), 0), off);
    EXPECT_EQ(P::SmartScreen(std::string("Warn"), std::nullopt), on);
    EXPECT_EQ(P::SmartScreen(std::string("Offline"), 1), on);
    EXPECT_EQ(P::SmartScreen(std::nullopt, std::nullopt), on);
}

// A registry of local-machine values for the whole check.
class ProtectionCheck : public ::testing::Test {
protected:
    using Key = std::pair<std::string, std::string>;
    // Holds the fake registry by key path and value name. The paths carry no hive prefix, because
    // the check asks for them without one.
    std::map<Key, RegValue> reg;
    // Starts as a healthy Defender, so a test that cares only about the registry need not set it.
    std::string antivirusOutput = "{\"rt\":true,\"av\":true,\"age\":1,\"tamper\":true,\"others\":[]}";
    int missing = 0;
    // Records each script run with its timeout, to show what was started and how often.
    std::vector<std::pair<std::string, int>> scripts;

    // The functions capture the fixture itself and not copies of its fields. A test can therefore
    // change the registry, the output or the count while the seam is in place, and the next Check
    // sees the change.
    P::Seam Seam() {
        P::Seam s;
        s.PowerShell = [this](std::string_view script, int timeout) {
            scripts.emplace_back(std::string(script), timeout);
            return CommandResult{0, antivirusOutput, ""};
        };
        // An entry that is not in the map gives nullopt instead of a zero, since the check treats
        // a missing value and a stored 0 differently.
        s.Get = [this](std::string_view key, std::string_view name) -> std::optional<RegValue> {
            auto it = reg.find(Key(std::string(key), std::string(name)));
            if (it == reg.end()) return std::nullopt;
            return it->second;
        };
        s.MissingProviders = [this] { return missing; };
        return s;
    }
    // Stores a number; text values are put into the map directly, which lets a test give a value
    // the wrong kind.
    void Dword(std::string key, std::string name, std::int64_t v) { reg[Key(std::move(key), std::move(name))] = v; }
};

TEST_F(ProtectionCheck, FiveItemsInOrderAndTheEventLogItemWhenProvidersAreMissing) {
    P::ScopedSeam seam{Seam()};
    auto items = P::Check();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Name, "Antivirus");
    EXPECT_EQ(items[1].Name, "Firewall");
    EXPECT_EQ(items[2].Name, "Control de cuentas (UAC)");
    EXPECT_EQ(items[3].Name, "Arranque seguro");
    EXPECT_EQ(items[4].Name, "SmartScreen");
    // Missing values take their defaults: firewall on, UAC on with prompts, no Secure Boot value, SmartScreen on.
    EXPECT_EQ(items[1].Level, "ok");
    EXPECT_EQ(items[2].Level, "ok");
    EXPECT_EQ(items[3].Detail, "Tu equipo arranca en modo heredado (sin UEFI) o no lo informa.");
    EXPECT_EQ(items[4].Level, "ok");
    // One check starts PowerShell exactly once, with the shared script and a limit of 25 seconds.
    // This must be asserted before the second Check below, which adds another entry.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, P::kAntivirusScript);
    EXPECT_EQ(scripts[0].second, 25);

    // The sixth item exists only while the count is above zero, and it comes last so the first
    // five keep their positions.
    missing = 2;
    items = P::Check();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[5], (ProtectionItem{"Registro de eventos", "warn",
                                        "Faltan 2 registros de eventos gráficos de Windows (los borró otro "
                                        "optimizador). Sin ellos no se pueden medir los FPS.",
                                        std::nullopt, "events"}));
}

// Only values at the exact paths are found by the fake, so a wrong key or name in the check would
// fall back to a default and change the result. StandardProfile is the profile behind the private
// network in the expected text.
TEST_F(ProtectionCheck, ReadsEachValueWhereWindowsKeepsIt) {
    const std::string fw = "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\";
    Dword(fw + "DomainProfile", "EnableFirewall", 1);
    Dword(fw + "StandardProfile", "EnableFirewall", 0);
    Dword(fw + "PublicProfile", "EnableFirewall", 0);
    Dword("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "EnableLUA", 1);
    Dword("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "ConsentPromptBehaviorAdmin", 0);
    Dword("SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State", "UEFISecureBootEnabled", 1);
    reg[Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer", "SmartScreenEnabled")] = std::string("Off");
    // A service with an ImagePath counts as installed. Together with output that has no Defender
    // data, this leads to "could not read" and not to "removed".
    reg[Key("SYSTEM\\CurrentControlSet\\Services\\WinDefend", "ImagePath")] = std::string("\"C:\\x\\MsMpEng.exe\"");
    antivirusOutput = "{\"others\":[]}";
    P::ScopedSeam seam{Seam()};
    auto items = P::Check();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Detail, "No se pudo leer el estado del antivirus.");
    EXPECT_EQ(items[1].Detail, "Apagado en la red privada y pública. Actívalo en Seguridad de Windows.");
    EXPECT_EQ(items[2].Level, "warn");
    EXPECT_EQ(items[3].Level, "ok");
    EXPECT_EQ(items[4].Level, "warn");

    // Without WinDefend's ImagePath and with no PowerShell data: Defender is gone.
    reg.erase(Key("SYSTEM\\CurrentControlSet\\Services\\WinDefend", "ImagePath"));
    // Empty output gives no antivirus data at all, unlike the empty product list used above.
    antivirusOutput = "";
    // A value of another kind counts as missing: EnableLUA as text keeps UAC on.
    reg[Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "EnableLUA")] = std::string("0");
    // Moves the off state from the Explorer text to the policy number. The text is erased next, so
    // the policy alone has to produce the warning.
    Dword("SOFTWARE\\Policies\\Microsoft\\Windows\\System", "EnableSmartScreen", 0);
    reg.erase(Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer", "SmartScreenEnabled"));
    items = P::Check();
    EXPECT_EQ(items[0].Level, "bad");
    EXPECT_FALSE(items[0].OpenUri);
    // EnableLUA falls back to on, but ConsentPromptBehaviorAdmin is still 0 from the first half,
    // so the item is "warn". Reading the text "0" as a number would have given "bad".
    EXPECT_EQ(items[2].Level, "warn");
    EXPECT_EQ(items[4].Level, "warn");
}

// The case {1, 0} matters most: the first command fails, yet the second must still be started, and
// its success must not hide the failure.
TEST(ProtectionRestoreUac, BothCommandsAlwaysRunAndBothMustSucceed) {
    struct Case {
        int first, second;
        bool result;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 5, false}, {-1, -1, false}};
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        P::Seam seam;
        // The call is recorded before the reply is chosen, so a size of 1 means that this is the
        // first command and gets the first code.
        seam.Start = [&](std::string_view program, std::string_view arguments, int timeout) {
            calls.push_back(std::string(program) + "|" + std::string(arguments) + "|" + std::to_string(timeout));
            return CommandResult{calls.size() == 1 ? c.first : c.second, "", ""};
        };
        P::ScopedSeam scoped{seam};
        EXPECT_EQ(P::RestoreUac(), c.result) << c.first << " " << c.second;
        // Compares program, arguments, timeout and order in one go. The values written, 1 and 5,
        // are the pair that Uac reports as "ok" above, and /f makes reg.exe overwrite without
        // asking, as nobody could answer its prompt.
        EXPECT_EQ(calls, (std::vector<std::string>{
                             "reg.exe|add \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\" /v "
                             "EnableLUA /t REG_DWORD /d 1 /f|20",
                             "reg.exe|add \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\" /v "
                             "ConsentPromptBehaviorAdmin /t REG_DWORD /d 5 /f|20"}));
    }
}

}  // namespace
}  // namespace kz
