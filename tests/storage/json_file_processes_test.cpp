// Two processes saving the same JSON file at once (the preferences, say, from
// the program and its scheduled maintenance): every save succeeds and a
// reader never sees a broken file, since a save holds the file's
// cross-process lock around its temporary file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

constexpr int kSaves = 500;
const char* const kWriterFlag = "KZ_JSON_WRITER";

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

fs::path Shared() {
    return test::Home() / "compartido" / "preferences.json";
}

// Run only as a child of the test below, which sets the flag.
TEST(JsonWriter, DISABLED_Save) {
    const char* who = std::getenv(kWriterFlag);
    if (!who) GTEST_SKIP() << "only runs as a child of JsonFileProcesses.TwoWritersNeverFailNorBreakTheFile";
    // A payload large enough that a write takes a while.
    JsonValue doc{{"writer", who}, {"filler", std::string(20000, 'x')}};
    int failed = 0;
    for (int i = 0; i < kSaves; ++i) {
        doc["n"] = i;
        if (!JsonFile::Save(Shared(), doc, JsonFile::Indented)) ++failed;
    }
    EXPECT_EQ(failed, 0);
}

TEST(JsonFileProcesses, TwoWritersNeverFailNorBreakTheFile) {
    ASSERT_TRUE(JsonFile::Save(Shared(), JsonValue{{"writer", "nadie"}}, JsonFile::Indented));
    const std::string self = Paths::ToUtf8(test::SelfPath());
    const std::string args = "--gtest_filter=JsonWriter.DISABLED_Save --gtest_also_run_disabled_tests";
    std::atomic<bool> done{false};
    int broken = 0, reads = 0;
    std::thread reader([&] {
        while (!done) {
            const JsonValue v = JsonFile::Load(Shared());
            ++reads;
            if (!v.is_object() || !v.contains("writer")) ++broken;
        }
    });
    CommandResult ra, rb;
    SetEnv(kWriterFlag, "hijo");
    std::thread a([&] { ra = Shell::Start(self, args, 300); });
    std::thread b([&] { rb = Shell::Start(self, args, 300); });
    a.join();
    b.join();
    done = true;
    reader.join();
    SetEnv(kWriterFlag, nullptr);
    EXPECT_EQ(ra.Code, 0) << ra.Output << ra.Error;
    EXPECT_EQ(rb.Code, 0) << rb.Output << rb.Error;
    EXPECT_NE(ra.Output.find("[  PASSED  ] 1 test"), std::string::npos) << ra.Output;
    EXPECT_NE(rb.Output.find("[  PASSED  ] 1 test"), std::string::npos) << rb.Output;
    EXPECT_EQ(broken, 0) << "de " << reads << " lecturas";
    const JsonValue last = JsonFile::Load(Shared());
    EXPECT_EQ(last.value("n", -1), kSaves - 1);
}

}  // namespace
}  // namespace kz
