// The simulated fsutil.exe: "behavior query|set" of the NTFS settings the
// catalog changes, kept in the registry where NTFS keeps them.
#include <gtest/gtest.h>

#include <string>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
using kz::sim::CommandOutput;
using kz::sim::RegData;
namespace registry = kz::sim::registry;

constexpr const char* kFileSystem = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem";

// Starts the tool directly, so the arguments reach it without cmd's quote and operator handling.
CommandOutput Fsutil(const std::string& args) {
    return kz::sim::Run("fsutil.exe", args);
}
CommandOutput Cmd(const std::string& line) {
    return kz::sim::Run("cmd.exe", "/d /s /c \"" + line + "\"");
}

// 12345 stands for a missing value. No test expects it, so an absent value fails the comparison
// instead of passing for a real 0.
std::uint64_t FsValue(const char* name) {
    return registry::GetValue(kFileSystem, name).value_or(RegData::Dword(12345)).number;
}

class FsutilTool : public ::testing::Test {
protected:
    // Each test gets its own machine, so settings made in one do not reach the next.
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(FsutilTool, LastAccessStatesMapToTheRegistryValue) {
    // A clean Windows lets the system decide (0x80000002).
    EXPECT_EQ(Fsutil("behavior query disablelastaccess").out,
              "DisableLastAccess = 2  (Administrado por el sistema, actualizaciones de la hora del último acceso "
              "HABILITADAS)\r\n");
    // The stored number is the high bit 0x80000000 plus the state. In the state, bit 0 means
    // updates are disabled and bit 1 means the system manages them: 3 is stored as 0x80000003 and
    // reads as system-managed, disabled. State 2 comes last, so the loop ends on the value a clean
    // machine has.
    const struct {
        const char* value;
        std::uint64_t stored;
        const char* text;
    } cases[] = {
        {"0", 0x80000000, "Administrado por el usuario, actualizaciones de la hora del último acceso HABILITADAS"},
        {"1", 0x80000001, "Administrado por el usuario, actualizaciones de la hora del último acceso DESHABILITADAS"},
        {"3", 0x80000003, "Administrado por el sistema, actualizaciones de la hora del último acceso DESHABILITADAS"},
        {"2", 0x80000002, "Administrado por el sistema, actualizaciones de la hora del último acceso HABILITADAS"},
    };
    for (const auto& c : cases) {
        CommandOutput r = Fsutil(std::string("behavior set DisableLastAccess ") + c.value);
        EXPECT_EQ(r.exitCode, 0) << c.value;
        const std::string line = std::string("DisableLastAccess = ") + c.value + "  (" + c.text + ")\r\n";
        EXPECT_EQ(r.out, line);
        EXPECT_EQ(FsValue("NtfsDisableLastAccessUpdate"), c.stored);
        // set and query must print the very same line, so the answer to set can be trusted to
        // describe the stored state.
        EXPECT_EQ(Fsutil("behavior query disablelastaccess").out, line);
    }
    // A value written by hand without the high bit is a user-managed one.
    registry::SetValue(kFileSystem, "NtfsDisableLastAccessUpdate", RegData::Dword(1));
    // Only the start of the line is compared: state 1 and "usuario" already show how the missing
    // high bit was read.
    EXPECT_EQ(
        Fsutil("behavior query disablelastaccess").out.rfind("DisableLastAccess = 1  (Administrado por el usuario", 0),
        0u);
}

TEST_F(FsutilTool, EightDotThreeRegistryAndVolumeStates) {
    EXPECT_EQ(Fsutil("behavior query disable8dot3").out,
              "El estado del Registro es: 2 (Configuración por volumen: la predeterminada).\r\n");
    // State 1 applies to all volumes, so the query for C: further down reports it as disabled
    // without a setting of its own.
    CommandOutput r = Fsutil("behavior set disable8dot3 1");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "Se estableció el estado del Registro en: 1 (Deshabilitar la creación de nombres 8dot3 en todos los "
              "volúmenes).\r\n");
    EXPECT_EQ(FsValue("NtfsDisable8dot3NameCreation"), 1u);
    EXPECT_NE(Fsutil("behavior query disable8dot3 C:").out.find("está deshabilitada en C:"), std::string::npos);

