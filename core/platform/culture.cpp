#include "core/platform/culture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/base/utf8.h"

namespace kz {

// ---------------------------------------------------------------------------
// Rounding
// ---------------------------------------------------------------------------

double Round(double value, int decimals, Rounding rounding) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    decimals = std::clamp(decimals, 0, 15);
    if (!std::isfinite(value)) return value;
    // Values this large have no fractional digits left to round.
    if (std::fabs(value) >= 1e16) return value;
    const double scale = kPow10[decimals];
    double scaled = value * scale;
    if (rounding == Rounding::HalfToEven) {
        scaled = std::nearbyint(scaled);  // the default rounding mode: nearest, ties to even
    } else {
        double whole = 0;
        const double fraction = std::modf(scaled, &whole);
        if (std::fabs(fraction) >= 0.5) whole += fraction > 0 ? 1.0 : -1.0;
        scaled = whole;
    }
    return scaled / scale;
}

namespace {

// ---------------------------------------------------------------------------
// Case mapping
// ---------------------------------------------------------------------------

// Latin Extended-A (U+0100..U+017F) pairs: upper case at the even code point
// in these ranges, at the odd one in the others.
bool EvenUpperRange(char32_t c) {
    return (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
}
bool OddUpperRange(char32_t c) {
    return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

char32_t SimpleUpper(char32_t c, bool turkic) {
    if (c < 0x80) {
        if (c == 'i' && turkic) return 0x130;
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    if (c == 0xB5) return 0x39C;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    if (EvenUpperRange(c)) return c & ~char32_t{1};
    if (OddUpperRange(c)) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

char32_t SimpleLower(char32_t c, bool turkic) {
    if (c < 0x80) {
        if (c == 'I' && turkic) return 0x131;
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c == 0x130) return 'i';
    if (EvenUpperRange(c)) return c | 1;
    if (OddUpperRange(c)) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::string MapCase(std::string_view text, bool upper, bool turkic) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t cp = 0;
        if (!Utf8::Decode(text, i, cp)) {
            out += text[start];  // a malformed byte is kept as it is
            continue;
        }
        Utf8::Append(out, upper ? SimpleUpper(cp, turkic) : SimpleLower(cp, turkic));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Collation
// ---------------------------------------------------------------------------

// Letters of Latin-1 (U+00C0..U+00FF) and Latin Extended-A (U+0100..U+017F):
// the base letter and an accent code ('-' none). '?' marks a letter that
// expands to two (æ, ß, ĳ, œ); '*' is not a letter.
constexpr std::string_view kLatin1Base = "aaaaaa?ceeeeiiiidnooooo*ouuuuy??";
constexpr std::string_view kLatin1Accent = "gacterxlgacegacestgacte-sgaceaTx";
constexpr std::string_view kExtABase =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii??jjkkkllllllllllnnnnnnnnnoooooo??rrrrrrssssssss"
    "ttttttuuuuuuuuuuuuwwyyyzzzzzzs";
constexpr std::string_view kExtAAccent =
    "mmbbooaaccddvvvvssmmbbddoovvccbbddllccssttmmbboodixxccllqaallvvppssaallvvhnnmmbbkkxxaallvvaaccllvv"
    "llvvssttmmbbrrkkoocccceaaddvvf";

static_assert(kLatin1Base.size() == 32 && kLatin1Accent.size() == 32);
static_assert(kExtABase.size() == 128 && kExtAAccent.size() == 128);

// Secondary weight of an accent code: unaccented first, then the order in
// which dictionaries list accented letters.
std::uint32_t AccentWeight(char code) {
    static constexpr std::string_view kOrder = "-agbcvrektdsplomxiqhnfT";
    const auto pos = kOrder.find(code);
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
constexpr std::uint32_t kInvalidByteBase = 0x400000;

constexpr std::string_view kPunctuationOrder = "_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

std::uint32_t LatinPrimary(char base) {
    return kLatinBase + static_cast<std::uint32_t>(base - 'a') * 2;
}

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
        if (spanish && code == 't' && prev.primary == LatinPrimary('n') && prev.secondary == 0) {
            prev.primary += 1;
            return;
        }
        prev.secondary = prev.secondary * 64 + weight;
        return;
    }
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return PushLatin(out, static_cast<char>(c), '-', false, spanish);
        if (c >= 'A' && c <= 'Z') return PushLatin(out, static_cast<char>(c + 32), '-', true, spanish);
        if (c >= '0' && c <= '9') {
            out.push_back({kDigitBase + static_cast<std::uint32_t>(c - '0'), 0, 0});
            return;
        }
        if (IsBlank(c)) {
            out.push_back({kSymbolBase + (c == ' ' ? 1u : 0u), 0, 0});
            return;
        }
        const auto pos = kPunctuationOrder.find(static_cast<char>(c));
        out.push_back({kSymbolBase + 0x10 + static_cast<std::uint32_t>(pos) * 4, 0, 0});
        return;
    }
    if (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7) {
        const bool upper = SimpleLower(c, false) != c;
        char base = 0, accent = 0;
        if (c == 0xFF) {
            base = 'y', accent = 'e';
        } else if (c < 0x100) {
            base = kLatin1Base[(c - 0xC0) & 0x1F];
            accent = kLatin1Accent[(c - 0xC0) & 0x1F];
        } else {
            base = kExtABase[c - 0x100];
            accent = kExtAAccent[c - 0x100];
        }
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
    const char32_t lower = SimpleLower(c, false);
    out.push_back({kOtherLetterBase + static_cast<std::uint32_t>(lower), 0, static_cast<std::uint8_t>(lower != c)});
}

std::vector<Element> Elements(std::string_view text, bool spanish) {
    std::vector<Element> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t cp = 0;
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

int CompareLevels(const std::vector<Element>& a, const std::vector<Element>& b, bool withCase) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].primary != b[i].primary) return a[i].primary < b[i].primary ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].secondary != b[i].secondary) return a[i].secondary < b[i].secondary ? -1 : 1;
    if (!withCase) return 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].tertiary != b[i].tertiary) return Sign(static_cast<long long>(a[i].tertiary) - b[i].tertiary);
    return 0;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

