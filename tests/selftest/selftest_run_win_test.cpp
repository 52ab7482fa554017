// The whole self-test on Windows (under Wine on the test leg), every
// endpoint its checks reach pointed at loopback servers of the test.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/online/updates.h"
#include "core/selftest/selftest.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_env.h"

namespace kz::SelfTest {
namespace {

// Splits at CRLF pairs only. A closing CRLF adds no empty line, so "a\r\nb\r\n" gives "a" and "b";
// text after the last pair is kept, and a lone line feed stays inside its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(SelfTestRunWin, EveryGroupWritesTwentyEightLinesInOrderAgainstLoopbackEndpoints) {
    // Both servers answer 404 to everything, so the checks that reach them must cope with a
    // refusal.
    test::LoopbackHttpServer relays([](test::LoopbackHttpServer::Exchange& x) { x.Reply(404, ""); });
    test::LoopbackHttpServer release([](test::LoopbackHttpServer::Exchange& x) { x.Reply(404, ""); });
    ASSERT_TRUE(relays.Listening());
    ASSERT_TRUE(release.Listening());

    // The product's real endpoints, each put on this machine.
    JsonValue settings = Settings::Document();
    settings["network"]["ping_target"] = "127.0.0.1";
    settings["network"]["speedtest_host"] = "127.0.0.1:" + std::to_string(release.Port());
    // The keys stay and only the addresses change, so the checks find the same entries as in the
    // real settings.
    for (auto& [key, value] : settings["dns"]["resolvers"].items()) value = "127.0.0.1";
    settings["game_network"]["relay_api_host"] = "localhost:" + std::to_string(relays.Port());
    for (auto& [key, hosts] : settings["game_network"]["anchors"].items()) hosts = JsonValue::array({"127.0.0.1"});
    for (auto& [key, host] : settings["game_network"]["regions"].items()) host = "localhost";
    settings["updates"]["official_host"] = "localhost";
    // Both overrides are scoped objects and have to be in place before Run; they last to the end
    // of the test.
    Settings::ScopedOverride scoped(settings);
    Updates::testing::Seams seams;
    seams.manifestPort = release.Port();
    Updates::testing::ScopedSeams scopedSeams(seams);

    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "informe.txt";
    // Zero tells that the report was written. Failed checks do not change it, as the loop below
    // allows for them.
    ASSERT_EQ(SelfTest::Run({"--selftest", Paths::ToUtf8(file), "--doctor", "--fps", "--games", "--write"}), 0);

    const std::string text = test::ReadBytes(file);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<std::string> lines = Lines(text);
    // The same group flags as for Run give the same checks, so line i belongs to check i.
    const std::vector<Check> checks = Checks({"--doctor", "--fps", "--games", "--write"});
    ASSERT_EQ(lines.size(), 28u) << text;
    ASSERT_EQ(checks.size(), 28u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // What Wine lacks may fail; every line still has its shape.
        const bool ok = lines[i].rfind("[ok] " + checks[i].Name + ": ", 0) == 0 && lines[i].size() > 4 &&
                        lines[i].compare(lines[i].size() - 4, 4, " ms)") == 0;
        // The search starts behind "[!!] " (5), the name and ": " (2), at 11 for "ping", so the
        // separator it finds is the one between error type and message.
        const bool failed = lines[i].rfind("[!!] " + checks[i].Name + ": ", 0) == 0 &&
                            lines[i].find(": ", 5 + checks[i].Name.size() + 2) != std::string::npos;
        EXPECT_TRUE(ok || failed) << i << ": " << lines[i];
    }
    // These seven have to pass under Wine too.
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 26u}) EXPECT_EQ(lines[i].substr(0, 4), "[ok]") << lines[i];
    // Nothing went to the real release service: at most the loopback one was asked.
    for (const auto& request : release.Requests()) EXPECT_EQ(request.target.rfind(Updates::ManifestPath, 0), 0u);
    std::cout << text;
}

}  // namespace
}  // namespace kz::SelfTest
