#pragma once
// A change cut short at any step and run again. The test process starts
// itself as a child (CrashChild.DISABLED_Run) that applies and then reverts
// one tweak of a store kind, and ends itself on the Nth step it reaches
// (StepHooks), as a power cut or a killed process would end it. The parent
// then runs again what was cut short, as the user would, and finishes the
// round: the original saved is the machine's real one and the last revert
// puts the machine back exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/json.h"
#include "core/engine/bcd.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/power_options.h"
#include "core/engine/saved_service.h"
#include "core/engine/saved_value.h"
#include "core/engine/step_hooks.h"
#include "core/platform/registry.h"
#include "core/platform/shell.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "sim/registry.h"
#include "tests/support/test_env.h"

namespace kz::test::crash {

inline constexpr const char* kKindVariable = "KZ_CRASH_KIND";
inline constexpr const char* kStepVariable = "KZ_CRASH_STEP";
inline constexpr int kEndedCode = 86;  // how the child ends itself at its step
inline constexpr const char* kRegKey = "Software\\KorvaneTests\\Crash";
inline constexpr const char* kSysMainPath = "SYSTEM\\CurrentControlSet\\Services\\SysMain";
inline constexpr const char* kSysMainKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SysMain";

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// One store kind: a tweak that goes through it, how to put the machine in
// its factory state, and what of the machine the tweak touches.
struct Kind {
    std::string Name;
    kz::Tweak Subject;
    std::string StateKey;  // where the store keeps its slots
    std::string Slot;
    std::function<void()> Prepare;
    std::function<JsonValue()> Reading;
};

inline kz::Tweak MakeTweak(const std::string& id, JsonValue apply, JsonValue revert) {
    kz::Tweak t;
    t.Id = id;
    t.Sec = "sistema";
    t.Title = "Prueba de corte " + id;
    t.Apply = kz::ToOperations(std::move(apply));
    t.Revert = kz::ToOperations(std::move(revert));
    return t;
}

inline JsonValue RegReading(const char* name) {
    auto v = Reg::Get(Hive::CurrentUser, kRegKey, name);
    if (!v) return nullptr;
    if (std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return "otro tipo";
}

inline const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> v;
        // Each factory state differs from what a revert without its slot
        // would write (demand start, a deleted element), so a lost slot shows.
        // Like Win32PrioritySeparation: a value that exists (2, set to 38),
        // and one that did not exist before (deleted by the revert).
        auto regOp = [](const char* kind, const char* name, JsonValue value) {
            JsonValue op{{"k", kind},
                         {"tid", std::string("crash_reg_") + name},
                         {"hive", "HKCU"},
                         {"path", kRegKey},
                         {"name", name}};
            if (!value.is_null()) op["value"] = value;
            return op;
        };
        v.push_back(Kind{"registro",
                         MakeTweak("crash_reg",
                                   JsonValue::array({regOp("saved_dword_apply", "Prioridad", 38),
                                                     regOp("saved_dword_apply", "Nuevo", 10)}),
                                   JsonValue::array({regOp("saved_dword_revert", "Prioridad", nullptr),
                                                     regOp("saved_dword_revert", "Nuevo", nullptr)})),
                         std::string(SavedValue::kStateKey), "crash_reg_Prioridad",
                         [] {
                             Reg::Set(Hive::CurrentUser, kRegKey, "Prioridad", RegKind::Dword, 2);
                             Reg::Delete(Hive::CurrentUser, kRegKey, "Nuevo");
                         },
                         [] {
                             return JsonValue{{"Prioridad", RegReading("Prioridad")}, {"Nuevo", RegReading("Nuevo")}};
                         }});

        v.push_back(
            Kind{"servicio",
                 MakeTweak(
                     "crash_svc",
                     JsonValue::array(
                         {{{"k", "svc_saved_apply"}, {"tid", "crash_svc"}, {"name", "SysMain"}, {"mode", "disabled"}}}),
                     JsonValue::array({{{"k", "svc_saved_revert"}, {"tid", "crash_svc"}, {"name", "SysMain"}}})),
                 std::string(SavedService::kStateKey), "crash_svc",
                 // The store reads the original from the registry the program
                 // sees; on the Windows leg that is Wine's, not the machine's
                 // that sc.exe changes: it gets the machine's factory values
                 // (on Linux the two are one, and this writes them unchanged).
                 [] {
                     for (const char* name : {"Start", "DelayedAutostart"}) {
                         auto value = sim::registry::GetValue(kSysMainKey, name);
                         if (value)
                             Reg::Set(Hive::LocalMachine, kSysMainPath, name, RegKind::Dword,
                                      static_cast<std::int64_t>(value->number));
                         else
                             Reg::Delete(Hive::LocalMachine, kSysMainPath, name);
                     }
                 },
                 // What sc.exe changed: the machine's own registry.
                 [] {
                     auto start = sim::registry::GetValue(kSysMainKey, "Start");
                     auto delayed = sim::registry::GetValue(kSysMainKey, "DelayedAutostart");
                     if (!start) return JsonValue();
                     return JsonValue{{"Start", start->number}, {"Delayed", delayed ? delayed->number : 0}};
                 }});

        static constexpr const char* kProcessor = "54533251-82be-4824-96c1-47b60b740d00";
        static constexpr const char* kMinState = "893dee8e-2bef-41e0-89c6-b55d0929964c";
        v.push_back(Kind{"energia",
                         MakeTweak("crash_power",
                                   JsonValue::array({{{"k", "ac_setting_apply"},
                                                      {"tid", "crash_power"},
                                                      {"subgroup", kProcessor},
                                                      {"setting", kMinState},
                                                      {"value", 100}}}),
                                   JsonValue::array({{{"k", "ac_setting_revert"},
                                                      {"tid", "crash_power"},
                                                      {"subgroup", kProcessor},
                                                      {"setting", kMinState}}})),
                         std::string(PowerOptions::kStateKey), "crash_power", [] {},
                         [] {
                             auto scheme = PowerOptions::ActiveScheme();
                             auto index =
                                 scheme ? PowerOptions::CurrentAcIndex(*scheme, kProcessor, kMinState) : std::nullopt;
                             return index ? JsonValue(*index) : JsonValue();
                         }});

        v.push_back(Kind{
            "arranque",
            MakeTweak("crash_bcd",
                      JsonValue::array(
                          {{{"k", "bcd_apply"}, {"tid", "crash_bcd"}, {"key", "bootmenupolicy"}, {"value", "Legacy"}}}),
                      JsonValue::array({{{"k", "bcd_revert"}, {"tid", "crash_bcd"}, {"key", "bootmenupolicy"}}})),
            std::string(Bcd::kStateKey), "crash_bcd", [] {},
            [] {
                Bcd::Elements all = Bcd::Current();
                auto it = all.find("bootmenupolicy");
                // The revert writes the value back as Normalize gives it.
                return it == all.end() ? JsonValue() : JsonValue(Bcd::Normalize(it->second));
            }});
        return v;
    }();
    return kinds;
}

