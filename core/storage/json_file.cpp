#include "core/storage/json_file.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/platform/cross_process_lock.h"
#include "core/platform/file_io.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"

namespace kz::JsonFile {
namespace fs = std::filesystem;
namespace {

// The library parses any depth, but copying, comparing and writing a
// document recurse once per level: a user-edited file of a few hundred
// kilobytes of brackets would overflow the stack. No file of the program
// comes anywhere near this depth.
constexpr int kMaxDepth = 256;

constexpr auto kLockWait = std::chrono::seconds(15);

}  // namespace

bool NestsDeeper(std::string_view text, int levels) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > levels) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string ToText(const JsonValue& node, bool indented) {
    // ensure_ascii escapes every character outside ASCII (and the control
    // characters), so string contents never hold a raw line feed: every LF
    // of the indented text is a line end of the layout.
    std::string text = node.dump(indented ? 2 : -1, ' ', true, nlohmann::detail::error_handler_t::replace);
    if (!indented) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Line by line: the document is written on every change of the state.
    std::string_view rest = text;
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
        out.append(rest.data(), lf);
        out.append("\r\n", 2);
        rest.remove_prefix(lf + 1);
    }
    out.append(rest);
    return out;
}

std::optional<JsonValue> Parse(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (NestsDeeper(text, kMaxDepth)) return std::nullopt;
    try {
        JsonValue value = JsonValue::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                           /*ignore_comments=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

JsonValue Load(const fs::path& path) {
    try {
        FileIo::ReadResult read = FileIo::ReadWhole(path);
        if (read.status != FileIo::ReadStatus::Ok) return nullptr;
        if (auto value = Parse(read.bytes)) return std::move(*value);
    } catch (...) {
    }
    return nullptr;
}

JsonValue LoadObject(const fs::path& path) {
    JsonValue value = Load(path);
    return value.is_object() ? value : JsonValue::object();
}

JsonValue LoadArray(const fs::path& path) {
    JsonValue value = Load(path);
    return value.is_array() ? value : JsonValue::array();
}

std::string LockFailureText(CrossProcessLock::Failure failure) {
    switch (failure) {
        case CrossProcessLock::Failure::Timeout:
            return "otro proceso de KORVANE no liberó su bloqueo entre procesos a tiempo";
        case CrossProcessLock::Failure::AccessDenied:
            return "acceso denegado a su bloqueo entre procesos (¿otra copia de KORVANE con otros permisos?)";
        default:
            return "no se pudo crear ni abrir su bloqueo entre procesos";
    }
}

fs::path LockPath(const fs::path& path) {
    fs::path lock = path;
    lock += ".lock";
    return lock;
}

namespace {

// Windows refuses to replace a file while another process has it open (a
// reader of another copy of the program, an antivirus scan), which lasts a
// moment: try again for about half a second before giving up.
bool ReplaceWithRetries(const fs::path& from, const fs::path& to) {
    constexpr int kAttempts = 20;
    for (int attempt = 0;; ++attempt) {
        if (FileIo::MoveReplace(from, to)) return true;
        if (attempt + 1 >= kAttempts) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

bool CreateFolderOf(const fs::path& path) {
    std::error_code ec;
    const fs::path folder = path.parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    return !ec;
}

}  // namespace

bool Save(const fs::path& path, const JsonValue& node, bool indented) {
    try {
        if (path.empty() || !CreateFolderOf(path)) return false;
        CrossProcessLock lock(LockPath(path));
        if (!lock.Acquire(kLockWait)) {
            // Without the lock another copy could share the temporary file:
            // the file on disk stays as it is.
            Log::Write("Archivo " + Paths::ToUtf8(path.filename()) + ": " + LockFailureText(lock.LastFailure()) +
                       "; no se guardó el cambio.");
            return false;
        }
        return SaveHoldingLock(path, node, indented);
    } catch (...) {
        return false;
    }
}

bool SaveHoldingLock(const fs::path& path, const JsonValue& node, bool indented) {
    try {
        return SaveTextHoldingLock(path, ToText(node, indented));
    } catch (...) {
        return false;
    }
}

bool SaveTextHoldingLock(const fs::path& path, std::string_view text) {
    try {
        if (path.empty() || !CreateFolderOf(path)) return false;
        std::error_code ec;
        fs::path temp = path;
        temp += ".tmp";
        if (!FileIo::WriteWhole(temp, text)) return false;
        if (!ReplaceWithRetries(temp, path)) {
            fs::remove(temp, ec);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kz::JsonFile
