// Configuration profiles: their two file formats, the list file's rewrite
// rules, import of outside files, the comparison with the machine and the
// restore of game profiles, on a fresh simulated machine (Wine's registry on
// the Windows leg).
#include "core/profiles/config_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/recommendations.h"
#include "core/games/game_profiles.h"
#include "core/games/game_tweaks.h"
#include "core/games/priority_rules.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
namespace CP = ConfigProfiles;

// Repeats whole UTF-8 sequences, so 30 copies of a four-byte emoji make 120 bytes but 60 UTF-16
// code units, the measure the name limit goes by.
std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

JsonValue ProfileNode(const std::string& name) {
    return JsonValue{{"format", "korvane-profile-1"}, {"name", name}, {"tweaks", JsonValue::array()}};
}

// Creation time and version are fixed text, so two profiles built with the same name and tweaks
// compare equal; the other fields keep their defaults.
ConfigProfile Named(const std::string& name, std::vector<std::string> tweaks = {}) {
    ConfigProfile p;
    p.Name = name;
    p.Created = "2026-01-02 10:00";
    p.AppVersion = "18.4.1";
    p.Tweaks = std::move(tweaks);
    return p;
}

std::vector<std::string> Names(const std::vector<ConfigProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.Name);
    return out;
}

std::vector<std::string> Ids(const std::vector<const Tweak*>& tweaks) {
    std::vector<std::string> out;
    for (const auto* t : tweaks) out.push_back(t->Id);
    return out;
}

TEST(ConfigProfileJson, FromJsonCases) {
    const std::string sixty(60, 'n');
    struct Case {
        const char* what;
        JsonValue node;
        bool valid;
    } cases[] = {
        {"60 characters after trimming", ProfileNode("  " + sixty + " "), true},
        {"61 characters", ProfileNode(sixty + "x"), false},
        // Characters outside the basic plane count two UTF-16 code units.
        {"30 game controllers (60 code units)", ProfileNode(Repeat("\xF0\x9F\x8E\xAE", 30)), true},
        {"31 game controllers (62 code units)", ProfileNode(Repeat("\xF0\x9F\x8E\xAE", 31)), false},
        {"only spaces", ProfileNode("    "), false},
        {"no name", JsonValue{{"format", "korvane-profile-1"}}, false},
        {"other format",
         [] {
             JsonValue n = ProfileNode("a");
             n["format"] = "korvane-profile-2";
             return n;
         }(),
         false},
        {"format of another case",
         [] {
             JsonValue n = ProfileNode("a");
             n["format"] = "KORVANE-PROFILE-1";
             return n;
         }(),
         false},
        {"an array", JsonValue::array({ProfileNode("a")}), false},
        {"null", JsonValue(nullptr), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConfigProfile::FromJson(&c.node).has_value(), c.valid) << c.what;
    EXPECT_FALSE(ConfigProfile::FromJson(nullptr));
}

TEST(ConfigProfileJson, FromJsonCleansTweaksAndDefaults) {
    JsonValue node = ProfileNode("P");
    // Seven elements leave three: the empty text, the 64-character id, the second "a" and the null
    // are dropped, the number 5 becomes "5", and 63 characters still pass.
    node["tweaks"] = JsonValue::array({"a", "", std::string(64, 't'), "a", 5, nullptr, std::string(63, 'k')});
    // A wrong type here does not cost the whole profile: both fields fall back to empty arrays.
    node["games"] = "no es una lista";
    node["priorities"] = JsonValue::object();
    const auto p = ConfigProfile::FromJson(&node);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Tweaks, (std::vector<std::string>{"a", "5", std::string(63, 'k')}));
    EXPECT_EQ(p->RiskProfile, "safe");
    EXPECT_EQ(p->Mode, "");
    EXPECT_EQ(p->Created, "");
    EXPECT_TRUE(p->Games.is_array() && p->Games.empty());
    EXPECT_TRUE(p->Priorities.is_array() && p->Priorities.empty());

    node["tweaks"] = "a";  // not an array
    node["risk_profile"] = "risky";
    EXPECT_TRUE(ConfigProfile::FromJson(&node)->Tweaks.empty());
    EXPECT_EQ(ConfigProfile::FromJson(&node)->RiskProfile, "risky");
}

