#pragma once
// A POSIX file descriptor closed when its holder goes. Only *_posix.cpp and
// *_sim.cpp files include this header.
#include <unistd.h>

#include "core/base/scoped_handle.h"

namespace kz::posix {

struct FdTraits {
    using Type = int;
    static int None() { return -1; }
    static bool Valid(int fd) { return fd >= 0; }
    static void Close(int fd) { ::close(fd); }
};

using Fd = ScopedHandle<FdTraits>;

}  // namespace kz::posix
