// The network page's reach cards: countries and game servers measured a few
// at a time, each tile painted as its measurement ends.
#include <QLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "ui/border.h"
#include "ui/btn.h"
#include "ui/pages/network/network_page.h"
#include "ui/pages/network/network_rules.h"
#include "ui/panels.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Core strings are UTF-8. The size is passed explicitly because a string_view need not end in a
// null byte.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs `work` for every index 0..count-1, at most `limit` at a time; the
// first error is thrown again once every started work ended.
void Bounded(std::size_t count, int limit, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next = 0;
    std::mutex mutex;
    std::exception_ptr error;
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker, and a slow item holds up
        // only the worker that took it.
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!error) error = std::current_exception();
            }
        }
    };
    std::vector<std::jthread> threads;
    // A limit below 1 counts as 1, and there are never more workers than items. For 10 items and a
    // limit of 4, n is 4: three threads plus the caller.
    const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, limit)));
    for (std::size_t i = 1; i < n; ++i) threads.emplace_back(worker);
    worker();
    // Destroying the jthreads joins them. This must come before error is read without the lock,
    // and before the locals the workers hold by reference go away.
    threads.clear();
    if (error) std::rethrow_exception(error);
}

// The grid becomes the layout of the returned widget, which is why callers add tiles through
// layout(). The widget has no parent yet; the caller has to place it in a layout. Three cells of
// 240 with two gaps of 8 take 736 in width.
QWidget* ReachGrid(const char* name) {
    auto* host = new QWidget;
    host->setObjectName(QString::fromLatin1(name));
    auto* grid = new AutoGrid(host);
    grid->SetMaxColumns(3);
    grid->SetGap(8);
    grid->SetMinCell(240);
    return host;
}

using Tiles = std::vector<std::pair<QPointer<TextBlock>, QPointer<TextBlock>>>;

// A result can arrive after its tile was deleted, by a new run clearing the grid or by the view
// going away. The QPointers are null by then and the result is dropped.
void PaintTile(const Tiles& tiles, std::size_t index, const PingRow& row) {
    if (index < tiles.size() && tiles[index].first && tiles[index].second)
        NetworkPage::Paint(row, tiles[index].first, tiles[index].second);
}

QString Failure(const RunError& error) {
    return QStringLiteral("No se pudo completar: ") + Q(error.message);
}

}  // namespace

NetworkPage::ReachTile NetworkPage::Row(const QString& name) {
    TextBlock* title = U::T(name, 13, Th::Text, 600);
    TextBlock* detail = U::T(QString(), 11.5, Th::Muted);
    // The ellipsis stands until Paint replaces it with the measured value.
    TextBlock* value = U::T(QStringLiteral("…"), 15, Th::Muted, 700, false, Th::MonoFont());
    detail->setObjectName(QStringLiteral("reachDetail"));
    value->setObjectName(QStringLiteral("reachValue"));
    auto* box = new Border(U::Spread(U::Col(1, {title, detail}), value));
    box->setObjectName(QStringLiteral("reachTile"));
    box->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    box->SetStroke(Th::Line, 1);
    box->SetRadius(10);
    box->SetPadding(QMargins(12, 8, 12, 8));
    return ReachTile{box, value, detail};
}

void NetworkPage::Paint(const PingRow& row, TextBlock* value, TextBlock* detail) {
    const QString level = NetworkRules::ReachLevel(row);
    value->setText(NetworkRules::ReachValue(row));
    // An empty level means there is no status to colour, so the value stays muted.
    value->SetColor(level.isEmpty() ? Th::Muted : U::StatusColor(level));
    detail->setText(NetworkRules::ReachDetail(row));
}

// Makes a new source the current one and also lists it in reachRuns_, where it stays until
// EndReach. With cancelCurrent the latest run is stopped, whichever card started it. A stopped run
// remains listed until its own end callback removes it.
std::shared_ptr<std::stop_source> NetworkPage::StartReach(bool cancelCurrent) {
    if (cancelCurrent && pageCancel_) pageCancel_->request_stop();
    pageCancel_ = std::make_shared<std::stop_source>();
    reachRuns_.push_back(pageCancel_);
    return pageCancel_;
}

void NetworkPage::EndReach(const std::shared_ptr<std::stop_source>& source) {
    // Compares by pointer, so only this run's source goes. A source no longer in the list is
    // simply not found.
    std::erase(reachRuns_, source);
}

void NetworkPage::OnHide() {
    // Every reach run still going, not only the latest: a game-server run
    // takes the page's source over without cancelling a country run.
    if (pageCancel_) pageCancel_->request_stop();
    // The list isn't emptied here: each run takes itself out when its callback calls EndReach.
    // Asking the current source to stop a second time does nothing.
    for (const auto& source : reachRuns_) source->request_stop();
}

// ---- Countries

