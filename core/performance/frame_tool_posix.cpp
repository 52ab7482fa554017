// The tool's folder and file on Linux: the owner's alone, by mode bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/base/ascii.h"
#include "core/performance/frame_tool.h"
#include "core/platform/posix/fd.h"
#include "core/platform/sha256.h"

namespace kz::FrameTool {

bool SecureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place is refused here
    // instead of having its target's mode changed by chmod.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Root can change the mode of a folder that belongs to someone else, so the owner is checked
    // afterwards as well.
    return ::chmod(folder.c_str(), 0700) == 0 && FolderIsSecured(folder);
}

bool FolderIsSecured(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Only the write bits of group and others count: 0755 passes, 0775 does not.
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakeRunnable(const std::filesystem::path& file) {
    return ::chmod(file.c_str(), 0700) == 0;
}

struct HeldFile::Impl {
    posix::Fd fd;
};

HeldFile::HeldFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeldFile::~HeldFile() = default;

std::unique_ptr<HeldFile> HeldFile::Open(const std::filesystem::path& file, std::string* error) {
    auto impl = std::make_unique<Impl>();
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link; O_CLOEXEC keeps the
    // descriptor out of programs started later.
    impl->fd.Reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!impl->fd.Valid()) {
        if (error) *error = "No se pudo abrir " + file.string();
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(std::move(impl)));
}

std::optional<std::string> HeldFile::Sha256() {
    // Back to the start, so a second call hashes the whole file again.
    if (::lseek(impl_->fd.Get(), 0, SEEK_SET) != 0) return std::nullopt;
    kz::Sha256 hash;
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(impl_->fd.Get(), buffer, sizeof buffer);
        if (n == 0) break;
        // A read error gives no digest at all, not the digest of the part read so far.
        if (n < 0) return std::nullopt;
        hash.Update(buffer, static_cast<std::size_t>(n));
    }
    std::string hex = hash.HexUpper();
    if (hex.empty()) return std::nullopt;
    return Ascii::Lower(hex);
}

}  // namespace kz::FrameTool
