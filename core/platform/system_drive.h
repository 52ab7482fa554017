#pragma once
#include <cstdint>
#include <optional>

namespace kz::SystemDrive {

// The size of the drive Windows runs from.
struct Space {
    std::uint64_t TotalBytes = 0;
    std::uint64_t FreeBytes = 0;  // what this user may still write (quotas count)
    bool operator==(const Space&) const = default;
};

// Windows: the root of the system folder's drive ("C:\" when the path has
// none). Linux: the file system of "/". Nothing when it cannot be sized.
std::optional<Space> Query();

}  // namespace kz::SystemDrive
