// The cleaner on real folders of a sandbox, with the simulated machine's
// environment pointing into it. A canary folder outside every cleaned folder
// must survive every clean.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/platform/culture.h"
#include "core/platform/environment.h"
#include "core/platform/known_folders.h"
#include "core/storage/paths.h"
#include "core/tools/cleaner.h"
#include "core/tools/maintenance.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace Cleaner = kz::Cleaner;

// Builds real file trees in temporary folders, points the simulated machine's variables at them,
// and compares what the cleaner reports with what is left on disk. CleanerOnDisk gives its tests a
// Temp folder and the canary, while FinderFolders gives a user profile to the searches for large
// and duplicate files. Variables have to be set before Measure, Clean or Paths is called, because
// the folders follow the environment of that moment. A refused folder yields an empty result, as
// an empty folder would, so several tests also look for the reason in the log. Tests that need
// another mount view or user identity take it on a separate thread, leaving the main one
// unchanged.
void Write(const fs::path& p, std::size_t size, char fill = 'x') {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

// Reads the whole log anew on each call, so a search can also match a line written by an earlier
// clean.
std::string LogText() {
    return kz::test::ReadBytes(kz::Paths::LogFile());
}

// The canary lies beside work, not below it, so a clean of Temp can reach it only through the
// links and mounts that the tests add.
class CleanerOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = sandbox_.path() / "work" / "Temp";
        canary_ = sandbox_.path() / "canary";
        fs::create_directories(temp_);
        Write(canary_ / "keep.txt", 100);
        Write(canary_ / "deep" / "keep2.txt", 200);
        SetTemp(temp_.string());
    }
    // The user_temp target takes its folders from both variables. Setting one alone would leave
    // the other's folder in the measurement and in the clean.
    void SetTemp(const std::string& value) {
        machine_.Set("/environment/TEMP", value);
        machine_.Set("/environment/TMP", value);
    }
    void ExpectCanaryWhole() {
        EXPECT_TRUE(fs::exists(canary_ / "keep.txt"));
        EXPECT_TRUE(fs::exists(canary_ / "deep" / "keep2.txt"));
    }
    // The id must be one that Find knows, since its result is dereferenced at once.
    const kz::CleanTarget& Target(const char* id) { return *Cleaner::Find(id); }

    kz::sim::testing::FreshMachine machine_;
    kz::test::TempDir sandbox_;
    fs::path temp_, canary_;
};

TEST_F(CleanerOnDisk, EmptiesTheFolderAndRemovesLinksWithoutFollowingThem) {
    Write(temp_ / "a.log", 1000);
    Write(temp_ / ".hidden", 10);
    Write(temp_ / "sub" / "b.tmp", 500);
    fs::create_directory_symlink(canary_, temp_ / "link_to_canary");
    fs::create_directory_symlink(canary_, temp_ / "sub" / "nested_link");
    fs::create_symlink(canary_ / "keep.txt", temp_ / "file_link");
    fs::create_directory_symlink(temp_, temp_ / "sub" / "loop");

    // 1000 + 10 + 500 bytes in three files. The four links add neither bytes nor files; following
    // them would bring in the canary's files and, through loop, the same folder again and again.
    EXPECT_EQ(Cleaner::Measure(Target("user_temp")), (kz::FolderSize{1510, 3}));
    // The log line is written with the decimal mark of the current culture, so the "0,0" expected
    // below needs a culture with a comma. 1510 bytes round to 0,0 MB.
    kz::ScopedCulture culture("es-ES");
    EXPECT_EQ(Cleaner::Clean(Target("user_temp")), (kz::CleanResult{1510, 0}));
    ExpectCanaryWhole();
    // Only the contents go. Programs expect their temporary folder to exist, so the root itself
    // has to survive.
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_TRUE(fs::is_empty(temp_));
    EXPECT_NE(LogText().find("Limpieza user_temp: 0,0 MB liberados, 0 en uso"), std::string::npos);
}

