#include "core/platform/integrity.h"

namespace kz::Integrity {

// The Linux build runs against the simulated machine: a development build.
bool IsCompiled() {
    return false;
}

}  // namespace kz::Integrity
