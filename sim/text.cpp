/*
 * Compares, splits, parses and re-encodes short texts and byte strings. The functions share no
 * state and do not call one another; a caller chains them, for instance Base64Decode and then
 * Utf16LeToUtf8 for an encoded command. The strict parsers report bad input through an empty
 * optional, a false result or a flag, whereas the conversions to UTF-8 or a code page put a
 * replacement character and go on.
 */
#include "sim/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/base/utf8.h"

namespace kz::sim::text {

// Folding to upper case matters for the characters between 'Z' and 'a': '_' sorts after 'B' here,
// so "ab" comes before "a_", which lower-casing would turn round. The unsigned comparison puts
// bytes from 0x80 up after ASCII.
bool ILess(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(Ascii::Upper(a[i]));
        unsigned char y = static_cast<unsigned char>(Ascii::Upper(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Gives one part more than there are separators, empty ones included: "a,,b" yields "a", "" and
// "b", and an empty text yields one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, p - start));
        // After a final separator `start` equals the size, which find and substr both accept; that
        // yields the last, empty part.
        start = p + 1;
    }
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view s, std::uint64_t max) {
    if (s.empty()) return std::nullopt;
    std::uint64_t base = 10;
    // A bare "0x" is too short to count as a prefix, so it is read as decimal and refused at the
    // 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    for (char c : s) {
        std::uint64_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint64_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<std::uint64_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<std::uint64_t>(c - 'A' + 10);
        else
            return std::nullopt;
        // Tested before multiplying, while v still fits. With max 255, "256" arrives here with v =
        // 25 and d = 6; (255 - 6) / 10 is 24, so it is refused, while "255" gives 25 and passes.
        if (v > (max - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return v;
}

std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    for (char c : s) {
        // isspace is undefined for negative values, hence the cast for bytes from 0x80 up.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no white space after it to push it.
    if (!word.empty()) words.push_back(word);
    return words;
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string r;
    r.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        r.push_back(digits[b >> 4]);
        r.push_back(digits[b & 15]);
    }
    return r;
}

// `out` is replaced only once the whole text has proved valid; on failure it keeps its former
// content. An empty text succeeds with no bytes, and a "0x" prefix is refused.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return false;
    std::vector<unsigned char> r;
    r.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = val(hex[i]);
        int lo = val(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        r.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    out = std::move(r);
    return true;
}

std::string Utf16LeToUtf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    // An odd byte at the end is dropped.
    std::size_t n = bytes.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u = bytes[2 * i] | (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            std::uint32_t v = bytes[2 * i + 2] | (static_cast<std::uint32_t>(bytes[2 * i + 3]) << 8);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra ++i steps over the low half, which would otherwise be read again as a
                // lone surrogate.
                Utf8::Append(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate
        Utf8::Append(out, u);
    }
    return out;
}

std::vector<unsigned char> Base64Decode(std::string_view text, bool* ok) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<unsigned char> out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0, count = 0;
    bool good = true;
    for (char c : text) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = val(c);
        // Once padding has begun, a further digit makes the text invalid.
        if (v < 0 || padding > 0) {
            good = false;
            break;
        }
        ++count;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // Six bits come in per digit and eight go out per byte. "QUI=" has 12 bits after 'U',
        // giving 0x41 with 4 left, then 10 after 'I', giving 0x42; the last 2 are dropped. Older
        // bits left in `acc` are masked off.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    // Digits and padding together must fill groups of four, so "QUI" without its '=' is refused.
    if (good && (padding > 2 || (count + padding) % 4 != 0)) good = false;
    // An empty result can mean an empty text or a bad one; the flag tells them apart, and may be
    // null when the caller does not care.
    if (ok) *ok = good;
    if (!good) out.clear();
    return out;
}

std::string ToOemCodePage(std::string_view utf8, unsigned codePage) {
    // Code page 850, bytes 0x80 to 0xFF.
    static constexpr char16_t kCp850[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
        0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
        0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
        0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        // Nothing else in the loop moves `i` on, so it relies on Decode advancing past bad bytes
        // as well as good ones.
        if (!Utf8::Decode(utf8, i, cp)) {
            out.push_back('?');
            continue;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char byte = '?';
        if (codePage == 850) {
            // The table index is the byte less 0x80: U+00E9 stands at index 2 and becomes 0x82.
            for (int k = 0; k < 128; ++k) {
                if (kCp850[k] == cp) {
                    byte = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out.push_back(byte);
    }
    return out;
}

std::string JoinedLines(std::string_view output) {
    std::string joined;
    bool first = true;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Tested by flag and not by `joined` being empty, so that an empty first line still gets
        // its blank: "\nb" gives " b". A line end at the very end adds nothing, as the loop stops
        // on empty output.
        if (!first) joined += ' ';
        joined += line;
        first = false;
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return joined;
}

// Works on finished JSON text. In valid JSON these four characters occur only inside strings, so
// the escapes change the spelling and not the value.
std::string PsJsonEscapes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            case '\'':
                out += "\\u0027";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace kz::sim::text
