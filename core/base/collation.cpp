/*
 * Orders and searches text by dictionary rules instead of byte values. Each text is first turned
 * into a list of elements, each with a weight for the letter, its accents and its case; comparing
 * and searching then work on those lists alone. A character may give no element, one or two, or
 * change the element before it, so positions in a list do not match positions in the text. Both
 * texts of a comparison must be built with the same `spanish` setting, since it moves the weight
 * of ñ.
 */
#include "core/base/collation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/case_mapping.h"
#include "core/base/utf8.h"

namespace kz::Collation {
namespace {

// Letters of Latin-1 (U+00C0..U+00FF) and Latin Extended-A (U+0100..U+017F):
// the base letter and an accent code ('-' none). '?' marks a letter that
// expands to two (æ, ß, ĳ, œ); '*' is not a letter.
constexpr std::string_view kLatin1Base = "aaaaaa?ceeeeiiiidnooooo*ouuuuy??";
// The two Latin-1 strings are read in parallel, one entry per letter pair, because capital and
// small letters lie 32 apart.
constexpr std::string_view kLatin1Accent = "gacterxlgacegacestgacte-sgaceaTx";
constexpr std::string_view kExtABase =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii??jjkkkllllllllllnnnnnnnnnoooooo??rrrrrrssssssss"
    "ttttttuuuuuuuuuuuuwwyyyzzzzzzs";
constexpr std::string_view kExtAAccent =
    "mmbbooaaccddvvvvssmmbbddoovvccbbddllccssttmmbboodixxccllqaallvvppssaallvvhnnmmbbkkxxaallvvaaccllvv"
    "llvvssttmmbbrrkkoocccceaaddvvf";

// The lookups index these strings without a bounds check, so a lost or added character has to stop
// the build.
static_assert(kLatin1Base.size() == 32 && kLatin1Accent.size() == 32);
static_assert(kExtABase.size() == 128 && kExtAAccent.size() == 128);

// Secondary weight of an accent code: unaccented first, then the order in
// which dictionaries list accented letters.
std::uint32_t AccentWeight(char code) {
    static constexpr std::string_view kOrder = "-agbcvrektdsplomxiqhnfT";
    const auto pos = kOrder.find(code);
    // 40 lies above each position in kOrder and below 41, where the weights of unlisted combining
    // marks begin.
    return pos == std::string_view::npos ? 40 : static_cast<std::uint32_t>(pos);
}

// Combining diacritical marks map to the same accent codes as the
// precomposed letters, so "é" and "e" + U+0301 sort alike.
char CombiningAccent(char32_t c) {
    switch (c) {
        case 0x300:
            return 'g';
        case 0x301:
            return 'a';
        case 0x302:
            return 'c';
        case 0x303:
            return 't';
        case 0x304:
            return 'm';
        case 0x306:
            return 'b';
        case 0x307:
            return 'd';
        case 0x308:
            return 'e';
        case 0x30A:
            return 'r';
        case 0x30B:
            return 'k';
        case 0x30C:
            return 'v';
        case 0x327:
            return 'l';
        case 0x328:
            return 'o';
        default:
            return 0;
    }
}

struct Element {
    std::uint32_t primary;
    std::uint32_t secondary;
    std::uint8_t tertiary;  // 0 lower case (or no case), 1 upper case
};

// Primary weight groups: blanks and punctuation, other symbols, digits,
// Latin letters, other letters. Within the first group, the ASCII
// punctuation follows the customary dictionary order.
constexpr std::uint32_t kSymbolBase = 0x1000;
constexpr std::uint32_t kDigitBase = 0x100000;
constexpr std::uint32_t kLatinBase = 0x100100;
constexpr std::uint32_t kOtherLetterBase = 0x200000;
// Above the highest possible letter weight (0x200000 + 0x10FFFF), so malformed bytes sort after
// real characters.
constexpr std::uint32_t kInvalidByteBase = 0x400000;

// All 32 ASCII punctuation marks must stay in this list: the lookup in AppendElements uses the
// position without checking that it was found.
constexpr std::string_view kPunctuationOrder = "_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

std::uint32_t LatinPrimary(char base) {
    // The step of 2 leaves a free weight after each letter: n is 0x10011A, o is 0x10011C, and
    // Spanish ñ takes 0x10011B between them.
    return kLatinBase + static_cast<std::uint32_t>(base - 'a') * 2;
}

// These characters produce no element, so a word with a soft hyphen inside compares equal to the
// same word without it. Tab, line feed and carriage return are exempt and count as blanks.
bool IsIgnorable(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c < 0xA0) || c == 0xAD ||
           (c >= 0x200B && c <= 0x200D) || c == 0xFEFF;
}

bool IsBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x3000;
}

