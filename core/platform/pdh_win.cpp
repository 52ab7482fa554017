// The counter query on Windows: the PDH library with English counter paths.
#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <vector>

#include "core/platform/pdh.h"
#include "core/platform/win/native.h"

namespace kz::detail::PdhBackend {
namespace {

// Passes each call on to the PDH library, carrying its query and counter handles as plain integers
// and its status codes as unsigned numbers. A query is opened, given counters, collected and then
// read, either as one value or as an array fetched in two steps: size first, then rows.
std::uint32_t Status(PDH_STATUS s) {
    return static_cast<std::uint32_t>(s);
}

}  // namespace

std::uint32_t OpenQuery(std::uintptr_t& query) {
    PDH_HQUERY q = nullptr;
    // The live system (no log file as data source), user data 0.
    std::uint32_t s = Status(PdhOpenQueryW(nullptr, 0, &q));
    // A failed open leaves 0 in the caller's handle, whatever the library wrote to q.
    query = s == PdhStatus::ValidData ? reinterpret_cast<std::uintptr_t>(q) : 0;
    return s;
}

std::uint32_t AddEnglishCounter(std::uintptr_t query, const std::string& path, std::uintptr_t& counter) {
    PDH_HCOUNTER c = nullptr;
    std::wstring wide = win::Widen(path);
    std::uint32_t s = Status(PdhAddEnglishCounterW(reinterpret_cast<PDH_HQUERY>(query), wide.c_str(), 0, &c));
    counter = s == PdhStatus::ValidData ? reinterpret_cast<std::uintptr_t>(c) : 0;
    return s;
}

std::uint32_t CollectQueryData(std::uintptr_t query) {
    return Status(PdhCollectQueryData(reinterpret_cast<PDH_HQUERY>(query)));
}

std::uint32_t FormattedCounterValue(std::uintptr_t counter, std::uint32_t format, PdhItem& item) {
    PDH_FMT_COUNTERVALUE value{};
    DWORD type = 0;
    std::uint32_t s =
        Status(PdhGetFormattedCounterValue(reinterpret_cast<PDH_HCOUNTER>(counter), format, &type, &value));
    // The returned status tells whether the call worked, CStatus whether this counter's data is
    // valid; both must be good before the value counts. Reading doubleValue requires a format that
    // asks for doubles, since the value is a union.
    item.status = static_cast<std::uint32_t>(value.CStatus);
    item.value = value.doubleValue;
    return s;
}

std::uint32_t FormattedCounterArray(std::uintptr_t counter, std::uint32_t format, std::vector<PdhItem>& items) {
    items.clear();
    auto h = reinterpret_cast<PDH_HCOUNTER>(counter);
    DWORD bytes = 0;
    DWORD count = 0;
    // First ask for the size; only PDH_MORE_DATA with a size lets us go on.
    std::uint32_t s = Status(PdhGetFormattedCounterArrayW(h, format, &bytes, &count, nullptr));
    // Success without a buffer means there was nothing to fetch, so it is turned into NoData.
    if (s != PdhStatus::MoreData || bytes == 0) return s == PdhStatus::ValidData ? PdhStatus::NoData : s;
    // Sized in bytes, not rows: the library puts the name strings behind the rows, and szName
    // points into this same buffer. The names must therefore be copied out before it goes.
    std::vector<unsigned char> buffer(bytes);  // freed on every path
    auto* rows = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer.data());
    // Instances can appear between the two calls; if the buffer has become too small, that status
    // is returned and items stays empty.
    s = Status(PdhGetFormattedCounterArrayW(h, format, &bytes, &count, rows));
    if (s != PdhStatus::ValidData) return s;
    items.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        PdhItem item;
        if (rows[i].szName) item.name = win::Narrow(rows[i].szName);
        item.status = static_cast<std::uint32_t>(rows[i].FmtValue.CStatus);
        item.value = rows[i].FmtValue.doubleValue;
        items.push_back(std::move(item));
    }
    return PdhStatus::ValidData;
}

void CloseQuery(std::uintptr_t query) {
    // Closing a query also closes its counters, so their handles are invalid afterwards.
    PdhCloseQuery(reinterpret_cast<PDH_HQUERY>(query));
}

}  // namespace kz::detail::PdhBackend
