// The content checker: the real embedded catalog against its layout, its quotas
// (Assets/catalog/QUOTAS.md) and what the rest of the program expects of it.
//
// One test per fragment file (Fragment/CatalogContentSection.Checks/<fragment>)
// and CatalogContent.Complete for the whole catalog. A fragment that lost its
// entries, or a catalog short of its 227, fails rather than skips, so content
// that goes missing never leaves the suite green. A failing test lists every
// problem it found, one per line: "<id>: <where>: <what>".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/engine/catalog.h"
#include "core/storage/assets.h"

namespace kz {
namespace {

// ---------------------------------------------------------------------------
// What the catalog must hold
// ---------------------------------------------------------------------------

enum Doc { kMain = 0, kV18 = 1 };
// Indexed by Doc, so the order must follow the enum. The names are what State() asks
// Assets::ReadText for, and they also open the messages about a whole document.
const char* const kDocName[] = {"catalog.json", "catalog_v18.json"};
// Also indexed by Doc. Fragments() puts these in front of the section file name, as in
// "main/04_latencia.json"; they serve as test names and message labels, and no file is opened by
// them.
const char* const kDocDir[] = {"main", "v18"};

// One section's ids in both documents. An empty list means that the section has no fragment in
// that document, and Fragments() then creates no test for it. The order inside a list counts: the
// tests compare it as a sequence with the order of the entries in the document.
struct SectionIds {
    std::string sec;
    std::vector<std::string> ids[2];  // by document, in catalog order
};

// clang-format off
// The sections in section-table order with their ids.
const std::vector<SectionIds>& Expected() {
    // The lists hold 195 ids for the first document (29 + 24 + 13 + 20 + 33 + 43 + 9 + 18 + 6) and
    // 32 for the second (3 + 4 + 7 + 4 + 2 + 9 + 3), which gives the 227 that Complete expects.
    // Adding an entry means adding its id here at its place, and then raising the quota row or the
    // V18Rows row and the totals in Complete.
    static const std::vector<SectionIds> table = {
        {"sistema",
         {{"sys_menu_delay",      "sys_no_net_throttle", "sys_no_wer",          "sys_pca",
           "sys_no_sticky",       "sys_utc",             "sys_smartscreen",     "sys_no_anim",
           "sys_no_transparency", "sys_no_startup_delay", "sys_no_notif",       "sys_no_lock_screen",
           "sys_no_hiber",        "sys_no_driver_autoupdate", "sys_no_maps_update", "sys_no_store_autoupdate",
           "sys_no_storage_sense", "sys_end_task",       "sys_numlock",         "sys_verbose_status",
           "sys_detailed_bsod",   "sys_no_autoreboot",   "sys_do_http_only",    "sys_no_fast_startup",
           "sys_long_paths",      "sys_no_sync_ads",     "sys_no_scoobe",       "sys_small_dump",
           "sys_no_filterkeys"},
          {}}},
        {"rendimiento",
         {{"perf_gamedvr",          "perf_gamemode",         "perf_fse",
           "perf_gpuprio",          "perf_hags",             "perf_mpo",
           "perf_no_xbox",          "perf_no_throttle",      "perf_no_prefetch",
           "perf_timer_res",        "perf_no_mem_comp",      "perf_visual_performance",
           "perf_uwp_background",   "perf_hung_apps",        "perf_kill_service_timeout",
           "perf_ntfs_last_access", "perf_paging_executive", "perf_hover_time",
           "perf_gamebar_tips",     "perf_windowed_opt",     "perf_fth_off",
           "perf_auto_maintenance_off", "perf_no_net_crawl", "perf_vrr_windowed"},
          {}}},
        {"cpu",
         {{"cpu_high_perf", "cpu_max_state", "cpu_no_park", "cpu_no_sleep", "cpu_no_usb_suspend", "cpu_boost_mode",
           "cpu_ultimate", "cpu_disk_no_sleep_ac", "cpu_pcie_aspm_ac", "cpu_no_wake_timers_ac",
           "cpu_lid_no_sleep_ac", "cpu_wifi_max_ac", "cpu_no_adaptive_brightness_ac"},
          {}}},
        {"latencia",
         {{"lat_nagle", "lat_tcp_ack", "lat_tcp_delack", "lat_tcp_timedwait", "lat_tcp_autotune", "lat_tcp_rss",
           "lat_tcp_ecn_off", "lat_tcp_timestamps", "lat_mouse_accel", "lat_win32prio", "lat_qos", "lat_irq",
           "lat_no_teredo", "lat_prefer_ipv4", "lat_system_responsiveness", "lat_games_sfio",
           "lat_keyboard_repeat", "lat_access_hotkeys", "lat_dns_negative_cache", "in_key_repeat_fast"},
          {"lat18_llmnr_off", "lat18_tcp_heuristics", "lat18_netbios_off"}}},
        {"input", {{}, {"in_mouse_queue", "in_kbd_queue", "in_csrss_priority", "in_fse_dvr_policy"}}},
        {"kernel",
         {{},
          {"k_dynamic_tick", "k_platform_clock_off", "k_tsc_sync", "k_platform_tick", "k_serialize_timer",
           "k_interrupt_steering", "k_power_throttle_off"}}},
        {"almacenamiento", {{}, {"st_nvme_native", "st_8dot3_off", "st_trim_on", "st_no_large_cache"}}},
        {"servicios",
         {{"svc_DiagTrack",      "svc_dmwappushservice", "svc_MapsBroker",     "svc_RetailDemo",
           "svc_Fax",            "svc_RemoteRegistry",   "svc_WMPNetworkSvc",  "svc_XblAuthManager",
           "svc_XblGameSave",    "svc_XboxNetApiSvc",    "svc_XboxGipSvc",     "svc_WSearch",
           "svc_SysMain",        "svc_Spooler",          "svc_TabletInputService", "svc_WerSvc",
           "svc_TrkWks",         "svc_lfsvc",            "svc_WpnService",     "svc_PhoneSvc",
           "svc_SensorService",  "svc_SensrSvc",         "svc_WalletService",  "svc_SharedAccess",
           "svc_DoSvc",          "svc_WaaSMedicSvc",     "svc_AJRouter",       "svc_wisvc",
           "svc_TroubleshootingSvc", "svc_diagsvc",      "svc_wercplsupport",  "svc_icssvc",
           "svc_SEMgrSvc"},
          {"svc18_nvtelemetry", "svc18_wer"}}},
        {"tareas",
         {{},
          {"task_compat_appraiser", "task_ceip_consolidator", "task_ceip_usb", "task_winsat", "task_disk_diag",
           "task_feedback_dm", "task_maps_update", "task_autochk_proxy", "task_family_safety"}}},
        {"privacidad",
         {{"priv_telemetry",        "priv_ads",                 "priv_cortana",
           "priv_bing",             "priv_activity",            "priv_onedrive",
           "priv_bg_apps",          "priv_sched_tasks",         "priv_dotnet_telemetry",
           "priv_powershell_telemetry", "priv_vs_telemetry",    "priv_ceip",
           "priv_app_impact",       "priv_data_collection_policy", "priv_feedback",
           "priv_location",         "priv_advertising_id",      "priv_copilot",
           "priv_recall",           "priv_tailored",            "priv_inking",
           "priv_lang_list",        "priv_track_progs",         "priv_recent_docs",
           "priv_settings_suggestions", "priv_consumer_features", "priv_cross_clipboard",
           "priv_handwriting",      "priv_edge_telemetry",      "priv_office_telemetry",
           "priv_nvidia_telemetry", "priv_find_device",         "priv_messaging_sync",
           "priv_online_speech",    "priv_app_diagnostics",     "priv_account_info",
           "priv_clipboard_history", "priv_settings_sync",      "priv_spotlight",
           "priv_camera_apps",      "priv_microphone_apps",     "priv_notification_access",
           "priv_edge_tracking"},
          {}}},
        {"seguridad",
         {{"sec_no_autorun", "sec_no_remote_assistance", "sec_smb1_off", "sec_uac_secure_desktop", "sec_pua",
           "sec_no_wsh", "sec_no_autoplay_all", "sec_llmnr_off", "sec_show_extensions"},
          {}}},
        {"personalizacion",
         {{"ui_dark_mode", "ui_file_ext", "ui_hidden_files", "ui_taskbar_search", "ui_task_view", "ui_widgets",
           "ui_taskbar_left", "ui_snap_assist", "ui_explorer_this_pc", "ui_compact_mode", "ui_show_seconds",
           "ui_no_copilot_button", "ui_no_chat_icon", "ui_no_meet_now", "ui_no_shortcut_suffix",
           "ui_full_path_title", "ui_no_news_win10", "ui_start_recommendations"},
          {}}},
        {"registro", {{"reg_taskmgr", "reg_cmd", "reg_regedit", "reg_ctrl_panel", "reg_ctx_menu", "reg_firewall"}, {}}},
        {"riesgo", {{}, {"risk_vbs_off", "risk_spectre_off", "risk_hypervisor_off"}}},
    };
    return table;
}
// clang-format on

// Quotas of the first document, per section.
struct Quota {
    // Matched with Fragment::sec to find the row of the section under test.
    const char* sec;
    // After the entry count come two splits of the same entries, by profile and by restart, so
    // each must add up to n. For "sistema": 20 + 7 + 2 = 29 and 10 + 6 + 13 = 29. The last number,
    // breaks, stands apart: it counts the entries with a non-empty "breaks".
    int n, basic, medium, high, reboot, session, immediate, breaks;
    // A third split of n, by the result of Category(). For "sistema": 1 svc + 3 group + 1 run + 24
    // plain = 29. The names follow the category names, with "plain" standing for "plain reg".
    int svc, group, run, saved_dword, ac_setting, iface, dx_token, plain;
};
// clang-format off
const Quota kMainQuotas[] = {
    {"sistema", 29, 20, 7, 2, 10, 6, 13, 6, 1, 3, 1, 0, 0, 0, 0, 24},
    {"rendimiento", 24, 10, 9, 5, 12, 3, 9, 6, 0, 3, 2, 2, 0, 0, 2, 15},
    {"cpu", 13, 3, 4, 6, 1, 0, 12, 3, 0, 0, 6, 1, 5, 0, 0, 1},
    {"latencia", 20, 8, 8, 4, 12, 3, 5, 4, 0, 2, 4, 5, 0, 3, 0, 6},
    {"servicios", 33, 14, 14, 5, 14, 0, 19, 22, 33, 0, 0, 0, 0, 0, 0, 0},
    {"privacidad", 43, 30, 12, 1, 10, 10, 23, 14, 0, 6, 1, 0, 0, 0, 0, 36},
    {"seguridad", 9, 5, 3, 1, 4, 1, 4, 4, 0, 1, 1, 0, 0, 0, 0, 7},
    {"personalizacion", 18, 13, 5, 0, 0, 12, 6, 2, 0, 1, 0, 0, 0, 0, 0, 17},
    {"registro", 6, 2, 4, 0, 4, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 5},
};
// clang-format on

// The entries of the second document, fixed one by one.
struct V18Row {
    // Texts compared exactly with the entry's members. An empty restart or risk is a real expected
    // value, not a wildcard.
    std::string id, profile, restart, risk;
    bool manual;
    // The name Category() must return for the entry's apply list.
    std::string category;
};
// clang-format off
const std::vector<V18Row>& V18Rows() {
    // Built once, on first use. There are 23 rows written out and 9 added for the "tareas"
    // section, one for each of the 32 ids of the second document. An entry is compared with the
    // rows that carry its id, so a new id outside "tareas" needs its own row here to have its
    // profile, restart, risk and category fixed.
    static const std::vector<V18Row> rows = [] {
        std::vector<V18Row> r = {
            {"lat18_llmnr_off", "basic", "", "Bajo", false, "plain reg"},
            {"lat18_tcp_heuristics", "medium", "", "Bajo", false, "run"},
            {"lat18_netbios_off", "max", "", "Medio", false, "netbios"},
            {"in_mouse_queue", "max", "reboot", "Medio", false, "saved_dword"},
            {"in_kbd_queue", "max", "reboot", "Medio", false, "saved_dword"},
            {"in_csrss_priority", "max", "reboot", "Medio", false, "plain reg"},
            {"in_fse_dvr_policy", "max", "reboot", "Bajo", false, "plain reg"},
            {"k_dynamic_tick", "high", "reboot", "Medio", false, "bcd"},
            {"k_platform_clock_off", "high", "reboot", "Medio", false, "bcd"},
            {"k_tsc_sync", "high", "reboot", "Medio", false, "bcd"},
            {"k_platform_tick", "high", "reboot", "Medio", false, "bcd"},
            {"k_serialize_timer", "high", "reboot", "Bajo", false, "saved_dword"},
            {"k_interrupt_steering", "high", "reboot", "Medio", false, "saved_dword"},
            {"k_power_throttle_off", "high", "reboot", "Bajo", false, "saved_dword"},
            {"st_nvme_native", "high", "reboot", "Riesgoso", true, "saved_dword"},
            {"st_8dot3_off", "medium", "", "Bajo", false, "run"},
            {"st_trim_on", "basic", "", "Bajo", false, "run"},
            {"st_no_large_cache", "medium", "reboot", "Bajo", false, "saved_dword"},
            {"svc18_nvtelemetry", "basic", "", "Bajo", false, "svc_saved"},
            {"svc18_wer", "basic", "", "Bajo", false, "svc_saved"},
            {"risk_vbs_off", "max", "reboot", "Riesgoso", true, "saved_dword"},
            {"risk_spectre_off", "max", "reboot", "Riesgoso", true, "saved_dword"},
            {"risk_hypervisor_off", "max", "reboot", "Riesgoso", true, "bcd"},
        };
        // The scheduled tasks share one set of values, so their rows come from the id table: a
        // task added to Expected() gets its row without a change here.
        for (const SectionIds& s : Expected()) {
            if (s.sec != "tareas") continue;
            for (const std::string& id : s.ids[kV18]) r.push_back({id, "basic", "", "", false, "task"});
        }
        return r;
    }();
    return rows;
}
// clang-format on

// Entries that must name broken features, and how many slots some entries keep.
const std::set<std::string> kMustBreak = {"st_nvme_native", "risk_vbs_off", "risk_spectre_off", "risk_hypervisor_off"};
// The number of saved slots these entries must keep, checked at the end of CheckSlots.
// risk_vbs_off has 2 because its apply saves two registry values, under the slots risk_vbs_off and
// risk_vbs_hvci. Entries not named here may keep as many as they like, provided that the slot
// names follow the rule.
const std::map<std::string, std::size_t> kSlotCounts = {{"st_nvme_native", 3}, {"risk_vbs_off", 2}};

// clang-format off
// Id sets other parts of the program name.
const std::set<std::string> kOptional = {
    "svc_WaaSMedicSvc", "sys_smartscreen", "svc_Spooler", "svc_WSearch", "sys_no_net_throttle", "lat_nagle",
    "lat_tcp_ack", "lat_tcp_delack", "lat_tcp_timedwait", "lat_tcp_ecn_off", "lat_tcp_timestamps", "lat_qos",
    "lat_irq", "lat_prefer_ipv4", "cpu_max_state", "cpu_no_park", "cpu_ultimate", "perf_no_prefetch",
    "perf_paging_executive", "perf_timer_res", "perf_no_mem_comp", "priv_clipboard_history", "priv_settings_sync",
    "priv_spotlight", "priv_camera_apps", "priv_microphone_apps", "priv_notification_access", "priv_edge_tracking",
    "ui_start_recommendations", "cpu_pcie_aspm_ac", "cpu_no_wake_timers_ac", "lat_no_teredo",
    "lat_dns_negative_cache", "sec_llmnr_off", "lat18_llmnr_off", "lat18_tcp_heuristics", "lat18_netbios_off",
    "svc_WpnService", "svc_SharedAccess", "svc_icssvc", "svc_TabletInputService", "svc_SensorService",
    "svc_SensrSvc", "svc_TroubleshootingSvc", "svc_diagsvc", "svc_PhoneSvc", "svc_lfsvc", "svc_SEMgrSvc",
    "svc_WerSvc", "svc18_wer", "svc_DoSvc", "svc_TrkWks", "cpu_lid_no_sleep_ac", "cpu_wifi_max_ac",
    "cpu_no_adaptive_brightness_ac"};
// InStaticPreset leaves these out of both presets, whatever their profile.
const std::set<std::string> kPersonal = {"sys_numlock",  "sys_verbose_status",   "sys_detailed_bsod", "sys_end_task",
                                         "sys_no_notif", "sys_no_storage_sense", "sys_no_lock_screen"};
// Left out of "optimal" alone. CheckNamed also demands that they be neither "max" nor manual,
// since either would shut them out of "maximum" as well.
const std::set<std::string> kNotInOptimal = {"cpu_max_state", "cpu_no_sleep",   "perf_hags",         "perf_mpo",
                                             "perf_fse",      "lat_prefer_ipv4", "svc_SensorService", "svc_SensrSvc"};
// Tested here for existence alone, because InStaticPreset does not model the laptop rule.
const std::set<std::string> kNotOnLaptop = {"perf_no_throttle", "svc_SensorService", "svc_SensrSvc",
                                            "cpu_no_usb_suspend"};
// Left out of "optimal", while "maximum" has no such rule for them.
const std::set<std::string> kXbox = {"svc_XblAuthManager", "svc_XblGameSave", "svc_XboxNetApiSvc", "svc_XboxGipSvc"};
const std::set<std::string> kProtectedServices = {"dosvc", "waasmedicsvc", "usosvc"};  // compared in lower case
// This set and the two after it depend on the hardware or the use of the machine, which these
// tests do not model. Complete checks that every id in them still exists in the catalog, so a
// renamed entry is noticed.
const std::set<std::string> kHddSlow = {"svc_SysMain", "perf_no_prefetch"};
const std::set<std::string> kLowRam = {"perf_no_mem_comp", "perf_paging_executive"};
const std::set<std::string> kGamingOnly = {"perf_gamemode", "perf_gpuprio",   "perf_hags",     "perf_mpo",
                                           "perf_fse",      "lat_games_sfio", "perf_timer_res"};
// These must exist, which Complete checks, and must not be manual, which CheckNamed checks. Their
// profiles are free: in_mouse_queue is "max" and st_8dot3_off is "medium".
const std::vector<std::string> kModeExtras = {"in_mouse_queue",    "in_kbd_queue",       "in_csrss_priority",
                                              "in_fse_dvr_policy", "k_platform_clock_off", "k_dynamic_tick",
                                              "k_tsc_sync",        "k_power_throttle_off", "st_8dot3_off",
                                              "cpu_ultimate"};
// Named by the assistant (kept as Windows has them when streaming; hard hazards) and the latency page.
const std::set<std::string> kOtherNamed = {"perf_gamedvr", "perf_no_xbox",   "sys_no_notif",    "svc_WaaSMedicSvc",
                                           "sys_smartscreen", "svc_Spooler", "svc_WSearch",     "perf_no_throttle",
                                           "perf_timer_res", "k_dynamic_tick", "sys_menu_delay", "reg_taskmgr"};
// Tweaks the presets keep for "maximum" only, which must therefore be in it.
const std::set<std::string> kKeptForMaximum = {"cpu_no_sleep", "perf_hags", "perf_mpo", "perf_fse"};

// Used as a limit in both directions. BadValue rejects a command that begins with any other word,
// and Complete demands that the whole catalog use exactly these six. A word added here before some
// entry uses it therefore makes Complete fail, and so does removing the last entry that uses one.
const std::set<std::string> kRunWords = {"powercfg", "schtasks", "netsh", "fsutil", "reg", "powershell"};
// clang-format on

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

std::string Show(const JsonValue& v) {
    // The replace handler matters: with the default one, dump throws on text that is not valid
    // UTF-8, and the test would end with an exception instead of its list of problems. ASCII
    // escaping is off, so accented letters stay readable, and the indent of -1 keeps the value on
    // one line.
    return v.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}

// The separator goes in once the output holds some text, so empty items at the front add none:
// {"", "a"} gives "a", while {"a", "", "b"} gives "a, , b".
std::string Join(const std::vector<std::string>& items, const char* sep = ", ") {
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

// Takes the items in the set's own iteration order. For std::set that is sorted order, so the same
// problem gives the same message on each run.
template <typename Set>
std::string JoinSet(const Set& items) {
    return Join(std::vector<std::string>(items.begin(), items.end()));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts the UTF-16 units that valid UTF-8 text would take, without converting it. Each byte that
// is not a continuation byte starts a character and counts one; a lead byte from 0xF0 up starts a
// four-byte character, which needs a surrogate pair and counts one more. So "ó" (two bytes) is 1
// and an emoji of four bytes is 2.
std::size_t Utf16Units(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;
    }
    return n;
}

// Cuts at the first dot, whatever it stands for, so a dot inside an abbreviation ends the sentence
// too. Without a dot, find gives npos and substr returns the whole text. "Windows Search. Indexa"
// gives "Windows Search". Blanks are trimmed at both ends, so a text of blanks comes out empty.
std::string FirstSentence(const std::string& desc) {
    std::string first = desc.substr(0, desc.find('.'));
    while (!first.empty() && IsBlank(first.front())) first.erase(first.begin());
    while (!first.empty() && IsBlank(first.back())) first.pop_back();
    return first;
}

// The problems one test found, printed together at its end.
class Problems {
public:
    // Records the problem and lets the caller go on, so one run shows every problem found and not
    // just the first. The tests print the list in a single EXPECT at their end.
    void Add(const std::string& id, const std::string& what) { lines_.push_back(id + ": " + what); }
    bool Empty() const { return lines_.empty(); }
    std::string Text() const {
        std::ostringstream out;
        out << lines_.size() << (lines_.size() == 1 ? " problema" : " problemas") << ":\n";
        for (const std::string& l : lines_) out << "  " << l << "\n";
        return out.str();
    }

private:
    std::vector<std::string> lines_;
};

// T is deduced from both numbers, so they must have the same type or the call does not compile.
// That is why callers write static_cast<int>(entries.size()) or std::size_t{227}.
template <typename T>
void ExpectCount(Problems& p, const std::string& where, const std::string& what, T actual, T expected) {
    if (actual != expected) {
        std::ostringstream m;
        m << what << ": hay " << actual << ", se esperaban " << expected;
        p.Add(where, m.str());
    }
}

// ---------------------------------------------------------------------------
// The embedded documents, read once
// ---------------------------------------------------------------------------

struct Loaded {
    // Both start as empty arrays and stay so when a document cannot be read, so loops over them
    // need no check of their own. Whether a document really loaded is told by docError.
    JsonValue docs[2] = {JsonValue::array(), JsonValue::array()};
    std::string docError[2];
    std::size_t bytes = 0;
    // Points at the loader's own list, and stays null when loading threw; allError then holds the
    // reason. Anything that goes through the loader has to test it first.
    const std::vector<Tweak>* all = nullptr;
    std::string allError;
    // The pointers lead into *all, so they hold as long as the loader's list stays as it is. With
    // a repeated id, emplace keeps the first entry; repeated ids are found through IdCounts() and
    // the sequence checks, not here.
    std::map<std::string, const Tweak*> byId;
};

// Built on the first call and shared by all tests of the process. Failures are stored as text
// instead of thrown, because an exception here would hide the state of the other document and
// leave the static to be built again on the next call.
const Loaded& State() {
    static const Loaded state = [] {
        Loaded s;
        for (int d = 0; d < 2; ++d) {
            auto text = Assets::ReadText(kDocName[d]);
            if (!text) {
                s.docError[d] = "el documento no está incrustado";
                continue;
            }
            s.bytes += text->size();
            // With exceptions off, a syntax error gives a discarded value, which the next line
            // tests. The last argument keeps comments in the document an error as well.
            JsonValue doc = JsonValue::parse(*text, nullptr, false, false);
            if (doc.is_discarded()) {
                s.docError[d] = "no es un JSON válido";
            } else if (!doc.is_array()) {
                s.docError[d] = "la raíz no es un array";
            } else {
                s.docs[d] = std::move(doc);
            }
        }
        // Kept apart from the raw documents: when the loader rejects the catalog, the raw entries
        // can still be checked one by one, and these checks often name the entry that caused it.
        try {
            s.all = &Catalog::All();
            for (const Tweak& t : *s.all) s.byId.emplace(t.Id, &t);
        } catch (const std::exception& e) {
            s.allError = e.what();
        }
        return s;
    }();
    return state;
}

std::string IdOf(const JsonValue& e) {
    return Json::Str(e, "id");
}

// Every entry id of both documents, with how often it occurs.
std::map<std::string, int> IdCounts() {
    std::map<std::string, int> counts;
    // Counts over both documents together, so an id that appears once in each gives 2 and is
    // reported as repeated.
    for (const JsonValue& doc : State().docs) {
        for (const JsonValue& e : doc) {
            if (e.is_object()) ++counts[IdOf(e)];
        }
    }
    return counts;
}

// ---------------------------------------------------------------------------
// The operation schema
// ---------------------------------------------------------------------------

enum List : unsigned { kApply = 1, kRevert = 2, kCheck = 4 };
// Expects a single flag. KindSpec::lists holds combined flags such as kApply | kRevert, and
// passing such a mix here would come out as "check"; CheckOps passes on the one list it is
// reading.
const char* ListName(List l) {
    return l == kApply ? "apply" : l == kRevert ? "revert" : "check";
}

// The rule a member's value must meet; BadValue has a case for each. The same member name can have
// different rules in different operations, which is why Kinds() pairs names with rules. A rule
// added here needs its case in BadValue, since a value that reaches the end of that function is
// accepted.
enum class V {
    Hive,
    Path,
    Name,
    RegType,
    RegValue,
    Mode,
    SvcName,
    Tid,
    Cmd,
    Ops,
    Uint32,
    Guid,
    Token,
    Key,
    Task,
    Netbios,
    Bool,
    CheckValue
};

// What one operation kind may look like. Members in `required` must be present and valid, members
// in `ignored` may be absent but must be valid when present, and any other member besides "k" is
// reported by CheckOps.
struct KindSpec {
    std::vector<std::pair<std::string, V>> required;
    std::vector<std::pair<std::string, V>> ignored;  // may be present; the interpreter does not read them
    // The lists in which the kind may stand, as a mix of List flags. For example reg_set has
    // kApply | kRevert, so a reg_set inside a "check" is a problem.
    unsigned lists;
};

const std::map<std::string, KindSpec>& Kinds() {
    using P = std::pair<std::string, V>;
    // Pairs shared by several kinds. Three of them are called "value" but carry different rules:
    // regValue depends on the operation's "type", dword must be a 32-bit number, and checkValue
    // may be a text or a number.
    const P hive{"hive", V::Hive}, path{"path", V::Path}, name{"name", V::Name}, type{"type", V::RegType},
        regValue{"value", V::RegValue}, mode{"mode", V::Mode}, svcName{"name", V::SvcName}, tid{"tid", V::Tid},
        dword{"value", V::Uint32}, subgroup{"subgroup", V::Guid}, setting{"setting", V::Guid}, key{"key", V::Key},
        task{"task", V::Task}, checkValue{"value", V::CheckValue};
    // One row per kind: required members, tolerated members, allowed lists. For reg_eq the value
    // stands among the tolerated ones although it has a meaning there: the schema accepts a reg_eq
    // without it, and CheckReadsApply then asks for it wherever the check must match a written
    // value. IgnoredMember makes the same exception.
    static const std::map<std::string, KindSpec> kinds = {
        {"reg_set", {{hive, path, name, type, regValue}, {}, kApply | kRevert}},
        {"reg_del", {{hive, path, name}, {}, kRevert}},
        {"reg_set_iface", {{name, type, regValue}, {}, kApply | kRevert}},
        {"reg_del_iface", {{name}, {}, kRevert}},
        {"svc", {{svcName, mode}, {}, kApply | kRevert}},
        {"svc_saved_apply", {{tid, svcName, mode}, {}, kApply}},
        {"svc_saved_revert", {{tid, svcName}, {}, kRevert}},
        {"run", {{{"cmd", V::Cmd}}, {}, kApply | kRevert}},
        {"group", {{{"ops", V::Ops}}, {}, kApply | kRevert | kCheck}},
        {"saved_dword_apply", {{tid, hive, path, name, dword}, {}, kApply}},
        {"saved_dword_revert", {{tid, hive, path, name}, {{"value", V::Uint32}}, kRevert}},
        {"ac_setting_apply", {{tid, subgroup, setting, dword}, {}, kApply}},
        {"ac_setting_revert", {{tid, subgroup, setting}, {{"value", V::Uint32}}, kRevert}},
        {"dx_token_apply", {{{"token", V::Token}, key}, {}, kApply}},
        {"dx_token_revert", {{key}, {{"token", V::Token}}, kRevert}},
        {"bcd_apply", {{tid, key, {"value", V::Key}}, {}, kApply}},
        {"bcd_revert", {{tid, key}, {}, kRevert}},
        {"task_disable", {{task}, {}, kApply}},
        {"task_enable", {{task}, {}, kRevert}},
        {"netbios", {{{"value", V::Netbios}}, {}, kApply | kRevert}},
        {"const", {{{"value", V::Bool}}, {}, kCheck}},
        {"reg_eq", {{hive, path, name}, {checkValue}, kCheck}},
        {"reg_eq_iface", {{name, checkValue}, {}, kCheck}},
        {"bcd_check", {{key, {"value", V::Key}}, {}, kCheck}},
        {"task_disabled", {{task}, {}, kCheck}},
        {"dx_token_check", {{{"token", V::Token}}, {key}, kCheck}},
        {"ac_setting_check", {{subgroup, setting, dword}, {tid}, kCheck}},
    };
    return kinds;
}

// The parser stores whole numbers from 0 up as unsigned and negative ones as signed. The second
// branch covers values that were built in code as signed. A number with a fraction part, such as
// 5.0, is a float and is refused, and so are booleans.
bool IsUint32(const JsonValue& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 4294967295ULL;
    if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 4294967295LL;
    return false;
}

// Returns nothing when the value meets the rule, or else the reason in Spanish, which the caller
// puts after the place and the value. The whole operation comes along because the rule for a
// registry value depends on its neighbour "type".
std::optional<std::string> BadValue(V kind, const JsonValue& v, const JsonValue& op) {
    static const std::regex guid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    static const std::regex serviceName("^[A-Za-z0-9_.-]+$");
    static const std::regex slot("^[A-Za-z0-9_]+$");
    static const std::regex token("^[A-Za-z0-9]+=[^;]*;$");
    const bool text = v.is_string();
    // Stays empty for anything that is not a text. The cases for texts therefore test `text`
    // first, and those that look at front() or back() rule out the empty string before they do.
    const std::string s = text ? v.get<std::string>() : std::string();
    switch (kind) {
        case V::Hive:
            if (!text || (s != "HKLM" && s != "HKCU" && s != "HKU")) return "debe ser \"HKLM\", \"HKCU\" o \"HKU\"";
            return std::nullopt;
        case V::Path:
            if (!text || s.empty()) return "debe ser un texto no vacío";
            // In the JSON source one separator is written as two backslashes and is a single one
            // after parsing. A path escaped twice arrives here with two in a row and is caught, as
            // are separators at either end, which would give an empty key name.
            if (s.find("\\\\") != std::string::npos || s.front() == '\\' || s.back() == '\\')
                return "ruta con barras invertidas dobles, iniciales o finales";
            // rfind with position 0 is a test for a prefix. The root belongs in "hive", so
            // "HKLM\SOFTWARE" or "hkey_local_machine\..." is refused in any mix of case, while
            // "SOFTWARE\Microsoft" passes.
            if (Ascii::Lower(s).rfind("hkey_", 0) == 0 || Ascii::Lower(s).rfind("hklm\\", 0) == 0 ||
                Ascii::Lower(s).rfind("hkcu\\", 0) == 0)
                return "la ruta no debe llevar la raíz (va en \"hive\")";
            return std::nullopt;
        case V::Name:
        case V::Key:
            if (!text || s.empty()) return "debe ser un texto no vacío";
            return std::nullopt;
        case V::RegType:
            if (!text || (s != "DWORD" && s != "SZ")) return "debe ser \"DWORD\" o \"SZ\"";
            return std::nullopt;
        case V::RegValue: {
            // A "type" other than these two passes here on purpose: the RegType rule already
            // reports it, and a second message about the value would add nothing.
            const std::string type = Json::Str(op, "type");
            if (type == "DWORD" && !IsUint32(v)) return "un DWORD debe ser un número entero de 0 a 4294967295";
            if (type == "SZ" && !text) return "un SZ debe ser un texto";
            return std::nullopt;
        }
        case V::Mode:
            if (!text || (s != "auto" && s != "demand" && s != "disabled" && s != "delayed-auto"))
                return "debe ser \"auto\", \"demand\", \"disabled\" o \"delayed-auto\"";
            return std::nullopt;
        case V::SvcName:
            if (!text || !std::regex_match(s, serviceName))
                return "debe ser un nombre de servicio (letras, cifras, _ . -)";
            return std::nullopt;
        case V::Tid:
            if (!text || !std::regex_match(s, slot)) return "debe ser un nombre de ranura (letras, cifras y _)";
            return std::nullopt;
        case V::Cmd: {
            if (!text || s.empty()) return "debe ser un texto no vacío";
            // The word ends at the first space, or is the whole text if there is none: "powercfg
            // /list" gives "powercfg". The comparison keeps case, so "PowerCfg" would be refused.
            const std::string word = s.substr(0, s.find(' '));
            if (!kRunWords.count(word))
                return "la orden empieza por " + Quote(word) + "; se admiten: " + JoinSet(kRunWords);
            return std::nullopt;
        }
        case V::Ops:
            // Looks at the outer shape alone. The operations inside are checked by CheckOps, which
            // calls itself for a group.
            if (!v.is_array() || v.empty()) return "debe ser un array no vacío";
            return std::nullopt;
        case V::Uint32:
            if (!IsUint32(v)) return "debe ser un número entero de 0 a 4294967295";
            return std::nullopt;
        case V::Guid:
            if (!text || !std::regex_match(s, guid)) return "debe ser un GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)";
            return std::nullopt;
        case V::Token:
            if (!text || !std::regex_match(s, token)) return "debe tener la forma Nombre=valor;";
            return std::nullopt;
        case V::Task:
            // The size test comes first, so a lone "\" is refused and front() is never called on
            // an empty text. The path needs its leading backslash, a name after it, and no
            // backslash at the end.
            if (!text || s.size() < 2 || s.front() != '\\' || s.back() == '\\')
                return "debe ser la ruta completa de la tarea, empezando por \\";
            return std::nullopt;
        case V::Netbios:
            // is_number_integer holds for signed and unsigned numbers alike, so the 2 that the
            // parser stores as unsigned passes. This rule admits both values in either list; which
            // one belongs in apply and which in revert is settled in CheckRevertTargets.
            if (!v.is_number_integer() || (v.get<std::int64_t>() != 0 && v.get<std::int64_t>() != 2))
                return "debe ser el número 2 (desactivado) o 0 (predeterminado)";
            return std::nullopt;
        case V::Bool:
            if (!v.is_boolean()) return "debe ser true o false";
            return std::nullopt;
        case V::CheckValue:
            if (!v.is_string() && !IsUint32(v)) return "debe ser un texto o un número entero de 0 a 4294967295";
            return std::nullopt;
    }
    return std::nullopt;
}

// Checks the form of each operation by itself: kind, allowed list, members and values. A bad
// operation is reported and the loop goes on with the next. `where` grows with the nesting, for
// example "apply[0].ops[1]", so a message leads to the exact place. `depth` is 0 for the list
// itself and 1 inside a group.
void CheckOps(const std::string& id, const JsonValue& list, List which, const std::string& where, int depth,
              Problems& p) {
    if (!list.is_array()) {
        p.Add(id, where + ": debe ser un array");
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonValue& op = list[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!op.is_object()) {
            p.Add(id, at + ": la operación no es un objeto");
            continue;
        }
        if (!op.contains("k") || !op["k"].is_string()) {
            p.Add(id, at + ": falta \"k\" (texto)");
            continue;
        }
        const std::string k = op["k"].get<std::string>();
        auto spec = Kinds().find(k);
        if (spec == Kinds().end()) {
            p.Add(id, at + ": tipo de operación " + Quote(k) + " desconocido o sin uso en el catálogo");
            continue;
        }
        // A bit test: `lists` may hold several flags and `which` holds one, so the result is zero
        // exactly when the kind is not allowed in this list.
        if (!(spec->second.lists & which)) {
            p.Add(id, at + ": " + Quote(k) + " no se usa en \"" + ListName(which) + "\"");
            continue;
        }
        // Collects the names that the specification accounts for while the two loops below check
        // them. Whatever the operation carries beyond this set is reported afterwards, which
        // catches a misspelt optional member that would otherwise go unnoticed.
        std::set<std::string> known = {"k"};
        for (const auto& [member, kind] : spec->second.required) {
            known.insert(member);
            if (!op.contains(member)) {
                p.Add(id, at + " (" + k + "): falta el miembro " + Quote(member));
            } else if (auto bad = BadValue(kind, op[member], op)) {
                p.Add(id, at + "." + member + " (" + k + ") = " + Show(op[member]) + ": " + *bad);
            }
        }
        for (const auto& [member, kind] : spec->second.ignored) {
            known.insert(member);
            if (op.contains(member)) {
                if (auto bad = BadValue(kind, op[member], op))
                    p.Add(id, at + "." + member + " (" + k + ") = " + Show(op[member]) + ": " + *bad);
            }
        }
        for (const auto& item : op.items()) {
            if (!known.count(item.key())) p.Add(id, at + " (" + k + "): miembro no previsto " + Quote(item.key()));
        }
        // ServiceOf looks at the top level of the apply list and does not enter groups. A service
        // operation inside a group would therefore go unseen there, and with it the
        // protected-service rule of the presets.
        if (depth > 0 && (k == "svc" || k == "svc_saved_apply" || k == "svc_saved_revert"))
            p.Add(id, at + ": una operación de servicio no va dentro de un grupo (la búsqueda del servicio no entra)");
        if (k == "group") {
            // Groups go one level deep, so a second level is reported and not entered. An "ops"
            // that is absent or no array needs no message here, since the member loop above has
            // given it.
            if (depth > 0) {
                p.Add(id, at + ": un grupo dentro de otro grupo");
            } else if (op.contains("ops") && op["ops"].is_array()) {
                CheckOps(id, op["ops"], which, at + ".ops", depth + 1, p);
            }
        }
    }
}

// The operations of a list with its groups expanded (objects only).
std::vector<const JsonValue*> Flat(const JsonValue& list) {
    // The result holds pointers into `list`, so the list must outlive it. Callers keep the list in
    // a variable, or copy what they need before the end of the full expression, as Slots() does
    // with the temporary it may be given. The order of the operations is kept, a group's
    // operations taking the place of the group.
    std::vector<const JsonValue*> out;
    // A std::function, because a lambda cannot name itself. Unlike CheckOps it enters groups at
    // any depth, so the later checks see every operation even when the nesting is wrong.
    std::function<void(const JsonValue&)> walk = [&](const JsonValue& l) {
        if (!l.is_array()) return;
        for (const JsonValue& op : l) {
            if (!op.is_object()) continue;
            if (Json::Str(op, "k") == "group") {
                if (op.contains("ops")) walk(op["ops"]);
            } else {
                out.push_back(&op);
            }
        }
    };
    walk(list);
    return out;
}

std::string K(const JsonValue& op) {
    return Json::Str(op, "k");
}

// Keeps the spelling of the entry, for use in messages. The key for comparisons is RegKey.
std::string RegTarget(const JsonValue& op) {
    return Json::Str(op, "hive") + "\\" + Json::Str(op, "path") + "\\" + Json::Str(op, "name");
}
std::string RegKey(const JsonValue& op) {
    // Registry names on Windows ignore case, so two spellings of one value must give the same key.
    // Used wherever operations are matched: what the apply writes, what the check reads, and which
    // value a slot saves.
    return Ascii::Lower(RegTarget(op));
}

// The operation category of an entry, counted on its apply list.
std::string Category(const std::string& id, const JsonValue& apply, Problems* p) {
    // Kinds that decide an entry's category. A kind not listed, such as reg_set, adds nothing, so
    // an apply list made of such operations ends up as "plain reg".
    static const std::map<std::string, std::string> special = {
        {"svc", "svc"},
        {"svc_saved_apply", "svc_saved"},
        {"run", "run"},
        {"saved_dword_apply", "saved_dword"},
        {"ac_setting_apply", "ac_setting"},
        {"reg_set_iface", "iface"},
        {"dx_token_apply", "dx_token"},
        {"bcd_apply", "bcd"},
        {"task_disable", "task"},
        {"netbios", "netbios"},
    };
    // "vacío" is in none of the quota tables. An entry without operations therefore leaves the sum
    // of the known categories short, and the fragment test names it.
    if (!apply.is_array() || apply.empty()) return "vacío";
    bool group = false;
    // One group at the top level makes the whole entry a "group", whatever stands beside it. The
    // loop after this still looks inside the groups, so a group with a run or a service operation
    // is reported as a mix.
    for (const JsonValue& op : apply) group = group || K(op) == "group";
    std::set<std::string> found;
    for (const JsonValue* op : Flat(apply)) {
        auto it = special.find(K(*op));
        if (it != special.end()) found.insert(it->second);
    }
    if (group) {
        if (!found.empty() && p)
            p->Add(id, "apply: mezcla grupos con " + JoinSet(found) + "; cada entrada tiene una sola categoría");
        return "group";
    }
    if (found.empty()) return "plain reg";
    // `p` is null when the caller only counts: CheckEntry has already reported the mix, and
    // counting again must not repeat the message.
    if (found.size() > 1 && p)
        p->Add(id, "apply: mezcla las categorías " + JoinSet(found) + "; cada entrada tiene una sola");
    // For a mixed entry this is the first name in alphabetical order, for example "run" out of run
    // and svc, so the counts do not depend on the order of the operations. A run beside plain
    // registry writes is "run", because plain writes add no name.
    return *found.begin();
}

// True for exactly [{"k": "const", "value": false}]. The size of 2 rules out further members, and
// the comparison is with a JSON boolean, so a 0 does not count. This is how an entry says that its
// state cannot be read back.
bool IsConstFalse(const JsonValue& check) {
    return check.is_array() && check.size() == 1 && check[0].is_object() && check[0].size() == 2 &&
           K(check[0]) == "const" && check[0].contains("value") && check[0]["value"] == false;
}

// What an apply list writes, keyed so that a check can be matched to it.
struct Writes {
    // A later write to the same target replaces an earlier one, so a check is compared with the
    // value that remains after the whole apply list has run.
    std::map<std::string, JsonValue> reg;  // lower-cased hive\path\name -> value
    std::map<std::string, JsonValue> iface;
    std::map<std::string, std::string> bcd;
    std::set<std::string> tasks;
    std::set<std::string> tokens;
    std::map<std::string, JsonValue> ac;  // lower-cased subgroup/setting -> value
};

// Sorts the apply operations by the way a check would read them. Plain svc, run and netbios
// operations leave no trace here: entries of these categories must use the constant check, so
// CheckEntry does not compare them with this record.
Writes WritesOf(const JsonValue& apply) {
    Writes w;
    for (const JsonValue* op : Flat(apply)) {
        const std::string k = K(*op);
        // A member that is absent becomes null, which then equals no number or text that a check
        // asks for.
        const JsonValue value = op->contains("value") ? (*op)["value"] : JsonValue();
        if (k == "reg_set" || k == "saved_dword_apply") {
            w.reg[RegKey(*op)] = value;
        } else if (k == "reg_set_iface") {
            w.iface[Ascii::Lower(Json::Str(*op, "name"))] = value;
        } else if (k == "bcd_apply") {
            w.bcd[Json::Str(*op, "key")] = Json::Str(*op, "value");
        } else if (k == "task_disable") {
            w.tasks.insert(Ascii::Lower(Json::Str(*op, "task")));
        } else if (k == "dx_token_apply") {
            w.tokens.insert(Json::Str(*op, "token"));
        } else if (k == "ac_setting_apply") {
            w.ac[Ascii::Lower(Json::Str(*op, "subgroup") + "/" + Json::Str(*op, "setting"))] = value;
        } else if (k == "svc_saved_apply") {
            // Its check reads the service's start value from the registry.
            const std::string mode = Json::Str(*op, "mode");
            // The start value that goes with each mode: disabled is 4, demand is 3, auto and
            // delayed-auto are both 2. For svc18_nvtelemetry, with mode "disabled", this records 4
            // under the service's Start value, which is what the entry's reg_eq asks for.
            const int start = mode == "disabled" ? 4 : mode == "demand" ? 3 : 2;
            w.reg[Ascii::Lower("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + Json::Str(*op, "name") + "\\Start")] =
                start;
        }
    }
    return w;
}

// Every check operation reads something the apply list writes, with the value it writes.
void CheckReadsApply(const std::string& id, const JsonValue& apply, const JsonValue& check, Problems& p) {
    // Works from the check to the apply and not the other way round: each thing read must have
    // been written, but not everything written has to be read. risk_vbs_off writes two registry
    // values and reads one of them, which passes.
    const Writes w = WritesOf(apply);
    // Fails both for a target the apply does not write and for a different value; the message
    // covers the two cases together.
    auto same = [](const std::map<std::string, JsonValue>& m, const std::string& key, const JsonValue& v) {
        auto it = m.find(key);
        return it != m.end() && it->second == v;
    };
    for (const JsonValue* op : Flat(check)) {
        const std::string k = K(*op);
        const JsonValue value = op->contains("value") ? (*op)["value"] : JsonValue();
        bool ok = true;
        std::string what;
        if (k == "reg_eq") {
            what = "reg_eq " + RegTarget(*op) + " = " + (op->contains("value") ? Show(value) : "(ausente)");
            // A reg_eq without a value asks for an absent registry value. No apply operation
            // recorded in Writes removes one, so such a check cannot agree with the apply and is
            // reported.
            ok = op->contains("value") && same(w.reg, RegKey(*op), value);
        } else if (k == "reg_eq_iface") {
            what = "reg_eq_iface " + Json::Str(*op, "name") + " = " + Show(value);
            ok = same(w.iface, Ascii::Lower(Json::Str(*op, "name")), value);
        } else if (k == "bcd_check") {
            what = "bcd_check " + Json::Str(*op, "key") + " = " + Show(value);
            auto it = w.bcd.find(Json::Str(*op, "key"));
            ok = it != w.bcd.end() && it->second == Json::Str(*op, "value");
        } else if (k == "task_disabled") {
            what = "task_disabled " + Json::Str(*op, "task");
            ok = w.tasks.count(Ascii::Lower(Json::Str(*op, "task"))) > 0;
        } else if (k == "dx_token_check") {
            what = "dx_token_check " + Json::Str(*op, "token");
            ok = w.tokens.count(Json::Str(*op, "token")) > 0;
        } else if (k == "ac_setting_check") {
            what = "ac_setting_check " + Json::Str(*op, "setting") + " = " + Show(value);
            ok = same(w.ac, Ascii::Lower(Json::Str(*op, "subgroup") + "/" + Json::Str(*op, "setting")), value);
        } else if (k == "const") {
            continue;
        }
        if (!ok) p.Add(id, "check: " + what + " no lee lo que escribe el apply (objetivo o valor distinto)");
    }
}

// The targets a list changes outside the saved kinds (those pair by slot).
std::map<std::string, JsonValue> PlainTargets(const JsonValue& list) {
    // The text in front of each name keeps the families apart in one map and is also what the
    // message shows. The apply and revert forms of an operation must give the same text: reg_set
    // and reg_del on one value share a key, and so do task_disable and task_enable on one task.
    std::map<std::string, JsonValue> t;
    for (const JsonValue* op : Flat(list)) {
        const std::string k = K(*op);
        const JsonValue value = op->contains("value") ? (*op)["value"] : JsonValue();
        if (k == "reg_set" || k == "reg_del") {
            t["registro " + RegTarget(*op)] = value;
        } else if (k == "reg_set_iface" || k == "reg_del_iface") {
            t["registro de adaptadores " + Json::Str(*op, "name")] = value;
        } else if (k == "svc") {
            t["servicio " + Json::Str(*op, "name")] = Json::Str(*op, "mode");
        } else if (k == "dx_token_apply" || k == "dx_token_revert") {
            // Keyed by the setting's name alone, since the revert form does not need the token
            // with its value.
            t["DirectX " + Json::Str(*op, "key")] = JsonValue();
        } else if (k == "task_enable" || k == "task_disable") {
            t["tarea " + Json::Str(*op, "task")] = JsonValue();
        } else if (k == "netbios") {
            t["NetBIOS"] = value;
        }
    }
    return t;
}

// Compares the two lists by target: whatever the apply changes, the revert must change too, and
// nothing else unless commands are involved. The saved kinds are left to CheckSlots, which pairs
// them by slot. Entries whose revert must be empty do not come here, or each of their targets
// would be reported.
void CheckRevertTargets(const std::string& id, const JsonValue& apply, const JsonValue& revert, Problems& p) {
    auto a = PlainTargets(apply);
    auto r = PlainTargets(revert);
    // Registry targets compare without regard to case, as Windows does.
    auto fold = [](const std::map<std::string, JsonValue>& m) {
        // Maps the lower-cased target to its original spelling and value, so the comparison
        // ignores case while the messages still show the text of the entry.
        std::map<std::string, std::pair<std::string, JsonValue>> out;
        for (const auto& [key, v] : m) out[Ascii::Lower(key)] = {key, v};
        return out;
    };
    // A revert may write the value the apply writes: a tweak that enforces
    // what Windows already has by default puts that same default back.
    auto fa = fold(a), fr = fold(r);
    for (const auto& [key, item] : fa) {
        auto it = fr.find(key);
        if (it == fr.end()) p.Add(id, "revert: no devuelve " + item.first + ", que el apply cambia");
    }
    // A command in the apply list may change what the revert list then undoes
    // by name, so only entries without commands must revert nothing more.
    bool commands = false;
    // A command's effect cannot be read from its text, so one run in the apply list turns off the
    // check for surplus targets in the revert. The check for targets that the revert leaves out
    // stays on.
    for (const JsonValue* op : Flat(apply)) commands = commands || K(*op) == "run";
    for (const auto& [key, item] : fr) {
        if (!commands && !fa.count(key)) p.Add(id, "revert: cambia " + item.first + ", que el apply no toca");
    }
    // The value rule admits 0 and 2 in either list; here each list is held to its own. An absent
    // value becomes null, which differs from both numbers and is reported too.
    for (const JsonValue* op : Flat(apply)) {
        if (K(*op) == "netbios" && op->value("value", JsonValue()) != 2)
            p.Add(id, "apply: netbios debe poner 2 (desactivado)");
    }
    for (const JsonValue* op : Flat(revert)) {
        if (K(*op) == "netbios" && op->value("value", JsonValue()) != 0)
            p.Add(id, "revert: netbios debe volver a 0 (predeterminado)");
    }
}

// A saved kind's slot and target.
struct Slot {
    // `family` separates kinds of settings and `target` names the setting inside it. Both must
    // agree between apply and revert, or a saved original would be written back to another place.
    std::string family, target;
};
// `apply` chooses which form of each kind counts, so a revert form in an apply list gives nothing.
// Returns the slot name with what it saves. The service, registry and power plan targets are
// lower-cased; the boot element is compared as written.
std::optional<std::pair<std::string, Slot>> SavedOp(const JsonValue& op, bool apply) {
    const std::string k = K(op);
    const std::string tid = Json::Str(op, "tid");
    if (k == (apply ? "svc_saved_apply" : "svc_saved_revert"))
        return {{tid, {"servicio", Ascii::Lower(Json::Str(op, "name"))}}};
    if (k == (apply ? "saved_dword_apply" : "saved_dword_revert")) return {{tid, {"registro", RegKey(op)}}};
    if (k == (apply ? "ac_setting_apply" : "ac_setting_revert"))
        return {{tid, {"plan de energía", Ascii::Lower(Json::Str(op, "subgroup") + "/" + Json::Str(op, "setting"))}}};
    if (k == (apply ? "bcd_apply" : "bcd_revert")) return {{tid, {"arranque", Json::Str(op, "key")}}};
    return std::nullopt;
}

// The slots an entry keeps, in apply order.
std::vector<std::string> Slots(const JsonValue& apply) {
    std::vector<std::string> out;
    for (const JsonValue* op : Flat(apply)) {
        if (auto s = SavedOp(*op, true)) out.push_back(s->first);
    }
    return out;
}

// Pairs the saved operations of apply and revert by slot name. Each slot must be used once per
// list, appear in both, and lead to the same target. After that come the naming rule and, for some
// entries, the number of slots.
void CheckSlots(const std::string& id, const JsonValue& apply, const JsonValue& revert, Problems& p) {
    std::map<std::string, Slot> applied, reverted;
    for (const JsonValue* op : Flat(apply)) {
        if (auto s = SavedOp(*op, true)) {
            // emplace keeps the first use. A second operation on the same slot would have its
            // original mixed up with the first one's, so it is reported even if the target is the
            // same.
            if (!applied.emplace(s->first, s->second).second)
                p.Add(id, "apply: la ranura " + Quote(s->first) + " se usa dos veces");
        }
    }
    for (const JsonValue* op : Flat(revert)) {
        if (auto s = SavedOp(*op, false)) {
            if (!reverted.emplace(s->first, s->second).second)
                p.Add(id, "revert: la ranura " + Quote(s->first) + " se usa dos veces");
        }
    }
    for (const auto& [tid, slot] : applied) {
        auto it = reverted.find(tid);
        if (it == reverted.end()) {
            p.Add(id, "revert: falta la vuelta de la ranura " + Quote(tid));
        } else if (it->second.family != slot.family || it->second.target != slot.target) {
            p.Add(id, "revert: la ranura " + Quote(tid) + " vuelve " + it->second.family + " " + it->second.target +
                          " pero el apply cambia " + slot.family + " " + slot.target);
        }
    }
    // The opposite direction: a slot that the apply does not fill leaves the revert with no
    // original to put back.
    for (const auto& [tid, slot] : reverted) {
        if (!applied.count(tid)) p.Add(id, "revert: la ranura " + Quote(tid) + " no la guarda ningún apply");
    }
    const std::vector<std::string> slots = Slots(apply);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i == 0 && slots[0] != id) p.Add(id, "la primera ranura es " + Quote(slots[0]) + "; debe ser el id");
        if (i > 0) {
            // "<id>_<what>", or the id without its last word: risk_vbs_off keeps risk_vbs_hvci.
            const std::string stem = id.substr(0, id.rfind('_') + 1);
            // For "risk_vbs_off" the stem is "risk_vbs_", so "risk_vbs_hvci" is accepted. In an id
            // without "_", rfind gives npos, adding 1 wraps to 0 and the stem is empty; the size
            // test then keeps the empty prefix from matching every name.
            const bool named = slots[i].rfind(id + "_", 0) == 0 || (stem.size() > 1 && slots[i].rfind(stem, 0) == 0);
            if (!named)
                p.Add(id, "la ranura " + Quote(slots[i]) + " debe llamarse " + id + "_<algo> o " + stem + "<algo>");
        }
    }
    if (auto it = kSlotCounts.find(id); it != kSlotCounts.end())
        ExpectCount(p, id, "ranuras (" + Join(slots) + ")", slots.size(), it->second);
}

// The service a tweak changes: its first top-level service operation.
std::optional<std::string> ServiceOf(const JsonValue& apply) {
    // Reads the top level and does not enter groups, in keeping with the rule in CheckOps. The
    // result keeps its spelling, because service titles are compared with it exactly.
    if (!apply.is_array()) return std::nullopt;
    for (const JsonValue& op : apply) {
        const std::string k = K(op);
        if (k == "svc" || k == "svc_saved_apply") return Json::Str(op, "name");
    }
    return std::nullopt;
}
// The same rule for an entry that has passed through the loader. The two must agree on which
// operation counts, since CheckEntry uses the raw form and InStaticPreset the loaded one.
std::optional<std::string> ServiceOf(const kz::OperationList& apply) {
    for (const kz::Operation& op : apply) {
        if (op.Kind == kz::OpKind::Svc || op.Kind == kz::OpKind::SvcSavedApply) return op.Name;
    }
    return std::nullopt;
}

// The part of the presets' selection that needs no registry and no hardware:
// every rule except the laptop rule and the service probes.
bool InStaticPreset(const Tweak& t, bool optimal) {
    // "basic" and "medium" qualify for both presets, "high" for "maximum" alone, and "max" for
    // neither. Every later rule marked `optimal` can only remove entries, so "optimal" stays a
    // subset of "maximum", which Complete confirms.
    const bool profile = t.Profile == "basic" || t.Profile == "medium" || (!optimal && t.Profile == "high");
    if (!profile) return false;
    if (kOptional.count(t.Id) || t.Id == "sys_utc") return false;
    if (kPersonal.count(t.Id)) return false;
    if (t.Manual) return false;
    if (t.Sec == "personalizacion" || t.Sec == "riesgo" || t.Sec == "kernel") return false;
    if (optimal && kNotInOptimal.count(t.Id)) return false;
    // Looks at the service that is changed and not at the id, so a second entry on a protected
    // service is held back too. "DoSvc" is lowered to "dosvc" before the lookup, because the set
    // is written in lower case.
    if (auto svc = ServiceOf(t.Apply); svc && kProtectedServices.count(Ascii::Lower(*svc))) return false;
    if (optimal && (kXbox.count(t.Id) || t.Sec == "registro")) return false;
    // An entry that breaks something may stay in "optimal" if its profile is "basic". perf_gamedvr
    // needs this: CheckNamed wants it in "optimal" and also wants its "breaks" to mention
    // recording.
    if (optimal && !t.Breaks.empty() && t.Profile != "basic") return false;
    return true;
}

// Looks for word stems in lower case, so "Grabación" and "Capturas" both count. A single hit among
// the texts is enough.
bool MentionsCapture(const Tweak& t) {
    for (const std::string& b : t.Breaks) {
        const std::string l = Ascii::Lower(b);
        if (l.find("grab") != std::string::npos || l.find("clip") != std::string::npos ||
            l.find("captur") != std::string::npos)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The entries the tables fix in full
// ---------------------------------------------------------------------------

struct TellingRow {
    // One entry fixed in full. The texts are JSON and are parsed by CheckTellingRow. `fields` is a
    // selection: members it does not name are left alone. The three operation lists are compared
    // whole, so an operation too many or too few is a problem.
    const char* id;
    const char* fields;  // members compared exactly
    const char* apply;
    const char* revert;
    const char* check;
    // Set where the revert operations stand on their own, so their order in the document does not
    // matter. They are then paired by slot before the comparison.
    bool revertInAnyOrder;
};

// clang-format off
const TellingRow kTelling[] = {
    {"sys_menu_delay", R"({"sec": "sistema", "profile": "basic", "restart": "session", "title": "Menús sin retraso"})",
     R"([{"k": "reg_set", "hive": "HKCU", "path": "Control Panel\\Desktop", "name": "MenuShowDelay", "type": "SZ", "value": "0"}])",
     R"([{"k": "reg_set", "hive": "HKCU", "path": "Control Panel\\Desktop", "name": "MenuShowDelay", "type": "SZ", "value": "400"}])",
     R"([{"k": "reg_eq", "hive": "HKCU", "path": "Control Panel\\Desktop", "name": "MenuShowDelay", "value": "0"}])",
     false},
    {"sys_no_net_throttle",
     R"({"sec": "sistema", "profile": "basic", "restart": "", "title": "Deshabilitar limitacion de red"})",
     R"([{"k": "reg_set", "hive": "HKLM", "path": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile", "name": "NetworkThrottlingIndex", "type": "DWORD", "value": 4294967295}])",
     R"([{"k": "reg_set", "hive": "HKLM", "path": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile", "name": "NetworkThrottlingIndex", "type": "DWORD", "value": 10}])",
     R"([{"k": "reg_eq", "hive": "HKLM", "path": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile", "name": "NetworkThrottlingIndex", "value": 4294967295}])",
     false},
    {"sys_pca", R"({"sec": "sistema", "profile": "basic", "restart": ""})",
     R"([{"k": "svc", "name": "PcaSvc", "mode": "disabled"}])", R"([{"k": "svc", "name": "PcaSvc", "mode": "auto"}])",
     R"([{"k": "const", "value": false}])", false},
    {"priv_vs_telemetry", R"({"sec": "privacidad", "profile": "basic", "restart": ""})",
     R"([{"k": "group", "ops": [{"k": "reg_set", "hive": "HKCU", "path": "Software\\Microsoft\\VisualStudio\\Telemetry", "name": "TurnOffSwitch", "type": "DWORD", "value": 1}]},
         {"k": "group", "ops": [{"k": "reg_set", "hive": "HKLM", "path": "SOFTWARE\\Policies\\Microsoft\\VisualStudio\\SQM", "name": "OptIn", "type": "DWORD", "value": 0}]}])",
     R"([{"k": "group", "ops": [{"k": "reg_del", "hive": "HKCU", "path": "Software\\Microsoft\\VisualStudio\\Telemetry", "name": "TurnOffSwitch"}]},
         {"k": "group", "ops": [{"k": "reg_del", "hive": "HKLM", "path": "SOFTWARE\\Policies\\Microsoft\\VisualStudio\\SQM", "name": "OptIn"}]}])",
     R"([{"k": "group", "ops": [{"k": "reg_eq", "hive": "HKCU", "path": "Software\\Microsoft\\VisualStudio\\Telemetry", "name": "TurnOffSwitch", "value": 1}]},
         {"k": "group", "ops": [{"k": "reg_eq", "hive": "HKLM", "path": "SOFTWARE\\Policies\\Microsoft\\VisualStudio\\SQM", "name": "OptIn", "value": 0}]}])",
     false},
    {"lat_nagle", R"({"sec": "latencia", "profile": "basic", "restart": "reboot"})",
     R"([{"k": "reg_set_iface", "name": "TCPNoDelay", "type": "DWORD", "value": 1}])",
     R"([{"k": "reg_del_iface", "name": "TCPNoDelay"}])", R"([{"k": "reg_eq_iface", "name": "TCPNoDelay", "value": 1}])",
     false},
    {"cpu_pcie_aspm_ac",
     R"({"sec": "cpu", "profile": "high", "restart": "", "breaks": ["Ahorro de energía PCI Express en corriente"]})",
     R"([{"k": "ac_setting_apply", "tid": "cpu_pcie_aspm_ac", "subgroup": "501a4d13-42af-4429-9fd1-a8218c268e20", "setting": "ee12f906-d277-404b-b6da-e5fa1a576df5", "value": 0}])",
     R"([{"k": "ac_setting_revert", "tid": "cpu_pcie_aspm_ac", "subgroup": "501a4d13-42af-4429-9fd1-a8218c268e20", "setting": "ee12f906-d277-404b-b6da-e5fa1a576df5"}])",
     R"([{"k": "ac_setting_check", "subgroup": "501a4d13-42af-4429-9fd1-a8218c268e20", "setting": "ee12f906-d277-404b-b6da-e5fa1a576df5", "value": 0}])",
     false},
    {"perf_windowed_opt", R"({"sec": "rendimiento", "profile": "medium", "restart": ""})",
     R"([{"k": "dx_token_apply", "token": "SwapEffectUpgradeEnable=1;", "key": "SwapEffectUpgradeEnable"}])",
     R"([{"k": "dx_token_revert", "key": "SwapEffectUpgradeEnable"}])",
     R"([{"k": "dx_token_check", "token": "SwapEffectUpgradeEnable=1;"}])", false},
    {"k_dynamic_tick", R"({"sec": "kernel", "profile": "high", "restart": "reboot", "risk": "Medio"})",
     R"([{"k": "bcd_apply", "tid": "k_dynamic_tick", "key": "disabledynamictick", "value": "yes"}])",
     R"([{"k": "bcd_revert", "tid": "k_dynamic_tick", "key": "disabledynamictick"}])",
     R"([{"k": "bcd_check", "key": "disabledynamictick", "value": "yes"}])", false},
    {"task_compat_appraiser", R"({"sec": "tareas", "profile": "basic", "restart": "", "risk": ""})",
     R"([{"k": "task_disable", "task": "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser"}])",
     R"([{"k": "task_enable", "task": "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser"}])",
     R"([{"k": "task_disabled", "task": "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser"}])",
     false},
    {"svc18_nvtelemetry", R"({"sec": "servicios", "profile": "basic", "restart": "", "risk": "Bajo"})",
     R"([{"k": "svc_saved_apply", "tid": "svc18_nvtelemetry", "name": "NvTelemetryContainer", "mode": "disabled"}])",
     R"([{"k": "svc_saved_revert", "tid": "svc18_nvtelemetry", "name": "NvTelemetryContainer"}])",
     R"([{"k": "reg_eq", "hive": "HKLM", "path": "SYSTEM\\CurrentControlSet\\Services\\NvTelemetryContainer", "name": "Start", "value": 4}])",
     false},
    {"risk_vbs_off",
     R"({"sec": "riesgo", "profile": "max", "restart": "reboot", "risk": "Riesgoso", "manual": true, "restore_point": true})",
     R"([{"k": "saved_dword_apply", "tid": "risk_vbs_off", "hive": "HKLM", "path": "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard", "name": "EnableVirtualizationBasedSecurity", "value": 0},
         {"k": "saved_dword_apply", "tid": "risk_vbs_hvci", "hive": "HKLM", "path": "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity", "name": "Enabled", "value": 0}])",
     R"([{"k": "saved_dword_revert", "tid": "risk_vbs_off", "hive": "HKLM", "path": "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard", "name": "EnableVirtualizationBasedSecurity"},
         {"k": "saved_dword_revert", "tid": "risk_vbs_hvci", "hive": "HKLM", "path": "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity", "name": "Enabled"}])",
     R"([{"k": "reg_eq", "hive": "HKLM", "path": "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard", "name": "EnableVirtualizationBasedSecurity", "value": 0}])",
     true},
    {"lat18_netbios_off", R"({"sec": "latencia", "profile": "max", "restart": ""})", R"([{"k": "netbios", "value": 2}])",
     R"([{"k": "netbios", "value": 0}])", R"([{"k": "const", "value": false}])", false},
    {"cpu_ultimate", R"({"sec": "cpu", "profile": "high", "restart": ""})",
     R"([{"k": "run", "cmd": "powercfg /list"}, {"k": "run", "cmd": "powercfg -duplicatescheme e9a42b02-d5df-448d-aa00-03f14749eb61"}])",
     R"([{"k": "run", "cmd": "powercfg -setactive SCHEME_BALANCED"}])", R"([{"k": "const", "value": false}])", false},
    {"reg_taskmgr", R"({"sec": "registro", "profile": "medium", "restart": ""})",
     R"([{"k": "reg_set", "hive": "HKCU", "path": "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "name": "DisableTaskMgr", "type": "DWORD", "value": 0}])",
     "[]",
     R"([{"k": "reg_eq", "hive": "HKCU", "path": "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "name": "DisableTaskMgr", "value": 0}])",
     false},
};
// clang-format on

