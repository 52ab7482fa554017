// The simulated sc.exe over the machine's services: what it prints, its exit
// codes and the changes it makes to the registry and the run state.
#include <gtest/gtest.h>

#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"

namespace {

using kz::sim::CommandOutput;
using kz::sim::RegData;
namespace registry = kz::sim::registry;

// SetUp creates both of these services, so the tests know every value in them.
constexpr const char* kKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\KzPrueba";
constexpr const char* kDriverKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\KzDriver";

// Gives each test a reset machine with one service and one driver. sc works on two kinds of state:
// the configuration in the service's registry key, and the run state in the document's
// services_runtime.
class ScTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, because a reset after the writes would wipe them.
        kz::sim::Machine::Reset();
        // 0x20 is a service that shares its process, and the start mode 3 below means on demand.
        registry::SetValue(kKey, "Type", RegData::Dword(0x20));
        registry::SetValue(kKey, "Start", RegData::Dword(3));
        registry::SetValue(kKey, "ErrorControl", RegData::Dword(1));
        registry::SetValue(kKey, "ImagePath", RegData::ExpandSz("%SystemRoot%\\System32\\svchost.exe -k netsvcs -p"));
        registry::SetValue(kKey, "DisplayName", RegData::Sz("Servicio de prueba"));
        registry::SetValue(kKey, "ObjectName", RegData::Sz("LocalSystem"));
        // Two names, so that the qc test also sees the continuation line for the second
        // dependency.
        registry::SetValue(kKey, "DependOnService", RegData::MultiSz({"rpcss", "nsi"}));
        // Type 1 is a kernel driver, which may start at boot and is left out of the service
        // listings.
        registry::SetValue(kDriverKey, "Type", RegData::Dword(1));
        registry::SetValue(kDriverKey, "Start", RegData::Dword(3));
        // The run state is not in the registry, so it is set in the document: the service begins
        // stopped.
        kz::sim::Machine::Write([](kz::JsonValue& doc) { doc["services_runtime"]["KzPrueba"] = "stopped"; });
    }

    static CommandOutput Sc(const std::string& args) { return kz::sim::Run("sc.exe", args); }
    // If the value is missing, a default RegData is used instead of looking into an empty
    // optional.
    static std::uint64_t Start() { return registry::GetValue(kKey, "Start").value_or(RegData{}).number; }
};

// Windows keeps some services from every administrator: sc answers as it
// does there and changes nothing; querying still works.
TEST_F(ScTool, AProtectedServiceRefusesAnAdministrator) {
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\WaaSMedicSvc";
    // The made-up mode "bogus" also gets 5 and not 87: the service is opened, and refused, before
    // the mode is looked at.
    for (const char* args : {"config WaaSMedicSvc start= disabled", "config waasmedicsvc start= bogus",
                             "start WaaSMedicSvc", "stop WaaSMedicSvc"}) {
        CommandOutput r = Sc(args);
        EXPECT_EQ(r.exitCode, 5) << args;
        // sc writes its errors to the normal output, so these tests compare out and not err.
        EXPECT_EQ(r.out, "[SC] OpenService ERROR 5:\r\n\r\nAcceso denegado.\r\n\r\n") << args;
    }
    // Still the 3 it had before; the first command would have made it 4.
    EXPECT_EQ(registry::GetValue(key, "Start").value_or(RegData{}).number, 3u);
    EXPECT_EQ(Sc("qc WaaSMedicSvc").exitCode, 0);
    EXPECT_EQ(Sc("query WaaSMedicSvc").exitCode, 0);
}

// Delivery optimisation and the update orchestrator: Windows keeps their
// start mode from an administrator, yet they start and stop (the turbo stops
// DoSvc).
TEST_F(ScTool, StartModesOfUpdateServicesAreRefusedWhileStartAndStopWork) {
    // The last entry is DoSvc again in lower case, so the rule must not depend on spelling.
    for (const char* service : {"DoSvc", "UsoSvc", "dosvc"}) {
        // Adds the service's name to any failure below, since the messages only give the mode.
        SCOPED_TRACE(service);
        const std::string key = std::string("HKLM\\SYSTEM\\CurrentControlSet\\Services\\") + service;
        // Remembered rather than written as a number, because the services need not share one
        // start mode.
        const std::uint64_t before = registry::GetValue(key, "Start").value_or(RegData{}).number;
        for (const char* mode : {"disabled", "demand", "bogus"}) {
            CommandOutput r = Sc(std::string("config ") + service + " start= " + mode);
            EXPECT_EQ(r.exitCode, 5) << mode;
            // The message names ChangeServiceConfig, not OpenService as for a fully protected
            // service: opening works and only the change is refused. Here too the refusal comes
            // before the mode is checked.
            EXPECT_EQ(r.out, "[SC] ChangeServiceConfig ERROR 5:\r\n\r\nAcceso denegado.\r\n\r\n") << mode;
        }
        EXPECT_EQ(registry::GetValue(key, "Start").value_or(RegData{}).number, before);
        // Stop comes first because the service is running at this point. Each stop and start pair
        // leaves it running for the next pair, and for the dosvc round, which uses the same
        // service as DoSvc.
        EXPECT_EQ(Sc(std::string("stop ") + service).exitCode, 0);
        EXPECT_EQ(Sc(std::string("start ") + service).exitCode, 0);
        // net acts on the same run state, so it must find the service as sc left it.
        EXPECT_EQ(kz::sim::Run("net", std::string("stop ") + service).exitCode, 0);
        EXPECT_EQ(kz::sim::Run("net", std::string("start ") + service).exitCode, 0);
    }
}

