// The services page's list, changes and restores: the list's parsing from
// fixtures, and the changes against the simulated machine (sc.exe answered
// in process on Linux, started from the system folder on the Windows leg).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/json.h"
#include "core/platform/culture.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/tools/service_manager.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"
#include "tests/support/unwritable_state.h"

namespace {

namespace ServiceManager = kz::ServiceManager;
using kz::JsonValue;
using kz::ServiceInfo;

// Checks how the services list is read and how a start mode is changed and put back. ParseList
// turns JSON into sorted entries with the program's own descriptions. ChangeStart vets the name
// and mode, stores the original mode in the state file and only then runs sc config; Restore reads
// that record, sends the mode back and drops the entry. The change tests share a simulated machine
// and the state file, so the fixture removes the file and clears the recorded commands before each
// one.
void ForgetState() {
    std::error_code ec;
    std::filesystem::remove(kz::Paths::StateFile(), ec);
}

std::string LogText() {
    return kz::test::ReadBytes(kz::Paths::LogFile());
}

TEST(ServiceList, MembersMapAsTheProgramShowsThem) {
    kz::ScopedCulture culture("es-ES");
    // Boot and System have no word of their own here and read as manual. A null description
    // becomes empty, a missing display name falls back to the name, and the entry with an empty
    // name is dropped, so six become five.
    const auto list = ServiceManager::ParseList(
        R"([{"Name":"kbd","DisplayName":"Teclado","State":"Running","StartMode":"Boot","Description":null},)"
        R"({"Name":"acpi","DisplayName":"ACPI","State":"Stopped","StartMode":"System","Description":"d"},)"
        R"({"Name":"SysMain","DisplayName":"SysMain","State":"Running","StartMode":"Auto","Description":"x"},)"
        R"({"Name":"XboxNetApiSvc","DisplayName":"Xbox Live","State":"Paused","StartMode":"Manual",)"
        R"("Description":"Servicio de red de Xbox Live."},)"
        R"({"Name":"windefend","State":"Running","StartMode":"Disabled"},)"
        R"({"Name":"","DisplayName":"sin nombre","StartMode":"Auto"}])");
    ASSERT_EQ(list.size(), 5u);
    // Sorted by display name: ACPI, SysMain, Teclado, windefend, Xbox Live.
    EXPECT_EQ(list[0].ToString(),
              "ServiceInfo { Name = acpi, Display = ACPI, Status = stopped, StartType = manual, Description = d, "
              "Protected = False }");
    // The machine's description "x" gives way to the text in the program's own table; acpi above
    // has none there and keeps "d".
    EXPECT_EQ(list[1], (ServiceInfo{"SysMain", "SysMain", "running", "automatic",
                                    "Precarga programas en memoria. En SSD con 16 GB o más su efecto es pequeño; en "
                                    "HDD ayuda.",
                                    false}));
    EXPECT_EQ(list[2], (ServiceInfo{"kbd", "Teclado", "running", "manual", "", false}));
    EXPECT_EQ(list[3], (ServiceInfo{"windefend", "windefend", "running", "disabled", "", true}));
    EXPECT_EQ(list[4], (ServiceInfo{"XboxNetApiSvc", "Xbox Live", "paused", "manual",
                                    "Red de Xbox Live. Algunos juegos de Game Pass lo necesitan.", false}));
}

TEST(ServiceList, OneObjectIsOneEntryAndABadElementEndsTheWalk) {
    auto one =
        ServiceManager::ParseList(R"({"Name":"Fax","DisplayName":"Fax","State":"Stopped","StartMode":"Manual"})");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Description, "Envío de fax.");
    // The number as a name stops the walk at the second element: B, already read, is kept, and A
    // after it is lost.
    auto cut = ServiceManager::ParseList(
        R"([{"Name":"B","DisplayName":"B"},{"Name":7,"DisplayName":"C"},{"Name":"A","DisplayName":"A"}])");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].Name, "B");
    for (const char* bad : {"", "no es json", "42", "[1,2]"})
        EXPECT_TRUE(ServiceManager::ParseList(bad).empty()) << bad;
}

