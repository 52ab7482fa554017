// Every test process runs in a private home folder, so that no test ever reads
// or writes the real user's files or the developer's simulated machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "tests/support/test_env.h"
#include "tests/support/test_hooks.h"

namespace kz::test::detail {
// test_env.h does not declare these two setters; the signatures must match their definitions in
// test_env.cpp, or the program does not link.
void SetHome(const std::filesystem::path& home);
void SetSelf(const char* argv0);
}  // namespace kz::test::detail

namespace {
namespace fs = std::filesystem;

// Both calls replace a value that is already there.
void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kz::test::detail::SetSelf(argv[0]);

    bool owner = false;
    fs::path home;
    // An inherited home belongs to the test process that started this one, so it is shared and
    // left for that process to remove.
    if (const char* inherited = std::getenv("KZ_TEST_HOME"); inherited && *inherited) {
        home = inherited;
    } else {
        std::random_device rd;
        std::error_code ec;
        home = fs::temp_directory_path(ec) / ("kz-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(home, ec);
        // Set in the environment, not just in a variable, so that child processes find the same
        // home.
        SetEnv("KZ_TEST_HOME", home.string());
        owner = true;
    }
    kz::test::detail::SetHome(home);
#ifndef _WIN32
    // All of these derive from the home, so a child that inherited it sets the same values again.
    SetEnv("HOME", home.string());
    SetEnv("XDG_CONFIG_HOME", (home / ".config").string());
    SetEnv("XDG_DATA_HOME", (home / ".local" / "share").string());
    SetEnv("XDG_CACHE_HOME", (home / ".cache").string());
    SetEnv("KZ_SIM_MACHINE", (home / "sim_machine.json").string());
#endif
    kz::test::detail::InstallHooks(home);

    int rc = RUN_ALL_TESTS();
    // Only the process that made the home removes it; a child doing so would delete the folder
    // under its running parent.
    if (owner && !std::getenv("KZ_KEEP_TEST_HOME")) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return rc;
}
