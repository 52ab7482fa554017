#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/base/ascii.h"
#include "core/online/updates.h"
#include "core/platform/sha256.h"

namespace kz::Updates {
namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

bool OpenVerified(const Release& release, const std::filesystem::path& file,
                  const std::function<bool(const std::filesystem::path&)>& start) {
    if (!release.Verifiable() || !start) return false;
    // No sharing modes here: a link is refused and the bytes are hashed
    // through the descriptor that stays open until `start` has returned.
    Descriptor held{open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (held.fd < 0) return false;
    struct stat info {};
    if (fstat(held.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != *release.Size) return false;
    Sha256 hash;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        const ssize_t n = read(held.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        hash.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    if (Ascii::Lower(hash.HexUpper()) != *release.Sha256) return false;
    return start(file);
}

}  // namespace kz::Updates
