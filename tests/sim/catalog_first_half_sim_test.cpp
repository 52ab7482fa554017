// The sistema, rendimiento, cpu and latencia entries of catalog.json against
// the simulated machine: its factory state is the Windows default each revert
// puts back, only the entries listed below read as in force on a fresh
// machine, and every command line they run is answered by a simulated tool
// and leaves the factory state behind once reverted.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"
#include "tests/sim/catalog_entries.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
using kz::sim::RegType;
using kz::test::Flat;
using kz::test::KeyOf;
namespace registry = kz::sim::registry;

// The seed tests execute nothing: they take the operations of each entry's revert or check and
// look the named values up in the factory document. The command tests work on live state instead,
// passing command lines through cmd.exe on a fresh machine and comparing its state before and
// after. This set of sections selects the catalog entries for both groups, so changing it also
// changes the entry counts the tests expect.
const std::set<std::string> kSections = {"sistema", "rendimiento", "cpu", "latencia"};

// In force on this machine before anything is applied, and rightly so: the
// base machine has hardware GPU scheduling on (HwSchMode 2) and, as a desktop
// without a light sensor, adaptive brightness off.
const std::set<std::string> kInForceAtFactory = {"perf_hags", "cpu_no_adaptive_brightness_ac"};

// Has no trailing backslash; InterfaceKeys adds one before each subkey name.
constexpr const char* kInterfaces = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";

// The list is empty when the catalog cannot be read or parsed, so a test that loops over it needs
// its own check that something was loaded.
std::vector<JsonValue> Entries() {
    return kz::test::CatalogEntries(kSections);
}

// Whether a registry value equals a catalog value (a number is a DWORD, a
// string an SZ: the only kinds these entries use).
bool Equals(const std::optional<kz::sim::RegData>& v, const JsonValue& want) {
    // A missing value equals nothing, not even 0 or an empty string.
    if (!v) return false;
    // The type is compared before the content, so a catalog 1 matches a DWORD 1 but not the string
    // "1". A negative number is not unsigned and falls through to false.
    if (want.is_number_unsigned()) return v->type == RegType::Dword && v->number == want.get<std::uint64_t>();
    if (want.is_string()) return v->type == RegType::Sz && v->text == want.get<std::string>();
    return false;
}

// Full key paths of the network interfaces, found as the subkeys whose names start with a brace.
// Other subkeys are left out.
std::vector<std::string> InterfaceKeys(const JsonValue& seed) {
    std::vector<std::string> keys;
    for (const std::string& sub : registry::SubKeys(seed, kInterfaces)) {
        if (!sub.empty() && sub[0] == '{') keys.push_back(std::string(kInterfaces) + "\\" + sub);
    }
    return keys;
}

JsonValue AcValue(const JsonValue& seed, const JsonValue& op) {
    const std::string active = seed["power"].value("active", "");
    // Goes from the active scheme through subgroup and setting to the "ac" value. The document is
    // const, so the [] steps cannot add missing keys: scheme, subgroup and setting must exist.
    // Only a missing "ac" has a fallback, null, which is not a number and so fails the callers'
    // tests.
    return seed["power"]["schemes"][active]["settings"][kz::Json::Str(op, "subgroup")][kz::Json::Str(op, "setting")]
        .value("ac", JsonValue());
}

std::string DxSettings(const JsonValue& seed) {
    auto v =
        registry::GetValue(seed, "HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", "DirectXUserGlobalSettings");
    // An absent value reads as empty text, in which no token is found, so callers need no separate
    // case for it.
    return v ? v->text : "";
}

// A check evaluated on the factory state, as the interpreter would.
bool Holds(const JsonValue& seed, const JsonValue& check) {
    // An empty check would pass the loop without testing anything, so it is answered here as not
    // in force.
    if (!check.is_array() || check.empty()) return false;
    // All operations must hold, and those inside a group count the same as those outside it.
    for (const JsonValue& op : Flat(check)) {
        const std::string k = kz::Json::Str(op, "k");
        // Starts as false so that an operation of a kind not handled below makes the whole check
        // fail.
        bool ok = false;
        if (k == "reg_eq") {
            ok = Equals(registry::GetValue(seed, KeyOf(op), kz::Json::Str(op, "name")), op["value"]);
        } else if (k == "reg_eq_iface") {
            auto keys = InterfaceKeys(seed);
            // Every interface must hold the value. With no interfaces the loop would leave ok
            // true, hence the start from whether there are any.
            ok = !keys.empty();
            for (const std::string& key : keys)
                ok = ok && Equals(registry::GetValue(seed, key, kz::Json::Str(op, "name")), op["value"]);
        } else if (k == "ac_setting_check") {
            ok = AcValue(seed, op) == op["value"];
        } else if (k == "dx_token_check") {
            // Trailing semicolons are dropped so that a token also matches at the end of the
            // settings: "A=1;" becomes "A=1", which is found in "B=0;A=1".
            std::string token = kz::Json::Str(op, "token");
            while (!token.empty() && token.back() == ';') token.pop_back();
            ok = DxSettings(seed).find(token) != std::string::npos;
        } else if (k == "const") {
            ok = op.value("value", false);
        }
        if (!ok) return false;
    }
    return true;
}

