// The catalog's operation interpreter: runs apply and revert lists operation
// by operation and evaluates check lists. It keeps no state of its own; the
// operations that must bring back an earlier value delegate to the
// saved-original stores, the rest write the registry, change a service or run
// a command directly.
#include "core/engine/catalog_run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/engine/bcd.h"
#include "core/engine/dx_token.h"
#include "core/engine/power_options.h"
#include "core/engine/saved_service.h"
#include "core/engine/saved_value.h"
#include "core/engine/scheduled_tasks.h"
#include "core/platform/registry.h"
#include "core/platform/services.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"

namespace kz::Catalog {
namespace {

constexpr int kRunTimeout = 180;
constexpr int kNetbiosTimeout = 60;

// The range a 32-bit value of the catalog may be written in: signed or
// unsigned, both meaning the same bits.
constexpr std::int64_t kLowest32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kHighest32 = std::numeric_limits<std::uint32_t>::max();

// A number truncated toward zero into T's range; values beyond the range
// stop at its ends rather than wrapping.
template <class T>
T Truncate(double d) {
    // NaN fails both comparisons below and would reach the cast, where its conversion to an
    // integer is undefined.
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // For a 64-bit T the maximum rounds up to 9223372036854775808.0 as a double, one past the
    // range, so the test must be >= to keep that value away from the cast.
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

// A string is taken without quotes, since dump would add them; other values take their JSON form,
// so 5 gives "5" and true gives "true".
std::string Text(const JsonValue& node) {
    if (node.is_string()) return node.get<std::string>();
    if (node.is_null()) return "";
    return node.dump();
}

Outcome FromBool(bool ok) {
    return ok ? Outcome::Ok : Outcome::Failed;
}

// An absent value is a null pointer, which stays distinct from a JSON null that is present. The
// pointer leads into op and must not outlive it.
const JsonValue* ValueNode(const Operation& op) {
    return op.Value ? &*op.Value : nullptr;
}

// Reads the bits of Value32 as signed, so a catalog value of 4294967295 becomes -1.
std::int32_t Int32Value(const Operation& op) {
    return static_cast<std::int32_t>(Value32(op));
}

// The per-adapter registry operations: one write per adapter, and the result
// says how many of them took. Without any adapter key there is nothing to
// do, which is no failure.
Outcome RunOnInterfaces(const Operation& op, bool set) {
    const RegKind kind = Reg::Kind(op.Type);
    const JsonValue value = set ? ValueOf(op) : JsonValue();
    std::vector<Outcome> outcomes;
    for (const std::string& key : Interfaces()) {
        bool ok = set ? Reg::Set(Hive::LocalMachine, key, op.Name, kind, value)
                      : Reg::Delete(Hive::LocalMachine, key, op.Name);
        // A refused write does not end the loop; with two adapters and one refusal the fold below
        // gives Partial.
        outcomes.push_back(FromBool(ok));
    }
    return Aggregate(outcomes);
}

}  // namespace

MalformedOperation::MalformedOperation() : FormatException(std::string(kMalformedOperationMessage)) {}

// Option 2 makes the script end in "TcpipNetbiosOptions=2} | Out-Null". Taking an integer rather
// than text means nothing has to be quoted.
std::string NetbiosScript(std::uint32_t option) {
    return std::string(kNetbiosScriptPrefix) + std::to_string(option) + std::string(kNetbiosScriptSuffix);
}

Outcome Aggregate(const std::vector<Outcome>& outcomes) {
    bool allOk = true;
    bool allFailed = true;
    for (Outcome o : outcomes) {
        if (o != Outcome::Ok) allOk = false;
        if (o != Outcome::Failed) allFailed = false;
    }
    // An empty list leaves both flags true, so this test must come first for it to be Ok. A
    // Partial element clears both flags, so even a list of one Partial stays Partial.
    if (allOk) return Outcome::Ok;
    if (allFailed) return Outcome::Failed;
    return Outcome::Partial;
}

Outcome Run(const OperationList& operations) {
    if (operations.empty()) return Outcome::Ok;
    std::vector<Outcome> outcomes;
    outcomes.reserve(operations.size());
    // A MalformedOperation leaves this loop, so unlike a Failed outcome it keeps the later
    // operations from running and drops the outcomes gathered so far.
    for (const Operation& op : operations) outcomes.push_back(RunOp(op));
    return Aggregate(outcomes);
}

JsonValue ValueOf(const Operation& operation) {
    const JsonValue* v = ValueNode(operation);
    if (!v) return "";
    if (v->is_number_integer() || v->is_number_unsigned()) return *v;
    // 2.9 becomes 2 and -2.9 becomes -2.
    if (v->is_number_float()) return Truncate<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return *v;
    if (v->is_array()) {
        JsonValue list = JsonValue::array();
        // The list [“a”, 5, null] becomes ["a", "5", ""]; no element is dropped.
        for (const JsonValue& e : *v) list.push_back(Text(e));
        return list;
    }
    return "";
}

std::uint32_t Value32(const Operation& operation) {
    const JsonValue* v = ValueNode(operation);
    if (!v) return 0;
    std::int64_t n = 0;
    // Unsigned is tested first because is_number_integer is true for unsigned numbers too, and
    // reading a huge one as signed would turn it negative.
    if (v->is_number_unsigned()) {
        // The cap is applied while the number is still unsigned, so the cast to signed cannot
        // overflow: 5000000000 becomes 4294967295.
        n = static_cast<std::int64_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), kHighest32));
    } else if (v->is_number_integer()) {
        n = std::clamp<std::int64_t>(v->get<std::int64_t>(), kLowest32, kHighest32);
    } else {
        // Stays empty for a flag, null, array, object or non-numeric text, which leaves n at 0. A
        // true is therefore 0 here, although ValueOf makes it 1.
        std::optional<double> d;
        if (v->is_number()) d = v->get<double>();
        if (v->is_string()) d = Json::ParseNumber(v->get_ref<const std::string&>());
        // Two steps: Truncate brings the double into 64 bits, then the clamp into the catalog's
        // range. 1e20 stops at the 64-bit maximum and ends as 4294967295.
        if (d) n = std::clamp<std::int64_t>(Truncate<std::int64_t>(*d), kLowest32, kHighest32);
    }
    return static_cast<std::uint32_t>(n);
}

