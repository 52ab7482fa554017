#pragma once
#include <string_view>

namespace kz::Collation {

// Sorting by a culture's rules: letters compare by their base letter first,
// then by accents, then (`withCase`) lower case before upper case; `spanish`
// puts "ñ" after "n". Returns <0, 0 or >0.
int Compare(std::string_view a, std::string_view b, bool spanish, bool withCase);

// True when `part` occurs in `text` with case ignored (accents count); an
// empty part is always found.
bool Contains(std::string_view text, std::string_view part, bool spanish);

}  // namespace kz::Collation
