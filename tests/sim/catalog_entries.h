#pragma once
// Reading catalog.json's entries and operations for the tests that hold them
// against the simulated machine.
#include <set>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/storage/assets.h"

namespace kz::test {

// The entries of catalog.json whose "sec" is one of `sections`, in file order.
inline std::vector<JsonValue> CatalogEntries(const std::set<std::string>& sections) {
    std::vector<JsonValue> out;
    auto text = Assets::ReadText("catalog.json");
    if (!text) return out;
    JsonValue doc = JsonValue::parse(*text, nullptr, false);
    if (!doc.is_array()) return out;
    for (const JsonValue& e : doc) {
        if (e.is_object() && sections.count(Json::Str(e, "sec"))) out.push_back(e);
    }
    return out;
}

// An operation list with each "group" replaced by the operations inside it.
inline std::vector<JsonValue> Flat(const JsonValue& list) {
    std::vector<JsonValue> out;
    if (!list.is_array()) return out;
    for (const JsonValue& op : list) {
        if (Json::Str(op, "k") == "group") {
            for (const JsonValue& inner : op.value("ops", JsonValue::array())) out.push_back(inner);
        } else {
            out.push_back(op);
        }
    }
    return out;
}

// The registry key an operation names, as "HIVE\path".
inline std::string KeyOf(const JsonValue& op) {
    return Json::Str(op, "hive") + "\\" + Json::Str(op, "path");
}

}  // namespace kz::test
