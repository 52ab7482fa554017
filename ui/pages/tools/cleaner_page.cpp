/*
 * Measures the folders that can be cleaned, cleans the ticked ones, and lists large and duplicate
 * files that the user deals with by hand. Build makes a row for each target, kept in rows_ by Id,
 * and starts Measure; Clean collects the ticks, works through the targets on a worker and then
 * measures again. busy_ is shared by measuring and cleaning and searching_ by the two searches, so
 * a search may run beside a cleaning. Results return to continuations that test a QPointer to
 * context_ before using the page.
 */
#include "ui/pages/tools/cleaner_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QVBoxLayout>

#include <utility>

#include "ui/border.h"
#include "ui/btn.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// The button's "+500 MB" and the message for an empty result are written out by hand, so a change
// to this limit has to be made in both texts as well.
constexpr int kLargeMinMb = 500;
constexpr int kLargeTop = 30;
constexpr int kDupesMinKb = 512;
constexpr int kDupesTop = 40;

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Human(double bytes) {
    return Q(Cleaner::HumanSize(bytes));
}

// A press on the label column toggles the tick box beside it, as a click on
// a tick box's own text does.
class TickOnRelease : public QObject {
public:
    // The filter is a child of the label and is deleted with it, which is why TargetRow can create
    // one and keep no pointer. The box is held by a QPointer because it may be deleted before the
    // label.
    TickOnRelease(QWidget* label, QCheckBox* box) : QObject(label), box_(box) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // The release has to fall inside the label, so pressing and then dragging off before
        // letting go changes nothing, as with a button. position() is relative to the watched
        // widget, the same frame as rect().
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()) && box_)
            box_->toggle();
        // The event is never consumed; the label goes on to handle it as usual.
        return false;
    }

private:
    QPointer<QCheckBox> box_;
};

// The sizes of one measurement, by target Id.
using Sizes = std::map<std::string, FolderSize>;

}  // namespace

