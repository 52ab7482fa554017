#pragma once
// The bufferbloat test: how much the ping to a host grows while the line is
// saturated by downloads and then uploads from a speed-test service, graded
// from "A+" to "F".
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/network/stability.h"

namespace kz {

class HttpClient;

struct BufferbloatResult {
    double IdleMs = 0;
    double DownLoadedMs = 0;
    double UpLoadedMs = 0;
    double DownMbps = 0;
    double UpMbps = 0;
    std::string Grade;  // "A+" … "F", or "—" when the test did not complete
    std::string Summary;
    std::optional<std::string> Error;

    bool operator==(const BufferbloatResult&) const = default;
};

namespace Network {

inline constexpr int kTransferWorkers = 4;
inline constexpr std::size_t kDownloadChunk = 65'536;
inline constexpr std::size_t kUploadBytes = 4'194'304;
inline constexpr std::string_view kDownloadPath = "/__down?bytes=50000000";
inline constexpr std::string_view kUploadPath = "/__up";
inline constexpr std::string_view kNoIdleAnswer = "No hay respuesta al ping; revisa la conexión.";
inline constexpr std::string_view kNoLoadedAnswer =
    "Sin respuesta al ping con la conexión cargada; no se pudo calificar.";

// The speed-test service's host (with an optional ":port"): the
// "network"."speedtest_host" setting.
std::string SpeedTestHost();

// One loaded phase: the average ping (none when no echo answered) and the
// throughput, neither rounded.
struct LoadedFigures {
    std::optional<double> Ms;
    double Mbps = 0;
};

// Four transfer workers stream downloads (or post uploads) on `client`
// (Api::Http() when null; it must outlive the call by 3 s) while `host` is
// pinged 4 × seconds times 200 ms apart after a 1.5 s ramp-up. Blocking.
LoadedFigures Loaded(std::string_view host, int seconds, bool download, std::stop_token cancel = {},
                     const HttpClient* client = nullptr);
LoadedFigures LoadedWith(const Pinger& ping, std::string_view host, int seconds, bool download, std::stop_token cancel,
                         const HttpClient* client);

// Called on the calling thread with the stage's Spanish name and how far the test is (0 to 1).
using StageProgress = std::function<void(std::string_view text, double fraction)>;

// The whole test; never fails (errors become `Error`).
BufferbloatResult Bufferbloat(std::string_view host, int seconds, const StageProgress& stage = {},
                              std::stop_token cancel = {}, const HttpClient* client = nullptr);

// The rules of Bufferbloat over injected pings and loaded phases (tests).
struct BufferbloatParts {
    Pinger ping;
    std::function<LoadedFigures(std::string_view host, int seconds, bool download, std::stop_token cancel)> loaded;
};
BufferbloatResult BufferbloatWith(const BufferbloatParts& parts, std::string_view host, int seconds,
                                  const StageProgress& stage, std::stop_token cancel);

// The grade of the larger ping growth of the two phases, in ms.
std::string BufferbloatGrade(double addedMs);

namespace testing {
// Transfer workers still running, of every loaded phase so far.
int LiveTransferWorkers();
}  // namespace testing

}  // namespace Network
}  // namespace kz
