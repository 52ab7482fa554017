// The simulated machine's answers to the Windows tools' scripts: optional
// features, the preinstalled Store apps, the fixed volumes, the Windows
// Update pause values and the stop and start of the update services.
//
// The machine document keeps
//   "optional_features": {"<name>": "Enabled"|"Disabled", ...}
//   "optional_features_restart": ["<name>", ...]   (a change needs a restart)
//   "store_apps": [{"name": "<package name>", ...}, ...]   (the user's Store apps, shared with the uninstaller)
//   "volumes": [{"letter": "C", "type": "Fixed"}, ...]   ("" for a volume without letter)
// The pause values live in the registry under kUxSettings; the services are
// the registry's service keys with their run state in "services_runtime".
// Changing features, the pause values or the services needs elevation, as on
// Windows.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// Answers the scripts of several Windows tools by picking names out of the script text and
// applying them to the machine document. Literals collects the quoted strings, and ListedNames and
// PipedNames narrow the text to the part that holds the wanted names before calling it. Each
// handler then does its work inside one Machine::Read or Machine::Write callback and returns exit
// code, output and error text. The registrars at the end tie a fragment of each script to its
// handler, and pairs that differ only in direction share SetFeature or ServiceRun.
constexpr std::string_view kUxSettings = "HKLM\\SOFTWARE\\Microsoft\\WindowsUpdate\\UX\\Settings";
// Pause writes all three values and Unpause deletes them, so a name added here takes part in both.
constexpr const char* kPauseValues[] = {"PauseUpdatesExpiryTime", "PauseFeatureUpdatesEndTime",
                                        "PauseQualityUpdatesEndTime"};
// Ends in a backslash so that a service name can be appended directly.
constexpr std::string_view kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";

// The single-quoted literals of a text, in order ('' inside one is a quote).
std::vector<std::string> Literals(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Each round starts at an opening quote; the text between literals, such as commas, is
    // skipped.
    while ((i = text.find('\'', i)) != std::string_view::npos) {
        std::string value;
        ++i;
        while (i < text.size()) {
            if (text[i] == '\'') {
                // A doubled quote adds one quote and does not end the literal: 'a','it''s' gives
                // the two values a and it's.
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    value += '\'';
                    i += 2;
                    continue;
                }
                break;
            }
            value += text[i++];
        }
        // A literal that is still open at the end of the text is kept too, with what was read so
        // far.
        out.push_back(value);
        // Steps over the closing quote, which the next search would otherwise take for an opening
        // one. After an unclosed literal i is past the end, and find then reports nothing.
        ++i;
    }
    return out;
}

// The literals of "@( ... )", the list a script filters by.
std::vector<std::string> ListedNames(std::string_view script) {
    std::size_t open = script.find("@(");
    // When "@(" is missing, `open` is npos and is passed on, so the one test below covers both
    // missing brackets. The list ends at the first ")" after it.
    std::size_t close = open == std::string_view::npos ? open : script.find(')', open);
    if (close == std::string_view::npos) return {};
    // The 2 skips "@(". In @('a','b') open is 0 and close is 9, so the 7 characters 'a','b' are
    // read.
    return Literals(script.substr(open + 2, close - open - 2));
}

// The literals before " | ForEach-Object" on the line that holds `marker`.
std::vector<std::string> PipedNames(std::string_view script, std::string_view marker) {
    std::size_t at = script.find(marker);
    if (at == std::string_view::npos) return {};
    // Going back to the start of the marker's line keeps literals of earlier lines out of the
    // result.
    std::size_t lineStart = script.rfind('\n', at);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t pipe = script.find(" | ForEach-Object", lineStart);
    // A pipe found behind the marker does not belong to the names in front of it, so the result is
    // empty.
    if (pipe == std::string_view::npos || pipe > at) return {};
    return Literals(script.substr(lineStart, pipe - lineStart));
}

// The comparison is exact, including letter case.
bool Contains(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (n == name) return true;
    return false;
}

