// The Windows leg runs against Wine's real registry: a value written through
// the Win32 API reads back unchanged.
#include <gtest/gtest.h>
#include <windows.h>

TEST(WineRegistry, DwordRoundTrip) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KorvaneTests\\Wiring", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD value = 0xFFFFFFFFu;
    ASSERT_EQ(RegSetValueExW(key, L"Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    DWORD read = 0, size = sizeof read, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"Probe", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(read, 0xFFFFFFFFu);
    RegCloseKey(key);
    // Only this test's own key: the other test executables run at the same
    // time in the same prefix and keep their keys under the same parent.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KorvaneTests\\Wiring"), ERROR_SUCCESS);
}
