// The simulated machine's answer to the services page's query:
//   Get-CimInstance Win32_Service | Select-Object Name,DisplayName,State,StartMode,Description | ConvertTo-Json
//   -Compress
// Win32_Service lists the Win32 services (not the drivers) of
// HKLM\SYSTEM\CurrentControlSet\Services, with StartMode "Boot", "System",
// "Auto", "Manual" or "Disabled", State "Running" or "Stopped" (the recorded
// run state, else what the start mode gives after boot) and null for a
// missing display name or description; one service is an object, as
// ConvertTo-Json writes a single item.
#include <string>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

constexpr std::string_view kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

const char* StartModeWord(std::uint64_t start) {
    switch (start) {
        case 0:
            return "Boot";
        case 1:
            return "System";
        case 2:
            return "Auto";
        case 3:
            return "Manual";
        default:
            return "Disabled";
    }
}

JsonValue TextOrNull(const JsonValue& doc, const std::string& key, const char* name) {
    auto v = registry::GetValue(doc, key, name);
    if (v && (v->type == RegType::Sz || v->type == RegType::ExpandSz)) return v->text;
    return nullptr;
}

CommandOutput ListServices(const std::string&, ToolContext&) {
    return Machine::Read([](const JsonValue& doc) {
        JsonValue list = JsonValue::array();
        for (const std::string& name : registry::SubKeys(doc, kServicesKey)) {
            const std::string key = std::string(kServicesKey) + "\\" + name;
            auto type = registry::GetValue(doc, key, "Type");
            auto start = registry::GetValue(doc, key, "Start");
            if (!type || !start || type->number < 0x10) continue;  // a driver, or no service
            bool running = RecordedRunning(doc, name).value_or(start->number == 2);
            JsonValue item = JsonValue::object();
            item["Name"] = name;
            item["DisplayName"] = TextOrNull(doc, key, "DisplayName");
            item["State"] = running ? "Running" : "Stopped";
            item["StartMode"] = StartModeWord(start->number);
            item["Description"] = TextOrNull(doc, key, "Description");
            list.push_back(std::move(item));
        }
        const JsonValue& shown = list.size() == 1 ? list.front() : list;
        return CommandOutput{0, text::PsJsonEscapes(shown.dump()) + "\r\n", ""};
    });
}

const ScriptRegistrar kListServices{
    "Get-CimInstance Win32_Service | Select-Object Name,DisplayName,State,StartMode,Description | "
    "ConvertTo-Json -Compress",
    &ListServices};

}  // namespace
}  // namespace kz::sim
