// The host's own counters under the Windows names: processor time from
// /proc/stat, processor performance and frequency from cpufreq, memory from
// /proc/meminfo, disks from /proc/diskstats and network interfaces from
// /proc/net/dev. Thermal zones are the simulated machine's own, as its
// hardware is: the host's sensors say nothing of it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/base/ascii.h"
#include "core/platform/pdh_host.h"

namespace kz::detail {
namespace fs = std::filesystem;

namespace {

// Guards gOptions, which one thread may replace while another copies it.
std::mutex gOptionsMutex;
// While none is set, the defaults apply: the real root, the steady clock and the simulated
// counters.
std::optional<PdhHostOptions> gOptions;

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Copies until the end of the stream instead of asking for the size first, since files under
    // /proc report a size of zero.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::optional<double> ReadNumber(const fs::path& path) {
    auto text = ReadFile(path);
    if (!text) return std::nullopt;
    const char* begin = text->c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    // Text without a leading number, an infinity or a NaN gives nothing. Whatever follows the
    // number is ignored, such as the newline that ends a sysfs file.
    if (end == begin || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

// The views point into the caller's text, which must outlive them. A newline at the very end adds
// no empty last line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

double ToNumber(const std::string& word) {
    // A word that does not start with a number reads as 0, with no sign of the failure.
    return std::strtod(word.c_str(), nullptr);
}

// Entries "<prefix><number>" of a folder, by number.
std::vector<std::pair<int, fs::path>> NumberedEntries(const fs::path& folder, std::string_view prefix) {
    std::vector<std::pair<int, fs::path>> out;
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing; the list then holds
    // whatever was found up to that point.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string digits = name.substr(prefix.size());
        // With the prefix "cpu" this keeps cpu0 and drops neighbours such as cpufreq and cpuidle.
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        out.emplace_back(std::atoi(digits.c_str()), it->path());
    }
    // Sorting by the number puts cpu2 ahead of cpu10; a directory listing has no order to rely on.
    std::sort(out.begin(), out.end());
    return out;
}

// The Windows counter library's instance names replace these characters.
std::string InstanceName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '(')
            c = '[';
        else if (c == ')')
            c = ']';
        else if (c == '#' || c == '/' || c == '\\')
            c = '_';
    }
    return out;
}

// The key has to be in lower case and spelled exactly as in the map the source's read method
// returns, because Find looks up the same text in both places.
struct HostTableRow {
    const char* key;
    HostSource source;
    HostFormula formula;
    bool percentage;
    bool instanced;
};

// What the host serves itself; every other counter may come from the
// simulated machine.
constexpr HostTableRow kHostTable[] = {
    {"processor\\% processor time", HostSource::Cpu, HostFormula::Fraction, true, true},
    {"processor information\\% processor performance", HostSource::CpuFreq, HostFormula::Instant, true, true},
    {"processor information\\processor frequency", HostSource::CpuFreq, HostFormula::Instant, false, true},
    {"memory\\available bytes", HostSource::Memory, HostFormula::Instant, false, false},
    {"memory\\available mbytes", HostSource::Memory, HostFormula::Instant, false, false},
    {"memory\\committed bytes", HostSource::Memory, HostFormula::Instant, false, false},
    {"memory\\commit limit", HostSource::Memory, HostFormula::Instant, false, false},
    {"memory\\% committed bytes in use", HostSource::Memory, HostFormula::Instant, true, false},
    {"physicaldisk\\disk read bytes/sec", HostSource::Disk, HostFormula::PerSecond, false, true},
    {"physicaldisk\\disk write bytes/sec", HostSource::Disk, HostFormula::PerSecond, false, true},
    {"physicaldisk\\disk bytes/sec", HostSource::Disk, HostFormula::PerSecond, false, true},
    {"network interface\\bytes received/sec", HostSource::Network, HostFormula::PerSecond, false, true},
    {"network interface\\bytes sent/sec", HostSource::Network, HostFormula::PerSecond, false, true},
    {"network interface\\bytes total/sec", HostSource::Network, HostFormula::PerSecond, false, true},
};

}  // namespace

