#include "core/storage/state.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/utf8.h"
#include "core/platform/clock.h"
#include "core/platform/cross_process_lock.h"
#include "core/platform/file_io.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"

namespace kz::State {
namespace fs = std::filesystem;
namespace {

constexpr int kReadAttempts = 11;                            // the first try and ten retries...
constexpr auto kReadPause = std::chrono::milliseconds(100);  // ...about a second in all
constexpr auto kCrossProcessWait = std::chrono::seconds(15);

std::recursive_mutex g_stateLock;
// Guarded by g_stateLock:
int g_depth = 0;
std::optional<CrossProcessLock> g_crossLock;
fs::path g_crossLockFile;
fs::path g_lastBackup;  // the copy made of the damaged text last time
// Whether this thread's last Load could not read the file: its document may
// lack the stored keys, so a Save of it is refused. Per thread, so another
// thread's successful Load in between never clears it.
thread_local bool t_lastLoadUnreadable = false;
IoTimes g_times;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One hold of the state lock and, at the outermost level, of the
// cross-process lock (a nested hold on the same thread reuses it).
class Hold {
public:
    Hold() : lock_(g_stateLock) {
        if (g_depth == 0) {
            const fs::path file = JsonFile::LockPath(Paths::StateFile());
            if (!g_crossLock || g_crossLockFile != file) {
                g_crossLock.reset();
                g_crossLock.emplace(file);
                g_crossLockFile = file;
            }
            // The lock file lives beside the document: its folder may not be
            // there yet on a first start.
            std::error_code ec;
            if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
            if (!g_crossLock->Acquire(kCrossProcessWait))
                Log::Write("Estado: " + JsonFile::LockFailureText(g_crossLock->LastFailure()) +
                           "; se lee sin él y no se escribe.");
        }
        ++g_depth;
    }
    ~Hold() {
        if (--g_depth == 0 && g_crossLock) g_crossLock->Release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Whether the other processes are kept out: only then may it write. A
    // read goes on without it (every write replaces the file in one move).
    bool MayWrite() const { return g_crossLock && g_crossLock->Held(); }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

struct Current {
    FileIo::ReadStatus status = FileIo::ReadStatus::Missing;
    std::string bytes;
    JsonValue document = JsonValue::object();
    bool damaged = false;  // there is content on disk that would be lost
};

// The document as this process last wrote or parsed it, with the exact bytes
// of the file it stands for. A read serves it only when the file holds those
// very bytes: whatever another process writes in between is seen, since a
// different document is different text. Guarded by g_stateLock.
struct Cache {
    fs::path file;
    std::string bytes;
    JsonValue document;
    bool valid = false;
};
Cache g_cache;

bool IsBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

bool IsValidUtf8(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();)
        if (!Utf8::Decode(text, i, cp)) return false;
    return true;
}

// Turns the document into what parsing its written text gives (a number that
// is not finite is written as null, a non-negative integer reads back as
// unsigned). False when that cannot be done in place: text that is not valid
// UTF-8 is written with replacement characters.
bool SettleAsWritten(JsonValue& node) {
    switch (node.type()) {
        case JsonValue::value_t::object:
            for (auto it = node.begin(); it != node.end(); ++it)
                if (!IsValidUtf8(it.key()) || !SettleAsWritten(it.value())) return false;
            return true;
        case JsonValue::value_t::array:
            for (JsonValue& element : node)
                if (!SettleAsWritten(element)) return false;
            return true;
        case JsonValue::value_t::string:
            return IsValidUtf8(node.get_ref<const std::string&>());
        case JsonValue::value_t::number_float:
            if (!std::isfinite(node.get<double>())) node = nullptr;
            return true;
        case JsonValue::value_t::number_integer:
            if (const auto n = node.get<std::int64_t>(); n >= 0) node = static_cast<std::uint64_t>(n);
            return true;
        default:
            return true;
    }
}

// What a read does with the document it finds.
enum class Need {
    Copy,  // a copy for the caller; the cache keeps its own
    Take,  // the caller changes it and writes it back (Update)
    None,  // only the file's status and bytes (Save)
};

Current ReadCurrent(Need need) {
    const auto start = std::chrono::steady_clock::now();
    struct Timed {
        std::chrono::steady_clock::time_point start;
        ~Timed() {
            g_times.ReadSeconds += SecondsSince(start);
            ++g_times.Reads;
        }
    } timed{start};
    Current current;
    FileIo::ReadResult read;
    const fs::path& file = Paths::StateFile();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kReadPause);
        read = FileIo::ReadWhole(file);
        if (read.status != FileIo::ReadStatus::Unreadable) break;
    }
    current.status = read.status;
    if (read.status != FileIo::ReadStatus::Ok) return current;
    current.bytes = std::move(read.bytes);
    if (g_cache.valid && g_cache.file == file && g_cache.bytes == current.bytes) {
        if (need == Need::Copy) current.document = g_cache.document;
        if (need == Need::Take) {
            // Back in the cache once written; a throwing action leaves it empty.
            g_cache.valid = false;
            current.document = std::move(g_cache.document);
        }
        return current;
    }
    ++g_times.Parses;
    std::optional<JsonValue> parsed = JsonFile::Parse(current.bytes);
    if (parsed && parsed->is_object()) {
        current.document = std::move(*parsed);
        if (need == Need::Copy) {
            g_cache.file = file;
            g_cache.bytes = current.bytes;
            g_cache.document = current.document;
            g_cache.valid = true;
        }
    } else {
        // Nothing is lost with an empty file, null or an empty array.
        const bool empty =
            IsBlank(current.bytes) || (parsed && (parsed->is_null() || (parsed->is_array() && parsed->empty())));
        current.damaged = !empty;
    }
    return current;
}

// Copies a damaged state file aside before it is written over. False when the
// copy could not be made (the file must then stay as it is).
bool BackUpDamaged(const Current& current) {
    if (!current.damaged) return true;
    std::error_code ec;
    // A save that failed after the copy was made comes back here: one copy
    // of the same text is enough while it is there.
    if (!g_lastBackup.empty()) {
        FileIo::ReadResult previous = FileIo::ReadWhole(g_lastBackup);
        if (previous.status == FileIo::ReadStatus::Ok && previous.bytes == current.bytes) return true;
    }
    const fs::path& dir = Paths::BackupsDir();
    fs::create_directories(dir, ec);
    const std::string stamp = Clock::FormatLocal(Clock::Now(), "yyyyMMdd-HHmmss");
    for (int n = 0; n < 100; ++n) {
        std::string name = "korvane_state-" + stamp + (n ? "-" + std::to_string(n) : std::string()) + ".json";
        fs::path target = dir / name;
        if (fs::exists(target, ec)) continue;
        if (!FileIo::WriteWhole(target, current.bytes)) break;
        g_lastBackup = target;
        Log::Write("Estado: el archivo de estado estaba dañado; se guardó una copia en " + Paths::ToUtf8(target) +
                   " antes de reescribirlo.");
        return true;
    }
    Log::Write("Estado: el archivo de estado está dañado y no se pudo copiar a " + Paths::ToUtf8(dir) +
               "; no se reescribe.");
    return false;
}

// Writes the document; once it is written the cache holds it.
bool Write(const Current& current, JsonValue&& document) {
    if (!BackUpDamaged(current)) return false;
    const auto start = std::chrono::steady_clock::now();
    const fs::path& file = Paths::StateFile();
    g_cache.valid = false;
    std::string text;
    bool written = false;
    try {
        text = JsonFile::ToText(document, JsonFile::Indented);
        // The cross-process lock of the file is the Hold's.
        written = JsonFile::SaveTextHoldingLock(file, text);
    } catch (...) {
    }
    g_times.WriteSeconds += SecondsSince(start);
    ++g_times.Writes;
    if (!written) {
        Log::Write("Estado: no se pudo escribir " + Paths::ToUtf8(file) + "; el cambio no se guardó.");
        return false;
    }
    if (SettleAsWritten(document)) {
        g_cache.file = file;
        g_cache.bytes = std::move(text);
        g_cache.document = std::move(document);
        g_cache.valid = true;
    }
    return true;
}

thread_local JoinedEdits* t_joined = nullptr;

void LogUnreadable(const char* what) {
    Log::Write(std::string("Estado: no se pudo leer ") + Paths::ToUtf8(Paths::StateFile()) +
               " (¿lo tiene abierto otro programa?); " + what);
}

}  // namespace

