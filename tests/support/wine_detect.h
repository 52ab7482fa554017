#pragma once

namespace kz::test {

// True when the test runs under Wine rather than on Windows itself (always
// false on Linux), so a test can skip a feature Wine lacks and say so.
bool UnderWine();

// Whether this desktop can create a window: Wine without X and without its
// null graphics driver (HKCU\Software\Wine\Drivers "Graphics" = "null")
// creates none. Always false on Linux, which has no Windows desktop.
bool CanCreateWindows();
inline constexpr const char* kNoWindows =
    "this desktop cannot create windows (Wine without a display driver; set "
    "HKCU\\Software\\Wine\\Drivers Graphics=null in the prefix)";

}  // namespace kz::test
