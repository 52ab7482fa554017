/*
 * Walks and deletes inside a folder tree through open descriptors instead of full paths. Open or
 * OpenResolved pins the first folder and records its device and mount; OpenChild descends one name
 * at a time and hands those two values on, so the boundary stays that of the first folder.
 * Listing, reading and removing look up a single name relative to the held descriptor, so renaming
 * a parent folder meanwhile cannot redirect them. The stored path is text for callers and is not
 * used to reach entries.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

// Kernel headers older than 5.8 lack the mount id of statx.
#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

#include "core/platform/dir_handle.h"

namespace kz {

struct DirHandle::Impl {
    int fd = -1;
    // The first folder's device and mount: a walk never leaves them (a bind
    // mount shows another folder of the same device).
    dev_t device = 0;
    std::uint64_t mount = 0;
    // False when the kernel gave no mount id; `mount` then means nothing and only the device is
    // compared.
    bool knowsMount = false;
    std::string path;
    // Owns the descriptor, so the early returns taken after `fd` is set close it without further
    // code.
    ~Impl() {
        if (fd >= 0) close(fd);
    }
};

namespace {

// Avoids a doubled slash at the root: "/" and "etc" give "/etc", while "/home" and "a" give
// "/home/a".
std::string Join(const std::string& parent, std::string_view name) {
    if (!parent.empty() && parent.back() == '/') return parent + std::string(name);
    return parent + "/" + std::string(name);
}

// A name that stays in its folder.
bool PlainName(std::string_view name) {
    // A slash would let the name reach other folders, and a NUL would cut the C string short, so
    // that "a\0b" would act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The mount an open folder lies on; false when the kernel cannot say.
bool MountOf(int fd, std::uint64_t* mount) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return false;
    // statx can succeed without supplying the mount id, so the returned mask decides whether the
    // field is valid.
    if (!(sx.stx_mask & STATX_MNT_ID)) return false;
    *mount = sx.stx_mnt_id;
    return true;
}

EntryKind KindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

void Set(OpenStatus* status, OpenStatus value) {
    if (status) *status = value;
}

// ELOOP is what an O_NOFOLLOW open reports for a link at the end of the path. Codes not listed,
// such as EACCES, become Failed.
OpenStatus FromErrno(int error) {
    if (error == ENOENT) return OpenStatus::Missing;
    if (error == ELOOP) return OpenStatus::IsLink;
    if (error == ENOTDIR) return OpenStatus::NotFolder;
    return OpenStatus::Failed;
}

// The state of a folder just opened as `fd` (closed on failure); with
// `expected`, only when it is the very folder that was inspected before.
std::unique_ptr<DirHandle::Impl> AdoptFolder(int fd, std::string path, const struct stat* expected,
                                             OpenStatus* status) {
    auto impl = std::make_unique<DirHandle::Impl>();
    impl->fd = fd;
    impl->path = std::move(path);
    struct stat st {};
    // Device and inode together identify a folder. On a mismatch `impl` goes out of scope and
    // closes `fd`.
    if (fstat(fd, &st) != 0 || (expected && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino))) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
    impl->device = st.st_dev;
    impl->knowsMount = MountOf(fd, &impl->mount);
    Set(status, OpenStatus::Ok);
    return impl;
}

}  // namespace

DirHandle::DirHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirHandle::~DirHandle() = default;

std::unique_ptr<DirHandle> DirHandle::Open(std::string_view path, OpenStatus* status) {
    std::string p(path);
    if (p.empty() || p.find('\0') != std::string::npos) {
        Set(status, OpenStatus::Missing);
        return nullptr;
    }
    struct stat before {};
    if (lstat(p.c_str(), &before) != 0) {
        Set(status, FromErrno(errno));
        return nullptr;
    }
    if (S_ISLNK(before.st_mode)) {
        Set(status, OpenStatus::IsLink);
        return nullptr;
    }
    if (!S_ISDIR(before.st_mode)) {
        Set(status, OpenStatus::NotFolder);
        return nullptr;
    }
    // O_NOFOLLOW guards only the last component; links higher up in the path are still followed.
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Set(status, FromErrno(errno));
        return nullptr;
    }
    // The folder opened must be the one inspected (not swapped in between).
    auto impl = AdoptFolder(fd, std::move(p), &before, status);
    return impl ? std::unique_ptr<DirHandle>(new DirHandle(std::move(impl))) : nullptr;
}

std::unique_ptr<DirHandle> DirHandle::OpenResolved(std::string_view path, OpenStatus* status) {
    std::string p(path);
    if (p.empty() || p.find('\0') != std::string::npos) {
        Set(status, OpenStatus::Missing);
        return nullptr;
    }
    // Without O_NOFOLLOW a link at the end is followed, and the target's device and mount become
    // the boundary for the walk. There is no earlier inspection to compare with, hence the null
    // `expected` below.
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Set(status, FromErrno(errno));
        return nullptr;
    }
    auto impl = AdoptFolder(fd, std::move(p), nullptr, status);
    return impl ? std::unique_ptr<DirHandle>(new DirHandle(std::move(impl))) : nullptr;
}

EntryKind DirHandle::Probe(std::string_view path, bool* exists, std::uint64_t* size) {
    struct stat st {};
    std::string p(path);
    bool ok = !p.empty() && p.find('\0') == std::string::npos && lstat(p.c_str(), &st) == 0;
    if (exists) *exists = ok;
    if (!ok) return EntryKind::Other;
    // `size` is written only when the path exists; a folder or link gives 0.
    if (size) *size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return KindOf(st);
}

std::optional<std::vector<DirEntry>> DirHandle::List() const {
    // Opening "." gives a separate read position, which dup would share. Each listing therefore
    // starts at the first entry and leaves the held descriptor alone. After fdopendir succeeds,
    // closedir closes this one.
    int copy = openat(impl_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::nullopt;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return std::nullopt;
    }
    std::vector<DirEntry> entries;
    while (true) {
        // readdir reports its own failure only through errno, so errno must
        // not carry an entry's failed fstatat into the end of the listing.
        errno = 0;
        dirent* d = readdir(dir);
        if (!d) break;
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // An entry deleted since readdir returned it ends up here and is skipped without failing
        // the listing.
        if (fstatat(impl_->fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        DirEntry e;
        e.Name = std::string(name);
        e.Kind = KindOf(st);
        e.Size = e.Kind == EntryKind::File ? static_cast<std::uint64_t>(st.st_size) : 0;
        struct stat target {};
        // Flag 0 follows the link, unlike the call above. A dangling link fails here and stays a
        // plain Link.
        e.FolderLink =
            e.Kind == EntryKind::Link && fstatat(impl_->fd, d->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        entries.push_back(std::move(e));
    }
    // Taken before closedir, which may change errno. A listing that broke off midway is dropped
    // whole, so callers never take a partial one for complete.
    bool failed = errno != 0;
    closedir(dir);
    if (failed) return std::nullopt;
    return entries;
}

std::unique_ptr<DirHandle> DirHandle::OpenChild(std::string_view name, OpenStatus* status) const {
    if (!PlainName(name)) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
    std::string n(name);
    int fd = openat(impl_->fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first because the fstatat below can overwrite errno.
        int error = errno;
        struct stat st {};
        // O_DIRECTORY reports a link as "not a folder": tell the two apart.
        if (fstatat(impl_->fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Set(status, OpenStatus::IsLink);
        else
            Set(status, FromErrno(error));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->path = Join(impl_->path, name);
    // The boundary is copied from the parent, not measured on the child, so it stays that of the
    // first folder at any depth.
    impl->device = impl_->device;
    impl->mount = impl_->mount;
    impl->knowsMount = impl_->knowsMount;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        Set(status, OpenStatus::Failed);
        return nullptr;
    }
    std::uint64_t mount = 0;
    // If the first folder is on device 8, mount 30, a bind mount below it may show device 8, mount
    // 41: the device matches and only the mount id refuses it. A child whose mount cannot be read
    // is refused too when the first one's is known.
    if (st.st_dev != impl_->device || (impl_->knowsMount && (!MountOf(fd, &mount) || mount != impl_->mount))) {
        Set(status, OpenStatus::OtherVolume);
        return nullptr;
    }
    Set(status, OpenStatus::Ok);
    return std::unique_ptr<DirHandle>(new DirHandle(std::move(impl)));
}

bool DirHandle::RemoveEntry(std::string_view name) const {
    if (!PlainName(name)) return false;
    // With flag 0 unlinkat refuses folders, so a real folder has to go through RemoveFolder.
    return unlinkat(impl_->fd, std::string(name).c_str(), 0) == 0;
}

bool DirHandle::RemoveFolder(std::string_view name) const {
    if (!PlainName(name)) return false;
    // AT_REMOVEDIR acts like rmdir: it fails on a folder with entries, and on a file or link.
    return unlinkat(impl_->fd, std::string(name).c_str(), AT_REMOVEDIR) == 0;
}

bool DirHandle::Has(std::string_view name) const {
    if (!PlainName(name)) return false;
    struct stat st {};
    // The link itself is examined, so a dangling link counts as present.
    return fstatat(impl_->fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool DirHandle::ReadFile(std::string_view name,
                         const std::function<void(const std::uint8_t*, std::size_t)>& chunk) const {
    if (!PlainName(name)) return false;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the
    // regular-file test below then turns it away.
    int fd = openat(impl_->fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    std::uint8_t buffer[4096];
    bool ok = true;
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Chunks already passed on are not taken back, so a false result can follow partial data.
        // An empty file returns true without calling `chunk`.
        if (n < 0) ok = false;
        if (n <= 0) break;
        chunk(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

const std::string& DirHandle::Path() const {
    return impl_->path;
}

std::string DirHandle::CanonicalPath() const {
    // The kernel's link for the open descriptor gives the folder's present path, even if it was
    // renamed after opening. readlink adds no terminator, so the string is built from the returned
    // length.
    char buffer[PATH_MAX + 1];
    std::string link = "/proc/self/fd/" + std::to_string(impl_->fd);
    ssize_t n = readlink(link.c_str(), buffer, PATH_MAX);
    if (n <= 0) return {};
    std::string out(buffer, static_cast<size_t>(n));
    if (out.empty() || out[0] != '/') return {};  // "(deleted)" forms and the like
    // The suffix is 10 characters long and marks a folder removed while still open; its old path
    // no longer leads to it.
    if (out.size() > 10 && out.compare(out.size() - 10, 10, " (deleted)") == 0) return {};
    return out;
}

}  // namespace kz