CleanerPage::CleanerPage(CleanerHost host)
    : host_(std::move(host)), strip_(new Progress), findPanel_(new QWidget), context_(std::make_unique<QObject>()) {
    // findPanel_ gets its layout now because ShowFindLine and the search continuations clear and
    // fill the panel through layout().
    findPanel_->setObjectName(QStringLiteral("cleanerFind"));
    auto* layout = new QVBoxLayout(findPanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    strip_->setObjectName(QStringLiteral("cleanerProgress"));
}

CleanerPage::~CleanerPage() {
    // Controls never placed in a view are still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
    if (findPanel_ && !findPanel_->parent()) delete findPanel_.data();
}

QString CleanerPage::RowTitle(const CleanTarget& target) {
    return Q(target.Title) + (target.NeedsAdmin ? QStringLiteral(" · administrador") : QString());
}

QString CleanerPage::SizeText(const FolderSize& size) {
    return Human(static_cast<double>(size.Bytes)) + QStringLiteral(" · ") + QString::number(size.Files) +
           QStringLiteral(" archivos");
}

// Adds up the measured bytes of the ticked ids; an id with no measurement adds nothing. With sizes
// {a: 300, b: 200} and a and c ticked, the total is 300. The sum is 64 bits wide, so it goes well
// past 4 GB.
std::int64_t CleanerPage::TickedTotal(const std::map<std::string, FolderSize>& sizes,
                                      const std::vector<std::string>& tickedIds) {
    std::int64_t total = 0;
    for (const std::string& id : tickedIds)
        if (auto it = sizes.find(id); it != sizes.end()) total += it->second.Bytes;
    return total;
}

QString CleanerPage::TotalText(std::int64_t bytes) {
    return Human(static_cast<double>(bytes)) + QStringLiteral(" para liberar");
}

// One target that needs the administrator is enough to gate the whole cleaning, even among several
// that do not. An elevated process never needs the gate, and neither does an empty choice.
bool CleanerPage::NeedsGate(const std::vector<CleanTarget>& chosen, bool elevated) {
    if (elevated) return false;
    for (const CleanTarget& target : chosen)
        if (target.NeedsAdmin) return true;
    return false;
}

QString CleanerPage::CleanedText(const CleanResult& result) {
    QString text = QStringLiteral("Liberados ") + Human(static_cast<double>(result.Freed)) + QStringLiteral(".");
    // The second sentence appears only when something was left, so a full cleaning does not read
    // "0 elementos en uso".
    if (result.InUse > 0)
        text += QStringLiteral(" ") + QString::number(result.InUse) + QStringLiteral(" elementos en uso se dejaron.");
    return text;
}

QString CleanerPage::DuplicateTitle(const DuplicateGroup& group) {
    // The size is printed as the group gives it, not multiplied by the number of paths.
    return QString::number(group.Paths.size()) + QStringLiteral(" copias de ") + Human(static_cast<double>(group.Size));
}

// Null both for an id without a row and for a row whose box has been deleted with its view, so
// callers have to check.
QCheckBox* CleanerPage::Tick(const std::string& id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.tick.data();
}

TextBlock* CleanerPage::SizeLabel(const std::string& id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.size.data();
}

void CleanerPage::Toast(const QString& message, const QString& kind) {
    if (host_.toast) host_.toast(message, kind);
}

QWidget* CleanerPage::TargetRow(const CleanTarget& target) {
    auto* tick = new QCheckBox;
    tick->setObjectName(QStringLiteral("tick:") + Q(target.Id));
    // The first total therefore counts the recommended targets, unless the user changes ticks
    // while the measurement runs.
    tick->setChecked(target.Recommended);
    tick->setAccessibleName(Q(target.Title));
    QWidget* label = U::Col(2, {U::T(RowTitle(target), 13, Th::Text, 600, true), U::P(Q(target.Detail), 11.5)});
    label->setCursor(Qt::PointingHandCursor);
    new TickOnRelease(label, tick);
    auto* left = new QWidget;
    auto* h = new QHBoxLayout(left);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(tick, 0, Qt::AlignVCenter);
    h->addWidget(label, 1);
    TextBlock* size = U::Mono(QStringLiteral("—"), 12, Th::Text2);
    size->setObjectName(QStringLiteral("size:") + Q(target.Id));
    // Ties the Id to its controls: Measure writes the size and Clean reads the tick through this
    // map. Ids have to be unique, since a second row with the same Id would replace the first here
    // while both stayed on screen.
    rows_[target.Id] = Row{tick, size};

    QWidget* spread = U::Spread(left, size);
    auto* box = new Border(spread);
    box->setObjectName(QStringLiteral("cleanTarget"));
    box->SetFill(Th::WithAlpha(Th::Surface, 0.80));
    box->SetStroke(Th::Line, 1);
    box->SetRadius(10);
    box->SetPadding(QMargins(12, 8, 12, 8));
    return box;
}

QWidget* CleanerPage::Build() {
    total_ = U::T(QString(), 22, Th::Text, 700, false, Th::Display);
    total_->setObjectName(QStringLiteral("cleanerTotal"));
    measureButton_ = new Btn(
        QStringLiteral("Medir"), [this] { Measure(); }, BtnKind::Secondary, QStringLiteral("scan"),
        QStringLiteral("md"));
    cleanButton_ = new Btn(
        QStringLiteral("Limpiar lo marcado"), [this] { Clean(); }, BtnKind::Primary, QStringLiteral("trash-2"),
        QStringLiteral("md"));
    auto* recycle = new Btn(
        QStringLiteral("Vaciar papelera"), [this] { EmptyRecycleBin(); }, BtnKind::Ghost, QStringLiteral("trash-2"),
        QStringLiteral("md"));
    auto* dns = new Btn(
        QStringLiteral("Vaciar caché DNS"), [this] { FlushDns(); }, BtnKind::Ghost, QStringLiteral("refresh-cw"),
        QStringLiteral("md"));
    QWidget* header = U::Spread(total_, U::Row(8, {measureButton_, cleanButton_, recycle, dns}));

    std::vector<QWidget*> targetRows;
    for (const CleanTarget& target : Cleaner::Targets()) targetRows.push_back(TargetRow(target));
    QWidget* targets = U::Col(6, targetRows);

    largeButton_ = new Btn(
        QStringLiteral("Grandes (+500 MB)"), [this] { Large(); }, BtnKind::Secondary, QStringLiteral("hard-drive"),
        QStringLiteral("sm"));
    dupesButton_ = new Btn(
        QStringLiteral("Duplicados"), [this] { Dupes(); }, BtnKind::Secondary, QStringLiteral("copy"),
        QStringLiteral("sm"));
    QWidget* finderText =
        U::Col(2, {U::H3(QStringLiteral("Archivos grandes y duplicados")),
                   U::P(QStringLiteral("En Descargas, Escritorio, Documentos y Vídeos. Solo lectura: tú decides qué "
                                       "borrar desde el Explorador."),
                        12)});
    finderText->layout()->setContentsMargins(0, 0, 16, 0);
    QWidget* finder =
        U::Card(U::Col(10, {U::Spread(finderText, U::Row(8, {largeButton_, dupesButton_})), findPanel_.data()}), false,
                18, std::nullopt, 14);

    QWidget* body = U::Col(14, {header, strip_.data(), targets, finder});
    // Comes last because Measure returns at once while total_ is null, and its answer goes into
    // the rows made above.
    Measure();
    return body;
}

// Holds the measure and clean buttons only; emptying the recycle bin and the DNS cache stay
// available. The null checks allow a call when there is no view.
void CleanerPage::SetBusy(bool busy) {
    busy_ = busy;
    if (measureButton_) measureButton_->setEnabled(!busy);
    if (cleanButton_) cleanButton_->setEnabled(!busy);
}

// Kept apart from SetBusy because a search only reads and fills findPanel_, so it need not wait
// for a measurement or a cleaning.
void CleanerPage::SetSearching(bool searching) {
    searching_ = searching;
    if (largeButton_) largeButton_->setEnabled(!searching);
    if (dupesButton_) dupesButton_->setEnabled(!searching);
}

void CleanerPage::Measure() {
    // busy_ is also set during a cleaning, so folders are not measured while they are being
    // emptied.
    if (busy_ || !total_) return;
    SetBusy(true);
    total_->setText(QStringLiteral("Midiendo…"));
    QPointer<QObject> alive = context_.get();
    auto measure = host_.work.measure;
    // The worker fills a map of its own and hands it over whole, so the sizes on screen change
    // together, after the last folder has been measured.
    U::Run(
        [measure] {
            Sizes sizes;
            for (const CleanTarget& target : Cleaner::Targets()) sizes[target.Id] = measure(target);
            return sizes;
        },
        [this, alive](const Sizes& sizes) {
            if (!alive) return;
            SetBusy(false);
            // Ticks are read when the answer arrives, not when measuring began, so one changed in
            // between counts. The total is worked out only here, and a later tick enters it with
            // the next measurement.
            std::vector<std::string> ticked;
            for (const auto& [id, row] : rows_) {
                if (auto it = sizes.find(id); it != sizes.end() && row.size) row.size->setText(SizeText(it->second));
                if (row.tick && row.tick->isChecked()) ticked.push_back(id);
            }
            if (total_) total_->setText(TotalText(TickedTotal(sizes, ticked)));
        },
        [this, alive](const RunError& error) {
            // The total stays at "Midiendo…" and the sizes as they were.
            if (alive) SetBusy(false);
            U::ReportError(error);
        });
}

void CleanerPage::Clean() {
    if (busy_ || !strip_) return;
    // The targets are copied at the press. If requireAdmin holds the cleaning back for a while,
    // ticks changed in that time make no difference to what is cleaned.
    std::vector<CleanTarget> chosen;
    for (const CleanTarget& target : Cleaner::Targets()) {
        QCheckBox* tick = Tick(target.Id);
        if (tick && tick->isChecked()) chosen.push_back(target);
    }
    QPointer<QObject> alive = context_.get();
    auto start = [this, alive, chosen] {
        // Everything is checked again because requireAdmin may call this much later, when the page
        // may be gone or a measurement may have begun. alive has to come first, since the other
        // tests read members of the page.
        if (!alive || busy_ || !strip_) return;
        SetBusy(true);
        strip_->Set(0, QStringLiteral("Limpiando…"));
        // The worker must not touch the strip itself. It carries this QPointer into functions
        // posted through U::Post, and each one checks it before use, as the strip can vanish
        // halfway through.
        QPointer<Progress> strip = strip_.data();
        auto clean = host_.work.clean;
        U::Run(
            [chosen, clean, strip] {
                CleanResult sum;
                // With nothing chosen the loop does not run, so the zero count never divides.
                const double count = static_cast<double>(chosen.size());
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    // The share is what was finished before this target: with four of them the
                    // strip goes 0, 0.25, 0.5, 0.75. It does not reach 1, because the end is
                    // marked by Dismiss.
                    const double share = static_cast<double>(i) / count;
                    const QString title = Q(chosen[i].Title);
                    U::Post([strip, share, title] {
                        if (strip) strip->Set(share, title);
                    });
                    const CleanResult r = clean(chosen[i]);
                    sum.Freed += r.Freed;
                    sum.InUse += r.InUse;
                }
                return sum;
            },
            [this, alive](const CleanResult& sum) {
                if (!alive) return;
                if (strip_) strip_->Dismiss();
                // Has to come before Measure below, which returns at once while busy_ is set and
                // would leave the old sizes on screen.
                SetBusy(false);
                Toast(CleanedText(sum), QStringLiteral("ok"));
                Measure();
            },
            [this, alive](const RunError& error) {
                // The strip stays as the failure left it; nothing is measured.
                if (alive) SetBusy(false);
                U::ReportError(error);
            });
    };
    // An unset isElevated counts as not elevated, so a target with NeedsAdmin then goes through
    // requireAdmin whenever the host provides one.
    const bool elevated = host_.isElevated && host_.isElevated();
    if (NeedsGate(chosen, elevated) && host_.requireAdmin)
        host_.requireAdmin(QStringLiteral("Limpiar carpetas de Windows"), start);
    else
        start();
}

