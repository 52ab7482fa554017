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
    return Environment::Expand(text);
}

}  // namespace kz::WindowsPaths