// A non-negative decimal: value = 0.digits x 10^scale, no trailing zeros in
// `digits`; no digits means zero.
struct Decimal {
    std::string digits;
    int scale = 0;
    bool negative = false;
};

void Trim(Decimal& n) {
    while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
    std::size_t lead = 0;
    while (lead < n.digits.size() && n.digits[lead] == '0') ++lead;
    if (lead) {
        n.digits.erase(0, lead);
        n.scale -= static_cast<int>(lead);
    }
    if (n.digits.empty()) n.scale = 0;
}

// From a scientific-notation text of to_chars: "d.ddde+XX".
Decimal FromScientific(std::string_view text, bool negative) {
    Decimal n;
    n.negative = negative;
    const auto e = text.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') n.digits += text[i];
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    n.scale = exponent + 1;
    Trim(n);
    return n;
}

// The value to 15 significant digits, as custom patterns see it.
Decimal Significant15(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    return FromScientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), std::signbit(v));
}

// The shortest digits that read back as the same double.
Decimal ShortestDigits(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    return FromScientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), std::signbit(v));
}

// The exact value with enough digits beyond `decimals` to tell a true half
// from a value just below or above it.
Decimal ExactDigits(double v, int decimals) {
    std::string buf(400 + static_cast<std::size_t>(decimals) + 40, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, decimals + 40);
    std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    Decimal n;
    n.negative = std::signbit(v);
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    n.digits.assign(whole);
    n.scale = static_cast<int>(whole.size());
    if (dot != std::string_view::npos) n.digits.append(text.substr(dot + 1));
    Trim(n);
    return n;
}

// Keeps `decimals` places; a first dropped digit of 5 or more rounds the
// magnitude up (halves away from zero).
void RoundAt(Decimal& n, int decimals) {
    if (n.digits.empty()) return;
    const int pos = n.scale + decimals;
    if (pos < 0) {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    if (pos >= static_cast<int>(n.digits.size())) return;
    const bool up = n.digits[static_cast<std::size_t>(pos)] >= '5';
    n.digits.resize(static_cast<std::size_t>(pos));
    if (up) {
        int i = pos - 1;
        while (i >= 0 && n.digits[static_cast<std::size_t>(i)] == '9') n.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            n.digits.insert(n.digits.begin(), '1');
            n.scale += 1;
        } else {
            n.digits[static_cast<std::size_t>(i)] += 1;
        }
    }
    Trim(n);
}

struct Layout {
    int minWhole = 1;     // digits always shown before the separator
    int minDecimals = 0;  // decimals always shown
    int maxDecimals = 0;  // decimals shown at most
    bool grouped = false;
};