// Members the interpreter ignores and an entry may carry anyway, by kind.
bool IgnoredMember(const std::string& kind, const std::string& member) {
    const auto& kinds = Kinds();
    auto it = kinds.find(kind);
    if (it == kinds.end()) return false;
    for (const auto& [name, v] : it->second.ignored) {
        // Allows, for example, a "value" on saved_dword_revert, which the expected rows do not
        // show. The value of a reg_eq is kept out of this allowance: it changes what the check
        // means, so an unexpected one has to be reported.
        if (name == member && !(kind == "reg_eq" && member == "value")) return true;
    }
    return false;
}

// Compares a node with the expected one, ignoring member order.
void SameNode(const std::string& id, const std::string& where, const JsonValue& expected, const JsonValue& actual,
              Problems& p) {
    // The expected node decides what kind of comparison is made. Members of objects are matched by
    // name, in any order; arrays must have the same length and order; anything else must be equal.
    // The path in `where` grows with each level, so a message names the one value that differs and
    // not the whole list.
    if (expected.is_object()) {
        if (!actual.is_object()) {
            p.Add(id, where + ": se esperaba " + Show(expected) + ", hay " + Show(actual));
            return;
        }
        // Taken from the expected operation, because the actual "k" may be the very thing that
        // differs. Objects that are not operations have no such kind, and then no surplus member
        // is tolerated.
        const std::string kind = Json::Str(expected, "k");
        for (const auto& item : expected.items()) {
            if (!actual.contains(item.key())) {
                p.Add(id, where + ": falta el miembro " + Quote(item.key()) + " = " + Show(item.value()));
            } else {
                SameNode(id, where + "." + item.key(), item.value(), actual[item.key()], p);
            }
        }
        for (const auto& item : actual.items()) {
            if (!expected.contains(item.key()) && !IgnoredMember(kind, item.key()))
                p.Add(id, where + ": miembro de más " + Quote(item.key()) + " = " + Show(item.value()));
        }
    } else if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            p.Add(id, where + ": se esperaba " + Show(expected) + ", hay " + Show(actual));
            return;
        }
        for (std::size_t i = 0; i < expected.size(); ++i)
            SameNode(id, where + "[" + std::to_string(i) + "]", expected[i], actual[i], p);
    } else if (expected != actual) {
        p.Add(id, where + ": se esperaba " + Show(expected) + ", hay " + Show(actual));
    }
}

