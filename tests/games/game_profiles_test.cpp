// Game profiles: the record's JSON form, the profiles file and the shared
// tables.
#include "core/games/game_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/base/case_mapping.h"
#include "core/games/game_tweaks.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

JsonValue Parse(const char* text) {
    return JsonValue::parse(text);
}

// Going through JSON text lets the parser choose each value's type, as it does for a profile read
// from disk.
std::optional<GameProfile> From(const char* text) {
    return GameProfile::FromJson(Parse(text));
}

TEST(GameProfile, DefaultsAndKeyOrder) {
    GameProfile p;
    p.Exe = "cs2.exe";
    p.Name = "Counter-Strike 2";
    p.AppsToClose = {"chrome.exe"};
    // With all 64 bits set, a mask that passed through a signed or floating number would not come
    // back the same.
    p.Affinity = 0xFFFFFFFFFFFFFFFFull;
    const JsonValue json = p.ToJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // Comparing vectors pins the order as well as the set of keys. The order is not alphabetical:
    // "exe" comes first and "affinity" follows "only_on_ac".
    EXPECT_EQ(keys, (std::vector<std::string>{"exe", "name", "priority", "high_performance_plan", "enabled",
                                              "close_apps", "exe_path", "only_on_ac", "affinity", "timer_resolution",
                                              "eco_background", "trim_on_start", "persistent_priority",
                                              "gpu_high_performance", "disable_fso"}));
    EXPECT_EQ(json["priority"], "Por encima de lo normal");
    EXPECT_EQ(json["close_apps"], Parse(R"(["chrome.exe"])"));
    EXPECT_EQ(json["affinity"].get<std::uint64_t>(), 0xFFFFFFFFFFFFFFFFull);
    // The round trip gives the same profile (Auto is not stored).
    p.Auto = true;
    auto back = GameProfile::FromJson(json);
    ASSERT_TRUE(back);
    p.Auto = false;
    EXPECT_EQ(*back, p);
}

TEST(GameProfile, MissingAndMistypedMembersTakeTheDefaults) {
    // Each mistyped member falls back alone, without rejecting the record. Nothing is converted:
    // the string "12" is no affinity and the number 1 is no true.
    const auto p = From(R"({"exe": "Game.exe", "priority": 3, "enabled": "no", "close_apps": "chrome.exe",
                            "exe_path": 7, "affinity": "12", "timer_resolution": null, "disable_fso": 1})");
    ASSERT_TRUE(p);
    GameProfile expected;
    expected.Exe = "Game.exe";
    expected.Name = "Game.exe";  // the exe when missing
    EXPECT_EQ(*p, expected);
    EXPECT_EQ(From(R"({"exe": "Game.exe", "name": false})")->Name, "Game.exe");
    EXPECT_EQ(From(R"({"exe": "Game.exe", "name": "Mi juego"})")->Name, "Mi juego");
    EXPECT_EQ(From(R"({"exe": "Game.exe", "persistent_priority": true, "only_on_ac": false})")->PersistentPriority,
              true);
}

TEST(GameProfile, InvalidExecutableNamesGiveNothing) {
    // A valid name has at least one character before ".exe" and holds no path separator, drive
    // colon, wildcard, quote, angle bracket, pipe or control character. A bare ".exe" fails for
    // want of a stem.
    const char* bad[] = {"",       "Game",    "Game.ex", ".exe",   "a\\b.exe", "a/b.exe", "C:a.exe", "a*.exe",
                         "a?.exe", "a\".exe", "a<.exe",  "a>.exe", "a|.exe",   "a\r.exe", "a\n.exe", "a\t.exe"};
    for (const char* name : bad) {
        JsonValue node = {{"exe", name}};
        EXPECT_FALSE(GameProfile::FromJson(node)) << name;
    }
    // The explicit length of 7 keeps the NUL inside the string; built from the literal alone it
    // would stop after "a" and fail for lack of an extension instead.
    JsonValue nul = {{"exe", std::string("a\0b.exe", 7)}};
    EXPECT_FALSE(GameProfile::FromJson(nul));
    // The limit counts the extension: 125 + 4 = 129 is refused and 124 + 4 = 128 is the longest
    // name accepted.
    EXPECT_FALSE(GameProfile::FromJson(JsonValue{{"exe", std::string(125, 'x') + ".exe"}}));  // 129 characters
    EXPECT_TRUE(GameProfile::FromJson(JsonValue{{"exe", std::string(124, 'x') + ".exe"}}));   // 128
    EXPECT_TRUE(From(R"({"exe": "A.EXE"})"));
    EXPECT_FALSE(From(R"({"exe": 5})"));
    EXPECT_FALSE(From(R"({"name": "x.exe"})"));
    // The root must be an object: an array or a null gives no profile instead of an error.
    EXPECT_FALSE(From(R"(["x.exe"])"));
    EXPECT_FALSE(From("null"));
}