bool IsSymbol(char32_t c) {
    if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (c >= 0xA0 && c <= 0xBF) return c != 0xAA && c != 0xBA && c != 0xB5;
    return c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F);
}

void PushLatin(std::vector<Element>& out, char base, char accent, bool upper, bool spanish) {
    std::uint32_t primary = LatinPrimary(base);
    std::uint32_t secondary = AccentWeight(accent);
    // Spanish dictionaries treat ñ as a letter of its own, after n.
    if (spanish && base == 'n' && accent == 't') {
        primary += 1;
        // As a letter of its own ñ carries no accent weight, which also makes it equal to n
        // followed by U+0301's tilde counterpart, U+0303.
        secondary = 0;
    }
    out.push_back({primary, secondary, static_cast<std::uint8_t>(upper ? 1 : 0)});
}

void PushExpansion(std::vector<Element>& out, std::string_view letters, bool upper) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
        // The first letter carries the mark that tells the ligature from the
        // two separate letters.
        out.push_back(
            {LatinPrimary(letters[k]), k == 0 ? AccentWeight('x') : 0, static_cast<std::uint8_t>(upper ? 1 : 0)});
    }
}

void AppendElements(std::vector<Element>& out, char32_t c, bool spanish) {
    if (IsIgnorable(c)) return;
    if (c >= 0x300 && c <= 0x36F) {
        // A combining mark adds its accent to the letter before it.
        if (out.empty()) return;
        const char code = CombiningAccent(c);
        const std::uint32_t weight = code ? AccentWeight(code) : 41 + static_cast<std::uint32_t>(c - 0x300);
        Element& prev = out.back();
        // The secondary weight must still be 0: an n that already carries another accent is not
        // turned into ñ.
        if (spanish && code == 't' && prev.primary == LatinPrimary('n') && prev.secondary == 0) {
            prev.primary += 1;
            return;
        }
        // Marks accumulate in the order they come: e with U+0301 gives 0 * 64 + 1, the weight of
        // é, while a diaeresis followed by an acute gives 7 * 64 + 1 = 449.
        prev.secondary = prev.secondary * 64 + weight;
        return;
    }
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return PushLatin(out, static_cast<char>(c), '-', false, spanish);
        if (c >= 'A' && c <= 'Z') return PushLatin(out, static_cast<char>(c + 32), '-', true, spanish);
        if (c >= '0' && c <= '9') {
            // Digits are weighed one by one, not as numbers, so "10" sorts before "9".
            out.push_back({kDigitBase + static_cast<std::uint32_t>(c - '0'), 0, 0});
            return;
        }
        if (IsBlank(c)) {
            out.push_back({kSymbolBase + (c == ' ' ? 1u : 0u), 0, 0});
            return;
        }
        const auto pos = kPunctuationOrder.find(static_cast<char>(c));
        // Positions are spread by 4 to leave room between marks: '!' is 0x1024, '¡' takes 0x1025
        // and '?' is 0x1028.
        out.push_back({kSymbolBase + 0x10 + static_cast<std::uint32_t>(pos) * 4, 0, 0});
        return;
    }
    if (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7) {
        // Any letter that lowering would change counts as a capital. The Turkic rule stays off, so
        // the weights do not depend on it.
        const bool upper = CaseMapping::SimpleLower(c, false) != c;
        char base = 0, accent = 0;
        // ÿ needs its own case: its table index, 31, is the entry for ß.
        if (c == 0xFF) {
            base = 'y', accent = 'e';
        } else if (c < 0x100) {
            base = kLatin1Base[(c - 0xC0) & 0x1F];
            accent = kLatin1Accent[(c - 0xC0) & 0x1F];
        } else {
            base = kExtABase[c - 0x100];
            accent = kExtAAccent[c - 0x100];
        }
        // Must come before the '?' test, because þ has that base too and would otherwise be
        // expanded to "oe".
        if (accent == 'T') {  // þ: a letter after z
            out.push_back({LatinPrimary('z') + 1, 0, static_cast<std::uint8_t>(upper ? 1 : 0)});
            return;
        }
        if (base == '?') {
            switch (c) {
                case 0xC6:
                case 0xE6:
                    return PushExpansion(out, "ae", upper);
                case 0xDF:
                    return PushExpansion(out, "ss", false);
                case 0x132:
                case 0x133:
                    return PushExpansion(out, "ij", upper);
                default:
                    return PushExpansion(out, "oe", upper);  // Œ œ
            }
        }
        return PushLatin(out, base, accent, upper, spanish);
    }
    // Blanks and the two inverted marks are tested before IsSymbol, which also accepts them and
    // would give them unrelated weights. A no-break space thus weighs the same as a plain space.
    if (IsBlank(c)) {
        out.push_back({kSymbolBase + 1, 0, 0});
        return;
    }
    if (c == 0xA1) {  // ¡ and ¿ sit beside ! and ?
        out.push_back({kSymbolBase + 0x10 + static_cast<std::uint32_t>(kPunctuationOrder.find('!')) * 4 + 1, 0, 0});
        return;
    }
    if (c == 0xBF) {
        out.push_back({kSymbolBase + 0x10 + static_cast<std::uint32_t>(kPunctuationOrder.find('?')) * 4 + 1, 0, 0});
        return;
    }
    if (IsSymbol(c)) {
        out.push_back({kSymbolBase + 0x200 + static_cast<std::uint32_t>(c), 0, 0});
        return;
    }
    // Other letters sort by the code point of their lower-case form, so the two cases of a
    // Cyrillic letter differ only in the last weight.
    const char32_t lower = CaseMapping::SimpleLower(c, false);
    out.push_back({kOtherLetterBase + static_cast<std::uint32_t>(lower), 0, static_cast<std::uint8_t>(lower != c)});
}

