/*
 * Measures latency to a fixed list of cities and to Valve's relay servers, and reads the refresh
 * rates of the display. Countries joins the city list with hosts from the settings, and
 * PingCountryWith tries those hosts in turn. ValveRelays obtains the relay document from a cache
 * file or the network, RelaysOf reduces it to one address per location, and PingValveWith pings
 * that address. Both kinds of ping end in a PingRow, and a silent target becomes a row with 100 %
 * loss instead of an error. The functions ending in "With" take their data source as a parameter,
 * and their short forms plug in the real one.
 */
#include "core/network/game_network.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/base/error_types.h"
#include "core/platform/clock.h"
#include "core/platform/file_io.h"
#include "core/platform/http.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"

namespace kz::GameNetwork {
namespace {

struct RowKey {
    std::string_view Key;  // the row's member in the "anchors" setting
    std::string_view Country;
    std::string_view City;
};

// Countries() returns its rows in this order. The declared size must match the entries, because
// missing ones would become rows with empty names.
constexpr std::array<RowKey, 18> kRows{{
    {"bogota", "Colombia", "Bogotá"},
    {"ciudad_de_mexico", "México", "Ciudad de México"},
    {"ciudad_de_panama", "Panamá", "Ciudad de Panamá"},
    {"lima", "Perú", "Lima"},
    {"quito", "Ecuador", "Quito"},
    {"caracas", "Venezuela", "Caracas"},
    {"san_jose", "Costa Rica", "San José"},
    {"ciudad_de_guatemala", "Guatemala", "Ciudad de Guatemala"},
    {"la_vega", "República Dominicana", "La Vega"},
    {"santiago", "Chile", "Santiago"},
    {"buenos_aires", "Argentina", "Buenos Aires"},
    {"sao_paulo", "Brasil", "São Paulo"},
    {"miami", "EE. UU.", "Miami"},
    {"dallas", "EE. UU.", "Dallas"},
    {"nueva_york", "EE. UU.", "Nueva York"},
    {"los_angeles", "EE. UU.", "Los Ángeles"},
    {"toronto", "Canadá", "Toronto"},
    {"madrid", "España", "Madrid"},
}};

// Translate applies these in order, each to the result of the one before. The first text of a pair
// must not be empty: its search would match without moving forward and never end. A declared size
// larger than the list would add such a pair.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTranslations{{
    {"(Peru)", "(Perú)"},
    {"(Brazil)", "(Brasil)"},
    {"Sao Paulo", "São Paulo"},
    {"(Spain)", "(España)"},
    {"(Germany)", "(Alemania)"},
    {"(Netherlands)", "(Países Bajos)"},
    {"(England)", "(Inglaterra)"},
    {"(Georgia)", "(EE. UU.)"},
    {"(Texas)", "(EE. UU.)"},
    {"(Virginia)", "(EE. UU.)"},
    {"(Illinois)", "(EE. UU.)"},
    {"(California)", "(EE. UU.)"},
    {"(Washington)", "(EE. UU.)"},
    {"London", "Londres"},
}};

LatencyResult RealPing(std::string_view target, int count, int pauseMs, const Network::PingProgress& progress,
                       std::stop_token cancel) {
    return Network::Ping(target, count, pauseMs, progress, cancel);
}

// The average and minimum stay empty, so a silent target can't be mistaken for one with a latency
// of 0.
PingRow Unanswered(std::string group, std::string name) {
    return PingRow{std::move(group), std::move(name), std::nullopt, std::nullopt, 100, std::string(kNoAnswer)};
}

// A host that is not a host name or address (the relay document comes from
// the network) is as unreachable as one that never answers.
LatencyResult PingOrNothing(const Network::Pinger& ping, std::string_view host, int count, std::stop_token cancel) {
    try {
        return ping(host, count, 150, {}, cancel);
    } catch (const ArgumentException&) {
        // Built as `count` pings without a single time, so callers see Received() at 0 and need no
        // separate error path. Other exceptions still pass through.
        return LatencyResult(std::string(host), count, {});
    }
}

std::filesystem::path RelayCachePath() {
    return Paths::LocalDataDir() / kRelayFile;
}

// The cached document when the file was written less than a day ago and
// parses; a broken file counts as missing.
std::optional<JsonValue> FreshCache() {
    const std::filesystem::path path = RelayCachePath();
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    // The usual case on a first run: no file yet, so the document is fetched.
    if (ec) return std::nullopt;
    // File times have a clock and epoch of their own; they must be turned into system time before
    // they can be subtracted from Clock::Now().
    const auto writtenWall =
        std::chrono::time_point_cast<Clock::WallTime::duration>(std::chrono::file_clock::to_sys(written));
    // Exactly 24 hours already counts as stale.
    if (Clock::Now() - writtenWall >= std::chrono::hours(24)) return std::nullopt;
    const FileIo::ReadResult read = FileIo::ReadWhole(path);
    if (read.status != FileIo::ReadStatus::Ok) return std::nullopt;
    return JsonFile::Parse(read.bytes);
}