TEST_F(CleanerOnDisk, TempAndTmpInOtherLetterCaseAreOneFolder) {
    Write(temp_ / "a.log", 1000);
    machine_.Set("/environment/TMP", temp_.string());
    EXPECT_EQ(Target("user_temp").Paths(), std::vector<std::string>{temp_.string()});
    machine_.Set("/environment/TMP", (sandbox_.path() / "work" / "TEMP").string());
    EXPECT_EQ(Target("user_temp").Paths().size(), 1u);  // equal ignoring case: left out
    // If the folder were listed twice, the single file would be measured as 2000 bytes in 2 files.
    EXPECT_EQ(Cleaner::Measure(Target("user_temp")), (kz::FolderSize{1000, 1}));
}

TEST_F(CleanerOnDisk, ARootThatIsALinkIsSkipped) {
    fs::create_directory_symlink(canary_, sandbox_.path() / "work" / "linked_temp");
    SetTemp((sandbox_.path() / "work" / "linked_temp").string());
    EXPECT_EQ(Cleaner::Measure(Target("user_temp")), (kz::FolderSize{}));
    EXPECT_EQ(Cleaner::Clean(Target("user_temp")), (kz::CleanResult{}));
    ExpectCanaryWhole();
    // The empty results above would look the same for a folder with nothing in it; the log text is
    // what shows that the link was recognised.
    EXPECT_NE(LogText().find("es un enlace"), std::string::npos);
}

TEST_F(CleanerOnDisk, AFolderReachedThroughALinkAboveItIsCheckedWhereItReallyIs) {
    // A link above the root is allowed when the real folder passes the checks...
    fs::create_directories(sandbox_.path() / "real" / "D3DSCache");
    Write(sandbox_.path() / "real" / "D3DSCache" / "x.bin", 10);
    fs::create_directory_symlink(sandbox_.path() / "real", sandbox_.path() / "work" / "via");
    machine_.Set("/environment/LOCALAPPDATA", (sandbox_.path() / "work" / "via").string());
    EXPECT_EQ(Cleaner::Clean(Target("dx_cache")), (kz::CleanResult{10, 0}));
    // ...and refused when the real folder is a protected one (here the home
    // that holds the whole sandbox), however harmless its spelling looks.
    const fs::path home = kz::Paths::Home();
    // The link leads to the parent of the home, so work/up/ plus the home's own name is the home
    // under another spelling. The last part of that path is a real folder, so the check for a root
    // that is itself a link does not catch it; only resolving the whole path does.
    fs::create_directory_symlink(home.parent_path(), sandbox_.path() / "work" / "up");
    SetTemp((sandbox_.path() / "work" / "up" / home.filename()).string());
    EXPECT_EQ(Cleaner::Clean(Target("user_temp")), (kz::CleanResult{}));
    EXPECT_TRUE(fs::exists(kz::Paths::StateFile().parent_path()));
    ExpectCanaryWhole();
    EXPECT_NE(LogText().find("su ruta real"), std::string::npos);
}

TEST_F(CleanerOnDisk, DangerousTempValuesCleanNothing) {
    Write(temp_ / "a.log", 1000);
    const std::string profile = "C:\\Users\\Jugador";  // the simulated profile, mapped to its folder
    // Relative values would resolve against the folder the tests run in, and "/" or "/tmp" would
    // reach far beyond the sandbox. The last value carries its length so that the null and the y
    // after it stay in the string; cut at the null it would read "/tmp/x".
    const std::string cases[] = {"/",
                                 profile,
                                 ".",
                                 "\\\\server\\share\\Temp",
                                 "Temp",
                                 "C:Temp",
                                 "\\Temp",
                                 "\\\\?\\C:\\Temp",
                                 (sandbox_.path()).string().substr(0, 4),
                                 "/tmp",
                                 std::string("/tmp/x\0y", 8)};
    for (const auto& value : cases) {
        SetTemp(value);
        EXPECT_EQ(Cleaner::Measure(Target("user_temp")), (kz::FolderSize{})) << value;
        EXPECT_EQ(Cleaner::Clean(Target("user_temp")), (kz::CleanResult{})) << value;
    }
    // The program's own folders and the test's home are refused too.
    SetTemp(kz::Paths::ToUtf8(kz::Paths::Home()));
    EXPECT_EQ(Cleaner::Clean(Target("user_temp")), (kz::CleanResult{}));
    ExpectCanaryWhole();
    // The loop moved TEMP away from temp_, so this file also shows that no refused value fell back
    // to an earlier folder.
    EXPECT_TRUE(fs::exists(temp_ / "a.log"));
    EXPECT_TRUE(fs::exists(kz::Paths::StateFile().parent_path()));
    EXPECT_NE(LogText().find("no es una ruta local absoluta"), std::string::npos);
}

