/*
 * Answers registry calls from the "registry" member of the machine document, a flat object that
 * maps a full key path such as HKLM\SOFTWARE\Foo to an object of its values. Parse first turns the
 * caller's path and view into one or two stored keys, and the helpers then compare those with the
 * stored paths without regard to letter case. A key exists if it has an entry of its own or if a
 * deeper path implies it. The functions that take a document do the work; the overloads without
 * one run them inside a single Machine read or write.
 */
#include "sim/registry.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {

using text::IEquals;
using text::IStartsWith;

// The factories each fill the one member that belongs to their type: number, text, list or bytes.
// ToJson picks the member to store by type alone, so the two must agree.
RegData RegData::Dword(std::uint32_t v) {
    RegData d;
    d.type = RegType::Dword;
    d.number = v;
    return d;
}
RegData RegData::Qword(std::uint64_t v) {
    RegData d;
    d.type = RegType::Qword;
    d.number = v;
    return d;
}
RegData RegData::Sz(std::string v) {
    RegData d;
    d.type = RegType::Sz;
    d.text = std::move(v);
    return d;
}
RegData RegData::ExpandSz(std::string v) {
    RegData d;
    d.type = RegType::ExpandSz;
    d.text = std::move(v);
    return d;
}
RegData RegData::MultiSz(std::vector<std::string> v) {
    RegData d;
    d.type = RegType::MultiSz;
    d.list = std::move(v);
    return d;
}
RegData RegData::Binary(std::vector<std::uint8_t> v) {
    RegData d;
    d.type = RegType::Binary;
    d.bytes = std::move(v);
    return d;
}

std::string_view TypeName(RegType type) {
    switch (type) {
        case RegType::Sz:
            return "REG_SZ";
        case RegType::ExpandSz:
            return "REG_EXPAND_SZ";
        case RegType::Binary:
            return "REG_BINARY";
        case RegType::Dword:
            return "REG_DWORD";
        case RegType::MultiSz:
            return "REG_MULTI_SZ";
        case RegType::Qword:
            return "REG_QWORD";
        case RegType::None:
            // Leaving the switch here lets a value outside the enumeration also end up as
            // REG_NONE.
            break;
    }
    return "REG_NONE";
}

// Accepts a name in any letter case, with or without the prefix: "reg_dword" and "DWORD" both give
// Dword. None is the answer for REG_NONE and for an unknown word alike, so a caller that cares
// must look at the word itself, as FromJson does.
RegType TypeFromName(std::string_view name) {
    std::string u = text::Upper(text::Trim(name));
    if (u.rfind("REG_", 0) == 0) u.erase(0, 4);
    if (u == "SZ") return RegType::Sz;
    if (u == "EXPAND_SZ") return RegType::ExpandSz;
    if (u == "BINARY") return RegType::Binary;
    if (u == "DWORD") return RegType::Dword;
    if (u == "MULTI_SZ") return RegType::MultiSz;
    if (u == "QWORD") return RegType::Qword;
    return RegType::None;
}

namespace {

// The seed's short kind words.
std::string_view KindWord(RegType type) {
    std::string_view n = TypeName(type);
    // All names from TypeName begin with the four characters "REG_", so REG_DWORD becomes DWORD.
    // The view points into a string literal and therefore outlives the call.
    return n.substr(4);
}

std::optional<std::uint64_t> NumberOf(const JsonValue& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A negative number keeps its two's complement bits: -1 becomes 0xFFFFFFFFFFFFFFFF, which
    // FromJson cuts to 0xFFFFFFFF for a DWORD.
    if (v.is_number_integer()) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d < -9.3e18 || d > 1.85e19) return std::nullopt;
        // A negative fraction goes through the signed type, since converting it straight to
        // unsigned is undefined. -1.5 is cut to -1 and gets the same bits as the integer -1.
        return d < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) : static_cast<std::uint64_t>(d);
    }
    if (v.is_string()) {
        std::string s(text::Trim(v.get<std::string>()));
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        // Only a 0x prefix selects base 16, so "0x1F" is 31 and "010" is 10, not octal 8. A bare
        // "0x" is read as decimal, stops at the x and is refused below.
        int base = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
        unsigned long long n = std::strtoull(s.c_str(), &end, base);
        // The whole text must be consumed, so "12abc" is refused. The minus sign needs its own
        // test because strtoull accepts it and wraps the result.
        if (!end || *end != '\0' || s[0] == '-') return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

}  // namespace

