// The uninstaller against the real registry and shell (under Wine on the
// Windows leg): the Uninstall keys of both machine views and the user, and a
// small uninstaller started through ShellExecuteExW that removes its entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "core/platform/registry.h"
#include "core/tools/uninstaller.h"
#include "tests/support/test_env.h"

namespace {

using kz::Hive;
using kz::InstalledApp;
using kz::RegKind;
using kz::RegView;
namespace Reg = kz::Reg;
namespace Uninstaller = kz::Uninstaller;

const std::string kKey = std::string(Uninstaller::kUninstallKey);

// Test entries under the three sources, removed again afterwards.
class UninstallKeys : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& [hive, view, name] : made_) RegDeleteTreeFor(hive, view, name);
    }

    bool Make(Hive hive, RegView view, const std::string& name, const std::string& display, const std::string& version,
              const std::string& command) {
        made_.push_back({hive, view, name});
        const std::string path = kKey + "\\" + name;
        return Reg::Set(hive, path, "DisplayName", RegKind::Sz, display, view) &&
               Reg::Set(hive, path, "DisplayVersion", RegKind::Sz, version, view) &&
               Reg::Set(hive, path, "UninstallString", RegKind::Sz, command, view);
    }

    static void RegDeleteTreeFor(Hive hive, RegView view, const std::string& name) {
        const HKEY root = hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        HKEY key = nullptr;
        const REGSAM wow = view == RegView::Bit32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
        const std::wstring path(kKey.begin(), kKey.end());
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | wow, &key) != ERROR_SUCCESS) return;
        const std::wstring sub(name.begin(), name.end());
        RegDeleteTreeW(key, sub.c_str());
        RegDeleteKeyExW(key, sub.c_str(), wow, 0);
        RegCloseKey(key);
    }

    struct Made {
        Hive hive;
        RegView view;
        std::string name;
    };
    std::vector<Made> made_;
};

const InstalledApp* Find(const std::vector<InstalledApp>& apps, const std::string& id) {
    for (const auto& a : apps)
        if (a.Id == id) return &a;
    return nullptr;
}

TEST_F(UninstallKeys, BothMachineViewsAndTheUser) {
    if (!Make(Hive::LocalMachine, RegView::Bit64, "KzPrueba64", "Kz Prueba", "1.0", "C:\\kz\\u.exe") ||
        !Make(Hive::LocalMachine, RegView::Bit32, "KzPrueba32", "Kz Prueba", "1.0", "C:\\kz\\u.exe") ||
        !Make(Hive::LocalMachine, RegView::Bit32, "KzOtra32", "Kz Otra", "2.0", "C:\\kz\\u.exe"))
        GTEST_SKIP() << "Sin permiso para escribir en HKLM (se necesita administrador).";
    ASSERT_TRUE(Make(Hive::CurrentUser, RegView::Bit64, "KzUsuario", "Kz Usuario", "3.0", "C:\\kz\\u.exe /x"));
    const auto apps = Uninstaller::ListPrograms();
    // The 32-bit key is a key of its own: both writes did not land in one.
    ASSERT_NE(Find(apps, "HKLM32:KzOtra32"), nullptr);
    EXPECT_EQ(Find(apps, "HKLM:KzOtra32"), nullptr);
    EXPECT_NE(Find(apps, "HKLM:KzPrueba64"), nullptr);
    EXPECT_EQ(Find(apps, "HKLM32:KzPrueba32"), nullptr);  // same name and version: the 64-bit one wins
    const InstalledApp* user = Find(apps, "HKCU:KzUsuario");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->UninstallCommand, "C:\\kz\\u.exe /x");
    EXPECT_TRUE(Uninstaller::StillInstalled(*user));
    InstalledApp gone = *user;
    gone.Id = "HKCU:KzNoExiste";
    EXPECT_FALSE(Uninstaller::StillInstalled(gone));
}

TEST_F(UninstallKeys, RemovesThroughItsOwnUninstallerStartedByTheShell) {
    const std::string child = (kz::test::SelfPath().parent_path() / KZ_TEST_CHILD_NAME).string();
    ASSERT_TRUE(Make(Hive::CurrentUser, RegView::Bit64, "KzDesinstalable", "Kz Desinstalable", "1.0",
                     "\"" + child + "\" unregister KzDesinstalable"));
    const auto apps = Uninstaller::ListPrograms();
    const InstalledApp* app = Find(apps, "HKCU:KzDesinstalable");
    ASSERT_NE(app, nullptr);
    Uninstaller::System system;
    int pauses = 0;
    system.pause = [&](std::uint32_t ms) {
        ++pauses;
        Sleep(ms / 10);  // the child ends by itself; only the number of looks is bounded
    };
    const auto result = Uninstaller::Remove(*app, {}, system);
    EXPECT_EQ(result, std::make_pair(true, std::string("Kz Desinstalable se desinstaló."))) << result.second;
    EXPECT_EQ(Reg::KeyExists(Hive::CurrentUser, kKey + "\\KzDesinstalable"), std::optional<bool>(false));

    // A file that is not there: the shell's own error text.
    InstalledApp missing = *app;
    missing.UninstallCommand = "\"" + child + ".no-existe.exe\" /S";
    const auto failed = Uninstaller::Remove(missing, {});
    EXPECT_FALSE(failed.first);
    EXPECT_TRUE(failed.second.starts_with("No se pudo abrir el desinstalador: ")) << failed.second;
}

}  // namespace