TEST_F(ScTool, ConfigChangesTheStartMode) {
    // sc takes "start=" and its value as separate arguments, hence the space after the equals
    // sign.
    CommandOutput r = Sc("config KzPrueba start= disabled");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "[SC] ChangeServiceConfig CORRECTO\r\n");
    EXPECT_EQ(Start(), 4u);
    // Service name and mode are both accepted in any letter case.
    EXPECT_EQ(Sc("config kzprueba start= AUTO").exitCode, 0);
    EXPECT_EQ(Start(), 2u);
}

TEST_F(ScTool, DelayedAutoSetsTheDelayFlagAndAutoClearsIt) {
    ASSERT_EQ(Sc("config KzPrueba start= delayed-auto").exitCode, 0);
    // Delayed and plain automatic start both store 2; only DelayedAutostart tells them apart.
    EXPECT_EQ(Start(), 2u);
    EXPECT_EQ(registry::GetValue(kKey, "DelayedAutostart"), RegData::Dword(1));
    EXPECT_NE(Sc("qc KzPrueba").out.find("TIPO_INICIO        : 2   AUTO_START  (DELAYED)\r\n"), std::string::npos);
    ASSERT_EQ(Sc("config KzPrueba start= auto").exitCode, 0);
    // Plain auto writes 0 over the flag and does not delete the value.
    EXPECT_EQ(registry::GetValue(kKey, "DelayedAutostart"), RegData::Dword(0));
    EXPECT_NE(Sc("qc KzPrueba").out.find("TIPO_INICIO        : 2   AUTO_START\r\n"), std::string::npos);
}

TEST_F(ScTool, UnknownServiceIs1060ForEveryCommand) {
    // The common tail of the message; what comes before it depends on the command, and query names
    // a different call from the rest.
    const std::string message =
        " ERROR 1060:\r\n\r\nEl servicio especificado no existe como servicio instalado.\r\n\r\n";
    EXPECT_EQ(Sc("config KzNoExiste start= demand").out, "[SC] OpenService" + message);
    EXPECT_EQ(Sc("qc KzNoExiste").out, "[SC] OpenService" + message);
    EXPECT_EQ(Sc("start KzNoExiste").out, "[SC] OpenService" + message);
    EXPECT_EQ(Sc("stop KzNoExiste").out, "[SC] OpenService" + message);
    EXPECT_EQ(Sc("query KzNoExiste").out, "[SC] EnumQueryServicesStatus:OpenService" + message);
    for (const char* args : {"config KzNoExiste start= demand", "qc KzNoExiste", "start KzNoExiste", "stop KzNoExiste",
                             "query KzNoExiste"})
        EXPECT_EQ(Sc(args).exitCode, 1060) << args;
}

TEST_F(ScTool, BadOptionsAreRefusedAndChangeNothing) {
    // 87 means the option was understood but its value is not allowed; 1639 means the command line
    // itself is malformed. Thus "start=auto" without the space gives 1639, as does leaving out the
    // value or the option.
    EXPECT_EQ(Sc("config KzPrueba start= sometimes").exitCode, 87);
    EXPECT_EQ(Sc("config KzPrueba start= boot").exitCode, 87);  // boot start is for drivers
    EXPECT_EQ(Sc("config KzPrueba start=auto").exitCode, 1639);
    EXPECT_EQ(Sc("config KzPrueba start=").exitCode, 1639);
    EXPECT_EQ(Sc("config KzPrueba").exitCode, 1639);
    EXPECT_EQ(Sc("frobnicate KzPrueba").exitCode, 1639);
    // After all the refused commands the mode is still the 3 from SetUp.
    EXPECT_EQ(Start(), 3u);
    // The same mode that was refused for the service is accepted for the driver, and stored as 0.
    EXPECT_EQ(Sc("config KzDriver start= boot").exitCode, 0);
    EXPECT_EQ(registry::GetValue(kDriverKey, "Start"), RegData::Dword(0));
}

