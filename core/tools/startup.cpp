/*
 * Gathers start-up entries from three registry Run keys and two start-up folders into one sorted
 * list, and switches an entry by writing a 12-byte approval value. List reads each source next to
 * its approval table, and IsEnabled judges the value whose name matches the entry. The Hive,
 * ApprovedKey and Name kept in an item are what SetEnabled uses to write to the place List read.
 * Nothing is cached, so a change shows up at the next List call.
 */
#include "core/tools/startup.h"

#include <algorithm>
#include <chrono>

#include "core/base/ascii.h"
#include "core/base/case_mapping.h"
#include "core/platform/clock.h"
#include "core/platform/dir_handle.h"
#include "core/platform/environment.h"
#include "core/platform/known_folders.h"
#include "core/storage/log.h"

namespace kz::Startup {
namespace {

const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The 32-bit key is reached by its WOW6432Node path, since Reg::Values is called here without a
// registry view.
const char* const kRun32Key = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a separator because FolderPath appends the last folder name directly.
const char* const kStartupTail = "Microsoft\\Windows\\Start Menu\\Programs\\";

// Renders a Run value as one line of text. A list such as {"a", "b"} becomes "a b" and a number
// becomes decimal digits; binary data gives empty text, and the entry is still listed.
std::string Text(const RegValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        std::string out;
        for (const auto& item : *list) out += (out.empty() ? "" : " ") + item;
        return out;
    }
    return {};
}

// An entry's approval value. The registry knows a value by its name in any
// letter case, so the lookup does too: a switch spelled otherwise is still
// the entry's switch, and the one that SetEnabled overwrites.
const RegValue* Lookup(const std::vector<std::pair<std::string, RegValue>>& table, const std::string& name) {
    const std::string wanted = CaseMapping::Upper(name, false);
    for (const auto& [n, v] : table)
        if (CaseMapping::Upper(n, false) == wanted) return &v;
    return nullptr;
}

// An empty base (folder not known) gives an empty path, which AddFolder skips. "C:\ProgramData"
// with "StartUp" gives "C:\ProgramData\Microsoft\Windows\Start Menu\Programs\StartUp"; a base that
// already ends in the separator does not get a second one.
std::string FolderPath(const std::string& base, const std::string& leaf) {
    if (base.empty()) return {};
    std::string tail = std::string(kStartupTail) + leaf;
    if (KnownFolders::Style() == PathStyle::Posix) std::replace(tail.begin(), tail.end(), '\\', '/');
    const char sep = KnownFolders::Style() == PathStyle::Windows ? '\\' : '/';
    return base + (base.back() == sep ? "" : std::string(1, sep)) + tail;
}

void AddFolder(std::vector<StartupItem>& items, const std::string& folder, const char* hive) {
    if (folder.empty()) return;
    OpenStatus status = OpenStatus::Failed;
    auto dir = DirHandle::Open(folder, &status);
    if (!dir) {
        // A missing folder just means no entries, so only other failures reach the log.
        if (status != OpenStatus::Missing) Log::Write("Inicio: no se pudo leer la carpeta " + folder + "; se omite.");
        return;
    }
    auto entries = dir->List();
    if (!entries) {
        Log::Write("Inicio: no se pudo leer la carpeta " + folder + "; se omite.");
        return;
    }
    // Approval values for this source are named after the file, extension included, so the lookup
    // below uses e.Name and not the full path.
    auto approved = Values(hive, std::string(kApprovedRoot) + "StartupFolder");
    const char sep = KnownFolders::Style() == PathStyle::Windows ? '\\' : '/';
    for (const auto& e : *entries) {
        // Files, links to files included (a link to a folder is a folder).
        const bool file = e.Kind == EntryKind::File || (e.Kind == EntryKind::Link && !e.FolderLink);
        // desktop.ini holds the folder's display settings and is not a start-up program.
        if (!file || Ascii::EqualsIgnoreCase(e.Name, "desktop.ini")) continue;
        StartupItem item;
        item.Name = e.Name;
        item.Command = folder + (folder.back() == sep ? "" : std::string(1, sep)) + e.Name;
        item.Source = "Carpeta de inicio";
        item.Hive = hive;
        item.ApprovedKey = "StartupFolder";
        item.Enabled = IsEnabled(Lookup(approved, e.Name));
        item.NeedsAdmin = item.Hive == "HKLM";
        items.push_back(std::move(item));
    }
}

}  // namespace

}  // namespace kz::Startup

namespace kz {

std::string StartupItem::ToString() const {
    return "StartupItem { Name = " + Name + ", Command = " + Command + ", Source = " + Source + ", Hive = " + Hive +
           ", ApprovedKey = " + ApprovedKey + ", Enabled = " + (Enabled ? "True" : "False") +
           ", NeedsAdmin = " + (NeedsAdmin ? "True" : "False") + ", Key = " + Key() + " }";
}

}  // namespace kz

