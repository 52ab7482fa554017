#pragma once
// Where the Linux backends keep the facts of the simulated machine that
// Linux has no counterpart for: the "system" member of the machine document
// (sim/seed/00_system.json and 16_interop.json). Only *_sim.cpp
// files include this header.
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "sim/machine.h"

namespace kz::simfacts {

inline constexpr std::string_view kRoot = "system";

// The "system" object, or null when the document lacks it.
inline const JsonValue* Root(const JsonValue& doc) {
    auto root = doc.find(std::string(kRoot));
    return root == doc.end() || !root->is_object() ? nullptr : &*root;
}

// The member, or null when the document lacks it.
inline const JsonValue* Find(const JsonValue& doc, std::string_view member) {
    auto root = doc.find(std::string(kRoot));
    if (root == doc.end() || !root->is_object()) return nullptr;
    auto it = root->find(std::string(member));
    return it == root->end() ? nullptr : &*it;
}

// The member for writing, created (as `empty`) when missing or not of the
// same JSON type (any number counts as a number).
inline JsonValue& Slot(JsonValue& doc, std::string_view member, const JsonValue& empty) {
    if (!doc.is_object()) doc = JsonValue::object();
    JsonValue& root = doc[std::string(kRoot)];
    if (!root.is_object()) root = JsonValue::object();
    JsonValue& slot = root[std::string(member)];
    const bool same = empty.is_number() ? slot.is_number() : slot.type() == empty.type();
    if (!same) slot = empty;
    return slot;
}

}  // namespace kz::simfacts