std::string Render(const Decimal& n, const Layout& layout, const std::string& decimalSep, const std::string& groupSep) {
    std::string whole;
    for (int i = 0; i < n.scale; ++i)
        whole += i < static_cast<int>(n.digits.size()) ? n.digits[static_cast<std::size_t>(i)] : '0';
    if (static_cast<int>(whole.size()) < layout.minWhole)
        whole.insert(0, static_cast<std::size_t>(layout.minWhole) - whole.size(), '0');
    if (layout.grouped && whole.size() > 3) {
        std::string grouped;
        const std::size_t first = whole.size() % 3 == 0 ? 3 : whole.size() % 3;
        grouped.append(whole, 0, first);
        for (std::size_t i = first; i < whole.size(); i += 3) {
            grouped += groupSep;
            grouped.append(whole, i, 3);
        }
        whole = std::move(grouped);
    }
    std::string fraction;
    for (int i = 0; i < layout.maxDecimals; ++i) {
        const int idx = n.scale + i;
        fraction +=
            (idx >= 0 && idx < static_cast<int>(n.digits.size())) ? n.digits[static_cast<std::size_t>(idx)] : '0';
    }
    while (static_cast<int>(fraction.size()) > layout.minDecimals && !fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out;
    if (n.negative && !n.digits.empty()) out += '-';
    out += whole;
    if (!fraction.empty()) {
        out += decimalSep;
        out += fraction;
    }
    return out;
}

// "N2", "F0", "R"...: the letter and its digit count (-1 when none given).
bool StandardPattern(std::string_view pattern, char& letter, int& digits) {
    if (pattern.empty() || pattern.size() > 3) return false;
    const char c = static_cast<char>(pattern[0] & ~0x20);
    if (c != 'N' && c != 'F' && c != 'R' && c != 'G') return false;
    digits = -1;
    if (pattern.size() > 1) {
        int d = 0;
        for (char ch : pattern.substr(1)) {
            if (ch < '0' || ch > '9') return false;
            d = d * 10 + (ch - '0');
        }
        digits = d;
    }
    letter = c;
    return true;
}

struct CustomPattern {
    std::string prefix;
    std::string suffix;
    Layout layout;
    bool hasDigits = false;
};

CustomPattern ParseCustom(std::string_view pattern) {
    CustomPattern p;
    enum { Before, Whole, Fraction, After } state = Before;
    int wholePlaceholders = 0, firstZeroWhole = -1;
    int fractionPlaceholders = 0, lastZeroFraction = -1;
    bool commaPending = false;
    auto literal = [&]() -> std::string& { return state == Before ? p.prefix : p.suffix; };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            const auto end = pattern.find(c, i + 1);
            const auto stop = end == std::string_view::npos ? pattern.size() : end;
            if (state == Whole || state == Fraction) state = After;
            literal().append(pattern.substr(i + 1, stop - i - 1));
            i = stop;
            continue;
        }
        if (c == '\\' && i + 1 < pattern.size()) {
            if (state == Whole || state == Fraction) state = After;
            literal() += pattern[++i];
            continue;
        }
        const bool placeholder = c == '0' || c == '#';
        if (state == Before || state == Whole) {
            if (placeholder) {
                state = Whole;
                if (commaPending) p.layout.grouped = true;
                commaPending = false;
                if (c == '0' && firstZeroWhole < 0) firstZeroWhole = wholePlaceholders;
                ++wholePlaceholders;
                continue;
            }
            if (c == ',' && state == Whole) {
                commaPending = true;  // a comma that ends the whole part does not group
                continue;
            }
            if (c == '.') {
                state = Fraction;
                continue;
            }
            if (state == Whole) state = After;
            literal() += c;
            continue;
        }
        if (state == Fraction) {
            if (placeholder) {
                if (c == '0') lastZeroFraction = fractionPlaceholders;
                ++fractionPlaceholders;
                continue;
            }
            state = After;
        }
        p.suffix += c;
    }
    p.hasDigits = wholePlaceholders + fractionPlaceholders > 0;
    p.layout.minWhole = firstZeroWhole < 0 ? 0 : wholePlaceholders - firstZeroWhole;
    p.layout.maxDecimals = fractionPlaceholders;
    p.layout.minDecimals = lastZeroFraction + 1;
    return p;
}

struct CultureFigures {
    std::string_view key;  // a full name or a language
    std::string_view decimal;
    std::string_view group;
};

