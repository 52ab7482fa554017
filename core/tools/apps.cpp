/*
 * Offers a fixed catalogue of programs and turns requests about them into winget command lines.
 * Install and Uninstall check the id against the catalogue, UpgradeAll takes no id, and these
 * actions pass through Winget, which finds the program and runs it, and then Explain, which
 * reduces the result to a flag and a Spanish sentence. Installed takes another path: it merges
 * what an export file and the text of a list command reveal, then keeps catalogue ids. The outside
 * world is reached through the System argument, so replacing its functions changes what runs
 * without touching the logic here.
 */
#include "core/tools/apps.h"

#include <system_error>

#include "core/base/ascii.h"
#include "core/platform/culture.h"
#include "core/platform/environment.h"
#include "core/platform/exclusive_file.h"
#include "core/platform/process_control.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"

namespace kz {

std::string AppEntry::ToString() const {
    return "AppEntry { Id = " + Id + ", Name = " + Name + ", Description = " + Description + " }";
}

namespace Apps {
namespace {

// Timeouts in seconds: 30 minutes for commands that change the machine, 3 minutes for the export
// and the list, which only report.
constexpr int kActionSeconds = 1800;
constexpr int kQuerySeconds = 180;
// Counted in UTF-16 units, not bytes, so an accented letter such as "ó" uses up one unit of the
// limit although it takes two bytes in UTF-8.
constexpr std::size_t kLastLineLimit = 200;
constexpr std::string_view kProgram = "winget.exe";
// The leading space matters: Winget appends this text straight after the arguments, so "list"
// becomes "list --accept-source-agreements --disable-interactivity".
constexpr std::string_view kCommonSwitches = " --accept-source-agreements --disable-interactivity";
// The reason a command gives when winget is not there: it must not read as
// one of the outcomes Explain recognises.
constexpr std::string_view kMissing = "winget no está instalado en este equipo.";

std::pair<bool, std::string> OutsideCatalogue() {
    return {false, "Programa fuera del catálogo"};
}

}  // namespace

// Built on the first call and kept for the life of the program, so references to groups and
// entries stay valid. An id goes unquoted into a command line and is matched with -e, so a new
// entry needs winget's exact spelling and no blanks. Its first character also matters: Install
// takes a leading '9' to mean the Microsoft Store.
const std::vector<AppGroup>& Groups() {
    static const std::vector<AppGroup> groups = {
        {"Navegadores",
         {{"Google.Chrome", "Google Chrome", "Navegador de Google."},
          {"Mozilla.Firefox", "Firefox", "Navegador de Mozilla, centrado en la privacidad."},
          {"Brave.Brave", "Brave", "Navegador con bloqueo de anuncios integrado."},
          {"Opera.OperaGX", "Opera GX", "Navegador para gaming con límites de RAM y CPU."}}},
        {"Comunicación",
         {{"Discord.Discord", "Discord", "Chat de voz y texto para comunidades."},
          {"Telegram.TelegramDesktop", "Telegram", "Mensajería."},
          {"9NKSQGP7F2NH", "WhatsApp", "WhatsApp para Windows (Microsoft Store)."},
          {"Zoom.Zoom", "Zoom", "Videollamadas."}}},
        {"Juegos",
         {{"Valve.Steam", "Steam", "Tienda y biblioteca de juegos de Valve."},
          {"EpicGames.EpicGamesLauncher", "Epic Games Launcher", "Tienda de Epic Games."},
          {"ElectronicArts.EADesktop", "EA app", "Juegos de Electronic Arts."},
          {"Ubisoft.Connect", "Ubisoft Connect", "Juegos de Ubisoft."},
          {"RiotGames.Valorant.EU", "Riot Client (Valorant)", "Cliente de Riot Games."},
          {"GOG.Galaxy", "GOG Galaxy", "Biblioteca de GOG."},
          {"Playnite.Playnite", "Playnite", "Une todas tus bibliotecas de juegos."}}},
        {"Rendimiento y monitor",
         {{"Guru3D.Afterburner", "MSI Afterburner", "Monitor y ajuste de GPU (oficial)."},
          {"CPUID.CPU-Z", "CPU-Z", "Información detallada de CPU y RAM."},
          {"TechPowerUp.GPU-Z", "GPU-Z", "Información detallada de la GPU."},
          {"CPUID.HWMonitor", "HWMonitor", "Temperaturas y voltajes reales de sensores."},
          {"REALiX.HWiNFO", "HWiNFO", "Sensores completos (temperaturas de CPU incluidas)."},
          {"CrystalDewWorld.CrystalDiskInfo", "CrystalDiskInfo", "Salud de discos (SMART)."},
          {"CrystalDewWorld.CrystalDiskMark", "CrystalDiskMark", "Velocidad de discos."},
          {"Resplendence.LatencyMon", "LatencyMon", "Mide la latencia DPC/ISR (tirones de audio y juego)."},
          {"CapFrameX.CapFrameX", "CapFrameX", "Análisis avanzado de frametimes."},
          {"Wagnardsoft.DisplayDriverUninstaller", "DDU",
           "Desinstala drivers de vídeo por completo antes de reinstalar."},
          {"Microsoft.Sysinternals.ProcessExplorer", "Process Explorer",
           "Administrador de tareas avanzado de Microsoft."}}},
        {"Utilidades",
         {{"7zip.7zip", "7-Zip", "Comprimir y descomprimir."},
          {"VideoLAN.VLC", "VLC", "Reproductor multimedia."},
          {"OBSProject.OBSStudio", "OBS Studio", "Grabar y transmitir."},
          {"Microsoft.PowerToys", "PowerToys", "Utilidades oficiales de Microsoft."},
          {"voidtools.Everything", "Everything", "Búsqueda instantánea de archivos."},
          {"ShareX.ShareX", "ShareX", "Capturas de pantalla y grabación."},
          {"Notepad++.Notepad++", "Notepad++", "Editor de texto."},
          {"Bitwarden.Bitwarden", "Bitwarden", "Gestor de contraseñas."}}},
        {"Runtimes (juegos que no abren)",
         {{"Microsoft.VCRedist.2015+.x64", "Visual C++ 2015-2022 (x64)", "Necesario para muchos juegos."},
          {"Microsoft.VCRedist.2015+.x86", "Visual C++ 2015-2022 (x86)", "Juegos de 32 bits."},
          {"Microsoft.DirectX", "DirectX (runtime antiguo)", "Componentes DirectX 9-11 para juegos antiguos."},
          {"Microsoft.DotNet.DesktopRuntime.8", ".NET Desktop Runtime 8", "Programas hechos con .NET."}}},
    };
    return groups;
}

// Derived from Groups() once, so an entry added to the catalogue is accepted by Install and
// Uninstall without a second list to maintain. The comparison is case-sensitive: "valve.steam" is
// not in the set.
const std::set<std::string>& Ids() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> all;
        for (const AppGroup& group : Groups())
            for (const AppEntry& entry : group.Entries) all.insert(entry.Id);
        return all;
    }();
    return ids;
}