void SetPdhHostOptions(std::optional<PdhHostOptions> options) {
    std::lock_guard lock(gOptionsMutex);
    gOptions = std::move(options);
}

PdhHostOptions CurrentPdhHostOptions() {
    std::lock_guard lock(gOptionsMutex);
    // Hands out a copy, so a reader built from it keeps its settings when the options are replaced
    // later.
    return gOptions.value_or(PdhHostOptions{});
}

PdhHostReader::PdhHostReader(PdhHostOptions options) : options_(std::move(options)) {}

std::chrono::steady_clock::time_point PdhHostReader::Now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

fs::path PdhHostReader::Path(std::string_view relative) const {
    // The relative part must not begin with a slash: joining an absolute path would discard the
    // root.
    return options_.root / fs::path(relative);
}

// Tries the host table first and the simulated machine only for names the table lacks. A counter
// listed in the table but not readable here is reported as missing and is not looked for among the
// simulated ones.
std::optional<HostCounter> PdhHostReader::Find(std::string_view object, std::string_view counter) const {
    std::string key = Ascii::Lower(object) + "\\" + Ascii::Lower(counter);
    for (const HostTableRow& row : kHostTable) {
        if (key != row.key) continue;
        // Reads the whole source just to learn whether the counter exists, so a lookup costs as
        // much as a sample.
        HostValues values = Read(row.source);
        if (!values.count(key)) return std::nullopt;  // not on this machine
        return HostCounter{row.source, key, row.formula, row.percentage, row.instanced};
    }
    HostValues sim = Read(HostSource::Simulated);
    auto it = sim.find(key);
    if (it == sim.end()) return std::nullopt;
    // One named instance is enough; a counter whose only entry is "" counts as having none.
    bool instanced = std::any_of(it->second.begin(), it->second.end(), [](const auto& i) { return !i.first.empty(); });
    std::string name = Ascii::Lower(counter);
    // The name alone decides whether the value is capped: "% DPC Time" is a percentage because of
    // its leading sign.
    bool percentage = name.rfind('%', 0) == 0 || name.find("percentage") != std::string::npos;
    return HostCounter{HostSource::Simulated, key, HostFormula::Instant, percentage, instanced};
}

HostValues PdhHostReader::Read(HostSource source) const {
    switch (source) {
        case HostSource::Cpu:
            return ReadCpu();
        case HostSource::CpuFreq:
            return ReadCpuFreq();
        case HostSource::Memory:
            return ReadMemory();
        case HostSource::Disk:
            return ReadDisk();
        case HostSource::Network:
            return ReadNetwork();
        case HostSource::Simulated:
            return ReadSimulated();
    }
    // Reached only if source holds a value outside the enumeration.
    return {};
}

// /proc/stat: "cpu" and "cpuN" lines in jiffies: user nice system idle
// iowait irq softirq steal. Busy time is everything but idle and iowait,
// as Windows counts processor time (100 % minus the idle share).
HostValues PdhHostReader::ReadCpu() const {
    auto text = ReadFile(Path("proc/stat"));
    if (!text) return {};
    HostInstances perCpu;
    std::optional<HostRaw> total;
    for (std::string_view line : Lines(*text)) {
        if (line.rfind("cpu", 0) != 0) continue;
        auto w = Words(line);
        if (w.size() < 5) continue;
        double sum = 0;
        // Stops after the eighth figure, because the guest times that follow are already contained
        // in user and nice and would be counted twice.
        for (std::size_t i = 1; i < w.size() && i <= 8; ++i) sum += ToNumber(w[i]);
        double idle = ToNumber(w[4]) + (w.size() > 5 ? ToNumber(w[5]) : 0);
        // "cpu 100 0 50 800 50" adds up to 1000 with 850 idle, giving busy 150 of 1000. These are
        // running totals since boot, so a percentage needs the difference between two samples.
        HostRaw raw{sum - idle, sum};
        if (w[0] == "cpu") {
            total = raw;
        } else {
            std::string n = w[0].substr(3);
            if (n.empty() || !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); }))
                continue;
            perCpu.emplace_back(n, raw);
        }
    }
    // Without the summary line the per-processor figures are dropped as well.
    if (!total) return {};
    // The summary line adds up busy and overall time across the processors, so its ratio is
    // already their average and needs no division by their number.
    perCpu.emplace_back("_Total", *total);
    return {{"processor\\% processor time", perCpu}};
}

