// The apply flow's worker on a small fixture catalog whose operations write a
// test key under HKCU, with a fake restore-point service: the order of its
// steps, the progress it reports, cancellation midway, and the summary toast's
// texts; the rules the pages list tweaks by.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error_types.h"
#include "core/engine/apply_work.h"
#include "core/engine/engine.h"
#include "core/engine/step_hooks.h"
#include "core/platform/clock.h"
#include "core/platform/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/unwritable_state.h"

namespace {

using kz::ChangeResult;
using kz::Hive;
using kz::JsonValue;
using kz::Outcome;
using kz::Tweak;
namespace ApplyWork = kz::ApplyWork;
namespace Engine = kz::Engine;
namespace Reg = kz::Reg;

// Drives ApplyWork::Work and ApplyWork::Complete over a catalog built in memory, then reads back
// the registry values under this key, the state document and the progress calls. A tweak from
// RegTweak writes a value named after its own id, 1 when applied and 0 when reverted, so a missing
// value means it was not run. The fixture class puts the catalog and a fake restore-point service
// in place around each test and clears what the previous one left. The rule tests at the end need
// none of that and call the decision functions on tweaks built on the spot.
const char* const kKey = "Software\\KorvaneTests\\ApplyWork";

// The hive is HKCU, so a tweak made only of these writes needs no administrator rights; the
// NeedsAdmin checks at the end rely on that.
JsonValue SetOp(const std::string& name, int value) {
    return JsonValue{{"k", "reg_set"}, {"hive", "HKCU"},  {"path", kKey},
                     {"name", name},   {"type", "DWORD"}, {"value", value}};
}

// Revert writes 0 instead of deleting the value, so a test can tell a tweak that was switched off
// (0) from one that was not touched (no value). Empty restart and risk texts stand for no restart
// and no high risk.
Tweak RegTweak(const std::string& id, std::string restart = "", std::string risk = "") {
    Tweak t;
    t.Id = id;
    t.Sec = "sistema";
    t.Title = "Ajuste " + id;
    t.Restart = std::move(restart);
    t.Risk = std::move(risk);
    t.Apply = kz::ToOperations(JsonValue::array({SetOp(id, 1)}));
    t.Revert = kz::ToOperations(JsonValue::array({SetOp(id, 0)}));
    return t;
}

// Starts from RegTweak to keep the same title pattern and section, then replaces both operation
// lists, so neither direction holds the registry write any more.
Tweak FailingTweak(const std::string& id) {
    Tweak t = RegTweak(id);
    t.Apply = kz::ToOperations(JsonValue::array({JsonValue{{"k", "no_such_kind"}}}));
    t.Revert = t.Apply;
    return t;
}

// Built once and not changed afterwards, so the pointers that T hands out stay valid across tests.
const std::vector<Tweak>& Fixture() {
    static const std::vector<Tweak> tweaks = [] {
        std::vector<Tweak> v;
        for (const char* id : {"d0", "d1", "d2", "d3", "e0", "e1", "e2", "e3", "e4", "e5"}) v.push_back(RegTweak(id));
        v.push_back(RegTweak("risky", "", "Riesgoso"));
        // Carries no risk label: it counts as high risk through the flag alone, while "risky" does
        // so through its label alone.
        Tweak flagged = RegTweak("flagged");
        flagged.RestorePoint = true;
        v.push_back(flagged);
        v.push_back(RegTweak("boot", "reboot"));
        v.push_back(RegTweak("logoff", "session"));
        for (const char* id : {"f0", "f1", "f2", "f3", "f4"}) v.push_back(FailingTweak(id));
        return v;
    }();
    return tweaks;
}

// An unknown id throws, so a typo in a test ends it with an error instead of passing a null tweak
// on to Work.
const Tweak* T(const std::string& id) {
    for (const Tweak& t : Fixture())
        if (t.Id == id) return &t;
    throw std::runtime_error("ajuste de prueba desconocido: " + id);
}

// Keeps the order of the ids, which the tests depend on: Work reports its steps and results in
// list order.
ApplyWork::TweakList List(std::initializer_list<const char*> ids) {
    ApplyWork::TweakList out;
    for (const char* id : ids) out.push_back(T(id));
    return out;
}

// A missing value and one of another type both give nullopt, so comparing with 0 passes only if a
// real 0 was written.
std::optional<long long> RegInt(const std::string& name) {
    auto v = Reg::Get(Hive::CurrentUser, kKey, name);
    if (!v || !std::holds_alternative<std::int64_t>(*v)) return std::nullopt;
    return std::get<std::int64_t>(*v);
}

struct Step {
    double fraction;
    std::string text;
};

class ApplyWorkTest : public testing::Test {
protected:
    // The tests count history batches and applied ids from nothing, so the state document has to
    // go as well as the registry values. The error_code keeps a missing file from throwing.
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove(kz::Paths::StateFile(), ec);
        ClearKey();
    }
    // One test sets the preference to 30, and the same test begins by expecting the default, so
    // the default is put back here.
    void TearDown() override {
        ClearKey();
        kz::App::SetPref("trial_minutes", ApplyWork::kDefaultTrialMinutes);
    }
    // Deletes one value per fixture id, not the key itself; a test that writes a value under
    // another name must remove it on its own.
    static void ClearKey() {
        for (const Tweak& t : Fixture()) Reg::Delete(Hive::CurrentUser, kKey, t.Id);
    }