JsonValue Load() {
    Hold hold;
    Current current = ReadCurrent(Need::Copy);
    if (current.status == FileIo::ReadStatus::Unreadable) {
        t_lastLoadUnreadable = true;
        LogUnreadable("se usa un estado vacío.");
        return JsonValue::object();
    }
    t_lastLoadUnreadable = false;
    return std::move(current.document);
}

std::optional<JsonValue> TryLoad() {
    Hold hold;
    Current current = ReadCurrent(Need::Copy);
    t_lastLoadUnreadable = current.status == FileIo::ReadStatus::Unreadable;
    if (t_lastLoadUnreadable) {
        LogUnreadable("no se consulta.");
        return std::nullopt;
    }
    return std::move(current.document);
}

bool Save(const JsonValue& document) {
    Hold hold;
    if (!hold.MayWrite()) return false;
    if (t_lastLoadUnreadable) {
        LogUnreadable("no se guarda un estado que podría no tener sus datos.");
        return false;
    }
    Current current = ReadCurrent(Need::None);
    if (current.status == FileIo::ReadStatus::Unreadable) {
        LogUnreadable("no se guardó el cambio.");
        return false;
    }
    return Write(current, JsonValue(document));
}

bool Update(const std::function<void(JsonValue&)>& action) {
    Hold hold;
    if (!hold.MayWrite()) return false;
    Current current = ReadCurrent(Need::Take);
    if (current.status == FileIo::ReadStatus::Unreadable) {
        LogUnreadable("no se guardó el cambio.");
        return false;
    }
    JsonValue document = std::move(current.document);
    action(document);  // may throw: the holds are released and nothing is saved
    return Write(current, std::move(document));
}

JoinedEdits::JoinedEdits() : outer_(t_joined) {
    t_joined = this;
}

JoinedEdits::~JoinedEdits() {
    t_joined = outer_;
}

void JoinedEdits::ApplyTo(JsonValue& document) const {
    for (const auto& edit : edits_) edit(document);
}

bool UpdateOrJoin(const std::function<void(JsonValue&)>& edit) {
    if (t_joined) {
        t_joined->edits_.push_back(edit);
        return true;
    }
    return Update(edit);
}

std::vector<std::string> AppliedIds() {
    std::vector<std::string> ids;
    const JsonValue document = Load();
    for (auto it = document.begin(); it != document.end(); ++it)
        if (!it.key().starts_with('_') && it.value().is_boolean() && it.value().get<bool>()) ids.push_back(it.key());
    return ids;
}

IoTimes IoTimesSoFar() {
    std::lock_guard lock(g_stateLock);
    return g_times;
}

}  // namespace kz::State
