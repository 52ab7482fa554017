#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/number_format.h"

namespace kz {

// The user's regional settings: how numbers are written, how texts sort and
// how letters change case. The rules are portable (core/base: NumberFormat,
// Collation, CaseMapping); which culture is the user's comes from the
// platform: on Windows the user's locale, on the Linux build the simulated
// machine's culture (es-ES by default).
class Culture {
public:
    // The process's culture (a test override when one is set).
    static Culture Current();
    // Culture-neutral rules: a decimal point, "," between thousands.
    static Culture Invariant();
    // The culture of a locale name such as "es-ES" or "en-US"; a name we have
    // no figures for gets the invariant separators under that name.
    static Culture FromName(std::string_view name);
    // The platform's culture, read again (Current() reads it once).
    static Culture FromSystem();

    // Tests pin the culture: every Current() gives `culture` until reset.
    static void SetCurrentForTests(std::optional<Culture> culture);

    const std::string& Name() const { return name_; }
    const std::string& DecimalSeparator() const { return separators_.decimal; }
    const std::string& GroupSeparator() const { return separators_.group; }

    // Numbers. Patterns:
    //   "0", "0.0", "0.00", "0.###", "#,0.0"...: custom patterns: '0' a digit
    //       always shown, '#' a digit shown when significant, '.' the decimal
    //       separator, ',' inside the whole part groups thousands; text in
    //       quotes and other characters are copied as they are. The value is
    //       taken to 15 significant digits first.
    //   "N0", "N2"...: grouped thousands with that many decimals.
    //   "F0", "F2"...: that many decimals, no grouping.
    //   "" or "R": the shortest text that reads back as the same double.
    // Halves round away from zero unless `rounding` says otherwise. A result
    // that rounds to zero has no minus sign.
    std::string Format(double value, std::string_view pattern, Rounding rounding = Rounding::HalfAwayFromZero) const;
    // The shortest round-trip form ("R"): 0.1 -> "0,1", 1e15 -> "1E+15".
    std::string Shortest(double value) const;

    // Sorting by this culture's rules: letters compare by their base letter
    // first, then by accents, then lower case before upper case; Spanish puts
    // "ñ" after "n". Returns <0, 0 or >0.
    int Compare(std::string_view a, std::string_view b) const;
    // The same order with case ignored (accents still count).
    int CompareIgnoreCase(std::string_view a, std::string_view b) const;
    bool Less(std::string_view a, std::string_view b) const { return Compare(a, b) < 0; }
    bool LessIgnoreCase(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) < 0; }
    bool EqualsIgnoreCase(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) == 0; }
    // True when `part` occurs in `text` with case ignored; an empty part is
    // always found.
    bool ContainsIgnoreCase(std::string_view text, std::string_view part) const;

    // Case mapping of UTF-8 text, letter by letter (Latin, Greek, Cyrillic);
    // Turkish and Azeri map the dotted and dotless i their own way. Bytes
    // that are not valid UTF-8 are kept as they are.
    std::string ToUpper(std::string_view text) const;
    std::string ToLower(std::string_view text) const;
    static std::string ToUpperInvariant(std::string_view text);
    static std::string ToLowerInvariant(std::string_view text);

    // Separators read from a platform (Windows locale figures).
    Culture(std::string name, std::string decimalSeparator, std::string groupSeparator);

private:
    std::string name_;
    NumberFormat::Separators separators_;
    std::string language_;  // lower-case language part of the name: "es", "tr", ""
};

// Keeps a culture pinned for the life of the object (tests).
class ScopedCulture {
public:
    explicit ScopedCulture(const Culture& culture) { Culture::SetCurrentForTests(culture); }
    explicit ScopedCulture(std::string_view name) { Culture::SetCurrentForTests(Culture::FromName(name)); }
    ~ScopedCulture() { Culture::SetCurrentForTests(std::nullopt); }
    ScopedCulture(const ScopedCulture&) = delete;
    ScopedCulture& operator=(const ScopedCulture&) = delete;
};

namespace detail {
// The platform's locale name and separators (culture_win.cpp / culture_sim.cpp).
Culture SystemCulture();
}  // namespace detail

}  // namespace kz
