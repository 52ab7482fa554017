// The Linux counters: the host's /proc and /sys files (a fixture tree with a
// hand-driven clock, and the real host), and the simulated machine's
// counters.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/platform/pdh.h"
#include "core/platform/pdh_host.h"
#include "sim/machine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Replaces the whole file, creating its folders when needed. The stream closes within the
// statement, so the next collection reads the complete text.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A fixture machine: files under a temporary root and a clock the test moves.
class HostFixture : public ::testing::Test {
protected:
    // Puts the counters on the temporary root and the hand-driven clock, and the simulated machine
    // back to its initial state. This has to happen before a test builds its Pdh, whose
    // constructor already takes a sample.
    void SetUp() override {
        now_ = std::chrono::steady_clock::time_point(100s);
        kz::detail::PdhHostOptions o;
        o.root = root_.path();
        // Reads now_ at each call, so Advance takes effect on a Pdh that already exists. It
        // captures the fixture itself and must not stay installed after it is gone.
        o.clock = [this] { return now_; };
        kz::detail::SetPdhHostOptions(o);
        kz::sim::Machine::Reset();
    }
    void TearDown() override {
        // Takes away the options that point into this fixture. Without it the HostCounters tests,
        // which read the real host, would look in a deleted folder and call a dead clock.
        kz::detail::SetPdhHostOptions(std::nullopt);
        kz::sim::Machine::Reset();
    }
    void File(const std::string& relative, const std::string& text) { Write(root_.path() / relative, text); }
    void Advance(std::chrono::milliseconds d) { now_ += d; }
    // Two processors: user nice system idle iowait irq softirq steal.
    void Stat(int busy0, int idle0, int busy1, int idle1) {
        // The "cpu" line carries the sum of both processors, as the kernel writes it: Stat(100,
        // 900, 500, 500) gives 600 busy and 1400 idle. The figures are running totals, so a test
        // passes the old value plus the change.
        File("proc/stat", "cpu  " + std::to_string(busy0 + busy1) + " 0 0 " + std::to_string(idle0 + idle1) +
                              " 0 0 0 0 0 0\n"
                              "cpu0 " +
                              std::to_string(busy0) + " 0 0 " + std::to_string(idle0) +
                              " 0 0 0 0 0 0\n"
                              "cpu1 " +
                              std::to_string(busy1) + " 0 0 " + std::to_string(idle1) +
                              " 0 0 0 0 0 0\n"
                              "intr 12345 0 0\nctxt 999\n");
    }

    kz::test::TempDir root_;
    std::chrono::steady_clock::time_point now_;
};