inline const Kind* FindKind(std::string_view name) {
    for (const Kind& k : Kinds())
        if (k.Name == name) return &k;
    return nullptr;
}

inline void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The child: apply, then revert, ending itself on step number `endAt`.
inline void RunChild(const Kind& kind, int endAt) {
    int reached = 0;
    StepHooks::ScopedHook hook([&](std::string_view step) {
        if (++reached == endAt) {
            Say("corte " + std::string(step));
            std::_Exit(kEndedCode);
        }
    });
    Say("fase aplicar");
    Engine::Change(kind.Subject, true);
    Say("fase revertir");
    Engine::Change(kind.Subject, false);
    Say("fin");
}

struct ChildRun {
    CommandResult Result;
    std::string Phase;  // the last phase it started
    std::string Step;   // the step it ended at ("" when it finished)
};

inline std::string LastAfter(const std::string& text, const std::string& prefix) {
    std::string found;
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        std::size_t end = text.find('\n', at);
        found =
            text.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
    }
    if (!found.empty() && found.back() == '\r') found.pop_back();
    return found;
}

inline ChildRun StartChild(const Kind& kind, int endAt) {
    SetEnv(kKindVariable, kind.Name.c_str());
    SetEnv(kStepVariable, std::to_string(endAt).c_str());
    ChildRun run;
    run.Result = Shell::Start(Paths::ToUtf8(SelfPath()),
                              "--gtest_filter=CrashChild.DISABLED_Run --gtest_also_run_disabled_tests", 180);
    SetEnv(kKindVariable, nullptr);
    SetEnv(kStepVariable, nullptr);
    run.Phase = LastAfter(run.Result.Output, "fase ");
    run.Step = LastAfter(run.Result.Output, "corte ");
    return run;
}

