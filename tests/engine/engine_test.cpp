// The change engine on a small fixture catalog whose operations write values
// of a test key under HKCU (Wine's registry on the Windows leg, the simulated
// machine's on Linux): single changes and what they record, batches with
// progress and cancellation, restore of everything, summaries and restart
// needs, the history with undo, and the try-out under a hand-driven clock.
// The state document and the log are read back from their files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/engine/engine.h"
#include "core/engine/step_hooks.h"
#include "core/platform/clock.h"
#include "core/platform/registry.h"
#include "core/platform/uptime.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/test_env.h"
#include "tests/support/unwritable_state.h"

namespace {

using kz::ChangeResult;
using kz::Hive;
using kz::JsonValue;
using kz::Outcome;
using kz::Tweak;
namespace Engine = kz::Engine;
namespace Reg = kz::Reg;
namespace Json = kz::Json;
using namespace std::chrono_literals;

const char* const kKey = "Software\\KorvaneTests\\Engine";
// Every value name that a fixture operation writes must be listed here: ClearKey deletes just
// these, and a forgotten one would leak into the next test.
const char* const kValues[] = {"A", "B", "C", "D", "E", "Saved"};

JsonValue SetOp(const std::string& name, int value) {
    return JsonValue{{"k", "reg_set"}, {"hive", "HKCU"},  {"path", kKey},
                     {"name", name},   {"type", "DWORD"}, {"value", value}};
}
// Well formed, but of a kind that cannot be run. It counts as a refused operation, unlike a
// malformed one, which ends the whole run with its own message.
JsonValue UnknownOp() {
    return JsonValue{{"k", "no_such_kind"}};
}

Tweak MakeTweak(std::string id, std::string title, std::string restart, JsonValue apply, JsonValue revert) {
    Tweak t;
    t.Id = std::move(id);
    t.Sec = "sistema";
    t.Title = std::move(title);
    t.Restart = std::move(restart);
    t.Apply = kz::ToOperations(std::move(apply));
    t.Revert = kz::ToOperations(std::move(revert));
    return t;
}

// A tweak that writes 1 to its value when applied and 0 when reverted.
Tweak RegTweak(const std::string& id, const std::string& title, const std::string& value, std::string restart = "") {
    return MakeTweak(id, title, std::move(restart), JsonValue::array({SetOp(value, 1)}),
                     JsonValue::array({SetOp(value, 0)}));
}

// Built once and never changed, so references and addresses into it stay valid for the whole run;
// some tests compare operation lists by address. The order matters as well, because RestoreAll
// follows it.
const std::vector<Tweak>& Fixture() {
    static const std::vector<Tweak> tweaks = [] {
        std::vector<Tweak> v;
        v.push_back(MakeTweak("t_empty", "Lista vacía", "reboot", JsonValue::array(), JsonValue::array()));
        v.push_back(RegTweak("t_a", "Tweak A", "A", "session"));
        v.push_back(RegTweak("t_b", "Tweak B", "B"));
        v.push_back(RegTweak("t_c", "Tweak C", "C", "reboot"));
        v.push_back(RegTweak("t_d", "Tweak D", "D"));
        v.push_back(RegTweak("t_e", "Tweak E", "E"));
        // With every operation refused the outcome is Failed; the "reboot" word is there to show
        // that a failed change does not record it.
        v.push_back(MakeTweak("t_fail", "Todo falla", "reboot", JsonValue::array({UnknownOp(), UnknownOp()}),
                              JsonValue::array({UnknownOp()})));
        // One operation works and one is refused in either direction, which gives Partial both on
        // apply and on revert.
        v.push_back(MakeTweak("t_partial", "Medio cambio", "session", JsonValue::array({SetOp("B", 5), UnknownOp()}),
                              JsonValue::array({SetOp("B", 0), UnknownOp()})));
        // The number 42 is no operation object, so the apply list is malformed after a valid first
        // step. The revert list is malformed from its first element.
        v.push_back(MakeTweak("t_malformed", "Mal formado", "reboot", JsonValue::array({SetOp("C", 9), 42}),
                              JsonValue::array({JsonValue::array()})));
        // This kind keeps the value found before the write, filed under "tid", so that the
        // matching revert can write it back. Both lists must therefore carry the same "tid".
        JsonValue savedApply = JsonValue::array({JsonValue{{"k", "saved_dword_apply"},
                                                           {"tid", "t_saved"},
                                                           {"hive", "HKCU"},
                                                           {"path", kKey},
                                                           {"name", "Saved"},
                                                           {"value", 1}}});
        JsonValue savedRevert = JsonValue::array({JsonValue{
            {"k", "saved_dword_revert"}, {"tid", "t_saved"}, {"hive", "HKCU"}, {"path", kKey}, {"name", "Saved"}}});
        v.push_back(MakeTweak("t_saved", "Con original", "", savedApply, savedRevert));
        return v;
    }();
    return tweaks;
}

// Throws on an unknown id, so a typing error in a test stops that test instead of letting it go on
// with the wrong tweak.
const Tweak& T(const std::string& id) {
    for (const Tweak& t : Fixture())
        if (t.Id == id) return t;
    throw std::runtime_error("tweak de prueba desconocido: " + id);
}

// An absent value and one that is not an integer both give nullopt, which keeps "never written"
// apart from a written 0.
std::optional<long long> RegInt(const std::string& name) {
    auto v = Reg::Get(Hive::CurrentUser, kKey, name);
    if (!v || !std::holds_alternative<std::int64_t>(*v)) return std::nullopt;
    return std::get<std::int64_t>(*v);
}

// Every test starts without a state document, on a clean test key, with the
// fixture catalog, a hand-driven clock, and reads only the log lines it wrote.
class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        // The error_code overload does not throw, so a state file that cannot be removed does not
        // end SetUp with an exception.
        std::filesystem::remove(kz::Paths::StateFile(), ec);
        kz::test::MakeStateWritable();
        ClearKey();
        // The log is shared by the tests and grows; its size at this point marks where the lines
        // of the current test begin.
        logStart_ = kz::test::ReadBytes(kz::Paths::LogFile()).size();
    }
    void TearDown() override {
        // A test may have locked the state file and left early on a failed assertion, so the file
        // is unlocked here whatever happened.
        kz::test::MakeStateWritable();
        ClearKey();
    }
    static void ClearKey() {
        for (const char* n : kValues) Reg::Delete(Hive::CurrentUser, kKey, n);
    }

    // The log written since SetUp, one message per line (time stamps cut).
    std::vector<std::string> LogLines() const {
        std::string text = kz::test::ReadBytes(kz::Paths::LogFile()).substr(logStart_);
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a log this test created
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            // The last line may lack its newline; it then runs to the end of the text, and the
            // step past it ends the loop.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            // The first "] " closes the time stamp. Later brackets belong to the message, so
            // "Aplicado [ok] Lista vacía" keeps its "[ok]".
            const std::size_t stamp = line.find("] ");
            lines.push_back(line.front() == '[' && stamp != std::string::npos ? line.substr(stamp + 2) : line);
            pos = end + 1;
        }
        return lines;
    }
    // Compares whole messages, so a line with extra text after the expected words does not count
    // as a match.
    bool Logged(const std::string& message) const {
        for (const std::string& l : LogLines())
            if (l == message) return true;
        return false;
    }

    // Reads the same clock that the engine stamps its records with. As it moves only when a test
    // advances it, times can be compared for equality.
    static double Now() { return kz::Clock::UnixSeconds(); }

    kz::ScopedManualClock clock_;
    // Replaces the catalog the engine looks tweaks up in. The second member, the function that
    // runs an operation list, is left empty, so operations really write to the test key.
    Engine::ScopedSeam seam_{Engine::Seam{[]() -> const std::vector<Tweak>& { return Fixture(); }, {}}};
    std::size_t logStart_ = 0;
};

