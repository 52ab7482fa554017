/*
 * Makes and removes symlinks through calls that report errors instead of throwing; removing an
 * absent link counts as success.
 */
#include "tests/support/file_links.h"

namespace kz::test {

bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return !ec;
}

bool RemoveLink(const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    return !ec;
}

}  // namespace kz::test