TEST_F(CleanerOnDisk, VariableFoldersInsideSystemOrUserFoldersAreRefused) {
    struct Case {
        const char* variable;
        const char* value;  // a path of the simulated machine
        const char* target;
        const char* inside;  // where the target's folder then is, below `value`
    };
    const Case cases[] = {
        {"TEMP", "C:\\WINDOWS\\System32\\drivers", "user_temp", ""},
        {"TEMP", "C:\\Program Files\\Juego", "user_temp", ""},
        {"TEMP", "C:\\ProgramData\\Juego", "user_temp", ""},
        {"TEMP", "C:\\Users\\Otro\\AppData\\Local\\Temp", "user_temp", ""},
        {"TEMP", "C:\\Users\\Jugador\\Documents\\Partidas", "user_temp", ""},
        {"TEMP", "C:\\Users\\Jugador\\Desktop\\Notas", "user_temp", ""},
        {"LOCALAPPDATA", "C:\\Program Files\\Juego", "dx_cache", "D3DSCache"},
        {"APPDATA", "C:\\Users\\Jugador\\Music", "discord_cache", "discord/Cache"},
    };
    for (const auto& c : cases) {
        machine_.Set(std::string("/environment/") + c.variable, c.value);
        if (std::string(c.variable) == "TEMP") machine_.Set("/environment/TMP", c.value);
        // Turns the simulated machine's path into the real folder behind it, where the test can
        // write. The log is compared with this real path, not with the text in value.
        fs::path folder = kz::Environment::Folder(c.variable);
        // Appending an empty path would add a trailing separator, and the folder would then no
        // longer match the text in the log.
        if (*c.inside) folder /= c.inside;
        // With a file in place, a zero result can only mean refusal, not an empty folder.
        Write(folder / "precious.dat", 64);
        EXPECT_EQ(Cleaner::Measure(Target(c.target)), (kz::FolderSize{})) << c.value;
        EXPECT_EQ(Cleaner::Clean(Target(c.target)), (kz::CleanResult{})) << c.value;
        EXPECT_TRUE(fs::exists(folder / "precious.dat")) << c.value;
        EXPECT_NE(LogText().find("Limpieza " + std::string(c.target) + ": se omite " + folder.string()),
                  std::string::npos)
            << c.value;
    }
    // The user's own temporary folder below the profile still cleans.
    SetTemp("C:\\Users\\Jugador\\AppData\\Local\\Temp");
    // No file is written here by the test, so it relies on those the simulated machine already
    // holds and asks only for more than zero.
    EXPECT_GT(Cleaner::Clean(Target("user_temp")).Freed, 0);
}

TEST_F(CleanerOnDisk, WindowsTargetsUseTheSystemsWindowsFolder) {
    // Taken before SystemRoot is changed further down, so it keeps naming the original folder. An
    // empty path would make the folders below relative to the working folder, hence the assertion.
    const fs::path windows = kz::KnownFolders::Windows();
    ASSERT_FALSE(windows.empty());
    struct Case {
        const char* target;
        fs::path folder;
    };
    const Case cases[] = {
        {"windows_temp", windows / "Temp"},
        {"crash_dumps", windows / "Minidump"},
        {"update_cache", windows / "SoftwareDistribution" / "Download"},
        {"delivery_cache", windows / "SoftwareDistribution" / "DeliveryOptimization" / "Cache"},
    };
    for (const auto& c : cases) {
        Write(c.folder / "old.bin", 1000);
        // At least 1000, not exactly: the simulated machine may have files of its own in these
        // folders.
        EXPECT_GE(Cleaner::Clean(Target(c.target)).Freed, 1000) << c.target;
        EXPECT_FALSE(fs::exists(c.folder / "old.bin")) << c.target;
        EXPECT_TRUE(fs::is_directory(c.folder)) << c.target;
    }
    // %SystemRoot% moved elsewhere: neither folder is touched.
    const fs::path elsewhere = sandbox_.path() / "OtroWindows";
    Write(elsewhere / "Temp" / "x.bin", 10);
    Write(windows / "Temp" / "y.bin", 10);
    // From here the variable and the system's own Windows folder disagree. The targets are then
    // refused outright; neither of the two is preferred over the other.
    machine_.Set("/environment/SystemRoot", elsewhere.string());
    for (const auto& c : cases) EXPECT_EQ(Cleaner::Clean(Target(c.target)), (kz::CleanResult{})) << c.target;
    EXPECT_TRUE(fs::exists(elsewhere / "Temp" / "x.bin"));
    EXPECT_TRUE(fs::exists(windows / "Temp" / "y.bin"));
    // The skipped path in the log is the one below the system's folder, not the one the variable
    // now names.
    EXPECT_NE(LogText().find("Limpieza windows_temp: se omite " + (windows / "Temp").string()), std::string::npos);
    EXPECT_NE(LogText().find("no es la carpeta de Windows"), std::string::npos);
}

