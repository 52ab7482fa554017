// Game detection over a fixture process table: the rules, the names and the
// fullscreen test, without the machine's own processes.
#include "core/games/game_detector.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

using GameDetector::Candidate;

// Checks the detection rules on hand-written process tables, so the outcome depends on neither the
// machine nor the desktop. Most tests go through the Detect helper, which hands the table and the
// pid on screen to DetectAmong. The rest call its building blocks directly: the name and folder
// test, the fullscreen exclusions, the display name and the monitor comparison. The rules run from
// strong to weak: a known name is enough, a games folder also needs size or the screen, and an
// unknown program needs the screen and a path outside the exclusions.
constexpr std::uint64_t MiB = 1024 * 1024;

// A candidate is a pid, a name without .exe, a path that may be empty and a working set that may
// be missing. The default pid 0 means that nothing is fullscreen.
std::vector<DetectedGame> Detect(const std::vector<Candidate>& processes, std::uint32_t fullscreen = 0) {
    return GameDetector::DetectAmong(processes, fullscreen);
}

TEST(GameDetector, KnownGamesWinEvenSmallAndInAGamesFolder) {
    // The first entry is far below the 150 MiB floor and also lies in a games folder; the known
    // name still decides the reason.
    const auto games =
        Detect({{100, "cs2", "D:\\SteamLibrary\\steamapps\\common\\cs2\\game\\bin\\win64\\cs2.exe", 10 * MiB},
                {101, "GTA5", "", std::nullopt}});
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0],
              (DetectedGame{100, "cs2.exe", "Counter-Strike 2",
                            "D:\\SteamLibrary\\steamapps\\common\\cs2\\game\\bin\\win64\\cs2.exe", "juego conocido"}));
    // An unreadable path still lets a known name through.
    EXPECT_EQ(games[1].Reason, "juego conocido");
    EXPECT_EQ(games[1].Name, "GTA V");
    EXPECT_EQ(games[0].ToString(),
              "DetectedGame { Pid = 100, Exe = cs2.exe, Name = Counter-Strike 2, Path = "
              "D:\\SteamLibrary\\steamapps\\common\\cs2\\game\\bin\\win64\\cs2.exe, Reason = juego conocido }");
}

TEST(GameDetector, GamesFolderProcessesNeedSizeOrTheScreen) {
    const std::string dir = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hollow Knight\\";
    const std::vector<Candidate> small = {{200, "hollow_knight", dir + "hollow_knight.exe", 100 * MiB}};
    EXPECT_TRUE(Detect(small).empty());
    // Being on screen lifts the size floor, but the reason stays that of the folder.
    const auto onScreen = Detect(small, 200);
    ASSERT_EQ(onScreen.size(), 1u);
    EXPECT_EQ(onScreen[0].Reason, "carpeta de juegos");
    EXPECT_EQ(onScreen[0].Name, "Hollow Knight");

    const auto big = Detect({{200, "hollow_knight", dir + "hollow_knight.exe", 200 * MiB}});
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].Reason, "carpeta de juegos");
    // A working set that could not be read (or reads 0) keeps it.
    EXPECT_EQ(Detect({{200, "hollow_knight", dir + "hollow_knight.exe", std::nullopt}}).size(), 1u);
    EXPECT_EQ(Detect({{200, "hollow_knight", dir + "hollow_knight.exe", 0}}).size(), 1u);
    // The floor is inclusive: 150 MiB, or 157286400 bytes, passes, and one byte less does not.
    EXPECT_EQ(Detect({{200, "hollow_knight", dir + "hollow_knight.exe", 150 * MiB}}).size(), 1u);
    EXPECT_TRUE(Detect({{200, "hollow_knight", dir + "hollow_knight.exe", 150 * MiB - 1}}).empty());
}

TEST(GameDetector, IgnoredHelpersAndBadWordsAreNeverGames) {
    const std::string dir = "D:\\Epic Games\\Fortnite\\";
    // The sizes are well above the floor, so it is the name or the place that drops an entry. Pid
    // 304 is fullscreen as well, and that does not rescue a name with a bad word in it.
    const auto games = Detect(
        {
            {300, "UnityCrashHandler64", dir + "UnityCrashHandler64.exe", 500 * MiB},
            {301, "UNITYCRASHHANDLER64", dir + "UNITYCRASHHANDLER64.exe", 500 * MiB},
            {302, "EpicGamesLauncher", "C:\\Program Files (x86)\\Epic Games\\Launcher\\EpicGamesLauncher.exe",
             400 * MiB},
            {303, "GameLauncherX", dir + "GameLauncherX.exe", 500 * MiB},
            {304, "Setup_Game", dir + "Setup_Game.exe", 500 * MiB},
            {305, "steam", "C:\\Program Files (x86)\\Steam\\steam.exe", 500 * MiB},
            {306, "svchost", "C:\\Windows\\System32\\svchost.exe", 500 * MiB},
        },
        304);
    EXPECT_TRUE(games.empty());
}

