/*
 * Reads, writes, replaces and appends files with plain POSIX calls. Each function opens and closes
 * its own descriptors and keeps no state between calls. Both writing functions send their bytes
 * through one loop and report success only when the close succeeds too. Reading tells a file that
 * is absent from one that cannot be read.
 */
#include "core/platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kz::FileIo {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal arrived before any byte went out, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A short write is no error: after 4096 of 10000 bytes the loop sends the other 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

ReadResult ReadWhole(const std::filesystem::path& path) {
    ReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR: a parent in the path is no folder, so nothing can exist there.
        result.status = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Unreadable;
        return result;
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            // The part already read is dropped, so the caller cannot take it for the file.
            result.bytes.clear();
            result.status = ReadStatus::Unreadable;  // EISDIR, EIO...
            return result;
        }
        if (n == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.status = ReadStatus::Ok;
    return result;
}

bool WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // A delayed write error may surface only here.
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename(2) would replace a file without write permission (only the
    // folder's rights count); a file nobody may write is read-only here as
    // it is on Windows, so leave it alone.
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // Make the new name itself durable; a failure here changes nothing.
    std::filesystem::path folder = to.parent_path();
    // A bare file name has no parent, so its folder is the current one.
    if (folder.empty()) folder = ".";
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool Append(const std::filesystem::path& path, std::string_view bytes, std::string_view prefixIfCreated) {
    // O_EXCL makes the test and the creation one step, so just one of several processes writes the
    // prefix.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::string first;
    std::string_view out = bytes;
    if (fd >= 0) {
        first.reserve(prefixIfCreated.size() + bytes.size());
        first.append(prefixIfCreated).append(bytes);
        out = first;
    } else {
        if (errno != EEXIST) return false;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return false;
    }
    bool ok = WriteAll(fd, out);
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace kz::FileIo
