// The catalog's operation interpreter: runs apply and revert lists operation
// by operation and evaluates check lists. It keeps no state of its own; the
// operations that must bring back an earlier value delegate to the
// saved-original stores, the rest write the registry, change a service or run
// a command directly.
#include "core/engine/catalog_run.h"

#include <cmath>
#include <cstdint>
#include <limits>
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
constexpr int kTaskTimeout = 30;

// A number truncated toward zero into [lo, hi]; values beyond the range
// stop at its ends rather than wrapping.
template <class T>
T Truncate(double d) {
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

std::int32_t Int32Member(const JsonValue& op, std::string_view key) {
    return Truncate<std::int32_t>(Json::Num(op, key, 0));
}

std::string Text(const JsonValue& node) {
    if (node.is_string()) return node.get<std::string>();
    if (node.is_null()) return "";
    return node.dump();
}

const JsonValue* Member(const JsonValue& op, std::string_view key) {
    if (!op.is_object()) return nullptr;
    auto it = op.find(key);
    return it == op.end() ? nullptr : &*it;
}

// The "ops" member of a group as an array; anything else is empty.
const JsonValue& GroupOps(const JsonValue& op) {
    static const JsonValue kEmpty = JsonValue::array();
    const JsonValue* ops = Member(op, "ops");
    return ops && ops->is_array() ? *ops : kEmpty;
}

// "schtasks /Change /TN "<task>" /Disable" (or /Enable). A path that cannot
// stand inside the quotes (a double quote would end them) is refused.
Outcome ChangeTask(std::string_view task, std::string_view action) {
    if (!ScheduledTasks::IsAcceptedPath(task)) return Outcome::Failed;
    std::string line = "schtasks /Change /TN \"" + std::string(task) + "\" " + std::string(action);
    return Shell::Run(line, kTaskTimeout).Ok() ? Outcome::Ok : Outcome::Failed;
}

Outcome FromBool(bool ok) {
    return ok ? Outcome::Ok : Outcome::Failed;
}

}  // namespace

MalformedOperation::MalformedOperation() : FormatException(std::string(kMalformedOperationMessage)) {}

std::string NetbiosScript(int option) {
    return std::string(kNetbiosScriptPrefix) + std::to_string(option) + std::string(kNetbiosScriptSuffix);
}

Outcome Aggregate(const std::vector<Outcome>& outcomes) {
    bool allOk = true;
    bool allFailed = true;
    for (Outcome o : outcomes) {
        if (o != Outcome::Ok) allOk = false;
        if (o != Outcome::Failed) allFailed = false;
    }
    if (allOk) return Outcome::Ok;
    if (allFailed) return Outcome::Failed;
    return Outcome::Partial;
}

Outcome Run(const JsonValue& operations) {
    if (!operations.is_array() || operations.empty()) return Outcome::Ok;
    std::vector<Outcome> outcomes;
    outcomes.reserve(operations.size());
    for (const JsonValue& op : operations) outcomes.push_back(RunOp(op));
    return Aggregate(outcomes);
}

JsonValue ValueOf(const JsonValue& operation) {
    const JsonValue* v = Member(operation, "value");
    if (!v) return "";
    if (v->is_number_integer() || v->is_number_unsigned()) return *v;
    if (v->is_number_float()) return Truncate<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return *v;
    if (v->is_array()) {
        JsonValue list = JsonValue::array();
        for (const JsonValue& e : *v) list.push_back(Text(e));
        return list;
    }
    return "";
}

std::vector<std::string> Interfaces() {
    std::vector<std::string> keys;
    for (const std::string& name : Reg::SubKeys(Hive::LocalMachine, kInterfacesKey)) {
        if (!name.empty() && name.front() == '{') keys.push_back(std::string(kInterfacesKey) + "\\" + name);
    }
    return keys;
}

