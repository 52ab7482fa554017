/*
 * Gathers the last analysis, the applied tweaks, benchmarks and game runs into one report and
 * writes it as HTML, CSV or JSON to the documents folder. A card's button calls Save on the
 * interface thread, which copies what it needs from the window and leaves the rest to Export on a
 * worker. Export builds the same report for every format and only the final text differs. When the
 * file is written, the continuation shows a toast and reveals it.
 */
#include "ui/pages/optimization/reports_page.h"

#include <QVBoxLayout>
#include <QWidget>

#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/analysis/diagnostics.h"
#include "core/analysis/findings.h"
#include "core/base/error_types.h"
#include "core/engine/catalog.h"
#include "core/engine/reports.h"
#include "core/performance/benchmark.h"
#include "core/platform/clock.h"
#include "core/platform/file_io.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "ui/btn.h"
#include "ui/pages/performance/game_analysis_rules.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte order mark. Excel uses it to recognise the encoding of a CSV; without it accented
// letters may come out garbled.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The three formats; anything else is exported as HTML.
std::string Known(const std::string& format) {
    // The comparison is exact, so "CSV" in capitals becomes "html". Export and FileName both pass
    // through here, which keeps the extension in step with the content.
    return format == "csv" || format == "json" ? format : std::string("html");
}

// Lists what is applied now with readable titles, in the order State gives the ids.
std::vector<JsonValue> AppliedChanges() {
    std::vector<JsonValue> changes;
    for (const std::string& id : State::AppliedIds()) {
        const Tweak* tweak = Catalog::ById(id);
        if (!tweak) continue;  // no longer in the catalog
        changes.push_back(JsonValue{{"id", id}, {"title", Catalog::DisplayTitle(*tweak)}});
    }
    return changes;
}

std::vector<JsonValue> Benchmarks() {
    std::vector<JsonValue> out;
    for (const BenchResult& result : Benchmark::Load()) out.push_back(result.ToJson());
    return out;
}

std::vector<JsonValue> Runs() {
    std::vector<JsonValue> out;
    // Null entries in the stored array are left out, so the report receives no empty runs.
    for (const JsonValue& run : JsonFile::LoadArray(GameAnalysisRules::RunsFile()))
        if (!run.is_null()) out.push_back(run);
    return out;
}

// Two exports of the same format in the same minute name the same file: one
// at a time, each through its own whole temporary file moved over the
// target, so the later one replaces the earlier whole.
std::mutex g_writeMutex;

// Writes the bytes beside the target and then moves them over it, so a failed write leaves an
// earlier report intact. Throws IOException when either step fails.
void WriteReport(const fs::path& path, std::string_view bytes) {
    const std::string name = Paths::ToUtf8(path.filename());
    std::lock_guard lock(g_writeMutex);
    std::error_code ec;
    // An error here is not checked, because a folder that could not be created makes the write
    // below fail.
    fs::create_directories(path.parent_path(), ec);
    fs::path temporary = path;
    // Appended to the full name, so "a.csv" becomes "a.csv.tmp" and the csv, html and json exports
    // of one minute do not share a temporary file.
    temporary += ".tmp";
    if (!FileIo::WriteWhole(temporary, bytes) || !FileIo::MoveReplace(temporary, path)) {
        // The overload with an error code does not throw for a failed removal, so the IOException
        // below is the one that gets out.
        fs::remove(temporary, ec);
        throw IOException("no se pudo escribir " + name);
    }
}

QWidget* ExportCard(const QString& title, const QString& text, std::function<void()> save) {
    TextBlock* heading = U::T(title, 15, Th::Text, 700, false, Th::Display);
    auto* button = new Btn(QStringLiteral("Exportar"), std::move(save), BtnKind::Secondary, QStringLiteral("file-down"),
                           QStringLiteral("md"));
    // The stretch below goes in at index 2, between the text and the button row. Adding a widget
    // before the buttons means changing that index, and the cast relies on U::Col using a vertical
    // box layout.
    QWidget* body = U::Col(8, {heading, U::P(text, 12), U::Row(0, {button})});
    // Cards of one row share its height: the texts stay at the top and the
    // buttons line up at the bottom.
    static_cast<QVBoxLayout*>(body->layout())->insertStretch(2, 1);
    return U::Card(body, false, 18, std::nullopt, 14);
}

}  // namespace

