/*
 * Converts the catalog's JSON operation lists into typed Operation objects. ToOperations makes one
 * operation of each array element through Operation::From, and From calls ToOperations again for a
 * member "ops", so nested groups become nested lists. Elements that make no sense are kept as
 * Unknown or Malformed instead of being dropped, which preserves the length and order of the list
 * and leaves the decision to the code that uses it.
 */
#include "core/engine/catalog_operation.h"

#include <utility>

namespace kz {
namespace {

struct KindName {
    std::string_view text;
    OpKind kind;
};

// The only link between a "k" word and its kind: an enumerator without a row here is never
// produced from a document, and its word parses as Unknown.
constexpr KindName kKinds[] = {
    {"reg_set", OpKind::RegSet},
    {"reg_del", OpKind::RegDel},
    {"reg_set_iface", OpKind::RegSetIface},
    {"reg_del_iface", OpKind::RegDelIface},
    {"svc", OpKind::Svc},
    {"run", OpKind::Run},
    {"group", OpKind::Group},
    {"netbios", OpKind::Netbios},
    {"task_disable", OpKind::TaskDisable},
    {"task_enable", OpKind::TaskEnable},
    {"saved_dword_apply", OpKind::SavedDwordApply},
    {"saved_dword_revert", OpKind::SavedDwordRevert},
    {"saved_sz_apply", OpKind::SavedSzApply},
    {"saved_sz_revert", OpKind::SavedSzRevert},
    {"svc_saved_apply", OpKind::SvcSavedApply},
    {"svc_saved_revert", OpKind::SvcSavedRevert},
    {"ac_setting_apply", OpKind::AcSettingApply},
    {"ac_setting_revert", OpKind::AcSettingRevert},
    {"dx_token_apply", OpKind::DxTokenApply},
    {"dx_token_revert", OpKind::DxTokenRevert},
    {"bcd_apply", OpKind::BcdApply},
    {"bcd_revert", OpKind::BcdRevert},
    {"const", OpKind::Const},
    {"reg_eq", OpKind::RegEq},
    {"reg_eq_iface", OpKind::RegEqIface},
    {"bcd_check", OpKind::BcdCheck},
    {"task_disabled", OpKind::TaskDisabled},
    {"dx_token_check", OpKind::DxTokenCheck},
    {"ac_setting_check", OpKind::AcSettingCheck},
};

// The text members of an operation, by member name.
struct TextMember {
    std::string_view name;
    // A pointer to member names the field without an object, so one loop in From can fill
    // whichever text the key selects.
    std::string Operation::*field;
};

// A member that is neither listed here nor "value" or "ops" is ignored by From.
constexpr TextMember kTextMembers[] = {
    {"k", &Operation::KindText},      {"hive", &Operation::HiveText}, {"path", &Operation::Path},
    {"name", &Operation::Name},       {"type", &Operation::Type},     {"mode", &Operation::Mode},
    {"cmd", &Operation::Cmd},         {"tid", &Operation::Tid},       {"task", &Operation::Task},
    {"token", &Operation::Token},     {"key", &Operation::Key},       {"subgroup", &Operation::Subgroup},
    {"setting", &Operation::Setting},
};

}  // namespace

OpKind ParseOpKind(std::string_view k) {
    for (const KindName& row : kKinds) {
        if (row.text == k) return row.kind;
    }
    return OpKind::Unknown;
}

Operation Operation::From(JsonValue node) {
    Operation op;
    if (node.is_null()) return op;  // reads as a missing "k"
    if (!node.is_object()) {
        // The other fields keep their defaults, so a malformed element has no kind text to show.
        op.Kind = OpKind::Malformed;
        return op;
    }
    // One pass over the members, moving texts and arrays out of the node:
    // the parsed document is dropped after the load.
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string& key = it.key();
        JsonValue& member = it.value();
        if (key == "value") {
            // Taken in whatever JSON type it has, null included: {"value": null} leaves Value set
            // to a JSON null, while an absent member leaves the optional empty.
            op.Value = std::move(member);
        } else if (key == "ops") {
            op.Ops = ToOperations(std::move(member));
        } else if (member.is_string()) {
            for (const TextMember& text : kTextMembers) {
                if (text.name == key) {
                    op.*text.field = std::move(member.get_ref<std::string&>());
                    break;
                }
            }
        }
    }
    // Kind and hive are worked out after the loop, since "k" and "hive" may come at any place
    // among the members. A missing "hive" reaches ParseHive as an empty text.
    op.Kind = ParseOpKind(op.KindText);
    op.HiveKey = Reg::ParseHive(op.HiveText);
    return op;
}

std::string Operation::ValueString() const {
    return Value && Value->is_string() ? Value->get<std::string>() : std::string();
}

OperationList ToOperations(JsonValue list) {
    OperationList ops;
    if (!list.is_array()) return ops;
    ops.reserve(list.size());
    // Each element is moved into From's by-value parameter, so its strings and arrays change owner
    // without a copy; the list is a shell afterwards.
    for (JsonValue& element : list) ops.push_back(Operation::From(std::move(element)));
    return ops;
}

}  // namespace kz
