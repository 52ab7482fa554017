#include "core/engine/catalog_operation.h"

#include <utility>

namespace kz {
namespace {

struct KindName {
    std::string_view text;
    OpKind kind;
};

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

// A member's text moved out of the node: "" when absent or not a string.
std::string TakeText(JsonValue& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_string()) return {};
    return std::move(it->get_ref<std::string&>());
}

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
        op.Kind = OpKind::Malformed;
        return op;
    }
    op.KindText = TakeText(node, "k");
    op.Kind = ParseOpKind(op.KindText);
    op.HiveText = TakeText(node, "hive");
    op.HiveKey = Reg::ParseHive(op.HiveText);
    op.Path = TakeText(node, "path");
    op.Name = TakeText(node, "name");
    op.Type = TakeText(node, "type");
    op.Mode = TakeText(node, "mode");
    op.Cmd = TakeText(node, "cmd");
    op.Tid = TakeText(node, "tid");
    op.Task = TakeText(node, "task");
    op.Token = TakeText(node, "token");
    op.Key = TakeText(node, "key");
    op.Subgroup = TakeText(node, "subgroup");
    op.Setting = TakeText(node, "setting");
    if (auto it = node.find("value"); it != node.end()) op.Value = std::move(*it);
    if (auto it = node.find("ops"); it != node.end()) op.Ops = ToOperations(std::move(*it));
    return op;
}

std::string Operation::ValueString() const {
    return Value && Value->is_string() ? Value->get<std::string>() : std::string();
}

OperationList ToOperations(JsonValue list) {
    OperationList ops;
    if (!list.is_array()) return ops;
    ops.reserve(list.size());
    for (JsonValue& element : list) ops.push_back(Operation::From(std::move(element)));
    return ops;
}

}  // namespace kz
