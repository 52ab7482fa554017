#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"

namespace kz {

// The registry roots a catalog operation or a caller names.
enum class Hive { LocalMachine = 0, CurrentUser = 1, ClassesRoot = 2, Users = 3 };

// Registry value types, with their Windows numbers.
enum class RegKind : std::uint32_t { Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

// Which registry view to open. The program is 64-bit and uses the 64-bit
// view; Bit32 reaches what 32-bit programs see (WOW6432Node).
enum class RegView { Bit64, Bit32 };

using RegBytes = std::vector<std::uint8_t>;

// A value as read: DWORD and QWORD values as a 64-bit integer, REG_SZ and
// REG_EXPAND_SZ as text (unexpanded), REG_MULTI_SZ as a list of texts, and
// REG_BINARY or any other type as bytes. Absence is std::nullopt.
using RegValue = std::variant<std::int64_t, std::string, std::vector<std::string>, RegBytes>;

// Registry access. Nothing here throws: reads give a value or nothing,
// writes and deletes a flag, listings an empty list on any error.
namespace Reg {

// "HKLM", "HKCU", "HKCR" in any letter case; anything else is Hive::Users.
Hive ParseHive(std::string_view text);

// "DWORD", "QWORD", "BINARY", "EXPAND_SZ", "MULTI_SZ" in any letter case;
// anything else is RegKind::Sz.
RegKind Kind(std::string_view text);

// Writes a value, creating the key and its parents. The value converts by
// kind: DWORD from an integer in -2^31..2^32-1 (its low 32 bits are stored,
// so -1 and 4294967295 both store 0xFFFFFFFF), a number rounded half to
// even, a flag as 1 or 0 or a text holding an integer; QWORD likewise in
// the 64-bit signed range; the text kinds store the value's text; MULTI_SZ
// needs a list of texts; BINARY a list of byte numbers or a hex text. A value
// that does not convert, or any error, returns false and changes nothing.
bool Set(Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind, const JsonValue& value,
         RegView view = RegView::Bit64);

// Reads a value without expanding environment names. A DWORD comes back as
// its unsigned value (0..4294967295).
std::optional<RegValue> Get(Hive hive, std::string_view keyPath, std::string_view valueName,
                            RegView view = RegView::Bit64);

// Deletes a value. A missing key or value counts as deleted; only an error
// (such as access denied) returns false.
bool Delete(Hive hive, std::string_view keyPath, std::string_view valueName, RegView view = RegView::Bit64);

// Whether the key exists: true or false, nothing when the question could not
// be answered (access denied, a broken hive, any other error).
std::optional<bool> KeyExists(Hive hive, std::string_view keyPath, RegView view = RegView::Bit64);

// The names of the key's sub-keys; empty when the key is missing or on error.
std::vector<std::string> SubKeys(Hive hive, std::string_view keyPath, RegView view = RegView::Bit64);

// One value of a key as listed: its name ("" is the key's default value),
// its registry type (any number, not only the kinds above) and its data as
// Get gives it (texts unexpanded).
struct RegEntry {
    std::string Name;
    RegKind Kind = RegKind::Sz;
    RegValue Value;
};

// All values of a key in the order the registry returns them. Empty when the
// key is missing or unreadable; an error part-way keeps what was read before.
std::vector<RegEntry> Values(Hive hive, std::string_view keyPath, RegView view = RegView::Bit64);

// Writes a REG_BINARY value, creating the key and its parents.
bool SetBinary(Hive hive, std::string_view keyPath, std::string_view valueName, const RegBytes& bytes,
               RegView view = RegView::Bit64);

// Whether a value read by Get matches the expected JSON node of a catalog
// check. `expected` null means an absent member.
bool ValueEquals(const std::optional<RegValue>& value, const JsonValue* expected);
inline bool ValueEquals(const std::optional<RegValue>& value, const JsonValue& expected) {
    return ValueEquals(value, &expected);
}

namespace detail {
// The value Set would store for `value` under `kind`, or nothing when it
// does not convert. A DWORD comes back already cut to its low 32 bits
// (0..4294967295).
std::optional<RegValue> Convert(RegKind kind, const JsonValue& value);
}  // namespace detail

}  // namespace Reg
}  // namespace kz
