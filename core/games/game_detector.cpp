/*
 * Decides which running processes are games and gives each a readable name. Detect notes the
 * process behind a fullscreen foreground window, takes a snapshot of the processes and hands both
 * to DetectAmong, which holds the rules and can be run on made-up candidates. There the ignore
 * list and the critical check come first, then a known executable, then a games folder, then the
 * fullscreen window. The folder tables are lower case with backslashes, so a path has to be
 * brought to that form before it is matched. Nothing is kept between calls except the ignore list,
 * which is built once.
 */
#include "core/games/game_detector.h"

#include <unordered_set>

#include "core/base/case_mapping.h"
#include "core/base/utf8.h"
#include "core/base/windows_path.h"
#include "core/games/game_profiles.h"
#include "core/games/processes.h"
#include "core/platform/desktop_processes.h"
#include "core/platform/window_geometry.h"

namespace kz {
namespace {

// Invariant lower case, with where each byte of the result came from in the
// text, so a fragment found in the lower-cased text can be cut out of the
// text as written.
struct Lowered {
    std::string Text;
    std::vector<std::size_t> From;  // one per byte of Text, plus the end
};

// Lower-casing can change how many bytes a character takes, so an offset in the result may not fit
// the original. If a three-byte character at offset 5 lowers to one byte, From gets a single 5 for
// it and the next character's bytes get 8.
Lowered LowerKeepingOffsets(std::string_view text) {
    Lowered out;
    out.Text.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t cp = 0;
        // The loop header has no step, so the loop relies on Decode to move i forward, on bytes it
        // cannot decode as well.
        if (Utf8::Decode(text, i, cp)) {
            Utf8::Append(out.Text, CaseMapping::SimpleLower(cp, false));
        } else {
            out.Text.push_back(text[start]);  // kept as it is
        }
        // Only the bytes just appended get `start`; resize leaves the earlier entries as they are.
        out.From.resize(out.Text.size(), start);
    }
    // A fragment may end exactly where the text ends; this entry keeps the lookup one past its
    // last byte in range and maps it to the end of the original.
    out.From.push_back(text.size());
    return out;
}

std::string Lower(std::string_view text) {
    return CaseMapping::Lower(text, false);
}

// The search compares bytes, so the caller has to pass text that is already lower case.
template <std::size_t N>
bool ContainsAny(std::string_view lowered, const std::array<std::string_view, N>& fragments) {
    for (std::string_view f : fragments)
        if (lowered.find(f) != std::string_view::npos) return true;
    return false;
}

// A word counts wherever it stands in the name: "MyGameUpdater.exe" lowers to "mygameupdater.exe",
// which contains "updater".
bool HasBadWord(std::string_view exe) {
    return ContainsAny(Lower(exe), GameDetector::BadWords);
}

// The search goes on after the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, since an empty text is found at each position and the
// loop would not end.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string DetectedGame::ToString() const {
    return "DetectedGame { Pid = " + std::to_string(Pid) + ", Exe = " + Exe + ", Name = " + Name + ", Path = " + Path +
           ", Reason = " + Reason + " }";
}

