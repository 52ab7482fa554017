/*
 * Gathers the machine's load from performance counters, the memory status and nvidia-smi, and
 * turns it into one LiveSample. Construction opens the counter query, reads the base clock and
 * looks for the tool; each Sample then collects the counters, refreshes or reuses the last NVIDIA
 * reading and passes everything to Compose, which touches no outside source. Counters are
 * addressed by their position in kCounterPaths, so that array and the indexes in Collect must
 * change together. The cached NVIDIA reading and its time are changed without a lock, which is why
 * calls to Sample must not overlap.
 */
#include "core/analysis/live_sampler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/rounding.h"
#include "core/platform/pdh.h"
#include "core/platform/registry.h"
#include "core/platform/shell.h"
#include "core/platform/windows_paths.h"

namespace kz {
namespace {

constexpr double kMib = 1024.0 * 1024.0;
constexpr double kKib = 1024.0;

std::string PathText(std::size_t index) {
    return std::string(LiveSampler::kCounterPaths[index]);
}

// A processor instance name that is a plain number ("12"); group-qualified
// names ("0,12") and "_Total" are not.
std::optional<long long> ProcessorNumber(std::string_view name) {
    // Nine digits always fit the integer. The end check below turns down "0,12", where parsing
    // stops at the comma after 0, and the sign check is needed because from_chars accepts a minus.
    if (name.empty() || name.size() > 9) return std::nullopt;
    long long n = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc() || end != name.data() + name.size() || n < 0) return std::nullopt;
    return n;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

double Rate(double value, double unit) {
    const double rate = value / unit;
    // Written so that NaN also becomes 0, since NaN > 0 is false.
    return rate > 0 ? rate : 0;
}

// A number as the invariant culture reads it: blanks around, a sign, digits
// with "," between thousands, a decimal point and an exponent.
std::optional<double> ParseInvariant(std::string_view text) {
    // Copies the number into `plain` without thousands commas or a leading plus, neither of which
    // from_chars accepts: "+1,234.5" becomes "1234.5". Text with no digits, such as "[N/A]", gives
    // none.
    text = Ascii::Trim(text);
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    bool digits = false;
    // A comma counts only after a digit, and group sizes are not checked, so "1,2,3" reads as 123.
    for (; i < text.size() && (IsDigit(text[i]) || (text[i] == ',' && digits)); ++i) {
        if (text[i] == ',') continue;
        plain += text[i];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        plain += text[i++];
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            plain += text[i];
            digits = true;
        }
    }
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        bool exponent = false;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            plain += text[i];
            exponent = true;
        }
        if (!exponent) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // An exponent too large for a double, as in "1e999", ends here as none.
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

LiveSampler::Sources LiveSampler::MachineSources() {
    Sources s;
    s.fileExists = [](std::string_view path) { return WindowsPaths::FileExists(path); };
    s.runProgram = [](std::string_view program, std::string_view arguments, int timeoutSeconds) {
        return Shell::Start(program, arguments, timeoutSeconds);
    };
    s.memory = [] { return Memory::Status(); };
    return s;
}

LiveSampler::LiveSampler() : LiveSampler(MachineSources()) {}

LiveSampler::LiveSampler(Sources sources) : sources_(std::move(sources)) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kCounterPaths.size(); ++i) paths.push_back(PathText(i));
    pdh_ = std::make_unique<Pdh>(paths);
    baseMhz_ = ReadBaseMhz();
    if (sources_.fileExists) {
        // Without a fileExists source or a match, nvidiaSmi_ stays none and Sample skips the tool
        // altogether.
        for (std::string_view folder : kNvidiaSmiFolders) {
            std::string candidate = std::string(folder) + "\\nvidia-smi.exe";
            if (sources_.fileExists(candidate)) {
                nvidiaSmi_ = std::move(candidate);
                break;
            }
        }
    }
}

LiveSampler::~LiveSampler() {
    Dispose();
}

void LiveSampler::Dispose() {
    if (pdh_) pdh_->Dispose();
}

bool LiveSampler::HasCounter(std::string_view path) const {
    return pdh_ && pdh_->Has(std::string(path));
}

