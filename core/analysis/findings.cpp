/*
 * Turns one snapshot of the machine into a list of recommendations by running independent rules
 * over it. Each rule appends at its place in the function, so the order of the code is the order
 * of the result. A drive size, memory size or boot time of zero is taken as unknown and gives no
 * finding. The graphics rule gets its age from the driver date and its download hint from the
 * vendor pages in the settings.
 */
#include "core/analysis/findings.h"

#include <chrono>

#include "core/base/ascii.h"
#include "core/base/date_time.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/settings.h"

namespace kz {

std::string Finding::ToString() const {
    return "Finding { Id = " + Id + ", Severity = " + Severity + ", Title = " + Title + ", Detail = " + Detail +
           ", Action = " + Action + " }";
}

namespace Diagnostics {
namespace {

constexpr double kLowFreeGb = 15;
// Either limit is enough for a finding. 150 GB free of 2000 is above 15 GB but only 0.075 of the
// drive, while 12 GB free of 100 is a share of 0.12 but below 15 GB.
constexpr double kLowFreeShare = 0.1;
constexpr double kLowRamGb = 8;
constexpr int kManyStartupPrograms = 12;
constexpr std::int64_t kOldDriverDays = 180;
constexpr double kLongUptimeSeconds = 7 * 86400.0;

constexpr std::string_view kVendorPages = "driver_pages";
constexpr std::string_view kFallbackSite = "la web del fabricante";

std::string Whole(double value) {
    return Culture::Current().Format(value, "0");
}

// The settings key of the vendor whose driver page serves this adapter.
std::optional<std::string_view> VendorKey(std::string_view adapterName) {
    // The words sought are lower case, so the name must be too. The first match wins, so the order
    // of the tests decides for a name that holds words of two vendors.
    const std::string name = Ascii::Lower(adapterName);
    auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
    if (has("nvidia") || has("geforce") || has("rtx")) return "nvidia";
    if (has("amd") || has("radeon")) return "amd";
    if (has("intel")) return "intel";
    return std::nullopt;
}

std::string StoredPage(std::string_view adapterName) {
    const auto key = VendorKey(adapterName);
    return key ? Settings::Text(kVendorPages, *key) : std::string();
}

// Exact, case-sensitive match. An empty or unknown state is no evidence of trouble and raises
// nothing; any other word does, and is shown to the user as it stands.
bool IsHealthyWord(std::string_view health) {
    return health.empty() || health == "Healthy" || health == "Correcto" || health == "Desconocido";
}

}  // namespace

std::vector<Finding> Findings(const Snapshot& s, std::optional<int> startupCount) {
    std::vector<Finding> out;
    const double total = s.SystemDriveTotalGb;
    const double free = s.SystemDriveFreeGb;
    // A drive of unknown size says nothing about its free share.
    if (total > 0 && (free < kLowFreeGb || free / total < kLowFreeShare)) {
        out.push_back({"disk_space", "importante", "Poco espacio en el disco del sistema",
                       "Quedan " + Whole(free) + " GB libres de " + Whole(total) +
                           " GB. Windows y los juegos se vuelven lentos con menos del 10 % libre.",
                       "cleaner"});
    }
    if (s.SystemDriveMedia == "HDD") {
        out.push_back({"hdd", "aviso", "Windows está en un disco duro mecánico (HDD)",
                       "Es el mayor cuello de botella de arranque y carga. Un SSD mejora más que cualquier ajuste. "
                       "KORVANE omite los ajustes que perjudican a los HDD (Prefetch, SysMain).",
                       ""});
    }
    if (s.RamGb > 0 && s.RamGb < kLowRamGb) {
        out.push_back({"low_ram", "aviso", "Memoria RAM limitada (" + Whole(s.RamGb) + " GB)",
                       "Cierra programas en segundo plano antes de jugar y no desactives la compresión de memoria.",
                       "processes"});
    }
    // Starts where the low-memory rule ends, so the two never appear together: one module of 8 GB
    // gives this finding, one of 4 GB only the other.
    if (s.RamModules == 1 && s.RamGb >= kLowRamGb) {
        out.push_back({"single_channel", "info", "Un solo módulo de RAM",
                       "Con un único módulo la memoria funciona en canal simple; dos módulos iguales suelen mejorar "
                       "el rendimiento en juegos con gráficos integrados o CPU exigida.",
                       ""});
    }
    for (const Disk& d : s.Disks) {
        if (IsHealthyWord(d.Health)) continue;
        out.push_back({"disk_health_" + d.Name, "importante", "Estado del disco: " + d.Health,
                       "Windows informa que «" + d.Name + "» no está en buen estado. Haz una copia de tus datos.",
                       "backup"});
    }
    if (!s.PowerPlan.empty() && !s.IsLaptop) {
        // ASCII case folding: the words sought are ASCII, and a Turkish locale
        // would otherwise fold the I of a name into a dotless i.
        const std::string plan = Ascii::Lower(s.PowerPlan);
        // Spanish Windows names its power saver "Economizador".
        if (plan.find("ahorro") != std::string::npos || plan.find("saver") != std::string::npos ||
            plan.find("economizador") != std::string::npos) {
            out.push_back({"power_saver", "aviso", "Plan de energía de ahorro en un equipo de escritorio",
                           "El plan activo es «" + s.PowerPlan + "». Limita la frecuencia del procesador.", "modes"});
        }
    }
    // Without a count the rule is skipped. 12 programs raise nothing, 13 are reported.
    if (startupCount && *startupCount > kManyStartupPrograms) {
        out.push_back({"startup", "aviso", std::to_string(*startupCount) + " programas arrancan con Windows",
                       "Desactivar los que no necesitas acorta el arranque y libera memoria.", "startup"});
    }
    for (const Gpu& g : s.Gpus) {
        // A date that is empty or in another form has no age, and the adapter is skipped. 180 days
        // is not yet old; at 200 days the integer division by 30 gives 6 months.
        const auto age = DriverAgeDays(g.DriverDate);
        if (!age || *age <= kOldDriverDays) continue;
        out.push_back({"driver_" + g.Name, "aviso",
                       "Controlador de gráficos de hace " + std::to_string(*age / 30) + " meses",
                       "«" + g.Name + "» usa un driver del " + g.DriverDate +
                           ". Los drivers nuevos suelen corregir tirones y mejorar el rendimiento en juegos recientes. "
                           "Descárgalo de " +
                           DriverVendorUrl(g.Name) + ".",
                       ""});
    }
    if (s.BootTime > 0) {
        // BootTime is in Unix seconds, like the clock it is subtracted from. Only full days are
        // shown, so 7.9 days up reads as 7.
        const double up = Clock::UnixSeconds() - s.BootTime;
        if (up > kLongUptimeSeconds) {
            const auto days = static_cast<long long>(up / 86400.0);
            out.push_back(
                {"uptime", "info", "El equipo lleva " + std::to_string(days) + " días sin reiniciar",
                 "Inicio rápido de Windows hace que «Apagar» no reinicie del todo. Reinicia de vez en cuando.", ""});
        }
    }
    return out;
}

std::optional<std::int64_t> DriverAgeDays(std::string_view date) {
    const std::optional<LocalDateTime> parsed = DateTime::ParseExact(date, "yyyy-MM-dd");
    if (!parsed) return std::nullopt;
    const auto age = Clock::Now() - DateTime::FromUtc(*parsed);
    // The division drops the part day: 36 hours are 129600 s and give 1. A date ahead of the clock
    // can give a negative number, which is returned as 0.
    const auto days = std::chrono::duration_cast<std::chrono::seconds>(age).count() / 86400;
    return days < 0 ? 0 : days;
}

std::string DriverVendorUrl(std::string_view adapterName) {
    const std::string page = StoredPage(adapterName);
    // A view into page, so page must live until the return has copied the text.
    std::string_view shown = page;
    for (std::string_view scheme : {"https://", "http://"})
        if (Ascii::StartsWithIgnoreCase(shown, scheme)) shown.remove_prefix(scheme.size());
    return shown.empty() ? std::string(kFallbackSite) : std::string(shown);
}

std::optional<std::string> DriverVendorPage(std::string_view adapterName) {
    const std::string page = StoredPage(adapterName);
    constexpr std::string_view kScheme = "https://";
    // The length test refuses a bare scheme with no host after it. A stored http page is refused
    // here, though DriverVendorUrl still shows it as text.
    if (page.size() <= kScheme.size() || !Ascii::StartsWithIgnoreCase(page, kScheme)) return std::nullopt;
    return page;
}

}  // namespace Diagnostics
}  // namespace kz
