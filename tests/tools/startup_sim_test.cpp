// Start-up programs on the simulated machine's registry and start-up folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/platform/clock.h"
#include "core/platform/registry.h"
#include "core/tools/startup.h"
#include "sim/drive.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace {

namespace fs = std::filesystem;
namespace Startup = kz::Startup;
using kz::RegBytes;

// The path carries no hive, so one constant serves both HKCU and HKLM through kz::Reg. The 32-bit
// Run key sits under WOW6432Node and is spelled out where a test needs it.
const char* const kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Matches the whole "hive|approval key|name" text, letter case included. The pointer points into
// the vector: a call on a temporary list holds only until the end of that statement, so callers
// that keep the item copy it.
const kz::StartupItem* Named(const std::vector<kz::StartupItem>& items, const std::string& key) {
    for (const auto& i : items)
        if (i.Key() == key) return &i;
    return nullptr;
}

// The sub-key is appended with no separator, so the root has to end in a backslash. A missing
// value comes back as empty bytes, which lets two absent values compare equal; a caller that takes
// byte 0 must know the value exists. A value that is not binary throws.
RegBytes Approval(kz::Hive hive, const std::string& sub, const std::string& name) {
    auto v = kz::Reg::Get(hive, std::string(Startup::kApprovedRoot) + sub, name);
    return v ? std::get<RegBytes>(*v) : RegBytes{};
}

TEST(Startup, ListsEverySourceWithItsApprovalState) {
    kz::sim::testing::FreshMachine machine;
    fs::path user = kz::sim::drive::Root('C') / "Users" / "Jugador" / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                    "Start Menu" / "Programs" / "Startup";
    auto items = Startup::List();
    const auto* obs = Named(items, "HKCU|StartupFolder|OBS Studio.lnk");
    ASSERT_NE(obs, nullptr);
    EXPECT_FALSE(obs->Enabled);  // its approval value starts with 03
    // For a folder entry the command is the full path of the file in the folder.
    EXPECT_EQ(obs->Command, (user / "OBS Studio.lnk").string());
    EXPECT_EQ(obs->Source, "Carpeta de inicio");
    const auto* health = Named(items, "HKLM|Run|SecurityHealth");
    ASSERT_NE(health, nullptr);
    EXPECT_TRUE(health->Enabled);  // 06: bit 0 clear
    EXPECT_TRUE(health->NeedsAdmin);
    EXPECT_EQ(health->Command, "C:\\WINDOWS\\system32\\SecurityHealthSystray.exe");  // expanded
    // The middle part of the key names the approval sub-key, which is what tells a 32-bit entry
    // ("Run32") from a 64-bit one ("Run").
    const auto* battle = Named(items, "HKLM|Run32|Battle.net");
    ASSERT_NE(battle, nullptr);
    EXPECT_EQ(battle->Source, "Equipo (32 bits)");
    // Holds when no enabled item follows a disabled one, so disabled items end the list.
    EXPECT_TRUE(std::is_partitioned(items.begin(), items.end(), [](const auto& i) { return i.Enabled; }));
    EXPECT_EQ(obs->ToString(),
              "StartupItem { Name = OBS Studio.lnk, Command = " + obs->Command +
                  ", Source = Carpeta de inicio, Hive = HKCU, ApprovedKey = StartupFolder, Enabled = False, "
                  "NeedsAdmin = False, Key = HKCU|StartupFolder|OBS Studio.lnk }");
}