std::uint32_t LiveSampler::ReadBaseMhz() {
    const auto value = Reg::Get(Hive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz");
    if (!value) return 0;
    const auto* number = std::get_if<std::int64_t>(&*value);
    // The range is checked before narrowing, so an oversized value becomes 0 instead of a wrapped
    // clock. Compose takes 0 as "unknown".
    if (number == nullptr || *number < 0 || *number > 0xFFFFFFFFLL) return 0;
    return static_cast<std::uint32_t>(*number);
}

CounterReadings LiveSampler::Collect() const {
    CounterReadings c;
    if (!pdh_ || pdh_->Query() == 0) return c;
    // One collection serves all the reads below, so they describe the same moment. Rate counters
    // are worked out from this collection and the one before it, hence the dependence on the
    // previous call.
    Pdh::PdhCollectQueryData(pdh_->Query());
    c.ProcessorTime = pdh_->Array(PathText(0));
    if (const PdhReading perf = pdh_->Value(PathText(1), true); perf.ok) c.Performance = perf.value;
    // A counter the query lacks leaves GpuEngines none, so Compose gives no load; a counter with
    // no instances gives an empty map, which sums to 0 %.
    if (pdh_->Has(PathText(2))) c.GpuEngines = pdh_->Array(PathText(2));
    if (const PdhReading read = pdh_->Value(PathText(3), true); read.ok) c.DiskReadBytes = read.value;
    if (const PdhReading write = pdh_->Value(PathText(4), true); write.ok) c.DiskWriteBytes = write.value;
    c.Received = pdh_->Array(PathText(5));
    c.Sent = pdh_->Array(PathText(6));
    c.Thermal = pdh_->Array(PathText(7));
    return c;
}

LiveSample LiveSampler::Sample() {
    const CounterReadings counters = Collect();
    const Memory::Info memory = sources_.memory ? sources_.memory() : Memory::Info{};
    std::optional<NvidiaReading> nvidia;
    if (nvidiaSmi_) {
        const bool due =
            !lastNvidiaRun_ ||
            std::chrono::duration<double>(Clock::Monotonic() - *lastNvidiaRun_).count() >= kNvidiaSmiIntervalSeconds;
        if (due) {
            // A failed run also replaces the cached reading, so old figures are not shown as
            // current, and it too waits for the interval. Counting from the end of the run
            // matters: a run that takes its full 3 s would otherwise be due again at once. After
            // one ending at 10.0 s, samples at 11 s and 12 s reuse it and one at 13 s runs the
            // tool.
            lastNvidia_ = NvidiaSample();
            lastNvidiaRun_ = Clock::Monotonic();  // when the run ended
        }
        nvidia = lastNvidia_;
    }
    return Compose(counters, memory, baseMhz_, nvidia, Clock::UnixSeconds());
}

LiveSample LiveSampler::Compose(const CounterReadings& counters, const Memory::Info& memory, std::uint32_t baseMhz,
                                const std::optional<NvidiaReading>& nvidia, double unixNow) {
    LiveSample s;
    std::vector<std::pair<long long, double>> perThread;
    std::optional<double> total;
    for (const auto& [name, value] : counters.ProcessorTime) {
        if (name == "_Total") {
            total = std::min(value, 100.0);
        } else if (auto n = ProcessorNumber(name)) {
            perThread.emplace_back(*n, RoundHalfEven(std::min(value, 100.0), 1));
        }
    }
    // The map orders names as text, with "10" before "2"; sorting by number puts PerThread in
    // processor order.
    std::sort(perThread.begin(), perThread.end());
    for (const auto& entry : perThread) s.PerThread.push_back(entry.second);
    // Without a "_Total" instance the mean of the capped, rounded threads stands in: 50 and 25
    // give 37.5. No threads at all give 0, avoiding a division by zero.
    if (!total) {
        double sum = 0;
        for (double v : s.PerThread) sum += v;
        total = s.PerThread.empty() ? 0 : sum / static_cast<double>(s.PerThread.size());
    }
    s.Cpu = RoundHalfEven(*total, 1);
    if (counters.Performance) s.CpuPerf = RoundHalfEven(*counters.Performance, 1);

    s.Ram = memory.UsedPercent;
    s.RamUsedGb = RoundHalfEven(memory.UsedGb(), 2);

    if (counters.GpuEngines) {
        // The matching engine instances are added up and the sum is capped: 70 and 45 show as 100.
        double sum = 0;
        for (const auto& entry : *counters.GpuEngines) sum += entry.second;
        s.Gpu = RoundHalfEven(std::min(sum, 100.0), 1);
    }

    ThermalReading thermal = ParseThermal(counters.Thermal);
    s.ThermalC = thermal.Celsius;
    s.ThermalZone = std::move(thermal.Zone);

    s.Time = unixNow;
    // The performance figure scales the base clock: 3600 MHz at 125 % gives 4500. Without it the
    // plain base clock is shown, and without a base clock CpuMhz stays none.
    if (counters.Performance && baseMhz > 0) {
        s.CpuMhz = RoundHalfEven(static_cast<double>(baseMhz) * *counters.Performance / 100.0, 0);
    } else if (baseMhz > 0) {
        s.CpuMhz = static_cast<double>(baseMhz);
    }

    s.DiskReadMbs = Rate(counters.DiskReadBytes, kMib);
    s.DiskWriteMbs = Rate(counters.DiskWriteBytes, kMib);
    double received = 0, sent = 0;
    for (const auto& entry : counters.Received) received += entry.second;
    for (const auto& entry : counters.Sent) sent += entry.second;
    s.RecvKbs = Rate(received, kKib);
    s.SentKbs = Rate(sent, kKib);

    if (nvidia) {
        // The tool's utilisation replaces the counter sum only when it parsed, so a failed run
        // keeps the counter's figure.
        if (nvidia->Utilization) s.Gpu = nvidia->Utilization;
        s.GpuTemp = nvidia->Temperature;
        s.VramUsedMb = nvidia->MemoryUsedMb;
    }
    return s;
}

ThermalReading LiveSampler::ParseThermal(const std::map<std::string, double>& instances) {
    ThermalReading out;
    std::string_view hottestName;
    for (const auto& [name, tenthsKelvin] : instances) {
        const double celsius = RoundHalfEven(tenthsKelvin / 10.0 - 273.15, 1);
        // A zone that reports 0 comes out near -273 °C and is skipped; the negated test drops NaN
        // as well.
        if (!(celsius > -20.0 && celsius < 130.0)) continue;
        if (out.Celsius && celsius <= *out.Celsius) continue;
        out.Celsius = celsius;
        hottestName = name;
    }
    if (!out.Celsius) return out;
    std::string zone(hottestName);
    // Removes each "\_TZ." and then the backslashes at both ends, so "\_TZ.THM0" becomes "THM0".
    // If nothing else remains, the temperature is still returned, with an empty name.
    for (std::size_t at; (at = zone.find("\\_TZ.")) != std::string::npos;) zone.erase(at, 5);
    const auto first = zone.find_first_not_of('\\');
    if (first == std::string::npos) return out;
    zone = zone.substr(first, zone.find_last_not_of('\\') - first + 1);
    out.Zone = std::move(zone);
    return out;
}

NvidiaReading LiveSampler::ParseNvidiaSmi(std::string_view line) {
    // Parts are taken by position, in the order kNvidiaSmiArguments asks for them: "45, 61, 2048"
    // is 45 %, 61 °C and 2048 MiB. A short line leaves the rest none, and further parts are
    // ignored.
    std::array<std::optional<double>, 3> parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto comma = line.find(',');
        parts[i] = ParseInvariant(line.substr(0, comma));
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    return NvidiaReading{parts[0], parts[1], parts[2]};
}

NvidiaReading LiveSampler::NvidiaSample() const {
    if (!nvidiaSmi_ || !sources_.runProgram) return {};
    const CommandResult result = sources_.runProgram(*nvidiaSmi_, kNvidiaSmiArguments, kNvidiaSmiTimeoutSeconds);
    if (!result.Ok()) return {};
    std::string_view text = result.Output;
    // The tool prints one line per graphics card, so with several cards the first one listed is
    // reported.
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = Ascii::Trim(text.substr(0, nl));
        if (!line.empty()) return ParseNvidiaSmi(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return {};
}

}  // namespace kz
