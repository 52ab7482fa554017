/*
 * Sets variables through Windows and reads them back as UTF-8, in another letter case, at 3000
 * characters and after removal.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/platform/environment.h"

namespace kz {
namespace {

TEST(EnvironmentWindows, ReadsTheProcessEnvironment) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"KZ_PRUEBA_ENTORNO", L"año \u00D7 valor"));
    EXPECT_EQ(Environment::Get("kz_prueba_entorno"), "año \u00D7 valor");
    const std::wstring longValue(3000, L'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"KZ_PRUEBA_LARGA", longValue.c_str()));
    EXPECT_EQ(Environment::Get("KZ_PRUEBA_LARGA"), std::string(3000, 'x'));
    // A null value deletes the variable, so Get must return nothing instead of an empty text.
    ASSERT_TRUE(SetEnvironmentVariableW(L"KZ_PRUEBA_ENTORNO", nullptr));
    EXPECT_FALSE(Environment::Get("KZ_PRUEBA_ENTORNO"));
    EXPECT_TRUE(Environment::Get("PROCESSOR_IDENTIFIER") || Environment::Get("SystemRoot"));
}

}  // namespace
}  // namespace kz
