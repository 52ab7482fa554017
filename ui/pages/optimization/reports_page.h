#pragma once
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include "core/analysis/snapshot.h"
#include "ui/page.h"
#include "ui/pages/optimization/window_services.h"

namespace kz::ui {

// Saves a report of the PC for support (HTML to print, CSV for a
// spreadsheet, the whole JSON) into the Documents folder, then shows it in
// the file manager. Keeps nothing between exports.
class ReportsPage : public Page {
public:
    explicit ReportsPage(WindowServices services);

    QString Key() const override { return QStringLiteral("reports"); }
    QString Title() const override { return QStringLiteral("Reportes"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("file-text"); }

    // Starts one export in that format ("html", "csv" or "json"; anything
    // else is HTML) on a worker and returns at once: the "ok" toast and the
    // file manager follow when the file is written, the runner's error toast
    // when it is not.
    void Save(const QString& format);

    // The export itself, on the calling thread: gathers the inputs (the
    // snapshot given, else the one saved on disk), builds and renders the
    // report and writes it; the full path of the file. Throws IOException
    // when the file cannot be written.
    static std::filesystem::path Export(const std::string& format, std::optional<Snapshot> snapshot);

    // "KORVANE-reporte-" + local time now as "yyyyMMdd-HHmm" + "." + format.
    static std::string FileName(const std::string& format);

protected:
    QWidget* Build() override;

private:
    WindowServices services_;
};

}  // namespace kz::ui
