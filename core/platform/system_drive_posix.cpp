#include <sys/statvfs.h>

#include "core/platform/system_drive.h"

namespace kz::SystemDrive {

// The root file system is the Linux counterpart of the system drive; the
// space left to an unprivileged user is what Windows reports as available.
std::optional<Space> Query() {
    struct statvfs fs {};
    if (statvfs("/", &fs) != 0) return std::nullopt;
    const auto unit = static_cast<std::uint64_t>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    return Space{static_cast<std::uint64_t>(fs.f_blocks) * unit, static_cast<std::uint64_t>(fs.f_bavail) * unit};
}

}  // namespace kz::SystemDrive