TEST_F(EngineTest, ApplyOfAnEmptyListIsOkAndRecordsTheTweaksRestartWord) {
    const ChangeResult r = Engine::Change(T("t_empty"), true);
    // An empty list has no operation that could be refused, so it counts as a success and as a
    // change.
    EXPECT_EQ(r, (ChangeResult{"t_empty", "Lista vacía", Outcome::Ok, ""}));
    EXPECT_TRUE(r.Changed());

    JsonValue doc = kz::State::Load();
    EXPECT_EQ(doc["t_empty"], true);
    const JsonValue expected = {{"status", "ok"}, {"action", "apply"}, {"when", Now()}, {"restart", "reboot"}};
    // Comparing the dumped text checks the order of the members and the way the time is written,
    // not just the values.
    EXPECT_EQ(doc["_v18_results"]["t_empty"].dump(), expected.dump());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Aplicado [ok] Lista vacía"});
}

TEST_F(EngineTest, RevertOfTheCatalogsTaskManagerTweakIsOkAndClearsItsFlag) {
    Engine::ScopedSeam realCatalog{Engine::Seam{}};
    const Tweak* taskmgr = kz::Catalog::ById("reg_taskmgr");
    ASSERT_NE(taskmgr, nullptr);
    // The precondition of this test: with no revert operations nothing is run, and only the flag
    // and the recorded result can change.
    ASSERT_TRUE(taskmgr->Revert.empty());
    // The flag is set by hand as if the tweak had been applied earlier, so the false read below
    // must have been written by Change.
    kz::State::Update([](JsonValue& d) { d["reg_taskmgr"] = true; });

    const ChangeResult r = Engine::Change(*taskmgr, false);
    EXPECT_EQ(r.Status, Outcome::Ok);
    EXPECT_EQ(r.Message, "");
    EXPECT_EQ(r.Title, taskmgr->Title);
    JsonValue doc = kz::State::Load();
    EXPECT_EQ(doc["reg_taskmgr"], false);
    EXPECT_EQ(doc["_v18_results"]["reg_taskmgr"]["action"], "revert");
    EXPECT_TRUE(Logged("Revertido [ok] " + taskmgr->Title));
}

