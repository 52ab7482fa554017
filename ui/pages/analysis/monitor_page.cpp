/*
 * Shows live load charts, status cards, temperatures and the state of Windows protection. Build
 * creates the widgets, subscribes to new samples, fills the charts from the samples already kept
 * and starts a protection check. From then on each sample goes through OnSample, which extends the
 * charts and then has ShowReadings refresh the texts, thread bars and status cards. Protection
 * takes a separate path: PaintProtection runs the check on a worker, ShowProtection lists the
 * result with its buttons, and Repair ends by asking for another check. Callbacks hold a weak
 * pointer to alive_ so they can tell whether the page still exists.
 */
#include "ui/pages/analysis/monitor_page.h"

#include <QVBoxLayout>

#include <utility>

#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {

namespace MR = MonitorRules;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The percentage charts pass true for fixedMax; the disk and network rates pass false, as they
// have no ceiling known beforehand.
LiveChart* Chart(int height, const QColor& color, bool fixedMax, const QString& unit) {
    auto* chart = new LiveChart(MonitorPage::kChartCapacity, height);
    chart->Color = color;
    chart->FixedMax = fixedMax;
    chart->Unit = unit;
    return chart;
}

// A card's content kept at its top when the row makes the card taller.
QWidget* AtTop(QWidget* column) {
    // The cast is unchecked, so the column must carry a QVBoxLayout; the callers here pass what
    // U::Col returns. The stretch added last takes up the spare height below the content.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

}  // namespace

MonitorPage::MonitorPage(MonitorHost host) : host_(std::move(host)) {}

MonitorPage::~MonitorPage() = default;

// Returns the card and hands the value's text block back through label, so that the caller can
// update it later. It shows a dash until the first reading.
QWidget* MonitorPage::ChartCard(const QString& title, const char* icon, LiveChart* chart, TextBlock** label) {
    *label = U::T(QStringLiteral("—"), 15, Th::Text, 700);
    QWidget* caption = U::Row(6, {new Icon(QString::fromLatin1(icon), 14, QBrush(Th::Muted)), U::Eyebrow(title)});
    // The value under its caption: beside it, a long value ("37 % · 4,50 GHz")
    // would push some cards' values down and not others'.
    return U::Card(U::Col(8, {caption, *label, chart}), false, 16, std::nullopt, 14);
}

