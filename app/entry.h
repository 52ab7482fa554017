#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace kz::Program {

// What each road of the process entry runs; the system's in the program,
// fakes in tests.
struct Roads {
    std::function<int()> maintenance;  // the scheduled maintenance
    // The self-test report over the whole argument vector -> its exit code.
    std::function<int(const std::vector<std::string>&)> selfTest;
    std::function<bool()> isAdmin;           // Elevation::IsAdmin
    std::function<JsonValue()> preferences;  // the cleaned preferences
    std::function<bool(const std::string&)> relaunchAsAdmin;
    std::function<bool()> singleInstance;           // SingleInstance::Claim
    std::function<void(const std::string&)> log;    // Log::Write
    std::function<void()> prepareNativeLibs;        // NativeLibs::Prepare (throws on failure)
    std::function<int()> interactive;               // the interface, until it ends
    std::function<void(const std::string&)> fatal;  // the fatal message box
};

// The elevated copy's argument line: every argument, in order, quoted for
// the Windows command line (CommandLineToArgvW gives each back exactly).
std::string RelaunchLine(const std::vector<std::string>& arguments);

// The start-up line: "Inicio 18.4.1 (administrador, interfaz 18)".
std::string StartLine(bool admin);

// The process entry (arguments after the program name) -> exit code.
// "--mantenimiento" anywhere: the maintenance, exit 0. "--selftest" first of
// at least two arguments: the self-test, exit with its code. Not elevated, no
// "--sin-admin" and "always_admin" set: the elevated copy, exit 0 once it
// started. A second interactive copy: a log line, exit 0. Then, under the
// fatal guard, the native libraries, the start-up line and the interface.
int Main(const std::vector<std::string>& arguments, const Roads& roads);

inline constexpr const char* kSecondCopyLine = "Ya había una ventana abierta; esta copia se cierra.";
inline constexpr const char* kFatalText = "KORVANE Zorariviv encontró un error y debe cerrarse.";

}  // namespace kz::Program
