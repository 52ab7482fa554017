#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kz::Assets {

// A resource embedded in the executable, by its exact, case-sensitive name
// ("catalog.json", "Fonts/Inter-Regular.otf", ...). A missing name gives nothing.
std::optional<std::string> ReadText(std::string_view name);
std::optional<std::vector<std::uint8_t>> ReadBytes(std::string_view name);
// The bytes where they lie in the program, without a copy; valid for the
// whole life of the process.
std::optional<std::span<const std::uint8_t>> View(std::string_view name);

// Every embedded name, in table order.
std::vector<std::string> Names();

}  // namespace kz::Assets