TEST_F(ScTool, StartAndStopFollowTheRunState) {
    // 1062 is "not started": SetUp left the service stopped.
    EXPECT_EQ(Sc("stop KzPrueba").exitCode, 1062);
    CommandOutput started = Sc("start KzPrueba");
    EXPECT_EQ(started.exitCode, 0);
    // The start command reports the pending state, 2, while the next query already finds the
    // service running, 4. Stopping goes the same way, from 3 to 1.
    EXPECT_NE(started.out.find("ESTADO             : 2  START_PENDING"), std::string::npos) << started.out;
    EXPECT_NE(Sc("query KzPrueba").out.find("ESTADO             : 4  RUNNING"), std::string::npos);
    // 1056 is "already running".
    EXPECT_EQ(Sc("start KzPrueba").exitCode, 1056);
    CommandOutput stopped = Sc("stop KzPrueba");
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_NE(stopped.out.find("ESTADO             : 3  STOP_PENDING"), std::string::npos) << stopped.out;
    EXPECT_NE(Sc("query KzPrueba").out.find("ESTADO             : 1  STOPPED"), std::string::npos);
    // The service is stopped by now, so the 1058 that follows comes from the disabled mode and not
    // from the run state.
    ASSERT_EQ(Sc("config KzPrueba start= disabled").exitCode, 0);
    CommandOutput refused = Sc("start KzPrueba");
    EXPECT_EQ(refused.exitCode, 1058);
    EXPECT_EQ(refused.out.rfind("[SC] StartService ERROR 1058:\r\n\r\n", 0), 0u) << refused.out;
}

TEST_F(ScTool, QueryConfigShowsTheStoredConfiguration) {
    // Asked for in lower case, yet the output shows the name as stored.
    CommandOutput r = Sc("qc kzprueba");
    EXPECT_EQ(r.exitCode, 0);
    // The type is printed in hex, so 0x20 appears as 20, and the stored %SystemRoot% is expanded
    // to C:\WINDOWS in the path. SetUp writes no load group or tag, which come out as blank and 0.
    EXPECT_EQ(r.out,
              "[SC] QueryServiceConfig CORRECTO\r\n\r\n"
              "NOMBRE_SERVICIO: KzPrueba\r\n"
              "        TIPO               : 20  WIN32_SHARE_PROCESS\r\n"
              "        TIPO_INICIO        : 3   DEMAND_START\r\n"
              "        CONTROL_ERROR      : 1   NORMAL\r\n"
              "        NOMBRE_RUTA_BINARIO: C:\\WINDOWS\\System32\\svchost.exe -k netsvcs -p\r\n"
              "        GRUPO_ORDEN_CARGA  : \r\n"
              "        ETIQUETA           : 0\r\n"
              "        NOMBRE_MOSTRAR     : Servicio de prueba\r\n"
              "        DEPENDENCIAS       : rpcss\r\n"
              "                           : nsi\r\n"
              "        NOMBRE_INICIO_SERVICIO: LocalSystem\r\n");
}

TEST_F(ScTool, QueryWithoutANameListsRunningServices) {
    // Without a name, query leaves out stopped services; "state= all" brings them in.
    EXPECT_EQ(Sc("query").out.find("KzPrueba"), std::string::npos);
    EXPECT_NE(Sc("query state= all").out.find("NOMBRE_SERVICIO: KzPrueba\r\n"), std::string::npos);
    // Only the run state changes here, and that alone puts the service into the plain listing.
    ASSERT_EQ(Sc("start KzPrueba").exitCode, 0);
    EXPECT_NE(Sc("query").out.find("NOMBRE_SERVICIO: KzPrueba\r\n"), std::string::npos);
    // Drivers are not listed among the services.
    EXPECT_EQ(Sc("query state= all").out.find("KzDriver"), std::string::npos);
}

TEST_F(ScTool, WithoutAdministratorRightsChangesAreDenied) {
    // Done after SetUp, whose writes under HKLM need administrator rights.
    kz::sim::Machine::Write([](kz::JsonValue& doc) { doc["system"]["is_admin"] = false; });
    CommandOutput r = Sc("config KzPrueba start= disabled");
    EXPECT_EQ(r.exitCode, 5);
    // Without elevation the refusal already comes when the service is opened for a change, while
    // qc below still reads its configuration.
    EXPECT_EQ(r.out, "[SC] OpenService ERROR 5:\r\n\r\nAcceso denegado.\r\n\r\n");
    EXPECT_EQ(Start(), 3u);
    EXPECT_EQ(Sc("qc KzPrueba").exitCode, 0);
}

}  // namespace