    // Appends to steps_ through the fixture, so a test that calls Work more than once has to clear
    // the list between runs.
    ApplyWork::ProgressSink Recorder() {
        return [this](double f, const std::string& text) { steps_.push_back({f, text}); };
    }
    // The fake restore-point service: counts its calls, notes how many tweaks
    // had been written when it ran, and answers `answer_`.
    ApplyWork::RestorePointService FakeRestorePoints() {
        return [this]() -> std::optional<std::string> {
            ++restorePoints_;
            int written = 0;
            for (const Tweak& t : Fixture()) written += RegInt(t.Id).has_value() ? 1 : 0;
            writtenAtRestorePoint_ = written;
            return answer_;
        };
    }

    kz::ScopedManualClock clock_;
    // Makes the engine take Fixture() as its catalog for the length of the test, so ids are looked
    // up there.
    Engine::ScopedSeam seam_{Engine::Seam{[]() -> const std::vector<Tweak>& { return Fixture(); }, {}}};
    // Built before the members below it. That works because FakeRestorePoints only captures this;
    // the lambda reads those members later, when Work calls it.
    ApplyWork::ScopedRestorePoints restore_{FakeRestorePoints()};
    std::vector<Step> steps_;
    int restorePoints_ = 0;
    // Starts at -1, which no count can give, so expecting 0 also proves that the service ran.
    int writtenAtRestorePoint_ = -1;
    // nullopt means the restore point was made; a text is the reason it was not, and it ends up in
    // the exception's message.
    std::optional<std::string> answer_;
};

TEST_F(ApplyWorkTest, RevertsThenAppliesWithOneRunningFractionAndRecordsTheBatch) {
    const ApplyWork::WorkResult r =
        ApplyWork::Work(List({"e0", "e1", "e2", "e3", "e4", "e5"}), List({"d0", "d1", "d2", "d3"}),
                        "Optimización manual", Recorder(), {});
    ASSERT_EQ(steps_.size(), 10u);
    // One fraction runs over both lists: 4 reverts and 6 applies make 10 steps, and step i reports
    // i/10 before its tweak runs. The first is 0.0, the first apply (i = 4) 0.4 and the last 0.9.
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(steps_[i].fraction, i / 10.0, 1e-9) << i;
        const std::string expected =
            i < 4 ? "Desactivando: Ajuste d" + std::to_string(i) : "Aplicando: Ajuste e" + std::to_string(i - 4);
        EXPECT_EQ(steps_[i].text, expected);
    }
    EXPECT_EQ(restorePoints_, 0) << "no high-risk tweak";
    ASSERT_EQ(r.Results.size(), 10u);
    EXPECT_EQ(r.Results.front().TweakId, "d0");
    EXPECT_EQ(r.Results[4].TweakId, "e0");
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(RegInt("d0"), 0);
    EXPECT_EQ(RegInt("e5"), 1);

    const auto history = Engine::History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], r.Batch);
    EXPECT_EQ(r.Batch["label"], "Optimización manual");
    EXPECT_EQ(Engine::Ids(r.Batch["applied"]), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4", "e5"}));
    EXPECT_EQ(Engine::Ids(r.Batch["reverted"]), (std::vector<std::string>{"d0", "d1", "d2", "d3"}));
}

