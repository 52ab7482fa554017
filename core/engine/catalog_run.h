#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>
#include "core/base/error_types.h"

#include "core/base/json.h"
#include "core/engine/catalog_operation.h"
#include "core/engine/outcome.h"

namespace kz::Catalog {

// An operation of a catalog list that was not a JSON object (an array or a
// plain value: OpKind::Malformed). RunOp throws it instead of guessing what was meant; the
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
// number (the option's 32 bits, unsigned, as WMI takes it) and "} | Out-Null"
// follow.
inline constexpr std::string_view kNetbiosScriptPrefix =
    "Get-CimInstance Win32_NetworkAdapterConfiguration -Filter 'IPEnabled=true' | "
    "Invoke-CimMethod -MethodName SetTcpipNetbios -Arguments @{TcpipNetbiosOptions=";
inline constexpr std::string_view kNetbiosScriptSuffix = "} | Out-Null";
std::string NetbiosScript(std::uint32_t option);

// Runs an apply or revert list: every operation in order, to the end (a
// failed one does not stop the rest and nothing done is undone), folded with
// Aggregate. An empty list is Ok. Throws MalformedOperation (see RunOp);
// nothing else.
Outcome Run(const OperationList& operations);

// Runs one operation. Ok or Failed, or the fold of a group. An unknown kind
// (a null element too) is logged and Failed; a malformed one throws
// MalformedOperation.
Outcome RunOp(const Operation& operation);

// Ok for an empty list or only Ok; Failed for a non-empty list of only
// Failed; Partial for anything else.
Outcome Aggregate(const std::vector<Outcome>& outcomes);

// Whether a tweak is in force: false for an empty list, else whether every
// check passes (stopping at the first that fails). Never throws: any error
// reads as false.
bool RunCheck(const OperationList& checks);

// One check; an unknown kind (a malformed element too) is false.
bool CheckOp(const Operation& check);

// The operation's "value" as the registry takes it: integers as they are,
// other numbers truncated toward zero, flags as 1 or 0, texts as they are,
// an array as a list of texts (each element's text form, null as ""), and
// anything else (absent, null, an object) as the empty text.
JsonValue ValueOf(const Operation& operation);

// The operation's "value" as a 32-bit number (ac_setting, NetBIOS): a number
// or a numeric text (else 0), truncated toward zero and kept to
// [-2147483648, 4294967295]; the result is its bit pattern, so 4294967295
// and -1 are both 0xFFFFFFFF.
std::uint32_t Value32(const Operation& operation);

// The full key paths (under HKLM) of the per-adapter Tcpip keys: the
// sub-keys of kInterfacesKey that begin with "{", in registry order. Read
// anew on every call; empty when the key cannot be read.
std::vector<std::string> Interfaces();

}  // namespace kz::Catalog
