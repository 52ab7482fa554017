/*
 * Turns whatever a preferences file holds into a complete document. Clean starts from Defaults()
 * and copies over only stored values that pass the check for their key, so a bad value costs that
 * one key and an unknown key disappears. The design version step runs last because it overrides
 * the style and accent copied earlier. Save cleans before it writes and returns the cleaned
 * document, which the live copy then takes over.
 */
#include "core/storage/preferences.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/base/program_names.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"

namespace kz::Preferences {
namespace {

constexpr std::size_t kTextLimit = 260;  // texts must be shorter, in UTF-16 code units
constexpr std::size_t kTurboCloseLimit = 20;

const std::array<std::string_view, 3> kTextKeys = {"last_update_notice", "presentmon_path", "font"};

// A JSON number holding a whole value (an integral float such as 5.0 counts).
std::optional<long long> WholeNumber(const JsonValue& v) {
    // Unsigned comes first because the library's is_number_integer() is true for unsigned numbers
    // too; without this branch a value above the long long range would be converted instead of
    // refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 5.0 gives 5 and 5.5 gives nothing. The bound lies just under 2^53, up to which a double
        // holds every whole number exactly, and it keeps the cast in range.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
    }
    return std::nullopt;
}

// An array element as text: a string as it is, null as the empty text,
// anything else as its JSON text.
std::string ElementText(const JsonValue& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return std::string();
    // The number 7 becomes the text 7. The replace handler keeps dump from throwing on strings
    // that are not valid UTF-8.
    return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The pointer leads into `stored` and is null only for a missing key. A member holding JSON null
// still gives a pointer, so callers test the type themselves.
const JsonValue* Member(const JsonValue& stored, std::string_view key) {
    auto it = stored.find(key);
    return it == stored.end() ? nullptr : &*it;
}

// Writes the converted number, so a stored 5.0 comes out as 5; a value that fails leaves the
// default in `out`. `valid` is a plain function pointer, so a lambda passed here cannot capture
// anything.
void CopyWholeIf(const JsonValue& stored, JsonValue& out, std::string_view key, bool (*valid)(long long)) {
    const JsonValue* m = Member(stored, key);
    if (!m) return;
    if (auto n = WholeNumber(*m); n && valid(*n)) out[std::string(key)] = *n;
}

}  // namespace

std::filesystem::path Path() {
    return Paths::DataDir() / "preferences.json";
}

const std::vector<Choice>& Choices() {
    // Clean compares these texts exactly, so "Dark" does not count as "dark".
    static const std::vector<Choice> kChoices = {
        {"appearance", {"dark", "light", "system"}},
        {"style", {"neon", "classic"}},
        {"accent", {"white", "red", "cyan", "violet", "blue", "mint", "coral", "iris"}},
        {"density", {"compact", "standard", "comfortable"}},
        {"overlay_corner", {"top-left", "top-right", "bottom-left", "bottom-right"}},
        {"goal", {"gaming", "competitive", "streaming", "work", "battery"}},
        {"overlay_style", {"mini", "compact", "full"}},
        {"text_size", {"small", "standard", "large", "xlarge"}},
        {"mode", {"normal", "gaming", "competitive", "ultimate", "focus", "work", "efficient", "streaming", ""}},
        {"risk_profile", {"safe", "advanced", "risky"}},
    };
    return kChoices;
}

// Clean fills its result from here, so a new key needs its default here and its check there:
// without the check, a stored value would be replaced by the default on every load. design_version
// is absent because Clean sets it itself.
JsonValue Defaults() {
    JsonValue d = JsonValue::object();
    d["appearance"] = "dark";
    d["style"] = "neon";
    d["accent"] = "white";
    d["font"] = "Inter";
    d["density"] = "standard";
    d["high_contrast"] = false;
    d["last_update_notice"] = "";
    d["overlay_corner"] = "top-left";
    d["presentmon_path"] = "";
    d["inspector_open"] = true;
    d["minimize_to_tray"] = false;
    d["reduce_motion"] = false;
    d["monitor_interval"] = 2;
    d["fps_duration"] = 60;
    d["consents"] = JsonValue::array();
    d["power_auto"] = false;
    d["trial_minutes"] = 10;
    d["onboarded"] = false;
    d["splash"] = true;
    d["goal"] = "gaming";
    d["game_watcher_enabled"] = true;
    d["overlay_auto"] = false;
    d["auto_game_boost"] = true;
    d["always_admin"] = false;
    d["overlay_style"] = "compact";
    d["overlay_opacity"] = 80;
    d["mini_monitor"] = false;
    d["mini_pos"] = JsonValue::array();
    d["alerts"] = true;
    d["turbo_close"] = JsonValue::array();
    d["discord_presence"] = true;
    d["text_size"] = "standard";
    d["sidebar_compact"] = false;
    d["notify_tray"] = true;
    d["mode"] = "";
    d["risk_profile"] = "safe";
    d["glow"] = true;
    d["scanlines"] = true;
    return d;
}

JsonValue Clean(const JsonValue& storedAny) {
    static const JsonValue kEmpty = JsonValue::object();
    // An array, a null or any other non-object counts as an empty document and yields the
    // defaults.
    const JsonValue& stored = storedAny.is_object() ? storedAny : kEmpty;
    JsonValue out = Defaults();

    for (const Choice& choice : Choices()) {
        const JsonValue* m = Member(stored, choice.key);
        if (!m || !m->is_string()) continue;
        const auto& text = m->get_ref<const std::string&>();
        for (std::string_view allowed : choice.values)
            if (text == allowed) out[std::string(choice.key)] = text;
    }

    for (std::string_view key : BoolKeys)
        if (const JsonValue* m = Member(stored, key); m && m->is_boolean()) out[std::string(key)] = m->get<bool>();

    for (std::string_view key : kTextKeys) {
        const JsonValue* m = Member(stored, key);
        // 259 units pass and 260 fall back to the default. A character above U+FFFF takes two
        // units.
        if (m && m->is_string() && Utf16Length(m->get_ref<const std::string&>()) < kTextLimit)
            out[std::string(key)] = *m;
    }

    // Numbers that fail are not moved to the nearest allowed one: a monitor_interval of 3 gives
    // the default 2, and an overlay_opacity of 120 gives 80, not 100.
    CopyWholeIf(stored, out, "monitor_interval", [](long long n) { return n == 1 || n == 2 || n == 5; });
    CopyWholeIf(stored, out, "trial_minutes", [](long long n) { return n == 2 || n == 5 || n == 10 || n == 30; });
    CopyWholeIf(stored, out, "overlay_opacity", [](long long n) { return n >= 0 && n <= 100; });
    CopyWholeIf(stored, out, "fps_duration", [](long long n) { return n >= 10 && n <= 600; });

    // Keeps the first of equal texts, in stored order, comparing after conversion: ["a", 7, null,
    // "7", "a"] becomes ["a", "7"].
    if (const JsonValue* m = Member(stored, "consents"); m && m->is_array()) {
        JsonValue list = JsonValue::array();
        std::vector<std::string> seen;
        for (const JsonValue& element : *m) {
            std::string text = ElementText(element);
            if (text.empty()) continue;
            bool repeat = false;
            for (const std::string& s : seen) repeat = repeat || s == text;
            if (repeat) continue;
            // The copy into `seen` must come before the move below, which leaves `text` without a
            // dependable value.
            seen.push_back(text);
            list.push_back(std::move(text));
        }
        out["consents"] = std::move(list);
    }

    // Two elements are copied as they stand; any other count keeps the empty array of the
    // defaults.
    if (const JsonValue* m = Member(stored, "mini_pos"); m && m->is_array() && m->size() == 2) out["mini_pos"] = *m;

    if (const JsonValue* m = Member(stored, "turbo_close"); m && m->is_array()) {
        JsonValue list = JsonValue::array();
        for (const JsonValue& element : *m) {
            // The limit counts accepted entries, so refused ones use up no place: of 25 entries
            // with 5 refused, all 20 others stay.
            if (list.size() >= kTurboCloseLimit) break;
            std::string text = ElementText(element);
            // Asked on each load and each save, so an entry that CanClose no longer accepts drops
            // out at the next cleaning.
            if (GameProfiles::CanClose(text)) list.push_back(std::move(text));
        }
        out["turbo_close"] = std::move(list);
    }

    // Documents from before the current design: the classic style and the
    // "iris" accent are gone.
    std::optional<long long> version;
    if (const JsonValue* m = Member(stored, "design_version")) version = WholeNumber(*m);
    // A missing version, or one that is not a whole number, counts as old. Such a document with
    // style "classic" and accent "iris" comes out as "neon" and "white", while an accent of "red"
    // stays.
    if (!version || *version < DesignVersion) {
        out["style"] = "neon";
        const std::string accent = out["accent"].get<std::string>();
        if (accent == "iris" || accent.empty()) out["accent"] = "white";
    }
    // Stamped on each cleaning, so once the document is saved the step above no longer applies and
    // a style chosen later is kept.
    out["design_version"] = DesignVersion;
    return out;
}

// The caller gets the cleaned document whether or not the file could be written, so a change still
// holds for the current run.
JsonValue Save(const JsonValue& document) {
    JsonValue cleaned = Clean(document);
    JsonFile::Save(Path(), cleaned, JsonFile::Indented);
    return cleaned;
}

}  // namespace kz::Preferences
