#pragma once
// libgcrypt must be set up once before its first use. Only the modules that
// call libgcrypt include this header.
#include <gcrypt.h>

#include <mutex>

namespace kz::detail {

inline void EnsureGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        // Leave the set-up to whoever finished it first; hashing and
        // signature checks need no secure memory.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

}  // namespace kz::detail