QWidget* MonitorPage::Build() {
    statusPanel_ = new QWidget;
    statusPanel_->setObjectName(QStringLiteral("monitorStatus"));
    statusFlow_ = new WrapRow(12, 12, statusPanel_);
    protectionPanel_ = new QWidget;
    protectionPanel_->setObjectName(QStringLiteral("monitorProtection"));
    protectionList_ = new QVBoxLayout(protectionPanel_);
    protectionList_->setContentsMargins(0, 0, 0, 0);
    protectionList_->setSpacing(8);

    cpu_ = Chart(130, Th::Accent, true, QStringLiteral("%"));
    ram_ = Chart(130, Th::Good, true, QStringLiteral("%"));
    gpu_ = Chart(130, Th::Warn, true, QStringLiteral("%"));
    disk_ = Chart(90, Th::Info, false, QStringLiteral("MB/s"));
    net_ = Chart(90, Th::Network, false, QStringLiteral("KB/s"));
    // ChartCard writes through a TextBlock**, so the labels land in locals first and are copied to
    // the members once all the cards are built.
    TextBlock *cpuLabel = nullptr, *ramLabel = nullptr, *gpuLabel = nullptr, *diskLabel = nullptr, *netLabel = nullptr;
    QWidget* loads = U::Columns(3, 14,
                                {ChartCard(QStringLiteral("Procesador"), "cpu", cpu_, &cpuLabel),
                                 ChartCard(QStringLiteral("Memoria"), "memory-stick", ram_, &ramLabel),
                                 ChartCard(QStringLiteral("Gráficos"), "monitor", gpu_, &gpuLabel)});
    QWidget* traffic = U::Columns(2, 14,
                                  {ChartCard(QStringLiteral("Disco"), "hard-drive", disk_, &diskLabel),
                                   ChartCard(QStringLiteral("Red"), "wifi", net_, &netLabel)});
    cpuLabel_ = cpuLabel;
    ramLabel_ = ramLabel;
    gpuLabel_ = gpuLabel;
    diskLabel_ = diskLabel;
    netLabel_ = netLabel;

    threads_ = new BarList;
    threads_->setObjectName(QStringLiteral("monitorThreads"));
    threads_->RowHeight = 20;
    temps_ = U::Mono(QStringLiteral("—"), 12, Th::Text2);
    temps_->setObjectName(QStringLiteral("monitorTemperatures"));
    temps_->setWordWrap(true);
    QWidget* sensors = U::Columns(
        2, 14,
        {U::Card(AtTop(U::Col(10, {U::Eyebrow(QStringLiteral("CPU por hilo")), threads_})), false, 16, std::nullopt,
                 14),
         U::Card(AtTop(U::Col(10, {U::Eyebrow(QStringLiteral("Temperaturas")), temps_,
                                   U::T(QStringLiteral("Windows no muestra la temperatura del procesador. Para "
                                                       "verla, instala HWiNFO desde Aplicaciones."),
                                        11.5, Th::Muted, 400, true)})),
                 false, 16, std::nullopt, 14)});

    QWidget* body = U::Col(14, {statusPanel_, protectionPanel_, loads, traffic, sensors});

    // Expires with the page's alive_, after which the subscribed callback no longer touches the
    // page.
    std::weak_ptr<int> alive = alive_;
    // Subscribed only after the charts, labels and bars exist: OnSample checks cpu_ alone and then
    // uses the others without a test.
    host_.subscribeSampled([this, alive](const LiveSample& sample) {
        if (!alive.expired()) OnSample(sample);
    });
    std::vector<double> cpu, ram, gpu, disk, net;
    // Charts opened late start with the past samples instead of empty. With no history the labels
    // keep their dashes and the status panel has no cards until the first sample arrives.
    const std::vector<LiveSample> history = host_.samples();
    for (const LiveSample& s : history) {
        cpu.push_back(s.Cpu);
        ram.push_back(s.Ram);
        // A sample without a graphics reading adds no point, so this series can be shorter than
        // the others: 60 samples with 10 readings missing give 50 points. Pushing 0 instead would
        // draw an idle card that nobody measured.
        if (s.Gpu) gpu.push_back(*s.Gpu);
        // Both directions share one line: 12 MB/s read and 3 MB/s written are drawn as 15.
        disk.push_back(s.DiskReadMbs + s.DiskWriteMbs);
        net.push_back(s.RecvKbs + s.SentKbs);
    }
    cpu_->SetAll(cpu);
    ram_->SetAll(ram);
    gpu_->SetAll(gpu);
    disk_->SetAll(disk);
    net_->SetAll(net);
    // The charts' latest sample is read out at once rather than at the next tick.
    if (!history.empty()) ShowReadings(history.back());
    // Returns without waiting for the check; the panel shows a "Comprobando" card in the meantime.
    PaintProtection();
    return body;
}

void MonitorPage::OnSample(const LiveSample& s) {
    // Null until Build has made the charts.
    if (!cpu_) return;
    cpu_->Push(s.Cpu);
    ram_->Push(s.Ram);
    // Follows the same rule as the history in Build: a missing reading adds no point.
    if (s.Gpu) gpu_->Push(*s.Gpu);
    disk_->Push(s.DiskReadMbs + s.DiskWriteMbs);
    net_->Push(s.RecvKbs + s.SentKbs);
    ShowReadings(s);
}

// Updates everything except the charts. That is why Build can call it for the last past sample,
// which SetAll has already drawn, without adding that point twice.
void MonitorPage::ShowReadings(const LiveSample& s) {
    const MR::Labels labels = MR::LabelsOf(s);
    cpuLabel_->setText(labels.Cpu);
    ramLabel_->setText(labels.Ram);
    gpuLabel_->setText(labels.Gpu);
    diskLabel_->setText(labels.Disk);
    netLabel_->setText(labels.Net);
    std::vector<BarList::Row> rows;
    for (const MR::ThreadBar& bar : MR::ThreadBars(s)) rows.push_back({bar.Label, bar.Value, bar.Text});
    threads_->SetRows(std::move(rows));
    PaintStatus(s);
    temps_->setText(MR::Temperatures(s));
}

