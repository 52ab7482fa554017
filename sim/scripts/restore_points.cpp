// The simulated machine's System Restore, answering the two scripts of
// RestorePoints:
//   Get-ComputerRestorePoint | Select-Object SequenceNumber, Description, CreationTime | ConvertTo-Json -Compress
//   Checkpoint-Computer -Description '<text>' -RestorePointType MODIFY_SETTINGS -ErrorAction Stop; 'OK'
//
// The machine document keeps the points under "restore_points":
//   {"enabled": true, "last_sequence": 2, "points": [{"SequenceNumber": 1, "Description": "...",
//    "CreationTime": "yyyyMMddHHmmss.ffffff+zzz", "RestorePointType": 12, "EventType": 100}, ...]}
// "enabled" is System Protection on C:. With it off Windows has no points to list and
// Checkpoint-Computer fails with the "service disabled" error. As on Windows, a second point within
// SystemRestorePointCreationFrequency minutes (HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\SystemRestore,
// 1440 when the value is absent, 0 = no limit) is refused with a warning that the host writes to standard
// output; the script then goes on and prints OK. Both cmdlets need elevation.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"
#include "sim/time_source.h"

namespace kz::sim {
namespace {

// Answers two PowerShell scripts from the restore points kept in the machine document: one lists
// them, the other adds a point. Each handler checks the shape of the script first and only then
// opens the document, through Machine::Read for the listing and Machine::Write for the creation.
// Both then test elevation before the enabled flag, and both read the data through Section,
// Enabled and Points, so they agree on what a missing or malformed entry means. Creation also
// applies the frequency limit before it appends, and carries the numbering forward in
// last_sequence.
constexpr std::string_view kListScript =
    "Get-ComputerRestorePoint | Select-Object SequenceNumber, Description, CreationTime | ConvertTo-Json -Compress";
// The creation script: the prefix, the description as a single-quoted literal, the suffix.
constexpr std::string_view kCreatePrefix = "Checkpoint-Computer -Description ";
// The leading space belongs to the suffix, so what is left between prefix and suffix is exactly
// the quoted literal.
constexpr std::string_view kCreateSuffix = " -RestorePointType MODIFY_SETTINGS -ErrorAction Stop; 'OK'";

constexpr std::string_view kSystemRestoreKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
// Applies when the registry value is absent and also when it is not a DWORD.
constexpr std::int64_t kDefaultFrequencyMinutes = 1440;
constexpr int kModifySettings = 12;
constexpr int kBeginSystemChange = 100;

// Gives a pointer into `doc`, not a copy, so it must not be used after the section has been
// replaced. A missing section and one that is not an object both give null.
const JsonValue* Section(const JsonValue& doc) {
    auto s = doc.find("restore_points");
    return s != doc.end() && s->is_object() ? &*s : nullptr;
}

// The fallback is true: a section that does not mention the flag counts as protection switched on.
bool Enabled(const JsonValue* section) {
    return Json::Bool(section, "enabled", true);
}

// Returns copies in ascending sequence order, so back() is the point with the highest number and
// the result stays valid while CreatePoint edits the document. Entries that are not objects are
// dropped.
std::vector<JsonValue> Points(const JsonValue* section) {
    std::vector<JsonValue> points;
    if (!section) return points;
    auto list = section->find("points");
    if (list == section->end() || !list->is_array()) return points;
    for (const JsonValue& p : *list)
        if (p.is_object()) points.push_back(p);
    // A point without a number sorts as 0, ahead of the numbered ones; the stable sort keeps the
    // stored order among equal numbers.
    std::stable_sort(points.begin(), points.end(), [](const JsonValue& a, const JsonValue& b) {
        return Json::Num(a, "SequenceNumber", 0) < Json::Num(b, "SequenceNumber", 0);
    });
    return points;
}

// Builds the text of a PowerShell error as a Spanish console shows it, quoting only the first line
// of the script.
std::string ErrorRecord(std::string_view cmdlet, std::string_view script, std::string_view message,
                        std::string_view category, std::string_view id) {
    std::string line(script.substr(0, script.find('\n')));
    // 72 bytes plus the 4 of " ..." make 76, so the row of tildes below is as long as the
    // shortened line. A 90-byte line gets 76 tildes, while one of exactly 76 is kept whole.
    if (line.size() > 76) line = line.substr(0, 72) + " ...";
    std::string err = std::string(cmdlet) + " : " + std::string(message) + "\r\nEn línea: 1 Carácter: 1\r\n+ " + line +
                      "\r\n+ " + std::string(std::min<std::size_t>(line.size(), 76), '~') + "\r\n";
    err += "    + CategoryInfo          : " + std::string(category) + "\r\n";
    err += "    + FullyQualifiedErrorId : " + std::string(id) + "\r\n \r\n";
    return err;
}

// The error id needs the cmdlet's class name, so the name passed here must be exactly
// "Checkpoint-Computer" for creation; any other text gets the class of the listing cmdlet.
sim::CommandOutput AccessDenied(std::string_view cmdlet, std::string_view script) {
    return sim::CommandOutput{
        1, "",
        ErrorRecord(cmdlet, script, "Acceso denegado. ",
                    "PermissionDenied: (:) [" + std::string(cmdlet) + "], ManagementException",
                    "System.Management.ManagementException,Microsoft.PowerShell.Commands." +
                        std::string(cmdlet == "Checkpoint-Computer" ? "CheckpointComputerCommand"
                                                                    : "GetComputerRestorePointCommand"))};
}

// PowerShell's ConvertTo-Json text of a value.
std::string PsJson(const JsonValue& value) {
    return text::PsJsonEscapes(value.dump());
}

sim::CommandOutput ListPoints(const std::string& script, sim::ToolContext&) {
    // The whole text is compared, so a script that selects other columns gets a parser error
    // instead of rows that do not fit it.
    if (std::string_view(script) != kListScript) {
        return sim::CommandOutput{1, "",
                                  "ParserError: la máquina simulada no conoce esta forma del script de "
                                  "Get-ComputerRestorePoint.\r\n"};
    }
    return sim::Machine::Read([&](const JsonValue& doc) -> sim::CommandOutput {
        if (!sim::IsAdmin(doc)) return AccessDenied("Get-ComputerRestorePoint", script);
        const JsonValue* section = Section(doc);
        // Protection switched off is an empty success here, whereas CreatePoint reports it as an
        // error.
        if (!Enabled(section)) return sim::CommandOutput{0, "", ""};
        JsonValue selected = JsonValue::array();
        for (const JsonValue& p : Points(section)) {
            JsonValue row = JsonValue::object();
            // A field the point lacks is printed as null, so each row has the same three keys.
            row["SequenceNumber"] = p.contains("SequenceNumber") ? p["SequenceNumber"] : JsonValue();
            row["Description"] = p.contains("Description") ? p["Description"] : JsonValue();
            row["CreationTime"] = p.contains("CreationTime") ? p["CreationTime"] : JsonValue();
            selected.push_back(std::move(row));
        }
        // With no input ConvertTo-Json prints nothing, so the output is empty rather than "[]".
        if (selected.empty()) return sim::CommandOutput{0, "", ""};
        // One object alone is printed as that object, not as a list.
        const JsonValue& printed = selected.size() == 1 ? selected[0] : selected;
        return sim::CommandOutput{0, PsJson(printed) + "\r\n", ""};
    });
}

// Tells whether a quote starts at byte i, since PowerShell takes typographic single quotes for
// plain ones. The caller must make sure that i is inside `s`, and `length` is written only when
// the result is true.
bool IsQuote(std::string_view s, std::size_t i, std::size_t* length) {
    if (s[i] == '\'') {
        *length = 1;
        return true;
    }
    // U+2018..U+201B in UTF-8: E2 80 98..9B.
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) >= 0x98 && static_cast<unsigned char>(s[i + 2]) <= 0x9B) {
        *length = 3;
        return true;
    }
    return false;
}

