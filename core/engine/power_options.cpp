/*
 * Changes one AC setting of the active power scheme and can undo the change. Apply reads the index
 * in force, keeps it in a saved slot, writes the new one and re-activates the scheme; Revert goes
 * from the slot back to the scheme named there. Texts from callers and from the state document
 * pass CanonicalGuid or SavedIndex before they reach powercfg. The slot is written before the
 * system changes and forgotten only after the old index is back, so an interruption in between
 * leaves the original on record.
 */
#include "core/engine/power_options.h"

#include <regex>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/engine/saved_slots.h"
#include "core/engine/step_hooks.h"
#include "core/platform/registry.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"

namespace kz::PowerOptions {
namespace {

constexpr int kQueryTimeout = 12;
constexpr int kChangeTimeout = 15;
constexpr const char* kSchemesKey = "SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";

// powercfg takes the index as an unsigned 32-bit number; a negative index
// (how 0x80000000 and above are kept) goes back as the same bits.
std::string IndexText(std::int64_t value) {
    // 5 stays "5", while -1 becomes "4294967295".
    return std::to_string(static_cast<std::uint32_t>(value));
}

// powercfg itself, with separate arguments (no command interpreter in
// between); every argument is a GUID or a number checked before.
CommandResult PowerCfg(const std::string& arguments, int timeout) {
    return Shell::Start("powercfg.exe", arguments, timeout);
}

bool SetAcIndex(const std::string& scheme, const std::string& subgroup, const std::string& setting,
                std::int64_t value) {
    return PowerCfg("/setacvalueindex " + scheme + " " + subgroup + " " + setting + " " + IndexText(value),
                    kChangeTimeout)
        .Ok();
}

bool SetActive(const std::string& scheme) {
    return PowerCfg("/setactive " + scheme, kChangeTimeout).Ok();
}

// A saved index must be a JSON integer that fits 32 bits (signed or not).
std::optional<std::int64_t> SavedIndex(const JsonValue& slot) {
    auto it = slot.find("value");
    if (it == slot.end()) return std::nullopt;
    // Asked first because is_number_integer is true for unsigned numbers too. Read as a signed
    // number, 18446744073709551615 would turn into -1 and pass the range test below.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        // Both spellings of the same bits are accepted: -2147483648 and 2147483648 each reach
        // powercfg as 2147483648.
        if (v < INT32_MIN || v > 0xFFFFFFFFll) return std::nullopt;
        return v;
    }
    // A fraction, a text or null is no index.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FirstGuid(std::string_view text) {
    // The \b at both ends refuses a run of digits that is longer than a GUID, for example one with
    // thirteen digits in the last group. The expression is built once, on the first call.
    static const std::regex kGuid(R"(\b[0-9a-fA-F]{8}(?:-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}\b)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(text.begin(), text.end(), m, kGuid)) return std::nullopt;
    return Ascii::Lower(m[0].str());
}

std::optional<std::string> CanonicalGuid(std::string_view text) {
    static const std::regex kWhole(R"([0-9a-fA-F]{8}(?:-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12})");
    // regex_match has to cover the whole text, so a GUID followed by a space or a further argument
    // is refused.
    if (!std::regex_match(text.begin(), text.end(), kWhole)) return std::nullopt;
    return Ascii::Lower(text);
}

std::optional<std::int32_t> ParseAcIndex(std::string_view output) {
    static const std::regex kHex("0x([0-9a-fA-F]{8})");
    std::vector<std::string> found;
    for (std::regex_iterator<std::string_view::const_iterator> it(output.begin(), output.end(), kHex), end; it != end;
         ++it)
        found.push_back((*it)[1].str());
    if (found.size() < 2) return std::nullopt;
    // With 0x00000000, 0x00000064, 0x00000005 and 0x0000000a found, the third one counts and gives
    // 5. Eight hexadecimal digits always fit 32 bits, so stoul cannot run out of range, and
    // 0xffffffff comes out as -1.
    auto bits = static_cast<std::uint32_t>(std::stoul(found[found.size() - 2], nullptr, 16));
    return static_cast<std::int32_t>(bits);
}

std::optional<std::string> ActiveScheme() {
    CommandResult r = PowerCfg("/getactivescheme", kQueryTimeout);
    if (!r.Ok()) return std::nullopt;
    return FirstGuid(r.Output);
}

std::optional<std::int32_t> CurrentAcIndex(std::string_view schemeIn, std::string_view subgroupIn,
                                           std::string_view settingIn) {
    auto scheme = CanonicalGuid(schemeIn);
    auto subgroup = CanonicalGuid(subgroupIn);
    auto setting = CanonicalGuid(settingIn);
    // Tested before the registry path and the command line are put together from the three parts.
    if (!scheme || !subgroup || !setting) return std::nullopt;

    auto stored =
        Reg::Get(Hive::LocalMachine, std::string(kSchemesKey) + "\\" + *scheme + "\\" + *subgroup + "\\" + *setting,
                 "ACSettingIndex");
    // The cast through the unsigned type keeps the bits: a stored 0xFFFFFFFF becomes -1, the same
    // form ParseAcIndex gives. A value of another type is passed over and powercfg is asked
    // instead.
    if (stored && std::holds_alternative<std::int64_t>(*stored))
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::get<std::int64_t>(*stored)));

