/*
 * Turns finished measurement results into the Spanish texts, status words and colours of the
 * network page. Nothing here measures or stores anything: a caller passes in a result and gets
 * back a value, so the functions can be called in any order. Numbers go through the current
 * culture, with a fixed pattern or in their shortest form, which keeps the decimal mark the same
 * across the page. Measurements that may be absent arrive as optionals, and the text functions
 * replace an absent main figure with words, a dash or an empty string.
 */
#include "ui/pages/network/network_rules.h"

#include <algorithm>

#include "core/platform/culture.h"
#include "ui/theme.h"

namespace kz::ui::NetworkRules {
namespace {

// The size is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Fmt(double value, std::string_view pattern) {
    return Q(Culture::Current().Format(value, pattern));
}

// A figure as the result holds it (the services round them already).
QString Plain(double value) {
    return Q(Culture::Current().Shortest(value));
}

// compare cuts the count down to the text's length, so a text shorter than the prefix, even an
// empty one, is simply unequal and nothing throws.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// A missing average is spelled out in words, while a missing jitter or minimum leaves a dash. Loss
// is not optional and so is shown even when no reply came.
std::array<QString, 4> PingTiles(const LatencyResult& r) {
    const QString dash = QStringLiteral("—");
    std::array<QString, 4> tiles;
    tiles[0] = r.Avg() ? Fmt(*r.Avg(), "0.0") + QStringLiteral(" ms") : QStringLiteral("Sin respuesta");
    tiles[1] = r.Jitter() ? Fmt(*r.Jitter(), "0.0") + QStringLiteral(" ms") : dash;
    tiles[2] = Fmt(r.Loss(), "0.#") + QStringLiteral(" %");
    // The minimum alone decides whether this tile has figures. Once it is there, a missing maximum
    // or p95 is written as 0 instead of reading an empty optional.
    tiles[3] = r.Min() ? Fmt(*r.Min(), "0") + QStringLiteral(" / ") + Fmt(r.Max().value_or(0), "0") +
                             QStringLiteral(" / ") + Fmt(r.P95().value_or(0), "0")
                       : dash;
    return tiles;
}

QString PingNote(const std::optional<JsonValue>& previous) {
    if (!previous)
        return QStringLiteral("Primera medición de este destino. Repite después de cambiar algo para comparar.");
    // The patterns are those of PingTiles, so the old and new figures can be compared digit by
    // digit. The keys have to match the ones under which the entry was stored.
    return QStringLiteral("Medición anterior: ") + Fmt(Json::Num(*previous, "avg", 0), "0.0") +
           QStringLiteral(" ms · jitter ") + Fmt(Json::Num(*previous, "jitter", 0), "0.0") +
           QStringLiteral(" ms · pérdida ") + Fmt(Json::Num(*previous, "loss", 0), "0.#") + QStringLiteral(" %");
}

QString StabilityDetail(const StabilityResult& r) {
    if (!r.Avg) return {};
    return QString::number(r.Received) + QStringLiteral(" de ") + QString::number(r.Sent) +
           QStringLiteral(" respuestas · media ") + Plain(*r.Avg) + QStringLiteral(" ms · mediana ") +
           Plain(r.Median.value_or(0)) + QStringLiteral(" ms · variación (jitter) ") + Plain(r.Jitter.value_or(0)) +
           QStringLiteral(" ms · ") + QString::number(r.Spikes) + QStringLiteral(" picos · pérdida ") + Plain(r.Loss) +
           QStringLiteral(" % · racha más larga sin respuesta: ") + QString::number(r.LongestLoss);
}

std::array<QString, 3> BloatLines(const BufferbloatResult& r) {
    // Pads each label to 14 characters so that the figures start in the same column in a
    // fixed-width font: "Reposo" gets 8 blanks and "Con bajada" gets 4. A label longer than 14
    // would be kept whole and push its figures to the right.
    auto label = [](const char* text) { return QString::fromUtf8(text).leftJustified(14, QLatin1Char(' ')); };
    return {label("Reposo") + Fmt(r.IdleMs, "0.0") + QStringLiteral(" ms"),
            label("Con bajada") + Fmt(r.DownLoadedMs, "0.0") + QStringLiteral(" ms  (") + Fmt(r.DownMbps, "0") +
                QStringLiteral(" Mbps)"),
            label("Con subida") + Fmt(r.UpLoadedMs, "0.0") + QStringLiteral(" ms  (") + Fmt(r.UpMbps, "0") +
                QStringLiteral(" Mbps)")};
}

// The match is exact, so a grade that is empty or not listed here ends up red.
QColor GradeColor(const std::string& grade) {
    if (grade == "A+" || grade == "A") return Th::Good;
    if (grade == "B") return Th::Warn;
    return Th::Bad;
}

// Addresses are compared as text, not parsed. A provider's other addresses, such as its IPv6 ones,
// therefore come back bare until they are added here.
QString DnsName(const std::string& a) {
    const QString address = Q(a);
    auto named = [&address](const char* provider) {
        return QString::fromLatin1(provider) + QStringLiteral(" (") + address + QLatin1Char(')');
    };
    if (a == "1.1.1.1" || a == "1.0.0.1") return named("Cloudflare");
    if (a == "8.8.8.8" || a == "8.8.4.4") return named("Google");
    if (a == "9.9.9.9" || a == "149.112.112.112") return named("Quad9");
    if (a == "94.140.14.14" || a == "94.140.15.15") return named("AdGuard");
    if (a == "208.67.222.222" || a == "208.67.220.220") return named("OpenDNS");
    // Only the prefix is looked at: a public 172. address is named so too.
    if (StartsWith(a, "192.168.") || StartsWith(a, "10.") || StartsWith(a, "172.")) return named("tu router");
    return address;
}

QString CurrentDnsLine(const Network::DnsServers& servers) {
    if (servers.empty()) return kCurrentDnsUnread;
    QStringList entries;
    for (const auto& [adapter, addresses] : servers) {
        QStringList names;
        for (const std::string& address : addresses) names << DnsName(address);
        entries << Q(adapter) + QStringLiteral(": ") +
                       (names.isEmpty() ? QStringLiteral("automático") : names.join(QStringLiteral(", ")));
    }
    return QStringLiteral("Tu DNS ahora: ") + entries.join(QStringLiteral(" · "));
}

// No medians are compared, so the order of the results decides. With 20 ms at index 0 and 12 ms at
// index 1, both reliable, the answer is 0. A reliability of exactly 90 is enough.
std::optional<std::size_t> BestDns(const std::vector<DnsResult>& results) {
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].Median() && results[i].Reliability() >= 90) return i;
    return std::nullopt;
}

