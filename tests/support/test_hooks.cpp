#include "tests/support/test_hooks.h"

namespace kz::test::detail {

void InstallHooks(const std::filesystem::path& home) {
    (void)home;
}

}  // namespace kz::test::detail
