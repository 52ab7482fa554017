#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz::sim {

// The simulated registry, kept in the machine document's "registry" member:
//   "registry": { "HKLM\\SOFTWARE\\...": { "<value name>": {"type": "DWORD", "value": 1}, ... }, ... }
// Key paths name their root as HKLM, HKCU, HKCR, HKU (the long forms such as
// HKEY_LOCAL_MACHINE are accepted too). Names compare case-insensitively and
// keep the letter case they were created with. HKCR is the merged view of
// HKCU\Software\Classes over HKLM\SOFTWARE\Classes; HKU\<current user's SID>
// is HKCU. The 32-bit view redirects HKLM\SOFTWARE to WOW6432Node except for
// the keys Windows shares between both views.

// Registry value types, with their Windows numbers.
enum class RegType : std::uint32_t { None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

enum class RegView { Bit64, Bit32 };

// Outcomes, as the Win32 registry calls report them.
enum class RegStatus {
    Ok,
    NotFound,      // ERROR_FILE_NOT_FOUND: no such key or value
    InvalidKey,    // a path without a known root, or an empty key name
    AccessDenied,  // ERROR_ACCESS_DENIED: e.g. a non-recursive delete of a key that has sub-keys, or a root
};

// One value: the type and its data (number for DWORD/QWORD, text for SZ and
// EXPAND_SZ (unexpanded), list for MULTI_SZ, bytes for BINARY).
struct RegData {
    RegType type = RegType::None;
    std::uint64_t number = 0;
    std::string text;
    std::vector<std::string> list;
    std::vector<std::uint8_t> bytes;

    static RegData Dword(std::uint32_t v);
    static RegData Qword(std::uint64_t v);
    static RegData Sz(std::string v);
    static RegData ExpandSz(std::string v);
    static RegData MultiSz(std::vector<std::string> v);
    static RegData Binary(std::vector<std::uint8_t> v);

    friend bool operator==(const RegData&, const RegData&) = default;
};

struct RegNamedValue {
    std::string name;  // "" is the key's default value
    RegData data;
};

// "REG_DWORD" etc. and back; TypeFromName accepts "REG_DWORD" and "DWORD" in any
// letter case and gives None for anything else.
std::string_view TypeName(RegType type);
RegType TypeFromName(std::string_view name);

// The seed/document form of a value ({"type": "DWORD", "value": 1}) and back.
JsonValue ToJson(const RegData& data);
std::optional<RegData> FromJson(const JsonValue& node);

// Access over a document (use inside Machine::Read / Machine::Write when
// several steps must be one change). `key` is a full path such as
// "HKLM\\SOFTWARE\\Microsoft".
namespace registry {

bool KeyExists(const JsonValue& doc, std::string_view key, RegView view = RegView::Bit64);
// Creates the key (and its parents). `created` tells whether it was new.
RegStatus CreateKey(JsonValue& doc, std::string_view key, RegView view = RegView::Bit64, bool* created = nullptr);
// Deletes the key; with recursive = false it must have no sub-keys (as
// RegDeleteKeyEx), with recursive = true its whole tree goes (as RegDeleteTree
// followed by the key itself).
RegStatus DeleteKey(JsonValue& doc, std::string_view key, RegView view = RegView::Bit64, bool recursive = false);

std::optional<RegData> GetValue(const JsonValue& doc, std::string_view key, std::string_view name,
                                RegView view = RegView::Bit64);
// Sets a value, creating the key and its parents.
RegStatus SetValue(JsonValue& doc, std::string_view key, std::string_view name, const RegData& data,
                   RegView view = RegView::Bit64);
RegStatus DeleteValue(JsonValue& doc, std::string_view key, std::string_view name, RegView view = RegView::Bit64);

// Direct sub-key names (their stored letter case), sorted case-insensitively
// as the registry enumerates them. Empty when the key is missing.
std::vector<std::string> SubKeys(const JsonValue& doc, std::string_view key, RegView view = RegView::Bit64);
// The key's values in the order they were created.
std::vector<RegNamedValue> Values(const JsonValue& doc, std::string_view key, RegView view = RegView::Bit64);

// The key path as stored: root abbreviated (HKLM, HKCU, HKU), HKCR and the
// 32-bit view resolved, existing components in their stored letter case.
// Nothing when the root is unknown.
std::optional<std::string> Resolve(const JsonValue& doc, std::string_view key, RegView view = RegView::Bit64);

// The same operations on the process-wide Machine, each one change.
bool KeyExists(std::string_view key, RegView view = RegView::Bit64);
RegStatus CreateKey(std::string_view key, RegView view = RegView::Bit64);
RegStatus DeleteKey(std::string_view key, RegView view = RegView::Bit64, bool recursive = false);
std::optional<RegData> GetValue(std::string_view key, std::string_view name, RegView view = RegView::Bit64);
RegStatus SetValue(std::string_view key, std::string_view name, const RegData& data, RegView view = RegView::Bit64);
RegStatus DeleteValue(std::string_view key, std::string_view name, RegView view = RegView::Bit64);
std::vector<std::string> SubKeys(std::string_view key, RegView view = RegView::Bit64);
std::vector<RegNamedValue> Values(std::string_view key, RegView view = RegView::Bit64);

}  // namespace registry
}  // namespace kz::sim