// The description of a creation script of exactly the program's shape.
std::optional<std::string> ParseDescription(std::string_view script) {
    // A script that ends in a line break would otherwise fail the suffix test below.
    while (!script.empty() && (script.back() == ' ' || script.back() == '\r' || script.back() == '\n'))
        script.remove_suffix(1);
    if (!script.starts_with(kCreatePrefix) || !script.ends_with(kCreateSuffix)) return std::nullopt;
    std::string_view literal =
        script.substr(kCreatePrefix.size(), script.size() - kCreatePrefix.size() - kCreateSuffix.size());
    std::size_t q = 0;
    if (literal.empty() || !IsQuote(literal, 0, &q)) return std::nullopt;
    std::string text;
    std::size_t i = q;
    while (i < literal.size()) {
        std::size_t len = 0;
        if (IsQuote(literal, i, &len)) {
            std::size_t next = 0;
            // Two quotes in a row stand for one character of the text, and the first one's bytes
            // are kept. In 'It''s' the pair adds one quote and moves i on by 2, giving It's.
            if (i + len < literal.size() && IsQuote(literal, i + len, &next)) {
                text.append(literal.substr(i, len));
                i += len + next;
                continue;
            }
            // The closing quote must end the literal.
            return i + len == literal.size() ? std::optional<std::string>(text) : std::nullopt;
        }
        // Copying byte by byte keeps UTF-8 intact, because the lead byte 0xE2 that IsQuote looks
        // for cannot occur inside another character.
        text += literal[i];
        ++i;
    }
    // The text ran out before a closing quote. 'abc'' also ends here, as its last two quotes are
    // read as a pair.
    return std::nullopt;
}