TEST_F(EngineTest, AFailedChangeKeepsTheFlagAndRecordsNoRestart) {
    // Without a flag, with a flag set by an earlier apply, and on revert.
    struct Case {
        // The flag in the state document before the change; nullopt stands for a tweak that has no
        // flag yet.
        std::optional<bool> before;
        bool apply;
        const char* line;
    };
    const Case cases[] = {
        {std::nullopt, true, "Aplicado [failed] Todo falla"},
        {true, false, "Revertido [failed] Todo falla"},
        {false, true, "Aplicado [failed] Todo falla"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty document, otherwise the result recorded by the previous
        // case could satisfy the checks of this one.
        kz::State::Save(JsonValue::object());
        if (c.before) kz::State::Update([&](JsonValue& d) { d["t_fail"] = *c.before; });

        const ChangeResult r = Engine::Change(T("t_fail"), c.apply);
        EXPECT_EQ(r, (ChangeResult{"t_fail", "Todo falla", Outcome::Failed, std::string(Engine::kRejectedMessage)}));
        // The line above compares with the constant; this one fixes the wording that the user
        // reads.
        EXPECT_EQ(r.Message, "Windows rechazó el cambio (¿faltan permisos de administrador?).");
        EXPECT_FALSE(r.Changed());

        JsonValue doc = kz::State::Load();
        // A failure must not create a flag either: a false that was not there before would also be
        // a change of the document.
        if (c.before)
            EXPECT_EQ(doc["t_fail"], *c.before);
        else
            EXPECT_FALSE(doc.contains("t_fail"));
        const JsonValue& entry = doc["_v18_results"]["t_fail"];
        EXPECT_EQ(entry["status"], "failed");
        EXPECT_EQ(entry["action"], c.apply ? "apply" : "revert");
        // The tweak asks for a reboot, but nothing was changed that would need one.
        EXPECT_EQ(entry["restart"], "");
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
}

TEST_F(EngineTest, APartialChangeCountsAsDoneWithItsOwnMessage) {
    const ChangeResult r = Engine::Change(T("t_partial"), true);
    EXPECT_EQ(
        r, (ChangeResult{"t_partial", "Medio cambio", Outcome::Partial, "Windows aceptó solo una parte del cambio."}));
    EXPECT_TRUE(r.Changed());
    // The first operation wrote its 5 before the second was refused, and it is not taken back.
    EXPECT_EQ(RegInt("B"), 5);
    JsonValue doc = kz::State::Load();
    // Part of the change is in force, so the flag is set; without it a later RestoreAll would pass
    // this tweak by.
    EXPECT_EQ(doc["t_partial"], true);
    EXPECT_EQ(doc["_v18_results"]["t_partial"]["status"], "partial");
    EXPECT_EQ(doc["_v18_results"]["t_partial"]["restart"], "session");
    EXPECT_TRUE(Logged("Aplicado [partial] Medio cambio"));

    // The same rule on the way back: a partial revert clears the flag.
    EXPECT_EQ(Engine::Change(T("t_partial"), false).Status, Outcome::Partial);
    EXPECT_EQ(kz::State::Load()["t_partial"], false);
}

TEST_F(EngineTest, AMalformedOperationFailsWithItsOwnMessageAndKeepsWhatRanBefore) {
    const std::string error(kz::Catalog::kMalformedOperationMessage);
    const ChangeResult r = Engine::Change(T("t_malformed"), true);
    EXPECT_EQ(r, (ChangeResult{"t_malformed", "Mal formado", Outcome::Failed, error}));
    EXPECT_EQ(RegInt("C"), 9);  // the operation before the bad one stays done
    JsonValue doc = kz::State::Load();
    // Although one value was written, the outcome is Failed, so the tweak does not count as
    // applied.
    EXPECT_FALSE(doc.contains("t_malformed"));
    EXPECT_EQ(doc["_v18_results"]["t_malformed"]["restart"], "");
    // A malformed operation puts its message into the log line after a colon. A plain refusal logs
    // only the status and the title.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Aplicado [failed] Mal formado: " + error});
}

TEST_F(EngineTest, EachChangeReplacesTheTweaksLastResult) {
    Engine::Change(T("t_a"), true);
    clock_->Advance(1500ms);
    Engine::Change(T("t_b"), true);
    clock_->Advance(2250ms);
    Engine::Change(T("t_a"), false);

    const auto last = Engine::LastResults();
    // Three changes but two entries: the second change of t_a took the place of its first.
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last.at("t_a"), (kz::LastResult{"ok", "revert", "session", Now()}));
    // t_b was changed 1.5 seconds after the start and t_a again 2.25 seconds later, so the entry
    // of t_b lies 2.25 seconds before Now.
    EXPECT_EQ(last.at("t_b"), (kz::LastResult{"ok", "apply", "", Now() - 2.25}));
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_EQ(kz::State::Load()["t_a"], false);
}

TEST_F(EngineTest, LastResultsReadsTolerantly) {
    kz::State::Update([](JsonValue& d) {
        // One entry has members of the wrong type, the other is no object at all.
        d["_v18_results"] = JsonValue{{"x", {{"status", 3}, {"when", "12.5"}}}, {"y", "texto"}};
    });
    const auto last = Engine::LastResults();
    // A status that is not text reads as empty, while a time given as text is still turned into
    // the number 12.5.
    EXPECT_EQ(last.at("x"), (kz::LastResult{"", "", "", 12.5}));
    // An entry that is no object is not dropped; its id stays in the result with default values.
    EXPECT_EQ(last.at("y"), kz::LastResult{});

    // When the whole container has the wrong type there are no ids to read, so the result is empty
    // rather than an error.
    kz::State::Update([](JsonValue& d) { d["_v18_results"] = JsonValue::array({1}); });
    EXPECT_TRUE(Engine::LastResults().empty());
    // A change puts a new object in place of the broken one.
    Engine::Change(T("t_empty"), true);
    EXPECT_EQ(Engine::LastResults().size(), 1u);
}

TEST_F(EngineTest, ChangeManyRunsInOrderWithProgress) {
    std::vector<std::tuple<int, int, std::string>> calls;
    const auto results =
        Engine::ChangeMany({&T("t_a"), nullptr, &T("t_fail"), &T("t_b")}, true,
                           [&](int i, int n, const std::string& title) { calls.emplace_back(i, n, title); });
    // The null pointer is skipped and left out of the total, and the refused tweak does not stop
    // the one after it.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].TweakId, "t_a");
    EXPECT_EQ(results[1].Status, Outcome::Failed);
    EXPECT_EQ(results[2].TweakId, "t_b");
    // The first number is the position counted from 0 and the second the total of real tweaks: 3,
    // although four pointers were passed.
    const std::vector<std::tuple<int, int, std::string>> expected = {
        {0, 3, "Tweak A"}, {1, 3, "Todo falla"}, {2, 3, "Tweak B"}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(RegInt("A"), 1);
    EXPECT_EQ(RegInt("B"), 1);

    EXPECT_TRUE(Engine::ChangeMany({}, true).empty());
}

TEST_F(EngineTest, ACancelledBatchRecordsOnlyWhatRan) {
    std::vector<const kz::OperationList*> ran;
    // This seam keeps the fixture catalog but notes each list before handing it to the real
    // runner, so the test can count what was really started.
    Engine::ScopedSeam counting{Engine::Seam{[]() -> const std::vector<Tweak>& { return Fixture(); },
                                             [&](const kz::OperationList& ops) {
                                                 ran.push_back(&ops);
                                                 return kz::Catalog::Run(ops);
                                             }}};
    std::stop_source stop;
    int callbacks = 0;
    const auto results = Engine::ChangeMany(
        {&T("t_a"), &T("t_b"), &T("t_c"), &T("t_d"), &T("t_e")}, true,
        [&](int i, int, const std::string&) {
            ++callbacks;
            // Cancels from inside the progress call of the second tweak. That call comes after the
            // token was checked and before the operations run, so this tweak still completes.
            if (i == 1) stop.request_stop();
        },
        stop.get_token());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].TweakId, "t_a");
    EXPECT_EQ(results[1].TweakId, "t_b");  // started before the token was looked at again
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_FALSE(RegInt("C").has_value());  // the third tweak never started

    JsonValue doc = kz::State::Load();
    EXPECT_EQ(doc["t_a"], true);
    EXPECT_EQ(doc["t_b"], true);
    EXPECT_FALSE(doc.contains("t_c"));
    // Tweaks that never started leave no result, not even a failed one.
    EXPECT_EQ(doc["_v18_results"].size(), 2u);

    // The results of a cancelled batch can be recorded like any others, so the history names just
    // the two tweaks that ran.
    const JsonValue batch = Engine::RecordBatch("Optimización manual", results, {});
    EXPECT_EQ(batch["applied"], JsonValue::array({"t_a", "t_b"}));

    // A token cancelled before the start runs nothing.
    EXPECT_TRUE(Engine::ChangeMany({&T("t_c")}, true, {}, stop.get_token()).empty());
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(EngineTest, RestoreAllRevertsTheAppliedCatalogTweaksInCatalogOrder) {
    Engine::ChangeMany({&T("t_c"), &T("t_a")}, true);
    // Three flags that RestoreAll must pass over: an id without a tweak in the catalog, a false,
    // and a text that merely looks like true.
    kz::State::Update([](JsonValue& d) {
        d["not_in_catalog"] = true;
        d["t_b"] = false;
        d["t_d"] = "true";  // only JSON true counts as applied
    });
    std::vector<std::string> titles;
    const auto results = Engine::RestoreAll([&](int, int n, const std::string& t) {
        EXPECT_EQ(n, 2);
        titles.push_back(t);
    });
    ASSERT_EQ(results.size(), 2u);
    // They were applied as t_c, t_a but come back as t_a, t_c, because the fixture lists t_a
    // first.
    EXPECT_EQ(results[0].TweakId, "t_a");
    EXPECT_EQ(results[1].TweakId, "t_c");
    EXPECT_EQ(titles, (std::vector<std::string>{"Tweak A", "Tweak C"}));
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_EQ(RegInt("C"), 0);
    // The flag of an unknown id is left alone: without a tweak there is no revert list to run for
    // it.
    EXPECT_EQ(kz::State::AppliedIds(), std::vector<std::string>{"not_in_catalog"});

    EXPECT_TRUE(Engine::RestoreAll().empty());
}

// Makes a result without running anything, for functions that only look at the id and the status.
// The title is simply the id.
ChangeResult Result(const std::string& id, Outcome status) {
    return ChangeResult{id, id, status, ""};
}

TEST(EngineSummary, CountsAndTone) {
    struct Case {
        std::vector<Outcome> in;
        const char* text;
        const char* tone;
    };
    // The tone is "ok" without refusals or partial changes, "danger" when every change was
    // refused, and "warn" for any mixture. The text names partial and refused changes only when
    // there are some, but gives the count of correct ones even at 0.
    const Case cases[] = {
        {{}, "0 correctos.", "ok"},
        {{Outcome::Ok, Outcome::Ok, Outcome::Ok}, "3 correctos.", "ok"},
        {{Outcome::Failed, Outcome::Failed}, "0 correctos, 2 rechazados por Windows.", "danger"},
        {{Outcome::Ok, Outcome::Failed}, "1 correctos, 1 rechazados por Windows.", "warn"},
        {{Outcome::Ok, Outcome::Partial, Outcome::Failed, Outcome::Ok},
         "2 correctos, 1 parciales, 1 rechazados por Windows.",
         "warn"},
        {{Outcome::Partial}, "0 correctos, 1 parciales.", "warn"},
        {{Outcome::Partial, Outcome::Failed}, "0 correctos, 1 parciales, 1 rechazados por Windows.", "warn"},
    };
    for (const Case& c : cases) {
        std::vector<ChangeResult> results;
        for (Outcome o : c.in) results.push_back(Result("x", o));
        EXPECT_EQ(Engine::Summary(results), (kz::ChangeSummary{c.text, c.tone})) << c.text;
    }
}

TEST_F(EngineTest, RestartNeededFromTheTweaksThatChanged) {
    struct Case {
        std::vector<ChangeResult> in;
        const char* need;
    };
    // The need is looked up in the catalog by id and the strongest one wins: "reboot" over
    // "session" over none. Failed changes add nothing, partial ones count in full, and an id
    // unknown to the catalog is ignored.
    const Case cases[] = {
        {{}, ""},
        {{Result("t_c", Outcome::Failed), Result("t_a", Outcome::Ok)}, "session"},
        {{Result("t_a", Outcome::Ok), Result("t_c", Outcome::Partial)}, "reboot"},
        {{Result("t_b", Outcome::Ok), Result("ghost", Outcome::Ok)}, ""},
        {{Result("t_fail", Outcome::Failed)}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Engine::RestartNeeded(c.in), c.need);
}

// Twelve lower-case hexadecimal digits. The type is tested first because get would throw on a
// value that is not text.
bool IsBatchId(const JsonValue& id) {
    if (!id.is_string() || id.get<std::string>().size() != 12) return false;
    for (char ch : id.get<std::string>())
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

TEST_F(EngineTest, RecordBatchKeepsTheOrderOfMembersAndResults) {
    const JsonValue batch = Engine::RecordBatch(
        "Modo Competitivo",
        {Result("t_a", Outcome::Ok), Result("t_fail", Outcome::Failed), Result("t_b", Outcome::Partial)},
        {Result("t_c", Outcome::Failed), Result("t_d", Outcome::Ok)});
    std::vector<std::string> keys;
    // Insertion order is part of the stored format, so the member names are compared as a sequence
    // and not as a set.
    for (const auto& [k, v] : batch.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "when", "label", "applied", "reverted", "failed"}));
    EXPECT_TRUE(IsBatchId(batch["id"])) << batch["id"];
    EXPECT_EQ(batch["when"], Now());
    EXPECT_EQ(batch["label"], "Modo Competitivo");
    // A partial change belongs to the applied ones, so undoing the batch will revert it too.
    EXPECT_EQ(batch["applied"], JsonValue::array({"t_a", "t_b"}));
    EXPECT_EQ(batch["reverted"], JsonValue::array({"t_d"}));
    // Failures of both lists share one array, those from the apply list first.
    EXPECT_EQ(batch["failed"], JsonValue::array({"t_fail", "t_c"}));

    const auto history = Engine::History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], batch);
}