// The process id in the name keeps two running copies from sharing a file. If either form of the
// temporary folder is missing, both paths come back empty, and Installed then skips the export and
// relies on the list alone.
std::pair<std::string, std::filesystem::path> DefaultExportFile() {
    const std::string name = "korvane-winget-" + std::to_string(ProcessControl::CurrentPid()) + ".json";
    const std::string windowsFolder = Environment::Get("TEMP").value_or(std::string());
    const std::string localFolder = Environment::Folder("TEMP");
    if (windowsFolder.empty() || localFolder.empty()) return {};
    return {WindowsPaths::Combine(windowsFolder, name), Paths::FromUtf8(localFolder) / Paths::FromUtf8(name)};
}

// Sets exportFile here because the struct gives that member no default, unlike start and
// findOnPath. A System built elsewhere may leave it empty; Installed tests for that.
const System& DefaultSystem() {
    static const System system = [] {
        System s;
        s.exportFile = DefaultExportFile;
        return s;
    }();
    return system;
}

CommandResult Winget(std::string_view arguments, int timeoutSeconds, const System& system) {
    // Never the working folder's or the program folder's winget.exe.
    const std::string program = system.findOnPath(kProgram);
    // Without winget nothing is started. The text of kMissing contains none of the fragments
    // Explain searches for, so it is not mistaken for a missing package or a cancelled install.
    if (program.empty()) return CommandResult::Failed(std::string(kMissing));
    return system.start(program, std::string(arguments) + std::string(kCommonSwitches), timeoutSeconds);
}

bool Available(const System& system) {
    return !system.findOnPath(kProgram).empty();
}

// The success flag comes from result.Ok() alone; output is read only after a failure. The
// fragments are then tried in order and the first match wins, so a text that mentions both a
// missing package and a cancellation is reported as a missing package.
std::pair<bool, std::string> Explain(const CommandResult& result, std::string_view successMessage) {
    if (result.Ok()) return {true, std::string(successMessage)};
    const std::string text = result.Output + "\n" + result.Error;
    const std::string lower = Culture::ToLowerInvariant(text);
    // The Spanish fragment stops before the ending, so "no se encontró" and "no se encontraron"
    // both match.
    if (lower.find("no se encontr") != std::string::npos || lower.find("no package found") != std::string::npos)
        return {false, "winget no encontró el programa."};
    if (lower.find("hash") != std::string::npos)
        return {false, "El instalador no coincidió con su huella publicada; winget lo bloqueó por seguridad."};
    if (lower.find("cancel") != std::string::npos) return {false, "Instalación cancelada."};
    // With no known fragment, the last non-blank line becomes the message. Error follows Output in
    // the text, so a line in Error takes precedence over anything in Output.
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Ascii::Trim(std::string_view(text).substr(start, end - start));
        if (!line.empty()) last = std::string(line);
        start = end + 1;
    }
    if (last.empty()) return {false, "winget devolvió un error."};
    return {false, Utf16Length(last) > kLastLineLimit ? Utf16Prefix(last, kLastLineLimit) : last};
}

