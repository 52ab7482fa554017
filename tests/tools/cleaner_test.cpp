// The cleaner's table and size texts (both legs).
#include <gtest/gtest.h>

#include "core/platform/culture.h"
#include "core/tools/cleaner.h"

namespace {

namespace Cleaner = kz::Cleaner;

// Pins the cleaner's table of targets, with its order and its counts of admin and not recommended
// entries, and looks up each Id again through Find, which gives nullptr for an unknown one. The
// second test pins the size texts, whose decimal sign follows the current culture.
TEST(Cleaner, TableHasTheFifteenTargetsInOrder) {
    std::vector<std::string> ids;
    int admin = 0, notRecommended = 0;
    for (const auto& t : Cleaner::Targets()) {
        ids.push_back(t.Id);
        admin += t.NeedsAdmin;
        notRecommended += !t.Recommended;
        EXPECT_EQ(Cleaner::Find(t.Id)->Id, t.Id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"user_temp", "windows_temp", "dx_cache", "chrome", "edge", "brave",
                                             "firefox", "crash_dumps", "update_cache", "nvidia_cache", "amd_cache",
                                             "discord_cache", "steam_web", "epic_web", "delivery_cache"}));
    EXPECT_EQ(admin, 4);
    EXPECT_EQ(notRecommended, 2);
    EXPECT_EQ(Cleaner::Find("nope"), nullptr);
    EXPECT_EQ(Cleaner::Find("dx_cache")->Title, "Caché de sombreadores de DirectX");
}

TEST(Cleaner, HumanSizeInTheUsersNumberFormat) {
    kz::ScopedCulture culture("es-ES");
    // KB carries no decimals, so 1536 / 1024 = 1.5 shows as 2 KB. MB and GB keep one. GB is the
    // last unit: 5 TB reads 5 * 1024 = 5120,0 GB.
    const std::pair<double, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {1572864, "1,5 MB"},
        {1024.0 * 1024 * 1024, "1,0 GB"},
        {5.0 * 1024 * 1024 * 1024 * 1024, "5120,0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(Cleaner::HumanSize(bytes), text) << bytes;
    kz::ScopedCulture english("en-US");
    EXPECT_EQ(Cleaner::HumanSize(1572864), "1.5 MB");
}

}  // namespace
