// The uninstaller on the simulated machine: its Uninstall keys, its Store
// apps and its programs' own uninstallers, on a hand-driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/storage/paths.h"
#include "core/tools/uninstaller.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

using kz::InstalledApp;
namespace Uninstaller = kz::Uninstaller;
namespace registry = kz::sim::registry;
using kz::sim::RegData;

// These three include the hive, as the simulated registry's own functions expect, and end in a
// backslash so that a sub-key name can be appended directly.
const std::string kMachine64 = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The 32-bit view as it is really stored. The listing names the same place
// "HKLM32\SOFTWARE\Microsoft\...", without WOW6432Node.
const std::string kMachine32 = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kUser = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// An empty version or command leaves that value out altogether, while a command of blanks is
// written as it stands, so tests can tell a missing value from a blank one. The default command is
// there because an entry without one is not listed.
void Entry(const std::string& key, const std::string& name, const std::string& version,
           const std::string& command = "C:\\App\\uninstall.exe") {
    registry::SetValue(key, "DisplayName", RegData::Sz(name));
    if (!version.empty()) registry::SetValue(key, "DisplayVersion", RegData::Sz(version));
    if (!command.empty()) registry::SetValue(key, "UninstallString", RegData::Sz(command));
}

// Ids are a source tag, a colon and the sub-key's name, such as "HKCU:Discord". The pointer points
// into the given vector and is null when nothing matches.
const InstalledApp* Find(const std::vector<InstalledApp>& apps, const std::string& id) {
    for (const auto& a : apps)
        if (a.Id == id) return &a;
    return nullptr;
}

// Compares names exactly, case included, and keeps the list's order, so a test sees both which
// duplicate survived and how its name was spelled.
std::vector<std::string> IdsNamed(const std::vector<InstalledApp>& apps, const std::string& name) {
    std::vector<std::string> ids;
    for (const auto& a : apps)
        if (a.Name == name) ids.push_back(a.Id);
    return ids;
}

TEST(UninstallerPrograms, SeededMachineInSourceOrder) {
    kz::sim::testing::FreshMachine machine;
    const auto apps = Uninstaller::ListPrograms();
    ASSERT_FALSE(apps.empty());
    const InstalledApp* steam = Find(apps, "HKLM32:Steam");
    ASSERT_NE(steam, nullptr);
    EXPECT_EQ(steam->Name, "Steam");
    EXPECT_EQ(steam->Publisher, "Valve Corporation");
    // The path starts with the source tag instead of the plain hive, so it still says which
    // registry view the entry came from.
    EXPECT_EQ(steam->RegistryPath, "HKLM32\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam");
    EXPECT_EQ(steam->Installed, (kz::LocalDateTime{2023, 11, 18}));
    EXPECT_EQ(steam->UninstallCommand, "\"C:\\Program Files (x86)\\Steam\\uninstall.exe\"");
    const InstalledApp* discord = Find(apps, "HKCU:Discord");
    ASSERT_NE(discord, nullptr);
    // EstimatedSize is in kilobytes: 90296 / 1024 is about 88.18 MB.
    EXPECT_NEAR(discord->SizeMb, 90296 / 1024.0, 1e-9);
    EXPECT_FALSE(discord->Sensitive());
    // The seeded NVIDIA driver and the runtimes are marked.
    const InstalledApp* driver = Find(apps, "HKLM:{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}_Display.Driver");
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->Sensitive());
    // Sources in order: every HKLM entry before every HKLM32 one before HKCU.
    int last = 0;
    for (const auto& a : apps) {
        // The colon is part of the prefix, so "HKLM:" ids do not pass for "HKLM32:" ones; they
        // fall through to rank 0.
        const int rank = a.Id.starts_with("HKLM32:") ? 1 : a.Id.starts_with("HKCU:") ? 2 : 0;
        // Ranks may repeat but not drop. An HKLM entry after an HKLM32 one would compare 0 with 1
        // and fail, with its id in the message.
        EXPECT_GE(rank, last) << a.Id;
        last = rank;
    }
}