TEST(ConfigProfileJson, ToJsonKeyOrderAndRoundTrip) {
    ConfigProfile p = Named("Torneo", {"b", "a"});
    p.Mode = "work";
    p.RiskProfile = "advanced";
    p.Games.push_back(JsonValue{{"exe", "game.exe"}});
    p.Priorities.push_back(JsonValue{{"exe", "game.exe"}, {"cpu", 3}, {"io", 2}, {"page", 5}});
    const JsonValue json = p.ToJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "name", "created", "app_version", "tweaks", "mode",
                                              "risk_profile", "games", "priorities"}));
    EXPECT_EQ(json["format"], "korvane-profile-1");
    EXPECT_EQ(ConfigProfile::FromJson(&json), p);
}

TEST(ConfigProfileJson, DeeplyNestedProfileIsRefused) {
    JsonValue node = ProfileNode("Hondo");
    JsonValue inner = JsonValue::array();
    // Each turn wraps the array once more, which puts games beyond 70 levels. Such depth refuses
    // the whole profile, unlike a games value of the wrong type, which is merely replaced.
    for (int i = 0; i < 70; ++i) inner = JsonValue::array({inner});
    node["games"] = JsonValue::array({inner});
    EXPECT_FALSE(ConfigProfile::FromJson(&node));
}

// Gives a test a fresh machine and a temporary folder. The profile list, the game profiles and the
// state live at the program's own paths, not in that folder, so they are deleted before the test,
// against leftovers, and again after it.
class ConfigProfilesTest : public ::testing::Test {
protected:
    sim::testing::FreshMachine machine;
    test::TempDir dir;

    void SetUp() override {
        std::error_code ec;
        fs::remove(CP::FilePath(), ec);
        fs::remove(GameProfiles::FilePath(), ec);
        fs::remove(Paths::StateFile(), ec);
        // Service answers kept from an earlier test would describe another machine's registry.
        Recommendations::detail::ResetServiceCacheForTests();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(CP::FilePath(), ec);
        fs::remove(GameProfiles::FilePath(), ec);
        fs::remove(Paths::StateFile(), ec);
    }
    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = dir.path() / name;
        test::WriteBytes(path, bytes);
        return path;
    }
    // Writes the ids as top-level keys set to true, in the order given; the revert test depends on
    // that order. A failed assertion here leaves this helper but not the calling test.
    static void SetApplied(const std::vector<std::string>& ids) {
        ASSERT_TRUE(State::Update([&](JsonValue& d) {
            for (const auto& id : ids) d[id] = true;
        }));
    }
};

TEST_F(ConfigProfilesTest, SaveReplacesIgnoringCaseAndMovesToTheEnd) {
    ASSERT_TRUE(CP::Save(Named("JUEGO")));
    ASSERT_TRUE(CP::Save(Named("Trabajo")));
    // Matches "JUEGO" without regard to case, takes over its entry with the new spelling and
    // tweaks, and lands behind "Trabajo" instead of in the old first place.
    ASSERT_TRUE(CP::Save(Named("Juego", {"x"})));
    const auto listed = CP::List();
    EXPECT_EQ(Names(listed), (std::vector<std::string>{"Trabajo", "Juego"}));
    EXPECT_EQ(listed.back().Tweaks, (std::vector<std::string>{"x"}));

    ASSERT_TRUE(CP::Delete("trabajo"));
    EXPECT_EQ(Names(CP::List()), (std::vector<std::string>{"Juego"}));
}

TEST_F(ConfigProfilesTest, ListSkipsInvalidElementsInFileOrder) {
    JsonValue deep = JsonValue::array();
    for (int i = 0; i < 70; ++i) deep = JsonValue::array({deep});
    JsonValue hondo = ProfileNode("Hondo");
    hondo["games"] = deep;
    // Two of the six elements are usable. The number, the empty name, the profile nested too deep
    // and the object without a format are passed over, and do not spoil the rest of the list.
    const JsonValue doc =
        JsonValue::array({ProfileNode("B"), 7, ProfileNode(""), hondo, ProfileNode("A"), JsonValue::object()});
    ASSERT_TRUE(JsonFile::Save(CP::FilePath(), doc, JsonFile::Indented));
    EXPECT_EQ(Names(CP::List()), (std::vector<std::string>{"B", "A"}));
}