// Only the first line of the script goes into the error, which is why the line number is fixed at
// 1. The error id is simply the cmdlet name with "Exception" added.
CommandOutput Failure(std::string_view cmdlet, std::string_view message, std::string_view script,
                      std::string_view category) {
    std::string line(script.substr(0, script.find('\n')));
    return CommandOutput{1, "",
                         ErrorRecord({std::string(cmdlet), std::string(message), line, 1, std::string(category),
                                      std::string(cmdlet) + "Exception"})};
}

// ------------------------------------------------------------ features

CommandOutput FeatureStates(const std::string& script, ToolContext&) {
    // The names are only a filter: the output follows the document's order, and a requested
    // feature the document lacks gets no line.
    const std::vector<std::string> names = ListedNames(script);
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        // Elevation is tested even for this read, so a plain user gets an error instead of an
        // empty list.
        if (!IsAdmin(doc))
            return Failure("Get-WindowsOptionalFeature", "Se requiere elevación para ejecutar DISM.", script,
                           "NotSpecified: (:) [Get-WindowsOptionalFeature], COMException");
        std::string out;
        auto features = doc.find("optional_features");
        if (features != doc.end() && features->is_object()) {
            for (auto it = features->begin(); it != features->end(); ++it) {
                if (!Contains(names, it.key()) || !it->is_string()) continue;
                out += it.key() + "=" + it->get<std::string>() + "\r\n";
            }
        }
        return CommandOutput{0, out, ""};
    });
}

// Serves both directions. The script must contain "-FeatureName", as both registered texts do,
// because substr throws when the search gives npos.
CommandOutput SetFeature(const std::string& script, bool enable) {
    const char* cmdlet = enable ? "Enable-WindowsOptionalFeature" : "Disable-WindowsOptionalFeature";
    // Starting at the parameter makes the first literal the feature's name, whatever quotes stand
    // before it.
    std::vector<std::string> literals = Literals(script.substr(script.find("-FeatureName")));
    const std::string name = literals.empty() ? std::string() : literals.front();
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc))
            return Failure(cmdlet, "Se requiere elevación para ejecutar DISM.", script,
                           std::string("NotSpecified: (:) [") + cmdlet + "], COMException");
        auto features = doc.find("optional_features");
        // doc.end() is only a placeholder for when there is no feature object to search. The next
        // test checks `features` first, so `feature` is compared with features->end() only if it
        // came from that object.
        auto feature = features != doc.end() && features->is_object() ? features->find(name) : doc.end();
        if (features == doc.end() || !features->is_object() || feature == features->end() || !feature->is_string())
            return Failure(cmdlet, "No se encontró el nombre de característica " + name + ".", script,
                           std::string("NotSpecified: (:) [") + cmdlet + "], COMException");
        *feature = enable ? "Enabled" : "Disabled";
        // The restart list is only consulted, not changed. A feature named in it answers REINICIO
        // for enabling and disabling alike, even if it already had the requested state.
        bool restart = false;
        auto restarts = doc.find("optional_features_restart");
        if (restarts != doc.end() && restarts->is_array())
            for (const JsonValue& r : *restarts) restart = restart || (r.is_string() && r.get<std::string>() == name);
        return CommandOutput{0, restart ? "REINICIO\r\n" : "OK\r\n", ""};
    });
}

// ------------------------------------------------------------ Store apps

CommandOutput InstalledApps(const std::string& script, ToolContext&) {
    const std::vector<std::string> names = ListedNames(script);
    return Machine::Read([&](const JsonValue& doc) {
        std::string out;
        auto apps = doc.find("store_apps");
        if (apps != doc.end() && apps->is_array())
            for (const JsonValue& a : *apps) {
                // An entry that is not an object gets an empty name and is skipped by the next
                // test.
                const std::string name = a.is_object() ? Json::Str(a, "name") : std::string();
                // Names come out in the document's order, and two entries with the same name print
                // two lines.
                if (!name.empty() && Contains(names, name)) out += name + "\r\n";
            }
        return CommandOutput{0, out, ""};
    });
}

