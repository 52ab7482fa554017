/*
 * Grades how much a connection's ping grows under load. BufferbloatWith pings the host at rest,
 * runs a download phase and then an upload phase, and grades the worse growth; a stage whose pings
 * get no answer ends the test early. Each phase is LoadedWith: detached worker threads transfer
 * data while the calling thread pings, and both sides meet in one shared Phase. Cancelling the
 * caller's token, or ending the phase, reaches the workers through the stop source in that Phase.
 */
#include "core/network/bufferbloat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/rounding.h"
#include "core/platform/http.h"
#include "core/storage/settings.h"

namespace kz::Network {
namespace {

using namespace std::chrono_literals;

constexpr auto kRampUp = 1500ms;
constexpr auto kWorkerGrace = 3000ms;
constexpr auto kRetryPause = 200ms;
constexpr int kLoadedPauseMs = 200;

// Raised before a worker's thread starts and lowered as it ends, so it also counts workers that a
// phase stopped waiting for.
std::atomic<int> g_liveWorkers{0};

// What one loaded phase's workers share: the linked cancellation, the byte
// counter and the count of workers still running. Held by every worker, so
// that one abandoned after the grace period still finds it alive.
struct Phase {
    // Separate from the caller's token, so that a phase can stop its own workers when it ends
    // without cancelling the whole test.
    std::stop_source linked;
    std::atomic<std::uint64_t> bytes{0};
    std::mutex lock;
    std::condition_variable ended;
    // Guarded by `lock`; LoadedWith waits on `ended` until it reaches 0.
    int running = 0;
    const HttpClient* client = nullptr;
    std::string url;
    bool download = true;
};

// One round; false when it failed (the cancellation of a transfer in flight included).
bool Transfer(Phase& phase, std::vector<char>& buffer) {
    HttpRequest request;
    request.url = phase.url;
    request.cancel = phase.linked.get_token();
    if (phase.download) {
        // Sending returns once the headers are in, so the body is counted chunk by chunk and a
        // download cut off midway still adds what it had read.
        request.completion = HttpCompletion::HeadersRead;
        const HttpResult result = phase.client->Send(request);
        if (!result.ok()) return false;
        while (true) {
            const HttpRead read = result.response->Read(buffer.data(), buffer.size());
            if (read.error) return false;
            if (read.size == 0) return true;
            phase.bytes += read.size;
        }
    }
    request.method = "POST";
    request.body.assign(kUploadBytes, '\0');
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    const HttpResult result = phase.client->Send(request);
    if (!result.ok()) return false;
    // An upload counts only as a whole, once its request has succeeded; one interrupted at the end
    // of the phase adds nothing.
    phase.bytes += kUploadBytes;
    return true;
}

// A worker's life: transfers follow each other without a gap to keep the line full, until a stop
// is requested.
void Work(const std::shared_ptr<Phase>& phase) {
    std::vector<char> buffer(phase->download ? kDownloadChunk : 0);
    const std::stop_token stop = phase->linked.get_token();
    std::mutex pauseLock;
    std::condition_variable_any pause;
    while (!stop.stop_requested()) {
        if (Transfer(*phase, buffer)) continue;
        if (stop.stop_requested()) break;
        std::unique_lock guard(pauseLock);
        // The predicate is always false, so only the stop request or the 200 ms end this wait.
        // Without the pause, a host that fails at once would be retried in a tight loop.
        pause.wait_for(guard, stop, kRetryPause, [] { return false; });
    }
    // Lowered before `running`, so whoever sees the phase at 0 running workers also finds them
    // gone from the global count.
    --g_liveWorkers;
    {
        std::lock_guard guard(phase->lock);
        --phase->running;
    }
    phase->ended.notify_all();
}

const char* SummaryOf(std::string_view grade) {
    if (grade == "A+" || grade == "A")
        return "Tu router mantiene el ping estable aunque descargues o subas algo: ideal para jugar y hacer llamadas.";
    if (grade == "B")
        return "El ping sube un poco con la conexión cargada. Se nota si alguien descarga mientras juegas.";
    return "El ping se dispara cuando la conexión está ocupada (bufferbloat). Activa SQM / QoS / «Smart Queue» en tu "
           "router o limita la velocidad de descargas mientras juegas.";
}

// The figures stay 0 here; the dash as grade and the set Error tell this apart from a real result.
BufferbloatResult Unfinished(std::string error) {
    BufferbloatResult r;
    r.Grade = "—";
    r.Error = std::move(error);
    return r;
}

LatencyResult RealPing(std::string_view target, int count, int pauseMs, const PingProgress& progress,
                       std::stop_token cancel) {
    return Ping(target, count, pauseMs, progress, cancel);
}

}  // namespace

std::string SpeedTestHost() {
    return Settings::Text("network", "speedtest_host", "speed.cloudflare.com");
}

// Blocks for the ramp-up, the pings and at most the grace period. Throughput covers the whole span
// from the first worker's start, ramp-up included, in both its bytes and its time.
LoadedFigures LoadedWith(const Pinger& ping, std::string_view host, int seconds, bool download, std::stop_token cancel,
                         const HttpClient* client) {
    auto phase = std::make_shared<Phase>();
    phase->client = client ? client : &Api::Http();
    phase->download = download;
    phase->url = "https://" + SpeedTestHost() + std::string(download ? kDownloadPath : kUploadPath);
    // Runs at once when `cancel` was already requested. Declared after `phase`, it is destroyed
    // before it, so the captured reference stays valid.
    std::stop_callback link(cancel, [&phase] { phase->linked.request_stop(); });
    const auto start = std::chrono::steady_clock::now();

    // Set in full before the first thread starts; counting up inside the loop would race with a
    // worker that ends early.
    phase->running = kTransferWorkers;
    for (int i = 0; i < kTransferWorkers; ++i) {
        ++g_liveWorkers;
        // Detached rather than joined, so that a worker stuck in a transfer can't hold the caller
        // past the grace period. Its own copy of the pointer keeps the Phase alive.
        std::thread([phase] { Work(phase); }).detach();
    }

    LoadedFigures figures;
    try {
        {
            std::mutex rampLock;
            std::condition_variable_any ramp;
            std::unique_lock guard(rampLock);
            // A sleep that `cancel` can cut short: nothing notifies this variable. It lets the
            // transfers get going before the first ping.
            ramp.wait_for(guard, cancel, kRampUp, [] { return false; });
        }
        // With `seconds` at 10 this sends 40 pings, about 8 s of pauses plus the answer times.
        figures.Ms = ping(host, 4 * seconds, kLoadedPauseMs, {}, cancel).Avg();
    } catch (...) {
        // The workers are detached and would go on transferring after the exception left, so they
        // are stopped and awaited before it is rethrown.
        phase->linked.request_stop();
        std::unique_lock guard(phase->lock);
        phase->ended.wait_for(guard, kWorkerGrace, [&] { return phase->running == 0; });
        throw;
    }
    // Taken before the workers are awaited; otherwise up to 3 s of grace would lower the
    // throughput.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    phase->linked.request_stop();
    {
        std::unique_lock guard(phase->lock);
        phase->ended.wait_for(guard, kWorkerGrace, [&] { return phase->running == 0; });
    }
    // Bytes to megabits per second: 125,000,000 bytes in 10 s give 100. The floor of 0.1 s keeps a
    // very short phase from dividing by almost nothing.
    figures.Mbps = static_cast<double>(phase->bytes.load()) * 8 / 1'000'000 / std::max(0.1, elapsed);
    return figures;
}

LoadedFigures Loaded(std::string_view host, int seconds, bool download, std::stop_token cancel,
                     const HttpClient* client) {
    return LoadedWith(RealPing, host, seconds, download, cancel, client);
}

// Each bound belongs to the next grade: 4.9 gives "A+", 5 gives "A". A ping that fell under load
// is negative growth and also "A+".
std::string BufferbloatGrade(double addedMs) {
    if (addedMs < 5) return "A+";
    if (addedMs < 30) return "A";
    if (addedMs < 60) return "B";
    if (addedMs < 200) return "C";
    if (addedMs < 400) return "D";
    return "F";
}

// Exceptions from the pings, the phases or the stage callback all end up in Error. The fraction 1
// is reported only when all three stages had answers.
BufferbloatResult BufferbloatWith(const BufferbloatParts& parts, std::string_view host, int seconds,
                                  const StageProgress& stage, std::stop_token cancel) {
    const auto report = [&](std::string_view text, double fraction) {
        if (stage) stage(text, fraction);
    };
    try {
        report("Ping en reposo", 0);
        const std::optional<double> idle = parts.ping(host, 12, 150, {}, cancel).Avg();
        if (!idle) return Unfinished(std::string(kNoIdleAnswer));

        report("Ping con la bajada cargada", 0.25);
        const LoadedFigures down = parts.loaded(host, seconds, true, cancel);
        if (!down.Ms) return Unfinished(std::string(kNoLoadedAnswer));

        report("Ping con la subida cargada", 0.6);
        const LoadedFigures up = parts.loaded(host, seconds, false, cancel);
        if (!up.Ms) return Unfinished(std::string(kNoLoadedAnswer));
        report("Listo", 1);

        BufferbloatResult r;
        // Graded from the unrounded figures. An idle ping of 20 with 48.5 while downloading and 85
        // while uploading grows by 28.5 and 65; the 65 decides, giving "C".
        r.Grade = BufferbloatGrade(std::max(*down.Ms - *idle, *up.Ms - *idle));
        r.Summary = SummaryOf(r.Grade);
        r.IdleMs = RoundHalfEven(*idle, 1);
        r.DownLoadedMs = RoundHalfEven(*down.Ms, 1);
        r.UpLoadedMs = RoundHalfEven(*up.Ms, 1);
        r.DownMbps = RoundHalfEven(down.Mbps, 1);
        r.UpMbps = RoundHalfEven(up.Mbps, 1);
        return r;
    } catch (const std::exception& e) {
        return Unfinished(std::string("No se pudo completar la prueba: ") + e.what());
    } catch (...) {
        return Unfinished("No se pudo completar la prueba: error desconocido");
    }
}

BufferbloatResult Bufferbloat(std::string_view host, int seconds, const StageProgress& stage, std::stop_token cancel,
                              const HttpClient* client) {
    BufferbloatParts parts;
    parts.ping = RealPing;
    // A null client is passed on as it is; LoadedWith then picks the shared one.
    parts.loaded = [client](std::string_view h, int s, bool download, std::stop_token c) {
        return Loaded(h, s, download, c, client);
    };
    return BufferbloatWith(parts, host, seconds, stage, cancel);
}

namespace testing {
int LiveTransferWorkers() {
    return g_liveWorkers.load();
}
}  // namespace testing

}  // namespace kz::Network
