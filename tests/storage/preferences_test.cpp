/*
 * Checks how stored preferences, however damaged, become a complete and valid document. Most tests
 * hand JSON to Preferences::Clean and compare the result with the defaults, key by key; a refused
 * value falls back to its own default and leaves the other keys alone. The Save and App tests go
 * on through the file in Paths::DataDir, which they share and so remove before and after use. The
 * last test covers GameProfiles::CanClose, the rule for which program names may be closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/program_names.h"
#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/preferences.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

JsonValue J(const char* text) {
    return JsonValue::parse(text);
}

// What Clean must give when nothing stored is usable. Defaults has no design_version, so a cleaned
// document has 39 keys against the 38 of the defaults, with the version last.
JsonValue DefaultsPlusVersion() {
    JsonValue d = Preferences::Defaults();
    d["design_version"] = 18;
    return d;
}

// Lists the keys in the order of iteration, so comparing two lists checks the order as well as the
// names.
std::vector<std::string> Keys(const JsonValue& doc) {
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(PreferencesTest, DefaultsHoldTheThirtyEightKeysInOrder) {
    const JsonValue d = Preferences::Defaults();
    // The order is not alphabetical, so JsonValue has to keep keys as they were inserted. A key
    // added to the defaults must be added here at the same place, and the 39 expected of cleaned
    // documents below goes up with it.
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"appearance",
                                                 "style",
                                                 "accent",
                                                 "font",
                                                 "density",
                                                 "high_contrast",
                                                 "last_update_notice",
                                                 "overlay_corner",
                                                 "presentmon_path",
                                                 "inspector_open",
                                                 "minimize_to_tray",
                                                 "reduce_motion",
                                                 "monitor_interval",
                                                 "fps_duration",
                                                 "consents",
                                                 "power_auto",
                                                 "trial_minutes",
                                                 "onboarded",
                                                 "splash",
                                                 "goal",
                                                 "game_watcher_enabled",
                                                 "overlay_auto",
                                                 "auto_game_boost",
                                                 "always_admin",
                                                 "overlay_style",
                                                 "overlay_opacity",
                                                 "mini_monitor",
                                                 "mini_pos",
                                                 "alerts",
                                                 "turbo_close",
                                                 "discord_presence",
                                                 "text_size",
                                                 "sidebar_compact",
                                                 "notify_tray",
                                                 "mode",
                                                 "risk_profile",
                                                 "glow",
                                                 "scanlines"}));
    EXPECT_EQ(d["accent"], "white");
    EXPECT_EQ(d["inspector_open"], true);
    EXPECT_EQ(d["monitor_interval"], 2);
    EXPECT_EQ(d["fps_duration"], 60);
    EXPECT_EQ(d["trial_minutes"], 10);
    EXPECT_EQ(d["overlay_opacity"], 80);
    EXPECT_EQ(d["mode"], "");
    EXPECT_EQ(d["mini_pos"], JsonValue::array());
    // Every flag key is a flag of the defaults, every choice default is allowed.
    for (std::string_view key : Preferences::BoolKeys) EXPECT_TRUE(d[std::string(key)].is_boolean()) << key;
    EXPECT_EQ(Preferences::Choices().size(), 10u);
    // A refused choice falls back to its default, so the default must be on the list itself, or
    // the fallback would give a value that is not allowed.
    for (const auto& c : Preferences::Choices()) {
        const std::string def = d[std::string(c.key)].get<std::string>();
        EXPECT_NE(std::find(c.values.begin(), c.values.end(), def), c.values.end()) << c.key;
    }
}

TEST(PreferencesTest, NothingUsableCleansToTheDefaults) {
    for (const JsonValue& stored : {JsonValue(), JsonValue::array(), JsonValue::object(), JsonValue("x"), JsonValue(3)})
        EXPECT_EQ(Preferences::Clean(stored), DefaultsPlusVersion()) << stored.dump();
    // and so do files that hold nothing usable
    for (const char* bytes : {"", "[]", "null", "{\"a\":1,}"}) {
        // An ofstream does not create folders, and without this one the bytes would never reach
        // the disk.
        fs::create_directories(Preferences::Path().parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before LoadObject reads it.
        std::ofstream(Preferences::Path(), std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(Preferences::Clean(JsonFile::LoadObject(Preferences::Path())), DefaultsPlusVersion()) << bytes;
    }
    fs::remove(Preferences::Path());
}

TEST(PreferencesTest, CleaningKeepsValidValuesOnly) {
    // Each document stores one key. The numbers sit on both sides of their limits: fps_duration
    // keeps 10 and 600 but turns 9 and 601 into 60, and 18446744073709551615, too large for a
    // signed 64-bit integer, must be refused too and not wrap round. A number with a zero fraction
    // counts as whole, so 5.0 gives 5 while 1.5 falls back.
    struct Case {
        // None of these documents has a design_version, so the design migration runs on them as
        // well: a style of "classic" added here would come out as "neon".
        const char* stored;
        const char* key;
        // For the lists, mini_pos is kept with two elements, whatever these are, and otherwise
        // becomes empty. consents is filtered element by element instead: empty texts, nulls and
        // repeats go, and other values turn into their JSON text, so 5 becomes "5" and [1] becomes
        // "[1]".
        JsonValue expected;
    } cases[] = {
        {R"({"appearance":"light"})", "appearance", "light"},
        {R"({"appearance":"Dark"})", "appearance", "dark"},  // case-sensitive
        {R"({"appearance":"light "})", "appearance", "dark"},
        {R"({"appearance":1})", "appearance", "dark"},
        {R"({"mode":""})", "mode", ""},
        {R"({"mode":"ultimate"})", "mode", "ultimate"},
        {R"({"mode":"turbo"})", "mode", ""},
        {R"({"risk_profile":"risky"})", "risk_profile", "risky"},
        {R"({"accent":"mint"})", "accent", "mint"},
        {R"({"high_contrast":true})", "high_contrast", true},
        {R"({"inspector_open":false})", "inspector_open", false},
        {R"({"splash":"false"})", "splash", true},
        {R"({"glow":0})", "glow", true},
        {R"({"monitor_interval":3})", "monitor_interval", 2},
        {R"({"monitor_interval":5})", "monitor_interval", 5},
        {R"({"monitor_interval":1.5})", "monitor_interval", 2},
        {R"({"monitor_interval":"5"})", "monitor_interval", 2},
        {R"({"monitor_interval":5.0})", "monitor_interval", 5},
        {R"({"trial_minutes":15})", "trial_minutes", 10},
        {R"({"trial_minutes":30})", "trial_minutes", 30},
        {R"({"overlay_opacity":101})", "overlay_opacity", 80},
        {R"({"overlay_opacity":0})", "overlay_opacity", 0},
        {R"({"overlay_opacity":-1})", "overlay_opacity", 80},
        {R"({"fps_duration":9})", "fps_duration", 60},
        {R"({"fps_duration":10})", "fps_duration", 10},
        {R"({"fps_duration":600})", "fps_duration", 600},
        {R"({"fps_duration":601})", "fps_duration", 60},
        {R"({"fps_duration":18446744073709551615})", "fps_duration", 60},
        {R"({"font":"Segoe UI"})", "font", "Segoe UI"},
        {R"({"font":""})", "font", ""},
        {R"({"font":12})", "font", "Inter"},
        {R"({"presentmon_path":"C:\\pm.exe"})", "presentmon_path", "C:\\pm.exe"},
        {R"({"last_update_notice":null})", "last_update_notice", ""},
        {R"({"mini_pos":[1,2]})", "mini_pos", JsonValue::array({1, 2})},
        {R"({"mini_pos":["a",null]})", "mini_pos", JsonValue::array({"a", nullptr})},
        {R"({"mini_pos":[1,2,3]})", "mini_pos", JsonValue::array()},
        {R"({"mini_pos":{"x":1,"y":2}})", "mini_pos", JsonValue::array()},
        {R"({"consents":["a","","a",5,null,true,"b"]})", "consents", JsonValue::array({"a", "5", "true", "b"})},
        {R"({"consents":"a"})", "consents", JsonValue::array()},
        {R"({"consents":[[1],{"k":2}]})", "consents", JsonValue::array({"[1]", "{\"k\":2}"})},
    };
    for (const auto& c : cases) {
        const JsonValue cleaned = Preferences::Clean(J(c.stored));
        EXPECT_EQ(cleaned[c.key], c.expected) << c.stored;
        // The 38 defaults plus design_version: cleaning fills in each absent key, however little
        // was stored.
        EXPECT_EQ(cleaned.size(), 39u) << c.stored;
    }
}

TEST(PreferencesTest, ConsentsOfTheEdgeCase) {
    // The first text stays, the empty one and the repeat go, and the number 5 becomes a text,
    // which leaves two entries in their stored order.
    const JsonValue cleaned = Preferences::Clean(J(R"({"consents":["telemetria","","telemetria",5]})"));
    EXPECT_EQ(cleaned["consents"], JsonValue::array({"telemetria", "5"}));
}

TEST(PreferencesTest, TextsMustBeShorterThan260Utf16Units) {
    // The limit counts UTF-16 units, not bytes or characters, so the cases keep those three counts
    // apart: 259 units are kept, 260 are not.
    struct Case {
        std::string text;
        bool kept;
    } cases[] = {
        {std::string(259, 'a'), true},
        {std::string(260, 'a'), false},
        {[] {
             std::string s;
             // Two bytes in UTF-8 but one UTF-16 unit each, so a limit on bytes would wrongly
             // refuse this text.
             for (int i = 0; i < 259; ++i) s += "\xC3\xB1";
             return s;
         }(),
         true},  // 518 bytes
        {[] {
             std::string s;
             // Four bytes in UTF-8 and a surrogate pair in UTF-16: 129 * 2 = 258 units, and the
             // final "a" makes 259.
             for (int i = 0; i < 129; ++i) s += "\xF0\x9F\x8E\xAE";
             return s + "a";
         }(),
         true},  // 259
        {[] {
             std::string s;
             // One more pair instead of the "a" gives 130 * 2 = 260 units, although there are just
             // 130 characters.
             for (int i = 0; i < 130; ++i) s += "\xF0\x9F\x8E\xAE";
             return s;
         }(),
         false},  // 260
    };
    for (const auto& c : cases) {
        for (const char* key : {"font", "last_update_notice", "presentmon_path"}) {
            JsonValue stored = JsonValue::object();
            stored[key] = c.text;
            const JsonValue cleaned = Preferences::Clean(stored);
            EXPECT_EQ(cleaned[key] == c.text, c.kept) << key << " " << c.text.size();
            // A text that is too long is replaced by the default as a whole, not cut to fit.
            if (!c.kept) {
                EXPECT_EQ(cleaned[key], Preferences::Defaults()[key]);
            }
        }
    }
}

TEST(PreferencesTest, TurboCloseKeepsTheFirstTwentyClosableNames) {
    // Not one of these seven may be kept: a protected name in two spellings, another protected
    // name, two names without .exe, a null and a number.
    JsonValue list =
        JsonValue::array({"explorer.exe", "EXPLORER.EXE", "notepad", "Discord.exe", "app.txt", nullptr, 7});
    // app0.exe to app24.exe are all closable, so the limit of twenty falls after app19.exe. The
    // seven refused entries before them must not use up places, or the list would end sooner.
    for (int i = 0; i < 25; ++i) list.push_back("app" + std::to_string(i) + ".exe");
    list.push_back("late.exe");
    JsonValue stored = JsonValue::object();
    stored["turbo_close"] = list;
    const JsonValue cleaned = Preferences::Clean(stored)["turbo_close"];
    // Has to stop the test on failure, since the loop below reads twenty elements by index.
    ASSERT_EQ(cleaned.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cleaned[i], "app" + std::to_string(i) + ".exe");
    // repeats stay
    stored["turbo_close"] = JsonValue::array({"a.EXE", "a.EXE", "chrome.exe"});
    // Unlike consents, this list keeps repeats, and names keep the case they were stored with.
    EXPECT_EQ(Preferences::Clean(stored)["turbo_close"], JsonValue::array({"a.EXE", "a.EXE", "chrome.exe"}));
    stored["turbo_close"] = "chrome.exe";
    EXPECT_EQ(Preferences::Clean(stored)["turbo_close"], JsonValue::array());
}

TEST(PreferencesTest, TheDesignMigration) {
    // A version below 18, absent, fractional or stored as a text counts as old: the style becomes
    // "neon" and an accent of "iris" becomes "white", while another valid accent such as "red"
    // stays. From 18 on, 18.0 included, both are kept. The last case is no migration: an empty
    // accent is simply not valid and falls back.
    struct Case {
        const char* stored;
        const char* style;
        const char* accent;
    } cases[] = {
        {R"({"accent":"iris","style":"classic","design_version":17})", "neon", "white"},
        {R"({"accent":"iris","style":"classic","design_version":18})", "classic", "iris"},
        {R"({"accent":"iris","style":"classic","design_version":19})", "classic", "iris"},
        {R"({"accent":"iris","style":"classic","design_version":18.0})", "classic", "iris"},
        {R"({"accent":"iris","style":"classic","design_version":18.5})", "neon", "white"},
        {R"({"accent":"iris","style":"classic","design_version":"18"})", "neon", "white"},
        {R"({"accent":"iris","style":"classic"})", "neon", "white"},
        {R"({"style":"classic"})", "neon", "white"},
        {R"({"accent":"red","style":"classic","design_version":3})", "neon", "red"},
        {R"({"accent":"","style":"classic","design_version":18})", "classic", "white"},
    };
    for (const auto& c : cases) {
        const JsonValue cleaned = Preferences::Clean(J(c.stored));
        EXPECT_EQ(cleaned["style"], c.style) << c.stored;
        EXPECT_EQ(cleaned["accent"], c.accent) << c.stored;
        // The version is written as 18 whatever was stored, so a 19 comes down to it, and cleaning
        // the result again does not migrate it a second time.
        EXPECT_EQ(cleaned["design_version"], 18) << c.stored;
        // Needed besides the comparison, because a stored 18.0 would compare equal to 18 while
        // still being a floating-point number.
        EXPECT_TRUE(cleaned["design_version"].is_number_integer());
    }
}

TEST(PreferencesTest, UnknownKeysAreDroppedAndTheStoredDocumentIsUntouched) {
    const JsonValue stored = J(R"({"zzz":1,"glow":false,"design_version":18,"appearance":"system"})");
    // Compared after the call, to show that Clean works on a document of its own and not on its
    // argument.
    const JsonValue copy = stored;
    const JsonValue cleaned = Preferences::Clean(stored);
    EXPECT_EQ(stored, copy);
    EXPECT_FALSE(cleaned.contains("zzz"));
    EXPECT_EQ(Keys(cleaned), Keys(DefaultsPlusVersion()));  // order of the defaults, whatever the stored order
    EXPECT_EQ(cleaned["glow"], false);
    EXPECT_EQ(cleaned["appearance"], "system");
}

TEST(PreferencesTest, SaveWritesAndReturnsTheCleanedDocument) {
    std::error_code ec;
    // With the folder gone, Save has to create it as well as the file.
    fs::remove_all(Paths::DataDir(), ec);
    EXPECT_EQ(Preferences::Path(), Paths::DataDir() / "preferences.json");
    JsonValue doc = Preferences::Defaults();
    // Not an allowed interval, so both the returned document and the file must hold the default 2.
    // A caller has to go on with what Save returns, not with what it passed in.
    doc["monitor_interval"] = 7;
    doc["unknown"] = "x";
    const JsonValue returned = Preferences::Save(doc);
    EXPECT_EQ(returned["monitor_interval"], 2);
    EXPECT_FALSE(returned.contains("unknown"));
    const JsonValue onDisk = JsonFile::Load(Preferences::Path());
    EXPECT_EQ(onDisk, returned);
    EXPECT_EQ(onDisk["monitor_interval"], 2);
    const std::string text = test::ReadBytes(Preferences::Path());
    // rfind from position 0 can match only at the start, so this checks the beginning of the raw
    // bytes: CR LF line ends, an indent of two spaces and the first key of the defaults.
    EXPECT_EQ(text.rfind("{\r\n  \"appearance\": \"dark\",\r\n", 0), 0u);
    fs::remove_all(Paths::DataDir(), ec);
}

TEST(AppPrefsTest, TheLiveCopyIsReadOnceAndReplacedByEverySave) {
    std::error_code ec;
    fs::remove_all(Paths::DataDir(), ec);
    fs::create_directories(Paths::DataDir());
    std::ofstream(Preferences::Path(), std::ios::binary) << R"({"accent":"red","design_version":18,"extra":1})";
    // Must come after the file is written: it drops the copy in memory, so the next call of Prefs
    // reads this file.
    App::ResetPrefsForTests();
    EXPECT_EQ(App::Prefs()["accent"], "red");
    EXPECT_FALSE(App::Prefs().contains("extra"));
    // The file is not read again.
    std::ofstream(Preferences::Path(), std::ios::binary | std::ios::trunc) << R"({"accent":"cyan"})";
    // Still the value of the first read, although the file now says "cyan".
    EXPECT_EQ(App::Prefs()["accent"], "red");

    // A change goes through Save: invalid values fall back at once.
    JsonValue live = App::SetPref("monitor_interval", 7);
    EXPECT_EQ(live["monitor_interval"], 2);
    live = App::SetPref("overlay_opacity", 0);
    EXPECT_EQ(live["overlay_opacity"], 0);
    // The change is applied to the live copy and not to the file, so "red" survives and the save
    // writes it over the "cyan" put there from outside.
    EXPECT_EQ(live["accent"], "red");
    EXPECT_EQ(App::Prefs(), live);
    EXPECT_EQ(JsonFile::Load(Preferences::Path()), live);

    // SetPrefs takes the document as it is: the live copy must equal the defaults, which have no
    // design_version, while a cleaned document would have one.
    App::SetPrefs(Preferences::Defaults());
    EXPECT_EQ(App::Prefs(), Preferences::Defaults());
    // Without this the live copy would outlast the folder removed below.
    App::ResetPrefsForTests();
    fs::remove_all(Paths::DataDir(), ec);
}

// A name is closable when it ends in .exe, in upper or lower case, and is not one of the protected
// names. Those are compared as whole names without regard to case, so EXPLORER.EXE is refused but
// xexplorer.exe is not. The ending must be exact: a trailing space is enough to refuse a name.
TEST(GameProfilesTest, CanCloseTakesExecutablesThatAreNotProtected) {
    struct Case {
        const char* name;
        bool closable;
    } cases[] = {
        {"chrome.exe", true},
        {"Spotify.EXE", true},
        {"a.Exe", true},
        {".exe", true},
        {"my game.exe", true},
        {"exe", false},
        {"chrome", false},
        {"chrome.exe ", false},
        {"chrome.ex", false},
        {"", false},
        {"explorer.exe", false},
        {"EXPLORER.EXE", false},
        {"dwm.exe", false},
        {"csrss.exe", false},
        {"winlogon.exe", false},
        {"services.exe", false},
        {"lsass.exe", false},
        {"svchost.exe", false},
        {"MsMpEng.exe", false},
        {"SecurityHealthSystray.exe", false},
        {"KorvaneZorariviv.exe", false},
        {"Discord.exe", false},
        {"audiodg.exe", false},
        {"xexplorer.exe", true},
    };
    for (const auto& c : cases) EXPECT_EQ(GameProfiles::CanClose(c.name), c.closable) << c.name;
    // The table above has a case for each of the twelve protected names, so a new one needs its
    // own case there and a new count here.
    EXPECT_EQ(GameProfiles::NeverClose.size(), 12u);
}

}  // namespace
}  // namespace kz
