// The history page's and modes page's rules as plain functions: items,
// labels, which undo buttons show, the try-out minutes, the detail lines of a
// switch and the toasts that report it.
#include <gtest/gtest.h>

#include "core/engine/modes.h"
#include "ui/pages/optimization/history_model.h"
#include "ui/pages/optimization/modes_rules.h"

namespace kz {
namespace {

// Each record gets the same id and time, so tests that need to tell them apart overwrite the id.
// Some callers pass {} for a list, which is a default-constructed JsonValue and not an empty
// array; the model has to read both as no entries.
JsonValue Record(JsonValue applied, JsonValue reverted, JsonValue failed, bool undone = false) {
    JsonValue r{{"id", "b1"},
                {"when", 1700000000},
                {"label", "Optimización manual"},
                {"applied", std::move(applied)},
                {"reverted", std::move(reverted)},
                {"failed", std::move(failed)}};
    // Added only when true, so the other records also cover the missing key, which must read as
    // not undone.
    if (undone) r["undone"] = true;
    return r;
}

// Plays the catalog lookup: each id exists except "gone", which stands for a tweak that was
// removed after the record was written.
bool Known(std::string_view id) {
    return id != "gone";
}

TEST(HistoryModel, BatchStatusAndSummary) {
    struct Case {
        JsonValue record;
        std::string status;
        std::string summary;
        int count;
    };
    // Status, summary and count follow different rules. A failure gives "warn", but an undone
    // batch is "info" even with failures. The count is of distinct ids, so "a" both applied and
    // failed gives 1, while the summary still names one activation and one failure. A record with
    // no lists at all is "ok" with zeros.
    const Case cases[] = {
        {Record({"a", "b"}, {"c"}, JsonValue::array()), "ok", "2 activados · 1 desactivados", 3},
        {Record({"a"}, JsonValue::array(), {"x"}), "warn", "1 activados · 0 desactivados · 1 fallaron", 2},
        {Record({"a"}, JsonValue::array(), {"x"}, true), "info",
         "1 activados · 0 desactivados · 1 fallaron · bloque deshecho", 2},
        // A failed id that also took is counted once in the header, but the summary counts the array.
        {Record({"a"}, JsonValue::array(), {"a"}), "warn", "1 activados · 0 desactivados · 1 fallaron", 1},
        {JsonValue{{"id", "b2"}}, "ok", "0 activados · 0 desactivados", 0},
    };
    for (const Case& c : cases) {
        const HistoryModel::Batch b = HistoryModel::FromRecord(c.record, {}, Known);
        EXPECT_EQ(b.Status, c.status) << c.record.dump();
        EXPECT_EQ(b.Summary, c.summary) << c.record.dump();
        EXPECT_EQ(b.Count, c.count) << c.record.dump();
    }
}

TEST(HistoryModel, ItemsLabelsAndUndoButtons) {
    // a: applied and still applied; b: applied, later switched off elsewhere;
    // c: reverted, still off; d: reverted, switched on again since;
    // a also failed (listed once, as applied); x failed only; gone is not in the catalog.
    const JsonValue record = Record({"a", "b", "gone"}, {"c", "d"}, {"a", "x"});
    // The second argument is the set of tweaks that are on right now. An item can be undone only
    // while its recorded direction still matches that set: "a" was switched on and is on, "c" was
    // switched off and is off. "b" and "d" have changed since, so undoing them would have nothing
    // to reverse.
    const HistoryModel::Batch b = HistoryModel::FromRecord(record, {"a", "d"}, Known);
    struct Row {
        std::string id;
        bool on;
        std::string label;
        std::string tone;
        bool undoable;
    };
    // Seven recorded entries become five rows: "gone" is dropped, and the failure of "a" is
    // absorbed by its applied row. Order is applied, reverted, then failed.
    const std::vector<Row> expected = {
        {"a", true, "Activado", "good", true},      {"b", true, "Activado", "good", false},
        {"c", false, "Desactivado", "text2", true}, {"d", false, "Desactivado", "text2", false},
        {"x", false, "Falló", "bad", false},
    };
    // An ASSERT, because the loop indexes b.Items by the expected size and would read past the end
    // of a shorter list.
    ASSERT_EQ(b.Items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const HistoryModel::Item& item = b.Items[i];
        EXPECT_EQ(item.Id, expected[i].id);
        EXPECT_EQ(item.On, expected[i].on) << item.Id;
        EXPECT_EQ(item.Label, expected[i].label) << item.Id;
        EXPECT_EQ(item.Tone, expected[i].tone) << item.Id;
        EXPECT_EQ(item.Undoable, expected[i].undoable) << item.Id;
    }
}

TEST(HistoryModel, UndoneBatchItemsStillOfferUndoWhereTheStateMatches) {
    // The batch is marked undone, yet "a" is on again. Only the present state decides the button,
    // so "a" offers it and "b" doesn't.
    const HistoryModel::Batch b = HistoryModel::FromRecord(Record({"a", "b"}, {}, {}, true), {"a"}, Known);
    EXPECT_TRUE(b.Undone);
    ASSERT_EQ(b.Items.size(), 2u);
    EXPECT_TRUE(b.Items[0].Undoable);
    EXPECT_FALSE(b.Items[1].Undoable);
}

TEST(HistoryModel, NewestFirstAndMalformedRecordsAreHarmless) {
    JsonValue older = Record({"a"}, {}, {});
    older["id"] = "old";
    JsonValue newer = Record({}, {"a"}, {});
    newer["id"] = "new";
    // Wrong types in several places: a string where a list belongs counts as no entries, and a
    // text time becomes 0. Of the three mixed entries in failed, the summary counts two.
    const JsonValue odd{{"id", "odd"}, {"applied", "not an array"}, {"failed", {1, nullptr, "x"}}, {"when", "x"}};
    const auto batches = HistoryModel::Batches({older, newer, odd}, {}, Known);
    ASSERT_EQ(batches.size(), 3u);
    // Order comes from the position in the input, reversed, not from the time. The odd record has
    // time 0 and the other two share one time, yet the last one passed in still comes first.
    EXPECT_EQ(batches[0].Id, "odd");
    EXPECT_EQ(batches[0].When, 0);
    EXPECT_EQ(batches[0].Summary, "0 activados · 0 desactivados · 2 fallaron");
    EXPECT_EQ(batches[1].Id, "new");
    EXPECT_EQ(batches[2].Id, "old");
}

TEST(HistoryModel, TrialMinutesRoundHalvesAwayFromZeroAndNeverGoBelowZero) {
    const double now = 1'000'000;
    // Seconds left, divided by 60 and rounded: 90 is 1.5 and gives 2, 89 gives 1, 30 is 0.5 and
    // gives 1, 29 gives 0. The 30 second case separates this from rounding halves to even, which
    // would give 0. A deadline already past gives 0, not a negative number.
    const std::pair<double, long long> cases[] = {
        {now + 90, 2}, {now + 89, 1}, {now + 29, 0}, {now + 30, 1}, {now + 600, 10}, {now - 5, 0},
    };
    for (const auto& [deadline, minutes] : cases)
        EXPECT_EQ(HistoryModel::TrialMinutesLeft(deadline, now), minutes) << deadline - now;
    // 1e300 seconds doesn't fit in a long long, and converting such a double is undefined
    // behaviour in C++, so the value has to be limited before the conversion.
    EXPECT_GT(HistoryModel::TrialMinutesLeft(1e300, now), 0) << "a hand-edited far deadline stays a positive count";
    EXPECT_EQ(HistoryModel::TrialLine(2), "Se deshace solo en 2 minutos si no lo confirmas.");
}

// ---- Modes ----

std::optional<std::string> RestartOf(std::string_view id) {
    // Keeps two cases apart: nullopt is an id the catalog doesn't have, while an empty string is a
    // known tweak that needs no restart. Ids beginning with "r" need a reboot.
    if (id == "gone") return std::nullopt;
    return std::string(id.starts_with("r") ? "reboot" : "");
}

TEST(ModesRules, DetailLinesOfEachMode) {
    const UsageMode& normal = *Modes::ById("normal");
    EXPECT_EQ(ModesRules::DetailLines(normal, {}, {}, RestartOf),
              (std::vector<std::string>{
                  "Se deshacen los ajustes que activaron los modos y vuelve tu plan de energía original.",
                  "Plan de energía original."}));

    const UsageMode& competitive = *Modes::ById("competitive");
    // Of the three tweaks in the mode, "a" is already on, which leaves 2 new ones. The restart
    // line comes from "r1", which is among the new ones.
    EXPECT_EQ(ModesRules::DetailLines(competitive, {"a", "b", "r1"}, {"a"}, RestartOf),
              (std::vector<std::string>{"2 ajustes nuevos (de 3 del modo); el resto ya los tienes.",
                                        "Plan de alto rendimiento.",
                                        "Temporizador de Windows a 0,5 ms mientras KORVANE esté abierto.",
                                        "Navegadores y launchers en segundo plano en modo eficiencia (EcoQoS).",
                                        "Windows Update en pausa hasta que cambies de modo.",
                                        "Algunos ajustes necesitan reiniciar Windows para notarse."}));

    // Everything already applied: 0 new, and an applied reboot tweak asks for nothing.
    const UsageMode& gaming = *Modes::ById("gaming");
    // "r1" needs a reboot but is already applied. Only tweaks the switch would newly turn on may
    // add the restart line.
    const auto lines = ModesRules::DetailLines(gaming, {"a", "r1"}, {"a", "r1"}, RestartOf);
    EXPECT_EQ(lines.front(), "0 ajustes nuevos (de 2 del modo); el resto ya los tienes.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Algunos ajustes necesitan reiniciar Windows para notarse."), 0);
    // A reboot id the catalog no longer has asks for nothing either.
    const auto unknown = ModesRules::DetailLines(gaming, {"gone"}, {}, [](std::string_view) { return std::nullopt; });
    // With the timer line last, no restart line was added after it. The check goes through back()
    // because the restart line would come at the end.
    EXPECT_EQ(unknown.back(), "Temporizador de Windows a 0,5 ms mientras KORVANE esté abierto.");