// cpufreq, per logical processor: the current frequency against the
// nominal one (base_frequency, else the ACPI nominal frequency, else the
// highest frequency). As on Windows, "Processor Frequency" is the nominal
// frequency in MHz and "% Processor Performance" the share of it the
// processor runs at now (above 100 while boosting).
HostValues PdhHostReader::ReadCpuFreq() const {
    HostInstances perf;
    HostInstances freq;
    double curSum = 0;
    double nominalSum = 0;
    for (const auto& [n, dir] : NumberedEntries(Path("sys/devices/system/cpu"), "cpu")) {
        auto cur = ReadNumber(dir / "cpufreq" / "scaling_cur_freq");
        std::optional<double> nominal = ReadNumber(dir / "cpufreq" / "base_frequency");
        if (!nominal) {
            // This file is in MHz while the cpufreq files are in kHz, hence the factor.
            if (auto mhz = ReadNumber(dir / "acpi_cppc" / "nominal_freq")) nominal = *mhz * 1000.0;
        }
        if (!nominal) nominal = ReadNumber(dir / "cpufreq" / "cpuinfo_max_freq");
        // A processor lacking either figure is left out of both lists and of the totals; the check
        // for a positive nominal frequency protects the division below.
        if (!cur || !nominal || *nominal <= 0) continue;
        std::string name = "0," + std::to_string(n);
        // Running at 3600000 kHz with a nominal 3000000 gives 120 here and a frequency of 3000 MHz
        // below.
        perf.emplace_back(name, HostRaw{100.0 * *cur / *nominal, 0});
        freq.emplace_back(name, HostRaw{std::round(*nominal / 1000.0), 0});
        curSum += *cur;
        nominalSum += *nominal;
    }
    // Past this point nominalSum is above zero, which the next division needs.
    if (perf.empty()) return {};
    // Dividing the sums weights each processor by its nominal frequency: 4000 of 4000 MHz and 1000
    // of 2000 MHz give 83.3, not 75, the plain mean of the two shares.
    double totalPerf = 100.0 * curSum / nominalSum;
    // Must come before the loop below appends the totals, as perf.size() still equals the number
    // of processors here.
    double totalFreq = std::round(nominalSum / 1000.0 / static_cast<double>(perf.size()));
    for (const char* name : {"0,_Total", "_Total"}) {
        perf.emplace_back(name, HostRaw{totalPerf, 0});
        freq.emplace_back(name, HostRaw{totalFreq, 0});
    }
    return {{"processor information\\% processor performance", perf},
            {"processor information\\processor frequency", freq}};
}

HostValues PdhHostReader::ReadMemory() const {
    auto text = ReadFile(Path("proc/meminfo"));
    if (!text) return {};
    std::map<std::string, double> kb;
    for (std::string_view line : Lines(*text)) {
        auto w = Words(line);
        // Takes lines of the form "Name: figure kB" and stores the figure under the name without
        // its colon.
        if (w.size() >= 2 && w[0].size() > 1 && w[0].back() == ':')
            kb[w[0].substr(0, w[0].size() - 1)] = ToNumber(w[1]);
    }
    // With no available figure none of the memory counters is served, the commit ones included.
    if (!kb.count("MemAvailable")) return {};
    auto one = [](double v) { return HostInstances{{"", HostRaw{v, 0}}}; };
    HostValues out;
    out["memory\\available bytes"] = one(kb["MemAvailable"] * 1024.0);
    // Whole megabytes, rounded down: 2000000 kB is 1953.125 and reads as 1953.
    out["memory\\available mbytes"] = one(std::floor(kb["MemAvailable"] / 1024.0));
    // The three commit counters appear together or not at all, and the limit must be positive
    // because it is the divisor.
    if (kb.count("Committed_AS") && kb.count("CommitLimit") && kb["CommitLimit"] > 0) {
        out["memory\\committed bytes"] = one(kb["Committed_AS"] * 1024.0);
        out["memory\\commit limit"] = one(kb["CommitLimit"] * 1024.0);
        out["memory\\% committed bytes in use"] = one(100.0 * kb["Committed_AS"] / kb["CommitLimit"]);
    }
    return out;
}

