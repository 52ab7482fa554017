// The training page's monitor check, mouse polling test and sensitivity converter.
#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "core/base/rounding.h"
#include "core/network/player_tests.h"
#include "core/platform/culture.h"
#include "core/platform/raw_mouse.h"
#include "ui/btn.h"
#include "ui/pages/performance/polling_hook.h"
#include "ui/pages/performance/tests_page.h"
#include "ui/pages/performance/training_rules.h"
#include "ui/pages/performance/training_surface.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Length of one measurement, read by PollingTick. The card's instructions and the message for too
// little movement spell out the 5 s in their own text, so a change here needs the same change
// there.
constexpr double kPollingSeconds = 5;

// Formats in the current culture, so the decimal mark shown follows the user's settings. Use it
// for display only, not for text that code will read back.
QString Num(double value, std::string_view pattern) {
    return QString::fromStdString(Culture::Current().Format(value, pattern));
}

// A big figure with its explanation beside it, taking the rest of the width.
QWidget* BigBeside(QWidget* big, QWidget* column) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Stretch 0 keeps the figure at its natural width, and stretch 1 below gives the column what
    // is left.
    layout->addWidget(big, 0, Qt::AlignVCenter);
    layout->addWidget(column, 1, Qt::AlignVCenter);
    return row;
}

}  // namespace

QWidget* TestsPage::Hardware() {
    return U::Col(16, {Monitor(), PollingCard()});
}

// ---- Monitor