namespace GameDetector {

// The backslashes at both ends make a fragment match whole folder names: "\games\" is found in
// "d:\games\x\x.exe" but not in "d:\mygames\x\x.exe".
const std::array<std::string_view, 18> GameFolders = {
    "\\steamapps\\common\\",
    "\\epic games\\",
    "\\riot games\\",
    "\\xboxgames\\",
    "\\gog galaxy\\games\\",
    "\\gog games\\",
    "\\ea games\\",
    "\\electronic arts\\",
    "\\ubisoft game launcher\\games\\",
    "\\battle.net\\",
    "\\blizzard\\",
    "\\roblox\\versions\\",
    "\\rockstar games\\",
    "\\games\\",
    "\\juegos\\",
    "\\amazon games\\library\\",
    "\\itch\\apps\\",
    "\\hoyoplay\\games\\",
};

// Fragments without a closing backslash also match longer folder names: "\google\chrome" covers
// "\google\chrome beta\" too.
const std::array<std::string_view, 9> FullscreenExclusions = {
    "\\windows\\",       "\\windowsapps\\",  "\\microsoft office\\",
    "\\microsoft\\edge", "\\google\\chrome", "\\mozilla firefox",
    "\\videolan\\",      "\\netflix",        "\\obs-studio\\",
};

// The order matters, because NiceName takes the first fragment that gives a usable name. For
// "D:\Games\steamapps\common\Abc\abc.exe" the Steam fragment gives "Abc"; with "\games\" ahead of
// it the name would be "steamapps".
const std::array<std::string_view, 6> StoreFolders = {
    "\\steamapps\\common\\", "\\epic games\\", "\\riot games\\", "\\xboxgames\\", "\\games\\", "\\juegos\\",
};

const std::array<std::string_view, 15> BadWords = {
    "crash",  "setup",  "install",   "unins",     "redist",  "updater", "update",  "launcher",
    "helper", "report", "anticheat", "bootstrap", "service", "webview", "overlay",
};

// Names here are matched whole, unlike BadWords, and they win over the known games, the folders
// and the fullscreen rule. The set is built on the first call, so it does not depend on the order
// in which the program's static objects are set up.
const ExeSet& Ignore() {
    static const ExeSet ignore = {
        "steam.exe",
        "steamwebhelper.exe",
        "steamservice.exe",
        "gameoverlayui.exe",
        "gameoverlayui64.exe",
        "epicgameslauncher.exe",
        "epicwebhelper.exe",
        "riotclientservices.exe",
        "riotclientux.exe",
        "riotclientuxrender.exe",
        "riotclientcrashhandler.exe",
        "leagueclient.exe",
        "leagueclientux.exe",
        "leagueclientuxrender.exe",
        "battle.net.exe",
        "agent.exe",
        "eadesktop.exe",
        "eabackgroundservice.exe",
        "origin.exe",
        "upc.exe",
        "ubisoftconnect.exe",
        "uplaywebcore.exe",
        "galaxyclient.exe",
        "galaxyclienthelper.exe",
        "robloxplayerlauncher.exe",
        "robloxcrashhandler.exe",
        "unitycrashhandler64.exe",
        "unitycrashhandler32.exe",
        "crashreportclient.exe",
        "easyanticheat.exe",
        "easyanticheat_eos.exe",
        "beservice.exe",
        "battleye.exe",
        "vgc.exe",
        "vgtray.exe",
        "faceit.exe",
        "faceitservice.exe",
        "rockstarservice.exe",
        "launcher.exe",
        "playnite.desktopapp.exe",
        "overwolf.exe",
        "explorer.exe",
        "dwm.exe",
        "korvanezorariviv.exe",
        "discord.exe",
        "obs64.exe",
        "obs32.exe",
        "vlc.exe",
        "mpc-hc64.exe",
        "chrome.exe",
        "msedge.exe",
        "firefox.exe",
        "brave.exe",
        "opera.exe",
        "spotify.exe",
        "applicationframehost.exe",
        "textinputhost.exe",
        "searchhost.exe",
        "startmenuexperiencehost.exe",
        "lockapp.exe",
        "shellexperiencehost.exe",
        "code.exe",
        "devenv.exe",
        "powerpnt.exe",
        "winword.exe",
        "excel.exe",
        "teams.exe",
        "ms-teams.exe",
        "zoom.exe",
        "whatsapp.exe",
        "telegram.exe",
        "presentmon-2.6.0-x64.exe",
        "nvcontainer.exe",
        "nvidia overlay.exe",
        "radeonsoftware.exe",
        "minecraftlauncher.exe",
        "claude.exe",
        "node.exe",
        "powershell.exe",
        "cmd.exe",
        "windowsterminal.exe",
        "conhost.exe",
    };
    return ignore;
}

bool FullscreenExcluded(std::string_view path) {
    return ContainsAny(Lower(WindowsPath::Backslashed(path)), FullscreenExclusions);
}

// The order of the checks is the rule: an ignored name is refused even if it is known, and a known
// one is accepted without a path or a look at the bad words. Other names need a readable path
// under one of GameFolders.
bool LooksLikeGame(std::string_view exe, std::string_view path) {
    if (Ignore().Contains(exe)) return false;
    if (GameProfiles::IsKnownGame(exe)) return true;
    if (HasBadWord(exe)) return false;
    if (path.empty()) return false;
    const std::string lowered = Lower(WindowsPath::Backslashed(path));
    if (!ContainsAny(lowered, GameFolders)) return false;
    // A Windows folder overrules a games folder: "c:\windows\games\x.exe" contains "\games\" but
    // is refused.
    return lowered.find("\\windows\\") == std::string::npos;
}

// The folder is searched in the lower-cased path but cut out of the path as written, so the name
// keeps its own letter case.
std::string NiceName(std::string_view exe, std::string_view path) {
    if (const auto known = GameProfiles::KnownGameName(exe)) return std::string(*known);

    const std::string written = WindowsPath::Backslashed(path);
    const Lowered lowered = LowerKeepingOffsets(written);
    for (std::string_view fragment : StoreFolders) {
        const auto at = lowered.Text.find(fragment);
        if (at == std::string::npos) continue;
        std::string_view rest = std::string_view(written).substr(lowered.From[at + fragment.size()]);
        rest = rest.substr(0, rest.find('\\'));
        // A name of one UTF-16 unit is passed over and the next fragment is tried. With
        // "C:\Games\X\app.exe" the folder gives only "X", no other fragment matches, and the name
        // becomes "app".
        if (Utf16Length(rest) >= 2) return std::string(rest);
    }

    // Only the last extension goes, and it must go first so that the suffix stands at the end:
    // "My_Game-Win64-Shipping.exe" becomes "My_Game-Win64-Shipping", then "My_Game", then "My
    // Game". The suffix is matched with its exact letter case.
    std::string name(exe);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    ReplaceAll(name, "-Win64-Shipping", "");
    ReplaceAll(name, "_", " ");
    // Nothing but blanks left is no name either.
    return name.find_first_not_of(' ') == std::string::npos ? std::string(exe) : name;
}

// On a monitor of 0, 0, 1920, 1080 a window of -8, -8, 1928, 1088 covers it, while one of 0, 0,
// 1920, 1040 fails at the bottom edge.
bool CoversMonitor(const Bounds& window, const Bounds& monitor) {
    return window.Left <= monitor.Left && window.Top <= monitor.Top && window.Right >= monitor.Right &&
           window.Bottom >= monitor.Bottom;
}

std::uint32_t FullscreenForegroundPid() {
    const Win32::Hwnd window = Win32::GetForegroundWindow();
    if (window == 0) return 0;
    Win32::Rect rect;
    if (!Win32::GetWindowRect(window, rect)) return 0;
    const Win32::Hmonitor monitor = Win32::MonitorFromWindow(window, Win32::kMonitorDefaultToNearest);
    if (monitor == 0) return 0;
    Win32::MonitorInfo info;
    // Windows expects the structure's size to be filled in before the call and refuses the call
    // otherwise.
    info.Size = sizeof(Win32::MonitorInfo);
    if (!Win32::GetMonitorInfo(monitor, info)) return 0;
    const Bounds w{rect.Left, rect.Top, rect.Right, rect.Bottom};
    const Bounds m{info.Monitor.Left, info.Monitor.Top, info.Monitor.Right, info.Monitor.Bottom};
    if (!CoversMonitor(w, m)) return 0;
    std::uint32_t pid = 0;
    Win32::GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::vector<DetectedGame> DetectAmong(const std::vector<Candidate>& processes, std::uint32_t fullscreenPid) {
    std::vector<DetectedGame> out;
    std::unordered_set<std::string> seen;
    for (const auto& process : processes) {
        // On Windows these are the idle process and the System process. Skipping 0 also matters
        // because a `fullscreenPid` of 0 means none and would otherwise match that process.
        if (process.Pid == 0 || process.Pid == 4) continue;
        const std::string exe = process.Name + ".exe";
        if (Ignore().Contains(exe) || Processes::IsCritical(exe, process.Pid)) continue;
        const std::string& path = process.Path;
        const bool fullscreen = process.Pid == fullscreenPid;

        std::string_view reason;
        // This test has to precede LooksLikeGame, which accepts known games too: it gives them
        // their own reason and spares them the size limit below.
        if (GameProfiles::IsKnownGame(exe)) {
            reason = kKnownGame;
        } else if (LooksLikeGame(exe, path)) {
            // A small process in a games folder is a helper, unless it is
            // the one on screen; an unreadable size keeps it.
            const std::uint64_t workingSet = process.WorkingSetBytes.value_or(0);
            // A process of 40 MiB is skipped, one of exactly 157286400 bytes stays, and a missing
            // size, read as 0, fails the first bound and stays too.
            if (!fullscreen && workingSet >= 1 && workingSet < kGamesFolderMinWorkingSet) continue;
            reason = kGamesFolder;
        } else if (fullscreen && !path.empty() && !FullscreenExcluded(path) && !HasBadWord(exe)) {
            // Without a path the exclusions cannot be checked, so such a process is not reported
            // for being fullscreen.
            reason = kFullscreen;
        } else {
            continue;
        }
        // The name is recorded only once a process has been accepted. A small helper skipped above
        // therefore does not hide a bigger process of the same exe later in the list.
        if (!seen.insert(ExeSet::Fold(exe)).second) continue;
        out.push_back({static_cast<std::int32_t>(process.Pid), exe, NiceName(exe, path), path, std::string(reason)});
    }
    return out;
}

// The window's owner and the process list are read one after the other; if the owner exits in
// between, its pid matches no candidate and the fullscreen rule stays unused.
std::vector<DetectedGame> Detect() {
    const std::uint32_t fullscreenPid = FullscreenForegroundPid();
    std::vector<Candidate> processes;
    for (auto& facts : DesktopProcesses::Snapshot())
        processes.push_back({facts.Pid, std::move(facts.Name), std::move(facts.Path), facts.WorkingSetBytes});
    return DetectAmong(processes, fullscreenPid);
}

std::optional<LocalDateTime> StartTime(std::uint32_t pid) {
    const auto created = DesktopProcesses::CreationTime(pid);
    if (!created) return std::nullopt;
    return Clock::ToLocal(*created);
}

}  // namespace GameDetector
}  // namespace kz
