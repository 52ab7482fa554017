/*
 * Lists installed programs from the registry's uninstall keys and Store apps from a PowerShell
 * query, and removes one through its own uninstall command or Remove-AppxPackage. Registry reads,
 * PowerShell runs, process starts and pauses go through the System passed in, so a caller can
 * substitute them. ListPrograms and ListStore wrap the throwing readers and turn a failure into a
 * log line and an empty list. The Id built while listing is split again by StillInstalled to find
 * the same key, so both sides must agree on its tags. Remove reports its outcome as a flag and a
 * message for the user.
 */
#include "core/tools/uninstaller.h"

#include <regex>
#include <set>

#include "core/base/ascii.h"
#include "core/base/error_types.h"
#include "core/base/json.h"
#include "core/base/quoting.h"
#include "core/base/windows_path.h"
#include "core/platform/culture.h"
#include "core/platform/environment.h"
#include "core/platform/windows_paths.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"

namespace kz {

// Looks for each marker anywhere in the display name, ignoring case; the publisher plays no part.
bool InstalledApp::Sensitive() const {
    for (std::string_view marker : Uninstaller::kSensitiveMarkers)
        if (Ascii::ContainsIgnoreCase(Name, marker)) return true;
    return false;
}

std::string InstalledApp::ToString() const {
    const auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
    return "InstalledApp { Id = " + Id + ", Name = " + Name + ", Publisher = " + Publisher + ", Version = " + Version +
           ", SizeMb = " + Culture::Current().Shortest(SizeMb) +
           ", Installed = " + (Installed ? DateTime::Format(*Installed, "yyyy-MM-dd") : std::string()) +
           ", Store = " + flag(Store) + ", UninstallCommand = " + UninstallCommand +
           ", RegistryPath = " + RegistryPath + ", Package = " + Package + ", Sensitive = " + flag(Sensitive()) + " }";
}

namespace Uninstaller {
namespace {

constexpr int kListSeconds = 120;
constexpr int kRemoveSeconds = 300;
constexpr std::uint32_t kStepMs = 500;
// Registry checks made after the uninstaller has exited. 360 checks have 359 pauses of 500 ms
// between them, so the wait lasts about 179.5 seconds plus the checks themselves.
constexpr int kPolls = 360;
constexpr double kBytesPerMb = 1048576.0;

// A value's text when it is a string value (an expandable one expanded),
// else the empty text.
std::string Text(const Reg::RegEntry* entry) {
    if (!entry) return std::string();
    const auto* text = std::get_if<std::string>(&entry->Value);
    if (!text) return std::string();
    if (entry->Kind == RegKind::Sz) return *text;
    if (entry->Kind == RegKind::ExpandSz) return Environment::Expand(*text);
    return std::string();
}

// The registry kind must be an integer one: a "1" stored as text gives nullopt, just like a
// missing value.
std::optional<std::int64_t> Number(const Reg::RegEntry* entry) {
    if (!entry || (entry->Kind != RegKind::Dword && entry->Kind != RegKind::Qword)) return std::nullopt;
    const auto* n = std::get_if<std::int64_t>(&entry->Value);
    return n ? std::optional<std::int64_t>(*n) : std::nullopt;
}

// Registry value names ignore letter case, so the search does too. The pointer refers into the
// vector passed in and is valid only while that vector lives unchanged.
const Reg::RegEntry* Find(const std::vector<Reg::RegEntry>& values, std::string_view name) {
    for (const auto& v : values)
        if (Ascii::EqualsIgnoreCase(v.Name, name)) return &v;
    return nullptr;
}

std::optional<LocalDateTime> Date(std::string_view text) {
    return DateTime::ParseExact(text, "yyyyMMdd");
}

// Entries with these release types are patches to a program, not programs of their own. The
// comparison is case-sensitive.
bool IsUpdate(std::string_view releaseType) {
    return releaseType == "Update" || releaseType == "Hotfix" || releaseType == "Security Update";
}

std::string Trimmed(std::string_view text) {
    return std::string(Ascii::Trim(text));
}

}  // namespace

// Emits one object per removable package, with the short keys that ParseStoreApps reads, so the
// two must change together. Frameworks, resource packages, system-signed and non-removable
// packages are left out. An unreadable manifest leaves d null, and the date is the creation time
// of the install folder.
std::string StoreScript() {
    static const char* const kLines[] = {
        "$out = foreach ($p in Get-AppxPackage) {",
        "  if ($p.IsFramework -or $p.NonRemovable -or $p.SignatureKind -eq 'System' -or $p.IsResourcePackage) { "
        "continue }",
        "  $name = $null",
        "  try { $m = Get-AppxPackageManifest -Package $p.PackageFullName; $name = "
        "$m.Package.Properties.DisplayName } catch { }",
        "  $size = 0",
        "  [pscustomobject]@{ n = $p.Name; d = $name; f = $p.PackageFullName; v = [string]$p.Version; p = "
        "$p.PublisherId; s = [double]$size; t = if ($p.InstallLocation) { (Get-Item -LiteralPath $p.InstallLocation "
        "-ErrorAction SilentlyContinue).CreationTime.ToString('yyyyMMdd') } else { '' } }",
        "}",
        "@($out) | ConvertTo-Json -Compress",
    };
    std::string script;
    for (const char* line : kLines) {
        if (!script.empty()) script += "\r\n";
        script += line;
    }
    return script;
}

// Built on first use and shared from then on; the language makes that first construction safe
// across threads.
const System& DefaultSystem() {
    static const System system;
    return system;
}

std::vector<InstalledApp> Programs(const System& system) {
    std::set<std::string> seen;
    std::vector<InstalledApp> apps;
    for (const ProgramSource& source : kSources) {
        // Three answers matter here: nullopt means the key could not be checked and abandons the
        // whole listing, false means this source has no such key and is skipped, and true goes on
        // to read it.
        const std::optional<bool> present = system.keyExists(source.Root, kUninstallKey, source.View);
        if (!present) throw IOException("no se pudo leer la clave " + std::string(kUninstallKey));
        if (!*present) continue;
        for (const std::string& subKey : system.subKeys(source.Root, kUninstallKey, source.View)) {
            const std::string path = std::string(kUninstallKey) + "\\" + subKey;
            const std::vector<Reg::RegEntry> values = system.values(source.Root, path, source.View);
            const std::string name = Trimmed(Text(Find(values, "DisplayName")));
            const std::string command = Trimmed(Text(Find(values, "UninstallString")));
            if (name.empty() || command.empty()) continue;
            // An absent or non-integer SystemComponent is nullopt, which does not equal 1, so the
            // entry stays.
            if (Number(Find(values, "SystemComponent")) == 1) continue;
            // The presence of a text ParentKeyName is enough to drop the entry, even if the text
            // is empty, because it marks a component of another program.
            const Reg::RegEntry* parent = Find(values, "ParentKeyName");
            if (parent && (parent->Kind == RegKind::Sz || parent->Kind == RegKind::ExpandSz)) continue;
            if (IsUpdate(Text(Find(values, "ReleaseType")))) continue;
            const std::string version = Text(Find(values, "DisplayVersion"));
            // The same name and version can appear under several sources; the first in kSources
            // order wins. This runs after the filters so that a hidden entry cannot suppress a
            // visible one.
            if (!seen.insert(Culture::ToUpperInvariant(name + "|" + version)).second) continue;
            InstalledApp app;
            // For example, subkey "Foo" under the tag "HKLM32" becomes "HKLM32:Foo".
            // StillInstalled relies on the colon and on the tag.
            app.Id = std::string(source.Tag) + ":" + subKey;
            app.Name = name;
            app.Publisher = Trimmed(Text(Find(values, "Publisher")));
            app.Version = version;
            const auto size = Number(Find(values, "EstimatedSize"));
            // EstimatedSize is in kilobytes, so 2048 becomes 2.0 MB; an absent size becomes 0.
            app.SizeMb = size ? static_cast<double>(*size) / 1024.0 : 0;
            app.Installed = Date(Text(Find(values, "InstallDate")));
            app.UninstallCommand = command;
            app.RegistryPath = std::string(source.Tag) + "\\" + path;
            apps.push_back(std::move(app));
        }
    }
    return apps;
}

std::vector<InstalledApp> ListPrograms(const System& system) {
    try {
        return Programs(system);
    } catch (...) {
        Log::Write("Desinstalar: no se leyeron los programas: " + CurrentErrorTypeName());
        return {};
    }
}

// A failed command or blank output gives an empty list, while output that is not JSON throws,
// which ListStore logs and absorbs.
std::vector<InstalledApp> ParseStoreApps(const CommandResult& result) {
    std::vector<InstalledApp> apps;
    if (!result.Ok()) return apps;
    const std::string_view output = Ascii::Trim(result.Output);
    if (output.empty()) return apps;
    std::optional<JsonValue> parsed = JsonFile::Parse(output);
    if (!parsed) throw FormatException("la salida de PowerShell no es JSON");
    // PowerShell unrolls a one-element array in the pipeline, so a single package arrives as a
    // bare object; wrapping it lets the loop below handle both shapes.
    JsonValue list = parsed->is_object() ? JsonValue::array({*parsed}) : *parsed;
    if (!list.is_array()) return apps;
    for (const JsonValue& item : list) {
        const std::string name = Json::Str(item, "n");
        const std::string full = Json::Str(item, "f");
        // The full package name is what Remove-AppxPackage needs later, so an item without it
        // could not be removed.
        if (name.empty() || full.empty()) continue;
        InstalledApp app;
        app.Id = "appx:" + full;
        const std::string display = Json::Str(item, "d");
        // An "ms-resource:" text is a reference into the package's resources and not a readable
        // name, so a name is made from the package name instead.
        app.Name = display.empty() || Ascii::StartsWithIgnoreCase(display, "ms-resource:") ? Pretty(name) : display;
        app.Publisher = PublisherOf(name);
        app.Version = Json::Str(item, "v");
        app.SizeMb = Json::Num(item, "s", 0) / kBytesPerMb;
        app.Installed = Date(Json::Str(item, "t"));
        app.Store = true;
        app.Package = full;
        apps.push_back(std::move(app));
    }
    return apps;
}

std::vector<InstalledApp> StoreApps(const System& system) {
    return ParseStoreApps(system.powerShell(StoreScript(), kListSeconds));
}

std::vector<InstalledApp> ListStore(const System& system) {
    try {
        return StoreApps(system);
    } catch (...) {
        Log::Write("Desinstalar: no se leyeron las apps de la Store: " + CurrentErrorTypeName());
        return {};
    }
}

// Drops the part before the first dot, turns later dots into spaces and splits where a capital
// follows a small letter. "Maker.PhotoEditor.Lite" becomes "Photo Editor Lite", while a run of
// capitals as in "XMLViewer" stays together.
std::string Pretty(std::string_view packageName) {
    std::string rest(packageName);
    if (const auto dot = rest.find('.'); dot != std::string::npos) rest = rest.substr(dot + 1);
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i] == '.' ? ' ' : rest[i];
        if (i > 0 && c >= 'A' && c <= 'Z' && rest[i - 1] >= 'a' && rest[i - 1] <= 'z') out += ' ';
        out += c;
    }
    return out;
}

