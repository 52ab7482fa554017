// The culture value: its name and separators. The rules themselves are
// portable (core/base: case mapping, collation, number patterns); only where
// the user's culture comes from is the platform's (culture_win.cpp /
// culture_sim.cpp).
#include "core/platform/culture.h"

#include <mutex>

#include "core/base/ascii.h"
#include "core/base/case_mapping.h"
#include "core/base/collation.h"

namespace kz {
namespace {

// Takes the part before the first '-' or '_': "es-ES" gives "es". A name without either is kept
// whole, and an empty name gives an empty language.
std::string LanguageOf(std::string_view name) {
    return Ascii::Lower(name.substr(0, name.find_first_of("-_")));
}

std::mutex& OverrideMutex() {
    static std::mutex m;
    return m;
}
std::optional<Culture>& OverrideSlot() {
    static std::optional<Culture> slot;
    return slot;
}

}  // namespace

// An empty decimal separator becomes ".", while an empty group separator is kept. The language is
// read from name_, not from the parameter, which has been moved from by then; this relies on name_
// being declared before language_.
Culture::Culture(std::string name, std::string decimalSeparator, std::string groupSeparator)
    : name_(std::move(name)),
      separators_{decimalSeparator.empty() ? "." : std::move(decimalSeparator), std::move(groupSeparator)},
      language_(LanguageOf(name_)) {}

Culture Culture::Invariant() {
    return Culture("", ".", ",");
}

Culture Culture::FromName(std::string_view name) {
    NumberFormat::Separators s = NumberFormat::ForName(name);
    return Culture(std::string(name), std::move(s.decimal), std::move(s.group));
}

Culture Culture::FromSystem() {
    return detail::SystemCulture();
}

// Returns a copy, because the override can change as soon as the lock is released. The system's
// culture is read at the first call that finds no override and then kept, so resetting an override
// brings back that same value.
Culture Culture::Current() {
    {
        std::lock_guard lock(OverrideMutex());
        if (OverrideSlot()) return *OverrideSlot();
    }
    static const Culture system = FromSystem();
    return system;
}

void Culture::SetCurrentForTests(std::optional<Culture> culture) {
    std::lock_guard lock(OverrideMutex());
    OverrideSlot() = std::move(culture);
}

// An empty name is what marks the invariant culture, and NumberFormat is told so separately from
// the separators.
std::string Culture::Shortest(double value) const {
    return NumberFormat::Shortest(value, separators_, name_.empty());
}

std::string Culture::Format(double value, std::string_view pattern, Rounding rounding) const {
    return NumberFormat::Format(value, pattern, separators_, name_.empty(), rounding);
}

// Just the language part decides the Spanish rules, so "es-MX" sorts as "es-ES" does. The last
// argument makes case count; CompareIgnoreCase differs in that alone.
int Culture::Compare(std::string_view a, std::string_view b) const {
    return Collation::Compare(a, b, language_ == "es", true);
}

int Culture::CompareIgnoreCase(std::string_view a, std::string_view b) const {
    return Collation::Compare(a, b, language_ == "es", false);
}

bool Culture::ContainsIgnoreCase(std::string_view text, std::string_view part) const {
    return Collation::Contains(text, part, language_ == "es");
}

// The flag turns on the dotted and dotless i mapping, for "tr" and "az" in whatever region.
std::string Culture::ToUpper(std::string_view text) const {
    return CaseMapping::Upper(text, language_ == "tr" || language_ == "az");
}

std::string Culture::ToLower(std::string_view text) const {
    return CaseMapping::Lower(text, language_ == "tr" || language_ == "az");
}

// The flag is fixed to false, so the result is the same under a Turkish culture as under others.
std::string Culture::ToUpperInvariant(std::string_view text) {
    return CaseMapping::Upper(text, false);
}

std::string Culture::ToLowerInvariant(std::string_view text) {
    return CaseMapping::Lower(text, false);
}

}  // namespace kz
