// The simulated machine's factory state must be a true Windows default for
// everything the servicios, privacidad, seguridad, personalizacion and
// registro entries of catalog.json touch: what each revert puts back is what
// the seed already holds, and no entry reads as applied on a fresh machine.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/sim/catalog_entries.h"

namespace {

using kz::JsonValue;
using kz::sim::RegData;
using kz::sim::RegType;
using kz::test::Flat;
using kz::test::KeyOf;
namespace registry = kz::sim::registry;

const std::set<std::string> kSections = {"servicios", "privacidad", "seguridad", "personalizacion", "registro"};
constexpr const char* kServices = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";

std::vector<JsonValue> Entries() {
    return kz::test::CatalogEntries(kSections);
}

// Whether the seed holds exactly the value the operation names (a number is
// a DWORD, a string an SZ: the only kinds these entries use; checks carry no
// "type").
bool SeedHas(const JsonValue& seed, const JsonValue& op) {
    auto v = registry::GetValue(seed, KeyOf(op), kz::Json::Str(op, "name"));
    if (!v || !op.contains("value")) return false;
    const JsonValue& want = op["value"];
    if (want.is_number_unsigned()) return v->type == RegType::Dword && v->number == want.get<std::uint64_t>();
    if (want.is_string()) return v->type == RegType::Sz && v->text == want.get<std::string>();
    return false;
}

bool SeedLacks(const JsonValue& seed, const JsonValue& op) {
    return !registry::GetValue(seed, KeyOf(op), kz::Json::Str(op, "name")).has_value();
}

// A quoted argument of a command line: the text between the first pair of quotes.
std::string Quoted(const std::string& cmd) {
    auto a = cmd.find('"');
    auto b = a == std::string::npos ? a : cmd.find('"', a + 1);
    return b == std::string::npos ? "" : cmd.substr(a + 1, b - a - 1);
}

TEST(CatalogSecondHalfSeed, CoversTheFiveSections) {
    std::set<std::string> seen;
    std::size_t n = 0;
    for (const JsonValue& e : Entries()) {
        seen.insert(kz::Json::Str(e, "sec"));
        ++n;
    }
    EXPECT_EQ(seen, kSections);
    EXPECT_EQ(n, 109u);
}

TEST(CatalogSecondHalfSeed, EveryRevertRestoresWhatTheSeedHolds) {
    const JsonValue& seed = kz::sim::Machine::Seed();
    for (const JsonValue& e : Entries()) {
        const std::string id = kz::Json::Str(e, "id");
        for (const JsonValue& op : Flat(e["revert"])) {
            const std::string k = kz::Json::Str(op, "k");
            if (k == "svc") {
                const std::string key = kServices + kz::Json::Str(op, "name");
                auto start = registry::GetValue(seed, key, "Start");
                ASSERT_TRUE(start.has_value()) << id << ": el servicio no está en la semilla: " << key;
                auto delayed = registry::GetValue(seed, key, "DelayedAutostart");
                const bool isDelayed = delayed && delayed->number == 1;
                const std::string mode = kz::Json::Str(op, "mode");
                const std::uint64_t want = mode == "disabled" ? 4 : mode == "demand" ? 3 : 2;
                EXPECT_EQ(start->number, want) << id << ": inicio de " << key;
                EXPECT_EQ(isDelayed, mode == "delayed-auto") << id << ": inicio retrasado de " << key;
                EXPECT_TRUE(registry::GetValue(seed, key, "ImagePath").has_value())
                    << id << ": " << key << " sin ImagePath";
            } else if (k == "reg_set") {
                EXPECT_TRUE(SeedHas(seed, op)) << id << ": la semilla no tiene " << KeyOf(op) << " «"
                                               << kz::Json::Str(op, "name") << "» = " << op["value"].dump();
            } else if (k == "reg_del") {
                EXPECT_TRUE(SeedLacks(seed, op)) << id << ": Windows no trae " << KeyOf(op) << " «"
                                                 << kz::Json::Str(op, "name") << "», pero la semilla sí";
            } else if (k == "run") {
                const std::string cmd = kz::Json::Str(op, "cmd");
                if (cmd.rfind("schtasks ", 0) == 0) {
                    const std::string task = Quoted(cmd);
                    ASSERT_TRUE(seed.contains("tasks") && seed["tasks"].contains(task))
                        << id << ": falta la tarea " << task;
                    EXPECT_TRUE(kz::Json::Bool(seed["tasks"][task], "enabled", false))
                        << id << ": " << task << " viene activada";
                } else if (cmd.rfind("reg delete ", 0) == 0) {
                    EXPECT_FALSE(registry::KeyExists(seed, Quoted(cmd)))
                        << id << ": " << Quoted(cmd) << " no existe en Windows";
                } else {
                    ADD_FAILURE() << id << ": orden de revert sin comprobar: " << cmd;
                }
            } else {
                ADD_FAILURE() << id << ": operación de revert inesperada: " << k;
            }
        }
    }
}

TEST(CatalogSecondHalfSeed, NoRegistryEntryReadsAsAppliedOnAFreshMachine) {
    const JsonValue& seed = kz::sim::Machine::Seed();
    for (const JsonValue& e : Entries()) {
        const std::string id = kz::Json::Str(e, "id");
        const std::vector<JsonValue> checks = Flat(e["check"]);
        if (checks.empty() || kz::Json::Str(checks.front(), "k") == "const") continue;
        bool all = true;
        for (const JsonValue& c : checks) {
            ASSERT_EQ(kz::Json::Str(c, "k"), "reg_eq") << id;
            all = all && SeedHas(seed, c);
        }
        // The registro entries only undo a block: on a clean Windows their
        // values are absent or already what they write.
        if (kz::Json::Str(e, "sec") == "registro") {
            for (const JsonValue& c : checks) EXPECT_TRUE(SeedHas(seed, c) || SeedLacks(seed, c)) << id;
        } else {
            EXPECT_FALSE(all) << id << ": en un Windows recién instalado ya figura como aplicado";
        }
    }
}

TEST(CatalogSecondHalfSeed, CommandTargetsStartAtTheirDefault) {
    const JsonValue& seed = kz::sim::Machine::Seed();
    // reg_ctx_menu: Windows 11 has no classic-menu override.
    EXPECT_FALSE(registry::KeyExists(seed, "HKCU\\Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}"));
    // sec_smb1_off: Windows 11 ships with SMB1 disabled.
    ASSERT_TRUE(seed.contains("optional_features"));
    EXPECT_EQ(kz::Json::Str(seed["optional_features"], "SMB1Protocol"), "Disabled");
}

}  // namespace