// Complements Pretty: "Maker.PhotoEditor" gives "Maker", and a name without a dot gives an empty
// publisher while Pretty keeps it whole.
std::string PublisherOf(std::string_view packageName) {
    const auto dot = packageName.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(packageName.substr(0, dot));
}

// Keeps PowerShell's error text short enough for a message. Length is counted in UTF-16 units, not
// bytes, so an accented letter does not count double.
std::string Short(std::string_view text) {
    const std::string trimmed = Trimmed(text);
    if (Utf16Length(trimmed) <= 160) return trimmed;
    return Utf16Prefix(trimmed, 160) + "…";
}

std::pair<std::string, std::string> Split(std::string_view command) {
    const std::string text = WindowsPaths::ExpandVariables(Ascii::Trim(command));
    if (!text.empty() && text.front() == '"') {
        const auto close = text.find('"', 1);
        // Without a closing quote there is no telling where the arguments begin, so the whole
        // text, stripped of outer quotes, is taken as the file.
        if (close == std::string::npos) {
            std::string_view whole = text;
            while (!whole.empty() && whole.front() == '"') whole.remove_prefix(1);
            while (!whole.empty() && whole.back() == '"') whole.remove_suffix(1);
            return {std::string(whole), std::string()};
        }
        return {text.substr(1, close - 1), Trimmed(std::string_view(text).substr(close + 1))};
    }
    // Lowering ASCII letters keeps the length, so a position found in the lowered copy is valid in
    // the original text.
    const std::string lower = Ascii::Lower(text);
    const auto exe = lower.find(".exe");
    if (exe != std::string::npos && exe > 0)
        return {text.substr(0, exe + 4), Trimmed(std::string_view(text).substr(exe + 4))};
    const auto space = text.find(' ');
    if (space == std::string::npos) return {text, std::string()};
    return {text.substr(0, space), text.substr(space + 1)};
}

