/*
 * Checks how state updates behave on Windows while another handle locks the file, and which named
 * mutex is held during an update. The fixture stores one known key before each test, so a skipped
 * update and one that loses data both show in the file.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/platform/cross_process_lock.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Another program holding the state file open without sharing it.
HANDLE HoldExclusively(const fs::path& p) {
    // Share mode 0 makes any other open of the file fail until this handle is closed.
    return CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

class StateWinTest : public testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(Paths::StateFile(), ec);
        ASSERT_TRUE(JsonFile::Save(Paths::StateFile(), JsonValue{{"stored", true}}, JsonFile::Indented));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Paths::StateFile(), ec);
    }
};

TEST_F(StateWinTest, AFileHeldByAnotherProgramSkipsTheUpdate) {
    HANDLE h = HoldExclusively(Paths::StateFile());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    bool called = false;
    State::Update([&](JsonValue& doc) {
        called = true;
        doc["added"] = true;
    });
    // Closed before the checks, since the direct load below could not open the file either.
    CloseHandle(h);
    EXPECT_FALSE(called);
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"stored", true}}));
}

TEST_F(StateWinTest, AFileReleasedWithinTheRetriesIsUpdated) {
    HANDLE h = HoldExclusively(Paths::StateFile());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Closes the handle from a second thread because Update keeps this one busy with its retries.
    std::thread release([h] {
        std::this_thread::sleep_for(300ms);
        CloseHandle(h);
    });
    State::Update([](JsonValue& doc) { doc["added"] = true; });
    release.join();
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"stored", true}, {"added", true}}));
}

// What another process sees: the named mutex is held while an update runs.
DWORD WaitOnStateMutexFromAnotherThread() {
    // Appends to the file name itself, where /= would add a path component.
    fs::path lockFile = Paths::StateFile();
    lockFile += ".lock";
    const std::string name = CrossProcessLock::MutexName(lockFile);
    const std::wstring wide(name.begin(), name.end());  // the name is ASCII
    DWORD result = WAIT_FAILED;
    // A mutex belongs to a thread, and its owner can take it again at once. Probing from the
    // updating thread would therefore succeed and prove nothing.
    std::thread other([&] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
        if (!m) return;
        // A zero timeout returns immediately: WAIT_TIMEOUT means another thread owns it.
        result = WaitForSingleObject(m, 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(m);
        CloseHandle(m);
    });
    other.join();
    return result;
}

TEST_F(StateWinTest, AnUpdateHoldsTheNamedMutexOfTheStateFile) {
    DWORD during = WAIT_FAILED;
    State::Update([&](JsonValue&) { during = WaitOnStateMutexFromAnotherThread(); });
    EXPECT_EQ(during, static_cast<DWORD>(WAIT_TIMEOUT));
    // Opening by name succeeds only while some handle to the mutex exists, so it must outlive the
    // update but be free.
    EXPECT_EQ(WaitOnStateMutexFromAnotherThread(), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace kz