TEST(GameProfile, CloseAppsKeepsTheFirstTwentyClosable) {
    JsonValue apps = JsonValue::array();
    apps.push_back("explorer.exe");  // never closed
    apps.push_back("notes");         // not an executable
    apps.push_back(nullptr);
    apps.push_back(12);
    // Filtering comes before the limit of twenty. Four unusable entries precede these 25, so
    // cutting the raw list at twenty would leave only app0 to app15; the test expects app0 to
    // app19, with their letter case untouched.
    for (int i = 0; i < 25; ++i) apps.push_back("app" + std::to_string(i) + ".EXE");
    const auto p = GameProfile::FromJson(JsonValue{{"exe", "Game.exe"}, {"close_apps", apps}});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->AppsToClose.size(), 20u);
    EXPECT_EQ(p->AppsToClose.front(), "app0.EXE");
    EXPECT_EQ(p->AppsToClose.back(), "app19.EXE");
    // Repeats are kept, as they come.
    EXPECT_EQ(From(R"({"exe": "g.exe", "close_apps": ["a.exe", "a.exe", "Discord.exe"]})")->AppsToClose,
              (std::vector<std::string>{"a.exe", "a.exe"}));
}

TEST(GameProfile, PriorityMustBeOneOfTheLabelsExactly) {
    EXPECT_EQ(From(R"({"exe": "g.exe", "priority": "Alta"})")->Priority, "Alta");
    // A label in the wrong case or outside the accepted set does not reject the profile; the
    // priority becomes the default one.
    EXPECT_EQ(From(R"({"exe": "g.exe", "priority": "alta"})")->Priority, "Por encima de lo normal");
    EXPECT_EQ(From(R"({"exe": "g.exe", "priority": "Tiempo real"})")->Priority, "Por encima de lo normal");
    EXPECT_EQ(From(R"({"exe": "g.exe", "priority": "Baja"})")->Priority, "Baja");
}

TEST(GameProfile, ExePathMustNameTheSameExecutable) {
    // Only the last path component is compared with exe, ignoring case and taking either slash as
    // a separator. A match is kept exactly as written; a mismatch empties the path but keeps the
    // profile. In the fourth row game.exe is just a folder name, so the path is dropped.
    struct Case {
        const char* path;
        const char* kept;
    } cases[] = {
        {R"(D:\\Games\\Game\\GAME.EXE)", "D:\\Games\\Game\\GAME.EXE"},
        {R"(D:/Games/Game/game.exe)", "D:/Games/Game/game.exe"},
        {R"(D:\\Games\\Game\\other.exe)", ""},
        {R"(D:\\Games\\game.exe\\x.exe)", ""},
        {R"(game.exe)", "game.exe"},
        {R"()", ""},
    };
    for (const auto& c : cases) {
        // The table's paths are already escaped for JSON, so a doubled backslash there becomes a
        // single one after parsing, which is what the kept column holds.
        const std::string text = std::string(R"({"exe": "game.exe", "exe_path": ")") + c.path + "\"}";
        EXPECT_EQ(GameProfile::FromJson(JsonValue::parse(text))->ExePath, c.kept) << c.path;
    }
}

TEST(GameProfile, AffinityIsReadExactlyOrClamped) {
    // Negative numbers give 0, fractions are cut (1.9 gives 1), and values past 64 bits give the
    // full mask. 9223372036854775809 is 2^63 + 1: a double has 53 bits of precision and would lose
    // the lowest bit, so whole numbers must be read as integers.
    struct Case {
        const char* json;
        std::uint64_t mask;
    } cases[] = {
        {"18446744073709551615", 0xFFFFFFFFFFFFFFFFull},
        {"9223372036854775809", 0x8000000000000001ull},
        {"4095", 4095},
        {"-1", 0},
        {"-9223372036854775808", 0},
        {"1.9", 1},
        {"0.5", 0},
        {"-3.5", 0},
        {"1e20", 0xFFFFFFFFFFFFFFFFull},
        {"1e300", 0xFFFFFFFFFFFFFFFFull},
        {"18446744073709551616", 0xFFFFFFFFFFFFFFFFull},  // beyond 64 bits: read as a floating value
        {"4096.0", 4096},
        {"true", 0},
        {"null", 0},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"exe": "g.exe", "affinity": )") + c.json + "}";
        EXPECT_EQ(GameProfile::FromJson(JsonValue::parse(text))->Affinity, c.mask) << c.json;
    }
}