TEST_F(ApplyWorkTest, AHighRiskTweakGetsARestorePointBeforeAnyChange) {
    for (const char* id : {"risky", "flagged"}) {
        SCOPED_TRACE(id);
        steps_.clear();
        restorePoints_ = 0;
        // Without this the second pass would find the values of e0 and risky from the first, and
        // the service would count 2 instead of 0.
        ClearKey();
        ApplyWork::Work(List({"e0", id}), {}, "Asistente", Recorder(), {});
        EXPECT_EQ(restorePoints_, 1);
        EXPECT_EQ(writtenAtRestorePoint_, 0);
        ASSERT_EQ(steps_.size(), 3u);
        EXPECT_NEAR(steps_[0].fraction, 0.02, 1e-9);
        EXPECT_EQ(steps_[0].text, "Creando punto de restauración…");
        EXPECT_EQ(steps_[1].text, "Aplicando: Ajuste e0");
    }
}

TEST_F(ApplyWorkTest, SwitchingOffARiskyTweakNeverAsksForARestorePoint) {
    ApplyWork::Work({}, List({"risky", "flagged"}), "Deshacer", Recorder(), {});
    EXPECT_EQ(restorePoints_, 0);
    // Needing a reboot does not make a tweak high risk; only the label or the flag does.
    EXPECT_TRUE(ApplyWork::HighRisk(List({"e0", "boot"})).empty());
    EXPECT_EQ(ApplyWork::HighRisk(List({"e0", "risky", "flagged"})).size(), 2u);
}

TEST_F(ApplyWorkTest, AFailedRestorePointStopsTheRunBeforeAnyTweakAndRecordsNoBatch) {
    answer_ = "La Protección del sistema está desactivada.";
    try {
        ApplyWork::Work(List({"e0", "risky"}), List({"d0"}), "Optimización manual", Recorder(), {});
        FAIL() << "no error";
    } catch (const kz::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(),
                     "No se aplicaron los ajustes de riesgo alto: La Protección del sistema está desactivada.");
    }
    // d0 is only being reverted and carries no risk, yet it is untouched too: the restore point
    // comes ahead of the reverts as well as the applies.
    for (const char* id : {"e0", "risky", "d0"}) EXPECT_FALSE(RegInt(id).has_value()) << id;
    EXPECT_TRUE(Engine::History().empty());
    EXPECT_TRUE(kz::State::AppliedIds().empty());
}

TEST_F(ApplyWorkTest, ACancelMidwayFinishesTheTweakInProgressAndRecordsOnlyWhatRan) {
    std::stop_source source;
    auto sink = [&](double f, const std::string& text) {
        steps_.push_back({f, text});
        // The stop is requested from inside the progress call for e1, before e1 has written
        // anything. Work still completes e1 and stops before e2, which leaves d0, e0 and e1: 3
        // results.
        if (text == "Aplicando: Ajuste e1") source.request_stop();
    };
    const ApplyWork::WorkResult r =
        ApplyWork::Work(List({"e0", "e1", "e2", "e3"}), List({"d0"}), "Optimización manual", sink, source.get_token());
    EXPECT_TRUE(r.Cancelled);
    ASSERT_EQ(r.Results.size(), 3u);
    EXPECT_EQ(r.Results[2].TweakId, "e1");
    EXPECT_EQ(RegInt("e1"), 1);
    EXPECT_FALSE(RegInt("e2").has_value());
    EXPECT_EQ(Engine::Ids(r.Batch["applied"]), (std::vector<std::string>{"e0", "e1"}));
    EXPECT_EQ(Engine::Ids(r.Batch["reverted"]), (std::vector<std::string>{"d0"}));
    EXPECT_EQ(kz::State::AppliedIds(), (std::vector<std::string>{"e0", "e1"}));

    const ApplyWork::Completion c = ApplyWork::Complete(r, 5, true);
    // The 3 comes from the results and the 5 from the caller, who passes the size of the whole
    // request (4 applies and 1 revert).
    EXPECT_EQ(c.Message, "Cancelado. Se hicieron 3 de 5 cambios (quedan en Historial). 3 correctos.");
    EXPECT_FALSE(c.OfferTrial) << "no try-out after a cancel";
}

