// Reading the inventory script's output: the shapes Windows PowerShell prints
// (one object or an array), nothing at all, broken text and members of the
// wrong kind, and what collection adds from the program's own sources.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/analysis/diagnostics.h"
#include "core/platform/clock.h"

namespace kz {
namespace {

namespace D = Diagnostics;

// Feeds hand-written script output through two stages: ReadInventoryOutput turns a command result
// into JSON or nothing, and ParseInventory turns that JSON into a Snapshot. This helper serves the
// tests whose text should be readable, wrapping it as a run with exit code 0. On unreadable text
// it records a failure and hands on a null value, so the test goes on instead of dereferencing an
// empty optional. Later tests call the small field readers directly, and then Complete, which
// fills a Snapshot's gaps from LocalFacts after parsing.
JsonValue Parse(const std::string& text) {
    const std::optional<JsonValue> json = D::ReadInventoryOutput(CommandResult{0, text, ""});
    EXPECT_TRUE(json) << text;
    return json.value_or(JsonValue());
}

// What a real machine prints, compressed, with the dates PowerShell writes.
const char* const kTypicalOutput =
    "\xEF\xBB\xBF{\"cpu\":{\"Name\":\"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz   \",\"NumberOfCores\":8,"
    "\"NumberOfLogicalProcessors\":8,\"MaxClockSpeed\":3600},"
    "\"gpus\":[{\"Name\":\"NVIDIA GeForce GTX 1080\",\"DriverVersion\":\" 31.0.15.3623\","
    "\"DriverDate\":\"\\/Date(1688083200000)\\/\",\"AdapterRAM\":4293918720,\"CurrentRefreshRate\":144,"
    "\"CurrentHorizontalResolution\":1920,\"CurrentVerticalResolution\":1080},null,"
    "{\"Name\":\"Parsec Virtual Display "
    "Adapter\",\"DriverVersion\":\"0.45.0.0\",\"DriverDate\":\"20210826000000.000000-000\","
    "\"AdapterRAM\":null,\"CurrentRefreshRate\":0,\"CurrentHorizontalResolution\":0,\"CurrentVerticalResolution\":768}]"
    ","
    "\"os\":{\"Caption\":\"Microsoft Windows 10 Home\",\"Version\":\"10.0.19045\",\"BuildNumber\":\"19045\","
    "\"LastBootUpTime\":\"\\/Date(1700000000000)\\/\"},"
    "\"board\":{\"Manufacturer\":\" ASUSTeK COMPUTER INC. \",\"Product\":\"ROG STRIX Z390-F GAMING\"},"
    "\"bios\":{\"SMBIOSBIOSVersion\":\"1401 \",\"ReleaseDate\":\"\\/Date(1560000000000)\\/\"},"
    "\"ram\":[{\"Capacity\":8589934592,\"Speed\":3200,\"ConfiguredClockSpeed\":0,\"Manufacturer\":\"Kingston\"},"
    "{\"Capacity\":8589934592,\"Speed\":3200,\"ConfiguredClockSpeed\":2933,\"Manufacturer\":\"Kingston\"}],"
    "\"disks\":[{\"DeviceId\":\"0\",\"FriendlyName\":\"WDC WD10EZEX-08WN4A0\",\"MediaType\":3,\"BusType\":11,"
    "\"Size\":1000204886016,\"HealthStatus\":0},"
    "{\"DeviceId\":\"1\",\"FriendlyName\":\"KINGSTON SA2000M8500G\",\"MediaType\":\"SSD\",\"BusType\":\"NVMe\","
    "\"Size\":500107862016,\"HealthStatus\":\"Warning\"}],"
    "\"plan\":\"GUID de plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado)\","
    "\"battery\":0,\"sysmedia\":\"SSD\"}\r\n";

TEST(InventoryParse, TypicalOutputOfArraysAndDates) {
    // Time stands still under the manual clock, so the CollectedAt stamped while parsing can be
    // compared exactly with a reading taken later in the test.
    ScopedManualClock clock;
    // The text opens with a UTF-8 byte order mark and ends in CRLF; neither may make the reading
    // fail.
    const JsonValue json = Parse(kTypicalOutput);
    const Snapshot s = D::ParseInventory(&json);
    // The blanks that pad the processor's name are trimmed, while the driver version below keeps
    // its leading blank.
    EXPECT_EQ(s.Cpu, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz");
    EXPECT_EQ(s.Cores, 8);
    EXPECT_EQ(s.Threads, 8);
    EXPECT_EQ(s.MaxClockMhz, 3600);
    ASSERT_EQ(s.Gpus.size(), 2u);  // the null item is skipped
    // 1688083200000 ms after the epoch is midnight UTC of 2023-06-30; a reading in a local zone
    // west of Greenwich would give the 29th.
    EXPECT_EQ(s.Gpus[0], (Gpu{"NVIDIA GeForce GTX 1080", " 31.0.15.3623", "2023-06-30", 144, "1920\u00D71080"}));
    // A refresh rate of 0 means none, and one zero side (0 by 768) is enough to leave the
    // resolution empty. The date comes in the other form, digits first.
    EXPECT_EQ(s.Gpus[1], (Gpu{"Parsec Virtual Display Adapter", "0.45.0.0", "2021-08-26", std::nullopt, ""}));
    // 2 x 8589934592 bytes / 2^30 = 16: memory is counted in binary gigabytes.
    EXPECT_DOUBLE_EQ(s.RamGb, 16);
    EXPECT_EQ(s.RamModules, 2);
    EXPECT_EQ(s.RamSpeedMhz, 2933);  // the first module counts with its 3200, the second with its configured clock
    EXPECT_EQ(s.OsName, "Windows 10 Home");
    // BuildNumber, when it is a text, wins over Version, which would have given 10.0.19045.
    EXPECT_EQ(s.OsBuild, "19045");
    EXPECT_EQ(s.Board, "ASUSTeK COMPUTER INC. ROG STRIX Z390-F GAMING");
    EXPECT_EQ(s.Bios, "1401");
    ASSERT_EQ(s.Disks.size(), 2u);
    // Codes 3 and 11 become HDD and SATA. Disk sizes are decimal, unlike memory: 1000204886016 /
    // 10^9 gives 1000.2 after rounding to one decimal. A numeric HealthStatus is not translated,
    // so 0 reads as unknown.
    EXPECT_EQ(s.Disks[0], (Disk{"WDC WD10EZEX-08WN4A0", "HDD", "SATA", 1000.2, "Desconocido"}));
    EXPECT_EQ(s.Disks[1], (Disk{"KINGSTON SA2000M8500G", "SSD", "NVMe", 500.1, "Warning"}));
    EXPECT_EQ(s.PowerPlan, "Equilibrado");
    EXPECT_FALSE(s.IsLaptop);
    EXPECT_EQ(s.SystemDriveMedia, "SSD");
    EXPECT_DOUBLE_EQ(s.CollectedAt, Clock::UnixSeconds());
    EXPECT_EQ(s.BootTime, 0);  // added by collection, not by the parser
}

TEST(InventoryParse, SingleObjectsInPlaceOfArrays) {
    const JsonValue json =
        Parse(R"({"gpus":{"Name":"AMD Radeon RX 6600","CurrentRefreshRate":60,"CurrentHorizontalResolution":1920,)"
              R"("CurrentVerticalResolution":1080},"ram":{"Capacity":17179869184,"Speed":0,"ConfiguredClockSpeed":0},)"
              R"("disks":{"FriendlyName":"Disco único","MediaType":"4","BusType":"17","Size":256060514304},)"
              R"("battery":1,"sysmedia":[4,4]})");
    const Snapshot s = D::ParseInventory(&json);
    // A lone object counts as a list of one, so the same parsing serves both shapes.
    ASSERT_EQ(s.Gpus.size(), 1u);
    EXPECT_EQ(s.Gpus[0].Name, "AMD Radeon RX 6600");
    EXPECT_EQ(s.Gpus[0].RefreshRate, 60);
    EXPECT_EQ(s.RamModules, 1);
    EXPECT_DOUBLE_EQ(s.RamGb, 16);
    EXPECT_FALSE(s.RamSpeedMhz);  // no module says a positive speed
    ASSERT_EQ(s.Disks.size(), 1u);
    // Codes written as text work like numbers: "4" is SSD and "17" is NVMe. 256060514304 / 10^9 =
    // 256.06, rounded to 256.1; the absent HealthStatus gives the unknown text.
    EXPECT_EQ(s.Disks[0], (Disk{"Disco único", "SSD", "NVMe", 256.1, "Desconocido"}));
    EXPECT_TRUE(s.IsLaptop);
    // This holds even though both entries are the same code, 4.
    EXPECT_EQ(s.SystemDriveMedia, "Desconocido");  // several disks under C: say nothing single
    EXPECT_EQ(s.ToJson()["ram_speed_mhz"], nullptr);
}

TEST(InventoryParse, WronglyTypedAndMissingMembersTakeTheirDefaults) {
    const JsonValue json =
        Parse(R"({"cpu":[{"Name":"en una lista"}],"gpus":[{"Name":7,"DriverDate":20230105,"CurrentRefreshRate":"75 ",)"
              R"("CurrentHorizontalResolution":"1280","CurrentVerticalResolution":true}],)"
              R"("os":{"Caption":"Microsoft Windows 11 Microsoft Pro","BuildNumber":22631,"Version":"10.0.22631"},)"
              R"("board":{"Product":"B550"},"bios":"A.F0","ram":[{"Capacity":"no"}],)"
              R"("disks":[{"Size":-5},{"FriendlyName":null,"MediaType":null,"BusType":"","HealthStatus":1}],)"
              R"("plan":42,"battery":"2","sysmedia":" ssd "})");
    const Snapshot s = D::ParseInventory(&json);
    // The leniency goes one way: an object may stand for a list, but a list in place of the cpu
    // object is not opened.
    EXPECT_EQ(s.Cpu, "");
    EXPECT_EQ(s.Cores, 0);
    ASSERT_EQ(s.Gpus.size(), 1u);
    // The members fail one by one, not the whole item: a numeric Name gives an empty text, the
    // number 20230105 still reads as a date, "75 " as 75, and a boolean height counts as 0, which
    // drops the resolution.
    EXPECT_EQ(s.Gpus[0], (Gpu{"", "", "2023-01-05", 75, ""}));
    // Both occurrences of "Microsoft " go, not just the leading one.
    EXPECT_EQ(s.OsName, "Windows 11 Pro");
    EXPECT_EQ(s.OsBuild, "10.0.22631");  // a build number that is no text falls back to the version
    // Without a manufacturer no joining blank is left in front of the product.
    EXPECT_EQ(s.Board, "B550");
    EXPECT_EQ(s.Bios, "");
    // A module with an unreadable capacity still counts as a module; it just adds 0 to the total.
    EXPECT_EQ(s.RamModules, 1);
    EXPECT_EQ(s.RamGb, 0);
    ASSERT_EQ(s.Disks.size(), 2u);
    // A nameless disk is called "Disco". -5 bytes round to negative zero, which compares equal to
    // 0 as a double, so the sign is no matter here.
    EXPECT_EQ(s.Disks[0], (Disk{"Disco", "Desconocido", "Desconocido", -0.0, "Desconocido"}));
    EXPECT_EQ(s.Disks[1], (Disk{"Disco", "Desconocido", "Desconocido", 0, "Desconocido"}));
    EXPECT_EQ(s.PowerPlan, "");
    // The battery count may come as text: "2" reads as 2, and a count above zero makes it a
    // laptop.
    EXPECT_TRUE(s.IsLaptop);
    EXPECT_EQ(s.SystemDriveMedia, "SSD");
}

TEST(InventoryParse, NothingUsableGivesOnlyTheDefaults) {
    // Whole snapshots are compared below, CollectedAt included, so the clock must not move between
    // building the expected one and parsing.
    ScopedManualClock clock;
    struct Case {
        CommandResult result;
        const char* why;
    };
    // The exit code 1 case carries complete, valid JSON, which shows that the exit code alone is
    // enough to refuse the output.
    for (const Case& c : {Case{CommandResult{0, "", ""}, "empty"}, Case{CommandResult{0, " \r\n ", ""}, "blank"},
                          Case{CommandResult{0, "{\"cpu\":{\"Name\":\"x\"", ""}, "truncated"},
                          Case{CommandResult{0, "Get-CimInstance : Acceso denegado", ""}, "not JSON"},
                          Case{CommandResult{1, "{\"cpu\":{\"Name\":\"x\"}}", "error"}, "exit code 1"},
                          Case{CommandResult::Failed("timeout"), "time-out"}}) {
        EXPECT_FALSE(D::ReadInventoryOutput(c.result)) << c.why;
    }
    // A default Snapshot plus the time stamp is what parsing gives for no JSON, for a JSON null
    // and for a top-level array alike: the time is set even when nothing could be read.
    Snapshot expected;
    expected.CollectedAt = Clock::UnixSeconds();
    EXPECT_EQ(D::ParseInventory(nullptr), expected);
    const JsonValue null;
    EXPECT_EQ(D::ParseInventory(&null), expected);
    const JsonValue array = JsonValue::parse("[1,2,3]");
    EXPECT_EQ(D::ParseInventory(&array), expected);
}

TEST(InventoryParse, SmallReaders) {
    // An input text and the text expected from it; the tables for buses, dates and plan names
    // reuse this type.
    struct MediaCase {
        const char* in;
        const char* out;
    };
    // Codes and words are both understood, whatever the case or the blanks around them. Text
    // outside the known kinds, such as SCM, becomes unknown.
    for (const MediaCase& c : {MediaCase{"3", "HDD"}, MediaCase{"HDD", "HDD"}, MediaCase{"4", "SSD"},
                               MediaCase{"ssd", "SSD"}, MediaCase{"  SSD ", "SSD"}, MediaCase{"0", "Desconocido"},
                               MediaCase{"SCM", "Desconocido"}, MediaCase{"", "Desconocido"}})
        EXPECT_EQ(D::Media(c.in), c.out) << c.in;

    // Unlike Media, Bus passes a name through, trimmed: " SAS " stays SAS. Blank text alone still
    // counts as unknown.
    for (const MediaCase& c : {MediaCase{"7", "USB"}, MediaCase{"11", "SATA"}, MediaCase{" 17 ", "NVMe"},
                               MediaCase{"8", "RAID"}, MediaCase{"NVMe", "NVMe"}, MediaCase{" SAS ", "SAS"},
                               MediaCase{"", "Desconocido"}, MediaCase{"  ", "Desconocido"}})
        EXPECT_EQ(D::Bus(c.in), c.out) << c.in;

    // The first two inputs are the first and last millisecond of the same UTC day, and -86400000
    // is one day before the epoch. The digit form needs eight leading digits but does not check
    // their range, hence month 13. Twenty digits overflow 64 bits; eighteen fit, yet lie millions
    // of years ahead, and both give an empty text.
    for (const MediaCase& c :
         {MediaCase{"/Date(1701734400000)/", "2023-12-05"}, MediaCase{"/Date(1701820799999)/", "2023-12-05"},
          MediaCase{"/Date(-86400000)/", "1969-12-31"}, MediaCase{"20231205000000.000000-000", "2023-12-05"},
          MediaCase{"20231305", "2023-13-05"}, MediaCase{"2023", ""}, MediaCase{"2023120", ""},
          MediaCase{"2023-12-05", ""}, MediaCase{"/Date(99999999999999999999)/", ""},
          MediaCase{"/Date(999999999999999999)/", ""}, MediaCase{"", ""}})
        EXPECT_EQ(D::ParseCimDate(c.in), c.out) << c.in;

    // The last closed pair of parentheses holds the name, so "x (a) (  b  )" gives b. With no
    // pair, or one left open, the whole text is returned trimmed; an empty pair gives an empty
    // name.
    for (const MediaCase& c :
         {MediaCase{"GUID de plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado) ", "Equilibrado"},
          MediaCase{"Power Scheme GUID: a1841308-3541-4fab-bc81-f71556f20b4a  (Power saver)", "Power saver"},
          MediaCase{"x (a) (  b  )", "b"}, MediaCase{"  sin paréntesis  ", "sin paréntesis"},
          MediaCase{"abierto (y sin cerrar", "abierto (y sin cerrar"}, MediaCase{"()", ""}, MediaCase{"", ""}})
        EXPECT_EQ(D::PlanName(c.in), c.out) << c.in;

    const JsonValue j = JsonValue::parse(
        R"({"i":-12,"f":-7.9,"s":" +42 ","bad":"4x","big":"99999999999999999999","u":18446744073709551615,)"
        R"("b":true,"n":null,"o":{}})");
    EXPECT_EQ(D::L(&j, "i"), -12);
    // Fractions are cut towards zero; rounding down would give -8.
    EXPECT_EQ(D::L(&j, "f"), -7);
    EXPECT_EQ(D::L(&j, "s"), 42);
    // The text must be a number as a whole: its leading 4 is not taken.
    EXPECT_EQ(D::L(&j, "bad"), 0);
    EXPECT_EQ(D::L(&j, "big"), 0);
    // A JSON number above the signed range is clamped (2^64 - 1 here), whereas the oversized text
    // above gives 0.
    EXPECT_EQ(D::L(&j, "u"), INT64_MAX);
    for (const char* key : {"b", "n", "o", "missing"}) EXPECT_EQ(D::L(&j, key), 0) << key;
    EXPECT_EQ(D::L(nullptr, "i"), 0);

    EXPECT_TRUE(D::AsList(nullptr).empty());
    const JsonValue list = JsonValue::parse(R"([null, 1, null, {"a":1}])");
    // Nulls are dropped and the rest stays, objects or not: the 1 and the last item remain.
    EXPECT_EQ(D::AsList(&list).size(), 2u);
    const JsonValue one = JsonValue::parse(R"({"a":1})");
    ASSERT_EQ(D::AsList(&one).size(), 1u);
    // The list holds pointers into the JSON it was given, not copies, so that value has to outlive
    // the list.
    EXPECT_EQ(D::AsList(&one)[0], &one);
}

TEST(InventoryParse, CollectionFillsTheGapsFromLocalFacts) {
    D::LocalFacts facts;
    facts.ProcessorIdentifier = "AMD64 Family 25 Model 33 Stepping 0, AuthenticAMD";
    facts.LogicalProcessors = 12;
    facts.TotalMemoryBytes = 34359738368;
    facts.SystemDriveTotalBytes = 999036932096;
    facts.SystemDriveFreeBytes = 412316860416;
    facts.NowUnix = 1700086400.5;
    facts.SinceBootMs = 86400250;

    Snapshot empty;
    empty.Cores = 3;
    // Zero and empty members count as gaps: Threads takes the 12, while Cores keeps its 3.
    D::Complete(empty, facts);
    EXPECT_EQ(empty.Cpu, "AMD64 Family 25 Model 33 Stepping 0, AuthenticAMD");
    EXPECT_EQ(empty.Threads, 12);
    EXPECT_EQ(empty.Cores, 3);
    EXPECT_DOUBLE_EQ(empty.RamGb, 32);
    // 999036932096 / 2^30 = 930.43, rounded to 930.4. The drive's figures are binary, unlike the
    // decimal sizes in Disks.
    EXPECT_DOUBLE_EQ(empty.SystemDriveTotalGb, 930.4);
    EXPECT_DOUBLE_EQ(empty.SystemDriveFreeGb, 384);
    EXPECT_EQ(empty.SystemDriveMedia, "Desconocido");
    // Now minus the time since boot, in seconds: 1700086400.5 - 86400.25 = 1700000000.25. The
    // milliseconds have to be divided by 1000 without losing the fraction.
    EXPECT_DOUBLE_EQ(empty.BootTime, 1700000000.25);

    // What the script gave stays; one disk gives the system drive its media.
    Snapshot given;
    given.Cpu = "CPU";
    given.Threads = 4;
    given.RamGb = 7.9;
    given.SystemDriveTotalGb = 1;
    given.Disks = {Disk{"Único", "HDD", "SATA", 500, "Healthy"}};
    facts.ProcessorIdentifier.reset();
    facts.SystemDriveTotalBytes.reset();
    facts.SystemDriveFreeBytes.reset();
    // The facts still hold 12 processors and 32 GB, so the 4 and 7.9 checked below show that
    // script values win over local ones.
    D::Complete(given, facts);
    EXPECT_EQ(given.Cpu, "CPU");
    EXPECT_EQ(given.Threads, 4);
    EXPECT_DOUBLE_EQ(given.RamGb, 7.9);
    EXPECT_DOUBLE_EQ(given.SystemDriveTotalGb, 1);  // the drive could not be sized
    EXPECT_EQ(given.SystemDriveMedia, "HDD");

    Snapshot two;
    two.Disks = {Disk{"A", "SSD", "", 1, ""}, Disk{"B", "SSD", "", 1, ""}};
    D::Complete(two, facts);
    // Two disks that agree on SSD still decide nothing, since the list does not say which one
    // holds the system drive.
    EXPECT_EQ(two.SystemDriveMedia, "Desconocido");
    EXPECT_EQ(two.Cpu, "");  // no PROCESSOR_IDENTIFIER: an empty text
}

}  // namespace
}  // namespace kz