TEST(GameProfile, CloneNeverCopiesThePersistentSettings) {
    GameProfile t = GameTweaks::Template("competitive");
    // Every setting that Clone should reset is first given a value other than the one expected
    // afterwards, so a field copied by mistake shows up.
    t.PersistentPriority = t.GpuHighPerformance = t.DisableFso = true;
    t.Enabled = false;
    t.Affinity = 3;
    t.AppsToClose = {"chrome.exe"};
    t.OnlyOnAc = false;
    const GameProfile c = t.Clone("New.exe", "Nuevo", "C:\\Juegos\\New.exe");
    EXPECT_EQ(c.Exe, "New.exe");
    EXPECT_EQ(c.Name, "Nuevo");
    EXPECT_EQ(c.ExePath, "C:\\Juegos\\New.exe");
    EXPECT_EQ(c.Priority, "Alta");
    // The clone takes the priority, the session switches, the mains-only choice and the apps to
    // close. It is enabled and marked Auto even though the source was disabled, and its affinity
    // starts at 0.
    EXPECT_TRUE(c.EcoBackground && c.TrimOnStart && c.HighPerformancePlan && c.UseTimerResolution);
    EXPECT_FALSE(c.OnlyOnAc);
    EXPECT_EQ(c.AppsToClose, t.AppsToClose);
    EXPECT_TRUE(c.Enabled);
    EXPECT_TRUE(c.Auto);
    EXPECT_EQ(c.Affinity, 0u);
    EXPECT_FALSE(c.PersistentPriority || c.GpuHighPerformance || c.DisableFso);
}

TEST(GameTemplates, PerUsageMode) {
    const GameProfile competitive = GameTweaks::Template("competitive");
    // Two ids share one template, so a change made for one of them alone breaks this comparison.
    EXPECT_EQ(competitive, GameTweaks::Template("ultimate"));
    EXPECT_EQ(competitive.Priority, "Alta");
    EXPECT_TRUE(competitive.EcoBackground && competitive.TrimOnStart);
    const GameProfile efficient = GameTweaks::Template("efficient");
    EXPECT_EQ(efficient.Priority, "Normal");
    EXPECT_FALSE(efficient.HighPerformancePlan || efficient.UseTimerResolution || efficient.EcoBackground ||
                 efficient.TrimOnStart);
    EXPECT_TRUE(efficient.Enabled && efficient.OnlyOnAc);
    // Ids compare exactly: anything else is the default template.
    EXPECT_EQ(GameTweaks::Template("Competitive"), GameProfile());
    EXPECT_EQ(GameTweaks::Template("streaming"), GameProfile());
    EXPECT_EQ(GameTweaks::Template(""), GameProfile());
}

TEST(GameTables, KnownGamesAndAppsAreDistinctAndMatchIgnoringCase) {
    std::set<std::string> keys;
    for (const auto& [exe, name] : GameProfiles::KnownGames) {
        EXPECT_TRUE(GameProfiles::ValidExe(exe)) << exe;
        EXPECT_FALSE(name.empty()) << exe;
        // insert reports false for a key already in the set, so two entries that differ only in
        // letter case fail here. The tables are looked up ignoring case, and the second of such a
        // pair would be ambiguous.
        EXPECT_TRUE(keys.insert(CaseMapping::Lower(exe, false)).second) << exe;
    }
    EXPECT_EQ(GameProfiles::KnownGameName("CS2.EXE"), "Counter-Strike 2");
    EXPECT_EQ(GameProfiles::KnownGameName("discovery.exe"), "THE FINALS");
    EXPECT_EQ(GameProfiles::KnownGameName("PortalWars-Win64-Shipping.exe"), "Splitgate");
    // The lookup wants the whole file name; without its extension the name is unknown.
    EXPECT_EQ(GameProfiles::KnownGameName("cs2"), std::nullopt);
    EXPECT_EQ(GameProfiles::AppName("STEAMWEBHELPER.EXE"), "Navegador interno de Steam");
    EXPECT_TRUE(GameProfiles::IsEcoTarget("gamebar.exe"));
    EXPECT_FALSE(GameProfiles::IsEcoTarget("cs2.exe"));
    // An app with a display name must also be one that may be closed, so adding a name for a
    // protected app breaks this test.
    for (const auto& [exe, name] : GameProfiles::AppNames) EXPECT_TRUE(GameProfiles::CanClose(exe)) << exe;
}

class GameProfilesFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        // The error code overload makes an absent file no failure. TearDown runs the same removal,
        // so no test leaves profiles behind for the next.
        std::filesystem::remove(GameProfiles::FilePath(), ec);
    }
    void TearDown() override { SetUp(); }
    static void Write(const std::string& text) {
        std::filesystem::create_directories(GameProfiles::FilePath().parent_path());
        test::WriteBytes(GameProfiles::FilePath(), text);
    }
};

TEST_F(GameProfilesFile, MissingBrokenOrNonArrayFilesGiveNoProfiles) {
    EXPECT_TRUE(GameProfiles::Load().empty());
    // The array is cut off after a comma, so this is a syntax error, while the object below is
    // valid JSON of the wrong shape. Both load as an empty list.
    Write("[{\"exe\": \"a.exe\"},");
    EXPECT_TRUE(GameProfiles::Load().empty());
    Write(R"({"exe": "a.exe"})");
    EXPECT_TRUE(GameProfiles::Load().empty());
    Write("");
    EXPECT_TRUE(GameProfiles::Load().empty());
    // The known games are there whatever the file holds.
    EXPECT_EQ(GameProfiles::GameExecutables().Size(), 99u);
}

TEST_F(GameProfilesFile, MixedFileKeepsValidEntriesInOrderWithDuplicates) {
    // Of the seven entries three survive: b.exe, A.exe and b.EXE. The bad ones are skipped singly
    // and do not spoil the rest, and the two spellings of b.exe stay separate profiles.
    Write(R"([{"exe": "b.exe", "name": "B"}, 3, {"exe": "bad"}, null, {"exe": "a\\x.exe"},
              {"exe": "A.exe", "priority": "Alta"}, {"exe": "b.EXE", "name": "B otra"}])");
    const auto profiles = GameProfiles::Load();
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].Name, "B");
    EXPECT_EQ(profiles[1].Exe, "A.exe");
    EXPECT_EQ(profiles[2].Name, "B otra");
    // Operations act on the first match.
    ASSERT_NE(GameProfiles::FindProfile(profiles, "B.exe"), nullptr);
    EXPECT_EQ(GameProfiles::FindProfile(profiles, "B.exe")->Name, "B");
    EXPECT_EQ(GameProfiles::FindProfile(profiles, "c.exe"), nullptr);

    const ExeSet games = GameProfiles::GameExecutables();
    // The 99 known games plus b.exe and A.exe make 101. The set ignores case, so b.EXE adds
    // nothing, and invalid entries never reach it.
    EXPECT_EQ(games.Size(), 101u);
    EXPECT_TRUE(games.Contains("a.EXE"));
    EXPECT_TRUE(games.Contains("B.exe"));
    EXPECT_TRUE(games.Contains("VALORANT-WIN64-SHIPPING.EXE"));
    EXPECT_FALSE(games.Contains("bad"));
}

TEST_F(GameProfilesFile, SaveWritesAnIndentedArrayThatLoadsBack) {
    GameProfile a = GameTweaks::Template("competitive").Clone("cs2.exe", "Counter-Strike 2", "");
    // Clone sets Auto, which the file does not store, so it has to be cleared for the loaded
    // profile to equal this one.
    a.Auto = false;
    // Only the top bit is set, a value beyond the signed 64-bit range, so the file must hold it as
    // an unsigned number.
    a.Affinity = 0x8000000000000000ull;
    GameProfile b;
    // The ñ checks that text outside ASCII survives both the write and the read.
    b.Exe = "Juego ñ.exe";
    b.Name = "Juego ñ";
    ASSERT_TRUE(GameProfiles::Save({a, b}));
    const std::string text = test::ReadBytes(GameProfiles::FilePath());
    // rfind with position 0 tests for a prefix: CRLF line ends, two spaces per level and "exe" as
    // the first key.
    EXPECT_EQ(text.rfind("[\r\n  {\r\n    \"exe\": \"cs2.exe\",\r\n", 0), 0u) << text;
    EXPECT_EQ(GameProfiles::Load(), (std::vector<GameProfile>{a, b}));
    // Saving an empty list is a success that replaces the earlier profiles, not a call to be
    // ignored.
    ASSERT_TRUE(GameProfiles::Save({}));
    EXPECT_TRUE(GameProfiles::Load().empty());
}

}  // namespace
}  // namespace kz
