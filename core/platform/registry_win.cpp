/*
 * Reads and writes the Windows registry through its wide-character API, converting names and text
 * on the way in and out. Each public function opens or creates its own key for the one call, holds
 * it in a win::RegistryKey, and shares no state with the others. Set lays the value out as bytes
 * by its kind before it writes, while SetBinary writes its bytes unchanged. Get and Values do the
 * reverse, both handing the raw bytes to Decode. Failures and exceptions become false, nullopt or
 * a list that may be empty or partial.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "core/platform/registry.h"
#include "core/platform/win/native.h"

namespace kz::Reg {
namespace {

HKEY Root(Hive hive) {
    switch (hive) {
        case Hive::LocalMachine:
            return HKEY_LOCAL_MACHINE;
        case Hive::CurrentUser:
            return HKEY_CURRENT_USER;
        case Hive::ClassesRoot:
            return HKEY_CLASSES_ROOT;
        case Hive::Users:
            return HKEY_USERS;
    }
    // Reached only by a value outside the enumeration; it keeps the function from ending without a
    // result.
    return HKEY_USERS;
}

// Goes into the access mask of each open and create below. On 64-bit Windows some keys exist
// separately for 32-bit and 64-bit programs, and without a flag the choice would depend on how
// this program was built.
REGSAM ViewFlag(RegView view) {
    return view == RegView::Bit32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

using Key = win::RegistryKey;

// Registry text may be stored with or without its final NUL, so the length alone is not enough.
// Three units "ab" plus NUL and two units "ab" both give "ab"; anything after the first NUL is
// dropped.
std::wstring FromUnits(const wchar_t* data, size_t count) {
    std::wstring s(data, count);
    size_t nul = s.find(L'\0');
    if (nul != std::wstring::npos) s.resize(nul);
    return s;
}

}  // namespace

// The bytes are complete before the key is created, so a value that Convert rejects leaves no new
// empty key behind.
bool Set(Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind, const JsonValue& value,
         RegView view) {
    try {
        auto converted = detail::Convert(kind, value);
        if (!converted) return false;
        std::vector<BYTE> data;
        auto appendWide = [&](const std::wstring& w) {
            const BYTE* p = reinterpret_cast<const BYTE*>(w.c_str());
            // The + 1 takes in the terminating NUL, which the registry expects as part of the
            // data: "ab" adds 3 units, or 6 bytes.
            data.insert(data.end(), p, p + (w.size() + 1) * sizeof(wchar_t));
        };
        switch (kind) {
            case RegKind::Dword: {
                DWORD d = static_cast<DWORD>(std::get<std::int64_t>(*converted));
                data.resize(sizeof d);
                std::memcpy(data.data(), &d, sizeof d);
                break;
            }
            case RegKind::Qword: {
                std::int64_t q = std::get<std::int64_t>(*converted);
                data.resize(sizeof q);
                std::memcpy(data.data(), &q, sizeof q);
                break;
            }
            case RegKind::Sz:
            case RegKind::ExpandSz:
                appendWide(win::Widen(std::get<std::string>(*converted)));
                break;
            case RegKind::MultiSz: {
                for (const auto& item : std::get<std::vector<std::string>>(*converted)) appendWide(win::Widen(item));
                // An extra NUL ends the list: "a" and "bc" become a, NUL, b, c, NUL, NUL, which is
                // 6 units or 12 bytes.
                appendWide(std::wstring());
                break;
            }
            case RegKind::Binary: {
                const auto& bytes = std::get<RegBytes>(*converted);
                data.assign(bytes.begin(), bytes.end());
                break;
            }
        }
        Key key;
        // Opens the key if it exists, else creates it together with any missing parents. Only the
        // right to set values is asked for, so an account that may write but not read can still
        // use this.
        if (RegCreateKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE | ViewFlag(view), nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
            return false;
        // The kind is passed on as the registry's own type number, so the RegKind enumerators must
        // equal the REG_ constants. Empty binary data is written as a null pointer with size 0.
        return RegSetValueExW(key.Get(), win::Widen(valueName).c_str(), 0, static_cast<DWORD>(kind),
                              data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    } catch (...) {
        return false;
    }
}

namespace {

// The data of one value as RegValue, by its registry type.
RegValue Decode(DWORD type, const std::vector<BYTE>& data) {
    // The number types are taken only at their exact size. A REG_DWORD holding 3 bytes leaves the
    // switch and is returned as raw bytes by the last line, so odd data is still shown to the
    // caller.
    switch (type) {
        case REG_DWORD:
            if (data.size() == sizeof(DWORD)) {
                DWORD d;
                std::memcpy(&d, data.data(), sizeof d);
                // DWORD is unsigned, so 0xFFFFFFFF widens to 4294967295 and not to -1.
                return RegValue(static_cast<std::int64_t>(d));
            }
            break;
        case REG_QWORD:
            if (data.size() == sizeof(std::int64_t)) {
                std::int64_t q;
                std::memcpy(&q, data.data(), sizeof q);
                return RegValue(q);
            }
            break;
        case REG_SZ:
        case REG_EXPAND_SZ:
            // The division drops an odd last byte: 5 bytes are read as 2 units.
            return RegValue(
                win::Narrow(FromUnits(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t))));
        case REG_MULTI_SZ: {
            std::vector<std::string> list;
            const auto* p = reinterpret_cast<const wchar_t*>(data.data());
            size_t count = data.size() / sizeof(wchar_t), i = 0;
            // With a, NUL, b, c, NUL, NUL the first round takes "a" and moves i to 2, the second
            // takes "bc" and moves i to 5, and the NUL there ends the list. Data without the final
            // NULs ends at count instead, so nothing past the buffer is read.
            while (i < count) {
                size_t start = i;
                while (i < count && p[i] != L'\0') ++i;
                if (i == start) break;  // the empty string that ends the list
                list.push_back(win::Narrow(std::wstring_view(p + start, i - start)));
                ++i;
            }
            return RegValue(std::move(list));
        }
        default:
            break;
    }
    // Binary data, types not handled above and numbers of the wrong size end here.
    return RegValue(RegBytes(data.begin(), data.end()));
}

}  // namespace

std::optional<RegValue> Get(Hive hive, std::string_view keyPath, std::string_view valueName, RegView view) {
    try {
        Key key;
        if (RegOpenKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view), key.Out()) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::wstring name = win::Widen(valueName);
        // A first guess that lets short values be read with a single query.
        std::vector<BYTE> data(256);
        DWORD type = 0;
        LSTATUS rc;
        while (true) {
            // The call overwrites size with the length it found or needs, so it must be set again
            // from the buffer on each round.
            DWORD size = static_cast<DWORD>(data.size());
            // RegQueryValueExW never expands REG_EXPAND_SZ: the value comes
            // back as stored, with its %NAME% parts.
            rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, data.data(), &size);
            if (rc == ERROR_MORE_DATA) {
                // Growing to at least double guarantees progress even if the value gets longer
                // between two queries: from 256 bytes, a need of 300 gives 512 and a need of 5000
                // gives 5000.
                data.resize(std::max<size_t>(size, data.size() * 2));
                continue;
            }
            if (rc != ERROR_SUCCESS) return std::nullopt;
            // Cuts off the unused rest of the buffer, since Decode judges numbers and text by the
            // size of the data.
            data.resize(size);
            break;
        }
        return Decode(type, data);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<RegEntry> Values(Hive hive, std::string_view keyPath, RegView view) {
    std::vector<RegEntry> entries;
    try {
        Key key;
        if (RegOpenKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view), key.Out()) !=
            ERROR_SUCCESS)
            return entries;
        DWORD maxName = 0, maxData = 0;
        if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                             &maxData, nullptr, nullptr) != ERROR_SUCCESS)
            return entries;
        // The measured name length leaves out the terminating NUL, which RegEnumValueW also
        // writes. The spare room covers it and keeps both buffers from being empty.
        std::vector<wchar_t> name(maxName + 2);
        std::vector<BYTE> data(maxData + 2);
        // The index moves on only after a successful read, so a retry with larger buffers asks for
        // the same value and skips none.
        for (DWORD index = 0;;) {
            // Both lengths are input and output: each round must offer the full buffers again, not
            // the sizes of the previous value.
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD size = static_cast<DWORD>(data.size());
            DWORD type = 0;
            LSTATUS rc = RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
            if (rc == ERROR_MORE_DATA) {
                // A value grew since the key was measured: make room and read it again.
                name.resize(name.size() * 2);
                data.resize(std::max<size_t>(size + 2, data.size() * 2));
                continue;
            }
            if (rc != ERROR_SUCCESS) break;  // the end, or an error: keep what was read
            // Only the first size bytes belong to this value; the rest of the buffer may hold the
            // end of a longer one read earlier.
            std::vector<BYTE> bytes(data.begin(), data.begin() + size);
            entries.push_back(RegEntry{win::Narrow(std::wstring_view(name.data(), nameLength)),
                                       static_cast<RegKind>(type), Decode(type, bytes)});
            ++index;
        }
    } catch (...) {
    }
    return entries;
}

// Creates the key when it is missing, just as Set does, but needs no conversion.
bool SetBinary(Hive hive, std::string_view keyPath, std::string_view valueName, const RegBytes& bytes, RegView view) {
    try {
        Key key;
        if (RegCreateKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE | ViewFlag(view), nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
            return false;
        return RegSetValueExW(key.Get(), win::Widen(valueName).c_str(), 0, REG_BINARY,
                              bytes.empty() ? nullptr : bytes.data(),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    } catch (...) {
        return false;
    }
}

bool Delete(Hive hive, std::string_view keyPath, std::string_view valueName, RegView view) {
    try {
        Key key;
        // Opens without creating, so deleting from a missing key does not bring that key into
        // being.
        LSTATUS rc =
            RegOpenKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0, KEY_SET_VALUE | ViewFlag(view), key.Out());
        // With no key there is no value, which is the state the caller wants, so this is a
        // success. The same holds below for a value that is not found.
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return true;
        if (rc != ERROR_SUCCESS) return false;
        rc = RegDeleteValueW(key.Get(), win::Widen(valueName).c_str());
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    } catch (...) {
        return false;
    }
}

std::optional<bool> KeyExists(Hive hive, std::string_view keyPath, RegView view) {
    try {
        Key key;
        LSTATUS rc = RegOpenKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0, KEY_READ | ViewFlag(view), key.Out());
        if (rc == ERROR_SUCCESS) return true;
        // A missing key, or a path through a missing key, is a clear "no".
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return false;
        // Other errors, such as denied access, leave the answer unknown; returning false would
        // claim that the key is absent.
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::string> SubKeys(Hive hive, std::string_view keyPath, RegView view) {
    try {
        Key key;
        if (RegOpenKeyExW(Root(hive), win::Widen(keyPath).c_str(), 0,
                          KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | ViewFlag(view), key.Out()) != ERROR_SUCCESS)
            return {};
        std::vector<std::string> names;
        wchar_t buffer[256];  // key names are at most 255 characters
        for (DWORD index = 0;; ++index) {
            // Must be set again for each name, because the call replaces the buffer size, which
            // counts the NUL, with the name's length, which does not.
            DWORD length = 256;
            LSTATUS rc = RegEnumKeyExW(key.Get(), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            // Gives up the whole list on an error, unlike Values, which keeps what it has read.
            if (rc != ERROR_SUCCESS) return {};
            names.push_back(win::Narrow(std::wstring_view(buffer, length)));
        }
        return names;
    } catch (...) {
        return {};
    }
}

}  // namespace kz::Reg
