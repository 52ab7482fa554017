/*
 * Checks the LiveRules functions with literal inputs and expected outputs: how long the live tick
 * waits, which jobs a numbered tick carries, where an action word leads, and which Spanish texts
 * come out of samples, echoes and results. No window is created, so each test calls a function and
 * compares what it returns. The tick period and the action words are tables of pairs walked by one
 * loop, which prints the failing input; a new case there is a new row.
 */
#include "ui/live_rules.h"

#include <gtest/gtest.h>

namespace kz::ui {
namespace {

using namespace LiveRules;

TEST(LiveRules, TickPeriodIsTheWholeIntervalButNeverBelowOneSecond) {
    // The interval loses its fraction before it becomes milliseconds, so 1.5 gives 1000 and 2.9
    // gives 2000, while 0 is raised to the floor of 1000. A missing key and a text value both end
    // at the default of 2000.
    const std::pair<JsonValue, int> cases[] = {
        {JsonValue{{"monitor_interval", 1}}, 1000},
        {JsonValue{{"monitor_interval", 2}}, 2000},
        {JsonValue{{"monitor_interval", 5}}, 5000},
        {JsonValue{{"monitor_interval", 0}}, 1000},
        {JsonValue{{"monitor_interval", 1.5}}, 1000},
        {JsonValue{{"monitor_interval", 2.9}}, 2000},
        {JsonValue::object(), 2000},
        {JsonValue{{"monitor_interval", "x"}}, 2000},
    };
    for (const auto& [prefs, ms] : cases) EXPECT_EQ(TickPeriodMs(prefs), ms) << prefs.dump();
}

TEST(LiveRules, TheScheduleOfTheTicks) {
    int pings = 0, watchers = 0, modes = 0;
    std::vector<int> alerts;
    // 210 ticks make the totals exact: one ping in 5 ticks gives 42, one watcher pass in 2 gives
    // 105, one mode pass in 15 gives 14. Alerts come at tick 30 and then 90 ticks apart.
    for (int c = 1; c <= 210; ++c) {
        const TickPlan plan = PlanTick(c, true, true);
        EXPECT_TRUE(plan.sample);
        pings += plan.ping;
        watchers += plan.watcher;
        modes += plan.modeAndPresence;
        if (plan.alerts) alerts.push_back(c);
    }
    EXPECT_EQ(pings, 42);
    EXPECT_EQ(watchers, 105);
    EXPECT_EQ(modes, 14);
    EXPECT_EQ(alerts, (std::vector<int>{30, 120, 210}));
    // Tick 30 is due for alerts and tick 4 for the watcher, so these two show that a false flag
    // alone holds the job back.
    EXPECT_FALSE(PlanTick(30, true, false).alerts);
    EXPECT_FALSE(PlanTick(4, false, true).watcher);
    EXPECT_TRUE(PlanTick(15, true, true).modeAndPresence);
    EXPECT_FALSE(PlanTick(15, true, true).watcher);
}

TEST(LiveRules, InspectorTextsOfASample) {
    const Culture spanish = Culture::FromName("es-ES");
    LiveSample sample;
    sample.Cpu = 42.6;
    sample.Ram = 61.2;
    sample.DiskReadMbs = 12.34;
    sample.DiskWriteMbs = 0;
    sample.RecvKbs = 1234.5;
    sample.SentKbs = 7;
    sample.CpuMhz = 3700;
    InspectorTexts texts = SampleTexts(sample, spanish);
    EXPECT_EQ(texts.cpu, QStringLiteral("43 %"));
    EXPECT_EQ(texts.memory, QStringLiteral("61 %"));
    EXPECT_FALSE(texts.gpuKnown);
    EXPECT_EQ(texts.gpu, QStringLiteral("—"));
    // 1234.5 has to become 1235; rounding halves to even would give 1234. Label, padding and
    // number fill 17 characters in all four lines, which keeps the units in one column.
    EXPECT_EQ(texts.diskNet, QStringLiteral("Lectura      12,3 MB/s\nEscritura     0,0 MB/s\n"
                                            "Bajada       1235 KB/s\nSubida          7 KB/s"));
    EXPECT_EQ(texts.temperature, QStringLiteral("Sin sensores accesibles · 3,70 GHz"));

    sample.Gpu = 80.4;
    sample.GpuTemp = 65.5;
    sample.ThermalC = 48.2;
    texts = SampleTexts(sample, spanish);
    EXPECT_TRUE(texts.gpuKnown);
    EXPECT_EQ(texts.gpu, QStringLiteral("80 %"));
    // CpuMhz is still set here, yet the clock speed drops out once temperatures are known.
    EXPECT_EQ(texts.temperature, QStringLiteral("GPU 66 °C  ·  ACPI 48 °C"));
    sample.GpuTemp.reset();
    sample.ThermalC.reset();
    sample.CpuMhz.reset();
    EXPECT_EQ(SampleTexts(sample, spanish).temperature, QStringLiteral("Sin sensores accesibles"));
}

TEST(LiveRules, PingTextWithAndWithoutEchoes) {
    const Culture spanish = Culture::FromName("es-ES");
    EXPECT_EQ(PingText(LatencyResult("1.1.1.1", 3, {}), spanish), QStringLiteral("Sin respuesta"));
    const LatencyResult answered("1.1.1.1", 3, {10.0, 12.0, 14.0});
    // The expected text is built from the result's own Avg and Jitter, so this checks the
    // formatting and not the arithmetic.
    EXPECT_EQ(PingText(answered, spanish),
              QString::fromStdString(spanish.Format(*answered.Avg(), "0.0") + " ms · jitter " +
                                     spanish.Format(*answered.Jitter(), "0.0") + " ms"));
}

TEST(LiveRules, ActionWordsAreComparedExactlyWithTheDnsPrefixFirst) {
    // "dns" has no colon, so it misses the prefix and is looked up as a word. "Turbo" differs in
    // case from the known word and falls through to navigation with the word itself as page key.
    const std::pair<QString, ActionRoute> cases[] = {
        {"dns:cloudflare", {ActionKind::SetDns, "cloudflare"}},
        {"dns:", {ActionKind::SetDns, ""}},
        {"dns:auto", {ActionKind::SetDns, "auto"}},
        {"dns", {ActionKind::Navigate, "network"}},
        {"turbo", {ActionKind::Turbo, ""}},
        {"Turbo", {ActionKind::Navigate, "Turbo"}},
        {"driver", {ActionKind::Driver, ""}},
        {"stutter", {ActionKind::Navigate, "pc_analysis"}},
        {"analysis", {ActionKind::Navigate, "pc_analysis"}},
        {"internet", {ActionKind::Navigate, "fixes"}},
        {"netreset", {ActionKind::NetReset, ""}},
        {"processes", {ActionKind::Navigate, "processes"}},
    };
    for (const auto& [word, route] : cases) EXPECT_EQ(RouteAction(word), route) << word.toStdString();
}

TEST(LiveRules, TurboCloseNamesTakeTheArraysNonEmptyTexts) {
    // The number 5 is kept as the text "5", while null and the empty text are dropped.
    EXPECT_EQ(TurboCloseNames(JsonValue::parse(R"({"turbo_close": ["discord.exe", "", null, 5, "steam.exe"]})")),
              (std::vector<std::string>{"discord.exe", "5", "steam.exe"}));
    EXPECT_TRUE(TurboCloseNames(JsonValue::parse(R"({"turbo_close": "discord.exe"})")).empty());
    EXPECT_TRUE(TurboCloseNames(JsonValue::object()).empty());
}

TEST(LiveRules, OnlyWebAddressesOpenAsTheDriverPage) {
    EXPECT_TRUE(IsWebAddress("https://www.example.com/drivers"));
    EXPECT_TRUE(IsWebAddress("HTTP://example.com"));
    // A scheme with nothing behind it is refused, and the line above shows that the scheme's case
    // does not matter.
    EXPECT_FALSE(IsWebAddress("https://"));
    EXPECT_FALSE(IsWebAddress("file:///C:/Windows"));
    EXPECT_FALSE(IsWebAddress("Busca el controlador en la web del fabricante."));
    EXPECT_FALSE(IsWebAddress(""));
}

TEST(LiveRules, TextsOfTheResults) {
    EXPECT_EQ(TrialRolledBackText(3), QStringLiteral("Terminó el modo «probar»: 3 cambios deshechos."));
    EXPECT_EQ(TrialFailedText("sin acceso"), QStringLiteral("No se pudo deshacer el modo «probar»: sin acceso"));
    EXPECT_EQ(TurboStartedText({"A", "B"}), QStringLiteral("Turbo activo. A. B"));
    // With no lines to join, the separator's trailing space stays in the text.
    EXPECT_EQ(TurboStoppedText({}), QStringLiteral("Turbo desactivado. "));
    EXPECT_EQ(UpdateBadgeText("2.0.0", true), QStringLiteral("Actualización obligatoria 2.0.0"));
    EXPECT_EQ(UpdateBadgeText("2.0.0", false), QStringLiteral("Nueva versión 2.0.0"));
}

}  // namespace
}  // namespace kz::ui
