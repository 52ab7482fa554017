#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ascii.h"

// Small text helpers shared by the simulated machine's modules.
namespace kz::sim::text {

// ASCII letter case folding: the machine's names (keys, services, tools) are ASCII.
using Ascii::Lower;
using Ascii::Upper;
inline bool IEquals(std::string_view a, std::string_view b) {
    return Ascii::EqualsIgnoreCase(a, b);
}
inline bool IStartsWith(std::string_view s, std::string_view prefix) {
    return Ascii::StartsWithIgnoreCase(s, prefix);
}
// Case-insensitive ordering as the registry enumerates names (upper-cased compare).
bool ILess(std::string_view a, std::string_view b);

std::string_view Trim(std::string_view s);
std::vector<std::string> Split(std::string_view s, char sep);
// The words of a text: what stands between runs of white space (blanks, tabs,
// line ends). No quoting: the scripts the sim reads word by word use none.
std::vector<std::string> Words(std::string_view s);

// A number as the system tools read one: decimal, or hexadecimal after "0x"
// (either case); no sign and no blanks. Nothing when the text is not such a
// number or the number is above `max`.
std::optional<std::uint64_t> ParseUnsigned(std::string_view s, std::uint64_t max);

// Lower-case hexadecimal of bytes, and back (nothing on a malformed text).
std::string ToHex(const std::vector<unsigned char>& bytes);
bool FromHex(std::string_view hex, std::vector<unsigned char>& out);

// UTF-8 <-> UTF-16LE bytes (for PowerShell's encoded commands).
std::string Utf16LeToUtf8(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> Base64Decode(std::string_view text, bool* ok);

// UTF-8 text in an OEM code page, as a console program prints it: code page
// 850 is mapped whole; in any other code page, and for characters 850 lacks,
// every non-ASCII character becomes '?'. Invalid UTF-8 bytes become '?'.
std::string ToOemCodePage(std::string_view utf8, unsigned codePage);

// A program's output lines joined by one blank, as PowerShell's
// "(program) -join ' '" gives them (CR LF or LF line ends).
std::string JoinedLines(std::string_view output);

// JSON text as PowerShell's ConvertTo-Json writes it: "<", ">", "&" and "'"
// as \u escapes.
std::string PsJsonEscapes(std::string_view json);

}  // namespace kz::sim::text