TEST_F(EngineTest, RecordBatchStoresNothingWhenNothingWasAttempted) {
    // The caller still gets a complete record with an id of its own; it is just not written to the
    // history.
    const JsonValue empty = Engine::RecordBatch("Optimización manual", {}, {});
    EXPECT_TRUE(IsBatchId(empty["id"]));
    EXPECT_EQ(empty["applied"], JsonValue::array());
    EXPECT_FALSE(kz::State::Load().contains("_history"));

    // A refused change was at least attempted, and that is enough for the batch to be stored.
    const JsonValue onlyFailed = Engine::RecordBatch("Optimización manual", {Result("t_fail", Outcome::Failed)}, {});
    EXPECT_NE(onlyFailed["id"], empty["id"]);
    const auto history = Engine::History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["applied"], JsonValue::array());
    EXPECT_EQ(history[0]["reverted"], JsonValue::array());
    EXPECT_EQ(history[0]["failed"], JsonValue::array({"t_fail"}));
}

TEST_F(EngineTest, HistoryKeepsTheNewestFiftyBatches) {
    // A history that is not an array starts anew; elements that are not
    // objects are skipped when read but kept in the count that is trimmed.
    kz::State::Update([](JsonValue& d) { d["_history"] = "roto"; });
    std::vector<std::string> ids;
    // One batch more than the limit: of ids 0 to 50 the oldest is dropped, so the history runs
    // from ids[1] to ids[50].
    for (int i = 0; i < 51; ++i) {
        ids.push_back(Engine::RecordBatch("Lote " + std::to_string(i), {Result("t_a", Outcome::Ok)}, {})["id"]);
    }
    auto history = Engine::History();
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history.front()["id"], ids[1]);
    EXPECT_EQ(history.back()["id"], ids[50]);
    for (const JsonValue& b : history) EXPECT_NE(b["id"], ids[0]);

    // Writing to the document directly bypasses the trimming. It now holds 51 elements, of which
    // the number is skipped when read, leaving 50.
    kz::State::Update([](JsonValue& d) { d["_history"].push_back(7); });
    EXPECT_EQ(Engine::History().size(), 50u);
}