// Separators of the cultures the program is likely to meet; on Windows the
// user's own locale figures are read instead.
constexpr CultureFigures kFigures[] = {
    {"es-mx", ".", ","}, {"es-us", ".", ","},   {"es-419", ".", ","}, {"es", ",", "."},         {"en", ".", ","},
    {"de", ",", "."},    {"fr", ",", "\u202F"}, {"it", ",", "."},     {"pt-pt", ",", "\u00A0"}, {"pt", ",", "."},
    {"ca", ",", "."},    {"gl", ",", "."},      {"eu", ",", "."},     {"nl", ",", "."},         {"tr", ",", "."},
};

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string LanguageOf(std::string_view name) {
    const auto cut = name.find_first_of("-_");
    return LowerAscii(name.substr(0, cut));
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

// ---------------------------------------------------------------------------
// Culture
// ---------------------------------------------------------------------------

Culture::Culture(std::string name, std::string decimalSeparator, std::string groupSeparator)
    : name_(std::move(name)),
      decimal_(decimalSeparator.empty() ? "." : std::move(decimalSeparator)),
      group_(std::move(groupSeparator)),
      language_(LanguageOf(name_)) {}

Culture Culture::Invariant() {
    return Culture("", ".", ",");
}

Culture Culture::FromName(std::string_view name) {
    const std::string lower = LowerAscii(name);
    const std::string language = LanguageOf(name);
    for (const auto& f : kFigures) {
        if (f.key == lower || (f.key == language && f.key.find('-') == std::string_view::npos))
            return Culture(std::string(name), std::string(f.decimal), std::string(f.group));
    }
    return Culture(std::string(name), ".", ",");
}

Culture Culture::FromSystem() {
    return detail::SystemCulture();
}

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

std::string Culture::Shortest(double value) const {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) {
        const std::string symbol = name_.empty() ? "Infinity" : "\u221E";
        return value < 0 ? "-" + symbol : symbol;
    }
    Decimal n = ShortestDigits(value);
    if (n.digits.empty()) return "0";
    const int count = static_cast<int>(n.digits.size());
    const int maxDigits = std::max(count, 15);
    if (n.scale > maxDigits || n.scale < -3) {
        // Scientific form: one digit, the rest as decimals, "E+15" / "E-05".
        std::string out = n.negative ? "-" : "";
        out += n.digits[0];
        if (count > 1) out += decimal_ + n.digits.substr(1);
        const int exponent = n.scale - 1;
        out += exponent < 0 ? "E-" : "E+";
        const std::string e = std::to_string(std::abs(exponent));
        if (e.size() < 2) out += '0';
        out += e;
        return out;
    }
    Layout layout;
    layout.maxDecimals = layout.minDecimals = std::max(0, count - n.scale);
    return Render(n, layout, decimal_, group_);
}

std::string Culture::Format(double value, std::string_view pattern, Rounding rounding) const {
    char letter = 0;
    int digits = -1;
    if (pattern.empty() || (StandardPattern(pattern, letter, digits) && (letter == 'R' || letter == 'G')))
        return Shortest(value);
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return Shortest(value);

    if (letter == 'N' || letter == 'F') {
        const int decimals = digits < 0 ? 2 : std::min(digits, 99);
        if (rounding == Rounding::HalfToEven) value = Round(value, decimals, Rounding::HalfToEven);
        Decimal n = ExactDigits(value, decimals);
        RoundAt(n, decimals);
        Layout layout;
        layout.minDecimals = layout.maxDecimals = decimals;
        layout.grouped = letter == 'N';
        return Render(n, layout, decimal_, group_);
    }

    const CustomPattern p = ParseCustom(pattern);
    if (!p.hasDigits) return p.prefix + p.suffix;
    if (rounding == Rounding::HalfToEven) value = Round(value, p.layout.maxDecimals, Rounding::HalfToEven);
    Decimal n = Significant15(value);
    RoundAt(n, p.layout.maxDecimals);
    return p.prefix + Render(n, p.layout, decimal_, group_) + p.suffix;
}

int Culture::Compare(std::string_view a, std::string_view b) const {
    const bool spanish = language_ == "es";
    return CompareLevels(Elements(a, spanish), Elements(b, spanish), true);
}

int Culture::CompareIgnoreCase(std::string_view a, std::string_view b) const {
    const bool spanish = language_ == "es";
    return CompareLevels(Elements(a, spanish), Elements(b, spanish), false);
}

bool Culture::ContainsIgnoreCase(std::string_view text, std::string_view part) const {
    const bool spanish = language_ == "es";
    const auto hay = Elements(text, spanish);
    const auto needle = Elements(part, spanish);
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    for (std::size_t start = 0; start + needle.size() <= hay.size(); ++start) {
        bool match = true;
        for (std::size_t k = 0; k < needle.size() && match; ++k)
            match = hay[start + k].primary == needle[k].primary && hay[start + k].secondary == needle[k].secondary;
        if (match) return true;
    }
    return false;
}

std::string Culture::ToUpper(std::string_view text) const {
    return MapCase(text, true, language_ == "tr" || language_ == "az");
}

std::string Culture::ToLower(std::string_view text) const {
    return MapCase(text, false, language_ == "tr" || language_ == "az");
}

std::string Culture::ToUpperInvariant(std::string_view text) {
    return MapCase(text, true, false);
}
std::string Culture::ToLowerInvariant(std::string_view text) {
    return MapCase(text, false, false);
}

}  // namespace kz
