#include "sim/machine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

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
std::string Dump(const JsonValue& value) {
    return value.dump(1, '\t', false, JsonValue::error_handler_t::replace);
}

std::string Serialize(const JsonValue& doc) {
    return Dump(doc) + "\n";
}

// The saved file's text, kept in pieces so that a save dumps only what
// changed: the document's members, and the members of those that are objects
// (each registry key, each service), are compared with the value their text
// was made from and dumped again only when they differ. Dumping the whole
// document after every change took most of the time of a catalog run. The
// assembled text is exactly Serialize(doc).
class PieceDump {
public:
    // Brings the pieces up to date with `doc` and returns the whole text.
    const std::string& Update(const JsonValue& doc) {
        Refresh(root_, doc, 0);
        whole_ = root_.text;
        whole_ += '\n';
        return whole_;
    }

private:
    static constexpr int kSplitDepth = 2;

    struct Member;
    struct Piece {
        bool valid = false;
        bool split = false;
        JsonValue value;              // what `text` was made from (pieces that are not split)
        std::vector<Member> members;  // split pieces: one per member, in the object's order
        std::string text;             // the dump, indented for its depth
    };
    struct Member {
        std::string key;
        std::string keyText;  // the key as JSON text
        Piece piece;
    };

    static void AddTabs(std::string& out, int count) { out.append(static_cast<std::size_t>(count), '\t'); }

    // A dump made at depth 0, indented for `depth`: strings never hold a raw
    // line break, so every line break of the text starts a line.
    static std::string Indented(const JsonValue& value, int depth) {
        std::string flat = Dump(value);
        if (depth == 0) return flat;
        std::string out;
        out.reserve(flat.size() + flat.size() / 8);
        for (char c : flat) {
            out += c;
            if (c == '\n') AddTabs(out, depth);
        }
        return out;
    }

    // Lines the members up with the object's keys from position `from` on,
    // reusing the pieces of keys that only moved.
    static void Realign(std::vector<Member>& members, const JsonValue& object, std::size_t from) {
        std::unordered_map<std::string, Member> old;
        for (std::size_t i = from; i < members.size(); ++i) old.emplace(members[i].key, std::move(members[i]));
        members.resize(from);
        auto it = object.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(from));
        for (; it != object.end(); ++it) {
            if (auto found = old.find(it.key()); found != old.end()) {
                members.push_back(std::move(found->second));
            } else {
                Member m;
                m.key = it.key();
                m.keyText = JsonValue(m.key).dump(-1, ' ', false, JsonValue::error_handler_t::replace);
                members.push_back(std::move(m));
            }
        }
    }

    // Whether the piece's text changed.
    static bool Refresh(Piece& piece, const JsonValue& value, int depth) {
        if (depth < kSplitDepth && value.is_object() && !value.empty()) {
            bool changed = !piece.valid || !piece.split;
            if (!piece.split) piece = Piece{};
            piece.split = true;
            std::size_t i = 0;
            for (auto it = value.begin(); it != value.end(); ++it, ++i) {
                if (i >= piece.members.size() || piece.members[i].key != it.key()) {
                    Realign(piece.members, value, i);
                    changed = true;
                    break;
                }
            }
            if (piece.members.size() != value.size()) {
                Realign(piece.members, value, std::min(piece.members.size(), value.size()));
                changed = true;
            }
            i = 0;
            for (auto it = value.begin(); it != value.end(); ++it, ++i) {
                if (Refresh(piece.members[i].piece, it.value(), depth + 1)) changed = true;
            }
            if (!changed) return false;
            std::string& text = piece.text;
            text.clear();
            text += "{\n";
            for (std::size_t m = 0; m < piece.members.size(); ++m) {
                AddTabs(text, depth + 1);
                text += piece.members[m].keyText;
                text += ": ";
                text += piece.members[m].piece.text;
                text += m + 1 < piece.members.size() ? ",\n" : "\n";
            }
            AddTabs(text, depth);
            text += '}';
            piece.valid = true;
            return true;
        }
        if (piece.valid && !piece.split && piece.value == value) return false;
        piece.split = false;
        piece.members.clear();
        piece.value = value;
        piece.text = Indented(value, depth);
        piece.valid = true;
        return true;
    }

    Piece root_;
    std::string whole_;
};

struct State {
    std::mutex mutex;
    fs::path overridePath;
    fs::path path;  // the file the cache below belongs to
    bool loaded = false;
    JsonValue doc;
    std::string savedText;
    std::optional<Stamp> stamp;
    std::optional<std::uint64_t> generation;  // the save counter the cache belongs to
    PieceDump dump;                           // the text of `doc`, piece by piece
};

State& S() {
    static State s;
    return s;
}

fs::path CurrentPath(State& s) {
    return s.overridePath.empty() ? DefaultPath() : s.overridePath;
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
    const std::string& text = s.dump.Update(s.doc);
    if (text == s.savedText && s.stamp && StatFile(s.path) == s.stamp) return;
    if (SaveText(s.path, text)) {
        s.savedText = text;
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