void MonitorPage::PaintStatus(const LiveSample& s) {
    // Worked out before the panel is checked, so counters_ goes through StatusCards for each
    // sample shown, even when there is no panel to paint.
    const std::vector<MR::StatusCard> cards = MR::StatusCards(s, counters_, host_.snapshot());
    if (!statusFlow_) return;
    // The cards are rebuilt from scratch for each sample, so nothing kept on a card's widgets
    // survives to the next one.
    U::ClearLayout(statusFlow_);
    for (const MR::StatusCard& card : cards) {
        const QColor color = U::StatusColor(card.Level);
        // Only "warn" and "bad" color the border; cards of other levels show their color in the
        // icon alone.
        const bool tinted = card.Level == u"warn" || card.Level == u"bad";
        QWidget* content = U::Col(
            4,
            {U::Row(8, {new Icon(U::StatusIcon(card.Level), 15, QBrush(color)), U::T(card.Title, 13, Th::Text, 600)}),
             U::P(card.Text, 12)});
        QWidget* box = U::Card(content, false, 14, tinted ? std::optional<QColor>(color) : std::nullopt, 14);
        box->setObjectName(QStringLiteral("statusCard"));
        // Title and level are also kept as properties, so a card can be identified without
        // searching its child widgets.
        box->setProperty("title", card.Title);
        box->setProperty("level", card.Level);
        box->setFixedWidth(250);
        WrapRow::SetVAlign(box, Qt::AlignTop);
        statusFlow_->addWidget(box);
    }
}

void MonitorPage::PaintProtection() {
    if (!protectionList_) return;
    U::ClearLayout(protectionList_);
    protectionList_->addWidget(
        U::Card(U::Col(10, {U::H3(QStringLiteral("Protección de Windows")),
                            U::P(QStringLiteral("Comprobando antivirus, firewall y control de cuentas…"), 12)}),
                false, 18, std::nullopt, 14));
    // A check can be asked for while another is running, by the button or by a repair that ends.
    // If check 3 is still out when 4 is asked, the answer to 3 fails the comparison and cannot
    // cover the newer state.
    const int ticket = ++checkAsked_;
    std::weak_ptr<int> alive = alive_;
    // The function is copied into the task, so the worker does not read host_ from a page that may
    // be closed meanwhile.
    U::Run([check = host_.checkProtection] { return check(); },
           [this, alive, ticket](const std::vector<ProtectionItem>& items) {
               if (alive.expired() || ticket != checkAsked_) return;
               ShowProtection(items);
               // Counts the checks whose outcome was shown, failed ones included; replaced checks
               // do not add to it.
               ++checksDone_;
           },
           [this, alive, ticket](const RunError& error) {
               // The weak pointer is tested first, as the other two conditions read members of the
               // page.
               if (alive.expired() || ticket != checkAsked_ || !protectionList_) return;
               U::ClearLayout(protectionList_);
               protectionList_->addWidget(U::Finding(QStringLiteral("info"), QStringLiteral("Protección de Windows"),
                                                     QStringLiteral("No se pudo comprobar: ") + Q(error.message)));
               ++checksDone_;
           });
}