void CheckTellingRow(const TellingRow& row, const JsonValue& entry, Problems& p) {
    const std::string id = row.id;
    const JsonValue fields = JsonValue::parse(row.fields);
    for (const auto& item : fields.items()) {
        if (!entry.contains(item.key())) {
            p.Add(id, "falta " + Quote(item.key()));
        } else {
            SameNode(id, item.key(), item.value(), entry[item.key()], p);
        }
    }
    SameNode(id, "apply", JsonValue::parse(row.apply), entry.value("apply", JsonValue()), p);
    SameNode(id, "check", JsonValue::parse(row.check), entry.value("check", JsonValue()), p);
    JsonValue revert = JsonValue::parse(row.revert);
    JsonValue actual = entry.value("revert", JsonValue());
    // Reordering makes sense only for lists of equal length; with any other length the plain
    // comparison reports the difference.
    if (row.revertInAnyOrder && actual.is_array() && actual.size() == revert.size()) {
        // Pair each expected operation with the actual one of the same slot.
        JsonValue sorted = JsonValue::array();
        for (const JsonValue& e : revert) {
            for (const JsonValue& a : actual) {
                if (Json::Str(a, "tid") == Json::Str(e, "tid")) sorted.push_back(a);
            }
        }
        // The size falls short when an expected slot is not there and grows when a slot occurs
        // twice. In both cases the original order is kept, so that the comparison below shows what
        // the document really holds.
        if (sorted.size() == revert.size()) actual = sorted;
    }
    SameNode(id, "revert", revert, actual, p);
}

