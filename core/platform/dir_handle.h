#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// What a directory entry is, seen without following links: a symbolic link
// or a junction (any reparse point) is a Link, whatever it points to.
enum class EntryKind { File, Folder, Link, Other };

struct DirEntry {
    std::string Name;
    EntryKind Kind = EntryKind::Other;
    std::uint64_t Size = 0;  // files only
    bool System = false;     // Windows' system attribute
    // A link that leads to a folder: Windows' folder links and junctions
    // (marked as folders); on Linux a link whose target is a folder.
    bool FolderLink = false;
};

enum class OpenStatus {
    Ok,
    Missing,      // nothing there
    IsLink,       // a link or junction: never opened
    NotFolder,    // a file or another kind of entry
    OtherVolume,  // a child folder on another device or mount (a mount point)
    Failed,       // anything else (no rights, ...)
};

// An open folder that is never a link, for walks that must not leave it:
// children are reached by name through the open folder, links are listed as
// links and removed as links, and nothing is forced (no attribute or owner
// change, no delete on reboot). Linux: a descriptor (openat with O_NOFOLLOW,
// fdopendir, unlinkat) and the walk stays on the first folder's device and
// mount (a bind mount of another folder is another mount).
// Windows: the folder held open (FILE_FLAG_OPEN_REPARSE_POINT, not shared for
// delete, so it cannot be renamed or swapped meanwhile) and its entries read
// with FindFirstFileExW attributes.
class DirHandle {
public:
    ~DirHandle();
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;

    // Opens a folder by full path; the last component must not be a link.
    static std::unique_ptr<DirHandle> Open(std::string_view path, OpenStatus* status = nullptr);

    // Opens a folder by full path that may itself be a link or junction, for
    // walks that only read (a profile folder moved to another drive); what
    // lies below it is reached as with Open, links never followed.
    static std::unique_ptr<DirHandle> OpenResolved(std::string_view path, OpenStatus* status = nullptr);

    // What a path is, without following a link at its end; `size` gets a
    // file's length.
    static EntryKind Probe(std::string_view path, bool* exists, std::uint64_t* size = nullptr);

    // The direct entries, "." and ".." left out; nothing when the folder
    // cannot be listed. An entry that cannot be inspected is left out.
    std::optional<std::vector<DirEntry>> List() const;

    // A child folder, refused when it is a link or lies on another device.
    std::unique_ptr<DirHandle> OpenChild(std::string_view name, OpenStatus* status = nullptr) const;

    // Removes a file, or a link as itself (never what it points to).
    bool RemoveEntry(std::string_view name) const;
    // Removes an empty child folder.
    bool RemoveFolder(std::string_view name) const;
    // Whether the entry still exists.
    bool Has(std::string_view name) const;

    // Reads a child file (not through a link) in chunks of at most 4,096 bytes,
    // other readers and writers allowed; false when it cannot be opened or read.
    bool ReadFile(std::string_view name, const std::function<void(const std::uint8_t*, std::size_t)>& chunk) const;

    // The path it was opened by (parent path + name for children).
    const std::string& Path() const;
    // The folder's final path as the system resolves the open folder (links
    // above it resolved, Windows' "\\?\" prefix removed); "" when unknown.
    std::string CanonicalPath() const;

    struct Impl;

private:
    explicit DirHandle(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz
