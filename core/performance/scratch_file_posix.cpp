/*
 * Implements the scratch file on POSIX calls, with one descriptor kept in handle_ and -1 meaning
 * closed. CreateForWrite or OpenForRead must succeed before Write, Flush or Read is called, and
 * each of the two closes whatever was open before. Errors are returned as values, with the errno
 * text appended to the message when the caller passes a string.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/performance/scratch_file.h"
#include "core/storage/paths.h"

namespace kz {
namespace {

std::string Why(int err) {
    return std::string(" (") + std::strerror(err) + ")";
}

}  // namespace

// lstat looks at the entry itself, so a link fails the directory test even when it points to a
// real folder. The process id in the file name keeps two running copies from using the same file.
std::filesystem::path ScratchFile::DefaultPath(std::string* error) {
    const std::filesystem::path folder = Paths::LocalDataDir() / "bench";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    // The folder must be a real folder of this user, not a link to elsewhere.
    if (ec || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (error) *error = "No se pudo preparar la carpeta temporal de la prueba de disco: " + Paths::ToUtf8(folder);
        return {};
    }
    ::chmod(folder.c_str(), 0700);
    return folder / ("korvane-bench-" + std::to_string(::getpid()) + ".tmp");
}

ScratchFile::~ScratchFile() {
    Close();
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept : handle_(other.handle_) {
    // Ownership moves with the descriptor; left in place, it would be closed by both destructors.
    other.handle_ = -1;
}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool ScratchFile::CreateForWrite(const std::filesystem::path& path, std::string* error) {
    Close();
    // Replacing: the old entry (file or link) goes, then the new file is made
    // exclusively, so a link planted in between makes the creation fail.
    ::unlink(path.c_str());
    // O_EXCL also makes creation fail if the old entry could not be removed. O_DSYNC makes each
    // write wait until its data is on the device, so timing a write covers the disk and not just
    // the page cache.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_DSYNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "No se pudo crear el archivo de prueba de disco" + Why(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool ScratchFile::OpenForRead(const std::filesystem::path& path, std::string* error) {
    Close();
    // O_NOFOLLOW refuses a path whose last component is a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "No se pudo abrir el archivo de prueba de disco" + Why(errno);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle_ = fd;
    return true;
}

bool ScratchFile::Write(const std::uint8_t* data, std::size_t size, std::string* error) {
    std::size_t done = 0;
    // write may accept only part of the block, so the loop continues from `done`; a call
    // interrupted by a signal is simply repeated. A result of 0 sets no errno, so it is reported
    // as ENOSPC.
    while (done < size) {
        const ssize_t n = ::write(static_cast<int>(handle_), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = "No se pudo escribir el archivo de prueba de disco" + Why(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ScratchFile::Flush(std::string* error) {
    // fdatasync skips metadata, such as timestamps, that is not needed to read the data back.
    if (::fdatasync(static_cast<int>(handle_)) != 0) {
        if (error) *error = "No se pudo vaciar el archivo de prueba de disco" + Why(errno);
        return false;
    }
    return true;
}

long long ScratchFile::Read(std::uint8_t* data, std::size_t size, std::string* error) {
    for (;;) {
        // Makes one successful read at most, so fewer than `size` bytes can arrive before the end;
        // only 0 means the end.
        const ssize_t n = ::read(static_cast<int>(handle_), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && error) *error = "No se pudo leer el archivo de prueba de disco" + Why(errno);
        return n;
    }
}

void ScratchFile::Close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    // Resetting to -1 lets an explicit Close be followed by the destructor's without closing a
    // reused descriptor number.
    handle_ = -1;
}

void ScratchFile::Remove(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

}  // namespace kz