    // State 2 hands the decision back to each volume, and C: is enabled again. The lower-case c:
    // is answered as "C:".
    ASSERT_EQ(Fsutil("behavior set disable8dot3 2").exitCode, 0);
    EXPECT_NE(Fsutil("behavior query disable8dot3 c:").out.find("está habilitada en C:"), std::string::npos);
    // With a drive letter, the value goes to that volume's entry in the machine document. The last
    // check confirms that the registry stays at 2.
    ASSERT_EQ(Fsutil("behavior set disable8dot3 D: 1").exitCode, 0);
    EXPECT_EQ(machine_.Get("/fsutil/volume_8dot3/D:"), 1);
    EXPECT_NE(Fsutil("behavior query disable8dot3 D:").out.find("está deshabilitada en D:"), std::string::npos);
    EXPECT_EQ(FsValue("NtfsDisable8dot3NameCreation"), 2u);
}

TEST_F(FsutilTool, DeleteNotifyForNtfsAndRefs) {
    EXPECT_EQ(Fsutil("behavior query DisableDeleteNotify").out,
              "NTFS DisableDeleteNotify = 0  (Permite enviar operaciones TRIM al dispositivo de almacenamiento)\r\n"
              "ReFS DisableDeleteNotify = 0  (Permite enviar operaciones TRIM al dispositivo de almacenamiento)\r\n");
    // Without a file system name, the command changes the NTFS setting, which is kept in the
    // registry.
    ASSERT_EQ(Fsutil("behavior set disabledeletenotify 1").exitCode, 0);
    EXPECT_EQ(FsValue("DisableDeleteNotification"), 1u);
    // ReFS has a separate flag in the machine document, not in the registry value checked above.
    ASSERT_EQ(Fsutil("behavior set disabledeletenotify ReFS 1").exitCode, 0);
    EXPECT_EQ(
        Fsutil("behavior query disabledeletenotify refs").out,
        "ReFS DisableDeleteNotify = 1  (No permite enviar operaciones TRIM al dispositivo de almacenamiento)\r\n");
    ASSERT_EQ(Fsutil("behavior set DisableDeleteNotify NTFS 0").exitCode, 0);
    EXPECT_EQ(FsValue("DisableDeleteNotification"), 0u);
    // Turning NTFS back to 0 must leave the ReFS flag as it was.
    EXPECT_EQ(machine_.Get("/fsutil/refs_disable_delete_notify"), 1);
}

TEST_F(FsutilTool, BadCommandsFailAndChangeNothing) {
    // Copied before the first bad command, so one comparison after the loop covers them all. Only
    // the registry and fsutil sections are compared, the two places where these tests find the
    // settings.
    const JsonValue before = machine_.State();
    // Covers values out of range or not numeric, a drive and a file system that are not accepted,
    // unknown settings and verbs, and missing arguments. Volume state 2 is refused although 2 is
    // valid for the registry state.
    for (const char* args :
         {"behavior set disablelastaccess 4", "behavior set disablelastaccess x", "behavior set disablelastaccess -1",
          "behavior set disable8dot3 Q 1", "behavior set disable8dot3 C: 2", "behavior set disabledeletenotify FAT 1",
          "behavior set disabledeletenotify 2", "behavior set nosuchthing 1", "behavior set disablelastaccess",
          "behavior query nosuchthing", "behavior frobnicate x", "volume diskfree C:", ""}) {
        CommandOutput r = Fsutil(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        // Errors are reported on the output stream, so that is where a message must appear.
        EXPECT_FALSE(r.out.empty()) << args;
    }
    EXPECT_EQ(machine_.State()["registry"], before["registry"]);
    EXPECT_EQ(machine_.State()["fsutil"], before["fsutil"]);
}

TEST_F(FsutilTool, NeedsElevation) {
    machine_.Set("/system/is_admin", false);
    // Reading needs elevation as much as writing does, and both get the same message.
    for (const char* args : {"behavior set disablelastaccess 1", "behavior query disablelastaccess"}) {
        CommandOutput r = Fsutil(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, "La utilidad FSUTIL requiere que tenga privilegios administrativos.\r\n");
    }
    // Still the clean machine's value, so the refused set wrote nothing.
    EXPECT_EQ(FsValue("NtfsDisableLastAccessUpdate"), 0x80000002u);
}

TEST_F(FsutilTool, CatalogLinesRunThroughCmd) {
    // Same effect as the direct calls, this time with cmd finding the program by its bare name.
    // The second line puts the default state 2 back.
    EXPECT_EQ(Cmd("fsutil behavior set disablelastaccess 1").exitCode, 0);
    EXPECT_EQ(FsValue("NtfsDisableLastAccessUpdate"), 0x80000001u);
    EXPECT_EQ(Cmd("fsutil behavior set disablelastaccess 2").exitCode, 0);
    EXPECT_EQ(FsValue("NtfsDisableLastAccessUpdate"), 0x80000002u);
}

}  // namespace
