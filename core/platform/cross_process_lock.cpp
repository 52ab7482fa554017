#include <cstdio>
#include <string>

#include "core/platform/cross_process_lock.h"

namespace kz {

std::string CrossProcessLock::MutexName(const std::filesystem::path& file) {
    // Windows paths ignore case: hash the path in lower case (ASCII letters;
    // the rest as it is), FNV-1a over its UTF-8.
    std::string text;
    try {
        const std::u8string u8 = file.u8string();
        text.assign(u8.begin(), u8.end());
    } catch (...) {
        text = file.string();
    }
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Local\\KorvaneZorariviv-") + hex;
}

}  // namespace kz