// ---------------------------------------------------------------------------
// One entry, as written in its document
// ---------------------------------------------------------------------------

const std::vector<std::string> kMainMembers = {"id",     "sec",     "profile", "title",  "desc", "tip",
                                               "breaks", "restart", "apply",   "revert", "check"};

// Runs every check that needs one raw entry and nothing else from the catalog: members, texts,
// operations, and how apply, revert and check fit together. It does not stop at the first problem,
// so later steps have to cope with members that are absent or of the wrong type.
void CheckEntry(const JsonValue& e, Doc doc, const std::string& sec, Problems& p) {
    const std::string id = IdOf(e);
    // Members, in their order.
    std::vector<std::string> expected = kMainMembers;
    if (doc == kV18) expected.insert(expected.end(), {"risk", "manual", "restore_point"});
    std::vector<std::string> actual;
    for (const auto& item : e.items()) actual.push_back(item.key());
    // Compares sequences, so the order of the members counts as well as their presence. This
    // relies on JsonValue keeping the members in document order.
    if (actual != expected) p.Add(id, "miembros [" + Join(actual) + "]; se esperaban [" + Join(expected) + "]");

    // Groups of letters and digits joined by single underscores. "sys__pca", "_sys" and "sys_" are
    // refused; slot names are derived from ids by their underscores, which this keeps regular.
    static const std::regex idForm("^[A-Za-z0-9]+(_[A-Za-z0-9]+)*$");
    if (!std::regex_match(id, idForm)) p.Add(id, "el id debe ser letras y cifras separadas por _");
    // Judges the type alone; an absent member already shows in the sequence comparison above.
    for (const char* m : {"id", "sec", "profile", "title", "desc", "tip", "restart"}) {
        if (e.contains(m) && !e[m].is_string()) p.Add(id, Quote(m) + " debe ser un texto, hay " + Show(e[m]));
    }
    if (Json::Str(e, "sec") != sec)
        p.Add(id, "\"sec\" es " + Quote(Json::Str(e, "sec")) + ", se esperaba " + Quote(sec));

    const std::string profile = Json::Str(e, "profile");
    // "max" belongs to the second document. The first one is held to three profiles, and its quota
    // rows accordingly have no column for "max".
    const std::set<std::string> profiles = doc == kMain ? std::set<std::string>{"basic", "medium", "high"}
                                                        : std::set<std::string>{"basic", "medium", "high", "max"};
    if (!profiles.count(profile))
        p.Add(id, "\"profile\" " + Quote(profile) + " no vale aquí; se admiten: " + JoinSet(profiles));
    // The default is "?" because the empty text is a valid value here, meaning that no restart is
    // needed. An absent member would otherwise pass for it.
    const std::string restart = Json::Str(e, "restart", "?");
    if (restart != "reboot" && restart != "session" && restart != "")
        p.Add(id, "\"restart\" " + Quote(restart) + " debe ser \"reboot\", \"session\" o \"\"");

    for (const char* m : {"title", "desc"}) {
        const std::string t = Json::Str(e, m);
        if (t.empty()) p.Add(id, Quote(m) + " vacío");
        if (!t.empty() && (IsBlank(t.front()) || IsBlank(t.back())))
            p.Add(id, Quote(m) + " con blancos al principio o al final");
    }
    // Unlike title and desc, the tip may be empty; only blanks at its ends are a problem.
    const std::string tip = Json::Str(e, "tip");
    if (!tip.empty() && (IsBlank(tip.front()) || IsBlank(tip.back())))
        p.Add(id, "\"tip\" con blancos al principio o al final");

    if (!e.contains("breaks") || !e["breaks"].is_array()) {
        p.Add(id, "\"breaks\" debe ser un array");
    } else {
        const JsonValue& breaks = e["breaks"];
        if (breaks.size() > 4)
            p.Add(id, "\"breaks\" nombra " + std::to_string(breaks.size()) + " funciones; como mucho 4");
        std::set<std::string> seen;
        for (const JsonValue& b : breaks) {
            if (!b.is_string() || b.get<std::string>().empty()) {
                p.Add(id, "\"breaks\" contiene " + Show(b) + "; cada elemento es un texto no vacío");
            } else if (!seen.insert(b.get<std::string>()).second) {
                // insert reports whether the text was new, so the second of two equal texts is the
                // one that gives the message. The comparison is exact, including case.
                p.Add(id, "\"breaks\" repite " + Show(b));
            }
        }
    }
    if (kMustBreak.count(id) && (!e.contains("breaks") || !e["breaks"].is_array() || e["breaks"].empty()))
        p.Add(id, "debe nombrar en \"breaks\" lo que deja de funcionar");

    if (doc == kV18) {
        const std::string risk = Json::Str(e, "risk", "?");
        if (risk != "Bajo" && risk != "Medio" && risk != "Riesgoso" && risk != "")
            p.Add(id, "\"risk\" " + Quote(risk) + " debe ser \"Bajo\", \"Medio\", \"Riesgoso\" o \"\"");
        for (const char* m : {"manual", "restore_point"}) {
            if (!e.contains(m) || !e[m].is_boolean()) p.Add(id, Quote(m) + " debe ser true o false");
        }
        const bool manual = Json::Bool(e, "manual", false), restorePoint = Json::Bool(e, "restore_point", false);
        // Both flags must be equal to "risk is Riesgoso", in both directions: a risky entry
        // without them is a problem, and so is a harmless entry that carries one.
        if (manual != (risk == "Riesgoso") || restorePoint != (risk == "Riesgoso"))
            p.Add(id, "\"manual\" y \"restore_point\" son true exactamente en las entradas \"Riesgoso\"");
        if (profile == "max" && risk.empty()) p.Add(id, "una entrada \"max\" lleva su propio \"risk\"");
    }

    // Operations.
    const JsonValue apply = e.value("apply", JsonValue()), revert = e.value("revert", JsonValue()),
                    check = e.value("check", JsonValue());
    CheckOps(id, apply, kApply, "apply", 0, p);
    CheckOps(id, revert, kRevert, "revert", 0, p);
    CheckOps(id, check, kCheck, "check", 0, p);
    if (!apply.is_array() || apply.empty()) p.Add(id, "\"apply\" vacío");
    if (!check.is_array() || check.empty()) p.Add(id, "\"check\" vacío");
    // Five of the six "registro" entries clear a restriction and have nothing to put back, so
    // their revert must be exactly []. reg_ctx_menu is the sixth and follows the general rule.
    // Complete counts the same five through the loader.
    const bool emptyRevertAllowed = sec == "registro" && id != "reg_ctx_menu";
    if (emptyRevertAllowed) {
        if (!revert.is_array() || !revert.empty()) p.Add(id, "en registro el revert es [] (salvo reg_ctx_menu)");
    } else if (!revert.is_array() || revert.empty()) {
        p.Add(id, "\"revert\" vacío");
    }

    // Hives: HKU only for the default profile's keyboard value.
    for (const JsonValue* list : {&apply, &revert, &check}) {
        for (const JsonValue* op : Flat(*list)) {
            // The rule for sys_numlock has two halves: it alone may write under HKU, and it must
            // not use HKLM. CheckNamed confirms the result, namely that the entry does not need an
            // administrator.
            if (Json::Str(*op, "hive") == "HKU" && id != "sys_numlock") p.Add(id, "\"HKU\" solo se usa en sys_numlock");
            if (id == "sys_numlock" && op->contains("hive") && Json::Str(*op, "hive") == "HKLM")
                p.Add(id, "sys_numlock no necesita administrador: solo HKCU y HKU");
        }
    }

    Problems* sink = &p;
    const std::string category = Category(id, apply, sink);
    const bool constFalse = IsConstFalse(check);
    // For these three categories the catalog has no check that reads the result back, so the
    // constant false is the one accepted form. All others must read what they write: a const in
    // their check is a problem, and CheckReadsApply compares targets and values.
    const bool unreadable = category == "svc" || category == "run" || category == "netbios";
    if (unreadable && !constFalse)
        p.Add(id,
              "una entrada " + category + " comprueba con [{\"k\": \"const\", \"value\": false}], hay " + Show(check));
    if (!unreadable) {
        for (const JsonValue* op : Flat(check)) {
            if (K(*op) == "const")
                p.Add(id, "check: una entrada " + category + " se comprueba leyendo lo que escribe, no con const");
        }
        CheckReadsApply(id, apply, check, p);
    }
    // Skipped when the revert has to be empty, since every target of the apply would then be
    // reported as not put back. reg_ctx_menu still goes through it.
    if (!emptyRevertAllowed) CheckRevertTargets(id, apply, revert, p);
    CheckSlots(id, apply, revert, p);

    // Service entries name the real Windows service.
    if (sec == "servicios") {
        const std::string title = Json::Str(e, "title");
        auto service = ServiceOf(apply);
        if (!service) {
            p.Add(id, "una entrada de servicios lleva una operación svc o svc_saved_apply en lo alto del apply");
        } else {
            // Holds for ids that start with "svc_": "svc_WSearch" must change the service
            // "WSearch", with the same case. The ids with "svc18_" do not have that prefix and are
            // free to name another service.
            if (id.rfind("svc_", 0) == 0 && *service != id.substr(4))
                p.Add(id, "el servicio es " + Quote(*service) + ", se esperaba " + Quote(id.substr(4)));
            if (title != *service)
                p.Add(id, "el título es " + Quote(title) + "; debe ser el nombre del servicio " + Quote(*service));
        }
        if (title.find(' ') != std::string::npos) p.Add(id, "el título es el nombre del servicio, sin espacios");
        // Length is counted in UTF-16 units, so an accented letter counts once although it takes
        // two bytes in the document. The first sentence becomes part of the display title, hence
        // the limit of 48. svc18_wer has to exceed it: the title expected for it in CheckNamed is
        // the short "Servicio WerSvc".
        const std::size_t length = Utf16Units(FirstSentence(Json::Str(e, "desc")));
        if (id == "svc18_wer") {
            if (length <= 48)
                p.Add(id, "la primera frase de la descripción pasa de 48 caracteres; tiene " + std::to_string(length));
        } else if (length < 1 || length > 48) {
            p.Add(id, "la primera frase de la descripción (hasta el primer punto) tiene " + std::to_string(length) +
                          " caracteres; debe tener de 1 a 48");
        }
    }
}