struct Fetched {
    std::string text;
    std::string errorName;  // "" on success
};

// Gives either the full text or an error name, never a partial text: each failure returns with
// `text` empty.
Fetched Fetch(const HttpClient& client) {
    HttpRequest request;
    request.url = "https://" + RelayApiHost() + std::string(kRelayPath);
    // Returning at the headers leaves the body to the loop below, which can then stop a document
    // that is too large while it arrives.
    request.completion = HttpCompletion::HeadersRead;
    request.cancelAfter = std::chrono::seconds(kRelayFetchSeconds);
    const HttpResult result = client.Send(request);
    if (!result.ok()) return {"", HttpErrorName(result.error.kind)};
    // A request can succeed as a transfer and still bring an error status, whose body must not be
    // taken for the document.
    if (!result.response->IsSuccess()) return {"", HttpErrorName(HttpErrorKind::Protocol)};
    Fetched fetched;
    char buffer[65'536];
    while (true) {
        const HttpRead read = result.response->Read(buffer, sizeof buffer);
        if (read.error) return {"", HttpErrorName(read.error.kind)};
        if (read.size == 0) break;
        // Checked before appending, so the text never grows past the limit; a document of exactly
        // that size is accepted.
        if (fetched.text.size() + read.size > kRelayDocumentLimit) return {"", HttpErrorName(HttpErrorKind::TooLarge)};
        fetched.text.append(buffer, read.size);
    }
    return fetched;
}

// Writes the raw text beside the cache under a name of its own, then moves
// it over the cache in one step.
bool WriteCache(std::string_view text) {
    const std::filesystem::path path = RelayCachePath();
    std::error_code ec;
    // An error here is not checked, since writing the temporary file would then fail and be
    // handled below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::random_device random;
    // The random part keeps two writers from sharing a temporary file. Being in the cache's own
    // folder, it can take the cache's place by a move, and a reader doesn't meet a half-written
    // document.
    const std::filesystem::path temporary =
        path.parent_path() / (std::string(kRelayFile) + "." + std::to_string(random()) + ".tmp");
    if (FileIo::WriteWhole(temporary, text) && FileIo::MoveReplace(temporary, path)) return true;
    // Reached when the write or the move failed; the leftover is removed and an error in doing so
    // is ignored.
    std::filesystem::remove(temporary, ec);
    return false;
}

void LogUnavailable(std::string_view kind) {
    Log::Write("Servidores de Valve no disponibles: " + std::string(kind));
}

}  // namespace

// Acts as a filter and an order: RelaysOf looks up just these codes, so other locations in the
// document are ignored.
const std::array<std::string_view, 14> PopCodes{"lim", "scl", "gru", "eze", "atl", "dfw", "iad",
                                                "ord", "lax", "sea", "mad", "fra", "ams", "lhr"};