std::int64_t FrequencyMinutes(const JsonValue& doc) {
    const std::optional<sim::RegData> value =
        sim::registry::GetValue(doc, kSystemRestoreKey, "SystemRestorePointCreationFrequency");
    // A stored 0 is returned as it is, and CreatePoint reads it as no limit.
    if (value && value->type == sim::RegType::Dword) return static_cast<std::int64_t>(value->number);
    return kDefaultFrequencyMinutes;
}

std::string FrequencyWarning(std::int64_t minutes) {
    return "ADVERTENCIA: No se puede crear un nuevo punto de restauración del sistema porque ya se creó uno en los "
           "últimos " +
           std::to_string(minutes) +
           " minutos. Para cambiar la frecuencia de creación de puntos de restauración, cree el valor DWORD "
           "'SystemRestorePointCreationFrequency' en la clave del Registro 'HKLM\\Software\\Microsoft\\Windows "
           "NT\\CurrentVersion\\SystemRestore'. El valor de esta clave del Registro indica el intervalo de tiempo "
           "necesario (en minutos) entre la creación de dos puntos de restauración. El valor predeterminado es 1440 "
           "minutos (24 horas).\r\n";
}

// The limit check and the append work on the same document inside one Write callback, and each
// refusal returns before the document is changed.
sim::CommandOutput CreatePoint(const std::string& script, sim::ToolContext&) {
    const std::optional<std::string> description = ParseDescription(script);
    if (!description) {
        return sim::CommandOutput{1, "",
                                  "ParserError: la máquina simulada no conoce esta forma del script de "
                                  "Checkpoint-Computer.\r\n"};
    }
    return sim::Machine::Write([&](JsonValue& doc) -> sim::CommandOutput {
        if (!sim::IsAdmin(doc)) return AccessDenied("Checkpoint-Computer", script);
        const JsonValue* section = Section(doc);
        if (!Enabled(section)) {
            return sim::CommandOutput{
                1, "",
                ErrorRecord("Checkpoint-Computer", script,
                            "No se puede iniciar el servicio, ya sea porque está deshabilitado o porque no tiene "
                            "dispositivos habilitados asociados a él. (Excepción de HRESULT: 0x80070422)",
                            "NotSpecified: (:) [Checkpoint-Computer], COMException",
                            "System.Runtime.InteropServices.COMException,Microsoft.PowerShell.Commands."
                            "CheckpointComputerCommand")};
        }
        // These copies serve twice: for the age of the last point and, after the section may have
        // been replaced, for the highest number in use.
        const std::vector<JsonValue> points = Points(section);
        const std::int64_t frequency = FrequencyMinutes(doc);
        if (frequency > 0 && !points.empty()) {
            // The last point is the one with the highest number, not the one with the latest date.
            // If its date cannot be parsed, the limit does not apply.
            const std::optional<WallTime> last = ParseWmiDateTime(Json::Str(points.back(), "CreationTime"));
            // With 1440 minutes a point made 23 hours ago blocks a new one, while one made exactly
            // 24 hours ago does not. The refusal still exits with 0 and prints OK after the
            // warning.
            if (last && Now() - *last < std::chrono::minutes(frequency))
                return sim::CommandOutput{0, FrequencyWarning(frequency) + "OK\r\n", ""};
        }
        JsonValue& rp = doc["restore_points"];
        // Indexing creates a missing section as null, so this line covers both an absent section
        // and one of the wrong type.
        if (!rp.is_object()) rp = JsonValue::object();
        // The next number exceeds both the saved counter and each stored point. With last_sequence
        // 2 and a point numbered 5 the new one is 6; with last_sequence 7 and no points it is 8.
        double last = Json::Num(rp, "last_sequence", 0);
        for (const JsonValue& p : points) last = std::max(last, Json::Num(p, "SequenceNumber", 0));
        const auto sequence = static_cast<std::int64_t>(last) + 1;
        if (!rp.contains("points") || !rp["points"].is_array()) rp["points"] = JsonValue::array();
        rp["points"].push_back(JsonValue{{"SequenceNumber", sequence},
                                         {"Description", *description},
                                         {"CreationTime", WmiDateTime(Now())},
                                         {"RestorePointType", kModifySettings},
                                         {"EventType", kBeginSystemChange}});
        // Saving the counter keeps a number from being given out again once its point is gone from
        // the list.
        rp["last_sequence"] = sequence;
        return sim::CommandOutput{0, "OK\r\n", ""};
    });
}

const sim::ScriptRegistrar kList{std::string(kListScript), &ListPoints};
// Only the prefix is registered because the description varies; ParseDescription checks the rest
// of the script.
const sim::ScriptRegistrar kCreate{std::string(kCreatePrefix), &CreatePoint};

}  // namespace
}  // namespace kz::sim
