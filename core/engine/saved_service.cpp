#include "core/engine/saved_service.h"

#include "core/base/json.h"
#include "core/engine/saved_slots.h"
#include "core/engine/step_hooks.h"
#include "core/platform/registry.h"
#include "core/platform/services.h"
#include "core/storage/log.h"

namespace kz::SavedService {
namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

std::optional<std::int64_t> Number(std::string_view serviceName, const char* valueName) {
    auto v = Reg::Get(Hive::LocalMachine, std::string(kServicesKey) + std::string(serviceName), valueName);
    if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return std::nullopt;
}

// The mode to keep as the original: the start mode, with the delay flag of
// an automatic start, which "sc config ... start= auto" would clear.
std::optional<std::string> ModeToKeep(std::string_view serviceName) {
    auto mode = StartMode(serviceName);
    if (mode && *mode == "auto" && Number(serviceName, "DelayedAutostart").value_or(0) == 1) return "delayed-auto";
    return mode;
}

}  // namespace

std::optional<std::string> StartMode(std::string_view serviceName) {
    // A name with a backslash would reach another key of the registry.
    if (!Services::IsPlainServiceName(serviceName)) return std::nullopt;
    auto start = Number(serviceName, "Start");
    if (!start) return std::nullopt;
    switch (*start) {
        case 0:
            return "boot";
        case 1:
            return "system";
        case 2:
            return "auto";
        case 3:
            return "demand";
        case 4:
            return "disabled";
        default:
            return std::nullopt;
    }
}

bool Apply(std::string_view slotIn, std::string_view serviceName, std::string_view mode) {
    auto before = ModeToKeep(serviceName);
    if (!before) return false;
    const std::string slot(slotIn);
    const SavedSlots::Claim claim = SavedSlots::Keep(kStateKey, slot, *before);
    if (!claim.Stored) return false;
    StepHooks::Reach(StepHooks::kOriginalSaved);
    if (!Services::SetStart(serviceName, mode)) {
        SavedSlots::TakeBack(kStateKey, slot, claim);
        return false;
    }
    StepHooks::Reach(StepHooks::kSystemChanged);
    return true;
}

bool Revert(std::string_view slotIn, std::string_view serviceName) {
    const std::string slot(slotIn);
    std::string mode = "demand";
    const SavedSlots::Lookup found = SavedSlots::Find(kStateKey, slot);
    // Unreadable is not "nothing saved": the manual-start fallback would
    // overwrite the original that is still stored.
    if (!found.Readable) {
        SavedSlots::LogUnreadable(slot);
        return false;
    }
    if (found.Slot) {
        // The state document is the user's to edit: only a known start
        // mode ever reaches sc.exe.
        mode = found.Slot->is_string() ? found.Slot->get<std::string>() : found.Slot->dump();
        if (!Services::IsStartMode(mode)) {
            Log::Write("Modo de inicio guardado en «" + slot +
                       "» no válido en el documento de estado: no se restaura.");
            return false;
        }
    }
    if (!Services::SetStart(serviceName, mode)) return false;
    StepHooks::Reach(StepHooks::kSystemRestored);
    return SavedSlots::Forget(kStateKey, slot);
}

}  // namespace kz::SavedService
