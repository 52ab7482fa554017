#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/platform/registry.h"

namespace kz {

// What a catalog operation or check does, read from its "k" once when the
// catalog loads. The interpreter switches on it; apply/revert lists and check
// lists share the one set (a check kind in an apply list is as unknown there
// as any other word).
enum class OpKind {
    Unknown,    // a "k" the interpreter does not know, or none
    Malformed,  // neither a JSON object nor null
    // apply and revert operations
    RegSet,
    RegDel,
    RegSetIface,
    RegDelIface,
    Svc,
    Run,
    Group,
    Netbios,
    TaskDisable,
    TaskEnable,
    SavedDwordApply,
    SavedDwordRevert,
    SavedSzApply,
    SavedSzRevert,
    SvcSavedApply,
    SvcSavedRevert,
    AcSettingApply,
    AcSettingRevert,
    DxTokenApply,
    DxTokenRevert,
    BcdApply,
    BcdRevert,
    // checks
    Const,
    RegEq,
    RegEqIface,
    BcdCheck,
    TaskDisabled,
    DxTokenCheck,
    AcSettingCheck,
};

// The kind of a "k" text (exact, case-sensitive); Unknown for any other.
OpKind ParseOpKind(std::string_view k);

// One operation or check of a catalog list in typed form. The text members
// are the object's members of the same name, "" when absent or not a JSON
// string; each kind reads the ones it needs.
struct Operation {
    OpKind Kind = OpKind::Unknown;
    std::string KindText;  // "k" as written (what an unknown kind logs)
    std::string HiveText;  // "hive" as written (what descriptions show)
    Hive HiveKey = Hive::LocalMachine;
    std::string Path;
    std::string Name;
    std::string Type;
    std::string Mode;
    std::string Cmd;
    std::string Tid;
    std::string Task;
    std::string Token;
    std::string Key;
    std::string Subgroup;
    std::string Setting;
    std::optional<JsonValue> Value;  // "value" as it stands, nothing when absent
    std::vector<Operation> Ops;      // a group's "ops" (empty unless it is an array)

    // The typed form of one element of a list. Takes the node by value: pass
    // an rvalue to move its texts and arrays instead of copying them.
    static Operation From(JsonValue node);

    // "value" as text: a string as it is, "" otherwise (absent, null, a number).
    std::string ValueString() const;
};

using OperationList = std::vector<Operation>;

// The typed form of an operation list; anything but an array is empty.
OperationList ToOperations(JsonValue list);

}  // namespace kz
