#pragma once
#include <cstdint>

namespace kz::Memory {

// The physical-memory status at one moment.
struct Info {
    std::uint64_t TotalBytes = 0;
    std::uint64_t AvailableBytes = 0;
    double UsedPercent = 0;  // one decimal, halves to even

    // GiB, not rounded.
    double UsedGb() const;
    double TotalGb() const;
    bool operator==(const Info&) const = default;
};

// The machine's memory now; all zeros when the system cannot say.
Info Status();

// The record for a total and an available byte count (available above total
// counts as all free).
Info FromCounts(std::uint64_t totalBytes, std::uint64_t availableBytes);

}  // namespace kz::Memory