QWidget* NetworkPage::CountriesCard() {
    auto* button = new Btn(
        QStringLiteral("Medir países"), [this] { Countries(); }, BtnKind::Primary, QStringLiteral("play"),
        QStringLiteral("sm"));
    countriesButton_ = button;
    // Header writes the paragraph it creates here, so that a run's summary can later replace the
    // introductory text.
    TextBlock* paragraph = nullptr;
    QWidget* header =
        Header(QStringLiteral("Ping por país"),
               QStringLiteral("Cuánto tarda tu conexión en llegar a cada país. Se mide contra servidores públicos de "
                              "RIPE Atlas, la red que mide Internet, ubicados en esas ciudades."),
               button, &paragraph, 12.5);
    paragraph->setObjectName(QStringLiteral("countriesText"));
    countriesText_ = paragraph;
    countriesGrid_ = ReachGrid("countriesGrid");
    return U::Card(U::Col(12, {header, countriesGrid_}), false, 18, std::nullopt, 14);
}

void NetworkPage::Countries() {
    // Without a built view there is nowhere to show results, so it returns before a run is
    // registered.
    if (!countriesGrid_ || !countriesButton_) return;
    const std::shared_ptr<std::stop_source> source = StartReach(true);
    // Stays disabled until the run's end callback, so a click can't start a second country run
    // over the first.
    countriesButton_->setEnabled(false);
    U::ClearLayout(countriesGrid_->layout());
    // Read before the worker starts, because every tile must exist first: index i means the same
    // country in rows, tiles and results.
    const std::vector<CountryRow> rows = services_.countries();
    Tiles tiles;
    for (const CountryRow& row : rows) {
        const ReachTile tile = Row(Q(row.Country) + QStringLiteral(" · ") + Q(row.City));
        countriesGrid_->layout()->addWidget(tile.tile);
        tiles.emplace_back(tile.value, tile.detail);
    }
    // context_ belongs to the page, so this pointer turns null when the page is destroyed.
    // Callbacks must test it before they touch this.
    QPointer<QObject> alive = context_.get();
    const std::stop_token token = source->get_token();
    // Closing steps shared by success and failure. The result says whether the summary text can
    // still be written: false when the page or the text is gone. The count goes up even if only
    // the view has gone.
    auto end = [this, alive, source] {
        if (!alive) return false;
        EndReach(source);
        if (countriesButton_) countriesButton_->setEnabled(true);
        ++ends_.countries;
        return countriesText_ != nullptr;
    };
    // The worker gets copies of the services, rows, tiles and token, so it never reads the page,
    // which may be destroyed meanwhile.
    U::Run(
        [s = services_, rows, tiles, token] {
            // Sized up front so that each worker writes only its own element and needs no lock.
            std::vector<PingRow> results(rows.size());
            Bounded(rows.size(), 4, [&](std::size_t i) {
                // Bounded doesn't look at the token. After a cancel the remaining countries are
                // still passed to pingCountry, with a token already stopped.
                results[i] = s.pingCountry(rows[i], 6, token);
                // The row is copied into the posted call, since results may be gone by the time it
                // runs.
                U::Post([tiles, i, row = results[i]] { PaintTile(tiles, i, row); });
            });
            return results;
        },
        [this, end](const std::vector<PingRow>& results) {
            if (end()) countriesText_->setText(NetworkRules::CountrySummary(results));
        },
        [this, end](const RunError& error) {
            if (!end()) return;
            // A cancelled run is told apart by the error's type name, so that it doesn't read as a
            // failure.
            countriesText_->setText(error.typeName == "OperationCanceledException"
                                        ? QStringLiteral("Medición cancelada.")
                                        : Failure(error));
        });
}

// ---- Game servers

QWidget* NetworkPage::GamesCard() {
    auto* button = new Btn(
        QStringLiteral("Medir servidores"), [this] { Games(); }, BtnKind::Primary, QStringLiteral("play"),
        QStringLiteral("sm"));
    gamesButton_ = button;
    TextBlock* paragraph = nullptr;
    QWidget* header = Header(QStringLiteral("Cómo juegas en cada servidor"),
                             QStringLiteral("Tu ping a los servidores donde se juega: CS2 y Dota 2 con los servidores "
                                            "oficiales de Valve; Fortnite, Apex, PUBG y Rust por regiones de AWS."),
                             button, &paragraph, 12.5);
    paragraph->setObjectName(QStringLiteral("gamesText"));
    gamesText_ = paragraph;
    QWidget* column = U::Col(8, {});
    column->setObjectName(QStringLiteral("gamesColumn"));
    gamesColumn_ = column;
    return U::Card(U::Col(12, {header, column}), false, 18, std::nullopt, 14);
}