Outcome RunOp(const JsonValue& op) {
    if (!op.is_object() && !op.is_null()) throw MalformedOperation();

    const std::string k = Json::Str(op, "k");
    const Hive hive = Reg::ParseHive(Json::Str(op, "hive"));
    const std::string path = Json::Str(op, "path");
    const std::string name = Json::Str(op, "name");
    const std::string tid = Json::Str(op, "tid");

    if (k == "reg_set") return FromBool(Reg::Set(hive, path, name, Reg::Kind(Json::Str(op, "type")), ValueOf(op)));
    if (k == "reg_del") return FromBool(Reg::Delete(hive, path, name));
    if (k == "reg_set_iface" || k == "reg_del_iface") {
        // One write per adapter; the result says how many of them took.
        // Without any adapter key there is nothing to do, which is no failure.
        const bool set = k == "reg_set_iface";
        const RegKind kind = Reg::Kind(Json::Str(op, "type"));
        const JsonValue value = ValueOf(op);
        std::vector<Outcome> outcomes;
        for (const std::string& key : Interfaces()) {
            bool ok =
                set ? Reg::Set(Hive::LocalMachine, key, name, kind, value) : Reg::Delete(Hive::LocalMachine, key, name);
            outcomes.push_back(FromBool(ok));
        }
        return Aggregate(outcomes);
    }
    if (k == "svc") return FromBool(Services::SetStart(name, Json::Str(op, "mode")));
    if (k == "run") return FromBool(Shell::Run(Json::Str(op, "cmd"), kRunTimeout).Ok());
    if (k == "group") {
        std::vector<Outcome> outcomes;
        for (const JsonValue& inner : GroupOps(op)) outcomes.push_back(RunOp(inner));
        return Aggregate(outcomes);
    }
    if (k == "netbios")
        return FromBool(Shell::PowerShell(NetbiosScript(Int32Member(op, "value")), kNetbiosTimeout).Ok());
    if (k == "task_disable") return ChangeTask(Json::Str(op, "task"), "/Disable");
    if (k == "task_enable") return ChangeTask(Json::Str(op, "task"), "/Enable");
    if (k == "saved_dword_apply")
        return FromBool(SavedValue::Apply(tid, hive, path, name, RegKind::Dword, ValueOf(op)));
    if (k == "saved_dword_revert") return FromBool(SavedValue::Revert(tid, hive, path, name, RegKind::Dword));
    if (k == "saved_sz_apply") return FromBool(SavedValue::Apply(tid, hive, path, name, RegKind::Sz, ValueOf(op)));
    if (k == "saved_sz_revert") return FromBool(SavedValue::Revert(tid, hive, path, name, RegKind::Sz));
    if (k == "svc_saved_apply") return FromBool(SavedService::Apply(tid, name, Json::Str(op, "mode")));
    if (k == "svc_saved_revert") return FromBool(SavedService::Revert(tid, name));
    if (k == "ac_setting_apply") {
        return FromBool(
            PowerOptions::Apply(tid, Json::Str(op, "subgroup"), Json::Str(op, "setting"), Int32Member(op, "value")));
    }
    if (k == "ac_setting_revert") {
        return FromBool(PowerOptions::Revert(tid, Json::Str(op, "subgroup"), Json::Str(op, "setting")));
    }
    if (k == "dx_token_apply") return FromBool(DxToken::Apply(Json::Str(op, "token"), Json::Str(op, "key")));
    if (k == "dx_token_revert") return FromBool(DxToken::Revert(Json::Str(op, "key")));
    if (k == "bcd_apply") return FromBool(Bcd::Apply(tid, Json::Str(op, "key"), Json::Str(op, "value")));
    if (k == "bcd_revert") return FromBool(Bcd::Revert(tid, Json::Str(op, "key")));

    Log::Write(std::string(kUnknownOperationLog) + k);
    return Outcome::Failed;
}

bool CheckOp(const JsonValue& check) {
    const std::string k = Json::Str(check, "k");
    if (k == "const") return Json::Bool(check, "value", false);
    if (k == "group") {
        for (const JsonValue& inner : GroupOps(check)) {
            if (!CheckOp(inner)) return false;
        }
        return true;
    }
    if (k == "reg_eq") {
        const Hive hive = Reg::ParseHive(Json::Str(check, "hive"));
        return Reg::ValueEquals(Reg::Get(hive, Json::Str(check, "path"), Json::Str(check, "name")),
                                Member(check, "value"));
    }
    if (k == "reg_eq_iface") {
        const std::vector<std::string> keys = Interfaces();
        if (keys.empty()) return false;
        const std::string name = Json::Str(check, "name");
        const JsonValue* expected = Member(check, "value");
        for (const std::string& key : keys) {
            if (!Reg::ValueEquals(Reg::Get(Hive::LocalMachine, key, name), expected)) return false;
        }
        return true;
    }
    if (k == "bcd_check") return Bcd::Check(Json::Str(check, "key"), Json::Str(check, "value"));
    if (k == "task_disabled") return ScheduledTasks::IsDisabled(Json::Str(check, "task"));
    if (k == "dx_token_check") return DxToken::Check(Json::Str(check, "token"));
    if (k == "ac_setting_check") {
        return PowerOptions::Check(Json::Str(check, "subgroup"), Json::Str(check, "setting"),
                                   Int32Member(check, "value"));
    }
    return false;
}

bool RunCheck(const JsonValue& checks) {
    try {
        if (!checks.is_array() || checks.empty()) return false;
        for (const JsonValue& check : checks) {
            if (!CheckOp(check)) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kz::Catalog