// ---------------------------------------------------------------------------
// What other parts of the program expect of named entries, through the loader
// ---------------------------------------------------------------------------

// Texts that must keep saying what an entry really does on current Windows:
// a value it no longer reads, the editions or versions that read it, what
// it breaks, what its revert leaves behind. Words compare in ASCII lower case.
struct TextClaim {
    const char* id;
    const char* member;  // "title", "desc", "tip" or "breaks" (all its texts)
    // Every text listed must occur. The entry's text is lowered before the search but these are
    // not, so they must be written in lower case: "24h2" finds "24H2", whereas "24H2" in this
    // table would find nothing.
    std::vector<const char*> says;
    std::vector<const char*> never;  // claims that were wrong and must not return
};
// clang-format off
const TextClaim kTextClaims[] = {
    {"perf_no_net_crawl", "title", {"(sin efecto)"}, {}},
    {"perf_no_net_crawl", "tip", {"no cambia nada"}, {}},
    {"lat_irq", "title", {"(sin efecto)"}, {}},
    {"lat_irq", "tip", {"no cambia nada"}, {}},
    {"lat_nagle", "title", {"(sin efecto)"}, {}},
    {"lat_nagle", "tip", {"no cambia nada"}, {}},
    {"lat_tcp_delack", "title", {"(sin efecto)"}, {}},
    {"lat_tcp_delack", "tip", {"no cambia nada"}, {}},
    {"lat_tcp_timestamps", "title", {"(sin efecto)"}, {}},
    {"lat_tcp_timestamps", "tip", {"no cambia nada"}, {}},
    {"priv_ads", "title", {"windows 10"}, {}},
    {"priv_ads", "tip", {"windows 11", "no cambia nada"}, {}},
    {"st_nvme_native", "title", {"24h2"}, {}},
    {"st_nvme_native", "tip", {"no cambia nada"}, {}},
    {"sys_no_lock_screen", "title", {"enterprise", "education"}, {}},
    {"sys_no_lock_screen", "tip", {"home y pro", "no cambia nada"}, {}},
    {"perf_hover_time", "desc", {}, {"vistas previas", "información sobre herramientas"}},
    {"perf_hover_time", "tip", {"doble clic"}, {}},
    {"perf_hung_apps", "desc", {"al cerrar sesión o apagar"}, {}},
    {"perf_hung_apps", "tip", {"«no responde»", "5 segundos"}, {}},
    {"in_mouse_queue", "desc", {}, {"llegue antes"}},
    {"in_mouse_queue", "tip", {"no baja la latencia"}, {}},
    {"in_kbd_queue", "desc", {}, {"llegue antes"}},
    {"in_kbd_queue", "tip", {"no baja la latencia"}, {}},
    {"svc_TabletInputService", "breaks", {"inicio", "búsqueda", "configuración", "tienda", "emojis", "portapapeles", "métodos de entrada"}, {}},
    {"svc_TabletInputService", "tip", {"windows 11"}, {}},
    {"priv_bg_apps", "breaks", {"búsqueda", "tienda"}, {}},
    {"priv_bg_apps", "tip", {"windows 11", "configuración"}, {}},
    {"k_serialize_timer", "desc", {"un solo procesador"}, {}},
    {"k_serialize_timer", "tip", {"juego"}, {}},
    {"sec_pua", "tip", {"windows ya"}, {}},
    {"sec_no_autorun", "tip", {"windows ya"}, {}},
    {"perf_gpuprio", "desc", {"«games»"}, {}},
    {"perf_gpuprio", "tip", {"solo afecta"}, {}},
    {"lat_games_sfio", "desc", {"«games»"}, {}},
    {"lat_games_sfio", "tip", {"solo afecta"}, {}},
    {"cpu_max_state", "tip", {"equilibrado", "otro plan"}, {}},
    {"cpu_no_park", "tip", {"equilibrado", "otro plan"}, {}},
};
// clang-format on