// /proc/diskstats: whole disks only (those under /sys/block, without loop,
// RAM and optical devices), sectors of 512 bytes. Instances are named
// "<index> <device>", plus "_Total".
HostValues PdhHostReader::ReadDisk() const {
    auto text = ReadFile(Path("proc/diskstats"));
    if (!text) return {};
    HostInstances reads, writes, both;
    double r = 0, w = 0;
    int index = 0;
    for (std::string_view line : Lines(*text)) {
        auto f = Words(line);
        if (f.size() < 10) continue;
        const std::string& dev = f[2];
        bool skip = false;
        for (const char* p : {"loop", "ram", "zram", "sr", "fd"}) {
            if (dev.rfind(p, 0) == 0) skip = true;
        }
        std::string sysName = dev;
        // sysfs cannot have a slash in a file name and writes "!" instead, so cciss/c0d0 is looked
        // up as cciss!c0d0.
        std::replace(sysName.begin(), sysName.end(), '/', '!');
        std::error_code ec;
        // Partitions such as sda1 have lines in diskstats but no entry directly under sys/block.
        // Skipping them keeps their bytes, already part of the disk's own figures, from being
        // counted twice in the total.
        if (skip || !fs::exists(Path("sys/block") / sysName, ec)) continue;
        // Fields 5 and 9, counted from zero, are the sectors read and written since boot; 2048
        // sectors make 1048576 bytes. The rate comes from comparing two samples.
        double rb = ToNumber(f[5]) * 512.0;
        double wb = ToNumber(f[9]) * 512.0;
        // The index advances only for disks that are kept, so the numbers have no gaps but depend
        // on the order of the file.
        std::string name = std::to_string(index++) + " " + InstanceName(dev);
        reads.emplace_back(name, HostRaw{rb, 0});
        writes.emplace_back(name, HostRaw{wb, 0});
        both.emplace_back(name, HostRaw{rb + wb, 0});
        r += rb;
        w += wb;
    }
    // The totals are added even when no disk was kept, so the counters still exist and read zero.
    reads.emplace_back("_Total", HostRaw{r, 0});
    writes.emplace_back("_Total", HostRaw{w, 0});
    both.emplace_back("_Total", HostRaw{r + w, 0});
    return {{"physicaldisk\\disk read bytes/sec", reads},
            {"physicaldisk\\disk write bytes/sec", writes},
            {"physicaldisk\\disk bytes/sec", both}};
}

// /proc/net/dev: received bytes are the first figure after the name, sent
// bytes the ninth. The loopback interface is left out, as Windows does.
HostValues PdhHostReader::ReadNetwork() const {
    auto text = ReadFile(Path("proc/net/dev"));
    if (!text) return {};
    HostInstances rx, tx, total;
    for (std::string_view line : Lines(*text)) {
        // Splitting at the colon handles figures that follow the name without a space, and passes
        // over the two heading lines, which have no colon.
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto nameWords = Words(line.substr(0, colon));
        auto f = Words(line.substr(colon + 1));
        // At least nine figures are needed, because the sent bytes are the ninth.
        if (nameWords.size() != 1 || f.size() < 9 || nameWords[0] == "lo") continue;
        std::string name = InstanceName(nameWords[0]);
        double in = ToNumber(f[0]);
        double out = ToNumber(f[8]);
        rx.emplace_back(name, HostRaw{in, 0});
        tx.emplace_back(name, HostRaw{out, 0});
        total.emplace_back(name, HostRaw{in + out, 0});
    }
    // No "_Total" entry is added here, unlike for the disks, so a caller that wants a sum has to
    // add up the interfaces.
    return {{"network interface\\bytes received/sec", rx},
            {"network interface\\bytes sent/sec", tx},
            {"network interface\\bytes total/sec", total}};
}

}  // namespace kz::detail
