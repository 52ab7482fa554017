// The counter query on Linux: the same calls as the Windows library, served
// by the host's counters (pdh_host.h). Queries and counters are handed out
// as numbered handles, so that a stale or unknown handle is refused instead
// of followed.
#include <algorithm>
#include <memory>
#include <mutex>

#include "core/base/ascii.h"
#include "core/platform/pdh.h"
#include "core/platform/pdh_host.h"

namespace kz::detail::PdhBackend {
namespace {

// Serves counter queries from samples of the host's counters. OpenQuery creates a query,
// AddEnglishCounter resolves a path through the query's reader and attaches the result, and
// CollectQueryData takes a new sample while keeping the one before. The two Formatted calls then
// compute values from that pair, so rates and shares need two collections. Handles are looked up
// in one registry; its mutex covers the maps, while a query's counters and samples are used
// outside it.
struct AddedCounter {
    HostCounter def;
    std::optional<std::string> instance;  // the path's instance part
    bool wildcard = false;
};

struct Sample {
    std::chrono::steady_clock::time_point time;
    HostValues values;
};

struct HostQuery {
    explicit HostQuery(PdhHostOptions options) : reader(std::move(options)) {}
    PdhHostReader reader;
    std::vector<AddedCounter> counters;
    // Empty until the second collection, so after the first only Instant counters have a value.
    std::optional<Sample> previous;
    std::optional<Sample> current;
};

// Holds the query weakly, so a counter handle does not keep a closed query alive, and an index
// because adding counters can move the vector's elements.
struct CounterRef {
    std::weak_ptr<HostQuery> query;
    std::size_t index = 0;
};

struct Registry {
    std::mutex mutex;
    // Queries and counters draw from the same sequence, so a handle of one kind is not found among
    // the other. Starting at 1 leaves 0 free for "no handle".
    std::uintptr_t next = 1;
    std::map<std::uintptr_t, std::shared_ptr<HostQuery>> queries;
    std::map<std::uintptr_t, CounterRef> counters;
};

// Allocated on first use and never destroyed, so calls made while static objects are torn down
// still find it.
Registry& Reg() {
    static Registry* r = new Registry();
    return *r;
}

// The caller shares ownership: a query closed after this lookup stays alive until the caller drops
// the pointer.
std::shared_ptr<HostQuery> FindQuery(std::uintptr_t handle) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.queries.find(handle);
    return it == r.queries.end() ? nullptr : it->second;
}

// The query and counter behind a counter handle.
std::pair<std::shared_ptr<HostQuery>, const AddedCounter*> FindCounter(std::uintptr_t handle) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.counters.find(handle);
    if (it == r.counters.end()) return {nullptr, nullptr};
    auto q = it->second.query.lock();
    if (!q || it->second.index >= q->counters.size()) return {nullptr, nullptr};
    return {q, &q->counters[it->second.index]};
}

// The `occurrence`-th instance of that name: several devices may read as the
// same instance name, and each keeps its own figures.
const HostRaw* FindInstance(const Sample& s, const std::string& key, const std::string& name, std::size_t occurrence) {
    auto it = s.values.find(key);
    if (it == s.values.end()) return nullptr;
    for (const auto& [instance, raw] : it->second) {
        // The count goes down only on a name match. Looking for "a" with occurrence 1 in a, b, A:
        // the first a lowers it to 0, b is passed over and A is returned.
        if (Ascii::EqualsIgnoreCase(instance, name) && occurrence-- == 0) return &raw;
    }
    return nullptr;
}

// The formatted value of one instance: its status and value.
PdhItem Compute(const HostQuery& q, const AddedCounter& c, const std::string& name, std::size_t occurrence,
                std::uint32_t format) {
    PdhItem item;
    item.name = name;
    item.status = PdhStatus::InvalidData;
    if (!q.current) return item;
    const HostRaw* now = FindInstance(*q.current, c.def.key, name, occurrence);
    if (!now) {
        item.status = PdhStatus::NoInstance;
        return item;
    }
    double value = 0;
    if (c.def.formula == HostFormula::Instant) {
        value = now->a;
    } else {
        // Rates and shares need the sample before.
        const HostRaw* before = q.previous ? FindInstance(*q.previous, c.def.key, name, occurrence) : nullptr;
        if (!before) return item;
        double da = now->a - before->a;
        if (da < 0) return item;  // a counter that went back (a device reset)
        // With a going from 1000 to 4000 in 2 seconds, da is 3000 and the result 1500 per second.
        if (c.def.formula == HostFormula::PerSecond) {
            double seconds = std::chrono::duration<double>(q.current->time - q.previous->time).count();
            if (seconds <= 0) return item;
            value = da / seconds;
        } else {
            // The share is a's growth against b's: 30 against 120 gives 25. A b that stood still
            // would mean dividing by zero.
            double db = now->b - before->b;
            if (db <= 0) return item;
            value = std::min(100.0 * da / db, 100.0);
        }
    }
    item.status = PdhStatus::ValidData;
    item.value = PdhFormat(value, c.def.percentage, (format & kPdhFmtNoCap100) != 0);
    return item;
}

}  // namespace

