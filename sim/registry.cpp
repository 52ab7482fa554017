#include "sim/registry.h"

#include "sim/machine.h"

namespace kz::sim {

RegData RegData::Dword(std::uint32_t v) { RegData d; d.type = RegType::Dword; d.number = v; return d; }
RegData RegData::Qword(std::uint64_t v) { RegData d; d.type = RegType::Qword; d.number = v; return d; }
RegData RegData::Sz(std::string v) { RegData d; d.type = RegType::Sz; d.text = std::move(v); return d; }
RegData RegData::ExpandSz(std::string v) { RegData d; d.type = RegType::ExpandSz; d.text = std::move(v); return d; }
RegData RegData::MultiSz(std::vector<std::string> v) { RegData d; d.type = RegType::MultiSz; d.list = std::move(v); return d; }
RegData RegData::Binary(std::vector<std::uint8_t> v) { RegData d; d.type = RegType::Binary; d.bytes = std::move(v); return d; }

std::string_view TypeName(RegType) { return "REG_NONE"; }
RegType TypeFromName(std::string_view) { return RegType::None; }
JsonValue ToJson(const RegData&) { return JsonValue(); }
std::optional<RegData> FromJson(const JsonValue&) { return std::nullopt; }

namespace registry {
bool KeyExists(const JsonValue&, std::string_view, RegView) { return false; }
RegStatus CreateKey(JsonValue&, std::string_view, RegView, bool*) { return RegStatus::InvalidKey; }
RegStatus DeleteKey(JsonValue&, std::string_view, RegView, bool) { return RegStatus::NotFound; }
std::optional<RegData> GetValue(const JsonValue&, std::string_view, std::string_view, RegView) { return std::nullopt; }
RegStatus SetValue(JsonValue&, std::string_view, std::string_view, const RegData&, RegView) { return RegStatus::InvalidKey; }
RegStatus DeleteValue(JsonValue&, std::string_view, std::string_view, RegView) { return RegStatus::NotFound; }
std::vector<std::string> SubKeys(const JsonValue&, std::string_view, RegView) { return {}; }
std::vector<RegNamedValue> Values(const JsonValue&, std::string_view, RegView) { return {}; }
std::optional<std::string> Resolve(const JsonValue&, std::string_view, RegView) { return std::nullopt; }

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