// Runs outside busy_, so it can overlap a measurement or a cleaning. A false answer is toasted as
// "info" rather than "bad", because a bin that was already empty may give it too.
void CleanerPage::EmptyRecycleBin() {
    QPointer<QObject> alive = context_.get();
    U::Run(host_.work.emptyRecycleBin, [this, alive](bool emptied) {
        if (!alive) return;
        if (emptied)
            Toast(QStringLiteral("Papelera vaciada."), QStringLiteral("ok"));
        else
            Toast(QStringLiteral("No se pudo vaciar (quizá ya estaba vacía)."), QStringLiteral("info"));
    });
}

// Takes the same course as EmptyRecycleBin, except that a false answer here counts as a failure
// and is toasted as "bad".
void CleanerPage::FlushDns() {
    QPointer<QObject> alive = context_.get();
    U::Run(host_.work.flushDns, [this, alive](bool flushed) {
        if (!alive) return;
        if (flushed)
            Toast(QStringLiteral("Caché DNS vaciada."), QStringLiteral("ok"));
        else
            Toast(QStringLiteral("No se pudo vaciar."), QStringLiteral("bad"));
    });
}

// Replaces whatever the panel holds with a single line. The searches use it both for the waiting
// text and for an empty result, so an earlier list disappears as soon as a new search starts.
void CleanerPage::ShowFindLine(const QString& text) {
    if (!findPanel_) return;
    U::ClearLayout(findPanel_->layout());
    TextBlock* line = U::P(text, 12);
    line->setObjectName(QStringLiteral("findLine"));
    findPanel_->layout()->addWidget(line);
}

