/*
 * Drives Main with recording callbacks in place of the real process steps, so each choice it makes
 * becomes a list that can be compared. A test sets the answers in a FakeRoads, passes the result
 * of Make to Main, then reads back what ran, what was logged and what text was shown. The command
 * line picks the branch: maintenance first, then the self-test, then the elevated relaunch, and
 * last the normal start of mutex, libraries and interface. Exit codes are checked along with the
 * order, because several branches end the process early.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/base/error_types.h"
#include "core/base/quoting.h"

namespace kz::Program {
namespace {

// Every road recorded; each answer set per test.
struct FakeRoads {
    // Call order is the thing under test, so steps append here as they start, before they throw or
    // answer. The isAdmin, log and fatal callbacks leave no entry, so an expected list never
    // mentions them.
    std::vector<std::string> ran;
    std::vector<std::string> logged;
    std::string relaunchLine;
    std::string fatalText;
    bool admin = false;
    bool alwaysAdmin = false;
    bool relaunchStarts = true;
    bool firstCopy = true;
    bool libsThrow = false;
    bool maintenanceThrows = false;
    int selfTestCode = 0;

    // The lambdas capture this, so the FakeRoads must stay alive and in place while the returned
    // Roads is in use. They read the answers when called, not when Make runs.
    Roads Make() {
        Roads r;
        r.maintenance = [this] {
            ran.push_back("maintenance");
            if (maintenanceThrows) throw IOException("disco lleno");
            return 5;  // its result is not the exit code
        };
        r.selfTest = [this](const std::vector<std::string>& args) {
            // Needs at least two arguments, since at(1) throws std::out_of_range on a shorter
            // vector. Main only comes here when the report path follows the switch.
            ran.push_back("selftest:" + args.at(1));
            return selfTestCode;
        };
        r.isAdmin = [this] { return admin; };
        r.preferences = [this] {
            ran.push_back("preferences");
            return JsonValue{{"always_admin", alwaysAdmin}};
        };
        r.relaunchAsAdmin = [this](const std::string& line) {
            ran.push_back("relaunch");
            relaunchLine = line;
            return relaunchStarts;
        };
        r.singleInstance = [this] {
            ran.push_back("mutex");
            return firstCopy;
        };
        r.log = [this](const std::string& line) { logged.push_back(line); };
        r.prepareNativeLibs = [this] {
            ran.push_back("libs");
            if (libsThrow) throw IOException("Falta una biblioteca gráfica dentro del ejecutable: x.dll");
        };
        r.interactive = [this] {
            ran.push_back("interactive");
            return 0;
        };
        r.fatal = [this](const std::string& text) { fatalText = text; };
        return r;
    }
};

using Args = std::vector<std::string>;

TEST(ProgramEntry, RoadsByArgumentVector) {
    struct Case {
        Args args;
        bool admin, alwaysAdmin;
        std::vector<std::string> ran;
    };
    const std::vector<std::string> interactive = {"mutex", "libs", "interactive"};
    // An unelevated start without "--sin-admin" has to read the preferences to learn whether to
    // relaunch. The list above lacks that entry because those starts have nothing to ask.
    const std::vector<std::string> withPrefs = {"preferences", "mutex", "libs", "interactive"};
    const Case cases[] = {
        // The maintenance: anywhere, before everything else, no mutex.
        {{"--x", "--mantenimiento"}, false, true, {"maintenance"}},
        // The self-test: first of at least two arguments, before the relaunch.
        {{"--selftest", "r.txt"}, false, true, {"selftest:r.txt"}},
        {{"--selftest", "r.txt", "--doctor"}, true, false, {"selftest:r.txt"}},
        // Alone, second or in capitals it is an ordinary argument.
        {{"--selftest"}, true, false, interactive},
        {{"r.txt", "--selftest"}, true, false, interactive},
        {{"--SELFTEST", "r.txt"}, true, false, interactive},
        // The maintenance wins wherever it stands.
        {{"--selftest", "r.txt", "--mantenimiento"}, true, false, {"maintenance"}},
        // Unknown switches and capitals are ordinary arguments.
        {{"--MANTENIMIENTO"}, true, false, interactive},
        // An elevated process never relaunches; "--sin-admin" stops it too.
        {{}, true, true, interactive},
        {{"--sin-admin"}, false, true, interactive},
        {{}, false, false, withPrefs},
        {{"--capturas", "C:\\a b"}, false, true, {"preferences", "relaunch"}},
    };
    for (const Case& c : cases) {
        FakeRoads fake;
        fake.admin = c.admin;
        fake.alwaysAdmin = c.alwaysAdmin;
        // Zero holds for each row for a different reason: the 5 returned by maintenance is
        // dropped, selfTestCode is left at 0, a relaunch that started ends this copy normally, and
        // the interface returns 0.
        EXPECT_EQ(Main(c.args, fake.Make()), 0) << c.args.size();
        EXPECT_EQ(fake.ran, c.ran) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST(ProgramEntry, TheSelfTestsCodeIsTheExitCodeAndNothingIsLogged) {
    FakeRoads fake;
    // A nonzero code tells a passed-through result from a fixed zero.
    fake.selfTestCode = 1;
    EXPECT_EQ(Main({"--selftest", "C:\\informe.txt"}, fake.Make()), 1);
    EXPECT_EQ(fake.ran, (std::vector<std::string>{"selftest:C:\\informe.txt"}));
    EXPECT_TRUE(fake.logged.empty());
}

TEST(ProgramEntry, RelaunchLineQuotesEachArgument) {
    FakeRoads fake;
    fake.alwaysAdmin = true;
    Main({"--capturas", "C:\\Mis capturas", "plain"}, fake.Make());
    // Arguments are joined by one space, and only the one that holds a space gets quotes.
    EXPECT_EQ(fake.relaunchLine, "--capturas \"C:\\Mis capturas\" plain");
    // What the elevated copy splits back is exactly what was given.
    const Args hostile = {"a\"b", "x\\\" --mantenimiento", "", "ñ y"};
    // Each element strains the quoting in its own way: an inner quote, a backslash before a quote,
    // an empty argument, and a space beside a non-ASCII letter. If the second one split at its
    // space, the new process would see a separate "--mantenimiento", which Main obeys in any
    // position.
    EXPECT_EQ(Quoting::SplitWinArgs(RelaunchLine(hostile)), hostile);
}

TEST(ProgramEntry, ARefusedElevationGoesOnWithoutRights) {
    FakeRoads fake;
    fake.alwaysAdmin = true;
    // The relaunch is tried but does not start, so Main must carry on in this process instead of
    // leaving the user with nothing open.
    fake.relaunchStarts = false;
    EXPECT_EQ(Main({}, fake.Make()), 0);
    EXPECT_EQ(fake.ran, (std::vector<std::string>{"preferences", "relaunch", "mutex", "libs", "interactive"}));
    EXPECT_EQ(fake.logged, (std::vector<std::string>{"Inicio 18.4.1 (usuario estándar, interfaz 18)"}));
}

TEST(ProgramEntry, ASecondCopyLogsAndLeaves) {
    FakeRoads fake;
    fake.admin = true;
    fake.firstCopy = false;
    EXPECT_EQ(Main({}, fake.Make()), 0);
    // The mutex is asked before the libraries are prepared, so a second copy stops without
    // touching them. It still exits with 0, as this is not an error.
    EXPECT_EQ(fake.ran, (std::vector<std::string>{"mutex"}));
    EXPECT_EQ(fake.logged, (std::vector<std::string>{kSecondCopyLine}));
}

TEST(ProgramEntry, TheFatalGuardLogsShowsAndExitsOne) {
    FakeRoads fake;
    fake.admin = true;
    fake.libsThrow = true;
    EXPECT_EQ(Main({}, fake.Make()), 1);
    // A single entry also shows that the start line is not written before the libraries are ready;
    // otherwise there would be two.
    ASSERT_EQ(fake.logged.size(), 1u);
    EXPECT_EQ(fake.logged[0], "Error fatal: IOException: Falta una biblioteca gráfica dentro del ejecutable: x.dll");
    // The log line carries the error's type name, while the text shown to the user has only the
    // fixed message, a blank line and the error's own words.
    EXPECT_EQ(fake.fatalText,
              std::string(kFatalText) + "\n\nFalta una biblioteca gráfica dentro del ejecutable: x.dll");
    EXPECT_EQ(StartLine(true), "Inicio 18.4.1 (administrador, interfaz 18)");
}

TEST(ProgramEntry, MaintenanceExitsZeroOrOneAndLogsItsError) {
    FakeRoads ok;
    EXPECT_EQ(Main({"--mantenimiento"}, ok.Make()), 0);
    FakeRoads broken;
    broken.maintenanceThrows = true;
    EXPECT_EQ(Main({"--mantenimiento"}, broken.Make()), 1);
    // Maintenance has its own log prefix, different from the "Error fatal" of a normal start.
    EXPECT_EQ(broken.logged, (std::vector<std::string>{"Error en el mantenimiento: IOException: disco lleno"}));
    EXPECT_TRUE(broken.fatalText.empty());  // headless: no message box
}

}  // namespace
}  // namespace kz::Program
