/*
 * Shows a hardware inventory and a list of findings, both drawn from a snapshot that the host
 * supplies. Build creates the two panels and calls Paint, which fills the inventory at once, then
 * has the start-up programs counted through U::Run and hands the result to PaintFindings. The
 * counter paints_ ties a late count to the Paint that asked for it, and context_ tells the
 * callbacks whether the page still exists. Reanalyze only requests a new snapshot; the handler
 * given to subscribeSnapshotReady leads back into Paint.
 */
#include "ui/pages/analysis/diagnostics_page.h"

#include <QVBoxLayout>

#include <utility>

#include "core/analysis/diagnostics.h"
#include "core/platform/culture.h"
#include "core/tools/startup.h"
#include "ui/btn.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString Num(double value, std::string_view pattern = "0") {
    return Q(Culture::Current().Format(value, pattern));
}

// Used on a worker thread, so it touches no widget and no page state. Disabled entries are in the
// list too and add 0.
int CountEnabledStartup() {
    int enabled = 0;
    for (const StartupItem& item : Startup::List()) enabled += item.Enabled ? 1 : 0;
    return enabled;
}

QWidget* EquipmentRow(const QString& label, const QString& value) {
    TextBlock* left = U::T(label, 12.5, Th::Muted, 400);
    TextBlock* right = U::T(value, 12.5, Th::Text, 400);
    left->setObjectName(QStringLiteral("equipmentLabel"));
    right->setObjectName(QStringLiteral("equipmentValue"));
    return U::Spread(left, right);
}

}  // namespace

namespace DiagnosticsRules {

// The parenthesis opened after the driver version stays open until the optional age is added, so a
// date that does not parse gives "(date)" and one that does gives "(date, hace N meses)".
QString GpuValue(const Gpu& gpu) {
    QString value =
        Q(gpu.Name) + QStringLiteral(" · driver ") + Q(gpu.DriverVersion) + QStringLiteral(" (") + Q(gpu.DriverDate);
    // A month counts as 30 days: an age of 90 days reads "hace 3 meses".
    if (const auto days = Diagnostics::DriverAgeDays(gpu.DriverDate))
        value += QStringLiteral(", hace ") + Num(static_cast<double>(*days / 30)) + QStringLiteral(" meses");
    value += QStringLiteral(")");
    if (gpu.RefreshRate)
        value += QStringLiteral(" · ") + Q(gpu.Resolution) + QStringLiteral(" a ") + Num(*gpu.RefreshRate) +
                 QStringLiteral(" Hz");
    return value;
}

std::vector<std::pair<QString, QString>> EquipmentRows(const Snapshot& s) {
    std::vector<std::pair<QString, QString>> rows;
    rows.emplace_back(QStringLiteral("Procesador"),
                      Q(s.Cpu) + QStringLiteral(" · ") + Num(s.Cores) + QStringLiteral(" núcleos / ") + Num(s.Threads) +
                          QStringLiteral(" hilos · ") + Num(s.MaxClockMhz) + QStringLiteral(" MHz"));
    // One row per adapter under the same label, so two adapters give two "Gráficos" rows and none
    // gives no row. The disks below work the same way.
    for (const Gpu& gpu : s.Gpus) rows.emplace_back(QStringLiteral("Gráficos"), GpuValue(gpu));
    QString memory = Num(s.RamGb, "0.#") + QStringLiteral(" GB en ") + Num(s.RamModules) + QStringLiteral(" módulo(s)");
    if (s.RamSpeedMhz) memory += QStringLiteral(" a ") + Num(*s.RamSpeedMhz) + QStringLiteral(" MHz");
    rows.emplace_back(QStringLiteral("Memoria"), memory);
    for (const Disk& d : s.Disks)
        rows.emplace_back(QStringLiteral("Disco"), Q(d.Name) + QStringLiteral(" · ") + Q(d.Media) +
                                                       QStringLiteral(" ") + Q(d.Bus) + QStringLiteral(" · ") +
                                                       Num(d.SizeGb) + QStringLiteral(" GB · ") + Q(d.Health));
    rows.emplace_back(QStringLiteral("Windows"),
                      Q(s.OsName) + QStringLiteral(" (compilación ") + Q(s.OsBuild) + QStringLiteral(")"));
    rows.emplace_back(QStringLiteral("Placa base"), Q(s.Board));
    rows.emplace_back(QStringLiteral("BIOS"), Q(s.Bios));
    rows.emplace_back(QStringLiteral("Plan de energía"), Q(s.PowerPlan));
    rows.emplace_back(QStringLiteral("Tipo"), s.IsLaptop ? QStringLiteral("Portátil") : QStringLiteral("Escritorio"));
    return rows;
}

// The match is exact, so a differently capitalised word also ends up as "info".
QString Level(const std::string& severity) {
    if (severity == "importante") return QStringLiteral("bad");
    if (severity == "aviso") return QStringLiteral("warn");
    return QStringLiteral("info");
}

}  // namespace DiagnosticsRules