TEST(ServiceList, SortsByTheUsersCultureIgnoringCase) {
    auto names = [](const std::vector<ServiceInfo>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.Display);
        return out;
    };
    // Spanish treats ñ as a letter after n, so Ñandú follows Nzeta; English treats it as an
    // accented n, so Ñandú comes before nube. A plain byte order would put árbol behind all the
    // unaccented names.
    const char* json = R"([{"Name":"1","DisplayName":"Ñandú"},{"Name":"2","DisplayName":"nube"},)"
                       R"({"Name":"3","DisplayName":"Oso"},{"Name":"4","DisplayName":"árbol"},)"
                       R"({"Name":"5","DisplayName":"Barco"},{"Name":"6","DisplayName":"Nzeta"}])";
    {
        kz::ScopedCulture culture("es-ES");
        EXPECT_EQ(names(ServiceManager::ParseList(json)),
                  (std::vector<std::string>{"árbol", "Barco", "nube", "Nzeta", "Ñandú", "Oso"}));
    }
    {
        kz::ScopedCulture culture("en-US");
        EXPECT_EQ(names(ServiceManager::ParseList(json)),
                  (std::vector<std::string>{"árbol", "Barco", "Ñandú", "nube", "Nzeta", "Oso"}));
    }
}

TEST(ServiceTables, ProtectedNamesCompareIgnoringCase) {
    EXPECT_EQ(ServiceManager::Protected().size(), 36u);
    EXPECT_EQ(ServiceManager::Descriptions().size(), 13u);
    EXPECT_EQ(ServiceManager::StartModes().size(), 3u);
    for (const char* name : {"WinDefend", "WINDEFEND", "windefend", "wuauserv", "FontCache"})
        EXPECT_TRUE(ServiceManager::IsProtected(name)) << name;
    // WinDefend2 shows that the whole name is compared, not just its beginning.
    for (const char* name : {"SysMain", "WinDefend2", ""}) EXPECT_FALSE(ServiceManager::IsProtected(name)) << name;
}

// Gives each test a fresh simulated machine, and helpers that look at the three traces of a
// change: the registry value, the sc command lines and the stored originals.
class ServiceChanges : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so services are not changed
        // through real tools.
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
        ForgetState();
        machine_.ClearCommands();
    }
    // The start mode as the simulated registry holds it: the tests expect 2 for automatic, 3 for
    // manual and 4 for disabled.
    JsonValue Start(const std::string& service) const {
        return machine_.Get("/registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + service + "/Start/value");
    }
    std::vector<std::string> ScLines() const {
        std::vector<std::string> out;
        for (const std::string& line : machine_.CommandLines())
            if (line.rfind("sc ", 0) == 0) out.push_back(line);
        return out;
    }
    // Reads the raw record rather than Changed(), and gives null when there is none, so a test can
    // tell a missing record from an empty one.
    static JsonValue Originals() {
        JsonValue doc = kz::State::Load();
        return doc.contains(ServiceManager::kStateKey) ? doc[ServiceManager::kStateKey] : JsonValue();
    }
    static ServiceInfo Info(std::string name, std::string startType) {
        ServiceInfo info;
        info.Name = std::move(name);
        // Copied from info.Name because the parameter has been moved from by now.
        info.Display = info.Name;
        info.StartType = std::move(startType);
        info.Protected = ServiceManager::IsProtected(info.Name);
        return info;
    }

    kz::sim::testing::FreshMachine machine_;
};

