#pragma once
// What each platform gives to Paths (paths_win.cpp, paths_posix.cpp).
#include <filesystem>

namespace kz::Paths::detail {

struct UserFolders {
    std::filesystem::path home;
    std::filesystem::path roaming;
    std::filesystem::path local;
};

UserFolders SystemFolders();
// Empty when the system does not say.
std::filesystem::path SystemExePath();

}  // namespace kz::Paths::detail