TEST(UninstallerPrograms, DuplicatesAndFilters) {
    kz::sim::testing::FreshMachine machine;
    // The same name but for letter case, with the same version, in two sources: the one read
    // first, from HKLM, stays with its own spelling.
    Entry(kMachine64 + "Same", "Mismo Programa", "1.0");
    Entry(kMachine32 + "Same32", "mismo programa", "1.0");
    // The same name with different versions is two programs, and both stay.
    Entry(kMachine64 + "Other", "Otra Versión", "1.0");
    Entry(kMachine32 + "Other32", "Otra Versión", "2.0");
    Entry(kUser + "System", "Componente", "1");
    // Only a non-zero SystemComponent hides an entry; the 0 written further down leaves its entry
    // visible.
    registry::SetValue(kUser + "System", "SystemComponent", RegData::Dword(1));
    Entry(kUser + "NotSystem", "Componente visible", "1");
    registry::SetValue(kUser + "NotSystem", "SystemComponent", RegData::Dword(0));
    Entry(kUser + "Child", "Hijo", "1");
    // The value is empty on purpose: having a ParentKeyName at all marks the entry as part of
    // another program.
    registry::SetValue(kUser + "Child", "ParentKeyName", RegData::Sz(""));
    Entry(kUser + "Hotfix", "Parche", "1");
    // This is compared with its exact letter case, so "Hotfix" hides an entry and the lower-case
    // "hotfix" below does not.
    registry::SetValue(kUser + "Hotfix", "ReleaseType", RegData::Sz("Hotfix"));
    Entry(kUser + "LowerHotfix", "Parche minúsculo", "1");
    registry::SetValue(kUser + "LowerHotfix", "ReleaseType", RegData::Sz("hotfix"));
    // With no UninstallString, or one of blanks only as in the next entry, there is nothing to
    // run, so neither is listed.
    Entry(kUser + "NoCommand", "Sin orden", "1", "");
    Entry(kUser + "BlankCommand", "Orden en blanco", "1", "   ");
    Entry(kUser + "Sized", "  Con tamaño  ", "3");
    registry::SetValue(kUser + "Sized", "EstimatedSize", RegData::Dword(2048));
    // Text that is no date leaves the install date empty, but the program is still listed.
    registry::SetValue(kUser + "Sized", "InstallDate", RegData::Sz("ayer"));
    registry::SetValue(kUser + "Sized", "Publisher", RegData::Dword(7));
    // Written by hand because Entry stores a plain string, and this command must be of the
    // expandable kind for %SystemRoot% to be replaced.
    registry::SetValue(kMachine64 + "Expand", "DisplayName", RegData::Sz("Expandible"));
    registry::SetValue(kMachine64 + "Expand", "UninstallString",
                       RegData::ExpandSz("%SystemRoot%\\Installer\\remove.exe /quiet"));

    const auto apps = Uninstaller::ListPrograms();
    EXPECT_EQ(IdsNamed(apps, "Mismo Programa"), std::vector<std::string>{"HKLM:Same"});
    EXPECT_TRUE(IdsNamed(apps, "mismo programa").empty());
    EXPECT_EQ(IdsNamed(apps, "Otra Versión"), (std::vector<std::string>{"HKLM:Other", "HKLM32:Other32"}));
    for (const char* gone : {"Componente", "Hijo", "Parche", "Sin orden", "Orden en blanco"})
        EXPECT_TRUE(IdsNamed(apps, gone).empty()) << gone;
    EXPECT_EQ(IdsNamed(apps, "Componente visible").size(), 1u);
    EXPECT_EQ(IdsNamed(apps, "Parche minúsculo").size(), 1u);
    const InstalledApp* sized = Find(apps, "HKCU:Sized");
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->Name, "Con tamaño");
    // 2048 KB / 1024.
    EXPECT_DOUBLE_EQ(sized->SizeMb, 2);
    EXPECT_FALSE(sized->Installed.has_value());
    EXPECT_EQ(sized->Publisher, "");  // not a string value
    const InstalledApp* expand = Find(apps, "HKLM:Expand");
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->UninstallCommand, "C:\\WINDOWS\\Installer\\remove.exe /quiet");
}