// Rebuilds the registry location from the Id: "HKLM32:Foo" checks Foo in the machine hive's 32-bit
// view, and tags other than HKCU and HKLM32 mean the machine's 64-bit view. Splitting at the first
// colon keeps later colons in the subkey name.
bool StillInstalled(const InstalledApp& app, const System& system) {
    const auto colon = app.Id.find(':');
    const std::string tag = app.Id.substr(0, colon);
    const std::string subKey = colon == std::string::npos ? std::string() : app.Id.substr(colon + 1);
    Hive root = Hive::LocalMachine;
    RegView view = RegView::Bit64;
    if (tag == "HKCU")
        root = Hive::CurrentUser;
    else if (tag == "HKLM32")
        view = RegView::Bit32;
    const std::optional<bool> present = system.keyExists(root, std::string(kUninstallKey) + "\\" + subKey, view);
    // A question the registry cannot answer never reads as removed.
    return present.value_or(true);
}

namespace {

std::pair<bool, std::string> RemoveStoreApp(const InstalledApp& app, const System& system) {
    // The name comes from PowerShell's own output: quoted, never trusted.
    const std::string script =
        "Remove-AppxPackage -Package " + Quoting::PsLiteral(app.Package) + " -ErrorAction Stop; 'OK'";
    // With ErrorAction Stop a failed removal ends the script before it prints OK, so finding OK in
    // the output is the sign of success.
    const CommandResult result = system.powerShell(script, kRemoveSeconds);
    if (result.Output.find("OK") != std::string::npos) return {true, app.Name + " se desinstaló."};
    return {false, "Windows no dejó quitar " + app.Name + ": " + Short(result.Error)};
}

// Refusing the elevation prompt is the user's choice, so it gets its own message instead of an
// error text.
std::pair<bool, std::string> StartFailed(const ProgramLaunch::ShellFailure& failure) {
    if (failure.Declined) return {false, "Cancelaste el permiso de administrador."};
    return {false, "No se pudo abrir el desinstalador: " + failure.Message};
}

// Windows Installer's install switch opens its repair screen; the remove
// switch removes.
std::string RemoveSwitch(const std::string& arguments) {
    // "/I {GUID}" and "/i{GUID}" both become "/X{GUID}". The brace is required, so "/I" followed
    // by a file path is left alone, as is a command that already uses /X.
    static const std::regex install(R"(/I\s*(\{))", std::regex::icase);
    return std::regex_replace(arguments, install, "/X$1");
}

// Waits in two stages: first for the started process to end, without a time limit, then for the
// uninstall key to vanish, for a limited number of checks. The process's exit code is not
// consulted; the registry decides the result.
std::pair<bool, std::string> RemoveProgram(const InstalledApp& app, const std::stop_token& cancel,
                                           const System& system) {
    auto [file, arguments] = Split(app.UninstallCommand);
    if (file.empty()) return {false, "El programa no indica cómo desinstalarse. Usa Configuración de Windows."};
    // Only the file name is compared, so msiexec.exe given with a full path is recognised too.
    if (Ascii::EqualsIgnoreCase(WindowsPath::FileName(file), "msiexec.exe")) arguments = RemoveSwitch(arguments);
    ProgramLaunch::ShellStart started = system.startThroughShell(file, arguments);
    if (!started.Process) {
        if (started.Failure.Declined || !started.Failure.Message.empty()) return StartFailed(started.Failure);
        return {false, "No se pudo abrir el desinstalador."};
    }
    for (;;) {
        ProgramLaunch::ShellFailure failure;
        // A zero wait returns at once, which lets the loop look at the cancel request about every
        // 500 ms. Cancelling ends the waiting only; the uninstaller is left running.
        const auto state = started.Process->Wait(0, failure);
        if (state == ProgramLaunch::ShellProcess::State::Exited) break;
        if (state == ProgramLaunch::ShellProcess::State::Failed) return StartFailed(failure);
        if (cancel.stop_requested()) return {false, "Dejaste de esperar; el desinstalador sigue abierto."};
        system.pause(kStepMs);
    }
    // Many uninstallers hand the work to a second process and end at once.
    bool gone = false;
    for (int poll = 1;; ++poll) {
        if (!StillInstalled(app, system)) {
            gone = true;
            break;
        }
        // Tested after the registry check, so the last poll still counts and even a cancelled wait
        // checks the key at least once.
        if (poll == kPolls || cancel.stop_requested()) break;
        system.pause(kStepMs);
    }
    if (gone) return {true, app.Name + " se desinstaló."};
    return {false,
            app.Name + " sigue instalado. Si su desinstalador sigue abierto, termínalo y pulsa «Actualizar lista»."};
}

}  // namespace

// Exceptions derived from std::exception become a failure message instead of reaching the caller.
// The cancel token goes only to RemoveProgram; a Store removal runs until PowerShell returns.
std::pair<bool, std::string> Remove(const InstalledApp& app, std::stop_token cancel, const System& system) {
    Log::Write("Desinstalar: " + app.Name + " " + app.Version + " (" + (app.Store ? "Store" : "programa") + ")");
    try {
        return app.Store ? RemoveStoreApp(app, system) : RemoveProgram(app, cancel, system);
    } catch (const std::exception& e) {
        return {false, std::string("No se pudo abrir el desinstalador: ") + e.what()};
    }
}

}  // namespace Uninstaller
}  // namespace kz
