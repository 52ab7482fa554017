#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/analysis/snapshot.h"
#include "core/engine/catalog.h"

// The rule book of what a tweak can do on this machine: whether it can work
// here at all (the service it changes is protected, missing or left over from
// an uninstalled program) and whether it would hurt this hardware. Both rules
// answer with a Spanish reason, or nothing. Also the id sets that keep tweaks
// out of automatic selections.
namespace kz::Recommendations {

// Tweak ids, compared exactly.
using IdSet = std::set<std::string, std::less<>>;

// Tweaks that slow down a hard-disk system drive.
const IdSet& HddSlow();
// Tweaks that only pay off with plenty of memory.
const IdSet& LowRam();
// The Xbox services, which some games need.
const IdSet& Xbox();
// Tweaks that suit only some users: never chosen automatically.
const IdSet& Optional();

// Service names (not tweak ids) Windows does not let anyone change; letter
// case does not matter.
bool IsProtected(std::string_view serviceName);

inline constexpr std::string_view kProtectedReason = "Windows protege este servicio y no deja cambiarlo.";
inline constexpr std::string_view kMissingReason = "Este servicio no existe en tu equipo.";
inline constexpr std::string_view kIncompleteReason =
    "Este servicio está registrado pero incompleto en tu equipo (restos de un programa desinstalado).";
inline constexpr std::string_view kProgramGoneReason =
    "Este servicio está registrado pero su programa ya no está en tu equipo.";
inline constexpr std::string_view kHddReason = "Tu disco de sistema es HDD: este ajuste lo haría más lento.";
inline constexpr std::string_view kLaptopReason =
    "Es un portátil: cambiar energía o procesador reduce la batería y aumenta la temperatura.";

// The Windows service the tweak changes: the "name" of the first operation of
// its apply list of kind "svc" or "svc_saved_apply" ("" when that operation
// has none); nothing when no operation is of those kinds.
std::optional<std::string> ServiceOf(const Tweak& tweak);

// Why the tweak cannot be applied on this machine, or nothing (also for every
// tweak that changes no service). Whether a service is registered is asked of
// the registry once per name and kept for the life of the process; the image
// path and its program are looked at on every call. Callable from any thread:
// the checks run one at a time.
std::optional<std::string> NotApplicable(const Tweak& tweak);

// NotApplicable's reason when there is one; else, with a snapshot, why the
// tweak would hurt this hardware (a hard-disk system drive, less than 16 GB of
// memory, a laptop), or nothing. Without a snapshot only NotApplicable counts.
std::optional<std::string> UnsafeReason(const Tweak& tweak, const Snapshot* snapshot);

namespace detail {
// Forgets every service answer (tests only: the program keeps them for the
// life of the process).
void ResetServiceCacheForTests();
}  // namespace detail

}  // namespace kz::Recommendations
