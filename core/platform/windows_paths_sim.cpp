#include <string>

#include "core/base/ascii.h"
#include "core/platform/environment.h"
#include "core/platform/windows_paths.h"
#include "sim/machine.h"

namespace kz::WindowsPaths {
namespace {

// The form in which two spellings of one path compare equal: lower case,
// backslashes only, no doubled separators.
std::string Canonical(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const char d = c == '/' ? '\\' : Ascii::Lower(c);
        if (d == '\\' && !out.empty() && out.back() == '\\') continue;
        out += d;
    }
    return out;
}

}  // namespace

// The simulated machine's variables say where Windows lives.
std::string WindowsFolder() {
    for (const char* name : {"windir", "SystemRoot"}) {
        if (auto value = Environment::Get(name); value && !value->empty()) return *value;
    }
    return std::string();
}

// The "files" table of the machine document lists the Windows files that
// exist, by absolute path.
bool FileExists(std::string_view path) {
    if (path.empty()) return false;
    const std::string wanted = Canonical(path);
    return sim::Machine::Read([&](const JsonValue& doc) {
        if (!doc.is_object()) return false;
        auto files = doc.find("files");
        if (files == doc.end() || !files->is_object()) return false;
        for (auto it = files->begin(); it != files->end(); ++it)
            if (Canonical(it.key()) == wanted) return true;
        return false;
    });
}

}  // namespace kz::WindowsPaths