void NetworkPage::Games() {
    if (!gamesColumn_ || !gamesButton_) return;
    gamesButton_->setEnabled(false);
    U::ClearLayout(gamesColumn_->layout());
    // Shown while the relay list is fetched; MeasureGames or the error callback clears it.
    gamesColumn_->layout()->addWidget(U::P(QStringLiteral("Buscando los servidores de Valve…"), 12));
    // A country run still going keeps its own source and goes on.
    std::shared_ptr<std::stop_source> source = StartReach(false);
    QPointer<QObject> alive = context_.get();
    // First of two stages: fetch the relays, then measure. The same source serves both, so hiding
    // the page during the fetch doesn't interrupt it, but the measuring then begins with a stopped
    // token.
    U::Run([s = services_] { return s.valveRelays(); },
           [this, alive, source](const std::vector<RelayEntry>& relays) {
               if (alive) MeasureGames(relays, source);
           },
           [this, alive, source](const RunError& error) {
               if (!alive) return;
               // MeasureGames never runs on this path, so the run has to be closed here.
               EndReach(source);
               ++ends_.games;
               if (gamesButton_) gamesButton_->setEnabled(true);
               // Checked after the bookkeeping, which must happen even when the view is gone.
               if (!gamesColumn_) return;
               U::ClearLayout(gamesColumn_->layout());
               gamesColumn_->layout()->addWidget(
                   U::P(QStringLiteral("No se pudo obtener la lista de servidores: ") + Q(error.message), 12));
           });
}

void NetworkPage::MeasureGames(const std::vector<RelayEntry>& relays, std::shared_ptr<std::stop_source> source) {
    if (!gamesColumn_) return;
    QLayout* column = gamesColumn_->layout();
    U::ClearLayout(column);
    column->addWidget(U::Eyebrow(QStringLiteral("CS2 · Dota 2 (servidores de Valve)")));
    Tiles relayTiles;
    // An empty list is not an error: a notice takes the grid's place, the relay stage has nothing
    // to do, and the AWS regions are still measured.
    if (relays.empty()) {
        column->addWidget(U::P(QStringLiteral("No se pudo obtener la lista de servidores de Valve ahora."), 12));
    } else {
        QWidget* grid = ReachGrid("relayGrid");
        for (const RelayEntry& relay : relays) {
            const ReachTile tile = Row(Q(relay.Name));
            grid->layout()->addWidget(tile.tile);
            relayTiles.emplace_back(tile.value, tile.detail);
        }
        column->addWidget(grid);
    }
    column->addWidget(U::Eyebrow(QStringLiteral("Fortnite · Apex · PUBG · Rust (regiones de AWS)")));
    const std::vector<CloudRegion> regions = services_.regions();
    QWidget* regionGrid = ReachGrid("regionGrid");
    Tiles regionTiles;
    for (const CloudRegion& region : regions) {
        const ReachTile tile = Row(Q(region.Label));
        regionGrid->layout()->addWidget(tile.tile);
        regionTiles.emplace_back(tile.value, tile.detail);
    }
    column->addWidget(regionGrid);

    struct Measured {
        std::vector<PingRow> relays;
        std::vector<RegionPing> regions;
    };
    QPointer<QObject> alive = context_.get();
    const std::stop_token token = source->get_token();
    // Same contract as in Countries: close the run, then report whether the summary text still
    // exists.
    auto end = [this, alive, source] {
        if (!alive) return false;
        EndReach(source);
        if (gamesButton_) gamesButton_->setEnabled(true);
        ++ends_.games;
        return gamesText_ != nullptr;
    };
    U::Run(
        [s = services_, relays, regions, relayTiles, regionTiles, token] {
            Measured m{std::vector<PingRow>(relays.size()), std::vector<RegionPing>(regions.size())};
            // The relays finish before any region starts, so the two groups don't compete for the
            // connection. If a relay throws, the error leaves here once the others end, and the
            // regions are not measured.
            Bounded(relays.size(), 4, [&](std::size_t i) {
                m.relays[i] = s.pingValve(relays[i], token);
                U::Post([relayTiles, i, row = m.relays[i]] { PaintTile(relayTiles, i, row); });
            });
            Bounded(regions.size(), 3, [&](std::size_t i) {
                m.regions[i] = s.measureRegion(regions[i], 5, token);
                // RegionRow turns the region's result into a PingRow, so both grids share
                // PaintTile. The full RegionPing is kept for the summary.
                U::Post(
                    [regionTiles, i, row = NetworkRules::RegionRow(m.regions[i])] { PaintTile(regionTiles, i, row); });
            });
            return m;
        },
        [this, end](const Measured& m) {
            if (end()) gamesText_->setText(NetworkRules::GamesSummary(m.relays, m.regions));
        },
        [this, end](const RunError& error) {
            if (end()) gamesText_->setText(Failure(error));
        });
}

}  // namespace kz::ui
