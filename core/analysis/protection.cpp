/*
 * Judges the state of Windows' protections and returns one item with a level and a Spanish text
 * for each. Check gathers the inputs from a PowerShell run, the registry and the count of missing
 * event providers, and passes them to functions that decide from their arguments alone. An input
 * that cannot be read becomes none or a default, so one failure does not stop the other checks.
 * RestoreUac is the part that changes the system, writing the two values the UAC item is judged
 * by. Both take a copy of the shared test seam at the start and use it throughout.
 */
#include "core/analysis/protection.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/analysis/event_providers.h"
#include "core/base/ascii.h"
#include "core/base/join.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"

namespace kz::Protection {

// The two try blocks are independent: if Defender's status cannot be read, the other antivirus
// products are still listed. In that case "rt" is missing from the JSON, which ReadAntivirus keeps
// apart from false. -ErrorAction Stop is what makes the errors reach the catch blocks, and @( )
// keeps "others" an array even for one product or none.
const std::string_view kAntivirusScript =
    "$o = @{}\r\n"
    "try { $m = Get-MpComputerStatus -ErrorAction Stop; $o.rt = [bool]$m.RealTimeProtectionEnabled; $o.av = "
    "[bool]$m.AntivirusEnabled; $o.age = [int]$m.AntivirusSignatureAge; $o.tamper = [bool]$m.IsTamperProtected } "
    "catch { }\r\n"
    "try { $o.others = @(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction "
    "Stop | Where-Object { $_.displayName -notmatch 'Defender' } | ForEach-Object { $_.displayName }) } catch { "
    "$o.others = @() }\r\n"
    "$o | ConvertTo-Json -Compress";

namespace {

constexpr std::string_view kWinDefendKey = "SYSTEM\\CurrentControlSet\\Services\\WinDefend";
// Ends in a backslash because Check appends the profile's key directly.
constexpr std::string_view kFirewallKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\";
constexpr std::string_view kSystemPolicyKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr std::string_view kSecureBootKey = "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State";
constexpr std::string_view kExplorerKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer";
constexpr std::string_view kSmartScreenPolicyKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\System";

// A firewall profile: its registry subkey and the word the user reads for it.
struct Profile {
    std::string_view Key;
    std::string_view Word;
};
// The order is relied on: Check fills its flags by this index, and Firewall treats index 2, the
// public network, as the serious one.
constexpr Profile kProfiles[3] = {
    {"DomainProfile", "dominio"}, {"StandardProfile", "privada"}, {"PublicProfile", "pública"}};

std::mutex g_seamLock;
Seam g_seam;  // guarded by g_seamLock; empty members mean the defaults

// Returns a copy so that the lock is not held during the slow PowerShell and reg.exe runs; a seam
// replaced meanwhile does not affect a check under way.
Seam CurrentSeam() {
    std::lock_guard lock(g_seamLock);
    return g_seam;
}

std::optional<RegValue> Read(const Seam& seam, std::string_view key, std::string_view name) {
    try {
        return seam.Get ? seam.Get(key, name) : Reg::Get(Hive::LocalMachine, key, name);
    } catch (...) {
        // An exception reads the same as a missing value, leaving the caller's default to decide.
        return std::nullopt;
    }
}

// A DWORD value (the seam gives DWORD and QWORD alike as an integer).
std::optional<std::int64_t> Dword(const Seam& seam, std::string_view key, std::string_view name) {
    // A value of another type counts as missing, so a text "0" does not switch anything off.
    auto value = Read(seam, key, name);
    if (value && std::holds_alternative<std::int64_t>(*value)) return std::get<std::int64_t>(*value);
    return std::nullopt;
}

std::optional<std::string> Text(const Seam& seam, std::string_view key, std::string_view name) {
    auto value = Read(seam, key, name);
    if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
    return std::nullopt;
}

ProtectionItem Item(std::string name, std::string level, std::string detail, std::optional<std::string> uri = {},
                    std::optional<std::string> fix = {}) {
    return ProtectionItem{std::move(name), std::move(level), std::move(detail), std::move(uri), std::move(fix)};
}

}  // namespace

std::optional<AntivirusData> ReadAntivirus(const CommandResult& result) {
    if (result.Code != 0) return std::nullopt;
    std::string_view out = result.Output;
    // The byte order mark has to go before trimming, otherwise blanks behind it would stay.
    if (out.starts_with("\xEF\xBB\xBF")) out.remove_prefix(3);
    out = Ascii::Trim(out);
    if (out.empty()) return std::nullopt;
    std::optional<JsonValue> json = JsonFile::Parse(out);
    if (!json || !json->is_object()) return std::nullopt;
    AntivirusData data;
    auto rt = json->find("rt");
    // RealTime stays none unless "rt" is a real boolean. Antivirus depends on the difference: none
    // means unknown, false means switched off.
    if (rt != json->end() && rt->is_boolean()) data.RealTime = rt->get<bool>();
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined behaviour.
    data.Age = static_cast<std::int64_t>(std::clamp(Json::Num(&*json, "age", 0), -1e15, 1e15));
    data.Tamper = Json::Bool(&*json, "tamper", false);
    auto others = json->find("others");
    if (others != json->end() && others->is_array()) {
        for (const JsonValue& o : *others) {
            // An entry that is not text is kept as its JSON form, so 5 becomes "5"; null becomes
            // empty and is dropped.
            std::string name = o.is_string() ? o.get<std::string>() : o.is_null() ? std::string() : o.dump();
            if (!name.empty()) data.Others.push_back(std::move(name));
        }
    }
    return data;
}

ProtectionItem Antivirus(const std::optional<AntivirusData>& data, bool defenderServicePresent) {
    const std::string name = "Antivirus";
    const std::vector<std::string> none;
    // Both branches are const lvalues, so this binds without a copy; `none` must live as long as
    // `others`.
    const std::vector<std::string>& others = data ? data->Others : none;
    // A known real-time state decides first. Definitions 7 days old are still "ok" and 8 days give
    // "warn". With protection off, another antivirus makes the result "ok", and only its absence
    // makes it "bad".
    if (data && data->RealTime) {
        if (*data->RealTime && data->Age <= 7)
            return Item(name, "ok",
                        std::string("Microsoft Defender activo y al día") +
                            (data->Tamper ? ", con protección contra alteraciones." : "."),
                        "windowsdefender:");
        if (*data->RealTime)
            return Item(name, "warn",
                        "Microsoft Defender activo, pero sus definiciones tienen " + std::to_string(data->Age) +
                            " días. Actualízalas en Seguridad de Windows.",
                        "windowsdefender://threat");
        if (!others.empty())
            return Item(name, "ok", "Defender en pausa porque protege " + Join(others, ", ") + ".", "windowsdefender:");
        return Item(name, "bad",
                    "La protección en tiempo real está apagada y no hay otro antivirus. Actívala en Seguridad de "
                    "Windows.",
                    "windowsdefender://threat");
    }
    // From here Defender's state is unknown, because the run failed or gave no "rt". A listed
    // product is enough for "ok"; otherwise the installed service separates "could not be read"
    // from "Defender is not there".
    if (!others.empty()) return Item(name, "ok", "Protege " + Join(others, ", ") + ".", "windowsdefender:");
    if (defenderServicePresent)
        return Item(name, "info", "No se pudo leer el estado del antivirus.", "windowsdefender:");
    return Item(name, "bad",
                "Microsoft Defender no está en este Windows (lo quitó una versión modificada de Windows o un "
                "«debloat») y no hay otro antivirus. Instala uno gratuito o repara Windows con su instalador "
                "oficial.");
}

ProtectionItem Firewall(const bool (&off)[3]) {
    std::vector<std::string> words;
    for (int i = 0; i < 3; ++i)
        if (off[i]) words.emplace_back(kProfiles[i].Word);
    if (words.empty()) return Item("Firewall", "ok", "Activo en todas las redes.", "windowsdefender://network");
    // The public profile alone decides the severity: domain and private off give "warn", while
    // public off gives "bad" whatever the others are. Domain and public off read "dominio y
    // pública".
    return Item("Firewall", off[2] ? "bad" : "warn",
                "Apagado en la red " + Join(words, " y ") + ". Actívalo en Seguridad de Windows.",
                "windowsdefender://network");
}

ProtectionItem Uac(std::int64_t enableLua, std::int64_t consentPromptBehaviorAdmin) {
    const std::string name = "Control de cuentas (UAC)";
    // Tested before the prompt setting, which has no effect while UAC is off.
    if (enableLua == 0)
        return Item(name, "bad",
                    "Desactivado: cualquier programa puede cambiar Windows sin preguntarte. Actívalo y reinicia.",
                    "ms-settings:", "uac");
    if (consentPromptBehaviorAdmin == 0)
        return Item(name, "warn",
                    "Activo pero sin avisos: los programas obtienen permisos de administrador sin preguntarte.",
                    std::nullopt, "uac");
    return Item(name, "ok", "Activo: Windows te pregunta antes de dar permisos de administrador.");
}

ProtectionItem SecureBoot(std::optional<std::int64_t> uefiSecureBootEnabled) {
    const std::string name = "Arranque seguro";
    // None, 1 and any other value are three separate answers, and the two that are not "ok" stay
    // at "info", so a disabled Secure Boot is not raised as a warning.
    if (!uefiSecureBootEnabled)
        return Item(name, "info", "Tu equipo arranca en modo heredado (sin UEFI) o no lo informa.");
    if (*uefiSecureBootEnabled == 1)
        return Item(name, "ok", "Activo: impide que se cargue código no firmado al encender.");
    return Item(name, "info",
                "Desactivado en la BIOS. Algunos anticheat (Valorant, Battlefield 6, Call of Duty) lo exigen.");
}

ProtectionItem SmartScreen(const std::optional<std::string>& smartScreenEnabled,
                           std::optional<std::int64_t> policyEnableSmartScreen) {
    // Either setting is enough to count as off: "Off" in any letter case, or a policy of 0. A
    // policy of 1 does not cancel an "Off", and when both are missing SmartScreen counts as on.
    const bool off = (smartScreenEnabled && Ascii::EqualsIgnoreCase(*smartScreenEnabled, "Off")) ||
                     (policyEnableSmartScreen && *policyEnableSmartScreen == 0);
    if (off)
        return Item("SmartScreen", "warn", "Apagado: Windows no te avisa al abrir descargas peligrosas.",
                    "windowsdefender://appbrowser");
    return Item("SmartScreen", "ok", "Activo: avisa antes de abrir programas descargados sin reputación.");
}

ProtectionItem EventProviders(int missing) {
    return Item("Registro de eventos", "warn",
                "Faltan " + std::to_string(missing) +
                    " registros de eventos gráficos de Windows (los borró otro optimizador). Sin ellos no se pueden "
                    "medir los FPS.",
                std::nullopt, "events");
}

std::vector<ProtectionItem> Check() {
    const Seam seam = CurrentSeam();
    std::vector<ProtectionItem> items;

    std::optional<AntivirusData> data;
    try {
        data = ReadAntivirus(seam.PowerShell ? seam.PowerShell(kAntivirusScript, kAntivirusTimeoutSeconds)
                                             : Shell::PowerShell(kAntivirusScript, kAntivirusTimeoutSeconds));
    } catch (...) {
        data.reset();
    }
    // Only the presence of ImagePath matters, not its content: it shows that the Defender service
    // is registered.
    items.push_back(Antivirus(data, Read(seam, kWinDefendKey, "ImagePath").has_value()));

    bool off[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        auto enabled = Dword(seam, std::string(kFirewallKey) + std::string(kProfiles[i].Key), "EnableFirewall");
        // A profile counts as off only on an explicit 0; a missing or unreadable value counts as
        // on.
        off[i] = enabled && *enabled == 0;
    }
    items.push_back(Firewall(off));

    // The fallbacks 1 and 5 are Windows' own defaults, so missing values come out as "ok".
    items.push_back(Uac(Dword(seam, kSystemPolicyKey, "EnableLUA").value_or(1),
                        Dword(seam, kSystemPolicyKey, "ConsentPromptBehaviorAdmin").value_or(5)));
    items.push_back(SecureBoot(Dword(seam, kSecureBootKey, "UEFISecureBootEnabled")));
    items.push_back(SmartScreen(Text(seam, kExplorerKey, "SmartScreenEnabled"),
                                Dword(seam, kSmartScreenPolicyKey, "EnableSmartScreen")));

    int missing = 0;
    try {
        missing = seam.MissingProviders ? seam.MissingProviders() : Frames::MissingProviders();
    } catch (...) {
        missing = 0;
    }
    // This item appears only when providers are missing, so the list has five or six entries. A
    // failed count became 0 above and adds nothing.
    if (missing > 0) items.push_back(EventProviders(missing));
    return items;
}

bool RestoreUac() {
    const Seam seam = CurrentSeam();
    // Turns an exception into a failed result, so that a throw in the first run does not prevent
    // the second.
    auto start = [&](std::string_view arguments) {
        try {
            return seam.Start ? seam.Start("reg.exe", arguments, kUacTimeoutSeconds)
                              : Shell::Start("reg.exe", arguments, kUacTimeoutSeconds);
        } catch (...) {
            return CommandResult::Failed("reg.exe");
        }
    };
    // Writing under HKLM needs administrator rights, and /f overwrites without the prompt that
    // would otherwise wait for an answer. A change to EnableLUA takes effect after a restart.
    const bool lua = start(
                         "add \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\" /v EnableLUA "
                         "/t REG_DWORD /d 1 /f")
                         .Ok();
    // Run even if the first write failed, since both results are stored before being combined. The
    // value 5 is the one Check assumes when the setting is missing.
    const bool consent = start(
                             "add \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\" /v "
                             "ConsentPromptBehaviorAdmin /t REG_DWORD /d 5 /f")
                             .Ok();
    // False can also mean that one of the two values was written; nothing is rolled back.
    return lua && consent;
}

Seam SetSeamForTests(Seam seam) {
    std::lock_guard lock(g_seamLock);
    // Swaps under the lock and hands back the previous seam, so the caller can put it back
    // afterwards.
    return std::exchange(g_seam, std::move(seam));
}

}  // namespace kz::Protection
