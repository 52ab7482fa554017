#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kz::Integrity {

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits.
// Nothing when the file cannot be opened or read; `error` (when given) then
// gets a Spanish message saying which.
std::optional<std::string> Sha256File(const std::filesystem::path& path, std::string* error = nullptr);

// True when the running program is the shipped build (the Windows release
// build configured with KZ_SHIPPED_BUILD, which carries all its code); false
// for a development build, which the Linux build against the simulated
// machine always is.
bool IsCompiled();

}  // namespace kz::Integrity
