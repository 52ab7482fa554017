/*
 * Picks the one road a process start takes by testing the arguments and then the machine in a
 * fixed order, and turns the result into an exit code. Maintenance and self-test leave before
 * elevation or the single-instance claim is asked about. The system is reached only through the
 * Roads callbacks, so the order of calls here is the behaviour to preserve.
 */
#include "app/entry.h"

#include <algorithm>
#include <exception>

#include "core/base/error_types.h"
#include "core/base/quoting.h"
#include "core/base/version.h"

namespace kz::Program {
namespace {

// Compares whole arguments exactly, case included.
bool Has(const std::vector<std::string>& arguments, const char* word) {
    return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

}  // namespace

std::string RelaunchLine(const std::vector<std::string>& arguments) {
    return Quoting::WinArgs(arguments);
}

std::string StartLine(bool admin) {
    return std::string("Inicio ") + AppVersion + " (" + (admin ? "administrador" : "usuario estándar") +
           ", interfaz 18)";
}

int Main(const std::vector<std::string>& arguments, const Roads& roads) {
    if (Has(arguments, "--mantenimiento")) {
        // Headless: no mutex, no window; every error is logged, never shown.
        try {
            roads.maintenance();
            return 0;
        } catch (const std::exception& e) {
            roads.log("Error en el mantenimiento: " + ErrorTypeName(e) + ": " + e.what());
        } catch (...) {
            roads.log("Error en el mantenimiento: Error desconocido.");
        }
        return 1;
    }

    // The self-test report: no mutex, no window, no start-up line.
    if (arguments.size() >= 2 && arguments[0] == "--selftest") return roads.selfTest(arguments);

    bool admin = roads.isAdmin();
    // The tests short-circuit: the preferences are read only by an unelevated copy started without
    // "--sin-admin".
    if (!admin && !Has(arguments, "--sin-admin") && Json::Bool(roads.preferences(), "always_admin", false)) {
        // This comes before the single-instance claim, so this copy has not made its own claim
        // when the elevated one starts.
        if (roads.relaunchAsAdmin(RelaunchLine(arguments))) return 0;
        // Refused or failed: this copy goes on without rights.
    }

    if (!roads.singleInstance()) {
        roads.log(kSecondCopyLine);
        return 0;
    }

    try {
        // Must come first: if it throws, neither the start-up line nor the interface is reached.
        roads.prepareNativeLibs();
        roads.log(StartLine(admin));
        return roads.interactive();
    } catch (const std::exception& e) {
        roads.log("Error fatal: " + ErrorTypeName(e) + ": " + e.what());
        roads.fatal(std::string(kFatalText) + "\n\n" + e.what());
    } catch (...) {
        roads.log("Error fatal: Exception: Error desconocido.");
        roads.fatal(std::string(kFatalText) + "\n\nError desconocido.");
    }
    return 1;
}

}  // namespace kz::Program
