/*
 * Gives a fixed no to both questions, for platforms without a Windows desktop.
 */
#include "tests/support/wine_detect.h"

namespace kz::test {

bool UnderWine() {
    return false;
}

bool CanCreateWindows() {
    return false;
}

}  // namespace kz::test
