#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

// The process's environment variables, as Windows names them (names compare
// ignoring case). On Windows the real environment; the Linux build reads the
// simulated machine's.
namespace Environment {

// The variable's value; nothing when it is not set.
std::optional<std::string> Get(std::string_view name);

// %NAME% references replaced by their values, as Windows expands a
// REG_EXPAND_SZ value: an unknown name and a lone "%" stay as they are.
std::string Expand(std::string_view text);

// A variable that names a folder, as a path of this machine's own file
// system ("" when unset or empty). Windows gives the value itself; the Linux
// build maps the simulated machine's "C:\..." values to the folders that hold
// its drives (other values come back unchanged, for the caller to judge).
std::string Folder(std::string_view name);

namespace detail {
// Expand over any lookup.
std::string ExpandWith(std::string_view text,
                       const std::function<std::optional<std::string>(std::string_view)>& lookup);
}  // namespace detail

}  // namespace Environment
}  // namespace kz