// Writes the form that FromJson reads back: a "type" word without its prefix and a "value" whose
// JSON kind depends on that type.
JsonValue ToJson(const RegData& data) {
    JsonValue node = JsonValue::object();
    node["type"] = std::string(KindWord(data.type));
    switch (data.type) {
        case RegType::Dword:
            // Only the low 32 bits are stored, even if number holds more.
            node["value"] = static_cast<std::uint32_t>(data.number);
            break;
        case RegType::Qword:
            node["value"] = data.number;
            break;
        case RegType::Sz:
        case RegType::ExpandSz:
            node["value"] = data.text;
            break;
        case RegType::MultiSz:
            node["value"] = data.list;
            break;
        case RegType::Binary:
        case RegType::None:
            // JSON has no byte type, so raw bytes are written as hex text; data without a type is
            // treated the same way.
            node["value"] = text::ToHex(data.bytes);
            break;
    }
    return node;
}

// Returns nothing when the node has no usable type or when its value does not fit that type, so
// callers never get half-filled data.
std::optional<RegData> FromJson(const JsonValue& node) {
    if (!node.is_object()) return std::nullopt;
    auto t = node.find("type");
    if (t == node.end() || !t->is_string()) return std::nullopt;
    std::string word = text::Upper(t->get<std::string>());
    RegType type = TypeFromName(word);
    // TypeFromName also returns None for words it does not know; comparing the word tells a real
    // REG_NONE from a misspelled type.
    if (type == RegType::None && word != "NONE" && word != "REG_NONE") return std::nullopt;
    static const JsonValue kNull;
    auto vi = node.find("value");
    // A missing value is handled as JSON null, which only the Binary and None cases below accept.
    const JsonValue& v = vi == node.end() ? kNull : *vi;
    RegData d;
    d.type = type;
    switch (type) {
        case RegType::Dword: {
            auto n = NumberOf(v);
            if (!n) return std::nullopt;
            // Keeps the DWORD range: 0x100000001 becomes 1.
            d.number = *n & 0xFFFFFFFFull;
            break;
        }
        case RegType::Qword: {
            auto n = NumberOf(v);
            if (!n) return std::nullopt;
            d.number = *n;
            break;
        }
        case RegType::Sz:
        case RegType::ExpandSz:
            if (!v.is_string()) return std::nullopt;
            d.text = v.get<std::string>();
            break;
        case RegType::MultiSz:
            if (!v.is_array()) return std::nullopt;
            for (const auto& item : v) {
                if (!item.is_string()) return std::nullopt;
                d.list.push_back(item.get<std::string>());
            }
            break;
        case RegType::Binary:
        case RegType::None:
            // Absent or null data means zero bytes here, not an error.
            if (v.is_null()) break;
            if (!v.is_string() || !text::FromHex(v.get<std::string>(), d.bytes)) return std::nullopt;
            break;
    }
    return d;
}

namespace registry {
namespace {

// A key in the stored hives (HKLM, HKCU, HKU): what every view resolves to.
struct StoreKey {
    // Parse produces only HKLM, HKCU or HKU here, in capitals; other root names are mapped to one
    // of these or refused.
    std::string root;
    // The path below the root, one component per element. An empty list names the root itself.
    std::vector<std::string> comps;