// The state file refuses the history batch after the last change was
// recorded: the toast says so and offers no try-out of a batch that is not
// stored.
TEST_F(ApplyWorkTest, ABatchTheHistoryCannotTakeIsSaidAndNotOfferedForATryOut) {
    int recorded = 0;
    kz::StepHooks::ScopedHook lockOut([&](std::string_view step) {
        // The step fires once for each recorded tweak, so the second time belongs to e1. Locking
        // any earlier would make the record of a tweak fail, not just the batch.
        if (step == kz::StepHooks::kRecorded && ++recorded == 2) kz::test::MakeStateUnwritable();
    });
    const ApplyWork::WorkResult r = ApplyWork::Work(List({"e0", "e1"}), {}, "Optimización manual", {}, {});
    // Undone before the checks read the state again and before later tests need to write it.
    kz::test::MakeStateWritable();
    EXPECT_EQ(RegInt("e1"), 1);
    // A null batch is how Complete learns that nothing was stored; it then adds the not-recorded
    // message and withholds the offer.
    EXPECT_TRUE(r.Batch.is_null());
    EXPECT_TRUE(Engine::History().empty());
    const ApplyWork::Completion c = ApplyWork::Complete(r, 2, true);
    EXPECT_EQ(c.Message, "2 correctos. " + std::string(Engine::kNotRecordedMessage));
    EXPECT_FALSE(c.OfferTrial);
}

// Carries no restart need, so the reboot and session texts below can only come from looking up the
// id in the fixture catalog. The ids used must therefore exist there.
ChangeResult Result(const std::string& id, Outcome status, std::string message = "") {
    return ChangeResult{id, "Ajuste " + id, status, std::move(message)};
}