TEST_F(EngineTest, UndoRevertsWhatTheBatchAppliedAndReappliesWhatItReverted) {
    // t_b has to be applied before the batch, so that the batch has something to revert and the
    // undo something to apply again.
    Engine::Change(T("t_b"), true);
    // The two changes are made while the arguments are evaluated, in an order C++ does not fix.
    // They touch different tweaks and values, so the order makes no difference.
    const JsonValue batch =
        Engine::RecordBatch("Optimización manual", {Engine::Change(T("t_a"), true)}, {Engine::Change(T("t_b"), false)});
    // A newer batch, there to show that the undo finds its batch by id and does not simply take
    // the latest.
    const JsonValue other = Engine::RecordBatch("Otro", {Result("t_c", Outcome::Ok)}, {});
    ASSERT_EQ(RegInt("A"), 1);
    ASSERT_EQ(RegInt("B"), 0);

    std::vector<std::tuple<int, int, std::string>> calls;
    const auto results = Engine::UndoBatch(batch["id"].get<std::string>(),
                                           [&](int i, int n, const std::string& t) { calls.emplace_back(i, n, t); });
    ASSERT_EQ(results.size(), 2u);
    // The undo first reverts what the batch had applied and then applies what it had reverted.
    EXPECT_EQ(results[0].TweakId, "t_a");
    EXPECT_EQ(results[1].TweakId, "t_b");
    const std::vector<std::tuple<int, int, std::string>> expected = {{0, 1, "Tweak A"}, {0, 1, "Tweak B"}};
    EXPECT_EQ(calls, expected);  // each half numbers its progress from 0
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_EQ(RegInt("B"), 1);
    EXPECT_EQ(kz::State::AppliedIds(), std::vector<std::string>{"t_b"});

    const auto history = Engine::History();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["undone"], true);
    EXPECT_FALSE(history[1].contains("undone"));  // the undo is no batch of its own either
    EXPECT_EQ(history[1]["id"], other["id"]);
    // The number in the log covers both halves: one revert and one apply.
    EXPECT_EQ(LogLines().back(), "Bloque deshecho: Optimización manual (2 cambios)");
}

TEST_F(EngineTest, UndoSkipsWhatTheUserChangedMeanwhile) {
    Engine::Change(T("t_b"), true);
    const JsonValue batch =
        Engine::RecordBatch("Optimización manual", {Engine::Change(T("t_a"), true)}, {Engine::Change(T("t_b"), false)});
    // The flag of t_a is now false, so the undo no longer finds it applied and leaves it out.
    Engine::Change(T("t_a"), false);  // reverted by hand

    const auto results = Engine::UndoBatch(batch["id"].get<std::string>());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (ChangeResult{"t_b", "Tweak B", Outcome::Ok, ""}));
    EXPECT_EQ(LogLines().back(), "Bloque deshecho: Optimización manual (1 cambios)");
    // The batch is marked as undone although only one of its two tweaks had to be changed.
    EXPECT_EQ(Engine::History()[0]["undone"], true);
}

TEST_F(EngineTest, UndoPutsBackTheUsersOwnValues) {
    // The user had 7 before the batch; undoing it must bring 7 back, and a
    // tweak named twice must not be reverted twice (the second revert would
    // find no saved original).
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kKey, "Saved", kz::RegKind::Dword, JsonValue(7)));
    const ChangeResult applied = Engine::Change(T("t_saved"), true);
    ASSERT_EQ(applied.Status, Outcome::Ok);
    ASSERT_EQ(RegInt("Saved"), 1);
    // The same result is passed twice, so the batch names t_saved two times next to t_a; the undo
    // must still return two results, not three.
    const JsonValue batch =
        Engine::RecordBatch("Optimización manual", {applied, applied, Engine::Change(T("t_a"), true)}, {});

    const auto results = Engine::UndoBatch(batch["id"].get<std::string>());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].TweakId, "t_saved");
    EXPECT_EQ(results[0].Status, Outcome::Ok);
    EXPECT_EQ(results[1].TweakId, "t_a");
    // A plain revert to a fixed value could not give 7; it comes from the original that was kept
    // when the tweak was applied.
    EXPECT_EQ(RegInt("Saved"), 7);
    EXPECT_EQ(RegInt("A"), 0);
}

TEST_F(EngineTest, UndoOfAnUnknownBatchDoesNothing) {
    const JsonValue batch = Engine::RecordBatch("Optimización manual", {Engine::Change(T("t_a"), true)}, {});
    // The whole document and the number of log lines are kept, so any write at all by the calls
    // below would show up.
    const std::string before = kz::State::Load().dump();
    const std::size_t lines = LogLines().size();

    EXPECT_TRUE(Engine::UndoBatch("000000000000").empty());
    // The first 11 of the 12 characters: an id must match in full, a prefix finds nothing.
    EXPECT_TRUE(Engine::UndoBatch(batch["id"].get<std::string>().substr(0, 11)).empty());
    EXPECT_EQ(kz::State::Load().dump(), before);
    EXPECT_EQ(LogLines().size(), lines);
    EXPECT_EQ(RegInt("A"), 1);
}

TEST(EngineIds, NonEmptyTextsOfAnArray) {
    // Empty text and null are dropped, while other values become their JSON text, so 5 turns into
    // "5" and the object into {"x":1}.
    EXPECT_EQ(Engine::Ids(JsonValue::parse(R"(["a", "", null, 5, true, {"x": 1}, "b"])")),
              (std::vector<std::string>{"a", "5", "true", "{\"x\":1}", "b"}));
    // Anything but an array gives an empty list, even an object or a text that contains a usable
    // id.
    EXPECT_TRUE(Engine::Ids(JsonValue::parse(R"({"a": "b"})")).empty());
    EXPECT_TRUE(Engine::Ids(JsonValue("a")).empty());
    EXPECT_TRUE(Engine::Ids(JsonValue()).empty());
}