    // Builds the path in the form used for member names in the stored object; a bare root gives
    // just "HKLM", without a trailing backslash.
    std::string Join() const {
        std::string s = root;
        for (const auto& c : comps) {
            s += '\\';
            s += c;
        }
        return s;
    }
};

// What a path names: one stored key, or for HKCR the user's key before the
// machine's.
struct Target {
    // Never empty when it comes from Parse. Lookups go from front to back, while a key that exists
    // nowhere is created at the back one.
    std::vector<StoreKey> candidates;
};

// Keys under HKLM\SOFTWARE that both views share (all else is redirected to
// WOW6432Node in the 32-bit view).
constexpr std::array<std::string_view, 48> kShared = {
    "Classes",
    "Clients",
    "Microsoft\\COM3",
    "Microsoft\\Cryptography\\Calais\\Current",
    "Microsoft\\Cryptography\\Calais\\Readers",
    "Microsoft\\Cryptography\\Services",
    "Microsoft\\CTF\\SystemShared",
    "Microsoft\\CTF\\TIP",
    "Microsoft\\DFS",
    "Microsoft\\Driver Signing",
    "Microsoft\\EnterpriseCertificates",
    "Microsoft\\EventSystem",
    "Microsoft\\MSMQ",
    "Microsoft\\Non-Driver Signing",
    "Microsoft\\Notepad\\DefaultFonts",
    "Microsoft\\OLE",
    "Microsoft\\RAS",
    "Microsoft\\RPC",
    "Microsoft\\Shared Tools\\MSInfo",
    "Microsoft\\SystemCertificates",
    "Microsoft\\TermServLicensing",
    "Microsoft\\Transaction Server",
    "Microsoft\\Windows\\CurrentVersion\\App Paths",
    "Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
    "Microsoft\\Windows\\CurrentVersion\\Group Policy",
    "Microsoft\\Windows\\CurrentVersion\\Policies",
    "Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Setup",
    "Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
    "Microsoft\\Windows NT\\CurrentVersion\\Console",
    "Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
    "Microsoft\\Windows NT\\CurrentVersion\\FontLink",
    "Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
    "Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    "Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    "Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
    "Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
    "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    "Microsoft\\Windows NT\\CurrentVersion\\Perflib",
    "Microsoft\\Windows NT\\CurrentVersion\\Ports",
    "Microsoft\\Windows NT\\CurrentVersion\\Print",
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    "Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    "Policies",
    "RegisteredApplications",
};

// Sub-keys of a Classes key that the 32-bit view still redirects.
constexpr std::array<std::string_view, 5> kClassesRedirected = {"CLSID", "DirectShow", "Interface", "Media Type",
                                                                "MediaFoundation"};

bool MatchesPrefix(const std::vector<std::string>& comps, std::size_t from, std::string_view path) {
    // Comparing whole components keeps "Microsoft\RPC" from matching a key named
    // "Microsoft\RPCExtra".
    std::vector<std::string> want = text::Split(path, '\\');
    // The subtraction is unsigned, so from must not exceed comps.size(); RedirectSoftware passes 1
    // after checking for at least two components.
    if (comps.size() - from < want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!IEquals(comps[from + i], want[i])) return false;
    return true;
}

// Inserts WOW6432Node after comps[at-1] when comps[at] is one of the
// redirected Classes sub-keys.
void RedirectClasses(std::vector<std::string>& comps, std::size_t at) {
    // A path that already names WOW6432Node is left alone, otherwise the node would be inserted
    // twice.
    if (comps.size() <= at || IEquals(comps[at], "WOW6432Node")) return;
    for (std::string_view r : kClassesRedirected) {
        if (IEquals(comps[at], r)) {
            // With at = 2, Software\Classes\CLSID\X becomes Software\Classes\WOW6432Node\CLSID\X.
            comps.insert(comps.begin() + static_cast<std::ptrdiff_t>(at), "WOW6432Node");
            return;
        }
    }
}

// HKLM\SOFTWARE\... in the 32-bit view.
void RedirectSoftware(std::vector<std::string>& comps) {
    // comps[0] is "SOFTWARE".
    if (comps.size() < 2 || IEquals(comps[1], "WOW6432Node")) return;
    // This must come before the list of shared keys: "Classes" is in it and would match, leaving
    // CLSID and the other redirected sub-keys where they are.
    if (IEquals(comps[1], "Classes")) {
        RedirectClasses(comps, 2);
        return;
    }
    for (std::string_view s : kShared)
        if (MatchesPrefix(comps, 1, s)) return;
    // SOFTWARE\Foo becomes SOFTWARE\WOW6432Node\Foo, while SOFTWARE\Microsoft\RPC\X has returned
    // above unchanged.
    comps.insert(comps.begin() + 1, "WOW6432Node");
}

// Turns a caller's path into stored keys in a fixed order: split, normalise the root name, replace
// alias roots, then apply the 32-bit redirection. Redirection comes last because it looks at the
// components the aliases leave behind. It does not check whether the key exists, and returns
// nothing for an unknown root or an empty component.
std::optional<Target> Parse(const JsonValue& doc, std::string_view key, RegView view) {
    std::vector<std::string> parts = text::Split(key, '\\');
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.empty()) return std::nullopt;
    std::string root = text::Upper(text::Trim(parts[0]));
    std::vector<std::string> comps(parts.begin() + 1, parts.end());
    // Trailing backslashes are gone by now, so "HKLM\A\" is accepted and "HKLM\A\\B" is refused.
    for (const auto& c : comps)
        if (c.empty()) return std::nullopt;

