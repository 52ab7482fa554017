#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/platform/exclusive_file.h"

namespace kz {

struct ExclusiveFile::Impl {
    int fd = -1;
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    ~Impl() {
        if (fd >= 0) close(fd);
    }
    // Whether the name is this very file (not another one, not a link).
    bool Names(const std::filesystem::path& name) const {
        struct stat st {};
        return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
    }
};

ExclusiveFile::ExclusiveFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ExclusiveFile::~ExclusiveFile() = default;

std::unique_ptr<ExclusiveFile> ExclusiveFile::Create(const std::filesystem::path& path) {
    // unlink removes a link as itself and refuses a folder.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->path = path;
    struct stat st {};
    if (fstat(fd, &st) != 0) return nullptr;
    impl->device = st.st_dev;
    impl->inode = st.st_ino;
    return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(std::move(impl)));
}

bool ExclusiveFile::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(impl_->fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ExclusiveFile::ReadBack(const std::function<void(const std::uint8_t*, std::size_t)>& chunk) {
    if (fsync(impl_->fd) != 0) return false;
    std::vector<std::uint8_t> buffer(64 * 1024);
    off_t offset = 0;
    while (true) {
        ssize_t n = pread(impl_->fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        chunk(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

bool ExclusiveFile::MoveTo(const std::filesystem::path& target) {
    // A read-only file is left alone, as Windows leaves it.
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    // rename works by name: the name must still be this file before, and
    // the target must be it after (rename replaces a link, never follows it).
    if (!impl_->Names(impl_->path)) return false;
    if (rename(impl_->path.c_str(), target.c_str()) != 0) return false;
    if (!impl_->Names(target)) return false;
    impl_->path = target;
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace kz
