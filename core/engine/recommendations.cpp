/*
 * Works out why a tweak cannot or should not be applied here, as a chain of tests that ends at the
 * first reason found. UnsafeReason starts with NotApplicable, which takes the service name from
 * ServiceOf and tests it against the protected names, the registry, its image path and the file on
 * disk. Only a tweak that passes all of that is judged against the snapshot's hardware. The one
 * state that changes is the cache of registered services, shared between threads under its lock;
 * the id sets are fixed tables.
 */
#include "core/engine/recommendations.h"

#include <map>
#include <mutex>
#include <variant>

#include "core/base/ascii.h"
#include "core/platform/culture.h"
#include "core/platform/registry.h"
#include "core/platform/windows_paths.h"

namespace kz::Recommendations {
namespace {

constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr std::string_view kSystemRootPrefix = "\\SystemRoot\\";

// Whether each service name asked about is registered. It only grows: a
// service installed or removed while the program runs keeps its first answer.
// The lock also serialises the image-path and file checks that follow.
struct ServiceCache {
    std::mutex lock;
    // Keyed by the name exactly as the tweak spells it, so two spellings of one service take two
    // entries, each with its own registry lookup.
    std::map<std::string, bool, std::less<>> registered;
};

ServiceCache& Cache() {
    static ServiceCache cache;
    return cache;
}

// Walks the service keys until a name matches, which is the cost the cache saves on later
// questions.
bool IsRegistered(std::string_view service) {
    for (const std::string& name : Reg::SubKeys(Hive::LocalMachine, kServicesKey))
        if (Ascii::EqualsIgnoreCase(name, service)) return true;
    return false;
}

// The program an image path names: the quoted part, else the text up to the
// first ".exe", else all of it; a driver's "\SystemRoot\" prefix is the
// Windows folder.
std::string ProgramPath(std::string_view imagePath) {
    // Trimming comes first so that an opening quote is at index 0, where the next test looks for
    // it.
    const std::string text = WindowsPaths::ExpandVariables(Ascii::Trim(imagePath));
    std::string path;
    if (!text.empty() && text[0] == '"') {
        // A missing closing quote leaves the rest of the text.
        const std::size_t close = text.find('"', 1);
        // The quote found at close is left out: in "C:\A b\c.exe" -k it is at index 13, so 12
        // characters are taken from index 1.
        path = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (const std::size_t exe = Ascii::Lower(text).find(".exe"); exe != std::string::npos) {
        // The lower-case copy serves only the search; the path keeps its own case. For C:\a.exe -k
        // the match is at 4, so the first 8 characters stay and the arguments go.
        path = text.substr(0, exe + 4);
    } else {
        path = text;
    }
    if (Ascii::StartsWithIgnoreCase(path, kSystemRootPrefix))
        path = WindowsPaths::Combine(WindowsPaths::WindowsFolder(), path.substr(kSystemRootPrefix.size()));
    return path;
}

std::optional<std::string> ReadImagePath(std::string_view service) {
    std::string key(kServicesKey);
    key += '\\';
    key += service;
    const auto value = Reg::Get(Hive::LocalMachine, key, "ImagePath");
    // Only a text is an image path; any other type counts as no value.
    if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(*value);
}

}  // namespace

const IdSet& HddSlow() {
    static const IdSet set{"svc_SysMain", "perf_no_prefetch"};
    return set;
}

const IdSet& LowRam() {
    static const IdSet set{"perf_no_mem_comp", "perf_paging_executive"};
    return set;
}

const IdSet& Xbox() {
    static const IdSet set{"svc_XblAuthManager", "svc_XblGameSave", "svc_XboxNetApiSvc", "svc_XboxGipSvc"};
    return set;
}

// UnsafeReason does not consult this set, so being listed here gives a tweak no reason against it.
const IdSet& Optional() {
    static const IdSet set{
        "svc_WaaSMedicSvc",
        "sys_smartscreen",
        "svc_Spooler",
        "svc_WSearch",
        "sys_no_net_throttle",
        "lat_nagle",
        "lat_tcp_ack",
        "lat_tcp_delack",
        "lat_tcp_timedwait",
        "lat_tcp_ecn_off",
        "lat_tcp_timestamps",
        "lat_qos",
        "lat_irq",
        "lat_prefer_ipv4",
        "cpu_max_state",
        "cpu_no_park",
        "cpu_ultimate",
        "perf_no_prefetch",
        "perf_paging_executive",
        "perf_timer_res",
        "perf_no_mem_comp",
        "priv_clipboard_history",
        "priv_settings_sync",
        "priv_spotlight",
        "priv_camera_apps",
        "priv_microphone_apps",
        "priv_notification_access",
        "priv_edge_tracking",
        "ui_start_recommendations",
        "cpu_pcie_aspm_ac",
        "cpu_no_wake_timers_ac",
        "lat_no_teredo",
        "lat_dns_negative_cache",
        "sec_llmnr_off",
        "lat18_llmnr_off",
        "lat18_tcp_heuristics",
        "lat18_netbios_off",
        "svc_WpnService",
        "svc_SharedAccess",
        "svc_icssvc",
        "svc_TabletInputService",
        "svc_SensorService",
        "svc_SensrSvc",
        "svc_TroubleshootingSvc",
        "svc_diagsvc",
        "svc_PhoneSvc",
        "svc_lfsvc",
        "svc_SEMgrSvc",
        "svc_WerSvc",
        "svc18_wer",
        "svc_DoSvc",
        "svc_TrkWks",
        "cpu_lid_no_sleep_ac",
        "cpu_wifi_max_ac",
        "cpu_no_adaptive_brightness_ac",
    };
    return set;
}

bool IsProtected(std::string_view serviceName) {
    for (std::string_view name : {"DoSvc", "WaaSMedicSvc", "UsoSvc"})
        if (Ascii::EqualsIgnoreCase(name, serviceName)) return true;
    return false;
}

// Later service operations are ignored, and an empty name still counts as a service, so
// NotApplicable goes on to test it.
std::optional<std::string> ServiceOf(const Tweak& tweak) {
    // The first service operation of the apply list names the service ("" when
    // it names none as text).
    for (const Operation& op : tweak.Apply)
        if (op.Kind == OpKind::Svc || op.Kind == OpKind::SvcSavedApply) return op.Name;
    return std::nullopt;
}

std::optional<std::string> NotApplicable(const Tweak& tweak) {
    const std::optional<std::string> service = ServiceOf(tweak);
    if (!service) return std::nullopt;
    if (IsProtected(*service)) return std::string(kProtectedReason);

    ServiceCache& cache = Cache();
    // Held until the function returns. The mutex is not recursive, so nothing called from here on
    // may call NotApplicable or the reset.
    std::lock_guard guard(cache.lock);
    auto entry = cache.registered.find(*service);
    // The lookup runs before the insertion, so if it throws, no answer is stored and the next call
    // asks again.
    if (entry == cache.registered.end()) entry = cache.registered.emplace(*service, IsRegistered(*service)).first;
    if (!entry->second) return std::string(kMissingReason);

    const std::optional<std::string> imagePath = ReadImagePath(*service);
    if (!imagePath || Ascii::Trim(*imagePath).empty()) return std::string(kIncompleteReason);

    const std::string program = ProgramPath(*imagePath);
    // A path that is too short or not rooted cannot be checked reliably, so it gives no reason. A
    // svchost path names the host process shared by many services, whose presence tells nothing
    // about this one.
    if (program.size() >= 4 && WindowsPaths::IsRooted(program) && !Ascii::ContainsIgnoreCase(program, "svchost") &&
        !WindowsPaths::FileExists(program))
        return std::string(kProgramGoneReason);
    return std::nullopt;
}

std::optional<std::string> UnsafeReason(const Tweak& tweak, const Snapshot* snapshot) {
    if (auto reason = NotApplicable(tweak)) return reason;
    if (!snapshot) return std::nullopt;
    if (snapshot->SystemDriveMedia == "HDD" && HddSlow().contains(tweak.Id)) return std::string(kHddReason);
    // A size of zero or less counts as unknown and gives no reason. With 8 GB a LowRam tweak is
    // advised against; with exactly 16 it is not.
    if (snapshot->RamGb > 0 && snapshot->RamGb < 16 && LowRam().contains(tweak.Id))
        return "Con " + Culture::Current().Format(snapshot->RamGb, "0") +
               " GB de RAM conviene mantener la compresión de memoria.";
    // Goes by the tweak's section rather than an id set, and comes last, so a disk or memory
    // reason is preferred on a laptop.
    if (snapshot->IsLaptop && tweak.Sec == "cpu") return std::string(kLaptopReason);
    return std::nullopt;
}

namespace detail {
// Waits for a check in progress, since it takes the same lock; the next check of each name then
// reads the registry afresh.
void ResetServiceCacheForTests() {
    ServiceCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    cache.registered.clear();
}
}  // namespace detail

}  // namespace kz::Recommendations