// Entries whose tip must name another entry, as «its display title»: two
// entries on one service, or the entry that does the job on newer Windows.
const std::pair<const char*, const char*> kTipNames[] = {
    {"svc_WerSvc", "svc18_wer"},
    {"svc18_wer", "svc_WerSvc"},
    {"priv_ads", "ui_start_recommendations"},
    {"lat_tcp_delack", "lat_tcp_ack"},
};

// Looks up all rows for the entry, since an entry can have several, one for each member. Entries
// without a row pass through unchanged.
void CheckTexts(const Tweak& t, Problems& p) {
    for (const TextClaim& c : kTextClaims) {
        if (t.Id != c.id) continue;
        const std::string member = c.member;
        std::string text = member == "title" ? t.Title : member == "desc" ? t.Desc : member == "tip" ? t.Tip : "";
        // The texts are joined with a bar so that a phrase cannot match across the end of one text
        // and the start of the next.
        if (member == "breaks") text = Join(t.Breaks, " | ");
        text = Ascii::Lower(text);
        for (const char* word : c.says) {
            if (text.find(word) == std::string::npos) p.Add(t.Id, Quote(member) + " debe decir " + Quote(word));
        }
        for (const char* word : c.never) {
            if (text.find(word) != std::string::npos)
                p.Add(t.Id, Quote(member) + " no puede volver a decir " + Quote(word) + ": no es lo que cambia");
        }
    }
    for (const auto& [id, other] : kTipNames) {
        if (t.Id != id) continue;
        // The tip must carry the current display title of the other entry, looked up each time.
        // Renaming that entry thus makes the tip that quotes it fail until it is updated. If the
        // other entry does not exist, the message falls back to its id.
        const Tweak* named = Catalog::ById(other);
        const std::string title = named ? "«" + Catalog::DisplayTitle(*named) + "»" : std::string(other);
        if (!named || t.Tip.find(title) == std::string::npos)
            p.Add(t.Id, "\"tip\" debe nombrar " + title + " (" + other + ")");
    }
}