// The first row holds the title, the summary and the button to check again; one row for each item
// follows. An item's Fix is looked at before its OpenUri, so one that has both a known repair and
// a link gets the repair button. With neither, the row has no button.
void MonitorPage::ShowProtection(const std::vector<ProtectionItem>& items) {
    if (!protectionList_) return;
    U::ClearLayout(protectionList_);
    auto* again = new Btn(
        QStringLiteral("Volver a comprobar"), [this] { PaintProtection(); }, BtnKind::Ghost,
        QStringLiteral("refresh-cw"), QStringLiteral("sm"));
    TextBlock* header = U::P(MR::ProtectionHeader(items), 12);
    header->setObjectName(QStringLiteral("protectionHeader"));
    std::vector<QWidget*> rows{U::Spread(U::Col(2, {U::H3(QStringLiteral("Protección de Windows")), header}), again)};
    for (const ProtectionItem& item : items) {
        QWidget* right = nullptr;
        if (item.Fix == "uac") {
            // restoreUac is copied down into the innermost function because that one runs on a
            // worker and must not reach into the page. It returns the toast as a pair of text and
            // level.
            right = new Btn(
                QStringLiteral("Restaurar"),
                [this, restore = host_.restoreUac] {
                    Repair(QStringLiteral("Reactivar el control de cuentas"), [restore] {
                        return restore() ? std::pair{QStringLiteral("Control de cuentas restaurado. Reinicia el PC "
                                                                    "para que se aplique."),
                                                     QStringLiteral("ok")}
                                         : std::pair{QStringLiteral("No se pudo restaurar el control de cuentas."),
                                                     QStringLiteral("bad")};
                    });
                },
                BtnKind::Secondary, QStringLiteral("shield-check"), QStringLiteral("sm"));
        } else if (item.Fix == "events") {
            right = new Btn(
                QStringLiteral("Restaurar"),
                [this, ensure = host_.ensureProviders] {
                    Repair(QStringLiteral("Restaurar el registro de eventos"), [ensure] {
                        // The count picks the toast: 0 says that nothing needed restoring, as
                        // "info"; 3 gives "Restaurados 3 registros de eventos…", as "ok".
                        const int restored = ensure();
                        return restored == 0
                                   ? std::pair{QStringLiteral("No hizo falta restaurar nada."), QStringLiteral("info")}
                                   : std::pair{QStringLiteral("Restaurados ") + QString::number(restored) +
                                                   QStringLiteral(" registros de eventos. Ya se pueden medir los FPS."),
                                               QStringLiteral("ok")};
                    });
                },
                BtnKind::Secondary, QStringLiteral("wrench"), QStringLiteral("sm"));
        } else if (item.OpenUri) {
            // The click owns copies of the function and the link, so it depends neither on the
            // page nor on the item list, which is only lent to this method.
            right = new Btn(
                QStringLiteral("Abrir"), [open = host_.open, uri = *item.OpenUri] { open(uri); }, BtnKind::Ghost,
                QStringLiteral("external-link"), QStringLiteral("sm"));
        }
        QWidget* row = U::Finding(Q(item.Level), Q(item.Name), Q(item.Detail), right);
        row->setProperty("item", Q(item.Name));
        rows.push_back(row);
    }
    protectionList_->addWidget(U::Card(U::Col(10, rows), false, 18, std::nullopt, 14));
}

// A repair runs on a worker once the gate lets it through; its toast, then a
// fresh check.
void MonitorPage::Repair(const QString& reason, std::function<std::pair<QString, QString>()> work) {
    std::weak_ptr<int> alive = alive_;
    // Everything below happens only if the gate calls back. When it does not, no repair is counted
    // and the panel stays as it is.
    host_.requireAdmin(reason, [this, alive, work] {
        // Raised here and lowered in both outcomes below, so a failed repair does not leave the
        // count up.
        ++repairsRunning_;
        U::Run(
            work,
            [this, alive](const std::pair<QString, QString>& toast) {
                // With the page gone there is no count to lower, no host_ to show the toast and no
                // panel to refresh.
                if (alive.expired()) return;
                --repairsRunning_;
                host_.toast(toast.first, toast.second);
                // The whole check runs again instead of changing one row, so the panel shows what
                // Windows reports after the repair and not what the repair claims.
                PaintProtection();
            },
            [this, alive](const RunError& error) {
                if (!alive.expired()) {
                    --repairsRunning_;
                    PaintProtection();
                }
                // Outside the test on purpose: reporting needs nothing from the page, so the error
                // is still reported if the user has left it.
                U::ReportError(error);
            });
    });
}

}  // namespace kz::ui
