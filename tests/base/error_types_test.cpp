/*
 * Checks that errors get fixed type names, both from an exception object and from whatever is
 * being handled at the moment. The program's own types answer through their base class, while
 * standard exceptions are translated, with file system errors told apart by their error code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>

#include "core/base/error_types.h"

namespace kz {
namespace {

TEST(ErrorTypes, StableNamesThroughTheBase) {
    const FormatException format("x");
    const IOException io("x");
    const FileNotFoundException missing("x");
    const TimeoutException timeout("x");
    const InvalidOperationException invalid("x");
    // Base pointers make the check go through dynamic dispatch; a name resolved by static type
    // would be the same for all five.
    const Exception* all[] = {&format, &io, &missing, &timeout, &invalid};
    const char* names[] = {"FormatException", "IOException", "FileNotFoundException", "TimeoutException",
                           "InvalidOperationException"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(all[i]->Name(), names[i]);
        EXPECT_EQ(ErrorTypeName(*all[i]), names[i]);
    }
    EXPECT_STREQ(format.what(), "x");
}

TEST(ErrorTypes, CaughtErrorsAreNamed) {
    // The name is asked for inside the handler, because the current exception exists only there.
    // "nada" would mean that nothing was thrown.
    auto nameOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return CurrentErrorTypeName();
        }
        return std::string("nada");
    };
    EXPECT_EQ(nameOf([] { throw FileNotFoundException("falta"); }), "FileNotFoundException");
    EXPECT_EQ(nameOf([] { throw std::bad_alloc(); }), "OutOfMemoryException");
    EXPECT_EQ(nameOf([] { throw std::runtime_error("x"); }), "Exception");
    // A thrown value that is not an exception object must still get a name.
    EXPECT_EQ(nameOf([] { throw 42; }), "Exception");
    EXPECT_EQ(nameOf([] {
                  throw std::filesystem::filesystem_error("x",
                                                          std::make_error_code(std::errc::no_such_file_or_directory));
              }),
              "FileNotFoundException");
    EXPECT_EQ(nameOf([] {
                  throw std::filesystem::filesystem_error("x", std::make_error_code(std::errc::permission_denied));
              }),
              "UnauthorizedAccessException");
    // An IOException is caught by its base too.
    try {
        throw FileNotFoundException("falta");
    } catch (const IOException& e) {
        // Catching by reference keeps the derived type, so the name is still the specific one.
        EXPECT_STREQ(e.Name(), "FileNotFoundException");
    }
    // The handler has ended and no exception is active, so the general name is the fallback.
    EXPECT_EQ(CurrentErrorTypeName(), "Exception");
}

}  // namespace
}  // namespace kz
