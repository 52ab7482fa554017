#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/state_keys.h"

namespace kz::Bcd {

// The state key that holds the boot-configuration originals, slot name ->
// {"exists": bool, "value": text as bcdedit showed it, or null}.
inline constexpr std::string_view kStateKey = StateKeys::kBcdOriginals;

// Element names compare without regard to letter case.
struct NameLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};
using Elements = std::map<std::string, std::string, NameLess>;

// The elements of the current boot entry ("bcdedit /enum {current}"), name
// -> value as shown; empty when bcdedit fails.
Elements Current();

// The value lower-cased, with the yes/no words of both languages folded:
// "si", "sí", "on", "yes", "true" -> "yes"; "no", "off", "false" -> "no".
std::string Normalize(std::string_view value);

// Sets an element of the current entry and, when that succeeded and the
// slot is still free, keeps the value it replaced (or its absence). Fails
// without running the change when the boot configuration cannot be read,
// or when the name or value is not a plain token.
bool Apply(std::string_view slot, std::string_view name, std::string_view value);

// Puts the saved value back, or deletes the element when it was absent or
// nothing was saved, and forgets the slot. A saved value that is not a plain
// token after normalising fails without running anything and keeps the slot.
bool Revert(std::string_view slot, std::string_view name);

// Whether the current entry holds the element with a value equal to
// `value` after normalising both.
bool Check(std::string_view name, std::string_view value);

// What may go on bcdedit's command line as an element name or value: letters,
// digits and . _ { } - only, not empty.
bool IsPlainToken(std::string_view text);

// The elements in the text bcdedit printed: every line "name value" (leading
// and trailing blanks dropped); a later line of the same name wins.
Elements Parse(std::string_view enumOutput);

}  // namespace kz::Bcd
