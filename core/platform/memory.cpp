/*
 * Derives the used share and the GiB figures from a total and an available byte count, reading
 * available above total as nothing used.
 */
#include "core/platform/memory.h"

#include "core/platform/culture.h"

namespace kz::Memory {

namespace {
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
}

double Info::UsedGb() const {
    // Both counts are unsigned, so subtracting without this check would wrap round to a huge
    // number.
    const std::uint64_t used = TotalBytes > AvailableBytes ? TotalBytes - AvailableBytes : 0;
    return static_cast<double>(used) / kGiB;
}

double Info::TotalGb() const {
    return static_cast<double>(TotalBytes) / kGiB;
}

Info FromCounts(std::uint64_t totalBytes, std::uint64_t availableBytes) {
    Info info;
    info.TotalBytes = totalBytes;
    info.AvailableBytes = availableBytes;
    if (totalBytes > 0) {
        const double used = availableBytes >= totalBytes ? 0.0 : static_cast<double>(totalBytes - availableBytes);
        // 16 GiB in total with 4 available gives 75.0.
        info.UsedPercent = Round(used * 100.0 / static_cast<double>(totalBytes), 1, Rounding::HalfToEven);
    }
    return info;
}

}  // namespace kz::Memory
