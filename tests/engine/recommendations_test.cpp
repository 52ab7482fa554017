// The rules that need no registry: which service a tweak changes, the
// protected services and the hardware reasons.
#include "core/engine/recommendations.h"

#include <gtest/gtest.h>

#include "core/platform/culture.h"

namespace kz {
namespace {

namespace R = Recommendations;

// The operations are given as JSON text. The default empty list names no service, so a tweak made
// without it passes the service checks and reaches the hardware rules.
Tweak Make(std::string id, std::string sec, const char* apply = "[]") {
    Tweak t;
    t.Id = std::move(id);
    t.Sec = std::move(sec);
    t.Profile = "basic";
    t.Apply = kz::ToOperations(JsonValue::parse(apply));
    return t;
}

// The first case skips the reg operation although it has a name, and ignores the second service B.
// A service operation without a name gives an empty string, which differs from no service at all.
// An object in place of the list counts as having no operations.
TEST(Recommendations, ServiceOfTakesTheFirstServiceOperation) {
    struct Case {
        const char* apply;
        std::optional<std::string> service;
    } cases[] = {
        {R"([{"k":"reg","name":"X"},{"k":"svc","name":"SysMain","start":"disabled"},{"k":"svc","name":"B"}])",
         "SysMain"},
        {R"([{"k":"svc_saved_apply","name":"WSearch"}])", "WSearch"},
        {R"([{"k":"svc"}])", ""},
        {R"([{"k":"reg","name":"SysMain"},{"k":"cmd","cmd":"sc stop x"}])", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"k":"svc","name":"NotAList"})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(R::ServiceOf(Make("t", "servicios", c.apply)), c.service) << c.apply;
}

TEST(Recommendations, ProtectedServicesInAnyCaseAndNoServiceMeansApplicable) {
    for (const char* name : {"DoSvc", "dosvc", "DOSVC", "WaaSMedicSvc", "usosvc"}) {
        // The two raw pieces close around the name, so "dosvc" gives [{"k":"svc","name":"dosvc"}].
        // The temporary string behind c_str() lives until Make has returned, and Make has parsed
        // it by then.
        const Tweak t = Make("t", "servicios", (R"([{"k":"svc","name":")" + std::string(name) + R"("}])").c_str());
        EXPECT_EQ(R::NotApplicable(t), std::string(R::kProtectedReason)) << name;
    }
    // The whole name has to match; a protected name as a mere beginning is not enough.
    EXPECT_FALSE(R::IsProtected("DoSvcX"));
    EXPECT_EQ(R::NotApplicable(Make("t", "rendimiento", R"([{"k":"reg","name":"Start"}])")), std::nullopt);
}

TEST(Recommendations, HardwareReasons) {
    ScopedCulture culture("es-ES");
    // The base case triggers no hardware rule. The snapshots below change one member of it, so a
    // reason can be traced to that member.
    Snapshot desktop;
    desktop.RamGb = 32;
    desktop.SystemDriveMedia = "SSD";

    Snapshot hdd = desktop;
    hdd.SystemDriveMedia = "HDD";
    Snapshot hddLower = desktop;
    hddLower.SystemDriveMedia = "hdd";  // the rule wants exactly "HDD"
    Snapshot laptop = desktop;
    laptop.IsLaptop = true;
    auto ram = [&](double gb) {
        Snapshot s = desktop;
        s.RamGb = gb;
        return s;
    };
    // The limit is tested on the measured figure, not the rounded one: 15.9 is below 16 and gets a
    // reason that reads "16 GB", while exactly 16 gets none.
    const Snapshot ram8 = ram(8), ram155 = ram(15.5), ram159 = ram(15.9), ram16 = ram(16), ram0 = ram(0);
    // Above zero counts as measured, so 0.4 gives a reason although it is shown as 0 GB. A plain 0
    // gives none.
    const Snapshot ram04 = ram(0.4);

    const std::string lowRam8 = "Con 8 GB de RAM conviene mantener la compresión de memoria.";
    const std::string lowRam16 = "Con 16 GB de RAM conviene mantener la compresión de memoria.";
    const std::string lowRam0 = "Con 0 GB de RAM conviene mantener la compresión de memoria.";
    struct Case {
        const char* id;
        const char* sec;
        // Null stands for no snapshot, in which case the hardware rules give no reason.
        const Snapshot* snapshot;
        std::optional<std::string> reason;
    } cases[] = {
        {"svc_SysMain", "servicios", &hdd, std::string(R::kHddReason)},
        {"perf_no_prefetch", "rendimiento", &hdd, std::string(R::kHddReason)},
        {"svc_SysMain", "servicios", &hddLower, std::nullopt},
        {"svc_SysMain", "servicios", &desktop, std::nullopt},
        {"perf_no_mem_comp", "rendimiento", &ram8, lowRam8},
        {"perf_paging_executive", "rendimiento", &ram159, lowRam16},
        {"perf_no_mem_comp", "rendimiento", &ram155, lowRam16},  // halves away from zero
        {"perf_no_mem_comp", "rendimiento", &ram04, lowRam0},
        {"perf_no_mem_comp", "rendimiento", &ram16, std::nullopt},
        {"perf_no_mem_comp", "rendimiento", &ram0, std::nullopt},  // not measured
        {"perf_no_mem_comp", "rendimiento", nullptr, std::nullopt},
        {"cpu_anything", "cpu", &laptop, std::string(R::kLaptopReason)},
        {"cpu_anything", "cpu", &desktop, std::nullopt},
        {"perf_no_throttle", "rendimiento", &laptop, std::nullopt},
        {"cpu_anything", "cpu", nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::UnsafeReason(Make(c.id, c.sec), c.snapshot), c.reason) << c.id << " " << c.sec;

    // The order of the rules: a slow disk is named before the memory and the laptop.
    Snapshot all = hdd;
    // Together with the HDD this makes the disk, memory and laptop rules all able to match, so the
    // id and section of the tweak decide which of them compete.
    all.RamGb = 8;
    all.IsLaptop = true;
    EXPECT_EQ(R::UnsafeReason(Make("perf_no_prefetch", "cpu"), &all), std::string(R::kHddReason));
    // This id is not one of the disk rule, so the memory rule is the first to match, ahead of the
    // laptop rule that the cpu section would bring in.
    EXPECT_EQ(R::UnsafeReason(Make("perf_no_mem_comp", "cpu"), &all), lowRam8);
    // A reason of NotApplicable comes first, with or without a snapshot.
    const Tweak prot = Make("svc_SysMain", "cpu", R"([{"k":"svc","name":"UsoSvc"}])");
    // The id svc_SysMain and the cpu section would match the disk and laptop rules, but the
    // operation names a protected service and that reason wins.
    EXPECT_EQ(R::UnsafeReason(prot, &all), std::string(R::kProtectedReason));
    EXPECT_EQ(R::UnsafeReason(prot, nullptr), std::string(R::kProtectedReason));
}

TEST(Recommendations, MemoryFigureFollowsTheCulture) {
    Snapshot s;
    // 7.5 is shown rounded as 8, so no decimal separator appears. The sentence stays Spanish under
    // en-US.
    s.RamGb = 7.5;
    ScopedCulture culture("en-US");
    EXPECT_EQ(R::UnsafeReason(Make("perf_no_mem_comp", "rendimiento"), &s),
              "Con 8 GB de RAM conviene mantener la compresión de memoria.");
}

// The counts are exact: adding or removing an id fails here until the number is changed too, which
// makes a change of these sets a deliberate one.
TEST(Recommendations, SetsHoldWhatThePresetsRelyOn) {
    EXPECT_EQ(R::Optional().size(), 55u);
    EXPECT_TRUE(R::Optional().contains("cpu_no_adaptive_brightness_ac"));
    // Unlike the names of protected services, which match in any case, an id in capitals is not
    // found.
    EXPECT_FALSE(R::Optional().contains("SVC_DOSVC"));  // ids compare exactly
    EXPECT_EQ(R::Xbox().size(), 4u);
}

}  // namespace
}  // namespace kz