TEST_F(EngineTest, TrialDeadlineAndExpiry) {
    const JsonValue batch = Engine::RecordBatch("Optimización manual", {Engine::Change(T("t_a"), true)}, {});
    struct Case {
        int minutes;
        double seconds;
    };
    // One minute is the shortest try-out: 0 and -3 both give 60 seconds, while 2 gives 120. Each
    // round simply replaces the try-out of the round before.
    for (const Case c : {Case{0, 60}, Case{1, 60}, Case{-3, 60}, Case{2, 120}, Case{10, 600}}) {
        const double start = Now();
        const JsonValue trial = Engine::StartTrial(batch, c.minutes);
        EXPECT_EQ(
            trial.dump(),
            (JsonValue{{"batch_id", batch["id"]}, {"deadline", start + c.seconds}, {"label", "Optimización manual"}})
                .dump());
        EXPECT_EQ(kz::State::Load()["_trial"], trial);
        EXPECT_EQ(Engine::CurrentTrial(), trial);
        // The log states the minutes as they were asked for, not the raised value, so the case
        // with 0 is logged as "(0 min)".
        EXPECT_EQ(LogLines().back(), "Prueba iniciada: Optimización manual (" + std::to_string(c.minutes) + " min)");

        // Stops one millisecond short of the deadline, for 60 seconds after 59999 ms. The next
        // millisecond lands exactly on it, and that already counts as expired.
        clock_->Advance(std::chrono::milliseconds(static_cast<long long>(c.seconds * 1000) - 1));
        EXPECT_FALSE(Engine::TrialExpired()) << c.minutes;
        clock_->Advance(1ms);
        EXPECT_TRUE(Engine::TrialExpired()) << c.minutes;
    }
}

TEST_F(EngineTest, ATrialWithoutABatchIdIsNoTrial) {
    // An empty id, an id that is a number, and a record that is no object. The deadline of 0 lies
    // far in the past, so it is the missing id that keeps these from counting as expired.
    for (const JsonValue& record : {JsonValue{{"batch_id", ""}, {"deadline", 0}, {"label", "x"}},
                                    JsonValue{{"batch_id", 5}, {"deadline", 0}}, JsonValue::array({1})}) {
        kz::State::Update([&](JsonValue& d) { d["_trial"] = record; });
        const std::size_t lines = LogLines().size();
        EXPECT_FALSE(Engine::CurrentTrial().has_value());
        EXPECT_FALSE(Engine::TrialExpired());
        EXPECT_TRUE(Engine::RollbackTrial().empty());
        // A record that is not recognised is left in the document as it is, and the rollback does
        // not log anything for it.
        EXPECT_EQ(kz::State::Load()["_trial"], record);
        EXPECT_EQ(LogLines().size(), lines);
    }
    // A record without a deadline has expired.
    kz::State::Update([](JsonValue& d) { d["_trial"] = JsonValue{{"batch_id", "abc"}}; });
    // Without a deadline the try-out could otherwise never end, so it is treated as due at once.
    EXPECT_TRUE(Engine::TrialExpired());
}

TEST_F(EngineTest, AnExpiredTrialIsRolledBack) {
    const JsonValue batch = Engine::RecordBatch("Modo Competitivo", {Engine::Change(T("t_a"), true)}, {});
    Engine::StartTrial(batch, 5);
    // Moves exactly to the deadline, which is enough for the try-out to be over.
    clock_->Advance(5min);
    ASSERT_TRUE(Engine::TrialExpired());

    const auto results = Engine::RollbackTrial();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (ChangeResult{"t_a", "Tweak A", Outcome::Ok, ""}));
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_FALSE(kz::State::Load().contains("_trial"));
    EXPECT_FALSE(Engine::TrialExpired());
    EXPECT_EQ(Engine::History()[0]["undone"], true);
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    // The rollback undoes the batch first and logs its own line last, so both lines appear in this
    // order.
    EXPECT_EQ(lines[lines.size() - 2], "Bloque deshecho: Modo Competitivo (1 cambios)");
    EXPECT_EQ(lines.back(), "Prueba revertida: Modo Competitivo");

    // The record went with the first rollback, so a second one has nothing to act on.
    EXPECT_TRUE(Engine::RollbackTrial().empty());
}

TEST_F(EngineTest, ATrialWhoseBatchLeftTheHistoryIsStillRemovedAndLogged) {
    const JsonValue batch = Engine::RecordBatch("Viejo", {Engine::Change(T("t_a"), true)}, {});
    Engine::StartTrial(batch, 2);
    // Fifty newer batches fill the history and push the tried-out one out, so its id can no longer
    // be found.
    for (int i = 0; i < 50; ++i) Engine::RecordBatch("Nuevo", {Result("t_b", Outcome::Ok)}, {});

    EXPECT_TRUE(Engine::RollbackTrial().empty());
    // Without the batch nobody knows what to revert, so the change stays. The record of the
    // try-out must still go, or it would come up as expired again and again.
    EXPECT_EQ(RegInt("A"), 1);
    EXPECT_FALSE(kz::State::Load().contains("_trial"));
    EXPECT_EQ(LogLines().back(), "Prueba revertida: Viejo");
}

TEST_F(EngineTest, KeepingATrialLeavesTheBatchAsItIs) {
    const JsonValue batch = Engine::RecordBatch("Optimización manual", {Engine::Change(T("t_a"), true)}, {});
    Engine::StartTrial(batch, 10);
    Engine::KeepTrial();
    EXPECT_FALSE(kz::State::Load().contains("_trial"));
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
    EXPECT_EQ(LogLines().back(), "Prueba confirmada: Optimización manual");
    // Equal to the record first returned: keeping the try-out adds no "undone" mark or anything
    // else to the batch.
    EXPECT_EQ(Engine::History()[0], batch);
    EXPECT_EQ(RegInt("A"), 1);

    // Nothing to confirm: nothing logged.
    const std::size_t lines = LogLines().size();
    Engine::KeepTrial();
    // KeepTrial logs only when there was a try-out to confirm.
    EXPECT_EQ(LogLines().size(), lines);
}

