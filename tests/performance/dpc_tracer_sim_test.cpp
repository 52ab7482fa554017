// The DPC tracer against the simulated machine: a real run of its kernel
// logger returns rows for the machine's drivers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <set>

#include "core/performance/dpc_tracer.h"
#include "core/platform/kernel_trace.h"
#include "tests/support/sim_machine.h"

namespace {

namespace DT = kz::DpcTracer;

TEST(DpcTracerSim, ARunReturnsTheMachinesDriversWorstFirst) {
    kz::sim::testing::FreshMachine machine;
    // The consumer thread's name, read where it runs.
    std::string consumerName;
    DT::Seam seam;
    seam.Process = [&consumerName](kz::KernelTrace::Handle trace) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        consumerName = name;
        return kz::KernelTrace::Process(trace);
    };
    DT::ScopedSeam scoped(seam);
    const kz::DpcReport r = DT::Run(1);
    EXPECT_EQ(consumerName, "KorvaneEtw");
    ASSERT_EQ(r.Error, std::nullopt);
    EXPECT_GT(r.Events, 0);
    ASSERT_GE(r.Drivers.size(), 5u) << kz::ToString(r);
    std::set<std::string> known;
    for (const auto& d : kz::KernelTrace::LoadedDrivers()) known.insert(d.Name);
    std::int64_t counted = 0;
    for (const auto& row : r.Drivers) {
        EXPECT_TRUE(known.count(row.Driver)) << row.Driver;
        counted += row.DpcCount + row.IsrCount;
    }
    EXPECT_EQ(counted, r.Events);
    EXPECT_TRUE(std::is_sorted(r.Drivers.begin(), r.Drivers.end(),
                               [](const auto& a, const auto& b) { return a.WorstUs() > b.WorstUs(); }));
    EXPECT_NE(r.Level(), "unknown");
    // The session is stopped again: the next run starts it afresh.
    EXPECT_EQ(DT::Run(0).Error, std::nullopt);
}

TEST(DpcTracerSim, TheMachineSaysWhetherTheRunIsElevated) {
    kz::sim::testing::FreshMachine machine;
    machine.Set("/system/is_admin", false);
    const kz::DpcReport r = DT::Run(1);
    EXPECT_EQ(r.Error, DT::kNeedsAdmin);
    EXPECT_EQ(r.Level(), "unknown");
}

}  // namespace
