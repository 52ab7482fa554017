#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/services/json_file.h"
#include "core/services/paths.h"
#include "core/services/state.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StatePosixTest, AFileThatBecomesReadableWithinTheRetriesIsUpdated) {
    std::error_code ec;
    fs::remove_all(Paths::StateFile(), ec);
    // A link to itself cannot be opened (ELOOP) until the stored document is
    // moved over it in one step, so the state is never seen missing between.
    fs::create_symlink(Paths::StateFile().filename(), Paths::StateFile());
    const fs::path ready = Paths::Home() / "state-ready.json";
    ASSERT_TRUE(JsonFile::Save(ready, JsonValue{{"stored", true}}, JsonFile::Indented));
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        fs::rename(ready, Paths::StateFile());
    });
    State::Update([](JsonValue& doc) { doc["added"] = true; });
    release.join();
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"stored", true}, {"added", true}}));
    fs::remove(Paths::StateFile(), ec);
}

}  // namespace
}  // namespace kz
