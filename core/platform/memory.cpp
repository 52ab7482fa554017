#include "core/platform/memory.h"

#include <charconv>

#include "core/platform/culture.h"

namespace kz::Memory {

namespace {
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
}

double Info::UsedGb() const {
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
        info.UsedPercent = Round(used * 100.0 / static_cast<double>(totalBytes), 1, Rounding::HalfToEven);
    }
    return info;
}

std::optional<MemInfoCounts> ParseMemInfo(std::string_view text) {
    std::optional<std::uint64_t> total, available;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        if (key != "MemTotal" && key != "MemAvailable") continue;
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        std::uint64_t kb = 0;
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
        if (ec != std::errc() || ptr == rest.data()) continue;
        (key == "MemTotal" ? total : available) = kb * 1024;
    }
    if (!total || !available) return std::nullopt;
    return MemInfoCounts{*total, *available};
}

}  // namespace kz::Memory
