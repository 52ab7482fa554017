// The Linux build's registry: the simulated machine's.
#include "core/platform/registry.h"

#include "core/platform/clock.h"
#include "sim/registry.h"
#include "sim/uninstallers.h"

namespace kz::Reg {
namespace {

// Builds the single path string the simulated registry expects: LocalMachine with "Software\App"
// becomes "HKLM\Software\App". The key path is joined with one backslash and otherwise left as
// given.
std::string FullKey(Hive hive, std::string_view keyPath) {
    std::string root;
    switch (hive) {
        case Hive::LocalMachine:
            root = "HKLM";
            break;
        case Hive::CurrentUser:
            root = "HKCU";
            break;
        case Hive::ClassesRoot:
            root = "HKCR";
            break;
        case Hive::Users:
            root = "HKU";
            break;
    }
    // An empty path means the hive itself; without this return the result would end in a stray
    // backslash.
    if (keyPath.empty()) return root;
    return root + "\\" + std::string(keyPath);
}

// What an uninstaller's second process has removed by now shows in the
// listings and existence checks that watch for it.
void SettleBackgroundWork() {
    sim::uninstallers::Settle(Clock::UnixSeconds());
}

sim::RegView SimView(RegView view) {
    return view == RegView::Bit32 ? sim::RegView::Bit32 : sim::RegView::Bit64;
}

RegValue FromSim(const sim::RegData& data);

}  // namespace

// Convert decides first whether the JSON value suits the kind, and an empty result ends the call
// before the store is touched. Each case below asks for the alternative that belongs to its kind;
// a mismatch would throw, and the catch reports it as false.
bool Set(Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind, const JsonValue& value,
         RegView view) {
    try {
        auto converted = detail::Convert(kind, value);
        if (!converted) return false;
        sim::RegData data;
        switch (kind) {
            case RegKind::Dword:
                // The cast keeps the low 32 bits, so -1 would be stored as 4294967295, and FromSim
                // returns that positive number when the value is read.
                data = sim::RegData::Dword(static_cast<std::uint32_t>(std::get<std::int64_t>(*converted)));
                break;
            case RegKind::Qword:
                // The 64 bits are kept as they are: -1 is stored as the largest unsigned number,
                // and the cast in FromSim turns it back into -1.
                data = sim::RegData::Qword(static_cast<std::uint64_t>(std::get<std::int64_t>(*converted)));
                break;
            case RegKind::Sz:
                data = sim::RegData::Sz(std::get<std::string>(*converted));
                break;
            case RegKind::ExpandSz:
                data = sim::RegData::ExpandSz(std::get<std::string>(*converted));
                break;
            case RegKind::MultiSz:
                data = sim::RegData::MultiSz(std::get<std::vector<std::string>>(*converted));
                break;
            case RegKind::Binary:
                data = sim::RegData::Binary(std::get<RegBytes>(*converted));
                break;
        }
        return sim::registry::SetValue(FullKey(hive, keyPath), valueName, data, SimView(view)) == sim::RegStatus::Ok;
    } catch (...) {
        return false;
    }
}

namespace {

RegValue FromSim(const sim::RegData& data) {
    switch (data.type) {
        case sim::RegType::Dword:
            // The mask drops everything above 32 bits, so the result lies between 0 and 4294967295
            // and is never negative.
            return RegValue(static_cast<std::int64_t>(data.number & 0xFFFFFFFFu));
        case sim::RegType::Qword:
            return RegValue(static_cast<std::int64_t>(data.number));
        case sim::RegType::Sz:
        // Both string types give the same plain text, with no expansion here. A caller who needs
        // to tell them apart must use Values, whose entries also carry the kind.
        case sim::RegType::ExpandSz:
            return RegValue(data.text);
        case sim::RegType::MultiSz:
            return RegValue(data.list);
        // Binary data and every type not listed above come back as raw bytes.
        default:
            return RegValue(RegBytes(data.bytes.begin(), data.bytes.end()));
    }
}

}  // namespace

// A missing value and an exception both give nullopt, so the caller cannot tell them apart.
std::optional<RegValue> Get(Hive hive, std::string_view keyPath, std::string_view valueName, RegView view) {
    try {
        auto data = sim::registry::GetValue(FullKey(hive, keyPath), valueName, SimView(view));
        if (!data) return std::nullopt;
        return FromSim(*data);
    } catch (...) {
        return std::nullopt;
    }
}

// An exception part way through leaves the entries gathered so far in the result. The kind is a
// plain cast of the simulated type, so both enumerations must keep the same numbers.
std::vector<RegEntry> Values(Hive hive, std::string_view keyPath, RegView view) {
    std::vector<RegEntry> entries;
    try {
        for (const auto& v : sim::registry::Values(FullKey(hive, keyPath), SimView(view)))
            entries.push_back(RegEntry{v.name, static_cast<RegKind>(v.data.type), FromSim(v.data)});
    } catch (...) {
    }
    return entries;
}

// Skips Convert, since the bytes already have their stored form.
bool SetBinary(Hive hive, std::string_view keyPath, std::string_view valueName, const RegBytes& bytes, RegView view) {
    try {
        return sim::registry::SetValue(FullKey(hive, keyPath), valueName, sim::RegData::Binary(bytes), SimView(view)) ==
               sim::RegStatus::Ok;
    } catch (...) {
        return false;
    }
}

bool Delete(Hive hive, std::string_view keyPath, std::string_view valueName, RegView view) {
    try {
        auto status = sim::registry::DeleteValue(FullKey(hive, keyPath), valueName, SimView(view));
        // A value that is already gone counts as deleted, so the call can be repeated.
        return status == sim::RegStatus::Ok || status == sim::RegStatus::NotFound;
    } catch (...) {
        return false;
    }
}

std::optional<bool> KeyExists(Hive hive, std::string_view keyPath, RegView view) {
    try {
        // Must run before the lookup, or a key whose removal is already due would still be found.
        // It stands inside the try, so a failure in it gives nullopt.
        SettleBackgroundWork();
        return sim::registry::KeyExists(FullKey(hive, keyPath), SimView(view));
    } catch (...) {
        return std::nullopt;
    }
}

// An empty list can mean no subkeys or a failed call; KeyExists is the function that keeps the two
// apart.
std::vector<std::string> SubKeys(Hive hive, std::string_view keyPath, RegView view) {
    try {
        SettleBackgroundWork();
        return sim::registry::SubKeys(FullKey(hive, keyPath), SimView(view));
    } catch (...) {
        return {};
    }
}

}  // namespace kz::Reg