std::vector<std::string> Interfaces() {
    std::vector<std::string> keys;
    for (const std::string& name : Reg::SubKeys(Hive::LocalMachine, kInterfacesKey)) {
        // SubKeys gives bare names, so the parent path is put in front to make a key that
        // Reg::Set, Reg::Delete and Reg::Get can take under HKLM.
        if (!name.empty() && name.front() == '{') keys.push_back(std::string(kInterfacesKey) + "\\" + name);
    }
    return keys;
}

Outcome RunOp(const Operation& op) {
    switch (op.Kind) {
        case OpKind::Malformed:
            throw MalformedOperation();
        case OpKind::RegSet:
            return FromBool(Reg::Set(op.HiveKey, op.Path, op.Name, Reg::Kind(op.Type), ValueOf(op)));
        case OpKind::RegDel:
            return FromBool(Reg::Delete(op.HiveKey, op.Path, op.Name));
        case OpKind::RegSetIface:
            return RunOnInterfaces(op, true);
        case OpKind::RegDelIface:
            return RunOnInterfaces(op, false);
        case OpKind::Svc:
            return FromBool(Services::SetStart(op.Name, op.Mode));
        case OpKind::Run:
            return FromBool(Shell::Run(op.Cmd, kRunTimeout).Ok());
        // The fold of a group counts as one outcome in the list around it: a group of one Ok and
        // one Failed is a single Partial there. An empty group is Ok, and a malformed element
        // inside throws out of the whole run.
        case OpKind::Group: {
            std::vector<Outcome> outcomes;
            outcomes.reserve(op.Ops.size());
            for (const Operation& inner : op.Ops) outcomes.push_back(RunOp(inner));
            return Aggregate(outcomes);
        }
        case OpKind::Netbios:
            return FromBool(Shell::PowerShell(NetbiosScript(Value32(op)), kNetbiosTimeout).Ok());
        case OpKind::TaskDisable:
            return FromBool(ScheduledTasks::SetEnabled(op.Task, false));
        case OpKind::TaskEnable:
            return FromBool(ScheduledTasks::SetEnabled(op.Task, true));
        case OpKind::SavedDwordApply:
            // The registry type is fixed by the operation kind; op.Type is not consulted for the
            // saved operations.
            return FromBool(SavedValue::Apply(op.Tid, op.HiveKey, op.Path, op.Name, RegKind::Dword, ValueOf(op)));
        case OpKind::SavedDwordRevert:
            // A revert passes no value; what to put back is left to the store, which gets the same
            // Tid, hive, path and name fields as the apply.
            return FromBool(SavedValue::Revert(op.Tid, op.HiveKey, op.Path, op.Name, RegKind::Dword));
        case OpKind::SavedSzApply:
            return FromBool(SavedValue::Apply(op.Tid, op.HiveKey, op.Path, op.Name, RegKind::Sz, ValueOf(op)));
        case OpKind::SavedSzRevert:
            return FromBool(SavedValue::Revert(op.Tid, op.HiveKey, op.Path, op.Name, RegKind::Sz));
        case OpKind::SvcSavedApply:
            return FromBool(SavedService::Apply(op.Tid, op.Name, op.Mode));
        case OpKind::SvcSavedRevert:
            return FromBool(SavedService::Revert(op.Tid, op.Name));
        case OpKind::AcSettingApply:
            return FromBool(PowerOptions::Apply(op.Tid, op.Subgroup, op.Setting, Int32Value(op)));
        case OpKind::AcSettingRevert:
            return FromBool(PowerOptions::Revert(op.Tid, op.Subgroup, op.Setting));
        case OpKind::DxTokenApply:
            return FromBool(DxToken::Apply(op.Token, op.Key));
        case OpKind::DxTokenRevert:
            // Takes no Tid, because nothing was saved on apply: the revert drops the entries of
            // the key instead of restoring earlier ones.
            return FromBool(DxToken::Revert(op.Key));
        case OpKind::BcdApply:
            return FromBool(Bcd::Apply(op.Tid, op.Key, op.ValueString()));
        case OpKind::BcdRevert:
            return FromBool(Bcd::Revert(op.Tid, op.Key));
        // Check kinds change nothing, so one found in an apply or revert list is handled like an
        // unknown kind: logged and Failed.
        case OpKind::Unknown:
        case OpKind::Const:
        case OpKind::RegEq:
        case OpKind::RegEqIface:
        case OpKind::BcdCheck:
        case OpKind::TaskDisabled:
        case OpKind::DxTokenCheck:
        case OpKind::AcSettingCheck:
            break;
    }
    Log::Write(std::string(kUnknownOperationLog) + op.KindText);
    return Outcome::Failed;
}