TEST_F(ApplyWorkTest, CompletionTextsKindsAndTheTryOutOffer) {
    const JsonValue batch = {{"id", "b1"}};
    struct Case {
        const char* name;
        std::vector<ChangeResult> results;
        JsonValue batch;
        bool offered;
        std::string message;
        std::string kind;
        bool trial;
    };
    // The kind is "ok" when every change succeeded, "warn" when only some did and "bad" when none
    // did. At most three failed titles are named, followed by an ellipsis, and only the first
    // failure's message is shown. A reboot outranks a session restart when both are due. A try-out
    // needs the caller's offer, a batch id that is not empty and at least one success.
    const Case cases[] = {
        {"all ok", {Result("e0", Outcome::Ok), Result("e1", Outcome::Ok)}, batch, true, "2 correctos.", "ok", true},
        {"not offered", {Result("e0", Outcome::Ok)}, batch, false, "1 correctos.", "ok", false},
        {"no batch id", {Result("e0", Outcome::Ok)}, JsonValue{{"id", ""}}, true, "1 correctos.", "ok", false},
        {"partial",
         {Result("e0", Outcome::Ok), Result("e1", Outcome::Partial, "Windows aceptó solo una parte del cambio.")},
         batch,
         true,
         "1 correctos, 1 parciales.",
         "warn",
         true},
        {"one failed",
         {Result("e0", Outcome::Ok), Result("f0", Outcome::Failed, "Windows rechazó el cambio.")},
         batch,
         true,
         "1 correctos, 1 rechazados por Windows. No se pudo: Ajuste f0. Windows rechazó el cambio.",
         "warn",
         true},
        {"all failed",
         {Result("f0", Outcome::Failed, "Primero."), Result("f1", Outcome::Failed, "Segundo.")},
         batch,
         true,
         "0 correctos, 2 rechazados por Windows. No se pudo: Ajuste f0, Ajuste f1. Primero.",
         "bad",
         false},
        {"five failed",
         {Result("f0", Outcome::Failed, "M0"), Result("f1", Outcome::Failed, "M1"), Result("f2", Outcome::Failed, "M2"),
          Result("f3", Outcome::Failed, "M3"), Result("f4", Outcome::Failed, "M4")},
         batch,
         true,
         "0 correctos, 5 rechazados por Windows. No se pudo: Ajuste f0, Ajuste f1, Ajuste f2…. M0",
         "bad",
         false},
        {"reboot",
         {Result("boot", Outcome::Ok), Result("logoff", Outcome::Ok)},
         batch,
         true,
         "2 correctos. Reinicia Windows para terminar.",
         "ok",
         true},
        {"session", {Result("logoff", Outcome::Ok)}, batch, true, "1 correctos. Cierra sesión para verlo.", "ok", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyWork::WorkResult r{c.results, c.batch, false, ""};
        const ApplyWork::Completion got = ApplyWork::Complete(r, c.results.size(), c.offered);
        EXPECT_EQ(got.Message, c.message);
        EXPECT_EQ(got.Kind, c.kind);
        EXPECT_EQ(got.OfferTrial, c.trial);
    }
}

TEST_F(ApplyWorkTest, TheTryOutButtonNamesTheMinutesOfThePreference) {
    EXPECT_EQ(ApplyWork::TrialMinutes(), 10);
    kz::App::SetPref("trial_minutes", 30);
    // The preference is read again on each call, so a change takes effect at once; the label below
    // uses only the number it is given.
    EXPECT_EQ(ApplyWork::TrialMinutes(), 30);
    EXPECT_EQ(ApplyWork::TrialButtonLabel(30), "Probar 30 min y deshacer si va peor");
}

TEST(ApplyWorkRules, AllowedUnderEachRiskProfile) {
    struct Case {
        std::string risk;  // the entry's own label ("" gives "Seguro" here)
        std::string profile;
        bool allowed;
    };
    // "risky" allows every label and "advanced" all but Riesgoso. The rows with an unknown,
    // wrongly cased or empty profile give what "safe" would, so a bad setting does not open up
    // riskier tweaks.
    const Case cases[] = {
        {"Riesgoso", "safe", false},  {"Riesgoso", "advanced", false},
        {"Riesgoso", "risky", true},  {"Alto", "safe", false},
        {"Alto", "advanced", true},   {"Alto", "risky", true},
        {"Avanzado", "safe", false},  {"Avanzado", "advanced", true},
        {"Medio", "safe", true},      {"Bajo", "safe", true},
        {"", "safe", true},           {"Alto", "otro", false},
        {"Riesgoso", "RISKY", false}, {"Medio", "", true},
    };
    for (const Case& c : cases) {
        Tweak t;
        t.Sec = "sistema";
        t.Profile = "basic";
        t.Risk = c.risk;
        EXPECT_EQ(ApplyWork::Allowed(t, c.profile), c.allowed) << c.risk << " / " << c.profile;
    }
}

TEST(ApplyWorkRules, ConfirmTitleAndTheAdministratorDecision) {
    EXPECT_EQ(ApplyWork::ConfirmTitle("Optimización manual", 10), "Optimización manual: 10 cambios");
    const Tweak plain = RegTweak("x");
    Tweak hklm = RegTweak("y");
    // Only Apply is replaced; Revert still writes HKCU. The check below passes this tweak in the
    // revert list and expects true, so the apply operations count even when a tweak is being
    // switched off.
    hklm.Apply = kz::ToOperations(JsonValue::array({JsonValue{
        {"k", "reg_set"}, {"hive", "HKLM"}, {"path", "SOFTWARE\\X"}, {"name", "A"}, {"type", "DWORD"}, {"value", 1}}}));
    const Tweak risky = RegTweak("z", "", "Riesgoso");
    EXPECT_FALSE(ApplyWork::NeedsAdmin({&plain}, {}));
    EXPECT_TRUE(ApplyWork::NeedsAdmin({}, {&hklm}));
    EXPECT_TRUE(ApplyWork::NeedsAdmin({&risky}, {})) << "the restore point needs the rights";
    // Its own writes are all HKCU, and switching off asks for no restore point, so nothing is left
    // that needs the rights.
    EXPECT_FALSE(ApplyWork::NeedsAdmin({}, {&risky}));
}

}  // namespace