// Enabled items are sorted by name without regard to case, whatever their source; when names tie,
// as with Zeta and zeta, HKCU goes before HKLM. Disabled items follow, so OBS Studio closes the
// list although O sorts before Z.
TEST(Startup, OrderDesktopIniAndSameNamesInBothHives) {
    kz::sim::testing::FreshMachine machine;
    kz::Reg::Set(kz::Hive::CurrentUser, kRun, "Zeta", kz::RegKind::Sz, "z.exe");
    kz::Reg::Set(kz::Hive::LocalMachine, kRun, "zeta", kz::RegKind::Sz, "z2.exe");
    kz::Reg::Set(kz::Hive::CurrentUser, kRun, "", kz::RegKind::Sz, "default value");
    // An ofstream creates a file but not its folders, so the start-up folder has to exist before
    // the writes below.
    kz::Startup::List();  // lays the drive out
    fs::path user = kz::sim::drive::Root('C') / "Users" / "Jugador" / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                    "Start Menu" / "Programs" / "Startup";
    std::ofstream(user / "Desktop.INI") << "x";
    std::ofstream(user / "alpha.lnk") << "x";
    fs::create_directories(user / "folder");
    std::vector<std::string> expected = {
        "HKCU|StartupFolder|alpha.lnk",     "HKLM|Run32|Battle.net", "HKCU|Run|OneDrive",
        "HKLM|Run|SecurityHealth",          "HKCU|Run|Zeta",         "HKLM|Run|zeta",
        "HKCU|StartupFolder|OBS Studio.lnk"};
    std::vector<std::string> keys;  // the seed's other entries left out
    // Filtering keeps the list's own order, and an entry listed twice would show up twice and fail
    // the comparison.
    for (const auto& i : Startup::List())
        if (std::find(expected.begin(), expected.end(), i.Key()) != expected.end()) keys.push_back(i.Key());
    EXPECT_EQ(keys, expected);
}

TEST(Startup, SwitchesThroughTheApprovalValueOnly) {
    kz::sim::testing::FreshMachine machine;
    // With time held still, the moment SetEnabled stamps and the one worked out below are the
    // same.
    kz::ScopedManualClock clock;
    auto items = Startup::List();
    // A copy, because it is still used after other lists have been read.
    const auto battle = *Named(items, "HKLM|Run32|Battle.net");
    const auto runBefore = kz::Reg::Get(kz::Hive::LocalMachine,
                                        "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "Battle.net");
    const auto run64Before = Approval(kz::Hive::LocalMachine, "Run", "Battle.net");
    ASSERT_TRUE(Startup::SetEnabled(battle, false));
    RegBytes off = Approval(kz::Hive::LocalMachine, "Run32", "Battle.net");
    // The value is twelve bytes: a four-byte state, 03 for off, then eight bytes holding when it
    // was switched off.
    RegBytes expected = {0x03, 0, 0, 0};
    // FileTime takes microseconds since 1970, hence the seconds times 1000000.
    std::uint64_t ft = Startup::FileTime(static_cast<std::int64_t>(kz::Clock::UnixSeconds() * 1000000));
    // Lowest byte first. For 1970 itself, 0x019DB1DED53E8000, this would append 00 80 3E D5 DE B1
    // 9D 01.
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<std::uint8_t>(ft >> (8 * i)));
    EXPECT_EQ(off, expected);
    EXPECT_EQ(Approval(kz::Hive::LocalMachine, "Run", "Battle.net"), run64Before);  // never the 64-bit "Run"
    EXPECT_FALSE(Named(Startup::List(), battle.Key())->Enabled);
    ASSERT_TRUE(Startup::SetEnabled(battle, true));
    // Switching on writes state 02 and clears the time, rather than deleting the value.
    EXPECT_EQ(Approval(kz::Hive::LocalMachine, "Run32", "Battle.net"), RegBytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kz::Reg::Get(kz::Hive::LocalMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
                           "Battle.net"),
              runBefore);

    // A missing approval key is created; an HKLM entry without rights fails and changes nothing.
    kz::sim::registry::DeleteKey("HKCU\\" + std::string(Startup::kApprovedRoot) + "Run", kz::sim::RegView::Bit64, true);
    auto onedrive = *Named(Startup::List(), "HKCU|Run|OneDrive");
    EXPECT_TRUE(onedrive.Enabled);  // no approval value: enabled
    // The whole approval key is gone at this point, so the write can succeed only if it creates
    // the key.
    ASSERT_TRUE(Startup::SetEnabled(onedrive, false));
    EXPECT_EQ(Approval(kz::Hive::CurrentUser, "Run", "OneDrive")[0], 0x03);
    machine.Set("/system/is_admin", false);
    // The value was left at 02 by the earlier switch-on, so finding 02 afterwards shows that the
    // refused call wrote nothing.
    EXPECT_FALSE(Startup::SetEnabled(battle, false));
    EXPECT_EQ(Approval(kz::Hive::LocalMachine, "Run32", "Battle.net")[0], 0x02);
}

TEST(Startup, LinksToFilesInAStartupFolderAreListed) {
    kz::sim::testing::FreshMachine machine;
    kz::Startup::List();  // lays the drive out
    fs::path user = kz::sim::drive::Root('C') / "Users" / "Jugador" / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                    "Start Menu" / "Programs" / "Startup";
    const fs::path elsewhere = machine.Folder() / "programas";
    fs::create_directories(elsewhere / "carpeta");
    std::ofstream(elsewhere / "lanzador.exe") << "x";
    fs::create_symlink(elsewhere / "lanzador.exe", user / "lanzador.exe");
    fs::create_symlink(elsewhere / "falta.exe", user / "roto.exe");  // a link whose target is gone is still a file
    // A link to a folder counts as a folder, unlike the two links above, and is not listed.
    fs::create_directory_symlink(elsewhere / "carpeta", user / "carpeta");
    auto items = Startup::List();
    const auto* linked = Named(items, "HKCU|StartupFolder|lanzador.exe");
    ASSERT_NE(linked, nullptr);
    // The command keeps the link's own path, not that of its target.
    EXPECT_EQ(linked->Command, (user / "lanzador.exe").string());
    EXPECT_NE(Named(items, "HKCU|StartupFolder|roto.exe"), nullptr);
    EXPECT_EQ(Named(items, "HKCU|StartupFolder|carpeta"), nullptr);
}

TEST(Startup, TheApprovalValueIsFoundWhateverItsLetterCase) {
    kz::sim::testing::FreshMachine machine;
    const std::string approved = std::string(Startup::kApprovedRoot) + "Run";
    kz::Reg::Set(kz::Hive::CurrentUser, kRun, "Lanzador", kz::RegKind::Sz, "l.exe");
    // Four bytes are enough here: the state is read from the first byte, and the time is not
    // needed for it.
    ASSERT_TRUE(kz::Reg::SetBinary(kz::Hive::CurrentUser, approved, "LANZADOR", RegBytes{0x03, 0, 0, 0}));
    auto item = *Named(Startup::List(), "HKCU|Run|Lanzador");
    EXPECT_FALSE(item.Enabled);  // the switch spelled otherwise is still its switch
    // Starting from off, the item is switched both ways. If reading and writing settled on
    // different spellings, the list would go on showing the old state after one of the two.
    ASSERT_TRUE(Startup::SetEnabled(item, true));
    EXPECT_TRUE(Named(Startup::List(), "HKCU|Run|Lanzador")->Enabled);
    ASSERT_TRUE(Startup::SetEnabled(item, false));
    EXPECT_FALSE(Named(Startup::List(), "HKCU|Run|Lanzador")->Enabled);  // turning it off sticks
    // The Run value itself is untouched.
    EXPECT_EQ(kz::Reg::Get(kz::Hive::CurrentUser, kRun, "Lanzador"), kz::RegValue(std::string("l.exe")));
}

TEST(Startup, ReadingRuleAndApprovalBytes) {
    // Only a non-empty binary value whose first byte has bit 0 set means disabled: 03 and 01 are
    // odd, 02 and 06 even. Empty bytes, text and numbers count as enabled, even when they read as
    // 3.
    const std::pair<kz::RegValue, bool> cases[] = {{RegBytes{0x03, 0, 0, 0}, false},
                                                   {RegBytes{0x01}, false},
                                                   {RegBytes{0x02}, true},
                                                   {RegBytes{0x06, 1}, true},
                                                   {RegBytes{}, true},
                                                   {kz::RegValue(std::string("03")), true},
                                                   {kz::RegValue(std::int64_t{3}), true}};
    for (const auto& [value, enabled] : cases) EXPECT_EQ(Startup::IsEnabled(&value), enabled);
    // A null pointer stands for an entry with no approval value.
    EXPECT_TRUE(Startup::IsEnabled(nullptr));
    // FILETIME counts 100-nanosecond steps from 1601, and 1970 lies 11644473600 seconds later;
    // times 10000000 that gives this number.
    EXPECT_EQ(Startup::FileTime(0), 116444736000000000ULL);
    kz::StartupItem bad;
    bad.Name = "x";
    bad.Hive = "HKCU";
    // The approval key becomes part of a registry path, so a name that climbs out of the approval
    // root is refused before anything is written.
    bad.ApprovedKey = "..\\..\\Run";
    EXPECT_FALSE(Startup::SetEnabled(bad, false));
}

}  // namespace