// Checks that need the loaded form of an entry: display title, risk level, need for an
// administrator, and membership of the presets. It is called from the fragment tests for their own
// entries and from Complete for the whole catalog; an id without special rules gets through with
// nothing to report.
void CheckNamed(const Tweak& t, Problems& p) {
    const std::string& id = t.Id;
    auto expectText = [&](const std::string& what, const std::string& actual, const std::string& expected) {
        if (actual != expected) p.Add(id, what + ": hay " + Quote(actual) + ", se esperaba " + Quote(expected));
    };
    auto expectAdmin = [&](bool expected) {
        if (Catalog::NeedsAdmin(t) != expected)
            p.Add(id, std::string("NeedsAdmin debe ser ") + (expected ? "true" : "false"));
    };
    // Both outcomes are covered, over different kinds of operations. The entries that must not
    // need an administrator write to the user's own settings; sys_numlock is among them although
    // it also uses HKU.
    static const std::map<std::string, bool> admin = {
        {"sys_no_net_throttle", true},
        {"sys_pca", true},
        {"lat_nagle", true},
        {"k_dynamic_tick", true},
        {"task_compat_appraiser", true},
        {"cpu_pcie_aspm_ac", true},
        {"lat18_netbios_off", true},
        {"sys_menu_delay", false},
        {"perf_windowed_opt", false},
        {"sys_numlock", false},
    };
    if (auto it = admin.find(id); it != admin.end()) expectAdmin(it->second);
    // Two of these carry their own "risk" in the second document and two come from the first,
    // which has no such member. Both ways in which an entry can get its level are therefore
    // tested.
    static const std::map<std::string, std::string> risk = {{"risk_vbs_off", "Riesgoso"},
                                                            {"lat_nagle", "Seguro"},
                                                            {"svc_DiagTrack", "Avanzado"},
                                                            {"k_dynamic_tick", "Medio"}};
    if (auto it = risk.find(id); it != risk.end()) expectText("RiskLevel", t.RiskLevel(), it->second);
    static const std::map<std::string, std::string> display = {
        {"svc_WSearch", "Windows Search (WSearch)"},
        {"svc18_wer", "Servicio WerSvc"},
        {"svc18_nvtelemetry", "Telemetría de NVIDIA (NvTelemetryContainer)"},
        {"perf_timer_res", "Timer Resolution alta"},
    };
    if (auto it = display.find(id); it != display.end())
        expectText("DisplayTitle", Catalog::DisplayTitle(t), it->second);
    if (id == "perf_timer_res") expectText("título", t.Title, "Timer Resolution alta");
    if (id == "svc_WSearch") {
        expectText("título", t.Title, "WSearch");
        if (t.Desc.rfind("Windows Search.", 0) != 0) p.Add(id, "la descripción empieza por \"Windows Search.\"");
    }
    if (id == "svc18_wer") expectText("título", t.Title, "WerSvc");
    if (id == "svc18_nvtelemetry" && t.Desc.rfind("Telemetría de NVIDIA.", 0) != 0)
        p.Add(id, "la descripción empieza por \"Telemetría de NVIDIA.\"");
    if (t.Sec == "servicios") {
        // Every service entry gets the long display title ("Servicio X" only for svc18_wer).
        const std::string shown = Catalog::DisplayTitle(t);
        // Builds the expected title from the loaded texts: a description that begins "Windows
        // Search." with the title "WSearch" gives "Windows Search (WSearch)". svc18_wer is left
        // out because its first sentence is over the limit; the table above fixes its title.
        if (id != "svc18_wer" && shown != FirstSentence(t.Desc) + " (" + t.Title + ")")
            p.Add(id, "DisplayTitle es " + Quote(shown) + "; se esperaba \"<primera frase> (" + t.Title + ")\"");
    }
    if (id == "priv_vs_telemetry") {
        auto lines = Catalog::Describe(t, true);
        // The size is tested first, so the two lines are read only if they exist. The entry has
        // two groups, one under each hive, and the description must enter both and keep their
        // order.
        const bool ok = lines.size() == 2 && lines[0].rfind("Registro: HKCU\\", 0) == 0 &&
                        lines[1].rfind("Registro: HKLM\\", 0) == 0;
        if (!ok)
            p.Add(id, "Describe del apply da [" + Join(lines, " | ") +
                          "]; se esperaban dos líneas Registro: HKCU\\… y HKLM\\…");
    }
    if (id == "lat_nagle") expectText("profile", t.Profile, "basic");
    if (id == "risk_vbs_off" && t.Breaks.size() != 3)
        p.Add(id, "\"breaks\" nombra " + std::to_string(t.Breaks.size()) + " funciones; se esperaban 3");
    // Everything here holds up one rule in Complete: some entry of "optimal" must mention
    // recording in its "breaks". The profile has to be "basic", because InStaticPreset keeps other
    // entries with breaks out of "optimal".
    if (id == "perf_gamedvr") {
        expectText("profile", t.Profile, "basic");
        if (t.Manual) p.Add(id, "no es manual");
        if (!MentionsCapture(t)) p.Add(id, "\"breaks\" menciona la grabación (\"Grab\", \"clip\" o \"captur\")");
        if (!InStaticPreset(t, true)) p.Add(id, "debe entrar en el preset \"optimal\"");
    }
    if (std::find(kModeExtras.begin(), kModeExtras.end(), id) != kModeExtras.end() && t.Manual)
        p.Add(id, "lo usan los modos de uso: no puede ser manual");
    if (t.Sec == "registro") {
        // The whole section belongs to "maximum" and to it alone. A registry entry that became
        // manual, optional or "max" would drop out of the preset and be reported here.
        if (!InStaticPreset(t, false)) p.Add(id, "registro: debe entrar en el preset \"maximum\"");
        if (InStaticPreset(t, true)) p.Add(id, "registro: no puede entrar en el preset \"optimal\"");
    }
    // Guards the entries that are kept out of "optimal" or off laptops for a reason: they must at
    // least be offered by "maximum", or no preset would hold them.
    if ((kKeptForMaximum.count(id) || id == "perf_no_throttle") && !InStaticPreset(t, false))
        p.Add(id, "debe entrar en el preset \"maximum\"");
    if (kNotInOptimal.count(id) && (t.Profile == "max" || t.Manual))
        p.Add(id, "se guarda para \"maximum\": ni \"max\" ni manual");
    CheckTexts(t, p);
}

// ---------------------------------------------------------------------------
// The tests
// ---------------------------------------------------------------------------

struct Fragment {
    // The parameter of one test: a section in one document, with the ids it must hold in order.
    // `file` is the label used for messages and for the test name.
    Doc doc;
    std::string sec;
    std::string file;  // e.g. "main/04_latencia.json"
    std::vector<std::string> ids;
};

// Gives one fragment for each non-empty id list, nine from the first document and seven from the
// second, so 16 tests. It reads the id table and the section table but not the documents, so the
// list of tests stays the same when a document cannot be read, and each test can then fail by
// name.
std::vector<Fragment> Fragments() {
    std::vector<Fragment> out;
    const auto& sections = Catalog::Sections();
    for (int d = 0; d < 2; ++d) {
        for (const SectionIds& s : Expected()) {
            if (s.ids[d].empty()) continue;
            // The number is the section's position in Catalog::Sections(), not in Expected(),
            // because the file names follow the section table. A section that the table does not
            // know would keep 0.
            std::size_t number = 0;
            for (std::size_t i = 0; i < sections.size(); ++i) {
                if (sections[i].Id == s.sec) number = i;
            }
            char prefix[8];
            // Pads to two digits, so position 4 gives "04_" and the files sort in section order.
            // snprintf cuts off anything beyond the eight characters of the buffer.
            std::snprintf(prefix, sizeof prefix, "%02zu_", number);
            out.push_back(
                {static_cast<Doc>(d), s.sec, std::string(kDocDir[d]) + "/" + prefix + s.sec + ".json", s.ids[d]});
        }
    }
    return out;
}

// gtest finds this function through the type's namespace and uses it to print the parameter.
// Without it a failing test would show the raw bytes of the structure.
void PrintTo(const Fragment& f, std::ostream* os) {
    *os << f.file;
}

class CatalogContentSection : public ::testing::TestWithParam<Fragment> {};

// Gathers the section's entries from the raw document, compares their ids, checks each entry while
// counting, compares the counts with the quota row, and last repeats the checks that need the
// loader. All problems go to one list that is printed at the end.
TEST_P(CatalogContentSection, Checks) {
    const Fragment& f = GetParam();
    const Loaded& s = State();
    // Stops here if the document did not load. Its array would be empty, and the test would report
    // every id of the section as absent instead of the real cause.
    ASSERT_TRUE(s.docError[f.doc].empty()) << kDocName[f.doc] << ": " << s.docError[f.doc];

    // This fragment's entries: those of its section in its document, and any
    // expected id that landed elsewhere in the document.
    const std::set<std::string> wanted(f.ids.begin(), f.ids.end());
    // Pointers into State(), which lives until the process ends, so they stay valid for the whole
    // test.
    std::vector<const JsonValue*> entries;
    Problems p;
    for (const JsonValue& e : s.docs[f.doc]) {
        if (!e.is_object()) continue;
        const bool mine = Json::Str(e, "sec") == f.sec;
        if (mine)
            entries.push_back(&e);
        else if (wanted.count(IdOf(e)))
            p.Add(IdOf(e), "\"sec\" es " + Quote(Json::Str(e, "sec")) + ", se esperaba " + Quote(f.sec));
    }
    // The exact id sequence.
    std::vector<std::string> ids;
    for (const JsonValue* e : entries) ids.push_back(IdOf(*e));
    if (ids != f.ids) {
        // The lists of missing and surplus ids only make the message easier to read. If both are
        // empty the same ids are there, and the cause is their order or a repetition, which the
        // text then says.
        std::vector<std::string> missing, extra;
        for (const std::string& id : f.ids) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) missing.push_back(id);
        }
        for (const std::string& id : ids) {
            if (!wanted.count(id)) extra.push_back(id);
        }
        std::string what = "ids [" + Join(ids) + "]; se esperaban [" + Join(f.ids) + "]";
        if (!missing.empty()) what += "; faltan: " + Join(missing);
        if (!extra.empty()) what += "; sobran: " + Join(extra);
        if (missing.empty() && extra.empty()) what += "; el orden no es el de la lista (o hay ids repetidos)";
        p.Add(f.file, what);
    }
    // An entry placed in the wrong document would otherwise show only as absent from this one;
    // this names the document in which it was found.
    const int otherDoc = f.doc == kMain ? kV18 : kMain;
    for (const JsonValue& e : s.docs[otherDoc]) {
        if (e.is_object() && wanted.count(IdOf(e)))
            p.Add(IdOf(e), std::string("está en ") + kDocName[otherDoc] + "; va en " + kDocName[f.doc]);
    }
    const auto counts = IdCounts();

    // Tids of every other entry of the catalog.
    std::map<std::string, std::string> otherSlots;
    // Entries of the same section are skipped in both documents, because the loop below goes
    // through this section's own slots. Complete compares the slots of the whole catalog pairwise
    // through slotOwner and so covers two entries of one section.
    for (const JsonValue& doc : s.docs) {
        for (const JsonValue& e : doc) {
            if (!e.is_object() || Json::Str(e, "sec") == f.sec) continue;
            for (const std::string& tid : Slots(e.value("apply", JsonValue()))) otherSlots[tid] = IdOf(e);
        }
    }

    // Entry by entry.
    int profile[4] = {0, 0, 0, 0};  // basic, medium, high, max
    int reboot = 0, session = 0, immediate = 0, breaks = 0;
    std::map<std::string, int> categories;
    for (const JsonValue* e : entries) {
        const std::string id = IdOf(*e);
        if (counts.count(id) && counts.at(id) > 1)
            p.Add(id, "el id aparece " + std::to_string(counts.at(id)) + " veces en el catálogo");
        CheckEntry(*e, f.doc, f.sec, p);
        const std::string prof = Json::Str(*e, "profile");
        static const char* const kProfiles[] = {"basic", "medium", "high", "max"};
        for (int i = 0; i < 4; ++i) {
            if (prof == kProfiles[i]) ++profile[i];
        }
        const std::string restart = Json::Str(*e, "restart", "?");
        // A comparison counts as 0 or 1. With "?" as the default, an entry without "restart" adds
        // to none of the three counts, so their sum falls short of the number of entries.
        reboot += restart == "reboot";
        session += restart == "session";
        immediate += restart == "";
        breaks += e->contains("breaks") && (*e)["breaks"].is_array() && !(*e)["breaks"].empty();
        // Called without a list of problems, since CheckEntry has just reported any mix of
        // categories for the same entry.
        const std::string category = Category(id, e->value("apply", JsonValue()), nullptr);
        ++categories[category];
        for (const std::string& tid : Slots(e->value("apply", JsonValue()))) {
            if (otherSlots.count(tid)) p.Add(id, "la ranura " + Quote(tid) + " ya la usa " + otherSlots.at(tid));
        }
        // The second document has no quota rows. Its entries are fixed one by one instead, so a
        // difference names the entry and the member rather than a count that is off by one.
        if (f.doc == kV18) {
            for (const V18Row& row : V18Rows()) {
                if (row.id != id) continue;
                if (prof != row.profile)
                    p.Add(id, "\"profile\" es " + Quote(prof) + ", se esperaba " + Quote(row.profile));
                if (restart != row.restart)
                    p.Add(id, "\"restart\" es " + Quote(restart) + ", se esperaba " + Quote(row.restart));
                if (Json::Str(*e, "risk", "?") != row.risk)
                    p.Add(id, "\"risk\" es " + Quote(Json::Str(*e, "risk", "?")) + ", se esperaba " + Quote(row.risk));
                if (Json::Bool(*e, "manual", false) != row.manual)
                    p.Add(id, std::string("\"manual\" debe ser ") + (row.manual ? "true" : "false"));
                if (category != row.category)
                    p.Add(id, "categoría " + Quote(category) + ", se esperaba " + Quote(row.category));
            }
        }
        for (const TellingRow& row : kTelling) {
            if (row.id == id) CheckTellingRow(row, *e, p);
        }
    }

    // The section's quota row.
    if (f.doc == kMain) {
        // A section has one row at most; the others are passed over. Counts are compared even when
        // the ids already differ, so a lost entry shows up both by name and in the numbers.
        for (const Quota& q : kMainQuotas) {
            if (f.sec != q.sec) continue;
            const std::string& w = f.file;
            ExpectCount(p, w, "entradas", static_cast<int>(entries.size()), q.n);
            ExpectCount(p, w, "perfil basic", profile[0], q.basic);
            ExpectCount(p, w, "perfil medium", profile[1], q.medium);
            ExpectCount(p, w, "perfil high", profile[2], q.high);
            ExpectCount(p, w, "restart reboot", reboot, q.reboot);
            ExpectCount(p, w, "restart session", session, q.session);
            ExpectCount(p, w, "restart \"\"", immediate, q.immediate);
            ExpectCount(p, w, "entradas con breaks", breaks, q.breaks);
            const std::pair<const char*, int> cats[] = {{"svc", q.svc},
                                                        {"group", q.group},
                                                        {"run", q.run},
                                                        {"saved_dword", q.saved_dword},
                                                        {"ac_setting", q.ac_setting},
                                                        {"iface", q.iface},
                                                        {"dx_token", q.dx_token},
                                                        {"plain reg", q.plain}};
            // The sum of the listed categories must reach the number of entries. An entry with a
            // category such as "bcd" or "vacío" leaves it short, since that category has no
            // column.
            int known = 0;
            for (const auto& [name, want] : cats) {
                ExpectCount(p, w, std::string("categoría ") + name, categories[name], want);
                known += categories[name];
            }
            if (known != static_cast<int>(entries.size())) {
                std::vector<std::string> others;
                for (const auto& [name, n] : categories) {
                    bool listed = false;
                    for (const auto& c : cats) listed = listed || name == c.first;
                    // The lookups by name above may have added categories with a count of zero to
                    // the map, so the count is tested as well as the name.
                    if (!listed && n > 0) others.push_back(name + " " + std::to_string(n));
                }
                p.Add(w, "categorías que este documento no usa: " + Join(others));
            }
        }
    }

    // Through the loader.
    if (!s.all) {
        // Reported as one more problem and not as a fatal failure, so the findings from the raw
        // document are still printed. They are often what explains why the loader refused the
        // catalog.
        p.Add(f.file, "el catálogo no carga: " + s.allError);
    } else {
        // Goes through the ids actually found, surplus ones included, so an entry not yet listed
        // in Expected() gets its named checks as well.
        for (const std::string& id : ids) {
            auto it = s.byId.find(id);
            if (it == s.byId.end()) {
                p.Add(id, "el cargador no lo tiene");
                continue;
            }
            CheckNamed(*it->second, p);
        }
        // Looks up one entry of the second document by id, to show that the loader merges both
        // documents even for a section that exists in each of them.
        if (f.doc == kV18 && f.sec == "latencia") {
            const Tweak* t = Catalog::ById("lat18_netbios_off");
            if (!t || t->Sec != "latencia" || t->Profile != "max")
                p.Add("lat18_netbios_off", "ById no da la entrada del segundo documento");
        }
    }
    EXPECT_TRUE(p.Empty()) << f.file << ": " << p.Text();
}

