#include "core/platform/raw_mouse.h"

// Linux has no raw input of Windows' kind: nothing registers and no message
// is a report.
namespace kz::RawMouse {

bool Register(std::uintptr_t) {
    return false;
}

void Unregister() {}

bool Registered() {
    return false;
}

bool Moved(std::uintptr_t) {
    return false;
}

bool MovedInMessage(const void*) {
    return false;
}

}  // namespace kz::RawMouse
