// The current user's Store apps, the machine's "store_apps" list
// ({"name", "full_name", "version", "publisher_id", "display_name",
// "install_location", "created", "framework", "non_removable",
// "signature_kind", "resource"}): the uninstall page's listing script and
// Remove-AppxPackage of one package by its full name.
#include <string>
#include <string_view>

#include "core/base/utf8.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// Prints the user's Store apps as compact JSON and removes a single app by its full name, both on
// the document's "store_apps" list. The listing filters the entries with Listed and renames their
// fields to the short keys of its output. Removal first takes the name out of the script with
// ReadLiteral, then searches and erases inside one Write callback, which hands back only an
// outcome. The text for that outcome is chosen after the callback has returned.
constexpr std::string_view kListPrefix = "$out = foreach ($p in Get-AppxPackage) {";
constexpr std::string_view kRemovePrefix = "Remove-AppxPackage -Package ";
// Compared with everything after the literal, so the leading space counts and nothing may follow
// the final quote.
constexpr std::string_view kRemoveSuffix = " -ErrorAction Stop; 'OK'";

// A flag the entry lacks counts as false, so an entry without flags and without the "System" kind
// is listed. RemoveApp tests only non_removable and the signature kind, so being hidden here does
// not by itself mean that removal is refused.
bool Listed(const JsonValue& app) {
    return !Json::Bool(app, "framework", false) && !Json::Bool(app, "non_removable", false) &&
           Json::Str(app, "signature_kind") != "System" && !Json::Bool(app, "resource", false);
}

// The script's text is not examined here; the output depends on the document alone.
CommandOutput ListApps(const std::string&, ToolContext&) {
    JsonValue out = Machine::Read([](const JsonValue& doc) {
        JsonValue list = JsonValue::array();
        auto apps = doc.find("store_apps");
        // An absent list gives an empty array, which becomes empty output with exit code 0 below.
        if (apps == doc.end() || !apps->is_array()) return list;
        for (const JsonValue& app : *apps) {
            if (!app.is_object() || !Listed(app)) continue;
            const std::string display = Json::Str(app, "display_name");
            // The creation date is passed on only for an app with an install location; for the
            // others it is an empty string.
            const bool located = !Json::Str(app, "install_location").empty();
            list.push_back({{"n", Json::Str(app, "name")},
                            {"d", display.empty() ? JsonValue() : JsonValue(display)},
                            {"f", Json::Str(app, "full_name")},
                            {"v", Json::Str(app, "version")},
                            {"p", Json::Str(app, "publisher_id")},
                            {"s", 0},
                            {"t", located ? Json::Str(app, "created") : std::string()}});
        }
        return list;
    });
    // The pipeline unrolls @($out): nothing prints for no app, and one app
    // prints as an object, not as an array.
    if (out.empty()) return CommandOutput{0, "", ""};
    const JsonValue& shown = out.size() == 1 ? out[0] : out;
    return CommandOutput{0, text::PsJsonEscapes(shown.dump()) + "\r\n", ""};
}

bool IsQuote(char32_t c) {
    return c == U'\'' || c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B';
}

// A single-quoted literal at the start of `text`: its value and what follows.
bool ReadLiteral(std::string_view text, std::string& value, std::string_view& rest) {
    std::size_t i = 0;
    char32_t c = 0;
    // Decoding moves i past the opening quote, so the loop starts at the first character of the
    // value.
    if (!Utf8::Decode(text, i, c) || !IsQuote(c)) return false;
    while (i < text.size()) {
        const std::size_t start = i;
        Utf8::Decode(text, i, c);
        if (!IsQuote(c)) {
            // The original bytes from start to i are copied, so a character of several bytes stays
            // whole.
            value.append(text.substr(start, i - start));
            continue;
        }
        // Looks ahead with its own cursor, so that i stays just behind the quote if no second one
        // follows. For 'a''b' -X the pair adds one quote, the value becomes a'b and the rest is "
        // -X".
        std::size_t next = i;
        char32_t following = 0;
        if (next < text.size() && Utf8::Decode(text, next, following) && IsQuote(following)) {
            value.append(text.substr(start, i - start));
            i = next;
            continue;
        }
        rest = text.substr(i);
        return true;
    }
    // No closing quote was found; `value` may already hold part of the text, so callers must not
    // use it after false.
    return false;
}

CommandOutput Failure(std::string_view message, std::string_view script) {
    PowerShellError error;
    error.name = "Remove-AppxPackage";
    error.message = std::string(message);
    error.line = std::string(script);
    error.category = "WriteError: (" + std::string(script.substr(0, 40)) + ":String) [Remove-AppxPackage], IOException";
    error.id = "DeploymentError,Microsoft.Windows.Appx.PackageManager.Commands.RemoveAppxPackageCommand";
    return CommandOutput{1, "", ErrorRecord(error)};
}

CommandOutput RemoveApp(const std::string& script, ToolContext&) {
    std::string name;
    std::string_view rest;
    const std::size_t at = script.find(kRemovePrefix);
    // When the prefix is not found the tail starts at 0 merely to keep substr in range; the test
    // below rejects that case before the tail is read.
    const std::string_view tail =
        std::string_view(script).substr(at == std::string::npos ? 0 : at + kRemovePrefix.size());
    // The order matters: ReadLiteral has to succeed before `rest` means anything.
    if (at == std::string::npos || !ReadLiteral(tail, name, rest) || rest != kRemoveSuffix)
        return CommandOutput{1, "",
                             "ParserError: la máquina simulada no conoce esta forma del script de "
                             "Remove-AppxPackage.\r\n"};
    enum class Result { Removed, Missing, Refused };
    const Result result = Machine::Write([&](JsonValue& doc) {
        auto apps = doc.find("store_apps");
        if (apps == doc.end() || !apps->is_array()) return Result::Missing;
        for (auto it = apps->begin(); it != apps->end(); ++it) {
            if (!it->is_object() || Json::Str(*it, "full_name") != name) continue;
            // A protected package is refused and stays in the list, which is a different error
            // from a name that is not there.
            if (Json::Bool(*it, "non_removable", false) || Json::Str(*it, "signature_kind") == "System")
                return Result::Refused;
            // Erasing invalidates the iterator, so the function returns at once; only the first
            // entry with this name is removed.
            apps->erase(it);
            return Result::Removed;
        }
        return Result::Missing;
    });
    switch (result) {
        case Result::Removed:
            return CommandOutput{0, "OK\r\n", ""};
        case Result::Refused:
            return Failure(
                "Error en la implementación con HRESULT: 0x80073CFA, Error de eliminación. Ponte en "
                "contacto con el proveedor de software. (Excepción de HRESULT: 0x80073CFA)",
                script);
        case Result::Missing:
            // Leaves the switch for the "package not found" error that ends the function.
            break;
    }
    return Failure(
        "Error en la implementación con HRESULT: 0x80073CF1, No se encontró el paquete. (Excepción de "
        "HRESULT: 0x80073CF1)",
        script);
}

const ScriptRegistrar kList{std::string(kListPrefix), &ListApps};
const ScriptRegistrar kRemove{std::string(kRemovePrefix), &RemoveApp};

}  // namespace
}  // namespace kz::sim