// "auto" is settled before the provider table is searched, because its label shows the server in
// use. An id that the table lacks is shown as it stands.
QString DnsLabel(const DnsResult& r) {
    if (r.Provider() == "auto") return QStringLiteral("Tu DNS actual (") + Q(r.Server()) + QLatin1Char(')');
    for (const Network::DnsProvider& p : Network::DnsProviders)
        if (p.Id == r.Provider()) return Q(p.Label);
    return Q(r.Provider());
}

QString DnsFigures(const DnsResult& r) {
    if (!r.Median()) return QStringLiteral("sin respuesta");
    return Fmt(*r.Median(), "0.0") + QStringLiteral(" ms · ") + Fmt(r.Reliability(), "0") + QLatin1Char('%');
}

QString ReachValue(const PingRow& row) {
    return row.Avg ? Fmt(*row.Avg, "0") + QStringLiteral(" ms") : QStringLiteral("sin respuesta");
}

// The limits belong to the worse level: 59.9 is "ok", 60 is "warn" and 120 is "bad". The unrounded
// average is tested, not the whole number that ReachValue shows.
QString ReachLevel(const PingRow& row) {
    if (!row.Avg) return {};
    if (*row.Avg < 60) return QStringLiteral("ok");
    if (*row.Avg < 120) return QStringLiteral("warn");
    return QStringLiteral("bad");
}