// Get-AppxPackage -Name '<name>' | Remove-AppxPackage -ErrorAction Stop; 'OK'
// A package that is not installed gives the pipe nothing to remove.
CommandOutput RemoveApp(const std::string& script, ToolContext&) {
    // The script also holds the literal 'OK' at its end, so the package name has to be the first
    // one.
    std::vector<std::string> literals = Literals(script);
    const std::string name = literals.empty() ? std::string() : literals.front();
    return Machine::Write([&](JsonValue& doc) {
        auto apps = doc.find("store_apps");
        if (apps != doc.end() && apps->is_array()) {
            // Building a new list removes every entry with the name without erasing during the
            // loop. Entries that are not objects are kept, and a name that matches nothing leaves
            // the same contents.
            JsonValue kept = JsonValue::array();
            for (const JsonValue& a : *apps)
                if (!(a.is_object() && Json::Str(a, "name") == name)) kept.push_back(a);
            *apps = std::move(kept);
        }
        return CommandOutput{0, "OK\r\n", ""};
    });
}

// ------------------------------------------------------------ volumes

// Optimize-Volume's errors are silenced by the script; every fixed volume
// with a letter prints its letter.
CommandOutput OptimizeVolumes(const std::string&, ToolContext&) {
    // The document is only read: the reply names the volumes but records no optimization.
    return Machine::Read([](const JsonValue& doc) {
        std::string out;
        auto volumes = doc.find("volumes");
        if (volumes != doc.end() && volumes->is_array())
            for (const JsonValue& v : *volumes)
                if (v.is_object() && !Json::Str(v, "letter").empty() && Json::Str(v, "type") == "Fixed")
                    out += Json::Str(v, "letter") + "\r\n";
        return CommandOutput{0, out, ""};
    });
}

// ------------------------------------------------------------ Windows Update pause

std::string PauseEnd() {
    // The simulated machine does not need the real date: any valid stamp.
    return "2027-02-01T00:00:00Z";
}

// There is no elevation test of its own; a refusal shows up as the status of SetValue, and the
// first one ends the loop with an error. The date computed by the script is not used, since
// PauseEnd supplies the value.
CommandOutput Pause(const std::string& script, ToolContext&) {
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        for (const char* name : kPauseValues) {
            if (registry::SetValue(doc, kUxSettings, name, RegData::Sz(PauseEnd())) != RegStatus::Ok)
                return Failure("Set-ItemProperty", "No se permite el acceso a la clave del Registro solicitada.",
                               script,
                               "PermissionDenied: (HKEY_LOCAL_MACH...\\UX\\Settings:String) [Set-ItemProperty], "
                               "SecurityException");
        }
        return CommandOutput{0, "OK\r\n", ""};
    });
}

CommandOutput Unpause(const std::string& script, ToolContext&) {
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        for (const char* name : kPauseValues) {
            // Absent values are skipped before any delete is tried, so a machine that is not
            // paused still answers OK.
            if (!registry::GetValue(doc, kUxSettings, name)) continue;
            if (registry::DeleteValue(doc, kUxSettings, name) != RegStatus::Ok)
                return Failure("Remove-ItemProperty", "No se permite el acceso a la clave del Registro solicitada.",
                               script,
                               "PermissionDenied: (HKEY_LOCAL_MACH...\\UX\\Settings:String) [Remove-ItemProperty], "
                               "SecurityException");
        }
        return CommandOutput{0, "OK\r\n", ""};
    });
}

// ------------------------------------------------------------ update services

