#pragma once
// The training tests' results per test key: the last result, a short
// history and the personal best, in the state document.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/storage/state_keys.h"

namespace kz::PlayerTests {

inline constexpr std::string_view kStateKey = StateKeys::kPlayerTests;
inline constexpr std::size_t kHistoryLimit = 30;

// Records a result; true only when the test already had a best and this
// value beats it (an equal value does not). A result the state file cannot
// take is logged, gives false and puts State::kNotSavedMessage in `error`.
bool Record(std::string_view test, double value, bool lowerIsBetter, std::string_view summary,
            std::string* error = nullptr);

// The test's entry ("last", "history", "best", ...), or nothing.
std::optional<JsonValue> Best(std::string_view test);

// The numbers of the entry's history, oldest first.
std::vector<double> History(std::string_view test);

// Removes the test's entry (the state document is not written when there is
// none); false when the removal could not be written.
bool Forget(std::string_view test);

}  // namespace kz::PlayerTests
