/*
 * Checks the exact bytes the log leaves on disk: the byte-order mark, the time stamps, the line
 * ends and what happens when several threads write at once. The fixture removes the log around
 * each test, since the mark is written only when the file is created. Tests that compare stamps
 * replace the clock with a manual one, so the expected text is fixed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/platform/clock.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

std::string LogBytes() {
    return test::ReadBytes(Paths::LogFile());
}

const std::string kBom = "\xEF\xBB\xBF";

// 2024-03-05 07:08:09 UTC; the manual clock adds its fixed offset.
Clock::WallTime At(int hoursOffset = 0) {
    // The 987 milliseconds prove that fractions are cut off, not rounded: the stamps must still
    // end in 09.
    return Clock::WallTime{sys_days{year{2024} / 3 / 5}.time_since_epoch() + hours(7 + hoursOffset) + minutes(8) +
                           seconds(9) + milliseconds(987)};
}

class LogTest : public testing::Test {
protected:
    // The error code overload keeps an absent log from throwing, which is the usual case before
    // the first write.
    void SetUp() override {
        std::error_code ec;
        fs::remove(Paths::LogFile(), ec);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(LogTest, LinesHaveFixedWidthStampsBomOnlyAtCreationAndLf) {
    ScopedManualClock clock(At(), hours(0));
    Log::Write("");
    clock->Advance(hours(16));  // 23:08:09: a 24-hour clock
    Log::Write("Hola ñ");
    EXPECT_EQ(LogBytes(), kBom + "[2024-03-05 07:08:09] \n" + "[2024-03-05 23:08:09] Hola \xC3\xB1\n");
}

TEST_F(LogTest, LocalTimeIsUsed) {
    ScopedManualClock clock(At(), hours(-8));  // 23:08:09 on the day before
    Log::Write("x");
    EXPECT_EQ(LogBytes(), kBom + "[2024-03-04 23:08:09] x\n");
}

TEST_F(LogTest, AnExistingFileGetsNoBomAndIsNeverTruncated) {
    {
        // The enclosing block closes the stream, so the old line is on disk before the log appends
        // to it.
        std::ofstream out(Paths::LogFile(), std::ios::binary);
        out << "old line\n";
    }
    ScopedManualClock clock(At(), hours(1));
    Log::Write("uno\ndos");  // written unchanged: a continuation line without stamp
    EXPECT_EQ(LogBytes(), "old line\n[2024-03-05 08:08:09] uno\ndos\n");
}

TEST_F(LogTest, ALineThatCannotBeWrittenIsLostQuietly) {
    // The folders are shared by the whole process, so they are remembered here and put back at the
    // end for the tests that follow.
    const fs::path home = Paths::Home(), roaming = Paths::Roaming(), local = Paths::Local();
    const fs::path notAFolder = home / "not-a-folder";
    std::ofstream(notAFolder) << "x";
    // Home is now a regular file, so no log file can be created beneath it. Write must return
    // without throwing.
    Paths::UseFoldersForTests(notAFolder, roaming, local);
    Log::Write("perdida");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(notAFolder / "korvane.log", ec));
    fs::remove(notAFolder, ec);
    Paths::UseFoldersForTests(home, roaming, local);
}

TEST_F(LogTest, ConcurrentWritersNeverSplitALine) {
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Log::Write("hilo " + std::to_string(t) + " linea " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    std::string bytes = LogBytes();
    ASSERT_EQ(bytes.rfind(kBom, 0), 0u);
    // A second mark would mean that two threads both believed they had created the file.
    EXPECT_EQ(bytes.find(kBom, 1), std::string::npos);
    bytes.erase(0, kBom.size());
    int lines = 0;
    std::size_t start = 0;
    std::string last;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = bytes.substr(start, end - start);
        // A bracket, 19 characters of stamp, a bracket and a space make 22, so a longer line has
        // text after its prefix.
        ASSERT_GT(line.size(), 22u) << line;
        ASSERT_EQ(line[0], '[') << line;
        ASSERT_EQ(line.substr(20, 7), "] hilo ") << line;
        const std::string stamp = line.substr(1, 19);
        // Fixed-width stamps running from year to second sort as text in time order. The first
        // comparison is against an empty string, which is never greater.
        EXPECT_LE(last, stamp);  // time order
        last = stamp;
        ++lines;
        start = end + 1;
    }
    // 4 threads × 200 lines: all 800 must arrive, none lost or merged.
    EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace kz
