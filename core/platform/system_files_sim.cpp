#include <string>

#include "core/base/ascii.h"
#include "core/platform/simulated/facts.h"
#include "core/platform/system_files.h"

namespace kz::SystemFiles {

// "system.files": a list of full paths. The simulated machine's console tools
// are answered by the sim itself and need no entry here.
bool Exists(std::string_view windowsPath) {
    if (windowsPath.empty()) return false;
    return sim::Machine::Read([&](const JsonValue& doc) {
        if (!doc.is_object()) return false;
        const JsonValue* files = simfacts::Find(doc, "files");
        if (files == nullptr || !files->is_array()) return false;
        for (const JsonValue& file : *files)
            if (file.is_string() && Ascii::EqualsIgnoreCase(file.get<std::string>(), windowsPath)) return true;
        return false;
    });
}

}  // namespace kz::SystemFiles
