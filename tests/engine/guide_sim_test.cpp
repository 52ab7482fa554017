// The assistant over the shipped catalog on the simulated machine: every goal
// on a desktop and a laptop gives verdicts a user can read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/engine/catalog.h"
#include "core/engine/guide.h"
#include "core/engine/recommendations.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

TEST(GuideSim, EveryGoalOnADesktopAndALaptop) {
    sim::testing::FreshMachine machine;
    // Answers about services are cached for the whole process, so those left by an earlier test
    // are dropped once the simulated machine is in place.
    Recommendations::detail::ResetServiceCacheForTests();
    Snapshot desktop;
    desktop.RamGb = 32;
    desktop.SystemDriveMedia = "SSD";
    // A copy of the desktop, so that IsLaptop alone can explain a different verdict.
    Snapshot laptop = desktop;
    laptop.IsLaptop = true;
    // A few applied tweaks, so that "done" and "revert" appear too.
    const Presets::IdSet applied{"svc_Spooler", "perf_gamedvr", "sys_no_notif"};
    const std::vector<std::string>& order = Guide::StatusOrder();
    for (const Snapshot* snapshot : {&desktop, &laptop}) {
        for (const GuideGoal& goal : Guide::Goals()) {
            const std::string where = goal.Id + (snapshot->IsLaptop ? " portátil" : " escritorio");
            const GuideResult result = Guide::Analyze(goal.Id, snapshot, applied);
            EXPECT_FALSE(result.ByStatus("recommended").empty()) << where;
            // The rank may stay equal or grow from item to item but not fall: after a "done" (2) a
            // "recommended" (1) would fail.
            int lastRank = 0;
            for (const GuideItem& item : result.Items) {
                // This stops the test, since the lines below read through the pointer.
                ASSERT_NE(item.Tweak, nullptr) << where;
                EXPECT_FALSE(item.Reason.empty()) << where << " " << item.Tweak->Id;
                // The rank is the status's position in StatusOrder(). A status that isn't in the
                // list makes std::find return end(), which gives 5, the size of the list, and the
                // next check catches it.
                const int rank = static_cast<int>(std::find(order.begin(), order.end(), item.Status) - order.begin());
                ASSERT_LT(rank, 5) << where << " " << item.Status;
                EXPECT_GE(rank, lastRank) << where << " " << item.Tweak->Id;
                lastRank = rank;
                if (item.Status == "recommended") {
                    EXPECT_FALSE(goal.Excluded.contains(item.Tweak->Id)) << where;
                    EXPECT_NE(std::find(goal.Sections.begin(), goal.Sections.end(), item.Tweak->Sec),
                              goal.Sections.end())
                        << where << " " << item.Tweak->Id;
                }
            }
            // The spooler was passed as applied above, so it has to come back as something to undo
            // whatever the goal or the machine.
            const std::vector<GuideItem> reverts = result.ByStatus("revert");
            EXPECT_TRUE(std::any_of(reverts.begin(), reverts.end(), [](const GuideItem& item) {
                return item.Tweak->Id == "svc_Spooler";
            })) << where;
            if (goal.Id == "gaming") {
                EXPECT_GT(result.ScoreAfter, result.ScoreNow) << where;
            }
        }
    }
    // The laptop drops what the desktop is advised to do with its processor.
    const GuideResult desk = Guide::Analyze("gaming", &desktop, {});
    const GuideResult lap = Guide::Analyze("gaming", &laptop, {});
    auto recommendedCpu = [](const GuideResult& r) {
        int n = 0;
        // The comparison adds 1 for a tweak of the "cpu" section and 0 otherwise.
        for (const GuideItem& item : r.ByStatus("recommended")) n += item.Tweak->Sec == "cpu";
        return n;
    };
    EXPECT_GT(recommendedCpu(desk), 0);
    EXPECT_EQ(recommendedCpu(lap), 0);
}

}  // namespace
}  // namespace kz
