#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/findings.h"
#include "core/analysis/snapshot.h"
#include "ui/page.h"

class QVBoxLayout;

namespace kz::ui {

// What the findings page needs from the main window.
struct DiagnosticsHost {
    // The window's cached snapshot, or none.
    std::function<std::optional<Snapshot>()> snapshot;
    // Asks the window for a new snapshot (forced); it announces it when ready.
    std::function<void()> reload;
    // Subscribes the handler to the window's new snapshots (once, when built).
    std::function<void(std::function<void()>)> subscribeSnapshotReady;
    // The window's action for a finding's action word.
    std::function<void(const QString&)> runAction;
    // Opens a web address that came from data (http, https, ms-settings only).
    std::function<bool(const std::string&)> openUrl;
    // (message, kind).
    std::function<void(const QString&, const QString&)> toast;
    // The enabled start-up programs; runs on a worker (tests replace it).
    std::function<int()> enabledStartup;
};

// The texts of the page, as plain rules.
namespace DiagnosticsRules {

// (label, value) rows of the equipment card, in the page's order.
std::vector<std::pair<QString, QString>> EquipmentRows(const Snapshot& snapshot);
// One graphics adapter's value: name, driver, its age in months when the
// date parses, and the mode when the refresh rate is known.
QString GpuValue(const Gpu& gpu);
// "importante" -> "bad", "aviso" -> "warn", anything else -> "info".
QString Level(const std::string& severity);

}  // namespace DiagnosticsRules

// "Diagnóstico": the machine's inventory from the cached snapshot, one
// driver button per graphics adapter, and the findings with their fixes.
class DiagnosticsPage : public Page {
public:
    explicit DiagnosticsPage(DiagnosticsHost host);
    ~DiagnosticsPage() override;

    QString Key() const override { return QStringLiteral("diagnostics"); }
    QString Title() const override { return QStringLiteral("Diagnóstico"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("list-checks"); }

    // Paints the equipment rows at once and the findings once the start-up
    // count (counted on a worker) arrives; a count for an older paint is dropped.
    void Paint();
    // "Volver a analizar": "Leyendo…" and a forced snapshot from the window.
    void Reanalyze();

    QWidget* Equipment() const { return equipmentPanel_; }
    QWidget* Findings() const { return findingsPanel_; }
    // Paints begun / findings painted (tests wait on them).
    int Paints() const { return paints_; }
    int FindingsPainted() const { return findingsPainted_; }

protected:
    QWidget* Build() override;

private:
    void PaintFindings(const Snapshot& snapshot, int enabled);
    void DownloadDriver(const std::string& adapter);

    DiagnosticsHost host_;
    QPointer<QWidget> equipmentPanel_;
    QPointer<QWidget> findingsPanel_;
    QVBoxLayout* equipment_ = nullptr;
    QVBoxLayout* findings_ = nullptr;
    std::unique_ptr<QObject> context_;
    int paints_ = 0;
    int findingsPainted_ = 0;
};

}  // namespace kz::ui