TEST(UninstallerPrograms, AMissingSourceIsSkippedAFailedReadGivesNothing) {
    kz::sim::testing::FreshMachine machine;
    // A source whose key does not exist is an ordinary case: the other sources are still listed.
    registry::DeleteKey("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", kz::sim::RegView::Bit64, true);
    const auto withoutUser = Uninstaller::ListPrograms();
    EXPECT_FALSE(withoutUser.empty());
    EXPECT_EQ(Find(withoutUser, "HKCU:Discord"), nullptr);

    // The per-user key cannot be read: no program at all, and one log line.
    Uninstaller::System failing;
    // The answer has three states, and an empty one means that the registry could not say. HKLM is
    // passed on to the real lookup, so only the last source in the order fails.
    failing.keyExists = [](kz::Hive hive, std::string_view key, kz::RegView view) -> std::optional<bool> {
        if (hive == kz::Hive::CurrentUser) return std::nullopt;
        return kz::Reg::KeyExists(hive, key, view);
    };
    // The HKLM programs could be read, yet a partial list is not returned.
    EXPECT_TRUE(Uninstaller::ListPrograms(failing).empty());
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile()).find("Desinstalar: no se leyeron los programas: IOException"),
              std::string::npos);
}

// The names come in the machine's own order, not sorted.
TEST(UninstallerStore, SeededAppsThroughTheScript) {
    kz::sim::testing::FreshMachine machine;
    const auto apps = Uninstaller::ListStore();
    std::vector<std::string> names;
    for (const auto& a : apps) names.push_back(a.Name);
    // Frameworks, non-removable, system and resource packages are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Windows Calculator", "El Tiempo", "Obtener ayuda",
                                               "Reproductor multimedia", "Microsoft Solitaire Collection", "Your Phone",
                                               "Microsoft Clipchamp", "Noticias", "Recomendaciones", "Microsoft To Do",
                                               "Asistencia rápida", "Spotify Music", "Xbox Game Bar"}));
    ASSERT_FALSE(apps.empty());
    EXPECT_EQ(apps[0].Installed, (kz::LocalDateTime{2023, 11, 18}));
    EXPECT_EQ(apps[0].Publisher, "Microsoft");

    // One app left: PowerShell prints a single object.
    machine.Set("/store_apps", kz::JsonValue::array({machine.Get("/store_apps/0")}));
    // The parser has to accept a bare object as well as an array, or a machine with one app would
    // appear to have none.
    const auto one = Uninstaller::ListStore();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Name, "Windows Calculator");
    // With no apps at all the result is an empty list, not an error.
    machine.Set("/store_apps", kz::JsonValue::array());
    EXPECT_TRUE(Uninstaller::ListStore().empty());
}