TEST_F(ServiceChanges, TheFirstOriginalIsKeptAndRestoreGivesItBack) {
    const ServiceInfo sysMain = Info("SysMain", "automatic");
    ASSERT_TRUE(ServiceManager::ChangeStart(sysMain, "disabled"));
    EXPECT_EQ(Start("SysMain"), 4);
    EXPECT_EQ(Originals(), (JsonValue{{"SysMain", "automatic"}}));
    EXPECT_NE(LogText().find("Servicio SysMain: automatic -> disabled"), std::string::npos);

    // The service is disabled by now, yet the record keeps "automatic" from before the first
    // change. Overwriting it would make Restore return to disabled.
    ASSERT_TRUE(ServiceManager::ChangeStart(Info("SysMain", "disabled"), "manual"));
    EXPECT_EQ(Start("SysMain"), 3);
    EXPECT_EQ(Originals(), (JsonValue{{"SysMain", "automatic"}}));
    EXPECT_EQ(ServiceManager::Changed(), (std::map<std::string, std::string>{{"SysMain", "automatic"}}));

    machine_.ClearCommands();
    ASSERT_TRUE(ServiceManager::Restore("SysMain"));
    // The stored "automatic" is sent as auto. The space after "start=" belongs to sc's syntax, and
    // the command needs it.
    EXPECT_EQ(ScLines(), (std::vector<std::string>{"sc config SysMain start= auto"}));
    EXPECT_EQ(Start("SysMain"), 2);
    EXPECT_TRUE(ServiceManager::Changed().empty());
    EXPECT_NE(LogText().find("Servicio SysMain restaurado a auto"), std::string::npos);
}

TEST_F(ServiceChanges, ManualSendsDemand) {
    ASSERT_TRUE(ServiceManager::ChangeStart(Info("WSearch", "automatic"), "manual"));
    // sc has no word manual for a start mode; demand is its name for it.
    EXPECT_EQ(ScLines(), (std::vector<std::string>{"sc config WSearch start= demand"}));
}

TEST_F(ServiceChanges, RefusedChangesRunNothing) {
    ServiceInfo lying = Info("WINDEFEND", "automatic");
    lying.Protected = false;  // the name alone decides
    for (const ServiceInfo& info : {Info("WinDefend", "automatic"), lying, Info("windefend", "automatic")})
        EXPECT_FALSE(ServiceManager::ChangeStart(info, "disabled")) << info.Name;
    // The modes accepted here are a vocabulary of their own: neither "automatic", as the list
    // reports it, nor sc's "demand" is taken.
    for (const char* mode : {"automatic", "Auto", "demand", "boot", ""})
        EXPECT_FALSE(ServiceManager::ChangeStart(Info("SysMain", "automatic"), mode)) << mode;
    // The name becomes part of a command line, so one with a space or an ampersand is refused
    // whatever the mode.
    EXPECT_FALSE(ServiceManager::ChangeStart(Info("x & calc", "manual"), "disabled"));
    EXPECT_TRUE(machine_.Commands().empty());
    // Still null: a refusal comes before anything is stored.
    EXPECT_TRUE(Originals().is_null());
}

TEST_F(ServiceChanges, AFailedChangeRecordsNothing) {
    // The machine has no such service, so sc fails. The original is written before sc runs, so a
    // failure has to leave no entry behind.
    EXPECT_FALSE(ServiceManager::ChangeStart(Info("NoExiste", "manual"), "disabled"));
    EXPECT_FALSE(ServiceManager::Changed().count("NoExiste"));
    EXPECT_EQ(LogText().find("Servicio NoExiste:"), std::string::npos);
    // An earlier original stays through a later failure.
    kz::State::Update([](JsonValue& doc) { doc[ServiceManager::kStateKey]["NoExiste"] = "automatic"; });
    // The failed call passes "manual" as the current mode, but the older "automatic" must neither
    // be replaced nor removed.
    EXPECT_FALSE(ServiceManager::ChangeStart(Info("NoExiste", "manual"), "disabled"));
    EXPECT_EQ(ServiceManager::Changed().at("NoExiste"), "automatic");
}

