#pragma once
// A file written by this program alone, for a download that must end up
// exactly as it was checked: the file is created new (no existing file or
// link is ever opened or followed), held open from its first byte until it
// is moved onto its final name, and read back through the same handle.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace kz {

class ExclusiveFile {
public:
    ~ExclusiveFile();  // closes the file (a file not moved stays where it is)
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Removes whatever entry has the name (a file, or a link as itself, never
    // what it points to; a folder is refused), then creates the file new and
    // exclusively: Windows shares it for reading only (no other writer, no
    // rename or delete meanwhile); Linux creates it O_EXCL|O_NOFOLLOW with
    // rights for the owner alone. Nothing when any step fails.
    static std::unique_ptr<ExclusiveFile> Create(const std::filesystem::path& path);

    // Appends bytes at the end of what was written.
    bool Write(const void* data, std::size_t size);
    // Flushes to disk and reads the whole file back from its start through
    // the held handle, in chunks, as it is on disk now.
    bool ReadBack(const std::function<void(const std::uint8_t*, std::size_t)>& chunk);
    // Moves the file onto `target`, replacing a file (or a link, as itself)
    // there, and checks that the name now holds this very file. Windows
    // renames through the held handle; Linux renames the name and compares
    // the file identities before and after.
    bool MoveTo(const std::filesystem::path& target);

    struct Impl;

private:
    explicit ExclusiveFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz
