// Every tweak of the shipped catalog, applied and reverted on a fresh
// simulated machine: apply is ok and the tweak reads as in force, revert is
// ok and it no longer does, no saved original is left behind, and the
// machine (registry, services, power settings, boot settings, tasks and the
// tools' own state) ends as it began, apart from the differences listed in
// kAllowed below. Every command line and script must be one the simulated
// machine knows. One case per tweak, named by its id.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "sim/commands.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
using kz::Outcome;
namespace Catalog = kz::Catalog;

// Differences between the machine before the apply and after the revert
// that are how Windows itself behaves, not a revert that missed something.
// `id` "*" holds for every tweak. A difference is allowed when its JSON
// pointer starts with `prefix` and it is of the allowed `kind`.
enum class Kind {
    EmptyKey,        // a registry key added, holding no value
    StoppedService,  // a service's run state going from "running" to "stopped"
    Added,           // anything added under the prefix
};

struct Allowed {
    const char* id;
    const char* prefix;
    Kind kind;
    const char* reason;
};

const Allowed kAllowed[] = {
    {"*", "/registry/", Kind::EmptyKey,
     "deleting a value keeps its key, as on Windows: a key the apply created (and the parents the registry spelt "
     "out on the way) stays behind, empty"},
    {"*", "/services_runtime/", Kind::StoppedService,
     "disabling a service also stops it; putting its start mode back does not start it again before Windows "
     "restarts"},
    {"cpu_ultimate", "/power/schemes/", Kind::Added,
     "the duplicated Ultimate Performance scheme stays in the list: the revert only activates Balanced again, as "
     "the entry says"},
};

// Tweaks that a clean Windows 11 23H2 already has in force: they keep the
// value they replace, which is the applied value itself, so after the revert
// the check still reads true. Each must read as in force before the apply,
// and its reading after the revert must be what it was before.
struct AlreadyInForce {
    const char* id;
    const char* reason;
};

const AlreadyInForce kAlreadyInForce[] = {
    {"perf_hags", "Windows 11 23H2 turns hardware-accelerated GPU scheduling on (HwSchMode 2) for a GPU that has it"},
    {"cpu_no_adaptive_brightness_ac", "the Balanced scheme has adaptive brightness off on AC power already"},
    {"st_no_large_cache", "LargeSystemCache is 0 on every client edition of Windows"},
};

// Tweaks that cannot work on Windows: what they change is kept from every
// administrator. Each must fail honestly (apply and revert Failed, never in
// force) and leave the machine exactly as it was.
struct FailsOnWindows {
    const char* id;
    const char* reason;
    // A service that a disabling apply stops all the same (its "sc stop" runs
    // whatever "sc config" answered), when it can be stopped.
    const char* stoppedAnyway = nullptr;
};

const FailsOnWindows kFailsOnWindows[] = {
    {"svc_WaaSMedicSvc",
     "the Windows Update Medic service refuses configuration to an elevated administrator (\"[SC] OpenService "
     "ERROR 5\"), and its registry key is writable only by the system"},
    {"svc_DoSvc",
     "delivery optimisation refuses a change of its start mode to an elevated administrator (\"[SC] "
     "ChangeServiceConfig ERROR 5\"), though it can be stopped",
     "DoSvc"},
};

const FailsOnWindows* FindFailsOnWindows(const std::string& id) {
    for (const FailsOnWindows& f : kFailsOnWindows) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

const AlreadyInForce* FindAlreadyInForce(const std::string& id) {
    for (const AlreadyInForce& a : kAlreadyInForce) {
        if (a.id == id) return &a;
    }
    return nullptr;
}

bool IsConstFalse(const kz::OperationList& check) {
    return check.size() == 1 && check[0].Kind == kz::OpKind::Const && check[0].Value == JsonValue(false);
}

bool Matches(Kind kind, const JsonValue& op, const JsonValue& before) {
    const std::string what = op.value("op", "");
    const std::string path = op.value("path", "");
    const JsonValue value = op.value("value", JsonValue());
    switch (kind) {
        case Kind::EmptyKey: {
            // The key itself, directly under "/registry/", with no value in it.
            const bool keyLevel = path.find('/', std::string_view("/registry/").size()) == std::string::npos;
            return what == "add" && keyLevel && value.is_object() && value.empty();
        }
        case Kind::StoppedService: {
            const JsonValue::json_pointer p{path};
            return what == "replace" && before.contains(p) && before.at(p) == "running" && value == "stopped";
        }
        case Kind::Added:
            return what == "add";
    }
    return false;
}

bool IsAllowed(const std::string& id, const JsonValue& op, const JsonValue& before) {
    const std::string path = op.value("path", "");
    for (const Allowed& a : kAllowed) {
        if (std::string(a.id) != "*" && a.id != id) continue;
        if (path.starts_with(a.prefix) && Matches(a.kind, op, before)) return true;
    }
    return false;
}

std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const kz::Tweak& t : Catalog::All()) ids.push_back(t.Id);
    return ids;
}

