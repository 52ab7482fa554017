#include "sim/machine.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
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
    // Read in one piece at the size the file has: a growing stream and its
    // final copy left several times the document's size of freed memory.
    text.clear();
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (!ec) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), static_cast<std::streamsize>(size));
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad()) return false;
        if (in.eof()) return true;  // the file shrank meanwhile: what was there
    }
    std::ostringstream rest;
    rest << in.rdbuf();
    text += rest.str();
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

// Finds the value of one member of the document's top-level object without
// building the rest: the other members are skipped over by their brackets
// and quotes. The check is of structure only (the full parse of the next
// whole read judges the rest). A repeated key gives its last value, as the
// parser keeps it.
class MemberScan {
public:
    explicit MemberScan(std::string_view text) : text_(text) {}

    // `found` is empty when the member is absent; nothing when the text is
    // not an object of well-formed members.
    struct Result {
        std::optional<std::string_view> found;
    };
    std::optional<Result> Find(std::string_view key) {
        Result result;
        Space();
        if (!Take('{')) return std::nullopt;
        Space();
        if (!Take('}')) {
            for (;;) {
                const std::size_t keyStart = at_;
                if (!String()) return std::nullopt;
                const std::string_view rawKey = text_.substr(keyStart + 1, at_ - keyStart - 2);
                Space();
                if (!Take(':')) return std::nullopt;
                Space();
                const std::size_t valueStart = at_;
                if (!Value()) return std::nullopt;
                if (KeyIs(rawKey, key)) result.found = text_.substr(valueStart, at_ - valueStart);
                Space();
                if (Take('}')) break;
                if (!Take(',')) return std::nullopt;
                Space();
            }
        }
        Space();
        if (at_ != text_.size()) return std::nullopt;
        return result;
    }

private:
    bool Take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    void Space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool String() {
        if (!Take('"')) return false;
        const char* const data = text_.data();
        const std::size_t size = text_.size();
        while (at_ < size) {
            // Plain characters are most of the file: they are passed in a tight loop.
            while (at_ < size && Plain(data[at_])) ++at_;
            if (at_ >= size) break;
            const auto c = static_cast<unsigned char>(data[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            at_ += 2;  // an escape and the character it escapes
        }
        return false;
    }
    bool Value() {
        if (at_ >= text_.size()) return false;
        const char first = text_[at_];
        if (first == '"') return String();
        if (first == '{' || first == '[') {
            std::string closers;
            const char* const data = text_.data();
            const std::size_t size = text_.size();
            while (at_ < size) {
                while (at_ < size && !Structural(data[at_])) ++at_;
                if (at_ >= size) break;
                const char c = data[at_];
                if (c == '"') {
                    if (!String()) return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    closers.push_back(c == '{' ? '}' : ']');
                } else if (c == '}' || c == ']') {
                    if (closers.empty() || closers.back() != c) return false;
                    closers.pop_back();
                    if (closers.empty()) {
                        ++at_;
                        return true;
                    }
                }
                ++at_;
            }
            return false;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                      text_[at_] == '+' || text_[at_] == '.'))
            ++at_;
        return at_ > start;
    }
    // Characters that a string's scan passes over: all but the quote, the
    // backslash and the control characters.
    static bool Plain(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != '"' && u != '\\';
    }
    // Characters that matter inside brackets: quotes and the brackets themselves.
    static bool Structural(char c) { return c == '"' || c == '{' || c == '[' || c == '}' || c == ']'; }
    static bool KeyIs(std::string_view raw, std::string_view key) {
        if (raw.find('\\') == std::string_view::npos) return raw == key;
        const JsonValue decoded = JsonValue::parse("\"" + std::string(raw) + "\"", nullptr, false);
        return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
    }

    std::string_view text_;
    std::size_t at_ = 0;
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

// Guarded by State::mutex.
double g_busySeconds = 0;

// Adds the time until it goes out of scope to g_busySeconds.
class Busy {
public:
    Busy() : start_(std::chrono::steady_clock::now()) {}
    ~Busy() { g_busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

fs::path CurrentPath(State& s) {
    return s.overridePath.empty() ? DefaultPath() : s.overridePath;
}

// Whether the cache holds the saved version that `stamp` and `generation` describe.
bool IsCurrent(const State& s, const std::optional<Stamp>& stamp, const std::optional<std::uint64_t>& generation) {
    return s.loaded && stamp && s.stamp && *stamp == *s.stamp && generation && s.generation &&
           *generation == *s.generation;
}

const JsonValue& MemberOf(const JsonValue& doc, std::string_view key) {
    static const JsonValue none;
    const auto it = doc.find(key);
    return it == doc.end() ? none : *it;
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
    if (IsCurrent(s, st, gen)) return;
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

double Machine::BusySeconds() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return g_busySeconds;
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
    Busy busy;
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

void Machine::ReadMemberImpl(std::string_view key, const std::function<void(const JsonValue&)>& fn) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Busy busy;
    const fs::path p = CurrentPath(s);
    if (!StatFile(p)) {
        // First use: the whole read creates the file.
        FileLock fl(p, true);
        Refresh(s, fl, true);
        fn(MemberOf(s.doc, key));
        return;
    }
    FileLock fl(p, false);
    if (p != s.path || !IsCurrent(s, StatFile(p), fl.Generation())) {
        std::string text;
        if (ReadFile(p, text)) {
            const auto scan = MemberScan(text).Find(key);
            if (scan && !scan->found) {
                fn(JsonValue());
                return;
            }
            if (scan) {
                const JsonValue member = JsonValue::parse(*scan->found, nullptr, false);
                if (!member.is_discarded()) {
                    fn(member);
                    return;
                }
            }
        }
        // Not readable in part: the whole read decides (and falls back to the seed).
    }
    Refresh(s, fl, false);
    fn(MemberOf(s.doc, key));
}

void Machine::WriteImpl(const std::function<void(JsonValue&)>& fn) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Busy busy;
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
    Busy busy;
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