    if (root == "HKEY_LOCAL_MACHINE")
        root = "HKLM";
    else if (root == "HKEY_CURRENT_USER")
        root = "HKCU";
    else if (root == "HKEY_CLASSES_ROOT")
        root = "HKCR";
    else if (root == "HKEY_USERS")
        root = "HKU";
    else if (root == "HKEY_CURRENT_CONFIG")
        root = "HKCC";

    // HKCC is a window into HKLM: HKCC\X becomes HKLM\SYSTEM\CurrentControlSet\Hardware
    // Profiles\Current\X.
    if (root == "HKCC") {
        std::vector<std::string> base = {"SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"};
        comps.insert(comps.begin(), base.begin(), base.end());
        root = "HKLM";
    }
    // The current user's hive is stored once, under HKCU. HKU paths that begin with that user's
    // SID are sent there, and the SID with "_Classes" appended leads to HKCU\Software\Classes.
    // Other HKU paths stay under HKU.
    if (root == "HKU" && !comps.empty()) {
        std::string sid = SystemText(doc, "user_sid", "");
        if (!sid.empty() && IEquals(comps[0], sid)) {
            comps.erase(comps.begin());
            root = "HKCU";
        } else if (!sid.empty() && IEquals(comps[0], sid + "_Classes")) {
            comps.erase(comps.begin());
            comps.insert(comps.begin(), {"Software", "Classes"});
            root = "HKCU";
        }
    }
    // Both control set names lead to the same stored key, so a change made through one is seen
    // through the other.
    if (root == "HKLM" && comps.size() >= 2 && IEquals(comps[0], "SYSTEM") && IEquals(comps[1], "ControlSet001"))
        comps[1] = "CurrentControlSet";

