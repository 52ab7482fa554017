#pragma once
// How far the game servers are: pings to measurement anchors in the
// players' countries and to the relays of Valve's games, and the primary
// display's refresh rates (a service of the training page).
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/network/ping.h"
#include "core/platform/display_modes.h"

namespace kz {

class HttpClient;

// One region or relay measurement.
struct PingRow {
    std::string Group;  // the country, or "CS2 · Dota 2"
    std::string Name;   // the city, or the relay's description
    std::optional<double> Avg;
    std::optional<double> Best;
    double Loss = 0;  // per cent; 100 when nothing answered
    std::optional<std::string> Error;

    bool operator==(const PingRow&) const = default;
};

// A row of the country anchor table: the anchors are tried in order.
struct CountryRow {
    std::string Country;
    std::string City;
    std::vector<std::string> Hosts;
    bool operator==(const CountryRow&) const = default;
};

// A relay point of presence: its code, translated description and first relay address.
struct RelayEntry {
    std::string Code;
    std::string Name;
    std::string Address;
    bool operator==(const RelayEntry&) const = default;
};

// The primary display's refresh reading; all 0 when its mode cannot be read.
struct RefreshReading {
    int CurrentHz = 0;
    int HighestHz = 0;  // the highest rate below 1000 Hz offered at the current size
    int Width = 0;
    int Height = 0;
    bool operator==(const RefreshReading&) const = default;
};

namespace GameNetwork {

inline constexpr std::string_view kRelayGroup = "CS2 · Dota 2";
inline constexpr std::string_view kNoAnswer = "Sin respuesta";
inline constexpr std::string_view kRelayFile = "valve_sdr.json";
inline constexpr std::string_view kRelayPath = "/ISteamApps/GetSDRConfig/v1/?appid=730";
// A relay document larger than this counts as a failed fetch.
inline constexpr std::size_t kRelayDocumentLimit = 4u * 1024 * 1024;
inline constexpr int kRelayFetchSeconds = 12;

extern const std::array<std::string_view, 14> PopCodes;

// The 18 rows, Colombia first; the anchors' host names come from the
// "game_network"."anchors" setting (by row key).
std::vector<CountryRow> Countries();

// Pings the row's anchors in order (`count` echoes 150 ms apart) until one answers.
PingRow PingCountry(const CountryRow& row, int count, std::stop_token cancel = {});
PingRow PingCountryWith(const Network::Pinger& ping, const CountryRow& row, int count, std::stop_token cancel);

// The relay API's host (with an optional ":port"): "game_network"."relay_api_host".
std::string RelayApiHost();

// The relays of PopCodes found in the relay configuration, cached for a day
// in LocalDataDir / valve_sdr.json; fetched on `client` (Api::Http() when
// null) on a miss. Blocking (up to 12 s); empty when nothing can be had.
std::vector<RelayEntry> ValveRelays(const HttpClient* client = nullptr);

// The relay entries of a relay configuration document, in PopCodes order.
std::vector<RelayEntry> RelaysOf(const JsonValue& document);

// 5 echoes 150 ms apart to the relay's address.
PingRow PingValve(const RelayEntry& relay, std::stop_token cancel = {});
PingRow PingValveWith(const Network::Pinger& ping, const RelayEntry& relay, std::stop_token cancel);

// A relay description in Spanish ("Sao Paulo (Brazil)" -> "São Paulo (Brasil)").
std::string Translate(std::string_view text);

// The primary display's current rate, the highest rate below 1000 Hz it
// offers at the current size, and that size.
RefreshReading MonitorRefresh();
RefreshReading MonitorRefreshWith(const std::function<std::optional<DisplayModes::Mode>()>& current,
                                  const std::function<std::optional<DisplayModes::Mode>(int index)>& at);

}  // namespace GameNetwork
}  // namespace kz
