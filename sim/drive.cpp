/*
 * Maps Windows paths to real folders beside the machine document and lays out the simulated drives
 * there once. EnsureCreated gathers Windows paths from the document, passes them through
 * LocalPath, which drops the ones it refuses, builds drive C in a staging folder and renames that
 * into place. It swallows exceptions and returns nothing, so callers get no word of a failed
 * layout.
 */
#include "sim/drive.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim/machine.h"

namespace kz::sim::drive {
namespace fs = std::filesystem;

// Upper-casing makes "c:" and "C:" share one folder even where the host's file names are
// case-sensitive.
fs::path Root(char letter) {
    return Machine::Path().parent_path() / "sim_drives" /
           std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

// Rebuilds the path part by part, so mixed slashes, doubled slashes and "." vanish: "c:\a//.\b"
// becomes Root('C')/a/b. Any ".." part is refused, even in "C:\a\..\b", which would stay on the
// drive.
std::optional<fs::path> LocalPath(std::string_view windowsPath) {
    if (windowsPath.size() < 3 || !std::isalpha(static_cast<unsigned char>(windowsPath[0])) || windowsPath[1] != ':' ||
        (windowsPath[2] != '\\' && windowsPath[2] != '/'))
        return std::nullopt;
    if (windowsPath.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path out = Root(windowsPath[0]);
    size_t i = 3;
    // The bound is inclusive because i ends at size + 1 after the last part; "C:\" makes one pass
    // with an empty part and yields the drive's root.
    while (i <= windowsPath.size()) {
        size_t end = windowsPath.find_first_of("\\/", i);
        if (end == std::string_view::npos) end = windowsPath.size();
        std::string_view part = windowsPath.substr(i, end - i);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        i = end + 1;
    }
    return out;
}

namespace {

// Fills the file in blocks of up to 4096 bytes: size 10000 is written as 4096, 4096 and 1808. Size
// 0 leaves an empty file, and a failed stream ends the loop.
void MakeFile(const fs::path& path, std::uintmax_t size) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(4096, 'k');
    while (size > 0 && out) {
        auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(size, block.size()));
        out.write(block.data(), n);
        size -= static_cast<std::uintmax_t>(n);
    }
}

std::string EnvValue(const JsonValue& doc, std::string_view name) {
    auto env = doc.find("environment");
    if (env == doc.end() || !env->is_object()) return {};
    auto it = env->find(std::string(name));
    return it != env->end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The drive is laid out in a staging folder and renamed into place, so a
// reader never finds it half made: threads of one process wait for the one
// that lays it out, and another process's rename that came first wins.
void EnsureCreated() {
    static std::mutex creating;
    std::lock_guard lock(creating);
    try {
        std::error_code ec;
        const fs::path root = Root('C');
        // The existence of drive C's folder is the only sign that the layout was done, so later
        // edits to the document's "drive" member don't reach an existing drive.
        if (fs::exists(root, ec)) return;
        struct File {
            std::string path;
            std::uintmax_t size;
        };
        std::vector<std::string> folders;
        std::vector<File> files;
        Machine::Read([&](const JsonValue& doc) {
            if (!doc.is_object()) return;
            auto d = doc.find("drive");
            if (d != doc.end() && d->is_object()) {
                if (auto f = d->find("folders"); f != d->end() && f->is_array())
                    for (const auto& p : *f)
                        if (p.is_string()) folders.push_back(p.get<std::string>());
                // A size that is missing, negative or not an integer counts as 0, while an entry
                // without a string path is skipped.
                if (auto f = d->find("files"); f != d->end() && f->is_array())
                    for (const auto& p : *f)
                        if (p.is_object() && p.contains("path") && p["path"].is_string())
                            files.push_back(
                                {p["path"].get<std::string>(), p.value("size", JsonValue(0)).is_number_unsigned()
                                                                   ? p["size"].get<std::uintmax_t>()
                                                                   : 0});
            }
            // The start-up folders' shortcuts, from "startup_folder".
            auto s = doc.find("startup_folder");
            if (s == doc.end() || !s->is_object()) return;
            const std::string tail = "\\Microsoft\\Windows\\Start Menu\\Programs\\";
            // With the variable unset, the folder starts with "\Microsoft", which has no drive
            // letter, so LocalPath refuses it and its shortcuts.
            std::pair<const char*, std::string> lists[] = {{"user", EnvValue(doc, "APPDATA") + tail + "Startup"},
                                                           {"common", EnvValue(doc, "ProgramData") + tail + "StartUp"}};
            for (const auto& [member, folder] : lists) {
                // Added before the list is looked up, so the start-up folder exists even without
                // shortcuts.
                folders.push_back(folder);
                auto l = s->find(member);
                if (l == s->end() || !l->is_array()) continue;
                for (const auto& item : *l)
                    if (item.is_object() && item.contains("name") && item["name"].is_string())
                        files.push_back({folder + "\\" + item["name"].get<std::string>(), 1024});
            }
        });
        static int staged = 0;
        // A sibling of the root, so the final rename stays within one directory. The counter needs
        // no atomic because the mutex is held.
        const fs::path staging =
            root.parent_path() /
            ("C.preparando-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
             std::to_string(++staged));
        fs::remove_all(staging, ec);
        fs::create_directories(staging, ec);
        // A path on the system drive goes into the staging folder; one on
        // another drive letter straight to its place.
        auto staged_path = [&](const std::string& windowsPath) -> std::optional<fs::path> {
            auto local = LocalPath(windowsPath);
            if (!local) return std::nullopt;
            // Relative to the root, a file on C gives "Users/a" and one on D gives "../D/a"; the
            // leading ".." tells them apart.
            const fs::path relative = local->lexically_relative(root);
            if (relative.empty() || *relative.begin() == "..") return local;
            return staging / relative;
        };
        for (const auto& f : folders)
            if (auto local = staged_path(f)) fs::create_directories(*local, ec);
        for (const auto& f : files)
            if (auto local = staged_path(f.path)) MakeFile(*local, f.size);
        fs::rename(staging, root, ec);
        // Removes only the staging folder; files already written to other drive letters stay.
        if (ec) fs::remove_all(staging, ec);
    } catch (...) {
    }
}

}  // namespace kz::sim::drive