ReportsPage::ReportsPage(WindowServices services) : services_(std::move(services)) {}

QString ReportsPage::Subtitle() const {
    return QStringLiteral("Guarda un informe de tu PC para compartirlo con soporte. No incluye datos personales.");
}

// The time goes down to the minute, so a second export of the same format within it gets the same
// name and replaces the first.
std::string ReportsPage::FileName(const std::string& format) {
    return "KORVANE-reporte-" + Clock::FormatLocal(Clock::Now(), "yyyyMMdd-HHmm") + "." + Known(format);
}

// Static, so the worker can run it without the page. Without a snapshot from the caller it tries
// the stored one; if there is none either, the report is built with no findings and still holds
// the changes, benchmarks and runs.
fs::path ReportsPage::Export(const std::string& requested, std::optional<Snapshot> snapshot) {
    const std::string format = Known(requested);
    if (!snapshot) snapshot = Diagnostics::LoadCached();
    const std::vector<JsonValue> changes = AppliedChanges();
    const std::vector<Finding> findings = snapshot ? Diagnostics::Findings(*snapshot) : std::vector<Finding>{};
    const std::vector<JsonValue> benchmarks = Benchmarks();
    const std::vector<JsonValue> runs = Runs();
    const JsonValue report = Reports::Build(snapshot, changes, findings, benchmarks, &runs);

    std::string bytes;
    if (format == "csv") {
        bytes = std::string(kBom) + Reports::ToCsv(report);
    } else if (format == "json") {
        bytes = JsonFile::ToText(report, JsonFile::Indented);
    } else {
        bytes = Reports::ToHtml(report);
    }
    // Receives the format already reduced to one of the three, the same one that chose the bytes
    // above.
    const fs::path path = Paths::DocumentsDir() / Paths::FromUtf8(FileName(format));
    WriteReport(path, bytes);
    return path;
}

void ReportsPage::Save(const QString& format) {
    // Copied here, on the interface thread: the worker never reads the window.
    std::optional<Snapshot> snapshot = services_.CachedSnapshot();
    // Both functions are copied so that the continuation does not need the page, and an export
    // finishes and reports even if the page is destroyed meanwhile.
    auto toast = services_.Toast;
    auto reveal = services_.Reveal;
    U::Run([format = format.toStdString(), snapshot = std::move(snapshot)] { return Export(format, snapshot); },
           [toast, reveal](const fs::path& path) {
               toast(QStringLiteral("Reporte guardado: ") + QString::fromStdString(Paths::ToUtf8(path.filename())),
                     QStringLiteral("ok"));
               reveal(Paths::ToUtf8(path));
           });
}

QWidget* ReportsPage::Build() {
    struct Format {
        const char* key;
        QString title;
        QString text;
    };
    // The key does three jobs: it selects the format in Export, becomes the file's extension and
    // names the card's object.
    const Format formats[] = {
        {"html", QStringLiteral("HTML (imprimible a PDF)"),
         QStringLiteral("Ábrelo en el navegador y usa Imprimir > Guardar como PDF.")},
        {"csv", QStringLiteral("CSV"), QStringLiteral("Para Excel o Google Sheets: una fila por dato.")},
        {"json", QStringLiteral("JSON"), QStringLiteral("Formato completo para soporte técnico.")},
    };
    std::vector<QWidget*> cards;
    for (const Format& f : formats) {
        const QString key = QString::fromLatin1(f.key);
        QWidget* card = ExportCard(f.title, f.text, [this, key] { Save(key); });
        card->setObjectName(QStringLiteral("report:") + key);
        cards.push_back(card);
    }
    return U::Col(14, {U::Columns(3, 14, cards),
                       U::P(QStringLiteral("Los reportes se guardan en Documentos y se abre la carpeta al terminar."),
                            12, Th::Muted)});
}

}  // namespace kz::ui
