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

}  // namespace

bool IsRooted(std::string_view path) {
    if (!path.empty() && IsSeparator(path[0])) return true;
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

std::string Combine(std::string_view first, std::string_view second) {
    if (second.empty()) return std::string(first);
    if (first.empty() || IsRooted(second)) return std::string(second);
    std::string out(first);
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
            out += *value;
            pos = close + 1;
        } else {
            // Unknown: keep "%NAME" and let the closing sign start the next name.
            out.append(text, open, close - open);
            pos = close;
        }
    }
    out.append(text, pos);
    return out;
}

}  // namespace kz::WindowsPaths