TEST(UninstallerStore, RemovalRemovesOnlyThatPackage) {
    kz::sim::testing::FreshMachine machine;
    auto apps = Uninstaller::ListStore();
    // One app is removed, and another must be left to serve as the second package name further
    // down.
    ASSERT_GE(apps.size(), 2u);
    // A copy, because the list it comes from is replaced after the removal.
    const InstalledApp calculator = apps[0];
    EXPECT_EQ(Uninstaller::Remove(calculator, {}),
              std::make_pair(true, std::string("Windows Calculator se desinstaló.")));
    apps = Uninstaller::ListStore();
    EXPECT_TRUE(std::none_of(apps.begin(), apps.end(), [&](const auto& a) { return a.Package == calculator.Package; }));

    // The package is already gone, so Windows refuses, and its own error text, code included, ends
    // up in the message.
    const auto again = Uninstaller::Remove(calculator, {});
    EXPECT_FALSE(again.first);
    EXPECT_TRUE(again.second.starts_with("Windows no dejó quitar Windows Calculator: ")) << again.second;
    EXPECT_NE(again.second.find("0x80073CF1"), std::string::npos);

    // A name with quotes reaches PowerShell as one literal and matches nothing else.
    InstalledApp tricky = calculator;
    // The apostrophe would close the quoted name, and the rest would run as a second command
    // removing another app. With quotes doubled, the whole text is one name that matches no
    // package, so the removal fails and the count stays the same.
    tricky.Package = calculator.Package + "'; Remove-AppxPackage -Package '" + apps[0].Package;
    EXPECT_FALSE(Uninstaller::Remove(tricky, {}).first);
    EXPECT_EQ(Uninstaller::ListStore().size(), apps.size());
}

// The pause moves the program's clock, which the machine's uninstallers run on.
Uninstaller::System ClockPause(kz::ManualClock& clock, int* pauses) {
    // The hook keeps a reference to the clock and a pointer to the counter, so both must outlive
    // the returned System.
    Uninstaller::System s;
    s.pause = [&clock, pauses](std::uint32_t ms) {
        ++*pauses;
        // No real time passes. Without this step the simulated uninstaller would stay at its
        // starting moment and look as if it were still running.
        clock.Advance(std::chrono::milliseconds(ms));
    };
    return s;
}

// Returns a copy because the list dies with this call. An unknown id gives an empty record, which
// is why callers check the name before relying on it.
InstalledApp Listed(const std::string& id) {
    const auto apps = Uninstaller::ListPrograms();
    const InstalledApp* app = Find(apps, id);
    return app ? *app : InstalledApp{};
}

TEST(UninstallerRemoveOnMachine, UninstallerThatRunsThenRemovesItsEntry) {
    kz::sim::testing::FreshMachine machine;
    kz::ScopedManualClock clock;
    int pauses = 0;
    const InstalledApp steam = Listed("HKLM32:Steam");
    ASSERT_EQ(steam.Name, "Steam");
    EXPECT_EQ(Uninstaller::Remove(steam, {}, ClockPause(*clock, &pauses)),
              std::make_pair(true, std::string("Steam se desinstaló.")));
    // 8 pauses of 500 ms are those four seconds. The entry is gone once the program exits, so no
    // further pause follows.
    EXPECT_EQ(pauses, 8);  // it runs four seconds
    EXPECT_FALSE(registry::KeyExists(kMachine32 + "Steam"));
    EXPECT_TRUE(registry::KeyExists(kUser + "Discord"));
}

// The exit of the started program does not settle the result. Remove goes on asking the registry
// until the entry disappears, because the real work may be done by another process.
TEST(UninstallerRemoveOnMachine, SecondProcessFinishesAfterTheFirstExits) {
    kz::sim::testing::FreshMachine machine;
    kz::ScopedManualClock clock;
    int pauses = 0;
    const InstalledApp spotify = Listed("HKCU:Spotify");
    ASSERT_EQ(spotify.Name, "Spotify");
    EXPECT_EQ(Uninstaller::Remove(spotify, {}, ClockPause(*clock, &pauses)),
              std::make_pair(true, std::string("Spotify se desinstaló.")));
    EXPECT_EQ(pauses, 16);  // eight seconds of polls
    EXPECT_EQ(Find(Uninstaller::ListPrograms(), "HKCU:Spotify"), nullptr);
}