    CommandResult r = PowerCfg("/query " + *scheme + " " + *subgroup + " " + *setting, kQueryTimeout);
    if (!r.Ok()) return std::nullopt;
    return ParseAcIndex(r.Output);
}

namespace {

// The subgroup and setting as canonical GUIDs; nothing else reaches
// powercfg's command line.
std::optional<std::pair<std::string, std::string>> CanonicalTarget(std::string_view subgroup,
                                                                   std::string_view setting) {
    auto s = CanonicalGuid(subgroup);
    auto v = CanonicalGuid(setting);
    if (!s || !v) {
        Log::Write("Opción de energía rechazada: el subgrupo o la opción no es un GUID.");
        return std::nullopt;
    }
    return std::pair{*s, *v};
}

}  // namespace

bool Apply(std::string_view slotIn, std::string_view subgroupIn, std::string_view settingIn, std::int32_t value) {
    auto target = CanonicalTarget(subgroupIn, settingIn);
    if (!target) return false;
    const auto& [subgroup, setting] = *target;
    const std::string slot(slotIn);
    auto scheme = ActiveScheme();
    if (!scheme) return false;
    // The old index must be known before anything changes: it is what the slot keeps and what the
    // way back below writes.
    auto before = CurrentAcIndex(*scheme, subgroup, setting);
    if (!before) return false;

    // An original kept for another scheme must not be mixed with this one.
    const SavedSlots::Claim claim =
        SavedSlots::Keep(kStateKey, slot, JsonValue{{"scheme", *scheme}, {"value", *before}},
                         [&](const JsonValue& saved) { return Json::Str(&saved, "scheme", "") == *scheme; });
    // The system is still untouched here, so there is nothing to undo.
    if (!claim.Stored) return false;
    StepHooks::Reach(StepHooks::kOriginalSaved);

    if (!SetAcIndex(*scheme, subgroup, setting, value)) {
        // The index was not set, so only the claim on the slot has to be undone.
        SavedSlots::TakeBack(kStateKey, slot, claim);
        return false;
    }
    if (!SetActive(*scheme)) {
        // The scheme already holds the new index, so it is written back first. The value is the
        // one read in this call, not the one in the slot, which may be older because the first
        // save wins.
        SetAcIndex(*scheme, subgroup, setting, *before);
        SavedSlots::TakeBack(kStateKey, slot, claim);
        return false;
    }
    StepHooks::Reach(StepHooks::kSystemChanged);
    return true;
}

bool Revert(std::string_view slotIn, std::string_view subgroupIn, std::string_view settingIn) {
    auto target = CanonicalTarget(subgroupIn, settingIn);
    if (!target) return false;
    const auto& [subgroup, setting] = *target;
    const std::string slot(slotIn);
    const SavedSlots::Lookup found = SavedSlots::Find(kStateKey, slot);
    // A document that cannot be read is told apart from a missing slot: the first is logged, the
    // second just returns false below.
    if (!found.Readable) {
        SavedSlots::LogUnreadable(slot);
        return false;
    }
    // Points into `found`, which lives to the end of the function.
    const JsonValue* saved = found.Slot ? &*found.Slot : nullptr;
    if (!saved || !saved->is_object()) return false;

    // The state document is the user's to edit: only a bare GUID and a
    // 32-bit number ever reach powercfg's command line.
    auto scheme = CanonicalGuid(Json::Str(saved, "scheme", ""));
    auto index = SavedIndex(*saved);
    if (!scheme || !index) {
        Log::Write("Original de energía «" + slot + "» no válido en el documento de estado: no se restaura.");
        return false;
    }

    if (!SetAcIndex(*scheme, subgroup, setting, *index)) return false;
    // A scheme that is not active only gets its index back. Activating it here would switch the
    // machine to another plan.
    if (ActiveScheme() == scheme && !SetActive(*scheme)) return false;
    StepHooks::Reach(StepHooks::kSystemRestored);
    // Comes last: a failure in the steps above leaves the slot in place, so the restore can be
    // tried again.
    return SavedSlots::Forget(kStateKey, slot);
}

bool Check(std::string_view subgroup, std::string_view setting, std::int32_t value) {
    auto scheme = ActiveScheme();
    if (!scheme) return false;
    auto current = CurrentAcIndex(*scheme, subgroup, setting);
    // An index that cannot be read counts as not set.
    return current && *current == value;
}

}  // namespace kz::PowerOptions