// The saved originals still in the state document ("key/slot").
std::vector<std::string> LeftSlots() {
    std::vector<std::string> left;
    const JsonValue state = kz::State::Load();
    for (auto it = state.begin(); it != state.end(); ++it) {
        const std::string& key = it.key();
        if (!key.starts_with("_") || !key.ends_with("_originals")) continue;
        if (!it->is_object()) {
            left.push_back(key + " (no es un objeto)");
            continue;
        }
        for (auto slot = it->begin(); slot != it->end(); ++slot) left.push_back(key + "/" + slot.key());
    }
    return left;
}

std::string Describe(const kz::sim::RecordedCommand& c) {
    return c.program + " " + (c.script.empty() ? c.arguments : c.script) + " -> " + std::to_string(c.exitCode);
}

class CatalogRoundTrip : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove(kz::Paths::StateFile(), ec);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove(kz::Paths::StateFile(), ec);
    }
    kz::sim::testing::FreshMachine machine_;
};

TEST_P(CatalogRoundTrip, ApplyCheckRevert) {
    const kz::Tweak* tweak = Catalog::ById(GetParam());
    ASSERT_NE(tweak, nullptr);
    const bool realCheck = !IsConstFalse(tweak->Check);
    const bool hasRevert = !tweak->Revert.empty();
    const JsonValue before = machine_.State();
    if (const FailsOnWindows* refused = FindFailsOnWindows(tweak->Id)) {
        SCOPED_TRACE(refused->reason);
        EXPECT_EQ(Catalog::Run(tweak->Apply), Outcome::Failed) << "aplicar";
        EXPECT_FALSE(Catalog::RunCheck(tweak->Check));
        EXPECT_EQ(Catalog::Run(tweak->Revert), Outcome::Failed) << "revertir";
        EXPECT_TRUE(LeftSlots().empty());
        JsonValue changed = JsonValue::array();
        if (refused->stoppedAnyway)
            changed.push_back({{"op", "replace"},
                               {"path", std::string("/services_runtime/") + refused->stoppedAnyway},
                               {"value", "stopped"}});
        EXPECT_EQ(JsonValue::diff(before, machine_.State()), changed) << "la máquina cambió";
        return;
    }
    const AlreadyInForce* inForce = FindAlreadyInForce(tweak->Id);
    if (inForce) {
        EXPECT_TRUE(Catalog::RunCheck(tweak->Check))
            << "se esperaba en vigor en un Windows limpio: " << inForce->reason;
    }

    EXPECT_EQ(Catalog::Run(tweak->Apply), Outcome::Ok) << "aplicar";
    if (realCheck) {
        EXPECT_TRUE(Catalog::RunCheck(tweak->Check)) << "la comprobación no lee lo aplicado";
    }

    if (hasRevert) {
        EXPECT_EQ(Catalog::Run(tweak->Revert), Outcome::Ok) << "revertir";
        EXPECT_EQ(Catalog::RunCheck(tweak->Check), inForce != nullptr)
            << (inForce ? "tras revertir debe leerse como antes de aplicar"
                        : "la comprobación sigue en vigor tras revertir");
    }

    const std::vector<std::string> slots = LeftSlots();
    EXPECT_TRUE(slots.empty()) << "originales sin devolver: " << testing::PrintToString(slots);

    for (const kz::sim::RecordedCommand& c : machine_.Commands()) {
        const bool unknownProgram = c.exitCode == 9009;
        const bool failedScript = c.program == "powershell" && c.exitCode != 0;
        EXPECT_FALSE(unknownProgram || failedScript) << "orden que la máquina simulada no conoce: " << Describe(c);
    }

    // An entry without a revert list keeps its change by design: nothing to
    // compare.
    if (!hasRevert) return;
    const JsonValue after = machine_.State();
    std::ostringstream unexpected;
    for (const JsonValue& op : JsonValue::diff(before, after)) {
        if (IsAllowed(tweak->Id, op, before)) continue;
        std::string path = op.value("path", "");
        unexpected << "\n  " << op.value("op", "") << " " << path;
        if (op.value("op", "") != "remove") {
            JsonValue::json_pointer p{path};
            unexpected << ": " << (before.contains(p) ? before.at(p).dump() : std::string("<ausente>")) << " -> "
                       << op.value("value", JsonValue()).dump();
        }
    }
    EXPECT_TRUE(unexpected.str().empty()) << "la máquina no vuelve a su estado inicial:" << unexpected.str();
}

INSTANTIATE_TEST_SUITE_P(Catalog, CatalogRoundTrip, testing::ValuesIn(Ids()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
