#pragma once
#include <filesystem>

namespace kz::test {

// Makes `link` a symbolic link to `target`: on Linux a symlink; on Windows a
// symbolic link (a folder link when the target is a folder), and under Wine (whose CreateSymbolicLinkW
// makes nothing) a Unix link made by the host's ln, which Wine shows as a
// reparse point. False when no link could be made.
bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes the link `link` itself (under Wine through the host's rm, since
// every Windows delete of a Unix link reaches its target). False when it
// is still there.
bool RemoveLink(const std::filesystem::path& link);

}  // namespace kz::test
