#include "sim/machine.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

#include "sim/machine_file.h"
#include "sim/seed.h"

namespace kz::sim {
namespace fs = std::filesystem;

namespace {

using detail::FileLock;
using detail::StatFile;
using Stamp = detail::FileStamp;

fs::path DefaultPath() {
    if (const char* env = std::getenv("KZ_SIM_MACHINE"); env && *env) return fs::path(env);
    // The program's local data folder, as the per-user paths give it on Linux.
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
    }
    return base / "Korvane" / "sim_machine.json";
}

struct State {
    std::mutex mutex;
    fs::path overridePath;
    fs::path path;  // the file the cache below belongs to
    bool loaded = false;
    JsonValue doc;
    std::string savedText;
    std::optional<Stamp> stamp;
    std::optional<std::uint64_t> generation;  // the save counter the cache belongs to
};

State& S() {
    static State s;
    return s;
}

fs::path CurrentPath(State& s) {
    return s.overridePath.empty() ? DefaultPath() : s.overridePath;
}

bool ReadFile(const fs::path& p, std::string& text) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return !in.bad();
}

// Writes the text next to the file and renames it into place.
bool SaveText(const fs::path& p, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    fs::path tmp = p;
    tmp += ".tmp-" + std::to_string(detail::ProcessId()) + "-" + std::to_string(counter++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, p, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// Text that is not valid UTF-8 is written with replacement characters rather
// than failing the save.
std::string Serialize(const JsonValue& doc) {
    return doc.dump(1, '\t', false, JsonValue::error_handler_t::replace) + "\n";
}

// Brings the cache up to date with the file; with the lock held. A missing
// file is created from the seed (only when `mayCreate`, under the exclusive
// lock); a damaged one is moved aside and replaced by the seed.
void Refresh(State& s, const FileLock& lock, bool mayCreate) {
    fs::path p = CurrentPath(s);
    if (p != s.path) {
        s.path = p;
        s.loaded = false;
        s.stamp.reset();
    }
    std::optional<Stamp> st = StatFile(p);
    std::optional<std::uint64_t> gen = lock.Generation();
    if (s.loaded && st && s.stamp && *st == *s.stamp && gen && s.generation && *gen == *s.generation) return;
    s.generation = gen;
    if (st) {
        std::string text;
        if (ReadFile(p, text)) {
            JsonValue parsed = JsonValue::parse(text, nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object()) {
                s.doc = std::move(parsed);
                s.savedText = std::move(text);
                s.stamp = st;
                s.loaded = true;
                return;
            }
        }
        if (!mayCreate) {
            // Leave the repair to a writer; readers see the seed meanwhile.
            s.doc = Machine::Seed();
            s.savedText.clear();
            s.stamp.reset();
            s.loaded = true;
            return;
        }
        std::error_code ec;
        fs::path aside = p;
        aside += ".damaged";
        fs::rename(p, aside, ec);
    } else if (!mayCreate) {
        s.doc = Machine::Seed();
        s.savedText.clear();
        s.stamp.reset();
        s.loaded = true;
        return;
    }
    s.doc = Machine::Seed();
    s.savedText = Serialize(s.doc);
    if (SaveText(p, s.savedText)) s.generation = lock.Advance();
    s.stamp = StatFile(p);
    s.loaded = true;
}

void Save(State& s, const FileLock& lock) {
    std::string text = Serialize(s.doc);
    if (text == s.savedText && s.stamp && StatFile(s.path) == s.stamp) return;
    if (SaveText(s.path, text)) {
        s.savedText = std::move(text);
        s.stamp = StatFile(s.path);
        s.generation = lock.Advance();
    } else {
        // Not saved: drop the cache so the next access reads the file again.
        s.loaded = false;
        s.stamp.reset();
    }
}

}  // namespace

Machine& Machine::Instance() {
    static Machine m;
    return m;
}

const JsonValue& Machine::Seed() {
    static const JsonValue seed = detail::MergedSeed();
    return seed;
}

fs::path Machine::Path() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return CurrentPath(s);
}

void Machine::UsePath(const fs::path& path) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.overridePath = path;
    s.loaded = false;
    s.stamp.reset();
}

void Machine::ReadImpl(const std::function<void(const JsonValue&)>& fn) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    fs::path p = CurrentPath(s);
    bool exists = StatFile(p).has_value();
    if (!exists) {
        // First use: create the file under the exclusive lock.
        FileLock fl(p, true);
        Refresh(s, fl, true);
        fn(s.doc);
        return;
    }
    FileLock fl(p, false);
    Refresh(s, fl, false);
    fn(s.doc);
}

void Machine::WriteImpl(const std::function<void(JsonValue&)>& fn) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    FileLock fl(CurrentPath(s), true);
    Refresh(s, fl, true);
    try {
        fn(s.doc);
    } catch (...) {
        // A change that failed half-way is not kept: the next access reads the file.
        s.loaded = false;
        s.stamp.reset();
        throw;
    }
    Save(s, fl);
}

void Machine::Reset() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    fs::path p = CurrentPath(s);
    FileLock fl(p, true);
    s.path = p;
    s.doc = Seed();
    s.savedText.clear();
    s.stamp.reset();
    s.loaded = true;
    Save(s, fl);
}

}  // namespace kz::sim
