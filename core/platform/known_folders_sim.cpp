// Linux build: the simulated machine's folders, which live on real disk
// (sim/drive.h), plus the real user's own folders, which no clean may touch.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/platform/environment.h"
#include "core/platform/known_folders.h"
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

std::vector<std::string> Protected() {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        if (p.empty() || p[0] != '/') return;
        out.push_back(p);
        // And where it really is, for checks made on resolved paths.
        std::error_code ec;
        fs::path real = fs::weakly_canonical(p, ec);
        if (!ec && real.string() != p) out.push_back(real.string());
    };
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
    // The Linux user's own folders.
    std::string home;
    if (const char* h = std::getenv("HOME")) add(home = h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) add(pw->pw_dir);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        if (const char* v = std::getenv(name)) add(v);
    if (!home.empty())
        for (const char* name : {".config", ".local", ".local/share", ".cache", "Desktop", "Documents", "Downloads",
                                 "Videos", "Pictures", "Music"})
            add((fs::path(home) / name).string());
    return out;
}

}  // namespace kz::KnownFolders