void CleanerPage::Large() {
    // The flag is shared with Dupes because both write to findPanel_; two searches at once would
    // overwrite each other's list.
    if (searching_ || !findPanel_) return;
    SetSearching(true);
    ShowFindLine(QStringLiteral("Buscando…"));
    QPointer<QObject> alive = context_.get();
    auto find = host_.work.largeFiles;
    U::Run([find] { return find(kLargeMinMb, kLargeTop); },
           [this, alive](const std::vector<LargeFile>& files) {
               if (!alive) return;
               SetSearching(false);
               // alive only vouches for the page. The panel belongs to the view once placed, and
               // the view can be deleted while the search runs, so it is tested separately.
               if (!findPanel_) return;
               if (files.empty())
                   return ShowFindLine(QStringLiteral("No hay archivos de más de 500 MB en tus carpetas."));
               U::ClearLayout(findPanel_->layout());
               for (const LargeFile& file : files) {
                   // The button keeps its own copy of the path, because the list of files is gone
                   // by the time it is pressed.
                   const std::string path = file.Path;
                   auto* show = new Btn(
                       QStringLiteral("Mostrar"),
                       [this, path] {
                           if (host_.work.reveal) host_.work.reveal(path);
                       },
                       BtnKind::Ghost, QStringLiteral("folder-open"), QStringLiteral("sm"));
                   TextBlock* name = U::T(Q(path), 12, Th::Text2, 400, true);
                   name->setObjectName(QStringLiteral("largePath"));
                   QWidget* left = U::Col(0, {name});
                   left->layout()->setContentsMargins(0, 0, 16, 0);
                   findPanel_->layout()->addWidget(
                       U::Spread(left, U::Row(8, {U::Mono(Human(static_cast<double>(file.Size)), 11.5), show})));
               }
           },
           [this, alive](const RunError& error) {
               if (alive) SetSearching(false);
               U::ReportError(error);
           });
}

