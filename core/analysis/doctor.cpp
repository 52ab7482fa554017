#include "core/analysis/doctor.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/analysis/event_providers.h"
#include "core/base/ascii.h"
#include "core/base/join.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/desktop_processes.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "core/storage/settings.h"

namespace kz {
namespace {

std::string OrEmpty(const std::optional<std::string>& text) {
    return text.value_or("");
}

}  // namespace

std::string DoctorItem::ToString() const {
    return "DoctorItem { Area = " + Area + ", Status = " + Status + ", Title = " + Title + ", Detail = " + Detail +
           ", ActionLabel = " + OrEmpty(ActionLabel) + ", ActionUri = " + OrEmpty(ActionUri) + " }";
}

std::optional<std::int32_t> DriverInfo::AgeDays() const {
    if (!Date) return std::nullopt;
    // Both sides are local calendar times: their difference needs no zone.
    const auto now = DateTime::FromUtc(Clock::ToLocal(Clock::Now()));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - DateTime::FromUtc(*Date)).count();
    const long long days = seconds / 86400;  // truncates toward zero
    return static_cast<std::int32_t>(std::clamp<long long>(days, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

std::string DriverInfo::ToString() const {
    const auto age = AgeDays();
    return "DriverInfo { Device = " + Device + ", Class = " + Class + ", Version = " + Version +
           ", Date = " + (Date ? DateTime::Format(*Date, "yyyy-MM-dd HH:mm:ss") : std::string()) +
           ", Maker = " + Maker + ", AgeDays = " + (age ? std::to_string(*age) : std::string()) + " }";
}

namespace Doctor {
namespace {

constexpr std::string_view kUnfinishedTitle = "No se pudo completar el análisis";
constexpr std::string_view kDriversUri = "korvane:drivers";
constexpr std::string_view kDriversLabel = "Ver controladores";
constexpr std::string_view kVendorPages = "driver_pages";
constexpr std::string_view kOptionalUpdates = "ms-settings:windowsupdate-optionalupdates";
constexpr std::string_view kMemoryDiagnostic = "mdsched.exe";
constexpr std::string_view kDeviceManager = "devmgmt.msc";
constexpr std::string_view kPerformanceOptions = "SystemPropertiesPerformance.exe";
constexpr std::string_view kWindowsUpdate = "ms-settings:windowsupdate";

const std::vector<std::string> kScriptLines = {
    R"ps($since = (Get-Date).AddDays(-14))ps",
    R"ps(function Count($log, $ids, $provider) { try { @(Get-WinEvent -FilterHashtable @{LogName=$log; Id=$ids; StartTime=$since} -ErrorAction Stop | Where-Object { -not $provider -or $_.ProviderName -like $provider }).Count } catch { 0 } })ps",
    R"ps($o = @{})ps",
    R"ps($o.unexpected = Count 'System' 41 '*Kernel-Power*')ps",
    R"ps($o.bugcheck = Count 'System' 1001 '*')ps",
    R"ps($o.whea = Count 'System' @(17,18,19,47) '*WHEA*')ps",
    R"ps($o.disk = Count 'System' @(7,51,153) '*disk*')ps",
    R"ps($o.crashes = @())ps",
    R"ps(try { $o.crashes = @(Get-WinEvent -FilterHashtable @{LogName='Application'; Id=1000; StartTime=$since} -ErrorAction Stop | Where-Object { $_.ProviderName -eq 'Application Error' } | ForEach-Object { if ($_.Properties.Count -gt 0) { [string]$_.Properties[0].Value } } | Group-Object | Sort-Object Count -Descending | Select-Object -First 5 | ForEach-Object { $_.Name + '|' + $_.Count }) } catch { })ps",
    R"ps($o.devices = @(Get-CimInstance Win32_PnPEntity -ErrorAction SilentlyContinue | Where-Object { $_.ConfigManagerErrorCode -ne 0 -and $_.ConfigManagerErrorCode -ne $null -and $_.ConfigManagerErrorCode -ne 22 } | Select-Object -First 8 | ForEach-Object { [string]$_.Name + '|' + [string]$_.ConfigManagerErrorCode }))ps",
    R"ps($o.reboot = (Test-Path 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Component Based Servicing\RebootPending') -or (Test-Path 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\WindowsUpdate\Auto Update\RebootRequired'))ps",
    R"ps($cs = Get-CimInstance Win32_ComputerSystem -ErrorAction SilentlyContinue)ps",
    R"ps($o.pagefileAuto = [bool]$cs.AutomaticManagedPagefile)ps",
    R"ps($o.pagefiles = @(Get-CimInstance Win32_PageFileUsage -ErrorAction SilentlyContinue).Count)ps",
    R"ps($os = Get-CimInstance Win32_OperatingSystem -ErrorAction SilentlyContinue)ps",
    R"ps($o.uptimeDays = [int]((Get-Date) - $os.LastBootUpTime).TotalDays)ps",
    R"ps($o.build = [int]$os.BuildNumber)ps",
    R"ps($o.scheme = (powercfg /getactivescheme) -join ' ')ps",
    R"ps($o.vpn = @(Get-NetAdapter -ErrorAction SilentlyContinue | Where-Object { $_.Status -eq 'Up' -and ($_.InterfaceDescription -match 'VPN|TAP-|WireGuard|Wintun|OpenVPN|NordLynx|ProtonVPN|Radmin|Hamachi|ZeroTier') } | ForEach-Object { $_.InterfaceDescription }))ps",
    R"ps(try { $o.av = @(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction Stop | ForEach-Object { $_.displayName } | Select-Object -Unique) } catch { $o.av = @() })ps",
    R"ps($o.drivers = @(Get-CimInstance Win32_PnPSignedDriver -ErrorAction SilentlyContinue | Where-Object { $_.DeviceClass -in @('DISPLAY','NET','MEDIA','BLUETOOTH') -and $_.DeviceName -and $_.DeviceName -notmatch 'WAN Miniport|Hyper-V|Virtual|VPN|TAP-|Wintun|Microsoft Kernel Debug|Teredo|6to4|IP-HTTPS|Bluetooth Device \(Personal' } | ForEach-Object { [string]$_.DeviceName + '|' + [string]$_.DeviceClass + '|' + [string]$_.DriverVersion + '|' + $(if ($_.DriverDate) { ([datetime]$_.DriverDate).ToString('yyyy-MM-dd') } else { '' }) + '|' + [string]$_.Manufacturer } | Select-Object -Unique))ps",
    R"ps($o | ConvertTo-Json -Compress -Depth 4)ps",
};

std::mutex g_seamLock;
Seam g_seam;  // guarded by g_seamLock; an empty member means Shell::PowerShell

CommandResult RunScript(std::string_view script, int timeoutSeconds) {
    std::function<CommandResult(std::string_view, int)> run;
    {
        std::lock_guard lock(g_seamLock);
        run = g_seam.PowerShell;
    }
    return run ? run(script, timeoutSeconds) : Shell::PowerShell(script, timeoutSeconds);
}

// The parts between vertical bars, empty ones kept.
std::vector<std::string> SplitBars(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        parts.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) return parts;
        start = bar + 1;
    }
}

// A count member, truncated toward zero and kept inside int.
int Count(const JsonValue& o, std::string_view key) {
    const double n = std::trunc(Json::Num(&o, key, 0));
    return static_cast<int>(std::clamp(n, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// A list member as texts: anything but an array is empty; strings as they
// are, other items as their JSON text, empty texts dropped.
std::vector<std::string> Texts(const JsonValue& o, std::string_view key) {
    std::vector<std::string> out;
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return out;
    for (const JsonValue& item : *it) {
        std::string text = item.is_string() ? item.get<std::string>() : item.is_null() ? std::string() : item.dump();
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

std::optional<int> ParseInt(std::string_view text) {
    text = Ascii::Trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<LocalDateTime> ParseDriverDate(std::string_view text) {
    text = Ascii::Trim(text);
    for (std::string_view pattern : {"yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss"})
        if (auto date = DateTime::ParseExact(text, pattern)) return date;
    return std::nullopt;
}

int ClassRank(std::string_view cls) {
    if (cls == "DISPLAY") return 0;
    if (cls == "NET") return 1;
    if (cls == "MEDIA") return 2;
    return 3;
}

DoctorItem Item(std::string_view area, std::string_view status, std::string title, std::string detail,
                std::optional<std::string_view> label = std::nullopt,
                std::optional<std::string_view> uri = std::nullopt) {
    DoctorItem item{std::string(area), std::string(status), std::move(title), std::move(detail), {}, {}};
    if (label) item.ActionLabel = std::string(*label);
    if (uri) item.ActionUri = std::string(*uri);
    return item;
}

void StabilityRules(const JsonValue& o, std::vector<DoctorItem>& items) {
    const int bugchecks = Count(o, "bugcheck");
    const int unexpected = Count(o, "unexpected");
    const int whea = Count(o, "whea");
    const int disk = Count(o, "disk");
    if (bugchecks > 0)
        items.push_back(Item("Estabilidad", "bad", std::to_string(bugchecks) + " pantallazos azules en 14 días",
                             "Windows se detuvo por un error grave. Suele ser un controlador (gráficos, red, audio), "
                             "la RAM o un overclock inestable. Actualiza los controladores y quita el overclock si lo "
                             "usas.",
                             kDriversLabel, kDriversUri));
    // Kernel-Power logs every blue screen too: only the rest are power losses.
    if (unexpected > bugchecks) {
        const long long lost = static_cast<long long>(unexpected) - bugchecks;
        items.push_back(Item("Estabilidad", lost < 3 ? "warn" : "bad",
                             std::to_string(lost) + " apagados inesperados en 14 días",
                             "El PC se apagó o reinició sin cerrarse bien: corte de luz, botón de encendido, "
                             "temperatura muy alta o fuente de alimentación justa. Revisa temperaturas en el Centro de "
                             "salud.",
                             "Centro de salud", "korvane:monitor"));
    }
    if (whea > 0)
        items.push_back(Item("Hardware", "bad", std::to_string(whea) + " errores de hardware (WHEA)",
                             "El procesador, la RAM o una tarjeta informaron de un error de hardware. Si usas "
                             "overclock o perfil XMP/EXPO, prueba sin él; si persiste, revisa la RAM con «Diagnóstico "
                             "de memoria de Windows».",
                             "Diagnóstico de memoria", kMemoryDiagnostic));
    if (disk > 0)
        items.push_back(Item("Hardware", "bad", std::to_string(disk) + " errores de disco",
                             "Windows tuvo problemas leyendo o escribiendo en un disco. Si usas memorias USB o discos "
                             "externos, pueden ser ellos (prueba otro puerto o cable). Si no, haz una copia de tus "
                             "archivos importantes y revisa la salud del disco en Diagnóstico.",
                             "Diagnóstico", "korvane:diagnostics"));
}

void CrashAndDeviceRules(const JsonValue& o, std::vector<DoctorItem>& items) {
    std::vector<std::string> crashes;
    bool frequent = false;
    for (const std::string& entry : Texts(o, "crashes")) {
        const auto parts = SplitBars(entry);
        if (parts.size() != 2) continue;
        crashes.push_back(parts[0] + " (" + parts[1] + ")");
        if (auto n = ParseInt(parts[1]); n && *n > 4) frequent = true;
    }
    if (!crashes.empty())
        items.push_back(Item("Programas", frequent ? "warn" : "info", "Programas que se cerraron solos (14 días)",
                             Join(crashes, " · ") +
                                 ". Si es un juego, verifica sus archivos en su launcher y actualiza el controlador "
                                 "de gráficos."));

    std::vector<std::string> devices;
    for (const std::string& entry : Texts(o, "devices")) {
        const auto parts = SplitBars(entry);
        if (parts.size() != 2) continue;
        devices.push_back(parts[0] + " (" + DeviceError(parts[1]) + ")");
    }
    if (!devices.empty())
        items.push_back(
            Item("Dispositivos", "warn", std::to_string(devices.size()) + " dispositivos con problemas",
                 Join(devices, " · ") + ". Abre el Administrador de dispositivos para reinstalar su controlador.",
                 "Administrador de dispositivos", kDeviceManager));
}

void SystemRules(const JsonValue& o, int missingProviders, std::vector<DoctorItem>& items) {
    if (Json::Bool(&o, "reboot", false))
        items.push_back(Item("Sistema", "warn", "Reinicio pendiente",
                             "Hay actualizaciones o controladores esperando un reinicio. Hasta que reinicies, Windows "
                             "puede ir más lento o comportarse raro."));
    const int uptime = Count(o, "uptimeDays");
    if (uptime >= 7)
        items.push_back(Item("Sistema", "info", std::to_string(uptime) + " días sin reiniciar",
                             "Con el «inicio rápido» de Windows, apagar no limpia la memoria. Reinicia (no «Apagar») "
                             "una vez por semana para que los juegos vayan fluidos."));
    if (!Json::Bool(&o, "pagefileAuto", false) && Count(o, "pagefiles") == 0)
        items.push_back(Item("Sistema", "bad", "Archivo de paginación desactivado",
                             "Sin archivo de paginación, muchos juegos se cierran de golpe cuando se llena la RAM. "
                             "Actívalo en «automático».",
                             "Abrir rendimiento", kPerformanceOptions));
    const std::string scheme = Ascii::Lower(Json::Str(&o, "scheme"));
    for (std::string_view word : {"a1841308", "economizador", "power saver", "ahorro"}) {
        if (scheme.find(word) == std::string::npos) continue;
        items.push_back(Item("Energía", "warn", "Plan de energía en ahorro",
                             "El procesador está limitado para ahorrar energía y perderás FPS. Elige un modo en "
                             "KORVANE o el plan «Equilibrado/Alto rendimiento».",
                             "Modos", "korvane:modes"));
        break;
    }
    const int build = Count(o, "build");
    if (build > 0 && build < 22000)
        items.push_back(Item("Seguridad", "warn", "Windows 10 ya no recibe actualizaciones de seguridad",
                             "El soporte de Windows 10 terminó. Si tu PC es compatible, actualiza a Windows 11 para "
                             "seguir recibiendo parches de seguridad.",
                             "Windows Update", kWindowsUpdate));
    if (missingProviders > 0)
        items.push_back(Item("Sistema", "warn", "Registro de eventos de Windows incompleto",
                             "Otro optimizador borró registros de eventos gráficos. Sin ellos no se miden los FPS. Se "
                             "restauran solos al usar el overlay como administrador, o desde el Centro de salud."));
}

void ConflictRules(const JsonValue& o, const std::vector<std::string>& running, std::vector<DoctorItem>& items) {
    const auto overlays = Running(Overlays(), running);
    if (overlays.size() > 1)
        items.push_back(Item("Conflictos", overlays.size() == 2 ? "info" : "warn",
                             std::to_string(overlays.size()) + " programas de superposición abiertos",
                             Join(overlays, ", ") +
                                 ". Varias superposiciones encima del juego causan tirones y cierres. Deja solo una "
                                 "(o el overlay de KORVANE)."));
    const auto optimisers = Running(Zorarivivs(), running);
    if (!optimisers.empty())
        items.push_back(Item("Conflictos", "warn", "Otro optimizador en marcha",
                             Join(optimisers, ", ") +
                                 " cambia los mismos ajustes que KORVANE (prioridades, energía, servicios). Usar dos a "
                                 "la vez provoca resultados raros: elige uno.",
                             "Desinstalar aplicaciones", "korvane:uninstall"));
    const auto rgb = Running(RgbSuites(), running);
    if (rgb.size() > 1)
        items.push_back(Item(
            "Conflictos", "warn", std::to_string(rgb.size()) + " programas de iluminación RGB a la vez",
            Join(rgb, ", ") + ". Suelen pelear por los mismos dispositivos y gastan CPU en segundo plano. Deja solo "
                              "el que uses."));
    const auto vpn = Texts(o, "vpn");
    if (!vpn.empty())
        items.push_back(Item("Red", "info", "VPN o red virtual activa",
                             Join(vpn, ", ") +
                                 ". Una VPN suele subir el ping en los juegos: desconéctala mientras juegas si no la "
                                 "necesitas."));
    std::vector<std::string> antivirus;
    for (std::string& name : Texts(o, "av"))
        if (!Ascii::ContainsIgnoreCase(name, "defender")) antivirus.push_back(std::move(name));
    if (antivirus.size() > 1)
        items.push_back(Item(
            "Conflictos", "warn", "Más de un antivirus",
            Join(antivirus, ", ") + ". Dos antivirus a la vez se bloquean entre sí y ralentizan el PC. Deja uno."));
}

void DriverRules(const std::vector<DriverInfo>& parsed, const std::vector<DriverInfo>& list,
                 std::vector<DoctorItem>& items) {
    const bool basic = std::any_of(parsed.begin(), parsed.end(), [](const DriverInfo& d) {
        return d.Class == "DISPLAY" && Ascii::ContainsIgnoreCase(d.Device, "basic display");
    });
    if (basic)
        items.push_back(Item("Controladores", "bad", "La tarjeta gráfica no tiene controlador",
                             "Windows usa el «Adaptador de pantalla básico»: los juegos irán muy lentos o no abrirán. "
                             "Instala el controlador de NVIDIA, AMD o Intel desde su web oficial.",
                             kDriversLabel, kDriversUri));
    auto oldOf = [&](std::string_view cls, std::int32_t limit) -> std::optional<std::pair<std::string, std::int32_t>> {
        for (const DriverInfo& d : list) {
            if (d.Class != cls) continue;
            const auto age = d.AgeDays();
            if (age && *age > limit) return std::pair{d.Device, *age};
        }
        return std::nullopt;
    };
    if (auto display = oldOf("DISPLAY", 180))
        items.push_back(Item("Controladores", "warn", "Controlador de gráficos antiguo",
                             display->first + ": " + std::to_string(display->second / 30) +
                                 " meses. Los controladores nuevos traen mejoras de FPS y corrigen cierres en juegos "
                                 "recientes.",
                             kDriversLabel, kDriversUri));
    if (auto net = oldOf("NET", 730))
        items.push_back(Item("Controladores", "info", "Controlador de red muy antiguo",
                             net->first + ": " + std::to_string(net->second / 365) +
                                 " años. Uno reciente puede mejorar la estabilidad del ping, sobre todo en Wi-Fi.",
                             kDriversLabel, kDriversUri));
}

}  // namespace

const ProgramTable& Overlays() {
    static const ProgramTable table{
        {"RTSS", "RivaTuner (RTSS)"},
        {"MSIAfterburner", "MSI Afterburner"},
        {"NVIDIA Share", "Superposición de NVIDIA"},
        {"Overwolf", "Overwolf"},
        {"Medal", "Medal"},
        {"GameBar", "Xbox Game Bar"},
        {"RadeonSoftware", "AMD Adrenalin"},
        {"Outplayed", "Outplayed"},
        {"FPSMonitor", "FPS Monitor"},
    };
    return table;
}

const ProgramTable& Zorarivivs() {
    static const ProgramTable table{
        {"ProcessLasso", "Process Lasso"},
        {"RazerCortex", "Razer Cortex"},
        {"ASC", "Advanced SystemCare"},
        {"WiseGameBooster", "Wise Game Booster"},
        {"Hone", "Hone"},
        {"GameBooster", "Game Booster"},
        {"CCleaner64", "CCleaner"},
        {"CCleaner", "CCleaner"},
        {"Zorariviv", "Zorariviv"},
    };
    return table;
}

const ProgramTable& RgbSuites() {
    static const ProgramTable table{
        {"iCUE", "Corsair iCUE"},
        {"ArmouryCrate", "ASUS Armoury Crate"},
        {"ArmourySocketServer", "ASUS Armoury Crate"},
        {"RazerAppEngine", "Razer Synapse"},
        {"Razer Synapse Service", "Razer Synapse"},
        {"lghub", "Logitech G HUB"},
        {"MSI.CentralServer", "MSI Center"},
        {"SignalRgb", "SignalRGB"},
        {"OpenRGB", "OpenRGB"},
        {"NZXT CAM", "NZXT CAM"},
        {"SteelSeriesGG", "SteelSeries GG"},
    };
    return table;
}

std::vector<std::string> Running(const ProgramTable& table, const std::vector<std::string>& running) {
    std::vector<std::string> names;
    for (const auto& [process, display] : table) {
        const bool up = std::any_of(running.begin(), running.end(),
                                    [&](const std::string& r) { return Ascii::EqualsIgnoreCase(r, process); });
        if (up && std::find(names.begin(), names.end(), display) == names.end()) names.push_back(display);
    }
    return names;
}

const std::string& Script() {
    static const std::string script = Join(kScriptLines, "\r\n");
    return script;
}

std::optional<JsonValue> ParseOutput(const CommandResult& result) {
    std::string_view out = result.Output;
    if (out.starts_with("\xEF\xBB\xBF")) out.remove_prefix(3);  // a UTF-8 console may lead with its mark
    out = Ascii::Trim(out);
    if (out.empty()) return std::nullopt;
    std::optional<JsonValue> json = JsonFile::Parse(out);
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

Result Unfinished() {
    return Result{{Item("Sistema", "info", std::string(kUnfinishedTitle),
                        "Windows no devolvió los datos. Vuelve a intentarlo; si persiste, ejecuta KORVANE como "
                        "administrador.")},
                  {}};
}

Result Evaluate(const JsonValue& output, const LocalFacts& facts) {
    Result result;
    const std::vector<DriverInfo> parsed = ParseDrivers(Texts(output, "drivers"));
    result.Drivers = DriverList(parsed);
    StabilityRules(output, result.Items);
    CrashAndDeviceRules(output, result.Items);
    SystemRules(output, facts.MissingProviders, result.Items);
    ConflictRules(output, facts.RunningProcesses, result.Items);
    DriverRules(parsed, result.Drivers, result.Items);
    if (result.Items.empty())
        result.Items.push_back(Item("Sistema", "ok", "No se encontraron problemas",
                                    "Ni pantallazos, ni errores de hardware, ni conflictos entre programas en los "
                                    "últimos 14 días."));
    return result;
}

bool IsOutsideTarget(std::string_view uri) {
    return uri == kMemoryDiagnostic || uri == kDeviceManager || uri == kPerformanceOptions || uri == kWindowsUpdate;
}

std::string DeviceError(std::string_view code) {
    if (code == "1" || code == "3") return "controlador mal configurado";
    if (code == "10") return "no puede iniciarse";
    if (code == "18" || code == "19") return "hay que reinstalarlo";
    if (code == "28") return "sin controlador";
    if (code == "31") return "no funciona bien";
    if (code == "43") return "Windows lo detuvo por un fallo";
    if (code == "45") return "desconectado";
    return "código " + std::string(code);
}

std::vector<DriverInfo> ParseDrivers(const std::vector<std::string>& texts) {
    std::vector<DriverInfo> out;
    for (const std::string& text : texts) {
        const auto parts = SplitBars(text);
        if (parts.size() < 5) continue;
        auto trimmed = [&](std::size_t i) { return std::string(Ascii::Trim(parts[i])); };
        out.push_back(DriverInfo{trimmed(0), trimmed(1), trimmed(2), ParseDriverDate(parts[3]), trimmed(4)});
    }
    return out;
}

std::vector<DriverInfo> DriverList(const std::vector<DriverInfo>& parsed) {
    std::vector<DriverInfo> out;
    for (const DriverInfo& d : parsed) {
        // Windows' own network and media drivers are not the user's to update.
        if (d.Class != "DISPLAY" && Ascii::Lower(d.Maker).starts_with("microsoft")) continue;
        const bool seen =
            std::any_of(out.begin(), out.end(), [&](const DriverInfo& kept) { return kept.Device == d.Device; });
        if (!seen) out.push_back(d);
    }
    const Culture culture = Culture::Current();
    std::stable_sort(out.begin(), out.end(), [&](const DriverInfo& a, const DriverInfo& b) {
        const int ra = ClassRank(a.Class), rb = ClassRank(b.Class);
        if (ra != rb) return ra < rb;
        return culture.Less(a.Device, b.Device);
    });
    return out;
}

std::string VendorUrl(const DriverInfo& driver) {
    const std::string text = Ascii::Lower(driver.Device + " " + driver.Maker);
    auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    std::string_view key;
    if (has("nvidia"))
        key = "nvidia";
    else if (has("amd") || has("radeon") || has("advanced micro"))
        key = "amd";
    else if (has("intel"))
        key = "intel";
    else if (has("realtek"))
        key = "realtek";
    else if (has("killer") || has("rivet"))
        key = "intel";  // Killer network cards are Intel's now
    else if (has("mediatek"))
        key = "mediatek";
    else if (has("qualcomm") || has("atheros"))
        key = "qualcomm";
    std::string page = key.empty() ? std::string() : Settings::Text(kVendorPages, key);
    return page.empty() ? std::string(kOptionalUpdates) : page;
}

Result Scan() {
    try {
        const auto output = ParseOutput(RunScript(Script(), kTimeoutSeconds));
        if (!output) return Unfinished();
        LocalFacts facts;
        // Only the names are kept: nothing of a process outlives this loop.
        for (auto& process : DesktopProcesses::Snapshot()) facts.RunningProcesses.push_back(std::move(process.Name));
        facts.MissingProviders = Frames::MissingProviders();
        return Evaluate(*output, facts);
    } catch (...) {
        return Unfinished();
    }
}

Seam SetSeamForTests(Seam seam) {
    std::lock_guard lock(g_seamLock);
    return std::exchange(g_seam, std::move(seam));
}

}  // namespace Doctor
}  // namespace kz