// The id is joined to the command line without quotes, so the catalogue check has to come first:
// an id that is not in the set never reaches winget.
std::pair<bool, std::string> Install(std::string_view id, const System& system) {
    if (!Ids().contains(std::string(id))) return OutsideCatalogue();
    // "9NKSQGP7F2NH" goes to msstore, while "7zip.7zip" goes to winget. Naming the source keeps
    // the lookup to that one repository.
    const std::string source = id.starts_with('9') ? "msstore" : "winget";
    const std::string arguments =
        "install --id " + std::string(id) + " -e --source " + source + " --silent --accept-package-agreements";
    return Explain(Winget(arguments, kActionSeconds, system), "Instalado.");
}

// Takes the same catalogue check as Install before the id enters the command line, but names no
// source.
std::pair<bool, std::string> Uninstall(std::string_view id, const System& system) {
    if (!Ids().contains(std::string(id))) return OutsideCatalogue();
    return Explain(Winget("uninstall --id " + std::string(id) + " -e --silent", kActionSeconds, system),
                   "Desinstalado.");
}

// One winget run handles all the packages, so the 30-minute limit covers the whole batch and not
// each program. The --include-unknown switch adds packages whose installed version winget cannot
// determine.
std::pair<bool, std::string> UpgradeAll(const System& system) {
    return Explain(
        Winget("upgrade --all --silent --accept-package-agreements --include-unknown", kActionSeconds, system),
        "Programas actualizados.");
}

// Each level's shape is tested before it is used. A wrong shape at the top gives an empty set,
// while a malformed source is skipped and the others still count. The ids are not limited to the
// catalogue; Installed filters them.
std::set<std::string> ExportedIds(const JsonValue& exported) {
    std::set<std::string> ids;
    if (!exported.is_object()) return ids;
    auto sources = exported.find("Sources");
    if (sources == exported.end() || !sources->is_array()) return ids;
    for (const JsonValue& source : *sources) {
        if (!source.is_object()) continue;
        auto packages = source.find("Packages");
        if (packages == source.end() || !packages->is_array()) continue;
        for (const JsonValue& package : *packages) {
            const std::string id = Json::Str(package, "PackageIdentifier");
            if (!id.empty()) ids.insert(id);
        }
    }
    return ids;
}

// Makes two passes over the text: the first looks for whole ids anywhere, ignoring letter case,
// and the second matches pieces cut by an ellipsis against the start of each id, with exact case.
std::set<std::string> ListedIds(std::string_view listText) {
    static constexpr std::string_view kEllipsis = "…";
    std::set<std::string> found;
    for (const std::string& id : Ids())
        if (Ascii::ContainsIgnoreCase(listText, id)) found.insert(id);
    // Long ids come cut in the table: "Microsoft.Sysinternals.Proc…".
    std::size_t start = 0;
    while (start < listText.size()) {
        std::size_t end = listText.find_first_of(" \r\n", start);
        if (end == std::string_view::npos) end = listText.size();
        const std::string_view piece = listText.substr(start, end - start);
        start = end + 1;
        // Runs of blanks give empty pieces, which the length test drops. It also demands at least
        // six units before the ellipsis, since a shorter stem says too little about the id:
        // "Steam…" has six units in all and is skipped.
        if (Utf16Length(piece) <= 6 || !piece.ends_with(kEllipsis)) continue;
        // The ellipsis takes three bytes in UTF-8, so its byte size is removed, not one character.
        const std::string_view stem = piece.substr(0, piece.size() - kEllipsis.size());
        for (const std::string& id : Ids())
            if (std::string_view(id).starts_with(stem)) found.insert(id);
    }
    return found;
}

// Combines two sources because neither is enough alone: the export is limited to the winget
// source, so a Store id can come only from the list, and the list may show ids cut short.
std::set<std::string> Installed(const System& system) {
    std::set<std::string> collected;
    const auto [windowsPath, localPath] = system.exportFile ? system.exportFile() : DefaultExportFile();
    // The export goes to a file made new for it, and only that file is
    // deleted afterwards.
    if (!localPath.empty() && windowsPath.find('"') == std::string::npos && ExclusiveFile::Create(localPath)) {
        // The path is quoted because a temporary folder may contain blanks; the condition above
        // rejects a path with a quote, which would end the argument early. The command's result is
        // ignored, as the ids found in the file are what count and the list runs in any case.
        Winget("export -o \"" + windowsPath + "\" --source winget", kQuerySeconds, system);
        collected = ExportedIds(JsonFile::Load(localPath));
        // The error_code overload does not throw, so a file that cannot be deleted does not cost
        // the caller the ids already read.
        std::error_code ignored;
        std::filesystem::remove(localPath, ignored);
    }
    const CommandResult list = Winget("list", kQuerySeconds, system);
    for (const std::string& id : ListedIds(list.Output)) collected.insert(id);
    // The export can name packages outside the catalogue, so the merged set is filtered by exact
    // id before it is returned.
    std::set<std::string> installed;
    for (const std::string& id : collected)
        if (Ids().contains(id)) installed.insert(id);
    return installed;
}

}  // namespace Apps
}  // namespace kz