    const UsageMode& focus = *Modes::ById("focus");
    EXPECT_EQ(ModesRules::DetailLines(focus, {}, {}, RestartOf).back(), "Notificaciones emergentes en silencio.");
}

TEST(ModesRules, PlanLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"ultimate", "Plan de energía «Máximo rendimiento»."},
        {"high", "Plan de alto rendimiento."},
        {"balanced", "Plan equilibrado."},
        {"saver_or_balanced", "Plan equilibrado (con batería: ahorro de energía)."},
        {"original", "Plan de energía original."},
        {"", "Plan de energía original."},
        {"turbo", "Plan de energía original."},
    };
    // The empty name and "turbo" show the fallback: a plan that isn't recognised is described as
    // the original one.
    for (const auto& [plan, line] : cases) EXPECT_EQ(ModesRules::PlanLine(plan), line) << plan;
}

// Uses the id as the title too, and gives a message to each outcome other than Ok, as a refused
// change would have.
ChangeResult Result(const char* id, Outcome status) {
    return ChangeResult{id, id, status, status == Outcome::Ok ? "" : "no"};
}

TEST(ModesRules, SwitchToasts) {
    Modes::ModeReport none;
    none.Lines = {"Plan de alto rendimiento activo"};
    // The trailing space is part of the expected text: each piece is followed by a full stop and a
    // space, and with no results there is no summary to follow it.
    EXPECT_EQ(ModesRules::SwitchToasts("Gaming", none),
              (std::vector<ModesRules::Toast>{{"Modo Gaming activo. Plan de alto rendimiento activo. ", "ok"}}));

    Modes::ModeReport empty;
    EXPECT_EQ(ModesRules::SwitchToasts("Normal", empty)[0].Text, "Modo Normal activo. ");

    Modes::ModeReport mixed;
    mixed.Lines = {"2 ajustes activados", "Notificaciones en silencio"};
    mixed.Results = {Result("a", Outcome::Ok), Result("b", Outcome::Failed), Result("c", Outcome::Ok)};
    mixed.Restart = "reboot";
    const auto toasts = ModesRules::SwitchToasts("Enfoque", mixed);
    ASSERT_EQ(toasts.size(), 2u);
    // The tail is taken from Engine::Summary instead of being written out, so rewording the
    // summary doesn't break this line. The next check makes sure that the refusal is really
    // mentioned.
    EXPECT_EQ(toasts[0].Text, "Modo Enfoque activo. 2 ajustes activados. Notificaciones en silencio. " +
                                  Engine::Summary(mixed.Results).Text);
    EXPECT_NE(toasts[0].Text.find("rechazados"), std::string::npos) << toasts[0].Text;
    EXPECT_EQ(toasts[0].Kind, "warn");
    // The restart notice is a toast of its own, so it doesn't get lost behind the long first
    // message.
    EXPECT_EQ(toasts[1],
              (ModesRules::Toast{"Reinicia Windows para que los ajustes del kernel y del temporizador hagan efecto.",
                                 "warn"}));
}

TEST(ModesRules, UndoAndRestoreToastsWarnWhenWindowsRefused) {
    const std::vector<ChangeResult> fine{Result("a", Outcome::Ok)};
    const std::vector<ChangeResult> partial{Result("a", Outcome::Ok), Result("b", Outcome::Partial)};
    EXPECT_EQ(ModesRules::UndoToast(fine), (ModesRules::Toast{Engine::Summary(fine).Text, "ok"}));
    // Partial counts as a refusal here: one such result among successes is enough to turn the
    // toast into a warning.
    EXPECT_EQ(ModesRules::UndoToast(partial).Kind, "warn");
    // With nothing to restore the toast is still "ok" and still asks for the restart; that
    // sentence doesn't depend on the results.
    EXPECT_EQ(ModesRules::RestoreAllToast({}),
              (ModesRules::Toast{Engine::Summary({}).Text + " Reinicia Windows para terminar.", "ok"}));
    EXPECT_EQ(ModesRules::RestoreAllToast({Result("b", Outcome::Failed)}).Kind, "warn");
}

}  // namespace
}  // namespace kz
