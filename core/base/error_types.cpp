/*
 * Gives an error a fixed name by testing its dynamic type. CurrentErrorTypeName rethrows the
 * exception in flight to reach it as a std::exception and hands it to ErrorTypeName, which asks
 * the program's own types for their name and tests the standard ones in turn.
 */
#include "core/base/error_types.h"

#include <filesystem>
#include <future>
#include <ios>
#include <new>
#include <system_error>
#include <typeinfo>

namespace kz {

std::string ErrorTypeName(const std::exception& error) {
    if (auto* own = dynamic_cast<const Exception*>(&error)) return own->Name();
    // Standard errors that the program's own code can meet, named after the
    // kind of failure they stand for.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "OutOfMemoryException";
    if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // Comparing with std::errc matches by portable condition, so the platform's own error
        // codes are recognised too.
        if (fs->code() == std::errc::no_such_file_or_directory) return "FileNotFoundException";
        if (fs->code() == std::errc::permission_denied) return "UnauthorizedAccessException";
        return "IOException";
    }
    if (dynamic_cast<const std::ios_base::failure*>(&error)) return "IOException";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "ArgumentOutOfRangeException";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "ArgumentException";
    if (dynamic_cast<const std::bad_cast*>(&error)) return "InvalidCastException";
    if (dynamic_cast<const std::future_error*>(&error)) return "InvalidOperationException";
    return "Exception";
}

std::string CurrentErrorTypeName() {
    std::exception_ptr current = std::current_exception();
    // Rethrowing a null pointer is undefined, so a call outside a catch block ends here.
    if (!current) return "Exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return ErrorTypeName(e);
    } catch (...) {
        return "Exception";
    }
}

}  // namespace kz