inline JsonValue Slot(const Kind& kind) {
    const JsonValue doc = State::Load();
    auto key = doc.find(kind.StateKey);
    if (key == doc.end() || !key->is_object()) return nullptr;
    auto slot = key->find(kind.Slot);
    return slot == key->end() ? JsonValue() : *slot;
}

// Cuts the round short at every step in turn; after each cut runs again what
// was cut short and finishes the round. Collects the steps it cut at.
inline void CutAtEveryStep(const Kind& kind, std::set<std::string>& cutAt) {
    for (int endAt = 1;; ++endAt) {
        SCOPED_TRACE(kind.Name + ", corte en el paso " + std::to_string(endAt));
        std::error_code ec;
        std::filesystem::remove(Paths::StateFile(), ec);
        kind.Prepare();
        const JsonValue factory = kind.Reading();

        // The original the first apply must keep, read as the store keeps it.
        const ChangeResult first = Engine::Change(kind.Subject, true);
        ASSERT_TRUE(first.Changed()) << first.Message;
        const JsonValue original = Slot(kind);
        ASSERT_FALSE(original.is_null());
        ASSERT_TRUE(Engine::Change(kind.Subject, false).Status == Outcome::Ok);
        ASSERT_EQ(kind.Reading(), factory);
        std::filesystem::remove(Paths::StateFile(), ec);

        const ChildRun run = StartChild(kind, endAt);
        if (run.Result.Code == 0) {
            EXPECT_NE(run.Result.Output.find("fin"), std::string::npos) << run.Result.Output;
            EXPECT_EQ(kind.Reading(), factory);
            EXPECT_TRUE(Slot(kind).is_null());
            break;
        }
        ASSERT_EQ(run.Result.Code, kEndedCode) << run.Result.Output << run.Result.Error;
        cutAt.insert(run.Step);

        // What the user runs again: an apply the state file does not know
        // of, then the revert of whatever it marks applied.
        const auto applied = [](const Kind& k) { return State::Load().value(k.Subject.Id, false); };
        if (run.Phase == "aplicar" && !applied(kind)) {
            const ChangeResult again = Engine::Change(kind.Subject, true);
            EXPECT_EQ(again.Status, Outcome::Ok) << again.Message;
        }
        if (run.Phase == "aplicar") {
            EXPECT_EQ(Slot(kind), original) << "el original guardado no es el de la máquina";
        }
        if (applied(kind)) {
            const ChangeResult revert = Engine::Change(kind.Subject, false);
            EXPECT_EQ(revert.Status, Outcome::Ok) << run.Phase << " " << run.Step << ": " << revert.Message;
        }
        EXPECT_EQ(kind.Reading(), factory) << run.Phase << " " << run.Step;
        EXPECT_TRUE(Slot(kind).is_null());
        EXPECT_FALSE(State::Load().value(kind.Subject.Id, false));
        if (testing::Test::HasFailure()) break;
        ASSERT_LT(endAt, 50) << "the child never finished";
    }
}

// Every step boundary of apply and revert was cut at least once.
inline void ExpectEveryStepCut(const std::set<std::string>& cutAt) {
    for (std::string_view step : {StepHooks::kOriginalSaved, StepHooks::kSystemChanged, StepHooks::kSystemRestored,
                                  StepHooks::kOperationsRan, StepHooks::kRecorded})
        EXPECT_TRUE(cutAt.contains(std::string(step))) << step;
}

}  // namespace kz::test::crash
