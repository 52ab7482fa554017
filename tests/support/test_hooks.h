#pragma once
#include <filesystem>

namespace kz::test::detail {

// Points the program's services at the test's private home before any test
// runs (per-user folders and the like). Runs once per test process.
void InstallHooks(const std::filesystem::path& home);

}  // namespace kz::test::detail