TEST_F(ConfigProfilesTest, BrokenListFileIsNeverOverwritten) {
    fs::create_directories(CP::FilePath().parent_path());
    // Three kinds of damage: an array cut short, valid JSON that is not an array, and an empty
    // file. An empty file is not the same as a missing one, which Save simply creates.
    for (const std::string bytes : {"[{\"format\": \"korvane-profile-1\", \"name\": \"Roto\"", "{\"a\": 1}", ""}) {
        test::WriteBytes(CP::FilePath(), bytes);
        // Reading a damaged list as an empty one and then saving would wipe out profiles that
        // could still be recovered by hand, so both writers refuse.
        EXPECT_FALSE(CP::Save(Named("Nuevo"))) << bytes;
        EXPECT_FALSE(CP::Delete("Roto")) << bytes;
        EXPECT_EQ(test::ReadBytes(CP::FilePath()), bytes);
        EXPECT_TRUE(CP::List().empty());
    }
}

TEST_F(ConfigProfilesTest, ImportRefusals) {
    const fs::path big = dir.path() / "grande.json";
    {
        // Valid JSON throughout would be read; the size decides first.
        std::string bytes = ProfileNode("Grande").dump();
        bytes.append(3 * 1024 * 1024, ' ');
        test::WriteBytes(big, bytes);
    }
    std::string nested = "{\"format\": \"korvane-profile-1\", \"name\": \"N\", \"games\": ";
    // The brackets are balanced, so this is no syntax error and the refusal is the one for a file
    // that is no profile. The depth must end in that message, not in an exhausted stack.
    nested += std::string(10000, '[') + std::string(10000, ']') + "}";
    JsonValue wrongFormat = ProfileNode("Otro");
    wrongFormat["format"] = "korvane-profile-0";
    // In the broken file the third line has the text "x" where a colon belongs. It fills columns
    // 10 to 12, and the message names the last of them, where the unexpected token ends.
    struct Case {
        const char* what;
        fs::path path;
        std::string error;
    } cases[] = {
        {"3 MB", big, std::string(CP::kTooLarge)},
        {"an array", WriteFile("lista.json", "[]"), std::string(CP::kNotProfile)},
        {"another format", WriteFile("otro.json", wrongFormat.dump()), std::string(CP::kNotProfile)},
        {"not JSON", WriteFile("roto.json", "{\n  \"format\": \"korvane-profile-1\",\n  \"name\" \"x\"\n}"),
         "El archivo no es JSON válido (línea 3, columna 12)."},
        {"10,000 nested arrays", WriteFile("hondo.json", nested), std::string(CP::kNotProfile)},
        {"missing", dir.path() / "no-existe.json", std::string(CP::kUnreadable)},
        {"a folder", dir.path(), std::string(CP::kUnreadable)},
    };
    for (const auto& c : cases) {
        const auto result = CP::Import(c.path);
        EXPECT_FALSE(result.Profile) << c.what;
        EXPECT_EQ(result.Error, c.error) << c.what;
    }
    EXPECT_FALSE(fs::exists(CP::FilePath()));
}

TEST_F(ConfigProfilesTest, NotJsonMessagePositions) {
    // Columns count characters, not bytes: in ["ñ" x] the x is sixth although ñ takes two bytes,
    // and a byte order mark is not counted. In the last case the third line breaks off after tru
    // in columns 8 to 10, so the error falls on the carriage return in column 11.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "El archivo no es JSON válido (línea 1, columna 1)."},
        {"{,}", "El archivo no es JSON válido (línea 1, columna 2)."},
        {"\xEF\xBB\xBF[1,]", "El archivo no es JSON válido (línea 1, columna 4)."},
        {"[\"ñ\" x]", "El archivo no es JSON válido (línea 1, columna 6)."},
        {"{\r\n\r\n  \"a\": tru\r\n}", "El archivo no es JSON válido (línea 3, columna 11)."},
    };
    for (const auto& c : cases) EXPECT_EQ(CP::NotJsonMessage(c.text), c.message) << c.text;
}

TEST_F(ConfigProfilesTest, ImportSavesAndReplacesSameName) {
    ASSERT_TRUE(CP::Save(Named("Torneo", {"viejo"})));
    ASSERT_TRUE(CP::Save(Named("Otro")));
    JsonValue node = Named("TORNEO", {"nuevo"}).ToJson();
    // Import accepts the byte order mark that Export leaves out, then saves under the same rule as
    // Save: "Torneo" gives way to "TORNEO", now behind "Otro".
    const auto result = CP::Import(WriteFile("torneo.json", "\xEF\xBB\xBF" + JsonFile::ToText(node, true)));
    ASSERT_TRUE(result.Profile) << result.Error;
    EXPECT_EQ(result.Profile->Name, "TORNEO");
    const auto listed = CP::List();
    EXPECT_EQ(Names(listed), (std::vector<std::string>{"Otro", "TORNEO"}));
    EXPECT_EQ(listed.back().Tweaks, (std::vector<std::string>{"nuevo"}));
}

