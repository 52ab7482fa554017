/*
 * Claims the single copy with a flock on a per-user file; the kernel drops the lock when the
 * process ends, even by a crash, so a leftover file blocks nobody.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/platform/single_instance.h"

namespace kz::SingleInstance {
namespace {

int held = -1;  // kept until the process ends

// "$XDG_RUNTIME_DIR/kz-<uid>-<name>.lock" (else /tmp), the name's
// separators and other unusual characters as "_".
std::string LockPath(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : "/tmp";
    std::string clean;
    // "Local\Korvane" gives "Local_Korvane", so no name can add a folder to the path.
    for (const char c : name) clean += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    return folder + "/kz-" + std::to_string(getuid()) + "-" + clean + ".lock";
}

}  // namespace

Attempt TryCreate(std::string_view name) {
    if (held >= 0) return Attempt::Created;
    // Without O_CLOEXEC a program started from here would inherit the descriptor and keep the lock
    // after this process ends.
    const int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == EACCES ? Attempt::Exists : Attempt::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Attempt::Exists : Attempt::Failed;
    }
    held = fd;
    return Attempt::Created;
}

}  // namespace kz::SingleInstance
