#pragma once
// The frame-capture tool runs elevated from a folder under the user's local
// data folder, which the user may write. These calls keep that safe: the
// tool's folder gets an access list that only administrators and the system
// may write (so nobody plants a library beside the tool that would load
// elevated), and the tool is held open without write or delete sharing while
// it is hashed and started, so the verified file is the one that runs.
//
// Windows: a protected DACL (Administrators and SYSTEM full control, Users
// read and execute) and a file opened with FILE_SHARE_READ only. Linux: the
// folder is the owner's alone (mode 0700), the tool owner-executable (0700).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kz::FrameTool {

// Creates the folder when it is missing and gives it the restricted access
// list; false when either fails.
bool SecureFolder(const std::filesystem::path& folder);

// Whether the folder exists and carries the restricted access list (no one
// but administrators and the system may write it).
bool FolderIsSecured(const std::filesystem::path& folder);

// Whether an elevated program may start the tool from this folder:
// FolderIsSecured, unless a test said otherwise.
bool FolderAccepted(const std::filesystem::path& folder);

// Tests on a system that keeps no access lists on files (Wine) accept every
// folder for the life of the object, so the rest of the capture still runs;
// the access list itself is tested where the system keeps it.
class ScopedAcceptAnyFolderForTests {
public:
    ScopedAcceptAnyFolderForTests();
    ~ScopedAcceptAnyFolderForTests();
    ScopedAcceptAnyFolderForTests(const ScopedAcceptAnyFolderForTests&) = delete;
    ScopedAcceptAnyFolderForTests& operator=(const ScopedAcceptAnyFolderForTests&) = delete;
};

// Makes a freshly written tool file runnable by its owner (Linux: 0700;
// Windows: nothing to do).
bool MakeRunnable(const std::filesystem::path& file);

// The tool file held open for reading, nobody else may write, rename or
// delete it (Windows) while this object lives.
class HeldFile {
public:
    // Nothing when the file cannot be opened; `error` then says why.
    static std::unique_ptr<HeldFile> Open(const std::filesystem::path& file, std::string* error);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The lower-case SHA-256 of the bytes read through the held handle.
    std::optional<std::string> Sha256();

    struct Impl;

private:
    explicit HeldFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz::FrameTool