TEST_F(CleanerOnDisk, ABindMountInsideTheFolderIsNotEntered) {
    Write(temp_ / "a.log", 1000);
    fs::create_directories(temp_ / "bound");
    // Failures are carried out in this text because GTEST_SKIP inside the lambda would only return
    // from the lambda, and the checks after the join would still run.
    std::string skip;
    kz::FolderSize measured;
    kz::CleanResult cleaned;
    // The mount lives in a mount namespace of this thread alone.
    std::thread t([&] {
        // Unsharing alone is not enough: where mounts are shared, a bind mount made here would
        // still propagate to the other namespace. Marking the tree private, recursively from the
        // root, stops that.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            skip = "no private mount namespace can be made here (needs CAP_SYS_ADMIN)";
            return;
        }
        if (mount(canary_.c_str(), (temp_ / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            skip = "the bind mount was refused";
            return;
        }
        // Both calls have to be made on this thread, as the main thread sees bound as a plain
        // empty folder.
        measured = Cleaner::Measure(Target("user_temp"));
        cleaned = Cleaner::Clean(Target("user_temp"));
        umount2((temp_ / "bound").c_str(), MNT_DETACH);
    });
    t.join();
    if (!skip.empty()) GTEST_SKIP() << skip;
    // Only a.log is counted; the 300 bytes of the canary visible through the mount are not.
    EXPECT_EQ(measured, (kz::FolderSize{1000, 1}));
    EXPECT_EQ(cleaned, (kz::CleanResult{1000, 1}));  // the mount point stays, in use
    ExpectCanaryWhole();
}

TEST(CleanerProtected, TheAccountsRealHomeFoldersStayProtectedWithHomeMoved) {
    kz::sim::testing::FreshMachine machine;
    // The account database gives the home without looking at HOME, so it still names the real one
    // when the tests have moved HOME.
    const passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    const fs::path real = pw->pw_dir;
    // With both homes equal the checks below would pass without proving that the account's own
    // home is guarded.
    ASSERT_NE(real, fs::path(std::getenv("HOME")));  // the tests run with a home of their own
    const auto guarded = Cleaner::detail::ProtectedFolders();
    // Only the decision is asked for and nothing is cleaned, so no file in the real home is at
    // risk and the folders need not exist.
    for (const char* name : {".config", ".local/share", ".cache", "Documents"})
        EXPECT_FALSE(kz::CleanPaths::MayClean((real / name).string(), {}, guarded, kz::PathStyle::Posix)) << name;
}

TEST_F(CleanerOnDisk, UnsetVariableMeasuresAndCleansNothing) {
    machine_.Set("/environment/LOCALAPPDATA", "");
    // The unset variable must give an empty path, not a bare "D3DSCache", which would be a folder
    // relative to the working folder.
    EXPECT_EQ(Target("dx_cache").Paths(), std::vector<std::string>{""});
    EXPECT_EQ(Cleaner::Measure(Target("dx_cache")), (kz::FolderSize{}));
    EXPECT_EQ(Cleaner::Clean(Target("dx_cache")), (kz::CleanResult{}));
}

// Runs `fn` with the file-system rights of an ordinary user: as root the
// permission bits below would not stop anything, so this thread alone takes
// the "nobody" identity for the call (the raw call changes one thread only).
void AsOrdinaryUser(const std::function<void()>& fn) {
    if (geteuid() != 0) return fn();
    std::thread t([&] {
        // Only the effective id changes; -1 leaves the real and saved ids at 0, and that is what
        // permits the switch back after the call. If the switch fails, the assertion leaves the
        // lambda before fn can run with root's rights.
        ASSERT_EQ(syscall(SYS_setresuid, -1, 65534, -1), 0);
        fn();
        syscall(SYS_setresuid, -1, 0, -1);
    });
    t.join();
}

TEST(CleanerRights, LockedAndUnreadableEntriesStayAndCountAsInUse) {
    kz::sim::testing::FreshMachine machine;
    // A sandbox everyone may walk through, since the clean runs as another user.
    char pattern[] = "/tmp/kz-cleaner-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable array.
    // The folder is created with access for its owner alone, hence the chmod on box below.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path box = pattern, temp = box / "work" / "Temp";
    fs::create_directories(temp);
    Write(temp / "a.bin", 1000);
    Write(temp / "locked" / "held.bin", 500);
    Write(temp / "partial" / "free.bin", 300);
    Write(temp / "partial" / "stuck" / "stuck.bin", 200);
    Write(temp / "unreadable" / "x.bin", 100);
    const bool root = geteuid() == 0;
    for (const auto& p : {box, box / "work"}) chmod(p.c_str(), 0755);
    if (root) {
        // As root, the other user is given temp and partial but not locked or stuck. Deleting a
        // file needs write permission on the folder that holds it, so held.bin and stuck.bin stay
        // out of reach. The other branch gets the same effect for an ordinary user by taking
        // permission bits away.
        for (const auto& p : {temp, temp / "partial"}) ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
        chmod((temp / "unreadable").c_str(), 0700);
    } else {
        chmod((temp / "locked").c_str(), 0555);
        chmod((temp / "partial" / "stuck").c_str(), 0555);
        chmod((temp / "unreadable").c_str(), 0000);
    }
    machine.Set("/environment/TEMP", temp.string());
    machine.Set("/environment/TMP", temp.string());
    const auto& target = *Cleaner::Find("user_temp");
    kz::FolderSize measured;
    kz::CleanResult cleaned;
    AsOrdinaryUser([&] {
        measured = Cleaner::Measure(target);
        cleaned = Cleaner::Clean(target);
    });
    // Gives access back before the checks: without it exists could not look into unreadable, and
    // remove_all would fail on the locked folders.
    for (const auto& p : {temp / "locked", temp / "partial" / "stuck", temp / "unreadable"}) chmod(p.c_str(), 0755);
    // 1000 + 500 + 300 + 200 bytes in four files; the 100 bytes of x.bin are never seen.
    EXPECT_EQ(measured, (kz::FolderSize{2000, 4}));  // the unreadable folder counts as empty
    // 1000 + 300 bytes were freed. The 3 matches one for each blocked place: locked, stuck and
    // unreadable. The folder partial also stays, because stuck is inside it, but adds nothing to
    // the count.
    EXPECT_EQ(cleaned, (kz::CleanResult{1300, 3}));  // a.bin and free.bin went
    EXPECT_FALSE(fs::exists(temp / "a.bin"));
    EXPECT_TRUE(fs::exists(temp / "locked" / "held.bin"));
    EXPECT_FALSE(fs::exists(temp / "partial" / "free.bin"));
    EXPECT_TRUE(fs::exists(temp / "partial" / "stuck" / "stuck.bin"));
    EXPECT_TRUE(fs::exists(temp / "unreadable" / "x.bin"));
    fs::remove_all(box);
}

TEST_F(CleanerOnDisk, BrowserFirefoxAndEpicFoldersAreFoundWithoutFollowingLinks) {
    fs::path local = sandbox_.path() / "Local";
    machine_.Set("/environment/LOCALAPPDATA", local.string());
    fs::path data = local / "Google" / "Chrome" / "User Data";
    Write(data / "Default" / "Cache" / "Cache_Data" / "f_0001", 4000);
    Write(data / "Default" / "Code Cache" / "js" / "x", 1000);
    Write(data / "Profile 1" / "Service Worker" / "CacheStorage" / "GPUCache" / "y", 10);
    Write(data / "a" / "b" / "c" / "d" / "GPUCache" / "z", 10);  // five levels down: not searched
    Write(data / "Default" / "Preferences", 50);
    fs::create_directory_symlink(canary_, data / "Linked");
    // Named like a browser cache on purpose: a search that followed Linked would return it as a
    // fourth path and the clean would delete precious.
    fs::create_directories(canary_ / "Cache");
    Write(canary_ / "Cache" / "precious", 7);
    auto paths = Cleaner::detail::BrowserCaches(data.string());
    // Cache and Code Cache under Default, and the GPUCache four levels down under Profile 1, the
    // deepest found here.
    EXPECT_EQ(paths.size(), 3u);
    // 4000 + 1000 + 10 bytes; Preferences and the file five levels down are left out.
    EXPECT_EQ(Cleaner::Measure(Target("chrome")), (kz::FolderSize{5010, 3}));
    EXPECT_EQ(Cleaner::Clean(Target("chrome")), (kz::CleanResult{5010, 0}));
    EXPECT_TRUE(fs::exists(data / "Default" / "Preferences"));
    EXPECT_TRUE(fs::is_directory(data / "Default" / "Cache"));
    EXPECT_TRUE(fs::exists(canary_ / "Cache" / "precious"));

    fs::path profiles = local / "Mozilla" / "Firefox" / "Profiles";
    Write(profiles / "abc.default" / "cache2" / "entries" / "e1", 300);
    // A profile without cache2 must add no path to the list, not even one to a missing folder.
    fs::create_directories(profiles / "nocache.default");
    EXPECT_EQ(Target("firefox").Paths(), std::vector<std::string>{(profiles / "abc.default" / "cache2").string()});
    EXPECT_EQ(Cleaner::Clean(Target("firefox")), (kz::CleanResult{300, 0}));

    fs::path saved = local / "EpicGamesLauncher" / "Saved";
    Write(saved / "webcache" / "a", 1);
    Write(saved / "WebCache_4430" / "b", 2);
    Write(saved / "Logs" / "c", 4);
    // 1 + 2 bytes: both webcache spellings count, whatever their case or suffix, and Logs does
    // not. Sizes of 1, 2 and 4 give each combination its own sum, so a wrong choice of folders
    // would show.
    EXPECT_EQ(Cleaner::Measure(Target("epic_web")), (kz::FolderSize{3, 2}));
    ExpectCanaryWhole();
}

// The searches start from folders below USERPROFILE, so pointing that variable into the sandbox
// keeps them away from real files.
class FinderFolders : public ::testing::Test {
protected:
    void SetUp() override {
        profile_ = sandbox_.path() / "Users" / "Ana";
        machine_.Set("/environment/USERPROFILE", profile_.string());
    }
    kz::sim::testing::FreshMachine machine_;
    kz::test::TempDir sandbox_;
    fs::path profile_;
};

TEST_F(FinderFolders, LargeFilesLeaveOutNodeModulesAndLinks) {
    Write(profile_ / "Downloads" / "big.iso", 3 * 1024 * 1024);
    Write(profile_ / "Videos" / "exact.mkv", 2 * 1024 * 1024);
    Write(profile_ / "Documents" / "small.txt", 2 * 1024 * 1024 - 1);
    Write(profile_ / "Desktop" / "proj" / "Node_Modules" / "huge.bin", 4 * 1024 * 1024);
    fs::create_directories(sandbox_.path() / "elsewhere");
    Write(sandbox_.path() / "elsewhere" / "outside.bin", 5 * 1024 * 1024);
    fs::create_directory_symlink(sandbox_.path() / "elsewhere", profile_ / "Downloads" / "link");
    // The first argument is a size in MiB and is inclusive: exact.mkv, at 2 MiB, is found and
    // small.txt, one byte shorter, is not. Node_Modules is left out in spite of its capitals. The
    // second argument limits the number of results.
    auto found = Cleaner::LargeFiles(2, 30);
    ASSERT_EQ(found.size(), 2u);
    // The largest comes first. Had the link been followed, outside.bin with its 5 MiB would stand
    // here.
    EXPECT_EQ(found[0], (kz::LargeFile{(profile_ / "Downloads" / "big.iso").string(), 3 * 1024 * 1024}));
    EXPECT_EQ(found[1].Path, (profile_ / "Videos" / "exact.mkv").string());
    EXPECT_EQ(Cleaner::LargeFiles(2, 1).size(), 1u);
}

TEST_F(FinderFolders, DuplicatesByContentSortedByWaste) {
    const std::size_t mib = 1024 * 1024;
    Write(profile_ / "Downloads" / "a.bin", mib, 'a');
    Write(profile_ / "Desktop" / "a copy.bin", mib, 'a');
    Write(profile_ / "Desktop" / "other.bin", mib, 'b');
    Write(profile_ / "Downloads" / "small1", 100 * 1024, 's');
    Write(profile_ / "Downloads" / "small2", 100 * 1024, 's');
    for (const char* n : {"t1", "t2", "t3"}) Write(profile_ / "Downloads" / "three" / n, 10 * mib, 't');
    for (const char* n : {"f1", "f2"}) Write(profile_ / "Desktop" / "two" / n, 15 * mib, 'f');
    // The minimum is in KiB, so the two files of 100 KiB are ignored. The file other.bin has the
    // size of a.bin but different bytes, so it joins no group.
    auto groups = Cleaner::Duplicates(512, 40);
    ASSERT_EQ(groups.size(), 3u);
    // Waste is the size times the copies beyond the first: 2 x 10 MiB = 20 for the three files, 1
    // x 15 = 15 for the two, 1 for the last pair. So the 10 MiB group comes before the 15 MiB one,
    // although both take 30 MiB in total.
    EXPECT_EQ(groups[0].Size, static_cast<std::int64_t>(10 * mib));
    EXPECT_EQ(groups[0].Paths.size(), 3u);
    EXPECT_EQ(groups[1].Size, static_cast<std::int64_t>(15 * mib));
    // Downloads is listed before Desktop, so paths keep the order in which the folders are
    // searched, not alphabetical order.
    EXPECT_EQ(groups[2], (kz::DuplicateGroup{static_cast<std::int64_t>(mib),
                                             {(profile_ / "Downloads" / "a.bin").string(),
                                              (profile_ / "Desktop" / "a copy.bin").string()}}));
    EXPECT_EQ(Cleaner::Duplicates(512, 1).size(), 1u);
}

TEST_F(FinderFolders, AProfileFolderThatIsALinkIsSearchedWhereItLeads) {
    const std::size_t mib = 1024 * 1024;
    const fs::path other = sandbox_.path() / "OtraUnidad" / "Descargas";
    Write(other / "big.iso", 3 * mib, 'a');
    Write(other / "sub" / "copy.bin", mib, 'c');
    Write(profile_ / "Desktop" / "copy.bin", mib, 'c');
    fs::create_directories(sandbox_.path() / "fuera");
    Write(sandbox_.path() / "fuera" / "outside.iso", 5 * mib);
    fs::create_directory_symlink(sandbox_.path() / "fuera", other / "link");  // below it, links stay unfollowed
    fs::create_directories(profile_);
    fs::create_directory_symlink(other, profile_ / "Downloads");
    auto found = Cleaner::LargeFiles(2, 30);
    ASSERT_EQ(found.size(), 1u);
    // The path is reported through the profile's Downloads, as the user knows it, not through the
    // folder the link leads to.
    EXPECT_EQ(found[0],
              (kz::LargeFile{(profile_ / "Downloads" / "big.iso").string(), static_cast<std::int64_t>(3 * mib)}));
    auto groups = Cleaner::Duplicates(512, 40);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].Paths, (std::vector<std::string>{(profile_ / "Downloads" / "sub" / "copy.bin").string(),
                                                         (profile_ / "Desktop" / "copy.bin").string()}));
    // A copy directly in the linked folder is read there too.
    Write(other / "top.bin", mib, 'c');
    EXPECT_EQ(Cleaner::Duplicates(512, 40)[0].Paths.size(), 3u);
}

TEST(CleanerCommands, FlushDnsAndRecycleBinReachTheMachine) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_TRUE(Cleaner::FlushDns());
    // A true result alone would not show that the command had an effect, so the machine's state is
    // read back after each call.
    EXPECT_TRUE(machine.Get("/dns_cache").empty());
    EXPECT_TRUE(Cleaner::EmptyRecycleBin());
    EXPECT_EQ(machine.Get("/recycle_bin/items"), 0);
}

}  // namespace