TEST(UninstallerRemoveOnMachine, WindowsInstallerByProductCode) {
    kz::sim::testing::FreshMachine machine;
    kz::ScopedManualClock clock;
    int pauses = 0;
    // Not const, because the test gives it another command.
    InstalledApp epic = Listed("HKLM32:{A2A1C3B0-4D5E-4F6A-8B7C-9D0E1F2A3B4C}");
    ASSERT_EQ(epic.Name, "Epic Games Launcher");
    // An install switch would only repair it; the removal turns it round.
    epic.UninstallCommand = "MsiExec.exe /I{A2A1C3B0-4D5E-4F6A-8B7C-9D0E1F2A3B4C}";
    EXPECT_TRUE(Uninstaller::Remove(epic, {}, ClockPause(*clock, &pauses)).first);
    // Shows that the product was really removed: running the command with /I as written would have
    // left this key in place.
    EXPECT_FALSE(registry::KeyExists(kMachine32 + "{A2A1C3B0-4D5E-4F6A-8B7C-9D0E1F2A3B4C}"));
}

TEST(UninstallerRemoveOnMachine, DeclinedElevationRemovesNothing) {
    kz::sim::testing::FreshMachine machine;
    // Without administrator rights the uninstaller has to ask for them, and the next setting makes
    // that prompt answer no.
    machine.Set("/system/is_admin", false);
    machine.Set("/system/elevation_prompt", "refuse");
    kz::ScopedManualClock clock;
    int pauses = 0;
    const InstalledApp steam = Listed("HKLM32:Steam");
    EXPECT_EQ(Uninstaller::Remove(steam, {}, ClockPause(*clock, &pauses)),
              std::make_pair(false, std::string("Cancelaste el permiso de administrador.")));
    // The refusal ends the removal before any waiting begins.
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(registry::KeyExists(kMachine32 + "Steam"));
    // Discord's own uninstaller asks for no rights.
    EXPECT_TRUE(Uninstaller::Remove(Listed("HKCU:Discord"), {}, ClockPause(*clock, &pauses)).first);
}

TEST(UninstallerRemoveOnMachine, EntryThatStaysAndCancelledWait) {
    kz::sim::testing::FreshMachine machine;
    kz::ScopedManualClock clock;
    int pauses = 0;
    // The NVIDIA PhysX entry names a product code that has no key of its own.
    const InstalledApp physx = Listed("HKLM:{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}_PhysX");
    ASSERT_FALSE(physx.Name.empty());
    const auto stays = Uninstaller::Remove(physx, {}, ClockPause(*clock, &pauses));
    EXPECT_EQ(stays, std::make_pair(false, physx.Name + " sigue instalado. Si su desinstalador sigue abierto, "
                                                        "termínalo y pulsa «Actualizar lista»."));
    // A pause falls only between polls, so there is one fewer than polls: 359 halves of a second,
    // just under three minutes.
    EXPECT_EQ(pauses, 359);  // 360 polls, half a second apart

    std::stop_source stop;
    // The counter is shared with the next removal, whose pause hook compares it with 2.
    pauses = 0;
    Uninstaller::System cancelling = ClockPause(*clock, &pauses);
    // Replaces only the pause from ClockPause. The clock must still advance here, since the
    // machine's programs depend on it.
    cancelling.pause = [&](std::uint32_t ms) {
        clock->Advance(std::chrono::milliseconds(ms));
        // Two pauses are one second, and Steam's uninstaller takes four, so the stop arrives while
        // it is still running. That is what selects the message about no longer waiting.
        if (++pauses == 2) stop.request_stop();
    };
    EXPECT_EQ(Uninstaller::Remove(Listed("HKLM32:Steam"), stop.get_token(), cancelling),
              std::make_pair(false, std::string("Dejaste de esperar; el desinstalador sigue abierto.")));
    // The uninstaller goes on by itself.
    clock->Advance(std::chrono::seconds(5));
    // The extra five seconds take the clock past the end of the uninstaller, which cancelling did
    // not close.
    EXPECT_EQ(Find(Uninstaller::ListPrograms(), "HKLM32:Steam"), nullptr);
}

}  // namespace
