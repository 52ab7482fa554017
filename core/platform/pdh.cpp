/*
 * Runs one performance-counter query through the platform backend and holds the helpers that parse
 * paths, match instance names and combine items. The constructor opens the query, adds the paths
 * and takes a first sample; the caller then collects again with the query handle and reads through
 * Value or Array. Both look the path up in counters_, so it must be spelled exactly as it was when
 * added. Failures come back as empty results or status codes.
 */
#include "core/platform/pdh.h"

#include <algorithm>

#include "core/base/ascii.h"

namespace kz {

Pdh::Pdh(const std::vector<std::string>& paths) {
    std::uintptr_t query = 0;
    // On failure query_ stays 0 and counters_ stays empty, so later reads find nothing and Dispose
    // has nothing to close.
    if (detail::PdhBackend::OpenQuery(query) != PdhStatus::ValidData || query == 0) return;
    query_ = query;
    for (const std::string& path : paths) {
        std::uintptr_t counter = 0;
        if (detail::PdhBackend::AddEnglishCounter(query_, path, counter) == PdhStatus::ValidData && counter != 0) {
            counters_[path] = counter;  // a repeated path keeps its last handle
        }
    }
    // Rates and percentages need two samples: this one makes the reading
    // after the caller's next collection meaningful.
    if (!counters_.empty()) detail::PdhBackend::CollectQueryData(query_);
}

Pdh::~Pdh() {
    Dispose();
}

std::uint32_t Pdh::PdhCollectQueryData(std::uintptr_t query) {
    if (query == 0) return PdhStatus::InvalidHandle;
    return detail::PdhBackend::CollectQueryData(query);
}

PdhReading Pdh::Value(const std::string& path, bool uncapped) const {
    auto it = counters_.find(path);
    if (it == counters_.end()) return {};
    detail::PdhItem item;
    std::uint32_t format = kPdhFmtDouble | (uncapped ? kPdhFmtNoCap100 : 0);
    if (detail::PdhBackend::FormattedCounterValue(it->second, format, item) != PdhStatus::ValidData) return {};
    // The call can succeed while the value itself carries a bad status, so both are checked.
    if (!detail::PdhGoodStatus(item.status)) return {};
    return {true, item.value};
}

std::map<std::string, double> Pdh::Array(const std::string& path) const {
    auto it = counters_.find(path);
    if (it == counters_.end()) return {};
    std::vector<detail::PdhItem> items;
    // Read uncapped, so that instances sharing a name are summed from their full values.
    if (detail::PdhBackend::FormattedCounterArray(it->second, kPdhFmtDouble | kPdhFmtNoCap100, items) !=
        PdhStatus::ValidData) {
        return {};
    }
    return detail::PdhSumItems(items);
}

bool Pdh::Has(const std::string& path) const {
    return counters_.count(path) != 0;
}

void Pdh::Dispose() {
    // Emptied so that no later read uses a handle of the closed query; zeroing query_ makes a
    // second call, such as the destructor's, do nothing.
    counters_.clear();
    if (query_ != 0) {
        detail::PdhBackend::CloseQuery(query_);
        query_ = 0;
    }
}

namespace detail {

std::map<std::string, double> PdhSumItems(const std::vector<PdhItem>& items) {
    std::map<std::string, double> out;
    for (const PdhItem& item : items) {
        if (!PdhGoodStatus(item.status)) continue;
        out[item.name.value_or(std::string())] += item.value;
    }
    return out;
}

double PdhFormat(double raw, bool percentage, bool uncapped) {
    if (percentage && !uncapped && raw > 100.0) return 100.0;
    return raw;
}

std::optional<PdhPath> ParsePdhPath(std::string_view path) {
    // Exactly one leading backslash is accepted, so a path that starts with a machine name, as in
    // \\pc\Object\Counter, is refused.
    if (path.size() < 4 || path[0] != '\\' || path[1] == '\\') return std::nullopt;
    std::string_view rest = path.substr(1);
    auto counterSep = rest.rfind('\\');
    if (counterSep == std::string_view::npos || counterSep == 0 || counterSep + 1 == rest.size()) return std::nullopt;
    std::string_view objectPart = rest.substr(0, counterSep);
    PdhPath p;
    p.counter = std::string(rest.substr(counterSep + 1));
    auto open = objectPart.find('(');
    if (open == std::string_view::npos) {
        if (objectPart.find(')') != std::string_view::npos) return std::nullopt;
        p.object = std::string(objectPart);
    } else {
        // The instance runs from the first "(" to the closing ")" at the end, so "Obj(a(b))" gives
        // the instance "a(b)".
        if (objectPart.back() != ')' || open == 0) return std::nullopt;
        p.object = std::string(objectPart.substr(0, open));
        p.instance = std::string(objectPart.substr(open + 1, objectPart.size() - open - 2));
        if (p.instance->empty()) return std::nullopt;
    }
    if (p.object.find('\\') != std::string::npos) return std::nullopt;
    return p;
}

bool PdhInstanceMatches(std::string_view pattern, std::string_view name) {
    // Iterative glob with backtracking to the last "*".
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        // A star in the pattern is kept out of the literal comparison, or a star in the name would
        // use up the wildcard.
        const bool same = p < pattern.size() && pattern[p] != '*' && Ascii::Lower(pattern[p]) == Ascii::Lower(name[n]);
        if (p < pattern.size() && (pattern[p] == '?' || same)) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes in one more character and the rest of the pattern
            // starts over. With "*ab" and "aab", "b" fails against the second "a", so the star
            // takes the first "a" and "ab" then matches.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool PdhIsWildcard(std::string_view instance) {
    return instance.find_first_of("*?") != std::string_view::npos;
}

}  // namespace detail
}  // namespace kz