TEST(GameDetector, GamesFolderInsideWindowsDoesNotCount) {
    // The Windows folder outweighs a Games folder inside it; the same executable under C:\Games
    // counts.
    EXPECT_FALSE(GameDetector::LooksLikeGame("Solitaire.exe", "C:\\Windows\\Games\\Solitaire.exe"));
    EXPECT_TRUE(GameDetector::LooksLikeGame("Solitaire.exe", "C:\\Games\\Solitaire.exe"));
    // Forward slashes and the Spanish folder name are recognised too.
    EXPECT_TRUE(GameDetector::LooksLikeGame("Solitaire.exe", "C:/Juegos/Solitaire.exe"));
    EXPECT_FALSE(GameDetector::LooksLikeGame("Solitaire.exe", ""));
    EXPECT_FALSE(GameDetector::LooksLikeGame("Solitaire.exe", "C:\\Tools\\Solitaire.exe"));
    // A known name needs no path, whereas an unknown one without a path is refused above.
    EXPECT_TRUE(GameDetector::LooksLikeGame("cs2.exe", ""));
    // The ignored names and the bad words are tested before the folder can speak for the program.
    EXPECT_FALSE(GameDetector::LooksLikeGame("Steam.exe", "C:\\Games\\Steam.exe"));
    EXPECT_FALSE(GameDetector::LooksLikeGame("GameUpdater.exe", "C:\\Games\\GameUpdater.exe"));
}

TEST(GameDetector, FullscreenWindowsOfUnknownProgramsOnlyOutsideExclusions) {
    struct Case {
        const char* name;
        const char* path;
        bool game;
    } cases[] = {
        {"MyIndieGame", "E:\\Indie\\MyIndieGame\\MyIndieGame.exe", true},
        {"chrome", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", false},      // ignored
        {"chromium", "C:\\Program Files\\Google\\Chrome\\Application\\chromium.exe", false},  // excluded folder
        {"mpv", "C:\\Program Files\\VideoLAN\\mpv.exe", false},                               // excluded folder
        {"mspaint", "C:\\Windows\\System32\\mspaint.exe", false},                             // Windows folder
        {"PhotosApp", "C:\\Program Files\\WindowsApps\\Photos\\PhotosApp.exe", false},
        {"IndieHelper", "E:\\Indie\\IndieHelper.exe", false},  // bad word
        {"NoPath", "", false},
    };
    for (const auto& c : cases) {
        // 50 MiB is below the games folder floor, and pid 400 is the one on screen, so the
        // fullscreen rule alone can accept a case.
        const auto games = Detect({{400, c.name, c.path, 50 * MiB}}, 400);
        EXPECT_EQ(games.size(), c.game ? 1u : 0u) << c.name;
        if (c.game && !games.empty()) {
            EXPECT_EQ(games[0].Reason, "pantalla completa");
        }
        // Not on screen: not a game at all.
        EXPECT_TRUE(Detect({{400, c.name, c.path, 50 * MiB}}, 0).empty()) << c.name;
    }
}

TEST(GameDetector, OneEntryPerExecutableTheFirstListed) {
    // Pid 0 is skipped even under a known name, or cs2 would make a third game. Pids 500 and 501
    // are the same executable ignoring case, so the first stays; RobloxPlayer is another name and
    // gets its own entry.
    const auto games = Detect({
        {4, "System", "", std::nullopt},
        {0, "cs2", "", std::nullopt},
        {500, "RobloxPlayerBeta", "C:\\Roblox\\Versions\\v1\\RobloxPlayerBeta.exe", 300 * MiB},
        {501, "robloxplayerbeta", "C:\\Roblox\\Versions\\v2\\robloxplayerbeta.exe", 300 * MiB},
        {502, "RobloxPlayer", "C:\\Roblox\\Versions\\v2\\RobloxPlayer.exe", 300 * MiB},
    });
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].Pid, 500);
    EXPECT_EQ(games[1].Exe, "RobloxPlayer.exe");
}

