/*
 * Measures and empties a fixed table of cache and temporary folders, and searches the user's
 * profile for large and duplicate files. Each table row joins the public description of a target
 * to a function that works out its folders, or roots, when asked. Measure and Clean find the row
 * by Id, resolve its roots and send them through OpenCleanRoot, which checks the path as written,
 * opens the folder and checks its real path before anything inside is counted or removed. Work
 * below a root goes through open DirHandle objects and does not descend into links. The profile
 * searches only read.
 */
#include "core/tools/cleaner.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/base/ascii.h"
#include "core/platform/culture.h"
#include "core/platform/dir_handle.h"
#include "core/platform/environment.h"
#include "core/platform/known_folders.h"
#include "core/platform/sha256.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/tools/clean_paths.h"

namespace kz {

// Calls Paths(), which resolves the folders anew and for some targets lists directories, so
// building this text is not free of disk access.
std::string CleanTarget::ToString() const {
    std::string paths;
    if (Paths) {
        for (const auto& p : Paths()) paths += (paths.empty() ? "" : ", ") + p;
    }
    return "CleanTarget { Id = " + Id + ", Title = " + Title + ", Detail = " + Detail + ", Paths = [" + paths +
           "], NeedsAdmin = " + (NeedsAdmin ? "True" : "False") +
           ", Recommended = " + (Recommended ? "True" : "False") + " }";
}

}  // namespace kz

