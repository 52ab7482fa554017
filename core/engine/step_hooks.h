#pragma once
#include <functional>
#include <string_view>

#include "core/base/scoped_override.h"

// Named points on the way of a change (a store saved its original, the system
// was changed, the engine is about to record the outcome...), where a test may
// hold the thread or end the process, to check that a change interrupted at
// any point can be run again. Without a hook they cost one atomic read.
namespace kz::StepHooks {

// The steps, in the order a change passes them.
inline constexpr std::string_view kOriginalSaved = "store.original_saved";       // slot stored, system not yet changed
inline constexpr std::string_view kSystemChanged = "store.system_changed";       // the store's change is done
inline constexpr std::string_view kSystemRestored = "store.system_restored";     // a revert put the original back
inline constexpr std::string_view kOperationsRan = "engine.operations_ran";      // before the engine's one update
inline constexpr std::string_view kRecorded = "engine.recorded";                 // flag and result are stored
inline constexpr std::string_view kRollbackWaiting = "engine.rollback_waiting";  // before the engine lock
// Not a change's: a memory trim has emptied the working sets and waits for
// the freed memory to show.
inline constexpr std::string_view kTrimWaiting = "memory.trim_waiting";

using Hook = std::function<void(std::string_view step)>;

// Calls the hook, if one is set, with the step's name.
void Reach(std::string_view step);

// Returns the hook it replaces.
Hook SetForTests(Hook hook);
using ScopedHook = ScopedOverride<Hook, &SetForTests>;

}  // namespace kz::StepHooks
