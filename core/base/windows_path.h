#pragma once
// Windows paths as text, the same on both builds: Windows accepts both
// separators, so every split and every folder-fragment match treats "/" as
// "\".
#include <string>
#include <string_view>

namespace kz::WindowsPath {

constexpr bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The last part of the path (after the last separator); the whole text when
// it has none.
constexpr std::string_view FileName(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return path.substr(i);
    return path;
}

// The path with every "/" turned into "\", so folder fragments written with
// backslashes match it.
inline std::string Backslashed(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

}  // namespace kz::WindowsPath
