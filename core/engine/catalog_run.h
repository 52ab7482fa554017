#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error_types.h"
#include "core/base/json.h"
#include "core/engine/outcome.h"

namespace kz::Catalog {

// An operation of a catalog list that is not a JSON object (an array or a
// plain value). RunOp throws it instead of guessing what was meant; the
// change engine turns it into a failed change with this message. Operations
// already run stay done.
// Its stable error name is that of a FormatException.
class MalformedOperation : public FormatException {
public:
    MalformedOperation();
};

// The Spanish message of MalformedOperation.
inline constexpr std::string_view kMalformedOperationMessage =
    "Operación mal formada en el catálogo: se esperaba un objeto JSON.";

// The log line an operation of an unknown kind writes, followed by the kind.
inline constexpr std::string_view kUnknownOperationLog = "Operación desconocida en el catálogo: ";

// Where Windows keeps one key per network adapter (the GUID-named sub-keys).
inline constexpr std::string_view kInterfacesKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";

// The NetBIOS change: the one-line PowerShell script sets the
// NetBIOS-over-TCP/IP option of every IP-enabled adapter (2 off, 0 the
// DHCP default). The prefix is what the script always starts with; the
// number and "} | Out-Null" follow.
inline constexpr std::string_view kNetbiosScriptPrefix =
    "Get-CimInstance Win32_NetworkAdapterConfiguration -Filter 'IPEnabled=true' | "
    "Invoke-CimMethod -MethodName SetTcpipNetbios -Arguments @{TcpipNetbiosOptions=";
inline constexpr std::string_view kNetbiosScriptSuffix = "} | Out-Null";
std::string NetbiosScript(int option);

// Runs an apply or revert list: every operation in order, to the end (a
// failed one does not stop the rest and nothing done is undone), folded with
// Aggregate. Anything that is not an array, and an empty array, is Ok.
// Throws MalformedOperation (see RunOp); nothing else.
Outcome Run(const JsonValue& operations);

// Runs one operation (an object whose "k" names the kind). Ok or Failed, or
// the fold of a group. A null operation is an unknown kind (logged, Failed);
// any other value that is not an object throws MalformedOperation.
Outcome RunOp(const JsonValue& operation);

// Ok for an empty list or only Ok; Failed for a non-empty list of only
// Failed; Partial for anything else.
Outcome Aggregate(const std::vector<Outcome>& outcomes);

// Whether a tweak is in force: false for an empty list (or not an array),
// else whether every check passes (stopping at the first that fails). Never
// throws: any error reads as false.
bool RunCheck(const JsonValue& checks);

// One check object; an unknown kind (or a missing "k") is false.
bool CheckOp(const JsonValue& check);

// The operation's "value" as the registry takes it: integers as they are,
// other numbers truncated toward zero, flags as 1 or 0, texts as they are,
// an array as a list of texts (each element's text form, null as ""), and
// anything else (absent, null, an object) as the empty text.
JsonValue ValueOf(const JsonValue& operation);

// The full key paths (under HKLM) of the per-adapter Tcpip keys: the
// sub-keys of kInterfacesKey that begin with "{", in registry order. Read
// anew on every call; empty when the key cannot be read.
std::vector<std::string> Interfaces();

}  // namespace kz::Catalog
