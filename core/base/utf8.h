#pragma once
// UTF-8 encoding and decoding of one code point, written once for the places
// that walk text character by character (case mapping, UTF-16 conversion,
// cleaning a description) or build UTF-8 from code points they decoded
// themselves (UTF-16 from Windows or PowerShell, replacement characters).
// Header-only, so that the simulated machine (which links no core library)
// uses the same code as the services.
#include <cstddef>
#include <string>
#include <string_view>

namespace kz::Utf8 {

// Appends `cp` (at most U+10FFFF; the caller replaces surrogates) as UTF-8.
inline void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes the character that starts at `index` (which must be inside `text`)
// and moves `index` past it. A byte that starts no valid sequence (a stray
// continuation byte, a cut sequence, an overlong form, an encoded surrogate,
// anything beyond U+10FFFF) gives false, `codePoint` U+FFFD and a step of
// one byte, so the bytes after it are read again as the start of a character.
inline bool Decode(std::string_view text, std::size_t& index, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) {
        codePoint = lead;
        ++index;
        return true;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    }
    bool ok = length != 0 && index + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[index + k]);
        ok = (next & 0xC0) == 0x80;
        cp = (cp << 6) | (next & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    codePoint = ok ? cp : U'\uFFFD';
    index += ok ? length : 1;
    return ok;
}

}  // namespace kz::Utf8
