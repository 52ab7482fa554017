#include "app/companions.h"

#include "core/engine/memory_tools.h"
#include "core/engine/turbo.h"
#include "core/games/game_profiles.h"
#include "core/games/game_watcher.h"
#include "core/tools/cleaner.h"

namespace kz::Program {

void InstallCompanions() {
    // The watcher closes and reopens the turbo's apps; the cleaner flushes DNS.
    Turbo::Companions companions = GameWatcher::TurboCompanions();
    companions.flushDns = [] { return Cleaner::FlushDns(); };
    Turbo::SetCompanions(std::move(companions));
    MemoryTools::SetGameList([] { return GameProfiles::GameExecutables().Names(); });
}

}  // namespace kz::Program
