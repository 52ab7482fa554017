// The installer's last check before it starts: size and SHA-256 read through
// the one handle that stays open while the installer is started.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/online/updates.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

// "instalador de prueba" and its SHA-256.
const std::string kBytes = "instalador de prueba";
const std::string kSha = "662feeabc5da1a89940380b1d87127fdead764aa90f6f22e75c25a700be65e17";

Release Installer() {
    Release r;
    r.Version = "18.5.0";
    r.FileUrl = "https://localhost/f/instalador.exe";
    r.Sha256 = kSha;
    r.Size = static_cast<std::int64_t>(kBytes.size());
    return r;
}

TEST(UpdateOpenTest, OnlyTheFileAsDownloadedIsStarted) {
    test::TempDir dir;
    const fs::path file = dir.path() / "KorvaneZorariviv-18.5.0.exe";
    struct Case {
        const char* what;
        std::string bytes;  // none written when empty
        bool started;
    } cases[] = {
        {"as downloaded", kBytes, true},
        {"one byte changed", "instalador de pruebA", false},
        {"one byte more", kBytes + "!", false},
        {"missing", "", false},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (!c.bytes.empty()) test::WriteBytes(file, c.bytes);
        std::vector<fs::path> started;
        const bool ok = Updates::OpenVerified(Installer(), file, [&](const fs::path& p) {
            started.push_back(p);
            return true;
        });
        EXPECT_EQ(ok, c.started) << c.what;
        EXPECT_EQ(started, c.started ? std::vector<fs::path>{file} : std::vector<fs::path>{}) << c.what;
    }
    // What the start says is the answer; a release without installer data starts nothing.
    test::WriteBytes(file, kBytes);
    EXPECT_FALSE(Updates::OpenVerified(Installer(), file, [](const fs::path&) { return false; }));
    Release bare = Installer();
    bare.Sha256.reset();
    bool called = false;
    EXPECT_FALSE(Updates::OpenVerified(bare, file, [&](const fs::path&) { return called = true; }));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace kz
