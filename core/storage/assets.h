#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::Assets {

// A resource embedded in the executable, by its exact, case-sensitive name
// ("catalog.json", "Fonts/Inter-Regular.otf", ...). A missing name gives nothing.
std::optional<std::string> ReadText(std::string_view name);
std::optional<std::vector<std::uint8_t>> ReadBytes(std::string_view name);

// Every embedded name, in table order.
std::vector<std::string> Names();

}  // namespace kz::Assets