namespace kz::Cleaner {
namespace {

const char* const kBrowserCacheNames[] = {"Cache", "Code Cache", "GPUCache"};
const char* const kBrowserDetail = "No borra contraseñas, historial ni sesiones.";

// A folder a target empties, with the names it must end in. A folder named
// by a variable the user can set keeps out of the system's and the user's
// own folders; one below the Windows folder is built from the folder the
// system reports, and is refused (`Refused` says why) when %SystemRoot%
// points elsewhere.
struct CleanRoot {
    // The third argument defaults to true, so a root built from a path and a tail alone gets the
    // stricter fence check. Passing false has to be a deliberate choice, as in WindowsRoot.
    CleanRoot(std::string path, std::vector<std::string> tail, bool fromVariable = true)
        : Path(std::move(path)), Tail(std::move(tail)), FromVariable(fromVariable) {}
    std::string Path;
    std::vector<std::string> Tail;
    bool FromVariable = true;
    std::string Refused;
};

// Target is what callers see; Roots also carries the tail and the refusal, which the public Paths
// list leaves out. Cleaning uses Roots.
struct Row {
    CleanTarget Target;
    std::function<std::vector<CleanRoot>()> Roots;
};

// Adds a separator only when one is missing, so a drive root works too: "C:\" and "Temp" give
// "C:\Temp". A trailing '/' is accepted on Windows as well.
std::string Join(std::string base, std::string_view name) {
    const char sep = KnownFolders::Style() == PathStyle::Windows ? '\\' : '/';
    if (base.empty() || (base.back() != sep && base.back() != '/')) base += sep;
    return base + std::string(name);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool IsBrowserCacheName(std::string_view name) {
    return std::any_of(std::begin(kBrowserCacheNames), std::end(kBrowserCacheNames),
                       [&](const char* n) { return name == n; });
}

// %VAR%\names..., as a root with that tail.
CleanRoot EnvRoot(std::string_view variable, const std::vector<std::string>& names) {
    // If the variable gives no usable folder, the path is empty while the tail stays;
    // OpenCleanRoot skips such a root without a log line.
    return CleanRoot{detail::Env(variable, names), names};
}

// The Windows folder's names..., taken from the system's own answer; unset
// %SystemRoot% cleans nothing, as any unset variable does.
CleanRoot WindowsRoot(const std::vector<std::string>& names) {
    // The false turns off the fence check, as this path comes from the system and not from a
    // variable. MayClean still applies, with the names as the tail.
    CleanRoot root{std::string(), names, false};
    const std::string claimed = detail::Env("SystemRoot", {});
    if (claimed.empty()) return root;
    const std::string windows = KnownFolders::Windows();
    const auto style = KnownFolders::Style();
    auto system = CleanPaths::Parse(windows, style);
    auto named = CleanPaths::Parse(claimed, style);
    if (!system) {
        // Without a usable answer from the system there is no path to build, so the claimed one is
        // kept for the log line to name. Refused ensures that it is never opened.
        root.Path = claimed;
        root.Refused = "no se pudo saber la carpeta de Windows";
        return root;
    }
    root.Path = windows;
    for (const auto& n : names) root.Path = Join(root.Path, n);
    // Each folder must contain the other, which amounts to equality after normalising, so letter
    // case and a trailing separator do not matter. If %SystemRoot% says D:\Windows while the
    // system reports C:\Windows, the root is refused.
    if (!named || !CleanPaths::SameOrInside(*named, *system, style) ||
        !CleanPaths::SameOrInside(*system, *named, style))
        root.Refused = "%SystemRoot% (" + claimed + ") no es la carpeta de Windows " + windows;
    return root;
}

// Collects cache folders by name below a browser's data folder. The start has depth 0 and folders
// are opened while depth is below 3, so a match can lie up to four levels down. A matching folder
// is recorded and not entered, so no root lies inside another. The tail grows with each step,
// which lets MayClean later verify the whole chain of names, for example Google, Chrome, User
// Data, Default, Cache.
void BrowserWalk(const DirHandle& dir, int depth, const std::vector<std::string>& tail, std::vector<CleanRoot>& out) {
    auto entries = dir.List();
    if (!entries) return;  // that folder ends silently; the rest stays
    for (const auto& e : *entries) {
        if (e.Kind != EntryKind::Folder) continue;  // links are never walked through
        std::vector<std::string> childTail = Concat(tail, {e.Name});
        if (IsBrowserCacheName(e.Name)) {
            out.push_back(CleanRoot{Join(dir.Path(), e.Name), childTail});
        } else if (depth < 3) {
            if (auto child = dir.OpenChild(e.Name)) BrowserWalk(*child, depth + 1, childTail, out);
        }
    }
}

// A browser that is not installed yields no roots and no log line, because a folder that fails to
// open is passed over in silence.
std::vector<CleanRoot> BrowserRoots(std::string_view variable, const std::vector<std::string>& names) {
    std::vector<CleanRoot> out;
    std::string root = detail::Env(variable, names);
    if (root.empty()) return out;
    if (auto dir = DirHandle::Open(root)) BrowserWalk(*dir, 0, names, out);
    return out;
}

// Sub-folders of %LOCALAPPDATA%\names... that pass `keep`, each joined with
// `leaf` when it is not empty (and then only when that exists).
std::vector<CleanRoot> SubFolderRoots(const std::vector<std::string>& names,
                                      const std::function<bool(std::string_view)>& keep, std::string_view leaf) {
    std::vector<CleanRoot> out;
    std::string base = detail::Env("LOCALAPPDATA", names);
    if (base.empty()) return out;
    OpenStatus status = OpenStatus::Failed;
    auto dir = DirHandle::Open(base, &status);
    if (!dir) {
        // A missing folder just means the program is not there, so only other failures are logged.
        if (status != OpenStatus::Missing) Log::Write("Limpieza: no se pudo leer la carpeta " + base + "; se omite.");
        return out;
    }
    auto entries = dir->List();
    if (!entries) {
        Log::Write("Limpieza: no se pudo leer la carpeta " + base + "; se omite.");
        return out;
    }
    for (const auto& e : *entries) {
        if (e.Kind != EntryKind::Folder || !keep(e.Name)) continue;
        std::vector<std::string> tail = Concat(names, {e.Name});
        std::string path = Join(dir->Path(), e.Name);
        // With a leaf, the root is the folder one level further down, and the tail gets both
        // names. A Firefox profile called abc gives Mozilla, Firefox, Profiles, abc, cache2; a
        // profile without cache2 is left out.
        if (!leaf.empty()) {
            path = Join(path, leaf);
            tail.emplace_back(leaf);
            bool exists = false;
            if (DirHandle::Probe(path, &exists) != EntryKind::Folder || !exists) continue;
        }
        out.push_back(CleanRoot{path, tail});
    }
    return out;
}

// The empty tails matter: temporary folders have no fixed ending, so MayClean falls back to
// requiring two levels below the volume root. TEMP and TMP often name the same folder, and the
// comparison keeps it from being measured and cleaned twice.
std::vector<CleanRoot> UserTempRoots() {
    std::vector<CleanRoot> out;
    std::string temp = detail::Env("TEMP", {});
    std::string tmp = detail::Env("TMP", {});
    if (!temp.empty()) out.push_back({temp, {}});
    if (!tmp.empty() && !Ascii::EqualsIgnoreCase(tmp, temp)) out.push_back({tmp, {}});
    return out;
}

std::vector<Row> BuildTable() {
    using V = std::vector<CleanRoot>;
    // These helpers return functions and not roots, so variables are read each time a target is
    // used. The names are captured by value, since the arguments are gone by the time the function
    // runs.
    auto env = [](std::string variable, std::vector<std::string> names) {
        return [variable, names] { return V{EnvRoot(variable, names)}; };
    };
    auto windows = [](std::vector<std::string> names) { return [names] { return V{WindowsRoot(names)}; }; };
    auto browser = [](std::vector<std::string> names) {
        return [names] { return BrowserRoots("LOCALAPPDATA", names); };
    };
    std::vector<Row> rows;
    auto add = [&](std::string id, std::string title, std::string detail, std::function<V()> roots, bool admin,
                   bool recommended) {
        CleanTarget t;
        t.Id = std::move(id);
        t.Title = std::move(title);
        t.Detail = std::move(detail);
        // Captures its own copy of roots, which has to happen before the original is moved into
        // the row below. The public list is thus computed by the same function that cleaning uses.
        t.Paths = [roots] {
            std::vector<std::string> paths;
            for (const auto& r : roots()) paths.push_back(r.Path);
            return paths;
        };
        t.NeedsAdmin = admin;
        t.Recommended = recommended;
        rows.push_back(Row{std::move(t), std::move(roots)});
    };
    add("user_temp", "Temporales del usuario", "Archivos que los programas dejan en %TEMP%.", UserTempRoots, false,
        true);
    add("windows_temp", "Temporales de Windows", "C:\\Windows\\Temp.", windows({"Temp"}), true, true);
    add("dx_cache", "Caché de sombreadores de DirectX",
        "Se regenera sola; útil si un juego tiene tirones tras actualizar drivers.", env("LOCALAPPDATA", {"D3DSCache"}),
        false, true);
    add("chrome", "Caché de Chrome", kBrowserDetail, browser({"Google", "Chrome", "User Data"}), false, true);
    add("edge", "Caché de Edge", kBrowserDetail, browser({"Microsoft", "Edge", "User Data"}), false, true);
    add("brave", "Caché de Brave", kBrowserDetail, browser({"BraveSoftware", "Brave-Browser", "User Data"}), false,
        true);
    add(
        "firefox", "Caché de Firefox", kBrowserDetail,
        [] {
            return SubFolderRoots(
                {"Mozilla", "Firefox", "Profiles"}, [](std::string_view) { return true; }, "cache2");
        },
        false, true);
    // Mixes a folder of the user with one below the Windows folder; the second is why the whole
    // target is marked as needing administrator rights.
    add(
        "crash_dumps", "Volcados de errores", "Informes de bloqueos de programas y minidumps.",
        [] {
            return V{EnvRoot("LOCALAPPDATA", {"CrashDumps"}), WindowsRoot({"Minidump"})};
        },
        true, true);
    add("update_cache", "Descargas de Windows Update",
        "Instaladores ya aplicados. Windows los vuelve a bajar si hace falta.",
        windows({"SoftwareDistribution", "Download"}), true, false);
    add(
        "nvidia_cache", "Caché de sombreadores de NVIDIA",
        "DXCache y GLCache. Útil si un juego tiene tirones tras actualizar el driver.",
        [] {
            return V{EnvRoot("LOCALAPPDATA", {"NVIDIA", "DXCache"}), EnvRoot("LOCALAPPDATA", {"NVIDIA", "GLCache"})};
        },
        false, true);
    add(
        "amd_cache", "Caché de sombreadores de AMD", "DxCache, DxcCache y VkCache de Radeon.",
        [] {
            return V{EnvRoot("LOCALAPPDATA", {"AMD", "DxCache"}), EnvRoot("LOCALAPPDATA", {"AMD", "DxcCache"}),
                     EnvRoot("LOCALAPPDATA", {"AMD", "VkCache"})};
        },
        false, true);
    add(
        "discord_cache", "Caché de Discord", "Imágenes y vídeos descargados. No cierra tu sesión.",
        [] {
            return V{EnvRoot("APPDATA", {"discord", "Cache"}), EnvRoot("APPDATA", {"discord", "Code Cache"}),
                     EnvRoot("APPDATA", {"discord", "GPUCache"})};
        },
        false, true);
    add("steam_web", "Caché web de Steam", "Páginas de la tienda y la biblioteca. No toca tus juegos.",
        env("LOCALAPPDATA", {"Steam", "htmlcache"}), false, true);
    // The empty leaf makes the matching folders themselves the roots. The prefix test ignores
    // letter case, so both "webcache" and "WebCache_1" are taken.
    add(
        "epic_web", "Caché web de Epic Games", "Páginas del launcher. No toca tus juegos.",
        [] {
            return SubFolderRoots(
                {"EpicGamesLauncher", "Saved"},
                [](std::string_view name) { return Ascii::StartsWithIgnoreCase(name, "webcache"); }, "");
        },
        false, true);
    add("delivery_cache", "Caché de Optimización de distribución", "Actualizaciones compartidas entre equipos.",
        windows({"SoftwareDistribution", "DeliveryOptimization", "Cache"}), true, false);
    return rows;
}

// Built once and never changed afterwards, so the pointers FindRow and Find hand out stay valid
// until the program ends.
const std::vector<Row>& Table() {
    static const std::vector<Row> rows = BuildTable();
    return rows;
}

const Row* FindRow(std::string_view id) {
    for (const auto& r : Table())
        if (r.Target.Id == id) return &r;
    return nullptr;
}

// Adds to the caller's running total while recursing, so an unreadable folder costs only its own
// share. Links are neither followed nor counted.
void AddSize(const DirHandle& dir, FolderSize& size) {
    auto entries = dir.List();
    if (!entries) {
        Log::Write("Limpieza: no se pudo leer la carpeta " + dir.Path() + "; se cuenta como vacía.");
        return;
    }
    for (const auto& e : *entries) {
        if (e.Kind == EntryKind::File) {
            size.Bytes += static_cast<std::int64_t>(e.Size);
            ++size.Files;
        } else if (e.Kind == EntryKind::Folder) {
            // A folder that turned into a link, lies on another volume or vanished since the
            // listing is an expected case and is passed over quietly. Other failures are logged,
            // because they make the total too low.
            OpenStatus status = OpenStatus::Failed;
            if (auto child = dir.OpenChild(e.Name, &status))
                AddSize(*child, size);
            else if (status != OpenStatus::IsLink && status != OpenStatus::OtherVolume && status != OpenStatus::Missing)
                Log::Write("Limpieza: no se pudo leer la carpeta " + Join(dir.Path(), e.Name) +
                           "; se cuenta como vacía.");
        }
    }
}

FolderSize SizeOfOpen(const DirHandle& dir) {
    FolderSize size;
    AddSize(dir, size);
    return size;
}

// Removes everything below `dir` that can go, links as links; errors are
// left for the caller to see in what remains.
void RemoveContents(const DirHandle& dir) {
    // Works depth first, since a folder can be removed only once it is empty. It returns nothing:
    // ClearRoot measures what is left instead.
    auto entries = dir.List();
    if (!entries) return;
    for (const auto& e : *entries) {
        if (e.Kind != EntryKind::Folder) {
            dir.RemoveEntry(e.Name);
            continue;
        }
        OpenStatus status = OpenStatus::Failed;
        auto child = dir.OpenChild(e.Name, &status);
        if (child) {
            RemoveContents(*child);
            child.reset();  // closed before the folder itself goes
            dir.RemoveFolder(e.Name);
        } else if (status == OpenStatus::IsLink) {
            dir.RemoveEntry(e.Name);  // became a link meanwhile: the link goes, not its target
        }
    }
}

// Whether a root may be cleaned, by its path as named or as resolved.
bool RootAllowed(const CleanRoot& root, std::string_view path, std::string* why) {
    // Applies to both kinds of root the tail and protected-folder checks, and to roots from
    // variables the fence as well. The lists are fetched on each call, so a change in the known
    // folders is taken into account.
    const auto style = KnownFolders::Style();
    if (!CleanPaths::MayClean(path, root.Tail, detail::ProtectedFolders(), style, why)) return false;
    return !root.FromVariable || CleanPaths::KeepsOut(path, detail::VariableFence(), style, why);
}

// The root checks on the path as named and on the folder actually opened;
// every refusal is logged with the target's Id and the path.
std::unique_ptr<DirHandle> OpenCleanRoot(const CleanRoot& root, std::string_view id) {
    // The common gate for measuring and cleaning. It returns an open handle or null, and callers
    // go on with that handle instead of opening the path a second time.
    const std::string& path = root.Path;
    if (path.empty()) return nullptr;
    const std::string skip = "Limpieza " + std::string(id) + ": se omite " + path;
    if (!root.Refused.empty()) {
        Log::Write(skip + " (" + root.Refused + ").");
        return nullptr;
    }
    std::string why;
    if (!RootAllowed(root, path, &why)) {
        Log::Write(skip + " (" + why + ").");
        return nullptr;
    }
    OpenStatus status = OpenStatus::Failed;
    auto dir = DirHandle::Open(path, &status);
    if (!dir) {
        if (status == OpenStatus::IsLink) Log::Write(skip + " (es un enlace).");
        return nullptr;
    }
    // The written path can look right and still lead elsewhere, for instance through a link higher
    // up. The real path therefore has to pass the same rules, tail included, and one that cannot
    // be determined counts as a refusal.
    std::string canonical = dir->CanonicalPath();
    if (canonical.empty() || !RootAllowed(root, canonical, &why)) {
        Log::Write(skip + " (su ruta real " + canonical + " " +
                   (canonical.empty() ? std::string("no se pudo comprobar") : why) + ").");
        return nullptr;
    }
    return dir;
}

// Checks for existence before the gate, so a target whose folder is simply absent measures zero
// without a refusal in the log. A root that turns out to be a file counts as one file.
FolderSize MeasureRoot(const CleanRoot& root, std::string_view id) {
    bool exists = false;
    std::uint64_t size = 0;
    EntryKind kind = DirHandle::Probe(root.Path, &exists, &size);
    if (root.Path.empty() || !exists) return {};
    if (kind == EntryKind::File) return FolderSize{static_cast<std::int64_t>(size), 1};
    if (kind != EntryKind::Folder) return {};
    auto dir = OpenCleanRoot(root, id);
    return dir ? SizeOfOpen(*dir) : FolderSize{};
}

// Empties a root but keeps the folder itself. It goes on after each failure, and InUse counts the
// direct children that could not be fully removed, not the files inside them.
CleanResult ClearRoot(const CleanRoot& root, std::string_view id) {
    CleanResult result;
    auto dir = OpenCleanRoot(root, id);
    if (!dir) return result;
    auto entries = dir->List();
    if (!entries) {
        Log::Write("Limpieza: no se pudo leer la carpeta " + dir->Path() + "; se omite.");
        return result;
    }
    for (const auto& e : *entries) {
        if (e.Kind != EntryKind::Folder) {
            // The size comes from the listing, as it can no longer be asked for once the entry is
            // gone.
            if (dir->RemoveEntry(e.Name))
                result.Freed += static_cast<std::int64_t>(e.Size);
            else
                ++result.InUse;
            continue;
        }
        OpenStatus status = OpenStatus::Failed;
        auto child = dir->OpenChild(e.Name, &status);
        if (!child) {
            // A folder that has become a link since the listing is removed as a link and adds
            // nothing to Freed, because its target keeps its data. One that has vanished is not
            // counted as in use.
            if (status == OpenStatus::IsLink && dir->RemoveEntry(e.Name)) continue;
            if (status != OpenStatus::Missing) ++result.InUse;
            continue;
        }
        // The size has to be taken before removal. If 500 bytes were there and a locked file of
        // 120 stays, Freed grows by 380 and InUse by one.
        FolderSize before = SizeOfOpen(*child);
        RemoveContents(*child);
        child.reset();
        dir->RemoveFolder(e.Name);
        FolderSize after;
        if (dir->Has(e.Name)) {
            if (auto again = dir->OpenChild(e.Name)) after = SizeOfOpen(*again);
            ++result.InUse;
        }
        // A program may write into the folder while it is being emptied, leaving more than there
        // was before; the lower bound of zero keeps that from reducing the total.
        result.Freed += std::max<std::int64_t>(0, before.Bytes - after.Bytes);
    }
    return result;
}

// Only the Id of the target is used. The Paths of a CleanTarget built or altered by a caller have
// no effect, and an unknown Id gives no roots, so nothing is cleaned.
std::vector<CleanRoot> RootsOf(const CleanTarget& target) {
    const Row* row = FindRow(target.Id);
    return row ? row->Roots() : std::vector<CleanRoot>{};
}

// Every file below `dir`, links and (when asked) system files left out.
void CollectFiles(const DirHandle& dir, bool skipSystem,
                  const std::function<void(const DirHandle&, const DirEntry&)>& visit) {
    // The visitor receives the handle of the folder holding the file. That handle is closed once
    // its folder is done, so a visitor that needs it later must copy the path, as both searches
    // do.
    auto entries = dir.List();
    if (!entries) {
        Log::Write("Limpieza: no se pudo leer la carpeta " + dir.Path() + "; se omite.");
        return;
    }
    for (const auto& e : *entries) {
        if (e.Kind == EntryKind::File) {
            if (!(skipSystem && e.System)) visit(dir, e);
        } else if (e.Kind == EntryKind::Folder) {
            if (auto child = dir.OpenChild(e.Name)) CollectFiles(*child, skipSystem, visit);
        }
    }
}

// The profile's folders that exist, each open; one that is itself a link
// (moved to another drive) is read where it leads, as the search only reads.
std::vector<std::unique_ptr<DirHandle>> ProfileFolders(std::initializer_list<const char*> names) {
    std::vector<std::unique_ptr<DirHandle>> out;
    std::string profile = KnownFolders::Profile();
    // A profile that is not an absolute local path gives no folders, which leaves both searches
    // empty instead of letting Join build a path from nothing.
    if (!CleanPaths::Parse(profile, KnownFolders::Style())) return out;
    for (const char* n : names)
        if (auto dir = DirHandle::OpenResolved(Join(profile, n))) out.push_back(std::move(dir));
    return out;
}

}  // namespace

// A copy of the public half of the table, in table order and made once.
const std::vector<CleanTarget>& Targets() {
    static const std::vector<CleanTarget> targets = [] {
        std::vector<CleanTarget> out;
        for (const auto& r : Table()) out.push_back(r.Target);
        return out;
    }();
    return targets;
}

// Points into the table's row and not into the list Targets returns, so compare targets by Id and
// not by address. An unknown id gives null.
const CleanTarget* Find(std::string_view id) {
    const Row* row = FindRow(id);
    return row ? &row->Target : nullptr;
}

// Roots are resolved afresh on each call, so folders that appear between two calls, such as a new
// browser profile, are included.
FolderSize Measure(const CleanTarget& target) {
    FolderSize total;
    for (const auto& root : RootsOf(target)) {
        FolderSize s = MeasureRoot(root, target.Id);
        total.Bytes += s.Bytes;
        total.Files += s.Files;
    }
    return total;
}

// Writes its summary to the log even when nothing was freed. The division by 1048576 turns bytes
// into MB, so 5242880 bytes are shown as 5 MB.
CleanResult Clean(const CleanTarget& target) {
    CleanResult total;
    for (const auto& root : RootsOf(target)) {
        CleanResult r = ClearRoot(root, target.Id);
        total.Freed += r.Freed;
        total.InUse += r.InUse;
    }
    Log::Write("Limpieza " + target.Id + ": " +
               Culture::Current().Format(static_cast<double>(total.Freed) / 1048576.0, "0.0") + " MB liberados, " +
               std::to_string(total.InUse) + " en uso");
    return total;
}

// Cleans a folder that is not in the table, with the same checks as one that is. The names serve
// both as the path below the Windows folder and as the required tail. With no names the path would
// be C:\Windows itself, which MayClean refuses for lying one level below the root.
CleanResult ClearWindowsFolder(const std::vector<std::string>& names, std::string_view id) {
    return ClearRoot(WindowsRoot(names), id);
}

// The -ErrorAction Stop part makes an error of the cmdlet end the command, where PowerShell would
// otherwise report it and carry on.
bool EmptyRecycleBin() {
    return Shell::PowerShell("Clear-RecycleBin -Force -ErrorAction Stop", 60).Ok();
}

bool FlushDns() {
    return Shell::Run("ipconfig /flushdns", 180).Ok();
}

std::vector<LargeFile> LargeFiles(int minMb, int top) {
    std::vector<LargeFile> found;
    // Widened before multiplying, because 2048 MB already exceeds a 32-bit int in bytes. A file of
    // exactly the minimum size is kept.
    const std::int64_t minimum = static_cast<std::int64_t>(minMb) * 1048576;
    for (const auto& dir : ProfileFolders({"Downloads", "Desktop", "Documents", "Videos"})) {
        CollectFiles(*dir, true, [&](const DirHandle& parent, const DirEntry& e) {
            std::string path = Join(parent.Path(), e.Name);
            // Tests the whole path, so files at any depth below such a folder are left out.
            if (Ascii::ContainsIgnoreCase(path, "node_modules")) return;
            if (static_cast<std::int64_t>(e.Size) < minimum) return;
            found.push_back(LargeFile{path, static_cast<std::int64_t>(e.Size)});
        });
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.Size > b.Size; });
    // A negative top means no limit, and zero gives an empty list. The cut comes after the sort,
    // so the largest files stay; files of equal size keep the order in which they were found.
    if (top >= 0 && found.size() > static_cast<size_t>(top)) found.resize(static_cast<size_t>(top));
    return found;
}

// Files are grouped by length first, and only lengths shared by at least two files are hashed,
// which spares reading most unique files. A group thus holds files with the same length and the
// same SHA-256. Files that cannot be read are left out.
std::vector<DuplicateGroup> Duplicates(int minKb, int top) {
    struct Candidate {
        std::string Folder, Name;
        bool Top;  // directly in one of the searched folders, which may be links
    };
    const std::int64_t minimum = static_cast<std::int64_t>(minKb) * 1024;
    std::vector<std::int64_t> order;  // lengths in the order first met
    // The map sorts by length, so the separate order list is what preserves the sequence of
    // discovery that the stable sort below relies on for ties.
    std::map<std::int64_t, std::vector<Candidate>> bySize;
    for (const auto& dir : ProfileFolders({"Downloads", "Desktop"})) {
        CollectFiles(*dir, false, [&](const DirHandle& parent, const DirEntry& e) {
            auto size = static_cast<std::int64_t>(e.Size);
            if (size < minimum) return;
            auto& list = bySize[size];
            if (list.empty()) order.push_back(size);
            list.push_back(Candidate{parent.Path(), e.Name, &parent == dir.get()});
        });
    }
    std::vector<DuplicateGroup> groups;
    for (std::int64_t size : order) {
        const auto& list = bySize[size];
        if (list.size() < 2) continue;
        std::vector<std::string> digestOrder;
        std::map<std::string, std::vector<std::string>> byDigest;
        for (const auto& c : list) {
            // A file directly in a searched folder needs the resolving open again, because that
            // folder may itself be a link. Deeper folders were reached without following links and
            // are reopened the same way.
            auto dir = c.Top ? DirHandle::OpenResolved(c.Folder) : DirHandle::Open(c.Folder);
            if (!dir) continue;
            Sha256 hash;
            if (!dir->ReadFile(c.Name, [&](const std::uint8_t* p, std::size_t n) { hash.Update(p, n); })) continue;
            std::string digest = hash.HexUpper();
            // An empty digest must not become a key, or files whose hash failed would be grouped
            // as copies of each other.
            if (digest.empty()) continue;
            auto& paths = byDigest[digest];
            if (paths.empty()) digestOrder.push_back(digest);
            paths.push_back(Join(c.Folder, c.Name));
        }
        for (const auto& d : digestOrder)
            if (byDigest[d].size() >= 2) groups.push_back(DuplicateGroup{size, byDigest[d]});
    }
    // One copy is worth keeping, so the waste is the size times the remaining copies. Three copies
    // of 10 MB waste 20 MB and come before two copies of 15 MB, which waste 15 MB.
    auto wasted = [](const DuplicateGroup& g) { return g.Size * static_cast<std::int64_t>(g.Paths.size() - 1); };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const DuplicateGroup& a, const DuplicateGroup& b) { return wasted(a) > wasted(b); });
    if (top >= 0 && groups.size() > static_cast<size_t>(top)) groups.resize(static_cast<size_t>(top));
    return groups;
}