void CleanerPage::Dupes() {
    if (searching_ || !findPanel_) return;
    SetSearching(true);
    ShowFindLine(QStringLiteral("Comparando huellas SHA-256…"));
    QPointer<QObject> alive = context_.get();
    auto find = host_.work.duplicates;
    // Follows the course of Large, but shows a card for each group with its paths inside; those
    // are plain text lines without a "Mostrar" button.
    U::Run([find] { return find(kDupesMinKb, kDupesTop); },
           [this, alive](const std::vector<DuplicateGroup>& groups) {
               if (!alive) return;
               SetSearching(false);
               if (!findPanel_) return;
               if (groups.empty()) return ShowFindLine(QStringLiteral("No hay duplicados en Descargas ni Escritorio."));
               U::ClearLayout(findPanel_->layout());
               for (const DuplicateGroup& group : groups) {
                   // The path lines are gathered first because U::Col takes its whole list of
                   // children in one call.
                   std::vector<QWidget*> paths;
                   for (const std::string& path : group.Paths) {
                       TextBlock* line = U::T(Q(path), 11.5, Th::Text2, 400, true);
                       line->setObjectName(QStringLiteral("dupePath"));
                       paths.push_back(line);
                   }
                   TextBlock* title = U::T(DuplicateTitle(group), 12.5, Th::Text, 600);
                   title->setObjectName(QStringLiteral("dupeTitle"));
                   findPanel_->layout()->addWidget(
                       U::Card(U::Col(4, {title, U::Col(2, paths)}), false, 10, std::nullopt, 14));
               }
           },
           [this, alive](const RunError& error) {
               if (alive) SetSearching(false);
               U::ReportError(error);
           });
}

}  // namespace kz::ui
