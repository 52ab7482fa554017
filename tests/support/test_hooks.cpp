#include "tests/support/test_hooks.h"

#include "core/storage/paths.h"

namespace kz::test::detail {

void InstallHooks(const std::filesystem::path& home) {
    // The per-user folders live in the private home on both platforms: under
    // Wine the known folders would be the prefix's real profile. The layout
    // matches the XDG variables the Linux leg sets, so both agree.
    Paths::UseFoldersForTests(home, home / ".config", home / ".local" / "share");
}

}  // namespace kz::test::detail