DiagnosticsPage::DiagnosticsPage(DiagnosticsHost host) : host_(std::move(host)), context_(std::make_unique<QObject>()) {
    // The other host functions are tested where they are called; this one gets a default here
    // because Paint passes it to U::Run untested.
    if (!host_.enabledStartup) host_.enabledStartup = CountEnabledStartup;
}

DiagnosticsPage::~DiagnosticsPage() = default;

QString DiagnosticsPage::Subtitle() const {
    return QStringLiteral("Tu hardware y lo que conviene revisar, empezando por lo más importante.");
}

QWidget* DiagnosticsPage::Build() {
    auto* equipment = new QWidget;
    equipment->setObjectName(QStringLiteral("equipment"));
    equipment_ = new QVBoxLayout(equipment);
    equipment_->setContentsMargins(0, 0, 0, 0);
    equipment_->setSpacing(8);
    equipmentPanel_ = equipment;

    auto* findings = new QWidget;
    findings->setObjectName(QStringLiteral("findings"));
    findings_ = new QVBoxLayout(findings);
    findings_->setContentsMargins(0, 0, 0, 0);
    findings_->setSpacing(8);
    findingsPanel_ = findings;

    auto* again = new Btn(
        QStringLiteral("Volver a analizar"), [this] { Reanalyze(); }, BtnKind::Secondary, QStringLiteral("refresh-cw"),
        QStringLiteral("md"));
    again->setObjectName(QStringLiteral("reanalyze"));
    QWidget* view =
        U::Col(16, {U::Spread(U::H2(QStringLiteral("Equipo")), again), U::Card(equipment, false, 18, std::nullopt, 14),
                    U::H2(QStringLiteral("Hallazgos")), findings});
    // Without a subscription, the page paints from the snapshot cached at build time and Reanalyze
    // has no way back to Paint. The handler keeps a raw `this`, so it checks `alive`, which turns
    // null once context_ is destroyed with the page.
    if (host_.subscribeSnapshotReady) {
        QPointer<QObject> alive = context_.get();
        host_.subscribeSnapshotReady([this, alive] {
            if (alive) Paint();
        });
    }
    // Must follow the creation of both layouts, since Paint returns at once while either is null.
    Paint();
    return view;
}