    Target t;
    if (root == "HKCR") {
        StoreKey user{"HKCU", {"Software", "Classes"}};
        StoreKey machine{"HKLM", {"SOFTWARE", "Classes"}};
        std::vector<std::string> rest = comps;
        // HKCR paths start directly below Classes, hence index 0. Redirecting before the copies
        // are made gives both sources the same sub-path.
        if (view == RegView::Bit32) RedirectClasses(rest, 0);
        user.comps.insert(user.comps.end(), rest.begin(), rest.end());
        machine.comps.insert(machine.comps.end(), rest.begin(), rest.end());
        // This order is what makes the user's classes win in lookups and new keys land in the
        // machine's.
        t.candidates = {user, machine};
        return t;
    }
    if (root != "HKLM" && root != "HKCU" && root != "HKU") return std::nullopt;
    if (view == RegView::Bit32) {
        if (root == "HKLM" && !comps.empty() && IEquals(comps[0], "SOFTWARE")) RedirectSoftware(comps);
        // Under HKCU only the Classes branch is redirected; the rest of HKCU\Software is the same
        // key in both views.
        if (root == "HKCU" && comps.size() >= 2 && IEquals(comps[0], "Software") && IEquals(comps[1], "Classes"))
            RedirectClasses(comps, 2);
    }
    t.candidates = {StoreKey{root, comps}};
    return t;
}

// Null stands for a document without a registry; the read helpers accept it and find nothing below
// the roots.
const JsonValue* Hives(const JsonValue& doc) {
    if (!doc.is_object()) return nullptr;
    auto r = doc.find("registry");
    if (r == doc.end() || !r->is_object()) return nullptr;
    return &*r;
}

// The writing form creates what is missing and replaces a value of the wrong kind with an empty
// object, so callers always get an object to insert into.
JsonValue& Hives(JsonValue& doc) {
    if (!doc.is_object()) doc = JsonValue::object();
    JsonValue& r = doc["registry"];
    if (!r.is_object()) r = JsonValue::object();
    return r;
}

// Whether stored key name `k` is `path` itself (exact) or below it (under).
enum class Rel { None, Exact, Under };
// The character after the prefix decides. For the path HKLM\SOFTWARE\Foo, the stored
// HKLM\SOFTWARE\Foo\Bar is below it, but HKLM\SOFTWARE\Foobar also begins with it and is
// unrelated. The index is valid because equal lengths have been handled already.
Rel Relation(std::string_view k, std::string_view path) {
    if (!IStartsWith(k, path)) return Rel::None;
    if (k.size() == path.size()) return Rel::Exact;
    if (k[path.size()] == '\\') return Rel::Under;
    return Rel::None;
}

bool Exists(const JsonValue* hives, const StoreKey& key) {
    // The roots exist even in an empty registry, as they need no entry.
    if (key.comps.empty()) return true;
    if (!hives) return false;
    std::string path = key.Join();
    for (auto it = hives->begin(); it != hives->end(); ++it)
        if (Relation(it.key(), path) != Rel::None) return true;
    return false;
}

// Scans the members because a direct lookup would be sensitive to letter case. Returns null for a
// key that is only implied by a deeper path.
const JsonValue* FindExact(const JsonValue* hives, const std::string& path) {
    if (!hives) return nullptr;
    for (auto it = hives->begin(); it != hives->end(); ++it)
        if (Relation(it.key(), path) == Rel::Exact) return &it.value();
    return nullptr;
}

JsonValue* FindExact(JsonValue& hives, const std::string& path) {
    for (auto it = hives.begin(); it != hives.end(); ++it)
        if (Relation(it.key(), path) == Rel::Exact) return &it.value();
    return nullptr;
}

// The key with every existing component in its stored letter case.
StoreKey Spelled(const JsonValue* hives, const StoreKey& key) {
    StoreKey out = key;
    if (!hives || key.comps.empty()) return out;
    std::vector<bool> known(key.comps.size(), false);
    std::string rootPrefix = key.root + "\\";
    for (auto it = hives->begin(); it != hives->end(); ++it) {
        std::string_view k = it.key();
        if (!IStartsWith(k, rootPrefix)) continue;
        std::vector<std::string> kc = text::Split(k.substr(rootPrefix.size()), '\\');
        std::size_t n = std::min(kc.size(), key.comps.size());
        for (std::size_t i = 0; i < n; ++i) {
            // A component's spelling is taken only from a path whose earlier components all match.
            // If HKLM\SOFTWARE\Foo\Bar is stored, a request for software\FOO\baz yields
            // SOFTWARE\Foo\baz. The first stored path that matches settles each spelling.
            if (!IEquals(kc[i], key.comps[i])) break;
            if (!known[i]) {
                out.comps[i] = kc[i];
                known[i] = true;
            }
        }
    }
    return out;
}

// The first candidate that exists (HKCR: the user's key wins), if any.
const StoreKey* Existing(const JsonValue* hives, const Target& t) {
    // The result points into t, so it is valid only as long as that Target is.
    for (const auto& c : t.candidates)
        if (Exists(hives, c)) return &c;
    return nullptr;
}

bool MayWrite(const JsonValue& doc, const StoreKey& key) {
    if (IsProtectedKey(doc, key.Join())) return false;  // not even an administrator
    // Users may change their own hive without being administrator; HKLM and the rest of HKU
    // require it.
    if (key.root == "HKCU") return true;
    return IsAdmin(doc);
}

// Creates the key and every missing parent as explicit entries, so that
// deleting a sub-key later never takes a parent with it.
bool Materialize(JsonValue& hives, const StoreKey& key) {
    // Starting from the stored spelling keeps the new entries consistent with the existing ones.
    // With only HKLM\A stored, asking for HKLM\A\B\C adds entries for HKLM\A\B and HKLM\A\B\C and
    // returns true. A bare root adds nothing and returns false.
    StoreKey spelled = Spelled(&hives, key);
    bool created = false;
    StoreKey partial{spelled.root, {}};
    for (const auto& c : spelled.comps) {
        partial.comps.push_back(c);
        std::string path = partial.Join();
        if (!FindExact(hives, path)) {
            // Has to be asked before the insertion, which would itself make the key exist. A key
            // that was only implied gets its entry but is not reported as created.
            bool existed = Exists(&hives, partial);
            hives[path] = JsonValue::object();
            if (&c == &spelled.comps.back() && !existed) created = true;
        }
    }
    return created;
}

StoreKey Parent(const StoreKey& key) {
    StoreKey p = key;
    if (!p.comps.empty()) p.comps.pop_back();
    return p;
}

bool HasSubKeys(const JsonValue* hives, const StoreKey& key) {
    if (!hives) return false;
    std::string path = key.Join();
    for (auto it = hives->begin(); it != hives->end(); ++it)
        if (Relation(it.key(), path) == Rel::Under) return true;
    return false;
}

}  // namespace

