/*
 * Applies Windows path rules by plain text work, leaving only variable lookups and the file check
 * to the platform code. FindOnPath splits the Path variable, filters its entries and tests each
 * candidate built by Combine, while ExpandVariables replaces %NAME% references in a single pass.
 * Nothing here keeps state between calls.
 */
#include "core/platform/windows_paths.h"

#include "core/platform/environment.h"

namespace kz::WindowsPaths {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:\..." or "\\server\...": a path that means the same folder whatever
// the working folder is.
bool IsFullyQualified(std::string_view path) {
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

}  // namespace

std::string FindOnPath(std::string_view fileName) {
    // A separator or colon would let the name lead out of the folder being searched, so only bare
    // file names are accepted.
    if (fileName.empty() || fileName.find_first_of("\\/:") != std::string_view::npos) return std::string();
    const std::string path = Environment::Get("PATH").value_or(std::string());
    std::size_t start = 0;
    // `<=` lets an empty last entry be handled like the others; after it, `start` is size + 1 and
    // the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string_view entry = std::string_view(path).substr(start, end - start);
        // Advanced before the checks, so that `continue` below cannot repeat the same entry.
        start = end + 1;
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
        if (!IsFullyQualified(entry)) continue;
        std::string candidate = Combine(entry, fileName);
        if (FileExists(candidate)) return candidate;
    }
    return std::string();
}

bool IsRooted(std::string_view path) {
    if (!path.empty() && IsSeparator(path[0])) return true;
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

std::string Combine(std::string_view first, std::string_view second) {
    if (second.empty()) return std::string(first);
    if (first.empty() || IsRooted(second)) return std::string(second);
    std::string out(first);
    // Keeps an existing slash or backslash, so "C:\" and "x" give "C:\x" without doubling it.
    if (!IsSeparator(out.back())) out += '\\';
    out += second;
    return out;
}

std::string ExpandVariables(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text, pos, open - pos);
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (auto value = Environment::Get(name)) {
            // The value is appended without being scanned again, so percent signs inside it stay
            // literal.
            out += *value;
            pos = close + 1;
        } else {
            // Unknown: keep "%NAME" and let the closing sign start the next name.
            out.append(text, open, close - open);
            // With A unset and B set to "x", "%A%B%" first yields "%A"; the second sign then opens
            // "B" and the result is "%Ax".
            pos = close;
        }
    }
    // Copies what follows the last reference, including a percent sign that has no partner.
    out.append(text, pos);
    return out;
}

}  // namespace kz::WindowsPaths