std::uint32_t OpenQuery(std::uintptr_t& query) {
    auto q = std::make_shared<HostQuery>(CurrentPdhHostOptions());
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    query = r.next++;
    r.queries[query] = std::move(q);
    return PdhStatus::ValidData;
}

std::uint32_t AddEnglishCounter(std::uintptr_t query, const std::string& path, std::uintptr_t& counter) {
    // Set first, so that each refusal below leaves the caller with 0.
    counter = 0;
    auto q = FindQuery(query);
    if (!q) return PdhStatus::InvalidHandle;
    auto parsed = ParsePdhPath(path);
    if (!parsed) return PdhStatus::BadCounterName;
    auto def = q->reader.Find(parsed->object, parsed->counter);
    if (!def) return PdhStatus::NoCounter;
    // The path must name an instance exactly when the counter has instances; a missing one and a
    // superfluous one are both refused.
    if (def->instanced != parsed->instance.has_value()) return PdhStatus::NoInstance;
    AddedCounter added;
    added.def = std::move(*def);
    added.instance = parsed->instance;
    added.wildcard = parsed->instance && PdhIsWildcard(*parsed->instance);
    q->counters.push_back(std::move(added));
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    counter = r.next++;
    r.counters[counter] = CounterRef{q, q->counters.size() - 1};
    return PdhStatus::ValidData;
}

std::uint32_t CollectQueryData(std::uintptr_t query) {
    auto q = FindQuery(query);
    if (!q) return PdhStatus::InvalidHandle;
    if (q->counters.empty()) return PdhStatus::NoData;
    // Each source is read once per collection however many counters use it, so those counters
    // share one reading.
    std::vector<HostSource> sources;
    for (const AddedCounter& c : q->counters) {
        if (std::find(sources.begin(), sources.end(), c.def.source) == sources.end()) sources.push_back(c.def.source);
    }
    Sample s;
    s.time = q->reader.Now();
    for (HostSource source : sources) {
        for (auto& [key, instances] : q->reader.Read(source)) s.values[key] = std::move(instances);
    }
    // The old sample has to move before the new one takes its place. On the first collection
    // current is empty, and previous stays empty with it.
    q->previous = std::move(q->current);
    q->current = std::move(s);
    return PdhStatus::ValidData;
}

// The return value speaks for the handle and the request, item.status for the figure: before the
// first collection this returns ValidData with an item marked InvalidData.
std::uint32_t FormattedCounterValue(std::uintptr_t counter, std::uint32_t format, PdhItem& item) {
    auto [q, c] = FindCounter(counter);
    if (!q) return PdhStatus::InvalidHandle;
    if (c->wildcard) return PdhStatus::InvalidArgument;  // one value needs one instance
    item = Compute(*q, *c, c->instance.value_or(std::string()), 0, format);
    item.name.reset();
    return PdhStatus::ValidData;
}

std::uint32_t FormattedCounterArray(std::uintptr_t counter, std::uint32_t format, std::vector<PdhItem>& items) {
    items.clear();
    auto [q, c] = FindCounter(counter);
    if (!q) return PdhStatus::InvalidHandle;
    if (!q->current) return PdhStatus::NoData;
    auto it = q->current->values.find(c->def.key);
    // A key the sample lacks is no error: the caller gets success and an empty list.
    if (it == q->current->values.end()) return PdhStatus::ValidData;
    std::string pattern = c->instance.value_or(std::string());
    const HostInstances& all = it->second;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& name = all[i].first;
        if (c->instance ? !PdhInstanceMatches(pattern, name) : !name.empty()) continue;
        std::size_t occurrence = 0;
        // Numbers entries of the same name so that Compute finds the counterpart in the previous
        // sample: in x, y, X the third gets 1. Case is ignored here because FindInstance ignores
        // it too.
        for (std::size_t k = 0; k < i; ++k) occurrence += Ascii::EqualsIgnoreCase(all[k].first, name) ? 1 : 0;
        items.push_back(Compute(*q, *c, name, occurrence, format));
        if (!c->instance) items.back().name.reset();  // an object without instances has no name
    }
    return PdhStatus::ValidData;
}

void CloseQuery(std::uintptr_t query) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    // Must come before the sweep, which recognises dead counters by their expired query pointer.
    // If a running call still holds the query, its counters stay until a later CloseQuery.
    r.queries.erase(query);
    for (auto it = r.counters.begin(); it != r.counters.end();) {
        auto q = it->second.query.lock();
        it = q ? std::next(it) : r.counters.erase(it);
    }
}

}  // namespace kz::detail::PdhBackend
