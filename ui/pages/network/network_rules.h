#pragma once
// The network page's texts and colours worked out from the services'
// results: plain functions, so that the rules are tested without widgets.
#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/network/bufferbloat.h"
#include "core/network/dns.h"
#include "core/network/game_network.h"
#include "core/network/ping.h"
#include "core/network/region_reach.h"
#include "core/network/stability.h"

namespace kz::ui::NetworkRules {

// The ping card's four tiles: average, jitter, loss, min / max / p95.
std::array<QString, 4> PingTiles(const LatencyResult& result);
// The line under the tiles: the figures of the target's earlier entry, or
// the first-measurement hint without one.
QString PingNote(const std::optional<JsonValue>& previous);

// The stability result row's detail; empty without an average.
QString StabilityDetail(const StabilityResult& result);

// The three aligned lines of a bufferbloat result.
std::array<QString, 3> BloatLines(const BufferbloatResult& result);
// The grade's colour: green for "A+" and "A", amber for "B", red otherwise.
QColor GradeColor(const std::string& grade);

// A DNS server address named after its provider, "tu router (...)" for a
// private prefix, else the address itself.
QString DnsName(const std::string& address);
// "Tu DNS ahora: ..." for the adapters' servers; the failure text for none.
QString CurrentDnsLine(const Network::DnsServers& servers);
inline const QString kCurrentDnsUnread = QStringLiteral("No se pudo leer tu DNS actual.");
// The index of the first result with a median and at least 90 % reliability.
std::optional<std::size_t> BestDns(const std::vector<DnsResult>& results);
// A result line's label and its figures.
QString DnsLabel(const DnsResult& result);
QString DnsFigures(const DnsResult& result);

// A reach tile's value text and status word ("" muted, "ok", "warn", "bad").
QString ReachValue(const PingRow& row);
QString ReachLevel(const PingRow& row);
QString ReachDetail(const PingRow& row);
// A cloud region's measurement as a row of group "AWS".
PingRow RegionRow(const RegionPing& region);

// The country card's paragraph after a run.
QString CountrySummary(const std::vector<PingRow>& rows);
// The game-server card's paragraph after a run.
QString GamesSummary(const std::vector<PingRow>& relays, const std::vector<RegionPing>& regions);

// "{Description} · {LinkSpeed}", with " · Wi-Fi" for a wireless adapter.
QString AdapterLine(const std::string& description, const std::string& linkSpeed, bool wireless);
// The warn toast of a profile: the distinct messages, in order, joined by a blank.
QString DistinctMessages(const std::vector<std::string>& messages);

}  // namespace kz::ui::NetworkRules
