// The cross-process lock of the shared files: a save never goes ahead
// without it, and a lock file another copy of the user made still opens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/platform/cross_process_lock.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool LogHas(std::string_view text) {
    return test::ReadBytes(Paths::LogFile()).find(text) != std::string::npos;
}

TEST(SharedFileLock, ALockThatCannotBeOpenedFailsTheSaveAndKeepsTheFile) {
    test::TempDir dir;
    const fs::path file = dir.path() / "perfiles.json";
    ASSERT_TRUE(JsonFile::Save(file, JsonValue{{"a", 1}}, JsonFile::Indented));
    const std::string before = test::ReadBytes(file);
    fs::remove(JsonFile::LockPath(file));
    fs::create_directories(JsonFile::LockPath(file));  // a folder cannot be opened for writing

    EXPECT_FALSE(JsonFile::Save(file, JsonValue{{"a", 2}}, JsonFile::Indented));
    EXPECT_EQ(test::ReadBytes(file), before);
    EXPECT_TRUE(LogHas("Archivo perfiles.json: no se pudo crear ni abrir su bloqueo entre procesos; no se guardó"));
}

// Each test runs in a process of its own: the state's lock is first opened
// here, with a folder in its place.
TEST(SharedFileLock, TheStateDocumentIsNotWrittenWithoutItsLock) {
    std::error_code ec;
    fs::remove_all(Paths::StateFile(), ec);
    ASSERT_TRUE(JsonFile::Save(Paths::StateFile(), JsonValue{{"kept", true}}, JsonFile::Indented));
    const std::string before = test::ReadBytes(Paths::StateFile());
    const fs::path lock = JsonFile::LockPath(Paths::StateFile());
    fs::remove(lock, ec);
    fs::create_directories(lock);

    EXPECT_FALSE(State::Update([](JsonValue& doc) { doc["added"] = true; }));
    EXPECT_FALSE(State::Save(JsonValue{{"replaced", true}}));
    EXPECT_EQ(test::ReadBytes(Paths::StateFile()), before);
    EXPECT_EQ(State::Load(), (JsonValue{{"kept", true}}));  // reading goes on without it

    fs::remove_all(lock, ec);
    EXPECT_TRUE(State::Update([](JsonValue& doc) { doc["added"] = true; }));
    fs::remove_all(Paths::StateFile(), ec);
}

// The lock file of a copy that ran as another identity of the user (root on
// Linux, with the umask's 0644) is read-only to this one: the lock still
// works, since flock needs no write access.
TEST(SharedFileLock, ALockFileThisUserMayOnlyReadStillLocks) {
    char pattern[] = "/tmp/kz-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    ::chmod(folder.c_str(), 0755);
    const fs::path file = folder / "estado.json.lock";
    test::WriteBytes(file, "");
    ::chmod(file.c_str(), 0444);

    CrossProcessLock lock(file);  // made before the fork: the child only opens and locks
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As root, the child becomes "nobody", for whom the file is read-only.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        ::_exit(lock.Acquire(1s) ? 0 : (lock.LastFailure() == CrossProcessLock::Failure::AccessDenied ? 1 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::error_code ec;
    fs::remove_all(folder, ec);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "the child could not become another user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kz