// Also answers for a key that does not exist: the result is then the path where CreateKey would
// put it, with the existing part in its stored spelling.
std::optional<std::string> Resolve(const JsonValue& doc, std::string_view key, RegView view) {
    auto t = Parse(doc, key, view);
    if (!t) return std::nullopt;
    const JsonValue* hives = Hives(doc);
    const StoreKey* e = Existing(hives, *t);
    const StoreKey& chosen = e ? *e : t->candidates.back();
    return Spelled(hives, chosen).Join();
}

bool KeyExists(const JsonValue& doc, std::string_view key, RegView view) {
    auto t = Parse(doc, key, view);
    return t && Existing(Hives(doc), *t) != nullptr;
}

RegStatus CreateKey(JsonValue& doc, std::string_view key, RegView view, bool* created) {
    // Set first, so that the caller's flag is defined on the error returns too.
    if (created) *created = false;
    auto t = Parse(doc, key, view);
    if (!t) return RegStatus::InvalidKey;
    JsonValue& hives = Hives(doc);
    // Opening an existing key needs no write permission, and for HKCR either source is enough.
    if (Existing(&hives, *t)) return RegStatus::Ok;
    const StoreKey& target = t->candidates.back();  // new HKCR keys go to the machine's classes
    if (!MayWrite(doc, target)) return RegStatus::AccessDenied;
    bool c = Materialize(hives, target);
    if (created) *created = c;
    return RegStatus::Ok;
}

RegStatus DeleteKey(JsonValue& doc, std::string_view key, RegView view, bool recursive) {
    auto t = Parse(doc, key, view);
    if (!t) return RegStatus::InvalidKey;
    JsonValue& hives = Hives(doc);
    // Only the first existing candidate is removed. An HKCR key held by both sources loses the
    // user's copy and remains visible through the machine's.
    const StoreKey* e = Existing(&hives, *t);
    if (!e) return RegStatus::NotFound;
    // Exists reports the roots as present, so they must be refused explicitly.
    if (e->comps.empty()) return RegStatus::AccessDenied;
    if (!MayWrite(doc, *e)) return RegStatus::AccessDenied;
    if (!recursive && HasSubKeys(&hives, *e)) return RegStatus::AccessDenied;
    StoreKey target = *e;
    StoreKey parent = Parent(target);
    // The parent may be implied only by the entries about to go. If HKLM\SOFTWARE\A\B is the sole
    // entry, deleting B would otherwise make A disappear as well.
    if (!parent.comps.empty()) Materialize(hives, parent);
    std::string path = target.Join();
    // Names are collected first because erasing a member while walking the object would invalidate
    // the iterator.
    std::vector<std::string> doomed;
    for (auto it = hives.begin(); it != hives.end(); ++it)
        if (Relation(it.key(), path) != Rel::None) doomed.push_back(it.key());
    for (const auto& d : doomed) hives.erase(d);
    return RegStatus::Ok;
}