TEST(CatalogFirstHalfSeed, RevertsPutBackWhatTheFactoryStateHolds) {
    const JsonValue& seed = kz::sim::Machine::Seed();
    const std::vector<JsonValue> entries = Entries();
    // Also guards against an empty catalog, with which the loop below would pass without checking
    // anything. The number has to follow when entries are added to or removed from these sections.
    ASSERT_EQ(entries.size(), 86u);
    for (const JsonValue& e : entries) {
        const std::string id = kz::Json::Str(e, "id");
        for (const JsonValue& op : Flat(e["revert"])) {
            // Kinds without a branch below, such as "run", are passed over here; the command test
            // further down executes those lines.
            const std::string k = kz::Json::Str(op, "k");
            const std::string name = kz::Json::Str(op, "name");
            if (k == "reg_set") {
                EXPECT_TRUE(Equals(registry::GetValue(seed, KeyOf(op), name), op["value"]))
                    << id << ": la fábrica no tiene " << KeyOf(op) << "\\" << name << " = " << op["value"].dump();
            } else if (k == "reg_del") {
                EXPECT_FALSE(registry::GetValue(seed, KeyOf(op), name).has_value())
                    << id << ": la fábrica ya tiene " << KeyOf(op) << "\\" << name << ", que el revert borra";
            } else if (k == "reg_del_iface") {
                // Stops the test if no interface is found, since the loop would then prove
                // nothing.
                ASSERT_FALSE(InterfaceKeys(seed).empty());
                for (const std::string& key : InterfaceKeys(seed))
                    EXPECT_FALSE(registry::GetValue(seed, key, name).has_value()) << id << ": " << key << "\\" << name;
            } else if (k == "svc") {
                // The service exists and starts as the revert leaves it.
                auto start = registry::GetValue(seed, "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name, "Start");
                // Must be an ASSERT, because start is dereferenced two lines below.
                ASSERT_TRUE(start.has_value()) << id << ": falta el servicio " << name;
                // The expected Start of 2 stands for "auto", so the mode is pinned first; a revert
                // with another mode would need its own number.
                EXPECT_EQ(kz::Json::Str(op, "mode"), "auto");
                EXPECT_EQ(start->number, 2u) << id;
            } else if (k == "ac_setting_revert") {
                // Asks only that the active scheme has some number for the setting, without
                // comparing the figure.
                EXPECT_TRUE(AcValue(seed, op).is_number()) << id << ": el plan activo no tiene " << op.dump();
            } else if (k == "dx_token_revert") {
                // The "=" makes the search match a whole key at its end: looking for "AB=" does
                // not hit "ABC=1".
                EXPECT_EQ(DxSettings(seed).find(kz::Json::Str(op, "key") + "="), std::string::npos) << id;
            }
        }
    }
}

TEST(CatalogFirstHalfSeed, OnlyTheListedEntriesAreInForceOnAFreshMachine) {
    const JsonValue& seed = kz::sim::Machine::Seed();
    std::set<std::string> inForce;
    for (const JsonValue& e : Entries()) {
        if (Holds(seed, e["check"])) inForce.insert(kz::Json::Str(e, "id"));
    }
    // Comparing whole sets fails both for an unexpected entry in force and for a listed one that
    // is not.
    EXPECT_EQ(inForce, kInForceAtFactory);
}

// ------------------------------------------------------------ run commands

struct Lines {
    // The command lines of one entry, kept in catalog order because they are run in that order.
    std::string id;
    std::vector<std::string> apply, revert;
};

std::vector<Lines> RunEntries() {
    std::vector<Lines> out;
    for (const JsonValue& e : Entries()) {
        Lines l{kz::Json::Str(e, "id"), {}, {}};
        for (const JsonValue& op : Flat(e["apply"]))
            if (kz::Json::Str(op, "k") == "run") l.apply.push_back(kz::Json::Str(op, "cmd"));
        for (const JsonValue& op : Flat(e["revert"]))
            if (kz::Json::Str(op, "k") == "run") l.revert.push_back(kz::Json::Str(op, "cmd"));
        // An entry is kept for its apply commands; one that has commands only in its revert is
        // left out. Operations of other kinds in a kept entry are not carried along, so the test
        // runs its command lines alone.
        if (!l.apply.empty()) out.push_back(l);
    }
    return out;
}

std::string Tool(const std::string& line) {
    // Without a space find returns npos and substr gives the whole line, so a bare program name
    // works too.
    return line.substr(0, line.find(' '));
}

kz::sim::CommandOutput Cmd(const std::string& line) {
    // With /s, cmd removes the outer pair of quotes and leaves the rest as it is, so the quotes
    // around a PowerShell -Command argument survive. /d keeps AutoRun commands out.
    return kz::sim::Run("cmd.exe", "/d /s /c \"" + line + "\"");
}

// The state a command can touch, without the empty entries of keys that exist
// anyway as parents of other keys (writing a value may spell those out).
JsonValue Comparable(JsonValue doc) {
    JsonValue& reg = doc["registry"];
    // Names are collected first and erased after the loops, because erasing while iterating over
    // the same object would invalidate the iterators.
    std::vector<std::string> implicit;
    for (const auto& [key, values] : reg.items()) {
        if (!values.empty()) continue;
        // The added backslash limits the match to real descendants: HKLM\A is a parent of HKLM\A\B
        // but not of HKLM\AB. Case is folded since registry key names ignore it.
        const std::string prefix = kz::sim::text::Lower(key) + "\\";
        for (const auto& [other, unused] : reg.items()) {
            (void)unused;
            if (kz::sim::text::Lower(other).rfind(prefix, 0) == 0) {
                implicit.push_back(key);
                break;
            }
        }
    }
    // An empty key with nothing beneath it is not in this list, so a leaf key left behind by a
    // command still shows up as a difference.
    for (const std::string& key : implicit) reg.erase(key);
    return doc;
}

TEST(CatalogFirstHalfCommands, ApplyAndRevertRunAndLeaveTheFactoryState) {
    const std::vector<Lines> entries = RunEntries();
    ASSERT_EQ(entries.size(), 1u + 2u + 6u + 4u);  // sistema, rendimiento, cpu, latencia
    std::vector<std::string> skipped;
    for (const Lines& entry : entries) {
        bool answered = true;
        for (const auto* list : {&entry.apply, &entry.revert}) {
            // Both lists must be answerable: applying an entry whose revert has no simulated tool
            // could not lead back to the factory state.
            for (const std::string& line : *list) answered = answered && kz::sim::IsWindowsProgram(Tool(line) + ".exe");
        }
        if (!answered) {
            skipped.push_back(entry.id);
            continue;
        }
        // Built anew for each entry, so that whatever one entry leaves behind cannot affect the
        // next comparison.
        kz::sim::testing::FreshMachine machine;
        // Has to be taken before the first apply line, and through the same reduction as the later
        // state, or implied parent keys would count as changes.
        const JsonValue factory = Comparable(machine.State());
        for (const std::string& line : entry.apply) {
            auto r = Cmd(line);
            EXPECT_EQ(r.exitCode, 0) << entry.id << ": " << line << "\n" << r.out << r.err;
        }
        for (const std::string& line : entry.revert) {
            auto r = Cmd(line);
            EXPECT_EQ(r.exitCode, 0) << entry.id << ": " << line << "\n" << r.out << r.err;
        }
        JsonValue after = Comparable(machine.State());
        if (entry.id == "cpu_ultimate") {
            // The created scheme stays, as on Windows; Balanced is active again.
            EXPECT_EQ(after["power"]["active"], factory["power"]["active"]);
            EXPECT_GT(after["power"]["schemes"].size(), factory["power"]["schemes"].size());
            // The power section has been judged just above; copying the factory one over it keeps
            // the extra scheme out of the comparison while the rest of the state is still
            // compared.
            after["power"] = factory["power"];
        }
        // The diff names the paths that differ, which is far easier to read than two complete
        // documents.
        EXPECT_TRUE(after == factory) << entry.id << ": " << JsonValue::diff(factory, after).dump();
        for (const auto& c : machine.Commands()) {
            // The log also holds the cmd wrapper itself. Every other program in it must be the
            // tool named by the first apply line, which shows that the line reached that tool.
            if (c.program != "cmd") {
                EXPECT_EQ(c.program, Tool(entry.apply.front())) << entry.id << ": " << c.arguments;
            }
        }
    }
    if (!skipped.empty()) {
        // Reported after the loop, so the entries that can be answered have been run by then and
        // the message lists those left out.
        std::string ids;
        for (const std::string& id : skipped) ids += " " + id;
        GTEST_SKIP() << "powercfg todavía no lo simula nadie; sin probar:" << ids;
    }
}

TEST(CatalogFirstHalfCommands, MemoryCompressionGoesOffAndOn) {
    kz::sim::testing::FreshMachine machine;
    // The starting value has to be on, or switching it off would show no change.
    EXPECT_EQ(machine.Get("/mmagent/MemoryCompression"), true);
    const std::string off = "powershell -NoProfile -NonInteractive -Command \"Disable-MMAgent -MemoryCompression\"";
    const std::string on = "powershell -NoProfile -NonInteractive -Command \"Enable-MMAgent -MemoryCompression\"";
    auto r = Cmd(off);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(machine.Get("/mmagent/MemoryCompression"), false);
    EXPECT_EQ(Cmd(on).exitCode, 0);
    EXPECT_EQ(machine.Get("/mmagent/MemoryCompression"), true);

    // Without the SysMain service, or without elevation, Windows refuses.
    machine.Merge(JsonValue::parse(
        R"({"registry": {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\SysMain": {"Start": {"type": "DWORD", "value": 4}}}})"));
    r = Cmd(off);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Disable-MMAgent : No se admite la solicitud."), std::string::npos) << r.err;
    // Compression was switched on again above, so a value that is still true shows that the
    // refused command changed nothing.
    EXPECT_EQ(machine.Get("/mmagent/MemoryCompression"), true);
    // Start goes back to 2 in the same merge that removes the rights, so the next refusal can come
    // only from the missing elevation.
    machine.Merge(JsonValue::parse(
        R"({"registry": {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\SysMain": {"Start": {"type": "DWORD", "value": 2}}},
            "system": {"is_admin": false}})"));
    r = Cmd(off);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Acceso denegado."), std::string::npos) << r.err;
    // A misspelt switch is PowerShell's parameter error.
    machine.Set("/system/is_admin", true);
    // Service and rights are both in order again by now, so the error must come from the switch
    // name, which the message has to quote.
    r = Cmd("powershell -NoProfile -NonInteractive -Command \"Disable-MMAgent -MemoryCompresion2\"");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("'MemoryCompresion2'"), std::string::npos) << r.err;
}

}  // namespace
