#pragma once
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/network/adapters.h"
#include "core/network/audit.h"
#include "core/network/bufferbloat.h"
#include "core/network/dns.h"
#include "core/network/game_network.h"
#include "core/network/ping.h"
#include "core/network/region_reach.h"
#include "core/network/stability.h"
#include "ui/page.h"

class QComboBox;
class QVBoxLayout;

namespace kz::ui {

class Btn;
class LiveChart;
class Progress;
class TextBlock;

// The network services the page runs, each on a worker. Members left empty
// are the real services (tests put fakes in).
struct NetworkServices {
    std::function<LatencyResult(const std::string& host, int count, int pauseMs, const Network::PingProgress&)> ping;
    std::function<std::vector<JsonValue>(const std::string& key, int n)> history;
    std::function<void(const std::string& key, const std::string& host, const LatencyResult&)> record;
    std::function<StabilityResult(const std::string& host, int seconds, const Network::StabilityProgress&,
                                  std::stop_token)>
        stability;
    std::function<BufferbloatResult(const std::string& host, int seconds, const Network::StageProgress&)> bufferbloat;
    std::function<Network::DnsServers()> currentDns;
    std::function<std::vector<DnsResult>(int rounds)> dnsBenchmark;
    std::function<std::vector<AuditItem>()> audit;
    std::function<std::vector<AuditItem>()> diagnose;
    std::function<std::vector<CountryRow>()> countries;
    std::function<PingRow(const CountryRow&, int count, std::stop_token)> pingCountry;
    std::function<std::vector<RelayEntry>()> valveRelays;
    std::function<PingRow(const RelayEntry&, std::stop_token)> pingValve;
    std::function<std::vector<CloudRegion>()> regions;
    std::function<RegionPing(const CloudRegion&, int count, std::stop_token)> measureRegion;
    std::function<std::vector<AdapterInfo>()> adapters;
    std::function<std::vector<AdapterProperty>(const std::string& adapter)> properties;
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& adapter)> changedProperties;
    std::function<std::optional<std::string>(const std::string& adapter, const AdapterProperty&,
                                             const std::string& value)>
        setProperty;
    std::function<std::optional<std::string>(const std::string& adapter)> restoreDefaults;
    // The address the bufferbloat test pings.
    std::function<std::string()> bloatHost;

    // The empty members filled with the real services.
    NetworkServices Completed() const;
};

// What the network page needs from the main window.
struct NetworkHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // (title, body, ok label, danger, cancel label, detail lines): true when confirmed.
    std::function<QFuture<bool>(const QString&, const QString&, const QString&, bool, const QString&,
                                const QStringList&)>
        confirm;
    // (reason, action): runs the action in an elevated program, else offers the restart.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    // The window's action runner ("dns:{id}", "netreset").
    std::function<void(const QString& action)> runAction;
    NetworkServices services;
};

// "Red y ping": latency per packet, stability, bufferbloat, the fastest
// DNS, reach of countries and game servers, the audit and diagnosis, and
// the adapter's advanced settings.
class NetworkPage : public Page {
public:
    explicit NetworkPage(NetworkHost host = {});
    ~NetworkPage() override;

    QString Key() const override { return QStringLiteral("network"); }
    QString Title() const override { return QStringLiteral("Red y ping"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("wifi"); }
    // Cancels every reach run still going.
    void OnHide() override;

    // The host of the target chosen in the ping card.
    std::string Host() const;

    void Ping();
    void Stability();
    void Bufferbloat();
    void Dns();
    void Audit();
    void Diagnose();
    void Countries();
    void Games();
    void LoadAdapter();
    void Profile(const Network::NamedValues& profile);
    void RestoreAdapter();

    // A reach result tile: the tile with its value and detail texts.
    struct ReachTile {
        QWidget* tile = nullptr;
        TextBlock* value = nullptr;
        TextBlock* detail = nullptr;
    };
    static ReachTile Row(const QString& name);
    static void Paint(const PingRow& row, TextBlock* value, TextBlock* detail);

    // Works finished since the page was made, per card (tests wait on them).
    struct Ends {
        int ping = 0, stability = 0, bloat = 0, currentDns = 0, dns = 0, audit = 0, countries = 0, games = 0,
            adapter = 0, changes = 0;
    };
    const Ends& Finished() const { return ends_; }

protected:
    QWidget* Build() override;

private:
    QWidget* Header(const QString& title, const QString& text, QWidget* right, TextBlock** paragraph = nullptr,
                    double textSize = 12);
    QWidget* PingCard();
    QWidget* StabilityCard();
    QWidget* BloatCard();
    QWidget* DnsCard();
    QWidget* CountriesCard();
    QWidget* GamesCard();
    QWidget* AuditCard();
    QWidget* AdapterCard();
    void ReadCurrentDns();
    std::shared_ptr<std::stop_source> StartReach(bool cancelCurrent);
    void EndReach(const std::shared_ptr<std::stop_source>& source);
    void MeasureGames(const std::vector<RelayEntry>& relays, std::shared_ptr<std::stop_source> source);
    void FillAdapter(const std::optional<AdapterInfo>& adapter, const std::vector<AdapterProperty>& properties,
                     const std::vector<std::pair<std::string, std::string>>& originals);
    void Pick(const AdapterProperty& property, QComboBox* combo, const QString& value);

    NetworkHost host_;
    NetworkServices services_;
    std::unique_ptr<QObject> context_;
    Ends ends_;

    // Made with the page, before any view.
    QPointer<LiveChart> pingChart_;
    QPointer<QWidget> bloatPanel_, dnsPanel_, auditPanel_, adapterPanel_;
    QPointer<Progress> pageProgress_;
    // Set while the view is built.
    QPointer<QComboBox> targetCombo_;
    std::array<QPointer<TextBlock>, 4> pingStats_;
    QPointer<TextBlock> pingNote_, currentDnsText_;
    QPointer<Progress> stabilityStrip_;
    QPointer<LiveChart> stabilityChart_;
    QPointer<QWidget> stabilityResults_;
    QPointer<Btn> stabilityButton_, bloatButton_, countriesButton_, gamesButton_;
    QPointer<TextBlock> countriesText_, gamesText_;
    QPointer<QWidget> countriesGrid_, gamesColumn_;

    // The reach runs' cancellation: the current one, and every run not ended.
    std::shared_ptr<std::stop_source> pageCancel_;
    std::vector<std::shared_ptr<std::stop_source>> reachRuns_;

    // The adapter of the last loading and its properties.
    std::optional<AdapterInfo> adapter_;
    std::vector<AdapterProperty> properties_;
};

}  // namespace kz::ui