TEST_F(ServiceChanges, AnOriginalThatCannotBeWrittenStopsTheChange) {
    const JsonValue before = Start("SysMain");
    {
        // The inner block limits how long the state file stays unwritable. Without a stored
        // original the change could not be undone, so sc is not started at all.
        kz::test::UnwritableState unwritable;
        EXPECT_FALSE(ServiceManager::ChangeStart(Info("SysMain", "automatic"), "disabled"));
    }
    EXPECT_EQ(Start("SysMain"), before);
    EXPECT_TRUE(ScLines().empty());
}

TEST_F(ServiceChanges, RestoreUsesOnlyAPlainUnprotectedStoredName) {
    EXPECT_FALSE(ServiceManager::Restore("SysMain"));  // never changed
    kz::State::Update([](JsonValue& doc) {
        // The state file can hold names that ChangeStart would refuse, so Restore checks them
        // again. Here a name with an ampersand, a protected one, one with a backslash and an empty
        // mode are all turned down.
        doc[ServiceManager::kStateKey] =
            JsonValue{{"x & calc", "automatic"}, {"WinDefend", "disabled"}, {"a\\b", "manual"}, {"Fax", ""}};
    });
    for (const char* name : {"x & calc", "WinDefend", "a\\b", "Fax", "Desconocido"})
        EXPECT_FALSE(ServiceManager::Restore(name)) << name;
    EXPECT_TRUE(machine_.Commands().empty());
    // A refused restore keeps its entry; Changed still lists all four, the empty mode included.
    EXPECT_EQ(ServiceManager::Changed().size(), 4u);
}

TEST_F(ServiceChanges, AStoredWordOutsideTheModesRestoresManual) {
    // An empty mode is refused, but a non-empty word that is not a known mode falls back to manual
    // and so sends demand.
    kz::State::Update([](JsonValue& doc) { doc[ServiceManager::kStateKey] = JsonValue{{"Fax", "boot"}}; });
    ASSERT_TRUE(ServiceManager::Restore("Fax"));
    EXPECT_EQ(ScLines(), (std::vector<std::string>{"sc config Fax start= demand"}));
}

TEST_F(ServiceChanges, ARecordThatIsNoObjectReadsEmptyAndBecomesOne) {
    // A list where an object belongs counts as no originals, and the next change replaces it with
    // an object.
    kz::State::Update([](JsonValue& doc) { doc[ServiceManager::kStateKey] = JsonValue::array({"SysMain"}); });
    EXPECT_TRUE(ServiceManager::Changed().empty());
    ASSERT_TRUE(ServiceManager::ChangeStart(Info("SysMain", "automatic"), "disabled"));
    EXPECT_EQ(Originals(), (JsonValue{{"SysMain", "automatic"}}));
}

TEST_F(ServiceChanges, TheListComesFromTheMachine) {
    kz::ScopedCulture culture("es-ES");
    const auto list = ServiceManager::List();
    ASSERT_GT(list.size(), 50u);
    // Compares neighbours with the same culture rules the list is sorted by; equal names may stand
    // side by side.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(kz::Culture::Current().CompareIgnoreCase(list[i - 1].Display, list[i].Display), 0) << i;
    // Returns a pointer into list, or null, so each use below is first guarded by an ASSERT.
    auto find = [&](const char* name) -> const ServiceInfo* {
        for (const auto& s : list)
            if (s.Name == name) return &s;
        return nullptr;
    };
    ASSERT_NE(find("SysMain"), nullptr);
    EXPECT_EQ(find("SysMain")->StartType, "automatic");
    EXPECT_EQ(find("SysMain")->Status, "running");
    ASSERT_NE(find("WinDefend"), nullptr);
    EXPECT_TRUE(find("WinDefend")->Protected);
    ASSERT_NE(find("XboxNetApiSvc"), nullptr);
    EXPECT_EQ(find("XboxNetApiSvc")->Description, "Red de Xbox Live. Algunos juegos de Game Pass lo necesitan.");
}

}  // namespace