TEST_F(ConfigProfilesTest, ExportWritesOneIndentedObjectWithoutBom) {
    const ConfigProfile p = Named("Año nuevo", {"a"});
    const fs::path path = dir.path() / "perfil.json";
    EXPECT_EQ(CP::Export(p, path), std::nullopt);
    const std::string bytes = test::ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    // An opening brace as the very first byte leaves no room for a byte order mark, nor for an
    // enclosing array.
    EXPECT_EQ(bytes[0], '{');
    EXPECT_NE(bytes.find("\r\n  \"format\""), std::string::npos);
    const auto back = JsonFile::Parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(ConfigProfile::FromJson(&*back), p);

    // Export does not create missing folders; it reports that the file was not written.
    EXPECT_EQ(CP::Export(p, dir.path() / "no-hay" / "carpeta" / "perfil.json"), std::string(CP::kNotWritten));
}

// A catalog tweak matching the predicate, or null.
template <class F>
const Tweak* FindTweak(F&& match) {
    // Takes the first match in catalog order. The loop binds by reference, so the pointer leads
    // into the list itself, and comparisons such as &t != safe hold while that list stays in
    // place.
    for (const auto& t : Catalog::All())
        if (match(t)) return &t;
    return nullptr;
}

TEST_F(ConfigProfilesTest, CompareUnderEachRiskProfile) {
    // Rules out the other grounds for blocking, manual and not applicable, so that for these
    // tweaks the risk level alone decides.
    auto plain = [](const Tweak& t) { return !t.Manual && !Recommendations::NotApplicable(t); };
    const Tweak* safe = FindTweak([&](const Tweak& t) { return plain(t) && t.RiskLevel() == "Seguro"; });
    const Tweak* medium = FindTweak([&](const Tweak& t) { return plain(t) && t.RiskLevel() == "Medio"; });
    const Tweak* advanced = FindTweak([&](const Tweak& t) { return plain(t) && t.RiskLevel() == "Avanzado"; });
    // Every "Riesgoso" entry of the catalog is manual as well: allowed under
    // "risky", and still blocked there for being manual.
    const Tweak* risky = FindTweak([](const Tweak& t) { return t.RiskLevel() == "Riesgoso" && t.Manual; });
    auto findNotHere = [] {
        return FindTweak([](const Tweak& t) {
            return !t.Manual && t.RiskLevel() == "Seguro" && Recommendations::NotApplicable(t).has_value();
        });
    };
    const Tweak* notHere = findNotHere();
    if (!notHere) {
        // The simulated machine has every service: point one at a program
        // that is gone (Wine's registry lacks several services already).
        const Tweak* service = FindTweak([&](const Tweak& t) {
            // Starts from a service tweak that still applies, so the missing program will be its
            // one ground for being blocked. It must not be safe, which the table expects among the
            // tweaks to apply.
            const auto name = Recommendations::ServiceOf(t);
            return plain(t) && t.RiskLevel() == "Seguro" && name && !name->empty() && &t != safe &&
                   !Recommendations::IsProtected(*name);
        });
        ASSERT_TRUE(service);
        const JsonValue key = {{"ImagePath", {{"type", "EXPAND_SZ"}, {"value", "C:\\KzYaNoEsta\\gone.exe"}}}};
        machine.Merge(
            {{"registry",
              {{"HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + *Recommendations::ServiceOf(*service), key}}}});
        // The search above already looked services up, so the changed image path would go
        // unnoticed without a reset.
        Recommendations::detail::ResetServiceCacheForTests();
        notHere = findNotHere();
    }
    // Chosen after any registry change, so it still applies, and distinct from the three the table
    // expects to be applied. Being both applied and in the profile, it must turn up in none of the
    // lists.
    const Tweak* appliedKept =
        FindTweak([&](const Tweak& t) { return plain(t) && &t != safe && &t != medium && &t != advanced; });
    ASSERT_TRUE(safe && medium && advanced && risky && appliedKept);

    // The expected lists follow this order, the profile's own, and not the order of risk: advanced
    // comes before safe in them.
    std::vector<std::string> ids{advanced->Id, safe->Id, risky->Id, medium->Id, "ya_no_existe", appliedKept->Id};
    if (notHere) ids.push_back(notHere->Id);
    const ConfigProfile profile = Named("P", ids);
    SetApplied({appliedKept->Id});

    // Under "safe" the levels Seguro and Medio go through and Avanzado is blocked; "advanced" lets
    // all three through, and "risky" gives the same result here.
    struct Case {
        const char* risk;
        std::vector<std::string> toApply;
        std::vector<std::string> blocked;
    } cases[] = {
        {"safe", {safe->Id, medium->Id}, {advanced->Id, risky->Id}},
        {"advanced", {advanced->Id, safe->Id, medium->Id}, {risky->Id}},
        {"risky", {advanced->Id, safe->Id, medium->Id}, {risky->Id}},
    };
    for (auto& c : cases) {
        if (notHere) c.blocked.push_back(notHere->Id);
        const ProfileDiff diff = CP::Compare(profile, c.risk);
        EXPECT_EQ(Ids(diff.ToApply), c.toApply) << c.risk;
        EXPECT_EQ(Ids(diff.Blocked), c.blocked) << c.risk;
        EXPECT_EQ(diff.Unknown, (std::vector<std::string>{"ya_no_existe"})) << c.risk;
        // The one applied tweak is in the profile, so nothing is left to revert.
        EXPECT_TRUE(diff.ToRevert.empty()) << c.risk;
        EXPECT_FALSE(diff.Empty()) << c.risk;
    }
    if (!notHere) std::cout << "[ aviso ] ningún ajuste del catálogo deja de aplicar en este equipo\n";
}

TEST_F(ConfigProfilesTest, CompareRevertsInStateOrderAndCanBeEmpty) {
    std::vector<std::string> applied;
    for (const auto& t : Catalog::All()) {
        if (applied.size() == 3) break;
        applied.push_back(t.Id);
    }
    ASSERT_EQ(applied.size(), 3u);
    // The state document's order, not the catalog's nor the alphabet's.
    SetApplied({applied[2], "desconocido", applied[0], applied[1]});
    // An empty profile asks for the applied catalog tweaks to be undone. "desconocido" is in the
    // state but not in the catalog, so it is left out.
    const ProfileDiff none = CP::Compare(Named("Vacío"), "risky");
    EXPECT_EQ(Ids(none.ToRevert), (std::vector<std::string>{applied[2], applied[0], applied[1]}));
    EXPECT_FALSE(none.Empty());

    // Blocked and unknown ids alone leave the comparison empty.
    const Tweak* manual = FindTweak([](const Tweak& t) { return t.Manual; });
    ASSERT_TRUE(manual);
    // The three applied tweaks are listed in another order than the state's, which makes no
    // difference: the lists to apply and to revert both stay empty.
    const ProfileDiff same =
        CP::Compare(Named("Igual", {applied[1], applied[0], applied[2], manual->Id, "zzz"}), "safe");
    EXPECT_TRUE(same.Empty());
    EXPECT_EQ(Ids(same.Blocked), (std::vector<std::string>{manual->Id}));
    EXPECT_EQ(same.Unknown, (std::vector<std::string>{"zzz"}));
}

TEST_F(ConfigProfilesTest, RestoreGamesReplacesAndDropsHostileExe) {
    GameProfile old;
    old.Exe = "viejo.exe";
    ASSERT_TRUE(GameProfiles::Save({old}));

    ConfigProfile empty = Named("Sin juegos");
    // Restoring replaces the saved games instead of adding to them, so a profile without games
    // removes "viejo.exe".
    EXPECT_EQ(CP::RestoreGames(empty), (std::vector<std::string>{"0 perfiles de juego restaurados."}));
    EXPECT_TRUE(GameProfiles::Load().empty());

    ConfigProfile p = Named("Juegos");
    GameProfile good;
    good.Exe = "bueno.exe";
    JsonValue hostile = good.ToJson();
    hostile["exe"] = "..\\x.exe";
    // One of four survives: the exe with a folder in it, the plain text and the object without an
    // exe are dropped, and the message counts what was kept.
    p.Games = JsonValue::array({hostile, good.ToJson(), "texto", JsonValue::object()});
    EXPECT_EQ(CP::RestoreGames(p), (std::vector<std::string>{"1 perfiles de juego restaurados."}));
    const auto saved = GameProfiles::Load();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Exe, "bueno.exe");
}

TEST_F(ConfigProfilesTest, RestoreGamesAppliesPersistentSettingsOfFlaggedProfiles) {
    GameProfile flagged;
    flagged.Exe = "KzPerfilRestaurado.exe";
    flagged.Priority = "Alta";
    flagged.PersistentPriority = true;
    GameProfile plain;
    plain.Exe = "KzPerfilSimple.exe";
    GameProfile gpuWithoutPath;
    gpuWithoutPath.Exe = "KzPerfilSinRuta.exe";
    // The graphics preference needs the program's path, which is not set here. The profile is
    // counted as restored all the same, and the shortfall becomes a line of its own.
    gpuWithoutPath.GpuHighPerformance = true;
    ConfigProfile p = Named("Con prioridad");
    p.Games = JsonValue::array({plain.ToJson(), flagged.ToJson(), gpuWithoutPath.ToJson()});
    const auto lines = CP::RestoreGames(p);
    // The count first, then what the flagged profiles could not do.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"3 perfiles de juego restaurados.", std::string(GameTweaks::kPathNeeded)}));
    // Its persistent priority went to Windows: a rule now exists for it.
    bool ruled = false;
    for (const auto& rule : PriorityRules::List()) ruled = ruled || rule.Exe == flagged.Exe;
    EXPECT_TRUE(ruled);
    bool plainRuled = false;
    for (const auto& rule : PriorityRules::List()) plainRuled = plainRuled || rule.Exe == plain.Exe;
    EXPECT_FALSE(plainRuled);
    // TearDown deletes files only, so the rule has to be taken back here.
    PriorityRules::Remove(flagged.Exe);
}

TEST_F(ConfigProfilesTest, CaptureExportImportCompareIsEmpty) {
    std::vector<std::string> applied;
    for (const auto& t : Catalog::All()) {
        if (applied.size() == 4) break;
        if (!t.Manual) applied.push_back(t.Id);
    }
    // The order is mixed and one id is foreign to the catalog; capturing must keep the four real
    // ones and drop it.
    SetApplied({applied[3], applied[1], "no_es_del_catalogo", applied[0], applied[2]});
    ASSERT_TRUE(State::Update([](JsonValue& d) { d["_v18_mode"] = JsonValue{{"id", "work"}}; }));
    GameProfile game;
    game.Exe = "KzCaptura.exe";
    game.Name = "Captura";
    ASSERT_TRUE(GameProfiles::Save({game}));
    const PriorityRule rule{"KzCapturaRegla.exe", 3, 2, 5};
    ASSERT_EQ(PriorityRules::Set(rule), std::nullopt);

    const ConfigProfile captured = CP::Capture("  Torneo  ");
    // Taken back before the checks, since a failed assertion would end the test with the rule
    // still set. The captured profile keeps its own copy.
    PriorityRules::Remove(rule.Exe);
    EXPECT_EQ(captured.Name, "Torneo");
    EXPECT_EQ(captured.AppVersion, "18.4.1");
    EXPECT_EQ(captured.Mode, "work");
    EXPECT_EQ(captured.RiskProfile, "safe");
    EXPECT_EQ(captured.Created.size(), 16u) << captured.Created;
    std::vector<std::string> sorted = applied;
    std::sort(sorted.begin(), sorted.end());  // the catalog's ids are plain ASCII words
    EXPECT_EQ(captured.Tweaks.size(), 4u);
    EXPECT_TRUE(std::is_permutation(captured.Tweaks.begin(), captured.Tweaks.end(), sorted.begin()));
    ASSERT_EQ(captured.Games.size(), 1u);
    EXPECT_EQ(captured.Games[0], game.ToJson());
    bool found = false;
    // Searched for rather than expected alone, as the machine may have rules of its own.
    for (const auto& entry : captured.Priorities)
        found = found || entry == JsonValue{{"exe", rule.Exe}, {"cpu", 3}, {"io", 2}, {"page", 5}};
    EXPECT_TRUE(found) << captured.Priorities.dump();

    const fs::path file = dir.path() / "torneo.json";
    ASSERT_EQ(CP::Export(captured, file), std::nullopt);
    const auto imported = CP::Import(file);
    ASSERT_TRUE(imported.Profile) << imported.Error;
    EXPECT_EQ(*imported.Profile, captured);
    // No tweak was changed since the capture, so there is nothing to apply or revert; the foreign
    // id in the state does not count as a difference.
    EXPECT_TRUE(CP::Compare(*imported.Profile, "safe").Empty());
    EXPECT_EQ(CP::List(), std::vector<ConfigProfile>{captured});
}

}  // namespace
}  // namespace kz
