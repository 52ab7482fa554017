#pragma once
#include <string_view>

namespace kz::SystemFiles {

// Whether a file exists at a full Windows path ("C:\Windows\System32\x.exe").
// Windows: the real file system. Linux: the simulated machine's list of
// files it has besides its tools ("system.files"), compared without letter
// case. Never throws.
bool Exists(std::string_view windowsPath);

}  // namespace kz::SystemFiles