TEST_F(HostFixture, ProcessorTimeFromJiffiesBetweenCollections) {
    // Written before the Pdh is built, because its constructor checks which counters exist and
    // takes the priming sample.
    Stat(100, 900, 500, 500);
    const std::string all = "\\Processor(*)\\% Processor Time";
    const std::string total = "\\Processor(_Total)\\% Processor Time";
    kz::Pdh pdh({all, total});
    ASSERT_TRUE(pdh.Has(all));
    // Only the priming sample so far: a share needs two.
    EXPECT_FALSE(pdh.Value(total, false).ok);
    EXPECT_TRUE(pdh.Array(all).empty());

    // The total comes from the summed jiffies: 25 + 100 busy out of 100 + 100 is 62.5 %.
    Stat(100 + 25, 900 + 75, 500 + 100, 500 + 0);  // cpu0 25 % busy, cpu1 100 %
    Advance(1000ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    auto map = pdh.Array(all);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_DOUBLE_EQ(map.at("0"), 25);
    EXPECT_DOUBLE_EQ(map.at("1"), 100);
    EXPECT_DOUBLE_EQ(map.at("_Total"), 62.5);
    kz::PdhReading t = pdh.Value(total, true);
    ASSERT_TRUE(t.ok);
    EXPECT_DOUBLE_EQ(t.value, 62.5);
    EXPECT_FALSE(pdh.Value(all, true).ok);  // one value needs one instance

    // No time passed on a processor: that instance has no valid share.
    Advance(1000ms);
    // cpu0 repeats its last figures, 125 and 975, so its share would be 0 out of 0 and the
    // instance is left out. cpu1 gains 10 busy and 10 idle, which is 50 %. The clock moves on
    // regardless: the share is taken from the jiffies, not from the time between collections.
    Stat(125, 975, 600 + 10, 500 + 10);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    map = pdh.Array(all);
    EXPECT_EQ(map.count("0"), 0u);
    EXPECT_DOUBLE_EQ(map.at("1"), 50);
}

TEST_F(HostFixture, ProcessorPerformanceUncappedAndCapped) {
    Stat(1, 1, 1, 1);
    // cpu0 boosts to 4.5 GHz on a 3.0 GHz base; cpu1 has only the ACPI nominal
    // frequency (MHz); cpu2 only its highest frequency.
    File("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "4500000\n");
    File("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "3000000\n");
    File("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1500000\n");
    // cpu1 also has a highest frequency, and the nominal one must win: 1500 / 3000 MHz is 50 %,
    // while 4800 would give 31.25 %. This file is in MHz, the cpufreq ones in kHz.
    File("sys/devices/system/cpu/cpu1/acpi_cppc/nominal_freq", "3000\n");
    File("sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "4800000\n");
    // cpu2 has no line in proc/stat but still gets an instance, so this object's processors come
    // from the sys tree.
    File("sys/devices/system/cpu/cpu2/cpufreq/scaling_cur_freq", "3000000\n");
    File("sys/devices/system/cpu/cpu2/cpufreq/cpuinfo_max_freq", "3000000\n");
    File("sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "1\n");  // not a processor
    const std::string perf = "\\Processor Information(_Total)\\% Processor Performance";
    const std::string perfAll = "\\Processor Information(*)\\% Processor Performance";
    const std::string freq = "\\Processor Information(_Total)\\Processor Frequency";
    kz::Pdh pdh({perf, perfAll, freq});
    Advance(500ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);

    // Both readings come from the same collection: the cap is applied when a value is read, and
    // the stored figure stays whole.
    kz::PdhReading uncapped = pdh.Value(perf, true);
    kz::PdhReading capped = pdh.Value(perf, false);
    ASSERT_TRUE(uncapped.ok);
    ASSERT_TRUE(capped.ok);
    EXPECT_NEAR(uncapped.value, 100.0 * 9000000 / 9000000, 1e-9);  // (4.5+1.5+3.0) / (3+3+3)
    auto all = pdh.Array(perfAll);                                 // arrays are read uncapped
    // Three processors, plus "0,_Total" for the group and "_Total" for the machine.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_DOUBLE_EQ(all.at("0,0"), 150);
    EXPECT_DOUBLE_EQ(all.at("0,1"), 50);
    EXPECT_DOUBLE_EQ(all.at("0,2"), 100);
    EXPECT_TRUE(all.count("0,_Total") && all.count("_Total"));

    // Only cpu0 boosting: the total passes 100 uncapped and stops there capped.
    File("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "3900000\n");
    Advance(500ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    uncapped = pdh.Value(perf, true);
    capped = pdh.Value(perf, false);
    // cpu1 now runs at 3.9 GHz, so the sum is 4.5 + 3.9 + 3.0 = 11.4 over bases of 9.0, about
    // 126.7 %.
    EXPECT_NEAR(uncapped.value, 100.0 * 11.4 / 9.0, 1e-9);
    EXPECT_DOUBLE_EQ(capped.value, 100);
    // The nominal frequency in MHz is no percentage: never capped.
    kz::PdhReading mhz = pdh.Value(freq, false);
    ASSERT_TRUE(mhz.ok);
    // All three bases are 3000 MHz, and so is their total. The reading asks for the cap, which
    // would have cut it to 100 if it applied to frequencies.
    EXPECT_DOUBLE_EQ(mhz.value, 3000);
}

TEST_F(HostFixture, DiskNetworkMemoryFiguresAndTheMachinesThermalZones) {
    // The sixth column is sectors read and the tenth sectors written, both running totals in units
    // of 512 bytes. Here nvme0n1 starts at 2000 and 1000.
    File("proc/diskstats",
         "   7       0 loop0 10 0 80 0 0 0 0 0 0 0 0\n"
         " 259       0 nvme0n1 100 0 2000 0 50 0 1000 0 0 0 0\n"
         " 259       1 nvme0n1p1 90 0 1900 0 40 0 900 0 0 0 0\n"
         "   8       0 sda 10 0 100 0 5 0 10 0 0 0 0\n");
    // Whole disks have an entry under sys/block. The partition nvme0n1p1 gets none, while loop0
    // has one and must be left out all the same.
    File("sys/block/nvme0n1/size", "1\n");
    File("sys/block/sda/size", "1\n");
    File("sys/block/loop0/size", "1\n");
    File("proc/net/dev",
         "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
         "carrier compressed\n"
         "    lo: 5000 1 0 0 0 0 0 0 5000 1 0 0 0 0 0 0\n"
         "  eth0: 1000 1 0 0 0 0 0 0 200 1 0 0 0 0 0 0\n"
         "wlp(2)s0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    // Available memory is 4194304 kB / 1024 = 4096 MB. Committed memory exceeds its limit on
    // purpose: 25000000 / 20000000 is 125 % uncapped and 100 % capped.
    File("proc/meminfo",
         "MemTotal: 16000000 kB\nMemAvailable: 4194304 kB\nCommitLimit: 20000000 kB\nCommitted_AS: 25000000 kB\n");
    // Two of these host sensors are readable and the third has no temperature. None of them may
    // show up in the thermal counter read below.
    File("sys/class/thermal/thermal_zone0/temp", "45550\n");
    File("sys/class/thermal/thermal_zone1/temp", "-1050\n");
    File("sys/class/thermal/thermal_zone2/type", "sin lectura\n");

    const std::string reads = "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec";
    const std::string writes = "\\PhysicalDisk(*)\\Disk Write Bytes/sec";
    const std::string rx = "\\Network Interface(*)\\Bytes Received/sec";
    const std::string tx = "\\Network Interface(*)\\Bytes Sent/sec";
    const std::string avail = "\\Memory\\Available MBytes";
    const std::string commit = "\\Memory\\% Committed Bytes In Use";
    const std::string temp = "\\Thermal Zone Information(*)\\High Precision Temperature";
    kz::Pdh pdh({reads, writes, rx, tx, avail, commit, temp, "\\Memory(_Total)\\Available MBytes"});
    EXPECT_FALSE(pdh.Has("\\Memory(_Total)\\Available MBytes"));  // the object has no instances

    // Instant figures are there from the first sample.
    kz::PdhReading mb = pdh.Value(avail, false);
    ASSERT_TRUE(mb.ok);
    EXPECT_DOUBLE_EQ(mb.value, 4096);
    EXPECT_DOUBLE_EQ(pdh.Value(commit, false).value, 100);
    EXPECT_DOUBLE_EQ(pdh.Value(commit, true).value, 125);
    // The host's sensors are not the machine's: its zones are its own.
    auto zones = pdh.Array(temp);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_DOUBLE_EQ(zones.at("\\_TZ.TZ00"), 3012);
    EXPECT_DOUBLE_EQ(zones.at("\\_TZ.TZ01"), 3232);
    EXPECT_FALSE(pdh.Value(reads, true).ok);  // rates need two samples

    File("proc/diskstats",
         "   7       0 loop0 10 0 8000 0 0 0 0 0 0 0 0\n"
         " 259       0 nvme0n1 100 0 6000 0 50 0 9000 0 0 0 0\n"
         " 259       1 nvme0n1p1 90 0 5900 0 40 0 8900 0 0 0 0\n"
         "   8       0 sda 10 0 100 0 5 0 10 0 0 0 0\n");
    File("proc/net/dev",
         "h\nh\n    lo: 9000 1 0 0 0 0 0 0 9000 1 0 0 0 0 0 0\n"
         "  eth0: 5000 1 0 0 0 0 0 0 1200 1 0 0 0 0 0 0\n"
         "wlp(2)s0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    Advance(2000ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    kz::PdhReading r = pdh.Value(reads, true);
    ASSERT_TRUE(r.ok);
    // nvme0n1 went from 2000 to 6000 sectors in 2 seconds, or 1024000 bytes a second. The
    // partition repeats the same 4000 and loop0 grew by 7920, so counting either would raise the
    // total.
    EXPECT_DOUBLE_EQ(r.value, 4000.0 * 512 / 2);  // partitions and loop devices left out
    auto w = pdh.Array(writes);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_DOUBLE_EQ(w.at("0 nvme0n1"), 8000.0 * 512 / 2);
    // An idle disk has a valid rate of zero and stays in the array, unlike an instance whose rate
    // cannot be worked out.
    EXPECT_DOUBLE_EQ(w.at("1 sda"), 0);
    EXPECT_DOUBLE_EQ(w.at("_Total"), 8000.0 * 512 / 2);
    auto in = pdh.Array(rx);
    // "lo" moved 4000 bytes too but is no instance. Parentheses enclose the instance in a counter
    // path, so those in an interface's name become square brackets.
    ASSERT_EQ(in.size(), 2u);
    // 5000 - 1000 bytes over 2 seconds; the bytes sent below went from 200 to 1200, hence 500.
    EXPECT_DOUBLE_EQ(in.at("eth0"), 2000);
    EXPECT_DOUBLE_EQ(in.at("wlp[2]s0"), 0);
    EXPECT_DOUBLE_EQ(pdh.Array(tx).at("eth0"), 500);

    // A counter that went back (the interface was reset) has no valid rate.
    File("proc/net/dev", "h\nh\n  eth0: 10 1 0 0 0 0 0 0 1300 1 0 0 0 0 0 0\n");
    Advance(1000ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    // Received bytes fell from 5000 to 10, so that rate is dropped rather than reported as
    // negative. Sent bytes rose from 1200 to 1300 in one second, so the same interface keeps a
    // valid rate in that direction.
    EXPECT_EQ(pdh.Array(rx).count("eth0"), 0u);
    EXPECT_DOUBLE_EQ(pdh.Array(tx).at("eth0"), 100);
}

// "wlan#1" and "wlan_1" both read as the instance "wlan_1" (as Windows names
// them): each keeps its own rate and the two are summed; names differing
// only in case are two instances with their own rates.
TEST_F(HostFixture, InstancesSharingANameAreSummedFromTheirOwnFigures) {
    // Builds the whole net/dev text from the four received totals, in the order of the parameters.
    // The sent bytes stay at 0, and the two "h" lines stand for the header.
    auto dev = [](int hash, int underscore, int lower, int upper) {
        auto line = [](const char* name, int rx) {
            return std::string(name) + ": " + std::to_string(rx) + " 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n";
        };
        return "h\nh\n" + line("wlan#1", hash) + line("wlan_1", underscore) + line("eth0", lower) + line("Eth0", upper);
    };
    File("proc/net/dev", dev(1000, 0, 0, 0));
    const std::string rx = "\\Network Interface(*)\\Bytes Received/sec";
    kz::Pdh pdh({rx});
    ASSERT_TRUE(pdh.Has(rx));
    File("proc/net/dev", dev(3000, 400, 100, 700));
    Advance(2000ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    auto in = pdh.Array(rx);
    ASSERT_EQ(in.size(), 3u);
    // wlan#1 gives (3000 - 1000) / 2 = 1000 and wlan_1 gives (400 - 0) / 2 = 200. The earlier
    // samples must be kept by the interface's own name: under the shared one, a total could be set
    // against the other's earlier figure.
    EXPECT_DOUBLE_EQ(in.at("wlan_1"), 1000 + 200);
    // 100 / 2 and 700 / 2: a lookup that ignored case would merge the two or mix up their samples.
    EXPECT_DOUBLE_EQ(in.at("eth0"), 50);
    EXPECT_DOUBLE_EQ(in.at("Eth0"), 350);
}

TEST_F(HostFixture, CountersTheMachineLacksAreAbsent) {
    // No cpufreq, nothing in proc: only the simulated ones exist; a machine
    // without thermal zones has none, whatever the host's sensors say.
    File("sys/class/thermal/thermal_zone0/temp", "45550\n");
    // Done before the Pdh is built, so the counter is already missing when the paths are checked.
    // TearDown's Reset undoes it for the next test.
    kz::sim::Machine::Write([](kz::JsonValue& doc) { doc["counters"].erase("Thermal Zone Information"); });
    kz::Pdh pdh({"\\Processor Information(_Total)\\% Processor Performance",
                 "\\Thermal Zone Information(*)\\High Precision Temperature", "\\Processor(*)\\% Processor Time",
                 "\\Network Interface(*)\\Bytes Received/sec", "\\Processor(_Total)\\% DPC Time"});
    EXPECT_FALSE(pdh.Has("\\Processor Information(_Total)\\% Processor Performance"));
    EXPECT_FALSE(pdh.Has("\\Thermal Zone Information(*)\\High Precision Temperature"));
    EXPECT_FALSE(pdh.Has("\\Processor(*)\\% Processor Time"));
    EXPECT_FALSE(pdh.Has("\\Network Interface(*)\\Bytes Received/sec"));
    // The one path here the machine can serve. It shows that absent counters in the same query do
    // not take the others with them.
    EXPECT_TRUE(pdh.Has("\\Processor(_Total)\\% DPC Time"));
    // Asking for the array of an absent counter is allowed and gives an empty map.
    EXPECT_TRUE(pdh.Array("\\Thermal Zone Information(*)\\High Precision Temperature").empty());
}

TEST_F(HostFixture, GpuEnginesAndDpcFiguresComeFromTheSimulatedMachine) {
    // The wildcard covers only the front of the instance name, so engines of other types must be
    // filtered out by the fixed ending.
    const std::string gpu = "\\GPU Engine(*engtype_3D)\\Utilization Percentage";
    const std::string dpc = "\\Processor(_Total)\\% DPC Time";
    const std::string isr = "\\Processor(_Total)\\% Interrupt Time";
    const std::string dpcs = "\\Processor(_Total)\\DPCs Queued/sec";
    const std::string ints = "\\Processor(_Total)\\Interrupts/sec";
    kz::Pdh pdh({gpu, dpc, isr, dpcs, ints, "\\GPU Engine(*)\\Dedicated Usage"});
    EXPECT_FALSE(pdh.Has("\\GPU Engine(*)\\Dedicated Usage"));
    // Read straight after construction: simulated figures are instant values and need no second
    // sample.
    auto engines = pdh.Array(gpu);
    ASSERT_EQ(engines.size(), 3u);
    EXPECT_DOUBLE_EQ(engines.at("pid_5124_luid_0x00000000_0x0000D3A1_phys_0_eng_0_engtype_3D"), 41.5);
    for (const auto& [name, value] : engines) EXPECT_NE(name.find("engtype_3D"), std::string::npos) << name;
    // The clock has not moved since the priming sample. The per-second counters still have values
    // because the machine's figures are passed on as they are, not divided by elapsed time.
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    EXPECT_DOUBLE_EQ(pdh.Value(dpc, true).value, 0.35);
    EXPECT_DOUBLE_EQ(pdh.Value(isr, true).value, 0.22);
    EXPECT_DOUBLE_EQ(pdh.Value(dpcs, true).value, 485);
    EXPECT_DOUBLE_EQ(pdh.Value(ints, true).value, 9840);

    // The machine's figures change: the next collection shows them; a
    // percentage past 100 is capped unless read uncapped.
    kz::sim::Machine::Write([](kz::JsonValue& doc) {
        doc["counters"]["Processor"]["% DPC Time"]["_Total"] = 140.0;
        // A new instance that fits the wildcard joins the query already open at its next
        // collection, taking the engines from three to four.
        doc["counters"]["GPU Engine"]["Utilization Percentage"]["pid_7_luid_0x0_0x1_phys_0_eng_0_engtype_3D"] = 12.0;
    });
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    EXPECT_DOUBLE_EQ(pdh.Value(dpc, true).value, 140);
    EXPECT_DOUBLE_EQ(pdh.Value(dpc, false).value, 100);
    EXPECT_EQ(pdh.Array(gpu).size(), 4u);
}

TEST(HostCounters, SimulatedValuesSkipNotesAndNonNumbers) {
    auto doc = kz::JsonValue::parse(R"({"counters": {"_about": "nota",
        "GPU Engine": {"Utilization Percentage": {"a_engtype_3D": 5, "b": "x"}},
        "Memory": {"Pool Paged Bytes": {"": 1024}}, "Roto": 3}})");
    // Keys are "object\counter" in lower case, whatever the case in the document. The note and
    // "Roto" are dropped because they are not objects, and "b" because its value is text, which
    // leaves two counters.
    auto values = kz::detail::SimulatedCounterValues(doc);
    ASSERT_EQ(values.size(), 2u);
    ASSERT_EQ(values.at("gpu engine\\utilization percentage").size(), 1u);
    EXPECT_EQ(values.at("memory\\pool paged bytes").at(0).first, "");
    // A document that is not an object, or whose "counters" is not one, gives an empty map instead
    // of an error.
    EXPECT_TRUE(kz::detail::SimulatedCounterValues(kz::JsonValue::parse("[]")).empty());
    EXPECT_TRUE(kz::detail::SimulatedCounterValues(kz::JsonValue::parse(R"({"counters": 1})")).empty());
}

// The real host: one entry per logical processor plus "_Total".
TEST(HostCounters, RealProcessorTimeHasEveryLogicalProcessor) {
    const std::string all = "\\Processor(*)\\% Processor Time";
    kz::Pdh pdh({all, "\\Network Interface(*)\\Bytes Received/sec", "\\Memory\\Available Bytes"});
    ASSERT_TRUE(pdh.Has(all));
    // Leaves time for many jiffies on each processor. One that showed no change between the
    // samples would have no valid share, and the count below would come out short.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kz::Pdh::PdhCollectQueryData(pdh.Query()), kz::PdhStatus::ValidData);
    auto map = pdh.Array(all);
    unsigned cpus = std::thread::hardware_concurrency();
    // One more than the processors, for "_Total": a host with 8 must give 9.
    EXPECT_EQ(map.size(), cpus + 1) << "processors: " << cpus;
    EXPECT_TRUE(map.count("_Total"));
    for (const auto& [name, value] : map) {
        EXPECT_GE(value, 0) << name;
        // Arrays are read uncapped, so this tests the calculated share itself and not the cap.
        EXPECT_LE(value, 100) << name;
    }
    // Also holds on a host without network interfaces, where the array is empty.
    EXPECT_EQ(pdh.Array("\\Network Interface(*)\\Bytes Received/sec").count("lo"), 0u);
    EXPECT_GT(pdh.Value("\\Memory\\Available Bytes", false).value, 0);
}

}  // namespace
