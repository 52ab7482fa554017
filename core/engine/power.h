#pragma once
// Windows power schemes through powercfg: the active one, the list, and an
// Ultimate Performance scheme (found, or created from Windows' template).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::Power {

inline constexpr std::string_view kUltimateTemplate = "e9a42b02-d5df-448d-aa00-03f14749eb61";
inline constexpr int kTimeoutSeconds = 180;

struct Scheme {
    std::string Guid;  // lower case
    std::string Name;
    bool operator==(const Scheme&) const = default;
};

// The active scheme's GUID in lower case; nothing when powercfg fails.
std::optional<std::string> ActiveScheme();

// Activates a scheme. Only a whole GUID or one of powercfg's aliases
// (SCHEME_BALANCED, SCHEME_MIN, SCHEME_MAX) is passed on; anything else
// returns false without running anything.
bool SetActive(std::string_view guid);

// The schemes in the order powercfg lists them; empty when it fails.
std::vector<Scheme> Schemes();

// The GUID of an Ultimate Performance scheme, created when none exists (not
// activated); nothing when powercfg fails. The copy made here is found again
// by its GUID, kept in the state document (StateKeys::kUltimateScheme) before
// the copy is made, whatever the display language calls it; when that record
// cannot be written no copy is made.
std::optional<std::string> EnsureUltimate();

// The parsing rules, over powercfg's text.
std::optional<std::string> FirstGuid(std::string_view text);  // lower case
std::vector<Scheme> ParseSchemes(std::string_view listOutput);
bool IsSchemeArgument(std::string_view text);

}  // namespace kz::Power
