#pragma once
// The support report of the PC: one JSON document (machine, applied changes,
// findings, benchmarks and frame-rate runs) and its two renderings, a CSV
// table and a printable HTML page. Reads and writes no file: the caller
// gathers the inputs and saves the text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/findings.h"
#include "core/analysis/snapshot.h"
#include "core/base/json.h"

namespace kz::Reports {

// Keys of the machine's JSON that never reach a report, whether or not the
// snapshot holds them.
inline constexpr std::array<std::string_view, 3> PrivateKeys{"user", "username", "components"};

// "KORVANE Zorariviv " + the program version.
std::string AppName();

// The report, keys in this order: "app", "created" (local time now,
// "yyyy-MM-ddTHH:mm:ss"), "system" (the machine's JSON less PrivateKeys, {}
// without one), "applied_changes" ({"id", "title"} objects), "findings"
// ({"severity", "title", "detail"}), "benchmarks" (each stored result's own
// JSON, BenchResult::ToJson) and "fps_runs" (copies of the runs, [] for none).
// Every input is copied: the report owns its tree.
JsonValue Build(const JsonValue* system, const std::vector<JsonValue>& appliedChanges,
                const std::vector<Finding>& findings, const std::vector<JsonValue>& benchmarks,
                const std::vector<JsonValue>* runs);
JsonValue Build(const std::optional<Snapshot>& snapshot, const std::vector<JsonValue>& appliedChanges,
                const std::vector<Finding>& findings, const std::vector<JsonValue>& benchmarks,
                const std::vector<JsonValue>* runs);

// "seccion,clave,valor" and one row per datum, line feeds only.
std::string ToCsv(const JsonValue& report);

// A printable UTF-8 page; every value taken from the report is encoded
// (HtmlEncode). Ends with "</body></html>", no line feed after it.
std::string ToHtml(const JsonValue& report);

// One CSV field: quoted, its quotes doubled, when it holds a comma, a double
// quote or a line feed (a carriage return alone does not count); else as it is.
std::string Csv(std::string_view text);

// "<", ">", "&", '"' and "'" as entities; U+00A0 to U+00FF and characters
// outside the basic plane as decimal references; the rest unchanged.
std::string HtmlEncode(std::string_view text);

// A member's text in both renderings: a string as it is, null or missing
// empty, anything else its JSON (objects and arrays indented, as the program
// writes its files).
std::string ValueText(const JsonValue* value);

}  // namespace kz::Reports
