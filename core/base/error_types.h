#pragma once
#include <exception>
#include <stdexcept>
#include <string>

namespace kz {

// Errors that cross an interface boundary (profile import, update download)
// and errors whose kind is shown to the user ("the name of the error's type")
// use this small hierarchy: every type has a stable name that never depends
// on the compiler's mangling.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* Name() const noexcept { return "Exception"; }
};

// Text that does not have the expected form (a number, a date, a document).
class FormatException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "FormatException"; }
};

// A file or stream could not be opened, read or written.
class IOException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "IOException"; }
};

// The file or folder named does not exist.
class FileNotFoundException : public IOException {
public:
    using IOException::IOException;
    const char* Name() const noexcept override { return "FileNotFoundException"; }
};

// The account lacks the rights for the operation.
class UnauthorizedAccessException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "UnauthorizedAccessException"; }
};

// An operation did not finish within its time limit.
class TimeoutException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "TimeoutException"; }
};

// An operation was called in a state that does not allow it.
class InvalidOperationException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "InvalidOperationException"; }
};

// An argument is outside what the operation accepts.
class ArgumentException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "ArgumentException"; }
};

// The stable name of any error: the Name() of our own types, a fixed name for
// the standard library's common ones, "Exception" for anything else.
std::string ErrorTypeName(const std::exception& error);

// The stable name of the error being handled inside a catch block; "Exception"
// for a thrown value that is not a std::exception (or when nothing is in flight).
std::string CurrentErrorTypeName();

}  // namespace kz
