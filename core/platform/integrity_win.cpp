#include "core/platform/integrity.h"

namespace kz::Integrity {

// The Windows executable is linked statically (no runtime or program
// modules beside it); only an optimised build counts as the shipped one.
bool IsCompiled() {
#ifdef NDEBUG
    return true;
#else
    return false;
#endif
}

}  // namespace kz::Integrity
