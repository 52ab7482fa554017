#pragma once
#include <filesystem>

namespace kz::test {

// Makes `link` a symbolic link to the file `target`: on Linux a symlink; on
// Windows a file symbolic link, and under Wine (whose CreateSymbolicLinkW
// makes nothing) a Unix link made by the host's ln, which Wine shows as a
// reparse point. False when no link could be made.
bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace kz::test