// Without an average the row's error, if it has one, takes the place of the figures. A missing
// best time falls back to the average, and loss is mentioned only above zero.
QString ReachDetail(const PingRow& row) {
    if (!row.Avg) return row.Error ? Q(*row.Error) : QString();
    QString text = QStringLiteral("mejor ") + Fmt(row.Best.value_or(*row.Avg), "0") + QStringLiteral(" ms");
    if (row.Loss > 0) text += QStringLiteral(" · pérdida ") + Fmt(row.Loss, "0") + QStringLiteral(" %");
    return text;
}

// The values are matched to the fields by position, so reordering PingRow would break this. The
// region's median fills the average's place, which lets the Reach functions judge both kinds of
// row, and the zero loss keeps ReachDetail from adding a loss text.
PingRow RegionRow(const RegionPing& region) {
    return PingRow{"AWS", region.Name, region.Median, region.Best, 0, region.Error};
}

QString CountrySummary(const std::vector<PingRow>& rows) {
    std::vector<const PingRow*> answered;
    for (const PingRow& row : rows)
        if (row.Avg) answered.push_back(&row);
    if (answered.empty()) return QStringLiteral("Ningún país respondió. Comprueba tu conexión.");
    // Only rows with an average were collected, so the comparison can read it unchecked. Being
    // stable, the sort keeps the input order among equal averages. Answers of 31, 18, 45 and 90 ms
    // name the countries at 18, 31 and 45.
    std::stable_sort(answered.begin(), answered.end(),
                     [](const PingRow* a, const PingRow* b) { return *a->Avg < *b->Avg; });
    QStringList best;
    for (std::size_t i = 0; i < answered.size() && i < 3; ++i)
        best << Q(answered[i]->Group) + QStringLiteral(" (") + Fmt(*answered[i]->Avg, "0") + QStringLiteral(" ms)");
    return QStringLiteral("Más cerca: ") + best.join(QStringLiteral(", ")) +
           QStringLiteral(". Los servidores de juego de esos países te darán menos ping.");
}

// Two separate searches for the lowest time, skipping entries without an answer. The strict
// comparison keeps the first of equals. If one search finds nothing its sentence is left out, and
// if both do only the closing advice remains.
QString GamesSummary(const std::vector<PingRow>& relays, const std::vector<RegionPing>& regions) {
    const PingRow* relay = nullptr;
    for (const PingRow& row : relays)
        if (row.Avg && (!relay || *row.Avg < *relay->Avg)) relay = &row;
    const RegionPing* region = nullptr;
    for (const RegionPing& r : regions)
        if (r.Median && (!region || *r.Median < *region->Median)) region = &r;
    QString text;
    if (relay)
        text += QStringLiteral("En CS2/Dota 2 tu mejor servidor es ") + Q(relay->Name) + QStringLiteral(" (") +
                Fmt(*relay->Avg, "0") + QStringLiteral(" ms). ");
    if (region)
        text += QStringLiteral("En Fortnite/Apex/PUBG, la región ") + Q(region->Name) + QStringLiteral(" (") +
                Fmt(*region->Median, "0") + QStringLiteral(" ms). ");
    return text + QStringLiteral("Elige esa región en el juego cuando te deje.");
}

QString AdapterLine(const std::string& description, const std::string& linkSpeed, bool wireless) {
    QString line = Q(description) + QStringLiteral(" · ") + Q(linkSpeed);
    if (wireless) line += QStringLiteral(" · Wi-Fi");
    return line;
}

// The first occurrence fixes a message's place: "a", "b", "a" gives "a b". Each message is looked
// up in the whole list so far, which suits short lists.
QString DistinctMessages(const std::vector<std::string>& messages) {
    QStringList distinct;
    for (const std::string& m : messages)
        if (!distinct.contains(Q(m))) distinct << Q(m);
    return distinct.join(QLatin1Char(' '));
}

}  // namespace kz::ui::NetworkRules
