#pragma once
// Whole-file primitives under the program's JSON storage, log and state
// document: each platform file does them with the system's own calls, so that
// a replace is one atomic move and an append never splits a line.
#include <filesystem>
#include <string>
#include <string_view>

namespace kz::FileIo {

enum class ReadStatus {
    Ok,          // the file was read whole
    Missing,     // no such file (or no such folder)
    Unreadable,  // it exists but could not be read now (held by another program, a folder, no rights)
};

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
};

// Reads the whole file; other programs may keep it open for reading or writing.
ReadResult ReadWhole(const std::filesystem::path& path);

// Creates or truncates the file, writes the bytes and flushes them to disk.
bool WriteWhole(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to`, replacing it in one step. A read-only target is
// left alone and the move fails.
bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends `bytes` at the end of the file in one write. When this call creates
// the file, `prefixIfCreated` goes first (the log's byte-order mark). The
// folder is not created.
bool Append(const std::filesystem::path& path, std::string_view bytes, std::string_view prefixIfCreated);

}  // namespace kz::FileIo
