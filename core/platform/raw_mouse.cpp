/*
 * Decides whether a raw input packet is a mouse movement and turns movement times into a report
 * rate. Neither function keeps state or calls the system; the caller collects the stamps between
 * the two.
 */
#include "core/platform/raw_mouse.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/base/stats.h"

namespace kz::RawMouse {
namespace {

// Copying avoids an unaligned read. The caller must have checked that four bytes exist at the
// offset.
std::int32_t ReadInt32(std::span<const std::byte> bytes, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

bool MovementIn(std::span<const std::byte> packet) {
    if (packet.size() < kLastYOffset + sizeof(std::int32_t)) return false;
    std::uint32_t type = 0;
    std::memcpy(&type, packet.data(), sizeof type);
    if (type != kTypeMouse) return false;
    return ReadInt32(packet, kLastXOffset) != 0 || ReadInt32(packet, kLastYOffset) != 0;
}

std::optional<double> Rate(const std::vector<Clock::MonoTime>& stamps) {
    if (stamps.size() < kMinStamps) return std::nullopt;
    std::vector<double> gaps;
    gaps.reserve(stamps.size());
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count();
        // Longer gaps are pauses of the hand, not the report interval.
        if (gap > 0 && gap < 20) gaps.push_back(gap);
    }
    if (gaps.size() < kMinGaps) return std::nullopt;
    std::sort(gaps.begin(), gaps.end());
    const double median = Stats::Percentile(gaps, 0.5);
    if (median <= 0) return std::nullopt;
    // A median gap of 1 ms gives 1000 Hz, 8 ms gives 125 Hz.
    return 1000.0 / median;
}

}  // namespace kz::RawMouse
