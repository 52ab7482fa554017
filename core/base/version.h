#pragma once

namespace kz {

// The one program version: start-up line, native-library folder, HTTP user
// agent, update check and window title all read it from here.
inline constexpr const char* AppVersion = "18.4.1";

}  // namespace kz
