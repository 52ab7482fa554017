// The graphics event providers against Wine's real registry and Windows
// folder: a missing Publishers key counts six, and only the providers whose
// message file Wine has are registered again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/analysis/event_providers.h"
#include "core/platform/elevation.h"
#include "core/platform/registry.h"

namespace kz {
namespace {

namespace F = Frames;

std::wstring Wide(std::string_view s) {
    return std::wstring(s.begin(), s.end());  // the key names are ASCII
}

void DeleteTree(std::string_view key) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(key).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, Wide(key).c_str());
}

std::string Sub(std::size_t row) {
    return std::string(F::kPublishersKey) + "\\" + std::string(F::kEventProviders[row].Guid);
}

// Whether Wine has the row's message file, asked of Win32 directly.
bool WineHasFile(std::size_t row) {
    wchar_t expanded[MAX_PATH];
    const DWORD n = ExpandEnvironmentStringsW(Wide(F::kEventProviders[row].MessageFile).c_str(), expanded, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return false;
    const DWORD attributes = GetFileAttributesW(expanded);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(EventProvidersWine, CheckAndRepairAgainstTheRegistry) {
    if (!Elevation::IsAdmin()) GTEST_SKIP() << "the local machine's keys need administrator rights";
    DeleteTree(F::kPublishersKey);
    EXPECT_EQ(Reg::KeyExists(Hive::LocalMachine, F::kPublishersKey), std::optional<bool>(false));
    EXPECT_EQ(F::MissingProviders(), 6);

    int withFile = 0;
    for (std::size_t i = 0; i < F::kEventProviders.size(); ++i) withFile += WineHasFile(i) ? 1 : 0;
    if (withFile == 0) GTEST_SKIP() << "this Wine has none of the providers' message files";
    EXPECT_EQ(F::EnsureProviders(), withFile);
    EXPECT_EQ(F::MissingProviders(), 6 - withFile);
    for (std::size_t i = 0; i < F::kEventProviders.size(); ++i) {
        EXPECT_EQ(Reg::KeyExists(Hive::LocalMachine, Sub(i)), std::optional<bool>(WineHasFile(i))) << i;
        if (!WineHasFile(i)) continue;
        EXPECT_EQ(Reg::Get(Hive::LocalMachine, Sub(i), ""), RegValue(std::string(F::kEventProviders[i].Name)));
        EXPECT_EQ(Reg::Get(Hive::LocalMachine, Sub(i), "MessageFileName"),
                  RegValue(std::string(F::kEventProviders[i].MessageFile)));
    }

    // Two registered ones removed again: those two come back, nothing else is written.
    int removed = 0;
    for (std::size_t i = 0; i < F::kEventProviders.size() && removed < 2; ++i) {
        if (!WineHasFile(i)) continue;
        DeleteTree(Sub(i));
        ++removed;
    }
    EXPECT_EQ(F::MissingProviders(), 6 - withFile + removed);
    EXPECT_EQ(F::EnsureProviders(), removed);
    EXPECT_EQ(F::EnsureProviders(), 0);
}

}  // namespace
}  // namespace kz