// Stops or starts each listed service; a refusal prints its message (the
// script catches it) and makes the script exit with 1 instead of printing OK.
CommandOutput ServiceRun(const std::string& script, bool start) {
    // The marker is the command itself, so the names are taken from the line that runs it and not
    // from other lists in the script.
    const std::vector<std::string> names =
        PipedNames(script, start ? "Start-Service $_ -ErrorAction Stop" : "Stop-Service $_ -Force -ErrorAction Stop");
    return Machine::Write([&](JsonValue& doc) {
        // Messages are collected and the loop goes on after a failure. If the second of three
        // services is unknown, the first and third are still changed, the output holds one message
        // and the exit code is 1.
        std::string out;
        bool failed = false;
        for (const std::string& name : names) {
            std::string key = std::string(kServicesKey) + name;
            // The "Start" value doubles as the test that the service exists. It comes before the
            // elevation test, so an unknown name is reported as unknown to a plain user too.
            auto startMode = registry::GetValue(doc, key, "Start");
            if (!startMode) {
                out += "No se encuentra ningún servicio con el nombre de servicio '" + name + "'.\r\n";
                failed = true;
                continue;
            }
            if (!IsAdmin(doc)) {
                out += "No se puede abrir el servicio " + name + " en el equipo '.'.\r\n";
                failed = true;
                continue;
            }
            // Start mode 4 is disabled, which blocks starting only; a disabled service can still
            // be stopped.
            if (start && startMode->number == 4) {
                out += "No se puede iniciar el servicio " + name +
                       " en el equipo '.': el servicio está deshabilitado.\r\n";
                failed = true;
                continue;
            }
            // Reached only after the tests above, so a refused service does not create the
            // section.
            JsonValue& runtime = doc["services_runtime"];
            if (!runtime.is_object()) runtime = JsonValue::object();
            // Service names ignore letter case, so an entry stored under another spelling is
            // reused. With "wuauserv" stored and "WUAUSERV" in the script, the existing key is
            // updated instead of a second one being added.
            std::string stored = name;
            for (auto it = runtime.begin(); it != runtime.end(); ++it)
                if (text::IEquals(it.key(), name)) stored = it.key();
            runtime[stored] = start ? "running" : "stopped";
        }
        // OK is printed only when no service failed; otherwise the output holds just the messages.
        if (failed) return CommandOutput{1, out, ""};
        return CommandOutput{0, out + "OK\r\n", ""};
    });
}

const ScriptRegistrar kFeatureStates{"Get-WindowsOptionalFeature -Online | Where-Object", &FeatureStates};
const ScriptRegistrar kEnableFeature{"$r = Enable-WindowsOptionalFeature -Online -FeatureName ",
                                     [](const std::string& s, ToolContext&) { return SetFeature(s, true); }};
const ScriptRegistrar kDisableFeature{"$r = Disable-WindowsOptionalFeature -Online -FeatureName ",
                                      [](const std::string& s, ToolContext&) { return SetFeature(s, false); }};
const ScriptRegistrar kInstalledApps{"Get-AppxPackage | Where-Object { $n -contains $_.Name }", &InstalledApps};
// The opening quote is part of the registered text and sets this script apart from the listing
// above, which also begins with Get-AppxPackage.
const ScriptRegistrar kRemoveApp{"Get-AppxPackage -Name '", &RemoveApp};
const ScriptRegistrar kOptimize{"Get-Volume | Where-Object { $_.DriveLetter -and $_.DriveType -eq 'Fixed' }",
                                &OptimizeVolumes};
const ScriptRegistrar kPause{"$end = (Get-Date).ToUniversalTime().AddDays(35)", &Pause};
const ScriptRegistrar kUnpause{"$p = Get-ItemProperty -Path $k -ErrorAction SilentlyContinue", &Unpause};
// This text and the one for starting repeat the markers that ServiceRun passes to PipedNames.
// Change both places together, or the handler will no longer find the service names.
const ScriptRegistrar kStopServices{"Stop-Service $_ -Force -ErrorAction Stop",
                                    [](const std::string& s, ToolContext&) { return ServiceRun(s, false); }};
const ScriptRegistrar kStartServices{"Start-Service $_ -ErrorAction Stop",
                                     [](const std::string& s, ToolContext&) { return ServiceRun(s, true); }};

}  // namespace
}  // namespace kz::sim
