#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// Status codes of the performance-counter library, compared as unsigned
// 32-bit values (the library's own type is a signed long).
namespace PdhStatus {
inline constexpr std::uint32_t ValidData = 0x00000000;    // PDH_CSTATUS_VALID_DATA
inline constexpr std::uint32_t NewData = 0x00000001;      // PDH_CSTATUS_NEW_DATA
inline constexpr std::uint32_t NoInstance = 0x800007D1;   // PDH_CSTATUS_NO_INSTANCE
inline constexpr std::uint32_t MoreData = 0x800007D2;     // PDH_MORE_DATA
inline constexpr std::uint32_t NoData = 0x800007D5;       // PDH_NO_DATA
inline constexpr std::uint32_t NoObject = 0xC0000BB8;     // PDH_CSTATUS_NO_OBJECT
inline constexpr std::uint32_t NoCounter = 0xC0000BB9;    // PDH_CSTATUS_NO_COUNTER
inline constexpr std::uint32_t InvalidData = 0xC0000BBA;  // PDH_CSTATUS_INVALID_DATA
inline constexpr std::uint32_t InvalidHandle = 0xC0000BBC;
inline constexpr std::uint32_t BadCounterName = 0xC0000BC0;
inline constexpr std::uint32_t InvalidArgument = 0xC0000BBD;
}  // namespace PdhStatus

// Formatting flags of a value (PDH_FMT_DOUBLE, PDH_FMT_NOCAP100).
inline constexpr std::uint32_t kPdhFmtDouble = 0x00000200;
inline constexpr std::uint32_t kPdhFmtNoCap100 = 0x00008000;

struct PdhReading {
    bool ok = false;
    double value = 0;
};

// One performance-counter query on English counter paths (the same paths
// whatever the display language). Paths that cannot be added are left out;
// when at least one was added, a first sample is taken at once so that rates
// and percentages are meaningful after the caller's next collection. Used by
// one thread at a time; never throws.
class Pdh {
public:
    explicit Pdh(const std::vector<std::string>& paths);
    ~Pdh();
    Pdh(const Pdh&) = delete;
    Pdh& operator=(const Pdh&) = delete;

    // The query handle; 0 when the query could not be opened or was closed.
    std::uintptr_t Query() const { return query_; }

    // Takes a new sample of every counter of the query; the library's status
    // (PdhStatus::ValidData on success).
    static std::uint32_t PdhCollectQueryData(std::uintptr_t query);

    // The counter's current value as a double, capped at 100 unless
    // `uncapped`; (false, 0) when the path is not in the query, the value
    // cannot be formatted or its status is neither valid nor new data.
    PdhReading Value(const std::string& path, bool uncapped) const;

    // Every instance of a wildcard counter ("(*)" or a pattern in the
    // instance part), uncapped: instances with a bad status are skipped,
    // instances sharing a name are summed. Empty when the path is not in the
    // query.
    std::map<std::string, double> Array(const std::string& path) const;

    // Whether the path (compared exactly) is part of the query.
    bool Has(const std::string& path) const;

    // Closes the query; safe to call twice. Query() is 0 afterwards.
    void Dispose();

private:
    std::map<std::string, std::uintptr_t> counters_;  // path -> counter handle
    std::uintptr_t query_ = 0;
};

namespace detail {

// A counter value as the library hands it over.
struct PdhItem {
    std::optional<std::string> name;  // none when the library gave no name
    std::uint32_t status = 0;
    double value = 0;
};

// A status that counts: valid data or new data.
inline bool PdhGoodStatus(std::uint32_t status) {
    return status <= PdhStatus::NewData;
}

// The map of an array reading: bad statuses skipped, a missing name read as
// "", values of items that share a name summed.
std::map<std::string, double> PdhSumItems(const std::vector<PdhItem>& items);

// How the library formats a raw value: percentages stop at 100 unless the
// no-cap flag is given; other counters are never capped.
double PdhFormat(double raw, bool percentage, bool uncapped);

// "\Object(Instance)\Counter" (or "\Object\Counter") split into its parts.
struct PdhPath {
    std::string object;
    std::optional<std::string> instance;
    std::string counter;
};
std::optional<PdhPath> ParsePdhPath(std::string_view path);

// Whether an instance name matches the instance part of a path: "*" matches
// any run of characters, "?" one character, letters compare without case.
bool PdhInstanceMatches(std::string_view pattern, std::string_view name);

// Whether an instance part selects several instances.
bool PdhIsWildcard(std::string_view instance);

// The platform's counter library, as the query above uses it (the Windows
// PDH functions of the same names; on Linux the host's counters). Every
// call returns the library's status.
namespace PdhBackend {
std::uint32_t OpenQuery(std::uintptr_t& query);
std::uint32_t AddEnglishCounter(std::uintptr_t query, const std::string& path, std::uintptr_t& counter);
std::uint32_t CollectQueryData(std::uintptr_t query);
// One formatted value; its own status goes to item.status.
std::uint32_t FormattedCounterValue(std::uintptr_t counter, std::uint32_t format, PdhItem& item);
// Every instance of a counter, sized by asking first where the library
// needs that.
std::uint32_t FormattedCounterArray(std::uintptr_t counter, std::uint32_t format, std::vector<PdhItem>& items);
void CloseQuery(std::uintptr_t query);
}  // namespace PdhBackend

}  // namespace detail
}  // namespace kz