// Divides by 1024 until the value is below that or GB is reached, so 1572864 bytes become 1.5 MB
// and 2 TB is shown as 2048 GB. Decimals appear from MB upwards, in the current culture's format.
std::string HumanSize(double bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    return Culture::Current().Format(bytes, unit < 2 ? "0" : "0.0") + " " + kUnits[unit];
}

namespace detail {

// Measures a path as given, without the clean rules, since it only reads.
FolderSize SizeOf(std::string_view path) {
    bool exists = false;
    std::uint64_t size = 0;
    EntryKind kind = DirHandle::Probe(path, &exists, &size);
    if (path.empty() || !exists) return {};
    if (kind == EntryKind::File) return FolderSize{static_cast<std::int64_t>(size), 1};
    if (kind != EntryKind::Folder) return {};
    auto dir = DirHandle::Open(path);
    return dir ? SizeOfOpen(*dir) : FolderSize{};
}

// Goes through the full gate, and the root counts as coming from a variable, so the fence applies
// too. The fixed id "carpeta" labels its log lines.
CleanResult ClearFolder(std::string_view path, const std::vector<std::string>& tail) {
    return ClearRoot(CleanRoot{std::string(path), tail}, "carpeta");
}

// An empty result is the signal for "no folder" that callers test for. An unset variable gives it
// silently, while a value that is not an absolute local path is logged first. The value is checked
// before the names are added, so a relative one is never extended.
std::string Env(std::string_view variable, const std::vector<std::string>& names) {
    std::string value = Environment::Folder(variable);
    if (value.empty()) return value;
    if (!CleanPaths::Parse(value, KnownFolders::Style())) {
        Log::Write("Limpieza: %" + std::string(variable) + "% no es una ruta local absoluta; se omite.");
        return std::string();
    }
    for (const auto& n : names) value = Join(value, n);
    return value;
}

// Starts with an empty tail because only the paths are returned; these roots are not meant for
// cleaning.
std::vector<std::string> BrowserCaches(std::string_view root) {
    std::vector<CleanRoot> found;
    if (auto dir = DirHandle::Open(root)) BrowserWalk(*dir, 0, {}, found);
    std::vector<std::string> out;
    for (const auto& r : found) out.push_back(r.Path);
    return out;
}

// Adds the program's own data folders and the folder of its executable to the system's list.
// MayClean refuses a root that equals or holds one of them, so a variable pointing at a parent of
// the backups cannot get them deleted.
std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> out = KnownFolders::Protected();
    for (const auto* p : {&Paths::Home(), &Paths::Roaming(), &Paths::Local(), &Paths::DataDir(), &Paths::LocalDataDir(),
                          &Paths::BackupsDir()})
        if (!p->empty()) out.push_back(Paths::ToUtf8(*p));
    if (!Paths::ExePath().empty()) out.push_back(Paths::ToUtf8(Paths::ExePath().parent_path()));
    return out;
}

// The values follow the field order of Fence. Users and Profile are both strings, so swapping them
// would still compile and would change which profiles are refused.
CleanPaths::Fence VariableFence() {
    return CleanPaths::Fence{KnownFolders::OffLimits(), KnownFolders::Users(), KnownFolders::Profile()};
}

}  // namespace detail
}  // namespace kz::Cleaner
