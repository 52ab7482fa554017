#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kz::Environment {

// A variable of the process environment as Windows keeps it (names compare
// without letter case). Nothing when it is not set. The Linux build reads the
// simulated machine's environment, where the Windows variables live.
std::optional<std::string> Variable(std::string_view name);

}  // namespace kz::Environment
