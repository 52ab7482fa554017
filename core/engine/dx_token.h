#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kz::DxToken {

// Where Windows keeps the DirectX user settings: one REG_SZ of "name=value;"
// entries under HKCU.
inline constexpr std::string_view kKeyPath = "Software\\Microsoft\\DirectX\\UserGpuPreferences";
inline constexpr std::string_view kValueName = "DirectXUserGlobalSettings";

// The current entries ("name=value", without the ";"), leaving out every
// entry of the name `key`, whatever its value.
std::vector<std::string> Parts(std::string_view key);

// Replaces the entries of `key` by `token` (its surrounding ";" removed) at
// the end of the list; the entries of other names stay as they are.
bool Apply(std::string_view token, std::string_view key);

// Removes the entries of `key`; deletes the value when nothing is left.
bool Revert(std::string_view key);

// Whether the current text contains the token (its surrounding ";"
// removed), case-sensitive.
bool Check(std::string_view token);

// The pure rules behind the calls above, on a given text.
std::vector<std::string> PartsOf(std::string_view current, std::string_view key);
std::string Join(const std::vector<std::string>& parts);

}  // namespace kz::DxToken