bool CheckOp(const Operation& check) {
    switch (check.Kind) {
        case OpKind::Const:
            // Only a literal true passes; 1 or "true" does not.
            return check.Value && check.Value->is_boolean() && check.Value->get<bool>();
        case OpKind::Group:
            // An empty group passes, whereas RunCheck treats an empty top-level list as not in
            // force.
            for (const Operation& inner : check.Ops) {
                if (!CheckOp(inner)) return false;
            }
            return true;
        case OpKind::RegEq:
            // The comparison gets the catalog's raw node, not the form ValueOf would write, and a
            // null pointer when the check has no value.
            return Reg::ValueEquals(Reg::Get(check.HiveKey, check.Path, check.Name), ValueNode(check));
        case OpKind::RegEqIface: {
            const std::vector<std::string> keys = Interfaces();
            // Without this the loop would pass with nothing compared. On a machine with no adapter
            // keys the per-adapter change is thus Ok while its check stays false.
            if (keys.empty()) return false;
            for (const std::string& key : keys) {
                if (!Reg::ValueEquals(Reg::Get(Hive::LocalMachine, key, check.Name), ValueNode(check))) return false;
            }
            return true;
        }
        case OpKind::BcdCheck:
            return Bcd::Check(check.Key, check.ValueString());
        case OpKind::TaskDisabled:
            return ScheduledTasks::IsDisabled(check.Task);
        case OpKind::DxTokenCheck:
            return DxToken::Check(check.Token);
        case OpKind::AcSettingCheck:
            // Uses the same conversion as AcSettingApply, so the number checked is the number
            // applied.
            return PowerOptions::Check(check.Subgroup, check.Setting, Int32Value(check));
        // Apply and revert kinds land here too, so a check list can never change the system
        // through them.
        default:
            return false;
    }
}

bool RunCheck(const OperationList& checks) {
    try {
        // Tested apart because the loop below would call an empty list passed.
        if (checks.empty()) return false;
        for (const Operation& check : checks) {
            if (!CheckOp(check)) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kz::Catalog