// A known executable has a fixed name. Otherwise the folder below a games fragment is used, and
// failing that the executable without .exe and the shipping suffix, with underscores as spaces.
TEST(GameDetector, NiceNames) {
    struct Case {
        const char* exe;
        const char* path;
        const char* name;
    } cases[] = {
        {"javaw.exe", "C:\\Program Files\\Java\\bin\\javaw.exe", "Minecraft (Java)"},
        {"Game-Win64-Shipping.exe", "", "Game"},
        {"Game-Win64-Shipping.exe", "C:\\Apps\\Game\\Binaries\\Win64\\Game-Win64-Shipping.exe", "Game"},
        {"my_cool_game.exe", "", "my cool game"},
        {"Warframe.x64.old.exe", "", "Warframe.x64.old"},
        {"Engine.exe", "D:\\SteamLibrary\\steamapps\\common\\Hades II\\Ship\\Engine.exe", "Hades II"},
        {"Engine.exe", "D:\\SteamLibrary\\STEAMAPPS\\Common\\Hades II\\Ship\\Engine.exe", "Hades II"},
        {"Engine.exe", "D:/SteamLibrary/steamapps/common/Hades II/Ship/Engine.exe", "Hades II"},
        {"Engine.exe", "C:\\Program Files\\Epic Games\\ÁrbolDelJuego\\Engine.exe", "ÁrbolDelJuego"},
        // A folder name shorter than two characters tries the next fragment, then the exe.
        {"x_y.exe", "D:\\Games\\X\\x_y.exe", "x y"},
        {"x_y.exe", "D:\\Epic Games\\X\\Games\\Retro\\x_y.exe", "Retro"},
        {"_.exe", "", "_.exe"},
        {"-Win64-Shipping.exe", "", "-Win64-Shipping.exe"},
    };
    // In the Retro case, X after Epic Games is too short, so the later Games fragment supplies the
    // name. For "_.exe" and "-Win64-Shipping.exe" the clean-up leaves nothing, so the file name is
    // returned unchanged instead of an empty one.
    for (const auto& c : cases) EXPECT_EQ(GameDetector::NiceName(c.exe, c.path), c.name) << c.exe << " " << c.path;
}

TEST(GameDetector, CoversMonitorEvenByOnePixel) {
    const GameDetector::Bounds monitor{0, 0, 2560, 1440};
    // Edges are inclusive: left and top may be equal or smaller, right and bottom equal or larger.
    EXPECT_TRUE(GameDetector::CoversMonitor({0, 0, 2560, 1440}, monitor));
    EXPECT_TRUE(GameDetector::CoversMonitor({-8, -8, 2568, 1448}, monitor));
    EXPECT_FALSE(GameDetector::CoversMonitor({1, 0, 2560, 1440}, monitor));
    EXPECT_FALSE(GameDetector::CoversMonitor({0, 1, 2560, 1440}, monitor));
    EXPECT_FALSE(GameDetector::CoversMonitor({0, 0, 2559, 1440}, monitor));
    EXPECT_FALSE(GameDetector::CoversMonitor({0, 0, 2560, 1439}, monitor));
    // The edges are desktop coordinates, not a width and height: this monitor is 1920 by 1080 and
    // starts at x = 2560.
    EXPECT_TRUE(GameDetector::CoversMonitor({2560, 0, 4480, 1080}, {2560, 0, 4480, 1080}));
}

TEST(GameDetector, FullscreenExclusionsMatchIgnoringCase) {
    EXPECT_TRUE(GameDetector::FullscreenExcluded("C:\\WINDOWS\\system32\\x.exe"));
    EXPECT_TRUE(GameDetector::FullscreenExcluded("C:\\Program Files\\OBS-Studio\\bin\\obs.exe"));
    EXPECT_TRUE(GameDetector::FullscreenExcluded("C:/Program Files/Mozilla Firefox/x.exe"));
    // The folder must match as a whole name, so one that merely begins with Windows is not
    // excluded.
    EXPECT_FALSE(GameDetector::FullscreenExcluded("C:\\Windowsx\\x.exe"));
    // An empty path matches no exclusion here. Detect still refuses a fullscreen program without a
    // path, as the NoPath case shows.
    EXPECT_FALSE(GameDetector::FullscreenExcluded(""));
}

TEST(GameDetector, TablesHaveTheirSizes) {
    // Adding a name to the table or taking one out means changing this count as well.
    EXPECT_EQ(GameDetector::Ignore().Size(), 82u);  // no duplicate names
    EXPECT_TRUE(GameDetector::Ignore().Contains("KorvaneZorariviv.exe"));
    EXPECT_TRUE(GameDetector::Ignore().Contains("NVIDIA Overlay.exe"));
}

}  // namespace
}  // namespace kz
