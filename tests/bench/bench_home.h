#pragma once
// A private home for a benchmark run: the data folders, the state document
// and the simulated machine live in a fresh temporary folder, never in the
// user's own.
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "core/storage/paths.h"

namespace kz::bench {

inline std::filesystem::path PrivateHome() {
    namespace fs = std::filesystem;
    std::random_device rd;
    std::error_code ec;
    fs::path home = fs::temp_directory_path(ec) / ("kz-bench-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(home, ec);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("KZ_SIM_MACHINE", (home / "sim_machine.json").c_str(), 1);
    setenv("KZ_TEST_HOME", home.c_str(), 1);
    kz::Paths::UseFoldersForTests(home, home / ".config", home / ".local" / "share");
    return home;
}

}  // namespace kz::bench