QWidget* TestsPage::Monitor() {
    // The button calls PaintMonitor again, which refills the column in place, so the card itself
    // is built only once.
    auto* again = new Btn(
        QStringLiteral("Volver a leer"), [this] { PaintMonitor(); }, BtnKind::Ghost, QStringLiteral("refresh-cw"),
        QStringLiteral("sm"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("monitorColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Must be set before PaintMonitor runs below, because that method returns at once without a
    // column.
    monitorColumn_ = column;
    QWidget* top =
        U::Spread(U::Col(4, {U::H3(QStringLiteral("Frecuencia del monitor")),
                             U::P(QStringLiteral("Los Hz configurados en Windows y los máximos que admite tu "
                                                 "pantalla."),
                                  12)}),
                  again);
    PaintMonitor();
    return U::Card(U::Col(12, {top, column}), false, 18, std::nullopt, 14);
}

// Reads the refresh rate through U::Run and rebuilds the column from the result. The old content
// stays until a result is accepted, so the column isn't left empty while the read is pending.
void TestsPage::PaintMonitor() {
    if (!monitorColumn_) return;
    // Each request takes a new number, and a result is used only if its number is still the
    // latest. Two quick clicks take tickets 1 and 2: when the result of 1 arrives it finds
    // monitorAsked_ at 2 and is dropped.
    const int ticket = ++monitorAsked_;
    QPointer<QObject> alive = context_.get();
    U::Run(
        [read = host_.monitorRefresh] { return read(); },
        [this, alive, ticket](const RefreshReading& r) {
            // The test of alive comes first because the other two read members of the page, which
            // may be gone once the context object is destroyed.
            if (!alive || ticket != monitorAsked_ || !monitorColumn_) return;
            QLayout* layout = monitorColumn_->layout();
            U::ClearLayout(layout);
            const TrainingRules::MonitorVerdict verdict = TrainingRules::Monitor(r.CurrentHz, r.HighestHz);
            // A rate of 0 or less means the read failed. The big figure and the cable advice are
            // then left out, and only the "info" finding is shown.
            if (r.CurrentHz > 0) {
                TextBlock* hz =
                    U::T(QString::number(r.CurrentHz) + QStringLiteral(" Hz"), 34, Th::Text, 700, false, Th::Display);
                hz->setObjectName(QStringLiteral("monitorHz"));
                layout->addWidget(BigBeside(
                    hz,
                    U::Col(2, {U::P(QStringLiteral("Resolución %1 × %2").arg(r.Width).arg(r.Height), 12.5),
                               U::P(QStringLiteral("Tu monitor admite hasta %1 Hz a esta resolución.").arg(r.HighestHz),
                                    12.5)})));
            }
            // Stays null unless the verdict asks for the settings button, which happens only when
            // the monitor runs below its maximum.
            Btn* open = nullptr;
            if (verdict.openSettings) {
                open = new Btn(
                    QStringLiteral("Abrir configuración"), [this] { host_.open(kDisplaySettings.toStdString()); },
                    BtnKind::Primary, QStringLiteral("external-link"), QStringLiteral("sm"));
            }
            QWidget* finding = U::Finding(verdict.level, verdict.title, verdict.text, open);
            finding->setObjectName(QStringLiteral("monitor:") + verdict.level);
            layout->addWidget(finding);
            if (r.CurrentHz > 0) {
                layout->addWidget(U::P(QStringLiteral("El cable también cuenta: para más de 60 Hz usa DisplayPort o "
                                                      "HDMI 2.0 o superior, y conéctalo a la tarjeta gráfica, no a la "
                                                      "placa base."),
                                       12, Th::Muted));
            }
            // Counts accepted results only; a dropped one returns before this line.
            ++monitorPaints_;
        });
}

// ---- Polling

QWidget* TestsPage::PollingCard() {
    auto* surface = new TrainingSurface(180, Qt::ArrowCursor, QStringLiteral("— Hz"),
                                        QStringLiteral("Pulsa «Medir» y mueve el mouse rápido en círculos durante 5 s "
                                                       "(puede ser fuera de KORVANE)."));
    surface->setObjectName(QStringLiteral("pollingSurface"));
    pollingSurface_ = surface;
    auto* measure = new Btn(
        QStringLiteral("Medir"), [this] { StartPolling(); }, BtnKind::Secondary, QStringLiteral("play"),
        QStringLiteral("sm"));
    measure_ = measure;
    return TestCard(QStringLiteral("Sondeo del mouse"),
                    QStringLiteral("Lecturas reales por segundo (entrada sin procesar de Windows)."), measure, surface);
}

// Begins one measurement: clears the old stamps, installs the hook, registers for raw input and
// starts the timer. From then on the hook adds stamps while PollingTick watches the clock and
// finishes the run.
void TestsPage::StartPolling() {
    QWidget* view = HasView() ? View() : nullptr;
    QWidget* window = view ? view->window() : nullptr;
    // Raw input is registered for a native window, so the page must already have a view. A handle
    // of 0 stands for no window and ends the attempt with a message.
    const std::uintptr_t handle = window ? static_cast<std::uintptr_t>(window->winId()) : 0;
    if (handle == 0) {
        if (host_.toast) host_.toast(QStringLiteral("No se pudo leer la entrada del mouse."), QStringLiteral("bad"));
        return;
    }
    {
        // Emptied before the hook exists, so that no reading from an earlier run enters the new
        // count.
        std::lock_guard guard(stampsLock_);
        stamps_.clear();
    }
    hook_ = std::make_unique<PollingHook>([this] { AddPollingStamp(Clock::Monotonic()); });
    // The application doesn't take ownership of the filter. hook_ keeps it alive, and StopPolling
    // removes it.
    QCoreApplication::instance()->installNativeEventFilter(hook_.get());
    hookWindow_ = handle;
    // Tried after hook_ and hookWindow_ are set, so that on failure StopPolling gets past its
    // guard and takes the filter out again.
    if (!host_.registerMouse(handle)) {
        StopPolling();
        if (host_.toast)
            host_.toast(QStringLiteral("Windows no permitió leer la entrada sin procesar del mouse."),
                        QStringLiteral("bad"));
        return;
    }
    if (measure_) measure_->setEnabled(false);
    // Taken after registration, so the time spent setting up isn't charged to the 5 s.
    pollingStart_ = Clock::Monotonic();
    // The context object owns the timer, so if it is destroyed in the middle of a run the ticks
    // end with it.
    pollingTimer_ = new QTimer(context_.get());
    pollingTimer_->setInterval(200);
    QObject::connect(pollingTimer_, &QTimer::timeout, context_.get(), [this] { PollingTick(); });
    pollingTimer_->start();
}

void TestsPage::AddPollingStamp(Clock::MonoTime at) {
    // Reports after StopPolling are not counted.
    if (!hook_) return;
    // Guards stamps_ against the clear in StartPolling and the reads in PollingTick, which take
    // the same lock.
    std::lock_guard guard(stampsLock_);
    stamps_.push_back(at);
}

// Undoes StartPolling: reports are ended first, then the filter is taken out, then it is
// destroyed. A second call finds no hook and no window and does nothing. The saved stamps are left
// alone.
void TestsPage::StopPolling() {
    if (!hook_ && hookWindow_ == 0) return;
    host_.unregisterMouse();
    // The application object may already be gone when this runs during shutdown, hence the check
    // on it.
    if (hook_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(hook_.get());
    hook_.reset();
    hookWindow_ = 0;
}

// Runs every 200 ms. While time remains it only updates the countdown and the count: 1.2 s after
// the start it shows 3.8 s. The first tick at or past 5 s ends the run and shows the result.
void TestsPage::PollingTick() {
    if (!pollingTimer_) return;
    const double remaining =
        kPollingSeconds - std::chrono::duration<double>(Clock::Monotonic() - pollingStart_).count();
    std::size_t count = 0;
    {
        std::lock_guard guard(stampsLock_);
        count = stamps_.size();
    }
    TrainingSurface* s = pollingSurface_;
    if (remaining > 0) {
        if (s)
            s->SetTexts(Num(remaining, "0.0") + QStringLiteral(" s"),
                        QStringLiteral("Mueve el mouse… %1 lecturas").arg(count));
        return;
    }
    pollingTimer_->stop();
    // This code runs inside the timer's own timeout signal, so the timer can't be deleted here
    // directly. Clearing the pointer makes the guard at the top stop any later call.
    pollingTimer_->deleteLater();
    pollingTimer_ = nullptr;
    std::vector<Clock::MonoTime> copy;
    {
        // Copied under the lock so that the rate can be worked out without holding it.
        std::lock_guard guard(stampsLock_);
        copy = stamps_;
    }
    StopPolling();
    if (measure_) measure_->setEnabled(true);
    // Without a value there is no rate to show: the surface returns to "— Hz" and nothing is
    // recorded.
    const std::optional<double> rate = RawMouse::Rate(copy);
    if (!rate) {
        if (s)
            s->SetTexts(QStringLiteral("— Hz"),
                        QStringLiteral("No hubo suficiente movimiento. Mueve el mouse sin parar durante los 5 s."));
        return;
    }
    // The nominal rate is for the explanation only. A measured 987.3 is recorded as 987 and
    // described as "987 Hz (≈ 1000 Hz)".
    const int nominal = TrainingRules::NominalRate(*rate);
    const double whole = RoundHalfEven(*rate, 0);
    const bool record =
        Record("polling", whole, false, Num(whole, "0").toStdString() + " Hz (≈ " + std::to_string(nominal) + " Hz)");
    // The advice to raise the rate appears for a nominal 125 or 250 and is left out from 500 up.
    if (s)
        s->SetTexts(Num(whole, "0") + QStringLiteral(" Hz"),
                    QStringLiteral("Tu mouse informa ≈ %1 veces por segundo").arg(nominal) +
                        (nominal <= 250 ? QStringLiteral(". Si tu mouse lo permite, súbelo a 1000 Hz en su programa")
                                        : QString()) +
                        QLatin1Char('.') + (record ? QStringLiteral(" ¡Nueva marca!") : QString()));
    PaintRecords();
}

// ---- Sensitivity

QWidget* TestsPage::Sensitivity() {
    U::ComboItems games;
    // The table holds string views, which needn't end in a null character, so the length is passed
    // along with the data.
    for (const TrainingRules::Game& g : TrainingRules::Games())
        games.emplace_back(QString::fromUtf8(g.key.data(), static_cast<qsizetype>(g.key.size())),
                           QString::fromUtf8(g.label.data(), static_cast<qsizetype>(g.label.size())));
    QComboBox* game = U::Combo(games, QStringLiteral("cs2"), {}, 230);
    game->setObjectName(QStringLiteral("sensGame"));
    game_ = game;
    auto box = [](const QString& placeholder, const QString& text, const char* name) {
        auto* edit = new QLineEdit(text);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        edit->setFixedWidth(110);
        edit->setFont(Th::Font(Th::Sans, 12.5));
        return edit;
    };
    dpi_ = box(QStringLiteral("DPI"), QStringLiteral("800"), "sensDpi");
    sens_ = box(QStringLiteral("Sensibilidad"), QStringLiteral("1"), "sensValue");
    auto labelled = [](const QString& caption, QWidget* control) {
        return U::Col(4, {U::T(caption, 12, Th::Text2, 600), control});
    };
    auto* result = new QWidget;
    result->setObjectName(QStringLiteral("sensResult"));
    auto* layout = new QVBoxLayout(result);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    conversion_ = result;
    // Each connection uses its own control as context, so it ends when that control is destroyed.
    QObject::connect(dpi_, &QLineEdit::textChanged, dpi_, [this](const QString&) { Convert(); });
    QObject::connect(sens_, &QLineEdit::textChanged, sens_, [this](const QString&) { Convert(); });
    QObject::connect(game, &QComboBox::currentIndexChanged, game, [this](int) { Convert(); });
    // Fills the result for the starting values. It has to come after game_, dpi_, sens_ and
    // conversion_ are set, since Convert returns early if one is missing.
    Convert();
    return U::Card(
        U::Col(12,
               {U::Col(4, {U::H3(QStringLiteral("Calculadora de sensibilidad")),
                           U::P(QStringLiteral("Pasa tu sensibilidad de un juego a otro sin perder la memoria "
                                               "muscular, y mira tus cm/360°."),
                                12)}),
                U::Row(10, {labelled(QStringLiteral("Juego"), game), labelled(QStringLiteral("DPI del mouse"), dpi_),
                            labelled(QStringLiteral("Sensibilidad"), sens_)}),
                result,
                U::P(QStringLiteral("Para jugadores de precisión (CS2, Valorant) lo habitual está entre 25 y 50 "
                                    "cm/360°; en juegos rápidos (Apex, Overwatch), entre 15 y 35."),
                     12, Th::Muted)}),
        false, 18, std::nullopt, 14);
}

// Rebuilds the whole result on every edit. Half-typed input, such as an empty box, isn't an error:
// it shows the hint until both numbers can be used.
void TestsPage::Convert() {
    if (!conversion_ || !dpi_ || !sens_ || !game_) return;
    QLayout* layout = conversion_->layout();
    U::ClearLayout(layout);
    const std::optional<TrainingRules::Conversion> c =
        TrainingRules::Convert(U::ComboKey(game_).toStdString(), dpi_->text(), sens_->text());
    if (!c) {
        TextBlock* hint = U::P(TrainingRules::kConverterHint, 12.5);
        hint->setObjectName(QStringLiteral("sensHint"));
        layout->addWidget(hint);
        return;
    }
    TextBlock* cm = U::T(Num(c->cm, "0.0") + QStringLiteral(" cm/360°"), 30, Th::Text, 700, false, Th::Display);
    cm->setObjectName(QStringLiteral("sensCm"));
    TextBlock* edpi = U::P(QStringLiteral("eDPI ") + Num(c->edpi, "0.##") + QStringLiteral(" · ") + c->band, 12.5);
    edpi->setObjectName(QStringLiteral("sensEdpi"));
    layout->addWidget(BigBeside(
        cm, U::Col(2, {edpi, U::P(QStringLiteral("Distancia que recorres con el mouse para dar una vuelta completa."),
                                  12)})));
    QStringList lines{QStringLiteral("Misma sensibilidad en otros juegos (mismo DPI):")};
    // Labels are padded to 28 columns, and the monospaced font below then lines up the values. The
    // longest label in the table has 25 characters; one over 28 would not be cut but would push
    // its value out of line.
    for (const auto& [label, value] : c->others)
        lines << label.leftJustified(28, QLatin1Char(' ')) + QLatin1Char(' ') + Num(value, "0.###");
    // Wrapping on, so that its line breaks make lines.
    TextBlock* others = U::T(lines.join(QLatin1Char('\n')), 12, Th::Text2, 400, true, Th::MonoFont());
    others->setObjectName(QStringLiteral("sensOthers"));
    layout->addWidget(others);
}

}  // namespace kz::ui
