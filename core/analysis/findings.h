#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/snapshot.h"

namespace kz {

// A standing recommendation about the machine.
struct Finding {
    std::string Id;        // the rule, plus the disk or adapter name where one finding is made per item
    std::string Severity;  // "importante", "aviso" or "info"
    std::string Title;
    std::string Detail;
    std::string Action;  // a page key to open, or empty

    bool operator==(const Finding&) const = default;
    // "Finding { Id = ..., Severity = ..., Title = ..., Detail = ..., Action = ... }"
    std::string ToString() const;
    friend std::ostream& operator<<(std::ostream& out, const Finding& f) { return out << f.ToString(); }
};

namespace Diagnostics {

// The findings for a snapshot, in rule order (disk space, hard disk, low
// memory, single module, disk health, power scheme, start-up programs, driver
// age, uptime); `startupCount` is the number of enabled start-up programs
// when the caller knows it. Only reads; cheap enough for the interface thread.
std::vector<Finding> Findings(const Snapshot& snapshot, std::optional<int> startupCount = std::nullopt);

// Whole days since a driver date "yyyy-MM-dd" (UTC midnight), 0 for a date
// in the future; none when the text is not exactly in that form.
std::optional<std::int64_t> DriverAgeDays(std::string_view date);

// Where to get a newer graphics driver, as a short text for a sentence: the
// vendor page's host and path without a scheme, or "la web del fabricante".
std::string DriverVendorUrl(std::string_view adapterName);

// The https address of that vendor page, the only thing a driver link may
// open; none for an adapter of no known vendor.
std::optional<std::string> DriverVendorPage(std::string_view adapterName);

}  // namespace Diagnostics
}  // namespace kz
