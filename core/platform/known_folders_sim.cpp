// Linux build: the simulated machine's folders, which live on real disk
// (sim/drive.h), plus the real user's own folders, which no clean may touch.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/platform/environment.h"
#include "core/platform/known_folders.h"
#include "core/platform/registry.h"
#include "sim/drive.h"

namespace kz::KnownFolders {
namespace fs = std::filesystem;

PathStyle Style() {
    return PathStyle::Posix;
}

std::string Profile() {
    return Environment::Folder("USERPROFILE");
}

std::string RoamingAppData() {
    return Environment::Folder("APPDATA");
}

std::string ProgramData() {
    return Environment::Folder("ProgramData");
}

namespace {

// Adds a local folder and, when it differs, where it really is (for checks
// made on resolved paths).
void AddFolder(std::vector<std::string>& out, const std::string& p) {
    if (p.empty() || p[0] != '/') return;
    out.push_back(p);
    std::error_code ec;
    fs::path real = fs::weakly_canonical(p, ec);
    if (!ec && real.string() != p) out.push_back(real.string());
}

}  // namespace

std::vector<std::string> Protected() {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) { AddFolder(out, p); };
    for (const char* name : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData",
                             "ALLUSERSPROFILE", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "PUBLIC"})
        add(Environment::Folder(name));
    for (const char* name : {"SystemRoot", "windir"})
        if (std::string root = Environment::Folder(name); !root.empty()) add((fs::path(root) / "System32").string());
    if (std::string profile = Profile(); !profile.empty() && profile[0] == '/') {
        add(fs::path(profile).parent_path().string());  // the Users folder
        for (const char* name : {"Desktop", "Documents", "Downloads", "Videos", "Pictures", "Music"})
            add((fs::path(profile) / name).string());
    }
    add(sim::drive::Root('C').parent_path().string());
    add(sim::drive::Root('C').string());
    // The Linux user's own folders, under HOME and under the account's real
    // home (HOME may have been moved away from it).
    std::vector<std::string> homes;
    if (const char* h = std::getenv("HOME"); h && *h) homes.emplace_back(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) homes.emplace_back(pw->pw_dir);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        if (const char* v = std::getenv(name)) add(v);
    for (const auto& home : homes) {
        add(home);
        for (const char* name : {".config", ".local", ".local/share", ".cache", "Desktop", "Documents", "Downloads",
                                 "Videos", "Pictures", "Music"})
            add((fs::path(home) / name).string());
    }
    return out;
}

// Where the machine's registry says Windows was installed, not what the
// environment claims.
std::string Windows() {
    auto value = Reg::Get(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot");
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text || text->empty()) return std::string();
    auto local = sim::drive::LocalPath(*text);
    if (!local) return *text;
    sim::drive::EnsureCreated();
    return local->string();
}

std::string Users() {
    std::string profile = Profile();
    if (profile.empty() || profile[0] != '/') return std::string();
    return fs::path(profile).parent_path().string();
}

std::vector<std::string> OffLimits() {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) { AddFolder(out, p); };
    add(Windows());
    for (const char* name : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData",
                             "ALLUSERSPROFILE"})
        add(Environment::Folder(name));
    if (std::string profile = Profile(); !profile.empty() && profile[0] == '/')
        for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"})
            add((fs::path(profile) / name).string());
    return out;
}

}  // namespace kz::KnownFolders
