// The games and processes pages' pure rules: the processor masks, the
// profile summary, the typed name, an optimised game's line and the toasts.
#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

#include "core/games/game_tweaks.h"
#include "core/platform/culture.h"
#include "ui/pages/games/games_rules.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

// Keeps just the masks, as decimal text and in the order offered. Text holds the 64-bit values
// exactly, even those too large for a signed integer.
QStringList Keys(int processors) {
    QStringList keys;
    for (const auto& [key, label] : GamesRules::ProcessorMasks(processors)) keys << key;
    return keys;
}

// With 4 processors, 14 is binary 1110: all but processor 0. With 8, 252 also leaves out processor
// 1. With 16, 255 is the lower half. 64 fills the whole mask, so its second key is 2^64 - 2, and
// 65 no longer fits, which leaves just "0", no restriction.
TEST(GamesRules, ProcessorMasksFollowTheProcessorCount) {
    struct Case {
        int processors;
        QStringList keys;
    };
    const std::vector<Case> cases{
        {1, {"0"}},
        {4, {"0", "14"}},
        {8, {"0", "254", "252"}},
        {16, {"0", "65534", "65532", "255"}},
        {64, {"0", "18446744073709551614", "18446744073709551612", "4294967295"}},
        {65, {"0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Keys(c.processors), c.keys) << c.processors;

    const auto sixteen = GamesRules::ProcessorMasks(16);
    ASSERT_EQ(sixteen.size(), 4u);
    EXPECT_EQ(sixteen[0].second, "Todos los núcleos");
    EXPECT_EQ(sixteen[1].second, "Todos menos el núcleo 0 (deja el 0 al sistema)");
    EXPECT_EQ(sixteen[2].second, "Todos menos los núcleos 0 y 1");
    EXPECT_EQ(sixteen[3].second, "Primera mitad (núcleos 0-7)");
    // The range in the label follows the count: half of 64 is 0-31.
    EXPECT_EQ(GamesRules::ProcessorMasks(64)[3].second, "Primera mitad (núcleos 0-31)");
}

// The priority comes first and is shown even when the switches are off. The others are added in a
// fixed order, separated by a middle dot.
TEST(GamesRules, TheSummaryNamesEverySwitchThatIsOn) {
    GameProfile p;
    p.Priority = "Por encima de lo normal";
    p.UseTimerResolution = false;
    p.HighPerformancePlan = false;
    EXPECT_EQ(GamesRules::Summary(p), "Prioridad por encima de lo normal");
    p.Priority = "Alta";
    p.PersistentPriority = true;
    p.UseTimerResolution = true;
    p.HighPerformancePlan = true;
    p.EcoBackground = true;
    p.GpuHighPerformance = true;
    EXPECT_EQ(GamesRules::Summary(p),
              "Prioridad alta (nativa) · 0,5 ms · alto rendimiento · fondo eficiente · GPU dedicada");
}

// What counts is the ending: juego.exe.bak contains .exe but does not end in it, so it gets
// another. Blanks are trimmed first, and a name with nothing left gives nullopt instead of ".exe".
TEST(GamesRules, TheTypedNameGetsExeUnlessItHasItInAnyCase) {
    EXPECT_EQ(GamesRules::TypedExe("  valorant "), std::optional<QString>("valorant.exe"));
    EXPECT_EQ(GamesRules::TypedExe("GAME.EXE"), std::optional<QString>("GAME.EXE"));
    EXPECT_EQ(GamesRules::TypedExe("juego.exe.bak"), std::optional<QString>("juego.exe.bak.exe"));
    EXPECT_EQ(GamesRules::TypedExe(""), std::nullopt);
    EXPECT_EQ(GamesRules::TypedExe("   "), std::nullopt);
}

// 23.6 rounds up to 24, and 4210 has no thousands separator.
TEST(GamesRules, AnOptimisedGamesLineShowsItsLoadMemoryTimeAndPriority) {
    ScopedCulture culture("es-ES");
    GameSession s;
    s.Name = "Counter-Strike 2";
    s.Cpu = 23.6;
    s.RamMb = 4210;
    s.Seconds = 3 * 3600 + 7 * 60 + 9;
    s.Priority = "Por encima de lo normal";
    EXPECT_EQ(GamesRules::SessionDetail(s), "24 % CPU · 4210 MB · 03:07:09 · prioridad por encima de lo normal");
    EXPECT_EQ(GamesRules::Elapsed(0), "00:00:00");
    EXPECT_EQ(GamesRules::Elapsed(59), "00:00:59");
    // Hours go on past a day instead of starting again at zero: 93601 seconds is 26:00:01.
    EXPECT_EQ(GamesRules::Elapsed(26 * 3600 + 1), "26:00:01");
    // A negative time is shown as zero.
    EXPECT_EQ(GamesRules::Elapsed(-5), "00:00:00");
}

// The closing words depend on the timer and the power plan: joined by "y" when both are on, alone
// when one is, and absent with "mientras juegas" when neither is, as in the efficient template.
TEST(GamesRules, TheOptimizeToastSaysWhatTheTemplateKeepsOnWhileYouPlay) {
    struct Case {
        const char* mode;
        bool path;
        QString text;
    };
    const std::vector<Case> cases{
        {"gaming", false,
         "Juego optimizado: prioridad por encima de lo normal (también nativa de Windows), 0,5 ms y alto rendimiento "
         "mientras juegas."},
        {"competitive", true,
         "Juego optimizado: prioridad alta (también nativa de Windows), GPU dedicada, 0,5 ms y alto rendimiento "
         "mientras juegas."},
        {"efficient", false, "Juego optimizado: prioridad normal (también nativa de Windows)."},
    };
    for (const Case& c : cases) {
        GameProfile p = GameTweaks::Template(c.mode).Clone("juego.exe", "Juego", c.path ? "C:\\J\\juego.exe" : "");
        // Set by hand to match the path, since the template is cloned here without going through
        // the page that would decide it.
        p.GpuHighPerformance = c.path;
        EXPECT_EQ(GamesRules::OptimizeToast(p, {}), (GamesRules::Toast{c.text, "ok"})) << c.mode;
    }
    GameProfile timerOnly = GameTweaks::Template("gaming").Clone("juego.exe", "Juego", "");
    timerOnly.HighPerformancePlan = false;
    EXPECT_TRUE(GamesRules::OptimizeToast(timerOnly, {}).text.endsWith(", 0,5 ms mientras juegas."));
    GameProfile planOnly = GameTweaks::Template("gaming").Clone("juego.exe", "Juego", "");
    planOnly.UseTimerResolution = false;
    EXPECT_TRUE(GamesRules::OptimizeToast(planOnly, {}).text.endsWith(", alto rendimiento mientras juegas."));

    // Messages from Windows are added after the full sentence, separated by spaces, and turn the
    // kind from "ok" to "warn".
    const GamesRules::Toast refused =
        GamesRules::OptimizeToast(GameTweaks::Template("efficient").Clone("juego.exe", "Juego", ""), {"Uno.", "Dos."});
    EXPECT_EQ(refused.text, "Juego optimizado: prioridad normal (también nativa de Windows). Uno. Dos.");
    EXPECT_EQ(refused.kind, "warn");
}

// The padding keeps columns aligned: "  5,3" takes the same five places as "100,0", and memory
// takes eight. The limit itself is not busy, so 20.0 keeps the normal colour and 20.1 changes it.
TEST(ProcessesRules, ShareAndMemoryAreAlignedAndBusyIsAboveTwentyPercent) {
    ScopedCulture culture("es-ES");
    EXPECT_EQ(ProcessesRules::ShareText(5.25), "  5,3 %");
    EXPECT_EQ(ProcessesRules::ShareText(100), "100,0 %");
    EXPECT_EQ(ProcessesRules::MemoryText(1234.4), "    1234 MB");
    EXPECT_EQ(ProcessesRules::ShareColor(20.0), Th::Text);
    EXPECT_EQ(ProcessesRules::ShareColor(20.1), Th::Warn);
    EXPECT_EQ(ProcessesRules::ShareColor(0), Th::Text);
}

}  // namespace
}  // namespace kz::ui
