#include "core/platform/integrity.h"

namespace kz::Integrity {

// The Windows executable is linked statically (no runtime or program
// modules beside it); the release build that ships says so through the
// KZ_SHIPPED_BUILD option, whatever the optimisation of a test build.
bool IsCompiled() {
    return KZ_SHIPPED_BUILD != 0;
}

}  // namespace kz::Integrity