// Returns a row for each city even when the settings have no hosts for it; PingCountryWith then
// reports that row as unanswered. Entries that are empty or not strings are left out.
std::vector<CountryRow> Countries() {
    const JsonValue settings = Settings::Document();
    // Points into `settings`, which therefore has to stay in scope until the rows are built.
    const JsonValue* anchors = nullptr;
    auto section = settings.find("game_network");
    if (section != settings.end() && section->is_object()) {
        auto it = section->find("anchors");
        if (it != section->end() && it->is_object()) anchors = &*it;
    }
    std::vector<CountryRow> rows;
    for (const RowKey& key : kRows) {
        CountryRow row{std::string(key.Country), std::string(key.City), {}};
        if (anchors) {
            auto hosts = anchors->find(std::string(key.Key));
            if (hosts != anchors->end() && hosts->is_array())
                for (const JsonValue& h : *hosts)
                    if (h.is_string() && !h.get<std::string>().empty()) row.Hosts.push_back(h.get<std::string>());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The hosts are alternatives in order of preference. The first with at least one answer supplies
// all the figures, so a row never mixes hosts, and later ones are not pinged.
PingRow PingCountryWith(const Network::Pinger& ping, const CountryRow& row, int count, std::stop_token cancel) {
    for (const std::string& host : row.Hosts) {
        // A cancellation between hosts ends in an unanswered row, the same as when none of them
        // replied.
        if (cancel.stop_requested()) break;
        const LatencyResult r = PingOrNothing(ping, host, count, cancel);
        if (r.Received() > 0) return PingRow{row.Country, row.City, r.Avg(), r.Min(), r.Loss(), std::nullopt};
    }
    return Unanswered(row.Country, row.City);
}

PingRow PingCountry(const CountryRow& row, int count, std::stop_token cancel) {
    return PingCountryWith(RealPing, row, count, cancel);
}

std::string RelayApiHost() {
    return Settings::Text("game_network", "relay_api_host", "api.steampowered.com");
}

// Tolerates a document of any shape: a part that is missing or of the wrong type is skipped, and
// at worst the list is empty.
std::vector<RelayEntry> RelaysOf(const JsonValue& document) {
    std::vector<RelayEntry> relays;
    if (!document.is_object()) return relays;
    auto pops = document.find("pops");
    if (pops == document.end() || !pops->is_object()) return relays;
    for (std::string_view code : PopCodes) {
        auto pop = pops->find(std::string(code));
        if (pop == pops->end() || !pop->is_object()) continue;
        std::string address;
        auto list = pop->find("relays");
        if (list != pop->end() && list->is_array()) {
            for (const JsonValue& relay : *list) {
                const std::string ipv4 = Json::Str(relay, "ipv4");
                // The first relay with an address speaks for the whole location.
                if (!ipv4.empty()) {
                    address = ipv4;
                    break;
                }
            }
        }
        if (address.empty()) continue;
        auto desc = pop->find("desc");
        // The code itself serves as the name when the location has no description.
        const std::string name = desc != pop->end() && desc->is_string() ? desc->get<std::string>() : std::string(code);
        relays.push_back(RelayEntry{std::string(code), Translate(name), address});
    }
    return relays;
}

// Asks the network only when the cache is missing, a day old or unreadable. If the fetch fails the
// list is empty; a stale file is not used in its place.
std::vector<RelayEntry> ValveRelays(const HttpClient* client) {
    std::optional<JsonValue> document = FreshCache();
    if (!document) {
        const Fetched fetched = Fetch(client ? *client : Api::Http());
        // The order of these branches matters: the text is parsed before it is written, so a reply
        // that is not JSON never replaces the cache file.
        if (!fetched.errorName.empty()) {
            LogUnavailable(fetched.errorName);
        } else if (!(document = JsonFile::Parse(fetched.text))) {
            LogUnavailable("JsonException");
        } else if (!WriteCache(fetched.text)) {
            LogUnavailable("IOException");  // the document fetched is still used
        }
    }
    if (!document) return {};
    return RelaysOf(*document);
}

PingRow PingValveWith(const Network::Pinger& ping, const RelayEntry& relay, std::stop_token cancel) {
    const LatencyResult r = PingOrNothing(ping, relay.Address, 5, cancel);
    if (r.Received() == 0) return Unanswered(std::string(kRelayGroup), relay.Name);
    return PingRow{std::string(kRelayGroup), relay.Name, r.Avg(), r.Min(), r.Loss(), std::nullopt};
}

PingRow PingValve(const RelayEntry& relay, std::stop_token cancel) {
    return PingValveWith(RealPing, relay, cancel);
}

// Replaces every occurrence, not just the first. "London (England)" first becomes "London
// (Inglaterra)" and then, by the last pair, "Londres (Inglaterra)".
std::string Translate(std::string_view text) {
    std::string out(text);
    for (const auto& [from, to] : kTranslations) {
        std::string next;
        std::size_t at = 0;
        // `at` moves past each match in the old text while the result grows in `next`, so a
        // replacement is not searched again by the same pair.
        for (std::size_t hit; (hit = out.find(from, at)) != std::string::npos; at = hit + from.size()) {
            next.append(out, at, hit - at);
            next.append(to);
        }
        next.append(out, at, std::string::npos);
        out = std::move(next);
    }
    return out;
}

// Finds the highest refresh rate offered at the current resolution. With 1920×1080 at 60 Hz in
// use, a 1920×1080 mode at 144 Hz counts and a 2560×1440 one at 165 Hz does not, so the result is
// 60 and 144.
RefreshReading MonitorRefreshWith(const std::function<std::optional<DisplayModes::Mode>()>& current,
                                  const std::function<std::optional<DisplayModes::Mode>(int index)>& at) {
    const std::optional<DisplayModes::Mode> now = current();
    if (!now) return {};
    // Starting from the current rate means the highest is never below it, even when no mode is
    // listed.
    int highest = now->RefreshHz;
    // The list normally ends at the first index without a mode; the cap of 500 ends the loop for a
    // source that never runs out.
    for (int i = 0; i < 500; ++i) {
        const std::optional<DisplayModes::Mode> mode = at(i);
        if (!mode) break;
        if (mode->Width == now->Width && mode->Height == now->Height && mode->RefreshHz > highest &&
            mode->RefreshHz < 1000)
            highest = mode->RefreshHz;
    }
    return RefreshReading{now->RefreshHz, highest, now->Width, now->Height};
}

RefreshReading MonitorRefresh() {
    return MonitorRefreshWith([] { return DisplayModes::Current(); }, [](int i) { return DisplayModes::At(i); });
}

}  // namespace kz::GameNetwork