std::optional<RegData> GetValue(const JsonValue& doc, std::string_view key, std::string_view name, RegView view) {
    auto t = Parse(doc, key, view);
    if (!t) return std::nullopt;
    const JsonValue* hives = Hives(doc);
    // HKCR: the user's value first, then the machine's.
    for (const auto& c : t->candidates) {
        const JsonValue* values = FindExact(hives, c.Join());
        if (!values || !values->is_object()) continue;
        // The first entry with this name ends the search, even if FromJson cannot read it.
        for (auto it = values->begin(); it != values->end(); ++it)
            if (IEquals(it.key(), name)) return FromJson(it.value());
    }
    return std::nullopt;
}

RegStatus SetValue(JsonValue& doc, std::string_view key, std::string_view name, const RegData& data, RegView view) {
    auto t = Parse(doc, key, view);
    if (!t) return RegStatus::InvalidKey;
    JsonValue& hives = Hives(doc);
    const StoreKey* e = Existing(&hives, *t);
    // An existing key takes the value where it is, so an HKCR value goes to the user's classes if
    // the key exists there. Otherwise the key is created at the last candidate.
    StoreKey target = e ? *e : t->candidates.back();
    if (!MayWrite(doc, target)) return RegStatus::AccessDenied;
    Materialize(hives, target);
    // Materialize may have used stored spellings, and it gives an implied key the entry that
    // FindExact needs.
    JsonValue* values = FindExact(hives, Spelled(&hives, target).Join());
    // A bare root gets no entry from Materialize, so setting a value directly on one ends here
    // unless an entry for it is already stored.
    if (!values) return RegStatus::InvalidKey;
    if (!values->is_object()) *values = JsonValue::object();
    for (auto it = values->begin(); it != values->end(); ++it) {
        if (IEquals(it.key(), name)) {
            // Only the data is replaced; the value's name keeps the letter case it was first
            // stored with.
            it.value() = ToJson(data);
            return RegStatus::Ok;
        }
    }
    (*values)[std::string(name)] = ToJson(data);
    return RegStatus::Ok;
}

RegStatus DeleteValue(JsonValue& doc, std::string_view key, std::string_view name, RegView view) {
    auto t = Parse(doc, key, view);
    if (!t) return RegStatus::InvalidKey;
    JsonValue& hives = Hives(doc);
    // The key is opened for writing first, as RegDeleteKeyValue does: a key
    // the caller may not change refuses even a value it does not hold.
    if (const StoreKey* e = Existing(&hives, *t); e && !MayWrite(doc, *e)) return RegStatus::AccessDenied;
    for (const auto& c : t->candidates) {
        JsonValue* values = FindExact(hives, c.Join());
        if (!values || !values->is_object()) continue;
        for (auto it = values->begin(); it != values->end(); ++it) {
            if (IEquals(it.key(), name)) {
                // The check above covered the first existing key only. For HKCR the value may sit
                // in the machine's key while the user's key passed, so a caller who is not
                // administrator is refused here.
                if (!MayWrite(doc, c)) return RegStatus::AccessDenied;
                values->erase(it);
                return RegStatus::Ok;
            }
        }
    }
    return RegStatus::NotFound;
}

