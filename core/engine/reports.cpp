/*
 * Gathers the machine's JSON, applied changes, findings, benchmarks and frame-rate runs into one
 * tree, then renders that tree as CSV or HTML. Build copies its inputs into the tree; ToCsv and
 * ToHtml only read it, independently of each other. Both walk it through the small accessors at
 * the top, which turn a missing or mistyped section into an empty one, so a partial report still
 * renders. Text is escaped at the moment it is written, by Csv or HtmlEncode, and the tree itself
 * holds it raw. The only shared state is a pair of constant empty values that the accessors hand
 * out by reference.
 */
#include "core/engine/reports.h"

#include <cstddef>
#include <string>

#include "core/base/utf8.h"
#include "core/base/version.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/json_file.h"

namespace kz::Reports {
namespace {

// The accessors return references, so the fallback needs a lifetime longer than the call. A
// function-local static gives that, and C++ initialises it once even with several threads.
const JsonValue& EmptyObject() {
    static const JsonValue empty = JsonValue::object();
    return empty;
}

const JsonValue& EmptyArray() {
    static const JsonValue empty = JsonValue::array();
    return empty;
}

// The member, or null when missing (a non-object node has no members).
const JsonValue* Member(const JsonValue& node, std::string_view key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

// A member that should be an array; anything else reads as an empty one.
const JsonValue& ArrayAt(const JsonValue& node, std::string_view key) {
    const JsonValue* value = Member(node, key);
    // The result refers into the node or to the shared empty array, so it is valid only while the
    // node lives. With "findings" set to null, ToHtml gets an empty array and prints its "Sin
    // hallazgos." line.
    return value && value->is_array() ? *value : EmptyArray();
}

// A node that should be an object; anything else reads as an empty one.
const JsonValue& AsObject(const JsonValue& node) {
    return node.is_object() ? node : EmptyObject();
}

const JsonValue& ObjectAt(const JsonValue& node, std::string_view key) {
    const JsonValue* value = Member(node, key);
    return value ? AsObject(*value) : EmptyObject();
}

std::string MemberText(const JsonValue& node, std::string_view key) {
    return ValueText(Member(node, key));
}

// ---- CSV

void Row(std::string& out, std::string_view section, std::string_view key, std::string_view value) {
    // Each field is escaped on its own, so a comma inside a value cannot shift the columns.
    // Callers pass raw text.
    out += Csv(section);
    out += ',';
    out += Csv(key);
    out += ',';
    out += Csv(value);
    out += '\n';
}

// ---- HTML

constexpr std::string_view kHead =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Reporte KORVANE</title>\n"
    "<style>"
    "body{font-family:Inter,'Segoe UI',Arial,sans-serif;color:#111;margin:32px;font-size:12px}"
    "h1{font-size:20px;margin:0}\n"
    "h2{font-size:14px;margin:24px 0 8px;border-bottom:1px solid #e5e7eb;padding-bottom:4px}"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #f1f5f9;vertical-align:top}"
    "th{color:#4b5563;font-weight:600;width:28%}"
    ".muted{color:#6b7280}"
    "</style></head><body>\n";

// Fixed text that ToHtml prints whatever the report holds; a new row in SystemTable has to keep it
// true.
constexpr std::string_view kPrivacyNote =
    "Este reporte no contiene identificadores del hardware (números de serie) ni datos personales.";

// A number of the system object in the user's regional form.
std::string Number(const JsonValue& system, std::string_view key) {
    return Culture::Current().Shortest(Json::Num(system, key, 0));
}

// Encodes both label and value, so callers must pass plain text: an "&amp;" passed in would come
// out as "&amp;amp;".
void SystemRow(std::string& out, std::string_view label, std::string_view value) {
    out += "<tr><th>";
    out += HtmlEncode(label);
    out += "</th><td>";
    out += HtmlEncode(value);
    out += "</td></tr>";
}

void SystemTable(std::string& out, const JsonValue& system) {
    std::string gpus;
    const JsonValue& adapters = ArrayAt(system, "gpus");
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // The separator goes before each adapter but the first, so "A" and "B" give "A, B" with
        // nothing to trim at the end.
        if (i > 0) gpus += ", ";
        gpus += Json::Str(AsObject(adapters[i]), "name");
    }
    if (gpus.empty()) gpus = "—";

    std::string memory = Number(system, "ram_gb") + " GB en " + Number(system, "ram_modules") + " módulo(s)";
    // The speed is added only when it is above zero: 16 GB in 2 modules reads "16 GB en 2
    // módulo(s)", and a speed of 3200 adds " a 3200 MHz".
    if (Json::Num(system, "ram_speed_mhz", 0) > 0) memory += " a " + Number(system, "ram_speed_mhz") + " MHz";

    out += "<h2>Sistema</h2><table>";
    SystemRow(out, "Procesador",
              Json::Str(system, "cpu") + " · " + Number(system, "cores") + " núcleos / " + Number(system, "threads") +
                  " hilos");
    SystemRow(out, "Gráficos", gpus);
    SystemRow(out, "Memoria", memory);
    SystemRow(out, "Windows", Json::Str(system, "os_name") + " (compilación " + Json::Str(system, "os_build") + ")");
    SystemRow(out, "Disco del sistema",
              Json::Str(system, "system_drive_media") + " · " + Number(system, "system_drive_free_gb") +
                  " GB libres de " + Number(system, "system_drive_total_gb") + " GB");
    SystemRow(out, "Plan de energía", Json::Str(system, "power_plan", "—"));
    SystemRow(out, "Placa base", Json::Str(system, "board", "—"));
    out += "</table>\n";
}

// A table of the last ten elements of `list`, one encoded value text per key.
void LastTen(std::string& out, std::string_view heading, const std::array<std::string_view, 7>& headers,
             const JsonValue& list, const std::array<std::string_view, 7>& keys, std::string_view empty) {
    out += "<h2>";
    // The heading, headers and empty-list text are written without encoding, unlike the cells, so
    // they must be fixed markup-free text and never report data.
    out += heading;
    out += "</h2><table><tr>";
    for (std::string_view header : headers) {
        out += "<th>";
        out += header;
        out += "</th>";
    }
    out += "</tr>";
    // With 13 elements this starts at index 3 and shows 3 to 12, in stored order. The size test
    // matters because the subtraction is unsigned and would wrap around for a shorter list.
    const std::size_t first = list.size() > 10 ? list.size() - 10 : 0;
    for (std::size_t i = first; i < list.size(); ++i) {
        // An element that is not an object still takes a row, with seven empty cells.
        const JsonValue& item = AsObject(list[i]);
        out += "<tr>";
        for (std::string_view key : keys) {
            out += "<td>";
            out += HtmlEncode(MemberText(item, key));
            out += "</td>";
        }
        out += "</tr>";
    }
    if (list.empty()) {
        // The span matches the seven columns fixed by the array types in the signature; change
        // them together.
        out += "<tr><td colspan=7>";
        out += empty;
        out += "</td></tr>";
    }
    out += "</table>\n";
}

}  // namespace

std::string AppName() {
    return std::string("KORVANE Zorariviv ") + AppVersion;
}

JsonValue Build(const JsonValue* system, const std::vector<JsonValue>& appliedChanges,
                const std::vector<Finding>& findings, const std::vector<JsonValue>& benchmarks,
                const std::vector<JsonValue>* runs) {
    // Works on a copy, so the erasing below leaves the caller's object intact. Anything but an
    // object, null pointer included, becomes {}.
    JsonValue machine = system && system->is_object() ? *system : JsonValue::object();
    for (std::string_view key : PrivateKeys) machine.erase(std::string(key));

    JsonValue changes = JsonValue::array();
    for (const JsonValue& change : appliedChanges) changes.push_back(change);

    JsonValue found = JsonValue::array();
    for (const Finding& f : findings) {
        // Findings are the one input converted from a struct. ToCsv and ToHtml look these member
        // names up again, so a rename must be made there too.
        JsonValue item = JsonValue::object();
        item["severity"] = f.Severity;
        item["title"] = f.Title;
        item["detail"] = f.Detail;
        found.push_back(std::move(item));
    }

    JsonValue benches = JsonValue::array();
    for (const JsonValue& bench : benchmarks) benches.push_back(bench);

    JsonValue fps = JsonValue::array();
    if (runs)
        for (const JsonValue& run : *runs) fps.push_back(run);

    JsonValue report = JsonValue::object();
    report["app"] = AppName();
    report["created"] = Clock::FormatLocal(Clock::Now(), "yyyy-MM-ddTHH:mm:ss");
    report["system"] = std::move(machine);
    report["applied_changes"] = std::move(changes);
    report["findings"] = std::move(found);
    report["benchmarks"] = std::move(benches);
    report["fps_runs"] = std::move(fps);
    return report;
}

JsonValue Build(const std::optional<Snapshot>& snapshot, const std::vector<JsonValue>& appliedChanges,
                const std::vector<Finding>& findings, const std::vector<JsonValue>& benchmarks,
                const std::vector<JsonValue>* runs) {
    // The cast selects the pointer overload by type, so the call cannot come back to this one.
    if (!snapshot) return Build(static_cast<const JsonValue*>(nullptr), appliedChanges, findings, benchmarks, runs);
    // A local is enough here, since the other overload copies the object before it returns.
    const JsonValue system = snapshot->ToJson();
    return Build(&system, appliedChanges, findings, benchmarks, runs);
}

std::string ValueText(const JsonValue* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    // A nested object with members becomes several lines containing quotes; Csv then wraps the
    // whole text so that it stays one field.
    return JsonFile::ToText(*value, JsonFile::Indented);
}

// For example, say "hi" becomes "say ""hi""". Going byte by byte is fine for UTF-8, because the
// bytes of a multi-byte character never equal a comma, quote or line feed.
std::string Csv(std::string_view text) {
    if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string ToCsv(const JsonValue& report) {
    std::string out = "seccion,clave,valor\n";
    Row(out, "reporte", "aplicacion", Json::Str(report, "app"));
    Row(out, "reporte", "fecha", Json::Str(report, "created"));

    const JsonValue& system = ObjectAt(report, "system");
    for (auto it = system.begin(); it != system.end(); ++it) {
        // Arrays are flattened to one row per member of each element: a "gpus" array whose first
        // object has name A gives "sistema,gpus[0].name,A". Other values take one row, and an
        // empty array takes none.
        if (!it->is_array()) {
            Row(out, "sistema", it.key(), ValueText(&*it));
            continue;
        }
        for (std::size_t i = 0; i < it->size(); ++i) {
            const JsonValue& element = (*it)[i];
            // Skipped elements still count in the index, so the number in the key is the real
            // array position.
            if (!element.is_object()) continue;
            for (auto sub = element.begin(); sub != element.end(); ++sub)
                Row(out, "sistema", it.key() + "[" + std::to_string(i) + "]." + sub.key(), ValueText(&*sub));
        }
    }

    for (const JsonValue& change : ArrayAt(report, "applied_changes")) {
        const JsonValue& item = AsObject(change);
        Row(out, "cambios", MemberText(item, "id"), MemberText(item, "title"));
    }
    for (const JsonValue& finding : ArrayAt(report, "findings")) {
        const JsonValue& item = AsObject(finding);
        // The severity serves as the key and the title as the value; the detail appears only in
        // the HTML page.
        Row(out, "hallazgos", MemberText(item, "severity"), MemberText(item, "title"));
    }
    for (const JsonValue& bench : ArrayAt(report, "benchmarks")) {
        const JsonValue& item = AsObject(bench);
        // The creation text goes into the section name so that rows of different results can be
        // told apart.
        const std::string section = "prueba " + Json::Str(item, "created");
        for (auto it = item.begin(); it != item.end(); ++it)
            if (it.key() != "notes") Row(out, section, it.key(), ValueText(&*it));
    }
    for (const JsonValue& run : ArrayAt(report, "fps_runs")) {
        const JsonValue& item = AsObject(run);
        const std::string section = "fps " + Json::Str(item, "app");
        for (auto it = item.begin(); it != item.end(); ++it) Row(out, section, it.key(), ValueText(&*it));
    }
    return out;
}

std::string HtmlEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        char32_t cp = 0;
        // Decode moves i past what it read, while start keeps the beginning so the original bytes
        // can be copied later.
        const bool valid = Utf8::Decode(text, i, cp);
        switch (cp) {
            case U'<':
                out += "&lt;";
                // Inside the switch, continue goes on with the while loop, skipping the general
                // output below.
                continue;
            case U'>':
                out += "&gt;";
                continue;
            case U'&':
                out += "&amp;";
                continue;
            case U'"':
                out += "&quot;";
                continue;
            case U'\'':
                out += "&#39;";
                continue;
            default:
                break;
        }
        // So "é" (U+00E9) becomes "&#233;" and U+1F600 becomes "&#128512;", while "€" (U+20AC)
        // falls in neither range and keeps its bytes.
        if ((cp >= 0xA0 && cp <= 0xFF) || cp > 0xFFFF) {
            out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
        } else if (!valid) {
            Utf8::Append(out, cp);  // a byte that is not UTF-8: the replacement character
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::string ToHtml(const JsonValue& report) {
    std::string out(kHead);
    out += "<h1>Reporte del equipo</h1><p class=\"muted\">";
    out += HtmlEncode(Json::Str(report, "app"));
    out += " · ";
    out += HtmlEncode(Json::Str(report, "created"));
    out += "</p>\n";

    SystemTable(out, ObjectAt(report, "system"));

    out += "<h2>Hallazgos</h2><ul>";
    const JsonValue& findings = ArrayAt(report, "findings");
    for (const JsonValue& finding : findings) {
        const JsonValue& item = AsObject(finding);
        // The page shows title and detail without the severity, which only the CSV carries.
        out += "<li><b>" + HtmlEncode(Json::Str(item, "title")) + "</b> — " + HtmlEncode(Json::Str(item, "detail")) +
               "</li>";
    }
    if (findings.empty()) out += "<li>Sin hallazgos.</li>";
    out += "</ul>\n";

    out += "<h2>Cambios aplicados por KORVANE</h2><ul>";
    const JsonValue& changes = ArrayAt(report, "applied_changes");
    for (const JsonValue& change : changes) {
        const JsonValue& item = AsObject(change);
        // A change without a title is listed by its id.
        out += "<li>" + HtmlEncode(Json::Str(item, "title", Json::Str(item, "id"))) + "</li>";
    }
    if (changes.empty()) out += "<li>Ninguno.</li>";
    out += "</ul>\n";

    // Headers and keys pair up by position: the second key, "cpu_single_mb_s", fills the second
    // column. Reordering one list means reordering the other.
    LastTen(out, "Pruebas de rendimiento",
            {"Fecha", "CPU 1 hilo (MB/s)", "CPU multihilo (MB/s)", "Memoria (GB/s)", "Escritura (MB/s)",
             "Lectura (MB/s)", "Latencia temporizador (µs)"},
            ArrayAt(report, "benchmarks"),
            {"created", "cpu_single_mb_s", "cpu_multi_mb_s", "memory_gb_s", "disk_write_mb_s", "disk_read_mb_s",
             "timer_latency_us"},
            "Sin pruebas.");
    LastTen(out, "Mediciones de FPS (PresentMon)",
            {"Aplicación", "FPS medio", "1 % bajo", "0,1 % bajo", "Tirones", "Microtirones", "Segundos"},
            ArrayAt(report, "fps_runs"), {"app", "avg_fps", "low_1", "low_01", "stutters", "micro_stutters", "seconds"},
            "Sin mediciones.");

    // Closes the body and html elements that kHead opened, so it must stay the last thing written.
    out += "<p class=\"muted\">";
    out += kPrivacyNote;
    out += "</p></body></html>";
    return out;
}

}  // namespace kz::Reports