void DiagnosticsPage::Paint() {
    if (!equipment_ || !findings_) return;
    // Advanced before the snapshot is looked up, so even a paint that finds none invalidates a
    // count still under way.
    const int ticket = ++paints_;
    U::ClearLayout(equipment_);
    U::ClearLayout(findings_);
    const std::optional<Snapshot> snapshot = host_.snapshot ? host_.snapshot() : std::nullopt;
    // The findings panel stays empty here and no count is started; the next Paint begins again
    // from cleared layouts.
    if (!snapshot) {
        TextBlock* reading = U::T(QStringLiteral("Leyendo el equipo…"), 13, Th::Text2);
        reading->setObjectName(QStringLiteral("equipmentReading"));
        equipment_->addWidget(reading);
        return;
    }
    for (const auto& [label, value] : DiagnosticsRules::EquipmentRows(*snapshot))
        equipment_->addWidget(EquipmentRow(label, value));
    for (const Gpu& gpu : snapshot->Gpus) {
        // The click handler needs its own copy of the name, because the local snapshot is gone by
        // the time the button is pressed.
        const std::string name = gpu.Name;
        auto* download = new Btn(
            QStringLiteral("Descargar driver de ") + Q(name), [this, name] { DownloadDriver(name); }, BtnKind::Ghost,
            QStringLiteral("download"), QStringLiteral("sm"));
        download->setObjectName(QStringLiteral("driverDownload"));
        equipment_->addWidget(download, 0, Qt::AlignLeft);
    }

    TextBlock* waiting = U::P(QStringLiteral("Buscando hallazgos…"), 12.5);
    waiting->setObjectName(QStringLiteral("findingsWaiting"));
    findings_->addWidget(waiting);
    // The start-up list reads the registry and folders: off the interface thread.
    QPointer<QObject> alive = context_.get();
    // The snapshot is copied into the callback so that the findings match the inventory shown,
    // even if the host's cached one changes during the count.
    U::Run(host_.enabledStartup, [this, alive, ticket, snapshot = *snapshot](int enabled) {
        // `alive` comes first because paints_ is read through `this`. If paint 1 is still counting
        // when paint 2 starts, its count arrives with ticket 1 against paints_ 2 and is dropped.
        if (!alive || ticket != paints_) return;  // an older paint's count
        PaintFindings(snapshot, enabled);
    });
}

void DiagnosticsPage::PaintFindings(const Snapshot& snapshot, int enabled) {
    if (!findings_) return;
    // Removes the waiting line that Paint left.
    U::ClearLayout(findings_);
    const std::vector<Finding> found = Diagnostics::Findings(snapshot, enabled);
    if (found.empty()) {
        findings_->addWidget(
            U::Finding(QStringLiteral("ok"), QStringLiteral("Sin problemas detectados"),
                       QStringLiteral("Tu equipo no muestra problemas en los datos que Windows expone.")));
    }
    for (const Finding& f : found) {
        // Stays null for a finding without an action, which is then shown without a button.
        QWidget* resolve = nullptr;
        if (!f.Action.empty()) {
            const QString action = Q(f.Action);
            resolve = new Btn(
                QStringLiteral("Resolver"),
                [this, action] {
                    if (host_.runAction) host_.runAction(action);
                },
                BtnKind::Secondary, QStringLiteral("chevron-right"), QStringLiteral("sm"));
        }
        findings_->addWidget(U::Finding(DiagnosticsRules::Level(f.Severity), Q(f.Title), Q(f.Detail), resolve));
    }
    // Raised only after the rows are in place; dropped counts and paints without a snapshot don't
    // reach it, so it can lag behind paints_.
    ++findingsPainted_;
}

void DiagnosticsPage::Reanalyze() {
    if (!equipment_) return;
    // Only the inventory is cleared. The old findings stay visible until the new snapshot triggers
    // Paint, which also replaces the reading line.
    U::ClearLayout(equipment_);
    TextBlock* reading = U::T(QStringLiteral("Leyendo…"), 13, Th::Text2);
    reading->setObjectName(QStringLiteral("equipmentReading"));
    equipment_->addWidget(reading);
    if (host_.reload) host_.reload();
}

void DiagnosticsPage::DownloadDriver(const std::string& adapter) {
    // A known maker ends here even when the host has no openUrl; the toast is only for adapters
    // without a vendor page.
    if (const std::optional<std::string> page = Diagnostics::DriverVendorPage(adapter)) {
        if (host_.openUrl) host_.openUrl(*page);
        return;
    }
    // No known maker: where to look, as a sentence; nothing is opened.
    if (host_.toast)
        host_.toast(QStringLiteral("Descárgalo en ") + Q(Diagnostics::DriverVendorUrl(adapter)) + QStringLiteral("."),
                    QStringLiteral("info"));
}

}  // namespace kz::ui
