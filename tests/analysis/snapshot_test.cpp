/*
 * Checks how a hardware snapshot is stored and read back, and how sizes are rounded to one
 * decimal. A filled sample goes through ToJson, where key names and order are compared, and then
 * through compact text and FromJson, where it must come back equal. Damaged input goes straight to
 * FromJson, which has to put a default in place of each unusable field and still keep the good
 * ones. The tests share only the two helpers and no state.
 */
#include "core/analysis/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/json_file.h"

namespace kz {
namespace {

// Returns the names in iteration order, so comparing the result checks the order as well as the
// set. The expected lists are not alphabetical, which means the JSON type must keep the order of
// insertion.
std::vector<std::string> Keys(const JsonValue& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The second adapter has no driver date, refresh rate or resolution, so empty text and an absent
// number go through storage too. Values such as 930.4 have no exact binary form and show whether
// the text keeps enough digits.
Snapshot Sample() {
    Snapshot s;
    s.Cpu = "AMD Ryzen 5 5600X 6-Core Processor";
    s.Cores = 6;
    s.Threads = 12;
    s.MaxClockMhz = 3701;
    s.Gpus = {Gpu{"NVIDIA GeForce RTX 3070", "31.0.15.4633", "2023-12-05", 165, "2560\u00D71440"},
              Gpu{"Microsoft Basic Display Adapter", "10.0.22621.1", "", std::nullopt, ""}};
    s.RamGb = 32;
    s.RamModules = 2;
    s.RamSpeedMhz = 3600;
    s.OsName = "Windows 11 Pro";
    s.OsBuild = "22631";
    s.Board = "Micro-Star International Co., Ltd. MAG B550 TOMAHAWK (MS-7C91)";
    s.Bios = "A.F0";
    s.Disks = {Disk{"Samsung SSD 980 PRO 1TB", "SSD", "NVMe", 1000.2, "Healthy"}};
    s.PowerPlan = "Equilibrado";
    s.IsLaptop = false;
    s.SystemDriveFreeGb = 384;
    s.SystemDriveTotalGb = 930.4;
    s.SystemDriveMedia = "SSD";
    s.BootTime = 1700000000.25;
    s.CollectedAt = 1700003600.5;
    return s;
}

TEST(Snapshot, ToJsonHasExactlyTheStoredKeysInOrderAndNothingAboutTheUser) {
    const JsonValue j = Sample().ToJson();
    EXPECT_EQ(Keys(j), (std::vector<std::string>{"cpu",
                                                 "cores",
                                                 "threads",
                                                 "max_clock_mhz",
                                                 "gpus",
                                                 "ram_gb",
                                                 "ram_modules",
                                                 "ram_speed_mhz",
                                                 "os_name",
                                                 "os_build",
                                                 "board",
                                                 "bios",
                                                 "disks",
                                                 "power_plan",
                                                 "is_laptop",
                                                 "system_drive_free_gb",
                                                 "system_drive_total_gb",
                                                 "system_drive_media",
                                                 "boot_time",
                                                 "collected_at"}));
    EXPECT_EQ(Keys(j["gpus"][0]),
              (std::vector<std::string>{"name", "driver_version", "driver_date", "refresh_rate", "resolution"}));
    EXPECT_EQ(Keys(j["disks"][0]), (std::vector<std::string>{"name", "media", "bus", "size_gb", "health"}));
    // The exact list above already shuts these keys out; asking for them by name makes a failure
    // say which one came back.
    for (const char* key : {"user", "username", "components"}) EXPECT_FALSE(j.contains(key)) << key;

    EXPECT_TRUE(j["cores"].is_number_integer());
    // An unknown refresh rate is written as null with its key kept, so the stored object has the
    // same shape for every adapter.
    EXPECT_TRUE(j["gpus"][1]["refresh_rate"].is_null());
    EXPECT_EQ(j["gpus"][0]["refresh_rate"], 165);
    EXPECT_TRUE(j["is_laptop"].is_boolean());

    Snapshot none;
    EXPECT_TRUE(none.ToJson()["ram_speed_mhz"].is_null());
    EXPECT_EQ(none.ToJson()["system_drive_media"], "Desconocido");
}

// Goes through real text and not just the JSON object, so number formatting and the non-ASCII sign
// in the resolution are covered as well.
TEST(Snapshot, StoredFormReadsBackTheSame) {
    const Snapshot s = Sample();
    const std::optional<JsonValue> text = JsonFile::Parse(JsonFile::ToText(s.ToJson(), JsonFile::Compact));
    ASSERT_TRUE(text);
    EXPECT_EQ(Snapshot::FromJson(*text), s);
}

TEST(Snapshot, FromJsonGivesDefaultsForWhatIsMissingOrWronglyTyped) {
    const JsonValue j = JsonValue::parse(R"({
        "cpu": 5, "cores": "8", "threads": 15.9, "max_clock_mhz": "mucho",
        "gpus": {"name": "no es una lista"},
        "ram_gb": "16.5", "ram_speed_mhz": null,
        "disks": [{"name": "Disco A"}, null, {"name": "Disco B", "media": "HDD", "health": "Warning", "size_gb": 2000.4}],
        "is_laptop": 1, "system_drive_total_gb": 1e300
    })");
    // Text that holds a number is accepted, so "8" gives 8 and "16.5" gives 16.5, while "mucho"
    // gives 0. A fraction in an integer field is cut, not rounded: 15.9 gives 15. A number where
    // text belongs is not converted, so the processor name stays empty.
    const Snapshot s = Snapshot::FromJson(j);
    EXPECT_EQ(s.Cpu, "");
    EXPECT_EQ(s.Cores, 8);
    EXPECT_EQ(s.Threads, 15);
    EXPECT_EQ(s.MaxClockMhz, 0);
    // A single object in place of the list is not taken as a list of one.
    EXPECT_TRUE(s.Gpus.empty());
    EXPECT_DOUBLE_EQ(s.RamGb, 16.5);
    EXPECT_FALSE(s.RamSpeedMhz);
    // The null between the two disks is dropped and does not become a disk full of defaults.
    ASSERT_EQ(s.Disks.size(), 2u);
    EXPECT_EQ(s.Disks[0], (Disk{"Disco A", "Desconocido", "", 0, "Desconocido"}));
    EXPECT_EQ(s.Disks[1], (Disk{"Disco B", "HDD", "", 2000.4, "Warning"}));
    // Only a real boolean counts, so the number 1 reads as false.
    EXPECT_FALSE(s.IsLaptop);
    EXPECT_EQ(s.SystemDriveMedia, "Desconocido");
    EXPECT_DOUBLE_EQ(s.SystemDriveTotalGb, 1e300);

    // Integers far beyond 32 bits stop at the limit instead of wrapping.
    EXPECT_EQ(Snapshot::FromJson(JsonValue::parse(R"({"cores": 1e12, "threads": -1e12})")).Cores, 2147483647);
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int, and
    // negating it would give a wider type.
    EXPECT_EQ(Snapshot::FromJson(JsonValue::parse(R"({"threads": -1e12})")).Threads, -2147483647 - 1);
    // Not an object at all: every default.
    EXPECT_EQ(Snapshot::FromJson(JsonValue::parse("[1,2]")), Snapshot{});
}

// Ties go to the even digit: 0.25 gives 0.2 and -2.25 gives -2.2. The double nearest 0.35 lies
// slightly below it, yet 0.4 is expected, because ten times that double comes out as exactly 3.5,
// whose even neighbour is 4. 15.96 carries over into 16.0. At 1e16 neighbouring doubles are 2
// apart, so there is no decimal to round and the value must come back as it was.
TEST(Snapshot, RoundOneDecimalHalvesToEven) {
    struct Case {
        double in, out;
    };
    for (const Case& c : {Case{16.0, 16.0}, Case{0.25, 0.2}, Case{0.35, 0.4}, Case{15.96, 16.0}, Case{-2.25, -2.2},
                          Case{1e16 + 2, 1e16 + 2}}) {
        EXPECT_DOUBLE_EQ(Inventory::Round1(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kz