std::vector<Element> Elements(std::string_view text, bool spanish) {
    std::vector<Element> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t cp = 0;
        // As elsewhere in the loop, progress depends on Decode having moved `i` past the bad byte;
        // the byte itself becomes the element.
        if (!Utf8::Decode(text, i, cp)) {
            out.push_back({kInvalidByteBase + static_cast<unsigned char>(text[start]), 0, 0});
            continue;
        }
        AppendElements(out, cp, spanish);
    }
    return out;
}

int Sign(long long v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Each level is compared over the whole text before the next one counts. "côté" therefore comes
// before "cotes": the letters agree for four elements and the shorter text wins before accents are
// looked at.
int CompareLevels(const std::vector<Element>& a, const std::vector<Element>& b, bool withCase) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].primary != b[i].primary) return a[i].primary < b[i].primary ? -1 : 1;
    // Past this point both lists have the same length, so the later loops cover them completely.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].secondary != b[i].secondary) return a[i].secondary < b[i].secondary ? -1 : 1;
    if (!withCase) return 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].tertiary != b[i].tertiary) return Sign(static_cast<long long>(a[i].tertiary) - b[i].tertiary);
    return 0;
}

}  // namespace

// A result of 0 means equal weights, not equal bytes: ignorable characters leave no trace, and
// without `withCase` neither does case.
int Compare(std::string_view a, std::string_view b, bool spanish, bool withCase) {
    return CompareLevels(Elements(a, spanish), Elements(b, spanish), withCase);
}

bool Contains(std::string_view text, std::string_view part, bool spanish) {
    const auto hay = Elements(text, spanish);
    const auto needle = Elements(part, spanish);
    // Also reached when `part` consists only of ignorable characters.
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    for (std::size_t start = 0; start + needle.size() <= hay.size(); ++start) {
        bool match = true;
        // The case weight is left out, which is what makes the search ignore case. Accents must
        // agree, so "n" does not find "ñ" under either setting.
        for (std::size_t k = 0; k < needle.size() && match; ++k)
            match = hay[start + k].primary == needle[k].primary && hay[start + k].secondary == needle[k].secondary;
        if (match) return true;
    }
    return false;
}

}  // namespace kz::Collation
