// The watcher's texts and records, the same on both builds.
#include <gtest/gtest.h>

#include "core/games/game_watcher.h"
#include "core/platform/culture.h"

namespace kz {
namespace {

TEST(GameWatcherText, MessagesReadAsTheUserSeesThem) {
    namespace T = GameWatcherText;
    EXPECT_EQ(T::Detected("Valorant", false), "Valorant detectado. Perfil activo.");
    // The flag swaps only the second sentence: false gives "Perfil activo.", true says the
    // automatic optimization was applied. The game's name and "detectado." stay in front in both.
    EXPECT_EQ(T::Detected("Valorant", true), "Valorant detectado. Optimización automática del modo activo aplicada.");
    // Names are joined with a comma and a space, and a list of one, as in the last check of this
    // test, gets no separator.
    EXPECT_EQ(T::ClosedApps({"chrome.exe", "Spotify.exe"}),
              "Modo Juego: cerrados chrome.exe, Spotify.exe. Se reabrirán al salir.");
    EXPECT_EQ(T::AffinityApplied("Valorant"), "Valorant: afinidad de núcleos aplicada.");
    EXPECT_EQ(T::RamFreed(512), "RAM liberada para el juego: 512 MB.");
    // The label arrives with a capital, as it would stand alone, and is put in lower case because
    // here it lands mid-sentence: "Alta" becomes "alta".
    EXPECT_EQ(T::PriorityApplied("Valorant", "Por encima de lo normal"),
              "Valorant: prioridad por encima de lo normal.");
    EXPECT_EQ(T::PriorityApplied("Valorant", "Alta"), "Valorant: prioridad alta.");
    EXPECT_EQ(T::Dropped("Valorant"), "Valorant: perfil desactivado o juego cerrado.");
    EXPECT_EQ(T::Reopened({"chrome.exe"}), "Modo Juego terminado: reabiertos chrome.exe.");
}

TEST(GameSession, TextFormAndEquality) {
    // ToString writes Cpu with the current culture's decimal mark, so the culture is pinned to
    // make 12.5 come out as "12,5" on any machine.
    Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    const GameSession session{"cs2.exe", "Counter-Strike 2", 4242, 12.5, 3276, 95, "Alta", "D:\\cs2.exe"};
    EXPECT_EQ(
        session.ToString(),
        "GameSession { Exe = cs2.exe, Name = Counter-Strike 2, Pid = 4242, Cpu = 12,5, RamMb = 3276, Seconds = 95, "
        "Priority = Alta, Path = D:\\cs2.exe }");
    // The culture override outlives this test unless it is cleared. The check above is an EXPECT,
    // so this line runs even when the text differs.
    Culture::SetCurrentForTests(std::nullopt);
    GameSession other = session;
    EXPECT_EQ(other, session);
    // Cpu is the only field changed, which shows that equality includes it.
    other.Cpu = 12.6;
    EXPECT_NE(other, session);
}

// The pairs are an exe name and a recorded path. The paths cover a web address, no folder, a
// relative folder, a network share, a device prefix, a drive without a root, a stream suffix, a
// quote followed by an argument, and a file name other than the exe's. The later rows pair a
// matching name with a full drive path, and the last has no path.
TEST(GameWatcher, UnsafeReopenPathsAreRefusedWithoutLookingAtTheDisk) {
    // Each fails the rule before any file is looked up.
    for (const auto& [exe, path] : std::vector<std::pair<std::string, std::string>>{
             {"chrome.exe", "https://ejemplo.invalid/chrome.exe"},
             {"chrome.exe", "chrome.exe"},
             {"chrome.exe", "Apps\\chrome.exe"},
             {"chrome.exe", "\\\\servidor\\compartido\\chrome.exe"},
             {"chrome.exe", "\\\\?\\C:\\chrome.exe"},
             {"chrome.exe", "C:chrome.exe"},
             {"chrome.exe", "C:\\Apps\\chrome.exe:flujo"},
             {"chrome.exe", "C:\\Apps\\chrome.exe\" --x"},
             {"chrome.exe", "C:\\Apps\\msedge.exe"},
             {"run.bat", "C:\\Apps\\run.bat"},
             {"Discord.exe", "C:\\Apps\\Discord.exe"},
             {"explorer.exe", "C:\\WINDOWS\\explorer.exe"},
             {"chrome.exe", ""},
         })
        EXPECT_FALSE(GameWatcher::SafeToReopen(exe, path)) << exe << " " << path;
}

}  // namespace
}  // namespace kz