namespace kz::Startup {

// The match is exact: any text other than "HKCU" selects the machine hive.
Hive Root(std::string_view hive) {
    return hive == "HKCU" ? Hive::CurrentUser : Hive::LocalMachine;
}

std::vector<std::pair<std::string, RegValue>> Values(std::string_view hive, std::string_view path) {
    std::vector<std::pair<std::string, RegValue>> out;
    for (auto& entry : Reg::Values(Root(hive), path)) {
        // Only expandable strings are expanded; percent signs in a plain string are literal and
        // stay as they are.
        if (entry.Kind == RegKind::ExpandSz)
            if (const auto* s = std::get_if<std::string>(&entry.Value)) entry.Value = Environment::Expand(*s);
        out.emplace_back(std::move(entry.Name), std::move(entry.Value));
    }
    return out;
}

// No value, a value that is not binary or an empty one counts as enabled, so an entry without a
// recorded switch is on. A first byte of 02 has bit 0 clear and reads as enabled; 03 has it set
// and reads as disabled.
bool IsEnabled(const RegValue* value) {
    if (!value) return true;
    const auto* bytes = std::get_if<RegBytes>(value);
    if (!bytes || bytes->empty()) return true;
    return ((*bytes)[0] & 1) == 0;
}

// One microsecond is ten 100-ns steps, and the constant is the distance from 1601 to 1970 in those
// steps. Unix time 0 gives 116444736000000000, and one second later (1000000) adds 10000000.
std::uint64_t FileTime(std::int64_t unixMicroseconds) {
    return static_cast<std::uint64_t>(unixMicroseconds * 10 + 116444736000000000LL);
}

RegBytes ApprovedValue(bool enabled) {
    RegBytes bytes(12, 0);
    if (enabled) {
        bytes[0] = 0x02;
        return bytes;
    }
    bytes[0] = 0x03;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::Now().time_since_epoch()).count();
    std::uint64_t ft = FileTime(static_cast<std::int64_t>(micros));
    // The time fills bytes 4 to 11, lowest byte first, whatever the byte order of the machine;
    // bytes 1 to 3 stay zero.
    for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(ft >> (8 * i));
    return bytes;
}

std::vector<StartupItem> List() {
    std::vector<StartupItem> items;
    struct RunSource {
        const char* hive;
        const char* key;
        const char* approved;
        const char* source;
    };
    // The order of this table, followed by the two folders, decides how entries of equal rank and
    // name are placed after the stable sort.
    const RunSource sources[] = {{"HKCU", kRunKey, "Run", "Usuario"},
                                 {"HKLM", kRunKey, "Run", "Equipo"},
                                 {"HKLM", kRun32Key, "Run32", "Equipo (32 bits)"}};
    for (const auto& s : sources) {
        auto approved = Values(s.hive, std::string(kApprovedRoot) + s.approved);
        for (const auto& [name, value] : Values(s.hive, s.key)) {
            // The key's default value has no name, and SetEnabled refuses an empty name, so it is
            // not listed.
            if (name.empty()) continue;
            StartupItem item;
            item.Name = name;
            item.Command = Text(value);
            item.Source = s.source;
            item.Hive = s.hive;
            item.ApprovedKey = s.approved;
            item.Enabled = IsEnabled(Lookup(approved, name));
            item.NeedsAdmin = item.Hive == "HKLM";
            items.push_back(std::move(item));
        }
    }
    AddFolder(items, FolderPath(KnownFolders::RoamingAppData(), "Startup"), "HKCU");
    AddFolder(items, FolderPath(KnownFolders::ProgramData(), "StartUp"), "HKLM");
    std::stable_sort(items.begin(), items.end(), [](const StartupItem& a, const StartupItem& b) {
        if (a.Enabled != b.Enabled) return a.Enabled;
        return Ascii::Upper(a.Name) < Ascii::Upper(b.Name);
    });
    return items;
}

bool SetEnabled(const StartupItem& item, bool enabled) {
    // ApprovedKey becomes part of the registry path, so only the three names List produces are
    // accepted; another text must not lead to a write under a different key.
    if (item.ApprovedKey != "Run" && item.ApprovedKey != "Run32" && item.ApprovedKey != "StartupFolder") return false;
    if (item.Name.empty()) return false;
    // The whole value is replaced, so enabling an entry also clears the time stored when it was
    // disabled.
    return Reg::SetBinary(Root(item.Hive), std::string(kApprovedRoot) + item.ApprovedKey, item.Name,
                          ApprovedValue(enabled));
}

}  // namespace kz::Startup