std::vector<std::string> SubKeys(const JsonValue& doc, std::string_view key, RegView view) {
    std::vector<std::string> names;
    auto t = Parse(doc, key, view);
    if (!t) return names;
    const JsonValue* hives = Hives(doc);
    // The second test matters for the roots: they exist even when there is no stored object to
    // walk.
    if (!Existing(hives, *t) || !hives) return names;
    // HKCR merges the sub-keys of both sources.
    auto add = [&](const StoreKey& base) {
        if (!Exists(hives, base)) return;
        std::string prefix = base.Join() + "\\";
        for (auto it = hives->begin(); it != hives->end(); ++it) {
            std::string_view k = it.key();
            if (!IStartsWith(k, prefix)) continue;
            std::string_view rest = k.substr(prefix.size());
            // Only the component right below the base is wanted: for the base HKLM\SOFTWARE, the
            // stored HKLM\SOFTWARE\Foo\Bar contributes "Foo". Without a further backslash, find
            // returns npos and the whole rest is taken.
            std::string_view first = rest.substr(0, rest.find('\\'));
            if (first.empty()) continue;
            // Many stored paths share the same first component, and HKCR adds a second source; the
            // first spelling met is the one listed.
            bool dup = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return IEquals(n, first); });
            if (!dup) names.emplace_back(first);
        }
    };
    for (const auto& c : t->candidates) add(c);
    // The 32-bit view of HKLM\SOFTWARE lists what 32-bit programs see there.
    if (view == RegView::Bit32 && t->candidates.size() == 1) {
        // Parse leaves the bare SOFTWARE key unredirected, so its 32-bit listing has to be put
        // together here.
        const StoreKey& c = t->candidates[0];
        if (c.root == "HKLM" && c.comps.size() == 1 && IEquals(c.comps[0], "SOFTWARE")) {
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [](const std::string& n) {
                                           if (IEquals(n, "WOW6432Node")) return true;
                                           // Only shared entries of a single component, such as
                                           // Classes or Policies, stay. "Microsoft" is dropped,
                                           // since just some of its sub-keys are shared, and comes
                                           // back below if WOW6432Node holds it.
                                           for (std::string_view s : kShared)
                                               if (s.find('\\') == std::string_view::npos && IEquals(n, s))
                                                   return false;
                                           return true;
                                       }),
                        names.end());
            // Merges the redirected names into the shared ones left above; add skips a name that
            // is already there.
            add(StoreKey{"HKLM", {"SOFTWARE", "WOW6432Node"}});
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return text::ILess(a, b); });
    return names;
}

std::vector<RegNamedValue> Values(const JsonValue& doc, std::string_view key, RegView view) {
    std::vector<RegNamedValue> out;
    auto t = Parse(doc, key, view);
    if (!t) return out;
    const JsonValue* hives = Hives(doc);
    // HKCR lists the user's values, then the machine's that the user lacks.
    for (const auto& c : t->candidates) {
        const JsonValue* values = FindExact(hives, c.Join());
        if (!values || !values->is_object()) continue;
        for (auto it = values->begin(); it != values->end(); ++it) {
            bool shadowed =
                std::any_of(out.begin(), out.end(), [&](const RegNamedValue& v) { return IEquals(v.name, it.key()); });
            // Names are compared without regard to case, so a user's "Icon" hides the machine's
            // "icon".
            if (shadowed) continue;
            // Entries that FromJson cannot read are left out. The order is the user's values and
            // then the machine's, each as stored, with no sorting as in SubKeys.
            if (auto d = FromJson(it.value())) out.push_back(RegNamedValue{it.key(), std::move(*d)});
        }
    }
    return out;
}

// Each of these overloads is one separate access to the machine, so another process may change a
// key between two calls. Code that needs several steps to hold together should pass its document
// to the other overloads within one Machine::Write. Calling these from inside such a function
// would break the rule against calling back into Machine.
bool KeyExists(std::string_view key, RegView view) {
    return Machine::Read([&](const JsonValue& d) { return KeyExists(d, key, view); });
}
RegStatus CreateKey(std::string_view key, RegView view) {
    return Machine::Write([&](JsonValue& d) { return CreateKey(d, key, view, nullptr); });
}
RegStatus DeleteKey(std::string_view key, RegView view, bool recursive) {
    return Machine::Write([&](JsonValue& d) { return DeleteKey(d, key, view, recursive); });
}
std::optional<RegData> GetValue(std::string_view key, std::string_view name, RegView view) {
    return Machine::Read([&](const JsonValue& d) { return GetValue(d, key, name, view); });
}
RegStatus SetValue(std::string_view key, std::string_view name, const RegData& data, RegView view) {
    return Machine::Write([&](JsonValue& d) { return SetValue(d, key, name, data, view); });
}
RegStatus DeleteValue(std::string_view key, std::string_view name, RegView view) {
    return Machine::Write([&](JsonValue& d) { return DeleteValue(d, key, name, view); });
}
std::vector<std::string> SubKeys(std::string_view key, RegView view) {
    return Machine::Read([&](const JsonValue& d) { return SubKeys(d, key, view); });
}
std::vector<RegNamedValue> Values(std::string_view key, RegView view) {
    return Machine::Read([&](const JsonValue& d) { return Values(d, key, view); });
}

}  // namespace registry
}  // namespace kz::sim
