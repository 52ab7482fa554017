#pragma once
#include <string>
#include <string_view>

namespace kz::CaseMapping {

// Case mapping of UTF-8 text, letter by letter (Latin, Greek, Cyrillic).
// `turkic`: Turkish and Azeri map the dotted and dotless i their own way.
// Bytes that are not valid UTF-8 are kept as they are.
std::string Upper(std::string_view text, bool turkic);
std::string Lower(std::string_view text, bool turkic);

// The lower-case form of one character (itself when it has none).
char32_t SimpleLower(char32_t c, bool turkic);

}  // namespace kz::CaseMapping
