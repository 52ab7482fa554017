/*
 * Maps letters to upper or lower case one code point at a time, using fixed offsets between
 * alphabet blocks instead of the process locale. Text is decoded from UTF-8, mapped and encoded
 * again; a letter outside the handled ranges comes out unchanged.
 */
#include "core/base/case_mapping.h"

#include "core/base/utf8.h"

namespace kz::CaseMapping {
namespace {

// Latin Extended-A (U+0100..U+017F) pairs: upper case at the even code point
// in these ranges, at the odd one in the others.
bool EvenUpperRange(char32_t c) {
    // The gaps are deliberate: U+0130 and U+0131 are handled on their own, and U+0138 and U+0149
    // have no partner here.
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
    // Clearing the low bit finds the upper-case partner: U+0101 becomes U+0100, and U+0100 stays.
    if (EvenUpperRange(c)) return c & ~char32_t{1};
    // Here the odd code point is the capital: U+013A becomes U+0139.
    if (OddUpperRange(c)) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    // Final sigma shares its capital with the ordinary one, so lowering that capital gives U+03C3,
    // not U+03C2.
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

}  // namespace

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

namespace {

std::string MapCase(std::string_view text, bool upper, bool turkic) {
    std::string out;
    // Only an estimate: with `turkic`, a one-byte i grows to the two bytes of U+0130.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t cp = 0;
        // The loop relies on Decode moving `i` forward on failure as well; `start` remembers which
        // byte to copy.
        if (!Utf8::Decode(text, i, cp)) {
            out += text[start];  // a malformed byte is kept as it is
            continue;
        }
        Utf8::Append(out, upper ? SimpleUpper(cp, turkic) : SimpleLower(cp, turkic));
    }
    return out;
}

}  // namespace

std::string Upper(std::string_view text, bool turkic) {
    return MapCase(text, true, turkic);
}

std::string Lower(std::string_view text, bool turkic) {
    return MapCase(text, false, turkic);
}

}  // namespace kz::CaseMapping