TEST_F(EngineTest, ANewTrialReplacesTheOldOneWithoutRollingItBack) {
    const JsonValue first = Engine::RecordBatch("Primero", {Engine::Change(T("t_a"), true)}, {});
    const JsonValue second = Engine::RecordBatch("Segundo", {Engine::Change(T("t_b"), true)}, {});
    Engine::StartTrial(first, 5);
    Engine::StartTrial(second, 5);
    // There is a single place for the running try-out, so the second start overwrites the first.
    EXPECT_EQ(Engine::CurrentTrial().value()["batch_id"], second["id"]);
    EXPECT_EQ(RegInt("A"), 1);

    const auto results = Engine::RollbackTrial();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].TweakId, "t_b");
    // The first batch is no longer tied to any try-out; its change stays in force as if it had
    // been kept.
    EXPECT_EQ(RegInt("A"), 1);
}

TEST_F(EngineTest, BootTimeIsNowMinusTheTimeSinceStart) {
    // The engine reads the uptime between these two readings, so the boot time must lie between
    // Now minus the later one and Now minus the earlier one. The 0.001 allows for rounding.
    const double before = kz::Uptime::SinceStartMs() / 1000.0;
    const double boot = Engine::BootUnix();
    const double after = kz::Uptime::SinceStartMs() / 1000.0;
    ASSERT_GT(after, 0.0);
    EXPECT_LE(boot, Now() - before + 0.001);
    EXPECT_GE(boot, Now() - after - 0.001);
    clock_->Advance(10s);
    // Only the manual clock jumps by 10 seconds while the uptime goes on in real time, so the
    // result moves by about 10. The tolerance covers the time the test itself takes.
    EXPECT_NEAR(Engine::BootUnix() - boot, 10.0, 1.0);
}

// The background rollback of a try-out and a user's batch never interleave:
// the rollback waits until the batch has finished.
TEST_F(EngineTest, ARollbackWaitsForARunningBatch) {
    const JsonValue batch = Engine::RecordBatch("Prueba", {Engine::Change(T("t_a"), true)}, {});
    Engine::StartTrial(batch, 1);

    std::mutex lock;
    std::vector<const kz::OperationList*> events;  // the lists the engine ran, by identity
    std::atomic<bool> batchStarted{false};
    std::atomic<bool> release{false};
    Engine::ScopedSeam slow{Engine::Seam{[]() -> const std::vector<Tweak>& { return Fixture(); },
                                         [&](const kz::OperationList& ops) {
                                             {
                                                 // The lock covers the list of events alone and is
                                                 // released before the wait below, so another thread
                                                 // could still add its entry and an interleaving
                                                 // would be seen.
                                                 std::lock_guard g(lock);
                                                 events.push_back(&ops);
                                             }
                                             // The exchange returns false only for the first list,
                                             // so the batch is held inside its first tweak and
                                             // later lists run straight through.
                                             if (!batchStarted.exchange(true)) {
                                                 while (!release) std::this_thread::sleep_for(1ms);
                                             }
                                             return kz::Catalog::Run(ops);
                                         }}};
    std::thread user([&] { Engine::ChangeMany({&T("t_c"), &T("t_d")}, true); });
    while (!batchStarted) std::this_thread::sleep_for(1ms);
    // Started only after the batch is known to be inside its first tweak, so the rollback is sure
    // to meet a running batch.
    std::thread rollback([&] { Engine::RollbackTrial(); });
    std::this_thread::sleep_for(100ms);  // room for the rollback to cut in, were it not held back
    release = true;
    // Both threads are joined before the events are read, so no lock is needed from here on.
    user.join();
    rollback.join();

    // The revert comes after both applies. It must not slip in between the two tweaks either, so
    // the batch is held back from it as a whole.
    const std::vector<const kz::OperationList*> expected = {&T("t_c").Apply, &T("t_d").Apply, &T("t_a").Revert};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_EQ(RegInt("D"), 1);
}

