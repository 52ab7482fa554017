#pragma once
// Which games are running now, from the process list alone: a known
// executable, a big enough process under a store's or launcher's games
// folder, or the owner of a fullscreen foreground window that looks like an
// application rather than a tool. No launcher manifest is read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/games/exe_set.h"
#include "core/platform/process_control.h"

namespace kz {

struct DetectedGame {
    std::int32_t Pid = 0;
    std::string Exe;   // process name plus ".exe"
    std::string Name;  // GameDetector::NiceName of exe and path
    std::string Path;  // full image path; empty when unreadable
    std::string Reason;
    bool operator==(const DetectedGame&) const = default;

    // "DetectedGame { Pid = …, Exe = …, Name = …, Path = …, Reason = … }"
    std::string ToString() const;
};

namespace GameDetector {

inline constexpr std::string_view kKnownGame = "juego conocido";
inline constexpr std::string_view kGamesFolder = "carpeta de juegos";
inline constexpr std::string_view kFullscreen = "pantalla completa";

// A games-folder process below this working set is a helper, not the game.
inline constexpr std::uint64_t kGamesFolderMinWorkingSet = 157286400;  // 150 MiB

// Lower-case fragments, matched against the lower-cased path (every "/" read
// as "\").
extern const std::array<std::string_view, 18> GameFolders;
extern const std::array<std::string_view, 9> FullscreenExclusions;
extern const std::array<std::string_view, 6> StoreFolders;
// Words that mark a tool when they occur anywhere in the lower-cased exe.
extern const std::array<std::string_view, 15> BadWords;
// Executables that are never games.
const ExeSet& Ignore();

// A process as detection sees it.
struct Candidate {
    std::uint32_t Pid = 0;
    std::string Name;  // process name without ".exe"
    std::string Path;  // empty when unreadable
    std::optional<std::uint64_t> WorkingSetBytes;
};

// The games among the processes (in their order, one per exe ignoring case),
// with `fullscreenPid` the owner of the fullscreen foreground window (0: none).
std::vector<DetectedGame> DetectAmong(const std::vector<Candidate>& processes, std::uint32_t fullscreenPid);
// The games running now: one process enumeration, one foreground check.
std::vector<DetectedGame> Detect();

bool LooksLikeGame(std::string_view exe, std::string_view path);
// The known game's name, else the game folder's name under a store folder,
// else the exe without ".exe" and "-Win64-Shipping", "_" as blanks.
std::string NiceName(std::string_view exe, std::string_view path);
bool FullscreenExcluded(std::string_view path);

// Whether a window covers the whole monitor (each edge on or beyond it).
struct Bounds {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
bool CoversMonitor(const Bounds& window, const Bounds& monitor);
// The process that owns the foreground window when that window covers its
// whole monitor, else 0.
std::uint32_t FullscreenForegroundPid();

// The process's creation time in local time; nothing when it cannot be
// queried.
std::optional<LocalDateTime> StartTime(std::uint32_t pid);

}  // namespace GameDetector
}  // namespace kz