INSTANTIATE_TEST_SUITE_P(Fragment, CatalogContentSection, ::testing::ValuesIn(Fragments()),
                         [](const ::testing::TestParamInfo<Fragment>& info) {
                             // Takes off the five characters of ".json" and replaces the slash,
                             // since gtest accepts letters, digits and underscores in these names:
                             // "main/04_latencia.json" becomes "main_04_latencia".
                             std::string name = info.param.file.substr(0, info.param.file.size() - 5);
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

// Checks what no single fragment can show: order across sections, totals, slots shared between
// sections, the ids that the rest of the program relies on, and the make-up of the presets. Here a
// catalog that does not load is fatal, because most of the steps below need the loaded list.
TEST(CatalogContent, Complete) {
    const Loaded& s = State();
    for (int d = 0; d < 2; ++d) ASSERT_TRUE(s.docError[d].empty()) << kDocName[d] << ": " << s.docError[d];
    ASSERT_NE(s.all, nullptr) << "el catálogo no carga: " << s.allError;
    Problems p;
    const std::vector<Tweak>& all = *s.all;

    // Documents, sizes and the order across sections.
    for (int d = 0; d < 2; ++d) {
        std::vector<std::string> expected, actual;
        for (const SectionIds& sec : Expected()) expected.insert(expected.end(), sec.ids[d].begin(), sec.ids[d].end());
        for (std::size_t i = 0; i < s.docs[d].size(); ++i) {
            const JsonValue& e = s.docs[d][i];
            if (!e.is_object()) {
                p.Add(kDocName[d], "el elemento " + std::to_string(i) + " no es un objeto");
                continue;
            }
            actual.push_back(IdOf(e));
            const std::string sec = Json::Str(e, "sec");
            bool known = false;
            // "applied" is in the section table but is not a section that an entry may belong to,
            // so it is left out of the match.
            for (const auto& row : Catalog::Sections()) known = known || (row.Id == sec && sec != "applied");
            if (!known) p.Add(IdOf(e), "\"sec\" " + Quote(sec) + " no es una sección del catálogo");
            if (IdOf(e).empty() || IdOf(e)[0] == '_')
                p.Add(kDocName[d], "el elemento " + std::to_string(i) + " tiene un id vacío o que empieza por _");
        }
        ExpectCount(p, kDocName[d], "entradas", actual.size(), expected.size());
        // Stops at the first difference. One absent entry shifts all those after it, and reporting
        // each of them would bury the position where the sequence first goes wrong. The shorter
        // length bounds the loop; a difference in size is reported just above.
        for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
            if (actual[i] != expected[i]) {
                p.Add(kDocName[d], "posición " + std::to_string(i) + ": hay " + actual[i] + ", se esperaba " +
                                       expected[i] + " (las secciones van en el orden de la tabla de secciones)");
                break;
            }
        }
    }
    // 195 entries from the first document and 32 from the second. Counting the loaded list also
    // shows an entry that the loader dropped although it stands in the document.
    ExpectCount(p, "catálogo", "entradas cargadas", all.size(), std::size_t{227});
    if (!all.empty()) {
        // The first and last ids show that the loader keeps document order and puts the second
        // document after the first.
        if (all.front().Id != "sys_menu_delay")
            p.Add("catálogo", "la primera entrada es " + all.front().Id + ", se esperaba sys_menu_delay");
        if (all.back().Id != "risk_hypervisor_off")
            p.Add("catálogo", "la última entrada es " + all.back().Id + ", se esperaba risk_hypervisor_off");
    }

    // Distributions.
    std::map<std::string, int> profile, restart, risk2, categories[2];
    int breaks = 0, breaks2 = 0, constFalse = 0;
    std::set<std::string> riesgoso, manual, restorePoint, hku, runWords;
    std::map<std::string, std::string> slotOwner;
    for (int d = 0; d < 2; ++d) {
        for (const JsonValue& e : s.docs[d]) {
            if (!e.is_object()) continue;
            const std::string id = IdOf(e);
            const JsonValue apply = e.value("apply", JsonValue()), revert = e.value("revert", JsonValue()),
                            check = e.value("check", JsonValue());
            ++profile[Json::Str(e, "profile")];
            ++restart[Json::Str(e, "restart", "?")];
            const bool hasBreaks = e.contains("breaks") && e["breaks"].is_array() && !e["breaks"].empty();
            breaks += hasBreaks;
            ++categories[d][Category(id, apply, nullptr)];
            constFalse += IsConstFalse(check);
            if (d == kV18) {
                ++risk2[Json::Str(e, "risk", "?")];
                breaks2 += hasBreaks;
            } else {
                // These members belong to the second document. In the first one they would also
                // break the member sequence in CheckEntry; here the message says which member is
                // out of place.
                for (const char* m : {"risk", "manual", "restore_point"}) {
                    if (e.contains(m)) p.Add(id, std::string("las entradas de catalog.json no llevan ") + Quote(m));
                }
                if (Json::Str(e, "profile") == "max") p.Add(id, "\"max\" solo en catalog_v18.json");
            }
            if (Json::Str(e, "risk") == "Riesgoso") riesgoso.insert(id);
            if (Json::Bool(e, "manual", false)) manual.insert(id);
            if (Json::Bool(e, "restore_point", false)) restorePoint.insert(id);
            for (const JsonValue* list : {&apply, &revert, &check}) {
                for (const JsonValue* op : Flat(*list)) {
                    if (Json::Str(*op, "hive") == "HKU") hku.insert(id);
                    if (K(*op) == "run") {
                        const std::string cmd = Json::Str(*op, "cmd");
                        runWords.insert(cmd.substr(0, cmd.find(' ')));
                    }
                }
            }
            for (const std::string& tid : Slots(apply)) {
                // emplace leaves the first owner in place and says whether the slot was new. A
                // slot used twice by one entry is not reported here, because CheckSlots does that.
                auto [it, fresh] = slotOwner.emplace(tid, id);
                if (!fresh && it->second != id) p.Add(id, "la ranura " + Quote(tid) + " ya la usa " + it->second);
            }
        }
    }
    // The four profiles add up to the whole catalog: 118 + 69 + 32 + 8 = 227. The quota rows give
    // 105, 66 and 24 for the first three, and the second document adds 13, 3, 8 and the 8 of
    // "max". A change to an entry's profile must therefore be made in the row and here.
    ExpectCount(p, "catálogo", "perfil basic", profile["basic"], 118);
    ExpectCount(p, "catálogo", "perfil medium", profile["medium"], 69);
    ExpectCount(p, "catálogo", "perfil high", profile["high"], 32);
    ExpectCount(p, "catálogo", "perfil max", profile["max"], 8);
    // Again a split of all entries: 83 + 35 + 109 = 227. The second document contributes 16 to
    // "reboot", 16 to the empty value and none to "session".
    ExpectCount(p, "catálogo", "restart reboot", restart["reboot"], 83);
    ExpectCount(p, "catálogo", "restart session", restart["session"], 35);
    ExpectCount(p, "catálogo", "restart \"\"", restart[""], 109);
    // 61 from the quota rows and the 12 of the second document, which the next line counts
    // separately.
    ExpectCount(p, "catálogo", "entradas con breaks", breaks, 73);
    ExpectCount(p, "catalog_v18.json", "entradas con breaks", breaks2, 12);
    // The four risk values split the second document: 10 + 9 + 4 + 9 = 32. The nine empty ones are
    // the scheduled tasks.
    ExpectCount(p, "catalog_v18.json", "risk Bajo", risk2["Bajo"], 10);
    ExpectCount(p, "catalog_v18.json", "risk Medio", risk2["Medio"], 9);
    ExpectCount(p, "catalog_v18.json", "risk Riesgoso", risk2["Riesgoso"], 4);
    ExpectCount(p, "catalog_v18.json", "risk \"\"", risk2[""], 9);
    // Follows from the categories that must use the constant check: 34 svc and 16 run in the first
    // document, 3 run and 1 netbios in the second, 54 in all. A new entry of one of these
    // categories changes this number too.
    ExpectCount(p, "catálogo", "checks const false", constFalse, 54);
    // The columns of kMainQuotas added up over the sections; together they give 195. The table
    // after it does the same for the second document and gives 32.
    const std::pair<const char*, int> mainCats[] = {{"svc", 34},        {"group", 16},     {"run", 16},
                                                    {"saved_dword", 8}, {"ac_setting", 5}, {"iface", 3},
                                                    {"dx_token", 2},    {"plain reg", 111}};
    const std::pair<const char*, int> v18[] = {{"saved_dword", 9}, {"bcd", 5},     {"task", 9},     {"run", 3},
                                               {"svc_saved", 2},   {"netbios", 1}, {"plain reg", 3}};
    for (const auto& [name, n] : mainCats)
        ExpectCount(p, "catalog.json", std::string("categoría ") + name, categories[kMain][name], n);
    for (const auto& [name, n] : v18)
        ExpectCount(p, "catalog_v18.json", std::string("categoría ") + name, categories[kV18][name], n);
    // The same four ids must come out of three separate members: risk, manual and restore_point.
    // Comparing the sets and not their sizes shows which entry has one without the others.
    const std::set<std::string> risky = {"st_nvme_native", "risk_vbs_off", "risk_spectre_off", "risk_hypervisor_off"};
    if (riesgoso != risky)
        p.Add("catálogo",
              "las entradas \"Riesgoso\" son [" + JoinSet(riesgoso) + "]; se esperaban [" + JoinSet(risky) + "]");
    if (manual != risky)
        p.Add("catálogo", "las entradas manuales son [" + JoinSet(manual) + "]; se esperaban [" + JoinSet(risky) + "]");
    if (restorePoint != risky)
        p.Add("catálogo", "las entradas con restore_point son [" + JoinSet(restorePoint) + "]; se esperaban [" +
                              JoinSet(risky) + "]");
    if (hku != std::set<std::string>{"sys_numlock"})
        p.Add("catálogo", "\"HKU\" aparece en [" + JoinSet(hku) + "]; solo en sys_numlock");
    // Equality in both directions: CheckEntry already refuses other words, so what this adds is
    // that each of the six is still used by some entry.
    if (runWords != kRunWords)
        p.Add("catálogo",
              "las órdenes run empiezan por [" + JoinSet(runWords) + "]; se esperan las seis: " + JoinSet(kRunWords));
    int emptyReverts = 0;
    // Counted on the loaded entries, so it also shows that the loader accepts an empty revert
    // list. The five are the "registro" entries other than reg_ctx_menu.
    for (const Tweak& t : all) emptyReverts += t.Sec == "registro" && t.Revert.empty();
    ExpectCount(p, "registro", "entradas con revert vacío", emptyReverts, 5);

    // Ids other parts of the program name.
    std::vector<std::string> missing;
    // Collects absent ids from all the sets before reporting, so a rename that touches several of
    // them gives one message. An id that stands in more than one set is listed once for each.
    for (const auto* set : {&kOptional, &kPersonal, &kNotInOptimal, &kNotOnLaptop, &kXbox, &kHddSlow, &kLowRam,
                            &kGamingOnly, &kOtherNamed}) {
        for (const std::string& id : *set) {
            if (!s.byId.count(id)) missing.push_back(id);
        }
    }
    for (const std::string& id : kModeExtras) {
        if (!s.byId.count(id)) missing.push_back(id);
    }
    // Named by itself in InStaticPreset and not through a set, so it needs its own check.
    if (!s.byId.count("sys_utc")) missing.push_back("sys_utc");
    if (!missing.empty()) p.Add("catálogo", "faltan ids que nombra el programa: " + Join(missing));
    // A duplicate typed into the set would vanish without notice, and a dropped id would let its
    // entry into the presets. The fixed size catches both.
    ExpectCount(p, "catálogo", "ids opcionales", kOptional.size(), std::size_t{55});

    // The presets' rules that need no registry.
    std::set<std::string> optimal, maximum;
    // Builds both presets over the whole catalog in one pass, and runs the named checks on every
    // loaded entry on the way.
    for (const Tweak& t : all) {
        if (InStaticPreset(t, true)) optimal.insert(t.Id);
        if (InStaticPreset(t, false)) maximum.insert(t.Id);
        CheckNamed(t, p);
    }
    for (const std::string& id : optimal) {
        if (!maximum.count(id)) p.Add(id, "está en \"optimal\" pero no en \"maximum\"");
    }
    bool capture = false;
    // Every id in the set came from the loaded list, so at() finds it.
    for (const std::string& id : optimal) capture = capture || MentionsCapture(*s.byId.at(id));
    if (!capture)
        p.Add("catálogo",
              "ningún ajuste de \"optimal\" menciona la grabación en \"breaks\" (el modo Streaming sería igual que "
              "Gaming)");
    for (const Tweak& t : all) {
        if (t.Profile == "max" && (optimal.count(t.Id) || maximum.count(t.Id)))
            p.Add(t.Id, "un ajuste \"max\" no entra en ningún preset");
    }
    // The lookup must find the id as written and must not find it in capitals, so callers have to
    // use the exact spelling.
    const Tweak* nagle = Catalog::ById("lat_nagle");
    if (!nagle || Catalog::ById("LAT_NAGLE")) p.Add("lat_nagle", "ById distingue mayúsculas y encuentra lat_nagle");

    // These three numbers go into the test report for information and are compared with nothing,
    // so a change in size or in the presets stays visible without failing the test.
    RecordProperty("catalog_bytes", static_cast<int>(s.bytes));
    RecordProperty("optimal_static", static_cast<int>(optimal.size()));
    RecordProperty("maximum_static", static_cast<int>(maximum.size()));
    EXPECT_TRUE(p.Empty()) << p.Text();
}

}  // namespace
}  // namespace kz