// A rollback started for an expired try-out, held before the engine lock
// until the user starts a new try-out, rolls back nothing.
TEST_F(EngineTest, ARollbackForAnExpiredTrialLeavesANewerOneAlone) {
    const JsonValue first = Engine::RecordBatch("Primera", {Engine::Change(T("t_a"), true)}, {});
    Engine::StartTrial(first, 1);
    clock_->Advance(2min);
    // The id is taken while the first try-out is the current one; passing it to the rollback later
    // ties that call to this try-out and no other.
    const std::optional<std::string> expired = Engine::ExpiredTrialId();
    ASSERT_EQ(expired, Json::Str(first, "id"));

    std::atomic<bool> waiting{false}, release{false};
    // The hook runs on the rollback's thread and is called for other steps too, so it returns at
    // once unless the step is the one awaited.
    kz::StepHooks::ScopedHook hold([&](std::string_view step) {
        if (step != kz::StepHooks::kRollbackWaiting) return;
        waiting = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    // Filled with one dummy element, so that an empty list afterwards can only come from the
    // return value of RollbackTrial.
    std::vector<ChangeResult> rolledBack{ChangeResult{}};
    std::thread rollback([&] { rolledBack = Engine::RollbackTrial({}, expired); });
    while (!waiting) std::this_thread::sleep_for(1ms);
    // These calls go through while the rollback is held, which they could not if it already had
    // the engine lock.
    const JsonValue second = Engine::RecordBatch("Segunda", {Engine::Change(T("t_b"), true)}, {});
    Engine::StartTrial(second, 5);
    release = true;
    rollback.join();

    EXPECT_TRUE(rolledBack.empty());
    EXPECT_EQ(RegInt("A"), 1);
    EXPECT_EQ(RegInt("B"), 1);
    ASSERT_TRUE(Engine::CurrentTrial());
    // The newer try-out is still the current one: its id differs from the expected one, so the
    // rollback left its record in place.
    EXPECT_EQ(Json::Str(*Engine::CurrentTrial(), "batch_id"), Json::Str(second, "id"));
    // A keep that came first makes the late rollback a no-op too.
    clock_->Advance(6min);
    // Six minutes are past the five of the second try-out, so this is now its id.
    const std::optional<std::string> again = Engine::ExpiredTrialId();
    // An expired try-out can still be kept as long as no rollback has dealt with it.
    EXPECT_TRUE(Engine::KeepTrial());
    EXPECT_TRUE(Engine::RollbackTrial({}, again).empty());
    EXPECT_EQ(RegInt("B"), 1);
}

// A keep pressed while the rollback runs waits for it and says it came too late.
TEST_F(EngineTest, AKeepDuringARollbackComesTooLate) {
    const JsonValue batch = Engine::RecordBatch("Prueba", {Engine::Change(T("t_a"), true)}, {});
    Engine::StartTrial(batch, 1);
    std::atomic<bool> undoing{false}, release{false};
    Engine::ScopedSeam slow{Engine::Seam{[]() -> const std::vector<Tweak>& { return Fixture(); },
                                         [&](const kz::OperationList& ops) {
                                             // Set from inside the revert, so the main thread
                                             // knows that the rollback already holds the engine
                                             // when the keep is started.
                                             undoing = true;
                                             while (!release) std::this_thread::sleep_for(1ms);
                                             return kz::Catalog::Run(ops);
                                         }}};
    std::thread rollback([&] { Engine::RollbackTrial(); });
    while (!undoing) std::this_thread::sleep_for(1ms);
    std::atomic<bool> keepReturned{false};
    // Starts as true, so the false expected at the end must have come from KeepTrial.
    bool kept = true;
    std::thread keep([&] {
        kept = Engine::KeepTrial();
        keepReturned = true;
    });
    std::this_thread::sleep_for(50ms);
    // The flag is set only after KeepTrial returns; still false after 50 ms, it shows that the
    // call is waiting.
    EXPECT_FALSE(keepReturned);  // held by the running rollback
    release = true;
    rollback.join();
    keep.join();
    // By the time the keep gets its turn the record is gone, so it reports that nothing was kept.
    EXPECT_FALSE(kept);
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_FALSE(Engine::CurrentTrial());
    EXPECT_FALSE(Logged("Prueba confirmada: Prueba"));
}

// Records the state file cannot take: a batch or a try-out that was never
// stored is not reported as one (a try-out never stored would never roll back).
TEST_F(EngineTest, ABatchOrATryOutTheStateCannotTakeIsNotReportedAsStored) {
    const ChangeResult applied = Engine::Change(T("t_a"), true);
    std::string error;
    {
        // The state file is unwritable only inside this block, so the checks after it can read and
        // write the document again.
        kz::test::UnwritableState unwritable;
        // A null record tells the caller that nothing was stored; the reason is put into the text
        // passed by pointer.
        EXPECT_TRUE(Engine::RecordBatch("Lote perdido", {applied}, {}, &error).is_null());
    }
    EXPECT_EQ(error, Engine::kNotRecordedMessage);
    EXPECT_TRUE(Engine::History().empty());
    // The change was made and its flag saved before the file was locked; only the batch, and with
    // it the undo from the history, is missing.
    EXPECT_EQ(RegInt("A"), 1) << "the change itself stands, recorded with its flag";
    EXPECT_EQ(kz::State::AppliedIds(), std::vector<std::string>{"t_a"});

    // The same call succeeds once the file can be written, giving the try-out below a batch that
    // really is stored.
    const JsonValue batch = Engine::RecordBatch("Lote", {applied}, {});
    // Cleared so that the message checked below must come from StartTrial and not from the earlier
    // failure.
    error.clear();
    {
        kz::test::UnwritableState unwritable;
        EXPECT_TRUE(Engine::StartTrial(batch, 5, &error).is_null());
    }
    EXPECT_EQ(error, Engine::kNotRecordedMessage);
    // The try-out was refused as a whole: no record is left that could later count as running or
    // expired.
    EXPECT_FALSE(Engine::CurrentTrial());
    EXPECT_TRUE(Logged("Prueba no iniciada: no se pudo guardar «Lote» en el archivo de estado."));
    EXPECT_FALSE(Logged("Prueba iniciada: Lote (5 min)"));
}

// The state file turns unwritable once the undo's changes are recorded: the
// undo stands and says so, and a rollback whose record stays behind does not
// run again (here it would apply again what the user reverted meanwhile).
TEST_F(EngineTest, AnUndoOrRollbackWhoseRecordCannotBeWrittenStandsAndIsNotRepeated) {
    Engine::Change(T("t_b"), true);
    const JsonValue batch =
        Engine::RecordBatch("Optimización manual", {Engine::Change(T("t_a"), true)}, {Engine::Change(T("t_b"), false)});
    Engine::StartTrial(batch, 1);
    int recorded = 0;
    kz::StepHooks::ScopedHook lockOut([&](std::string_view step) {
        // Counting starts here, after the changes that built the batch. The first record is the
        // revert of t_a and the second the apply of t_b, so the file locks just before the batch
        // is marked and the try-out removed.
        if (step == kz::StepHooks::kRecorded && ++recorded == 2) kz::test::MakeStateUnwritable();
    });

    std::string error;
    const std::vector<ChangeResult> rolledBack = Engine::RollbackTrial({}, {}, &error);
    ASSERT_EQ(rolledBack.size(), 2u);
    // Both changes were recorded before the lock, so they count as done in spite of the error.
    EXPECT_TRUE(rolledBack[0].Changed() && rolledBack[1].Changed());
    EXPECT_EQ(RegInt("A"), 0);
    EXPECT_EQ(RegInt("B"), 1);
    EXPECT_EQ(error, Engine::kNotRecordedMessage);
    EXPECT_TRUE(Engine::CurrentTrial()) << "the stale record is still there";
    // The mark could not be written either, so the history still shows the batch as not undone, as
    // the log line below says.
    EXPECT_FALSE(Engine::History()[0].contains("undone"));
    const std::string id = Json::Str(batch, "id");
    EXPECT_TRUE(Logged("Historial: no se pudo marcar como deshecho el bloque " + id +
                       " en el archivo de estado; el historial lo muestra aún sin deshacer."));
    EXPECT_TRUE(Logged("Prueba revertida: Optimización manual; no se pudo quitar su registro (_trial, bloque " + id +
                       ") del archivo de estado: queda desactualizado y no se vuelve a deshacer."));

    kz::test::MakeStateWritable();
    // This makes t_b look like something the batch reverted and the undo should apply. A second
    // run of the rollback would set B to 1 again.
    Engine::Change(T("t_b"), false);  // the user's own revert, after the rollback
    error.clear();
    // The rollback already carried out is remembered, so this call changes nothing and, with the
    // file writable again, reports no error.
    EXPECT_TRUE(Engine::RollbackTrial({}, {}, &error).empty());
    EXPECT_EQ(RegInt("B"), 0) << "nothing is applied again";
    EXPECT_EQ(error, "");
    // The leftover record no longer counts as a running try-out after this call.
    EXPECT_FALSE(Engine::CurrentTrial());
}

}  // namespace
