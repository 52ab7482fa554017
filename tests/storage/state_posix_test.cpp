#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"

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

// A thread whose Load could not read the file keeps an empty document; its
// Save must not replace the stored keys, even when another thread has read
// the file successfully in the meantime.
TEST(StatePosixTest, ASaveAfterAnUnreadableLoadIsRefusedWhateverOtherThreadsRead) {
    std::error_code ec;
    fs::remove_all(Paths::StateFile(), ec);
    fs::create_symlink(Paths::StateFile().filename(), Paths::StateFile());
    std::promise<void> loaded, go;
    std::thread reader([&] {
        JsonValue doc = State::Load();  // unreadable after its retries: empty
        loaded.set_value();
        go.get_future().wait();
        State::Save(doc);
    });
    loaded.get_future().wait();
    const fs::path ready = Paths::Home() / "state-ready.json";
    ASSERT_TRUE(JsonFile::Save(ready, JsonValue{{"stored", true}}, JsonFile::Indented));
    fs::rename(ready, Paths::StateFile());
    EXPECT_EQ(State::Load(), (JsonValue{{"stored", true}}));
    go.set_value();
    reader.join();
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"stored", true}}));
    fs::remove(Paths::StateFile(), ec);
}

}  // namespace
}  // namespace kz
