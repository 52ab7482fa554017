// The training page's aim and tracking drills.
#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "core/base/rounding.h"
#include "core/platform/culture.h"
#include "ui/pages/performance/tests_page.h"
#include "ui/pages/performance/training_rules.h"
#include "ui/pages/performance/training_surface.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Shared by the aim and tracking fields, so both drills play in a box of the same height.
constexpr int kFieldHeight = 340;

// Formats through the current culture, so the result is text for display and not for parsing back.
QString Num(double value, std::string_view pattern) {
    return QString::fromStdString(Culture::Current().Format(value, pattern));
}

// Keeps the fraction of a millisecond, because the duration is held as a double; rounding is left
// to the callers.
double Ms(Clock::MonoTime from, Clock::MonoTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace

// ---- Aim

QWidget* TestsPage::Aim() {
    auto* field = new TrainingSurface(kFieldHeight, Qt::CrossCursor, QStringLiteral("Pulsa para empezar"),
                                      QStringLiteral("Aparecerán 20 dianas. Haz clic en cada una lo antes posible; los "
                                                     "clics fuera cuentan como fallos."));
    field->setObjectName(QStringLiteral("aimField"));
    aim_.surface = field;
    // Target and dot are children of the field, which owns them. The QPointers in aim_ turn null
    // if the field is destroyed.
    aim_.target = new TrainingCircle(aim_.size, field);
    aim_.target->SetFill(Th::WithAlpha(Th::Accent, 0.18));
    // PlaceTarget centres this dot with a fixed offset of 4, half of the 8 given here; change both
    // together.
    aim_.dot = new TrainingCircle(8, field);
    aim_.dot->outline = 0;
    aim_.dot->SetFill(Th::Accent);
    field->pressed = [this](QPointF at) { AimPress(at); };

    QComboBox* mode = U::Combo({{QStringLiteral("normal"), QStringLiteral("Normal")},
                                {QStringLiteral("precision"), QStringLiteral("Precisión (dianas pequeñas)")},
                                {QStringLiteral("flick"), QStringLiteral("Flick (dianas lejanas)")}},
                               QStringLiteral("normal"), {}, 230);
    mode->setObjectName(QStringLiteral("aimMode"));
    QPointer<QComboBox> guard = mode;
    QObject::connect(mode, &QComboBox::currentIndexChanged, mode, [this, guard](int) {
        if (!guard) return;
        // The mode can't change during a run, since size, placement and record key all depend on
        // it. The combo is put back to the running mode, with its signals blocked so that
        // setCurrentIndex doesn't call this handler again.
        if (aim_.running) {
            const QSignalBlocker quiet(guard);
            // These indexes follow the order of the combo's entries above; reordering them there
            // means changing this line too.
            const int index = aim_.mode == "precision" ? 1 : aim_.mode == "flick" ? 2 : 0;
            guard->setCurrentIndex(index);
            return;
        }
        aim_.mode = U::ComboKey(guard).toStdString();
        aim_.size = TrainingRules::AimTargetSize(aim_.mode);
        // The widget takes whole pixels, while aim_.size stays a double for the hit test and the
        // placement.
        aim_.target->setFixedSize(static_cast<int>(aim_.size), static_cast<int>(aim_.size));
    });
    QWidget* card = TestCard(QStringLiteral("Puntería"),
                             QStringLiteral("Tiempo hasta acertar cada diana y precisión. Úsalo con la misma "
                                            "sensibilidad que en tu juego."),
                             mode, field);
    QWidget* tips =
        Tips(QStringLiteral("Cómo mejorar tu puntería"),
             {QStringLiteral("Usa la misma sensibilidad y DPI que en tu juego (conviértela en «Sensibilidad»)."),
              QStringLiteral("Precisión primero: acierta todas y la velocidad llega sola."),
              QStringLiteral("Flick entrena giros rápidos; Pulso entrena seguir objetivos en movimiento."),
              QStringLiteral("Apoya el antebrazo y apunta con el brazo, no solo con la muñeca.")});
    // The "lower is better" flag has to agree with the one AimFinish passes to Record.
    return U::Col(14, {card, Below(ProgressBox("aim", QStringLiteral("ms"), true), tips)});
}

// Runs the whole drill from presses alone, with no timer. The first press only starts a run and
// isn't scored; each later one is a miss or a hit, and the hit that reaches kAimHits ends the run.
void TestsPage::AimPress(QPointF at) {
    if (!aim_.running) {
        aim_.running = true;
        aim_.hits = 0;
        aim_.misses = 0;
        aim_.times.clear();
        if (aim_.surface) aim_.surface->Overlay()->hide();
        PlaceTarget();
        return;
    }
    if (!TrainingRules::AimHit(Distance(at, aim_.centre), aim_.size)) {
        ++aim_.misses;  // the target stays, its clock running
        return;
    }
    // Measured from the moment the target was placed. A miss doesn't reset that moment, so time
    // lost on misses is part of the time for this target.
    aim_.times.push_back(Ms(aim_.appeared, Clock::Monotonic()));
    ++aim_.hits;
    if (aim_.hits >= TrainingRules::kAimHits)
        AimFinish();
    else
        PlaceTarget();
}

// Draws a random corner that keeps the target at least 10 px inside the field, then moves both
// circles there. With a height of 340 and a size of 46, the corner's y runs from 10 up to 10 + 274
// = 284, so the target ends at 330 at most.
void TestsPage::PlaceTarget() {
    if (!aim_.surface) return;
    const double size = aim_.size;
    // A field not yet laid out or very small counts as two targets wide and high. For a size of 46
    // that leaves a range of 92 - 46 - 20 = 26 px instead of a negative one.
    const double wp = std::max<double>(aim_.surface->width(), 2 * size);
    const double hp = std::max<double>(aim_.surface->height(), 2 * size);
    // The first target of a run has no predecessor: aim_.centre would still hold the last target
    // of an earlier run.
    const bool flick = aim_.mode == "flick" && aim_.hits > 0;
    const QPointF previous = aim_.centre;
    QPointF corner;
    // Flick redraws until the target lies far enough from the previous one. The tries are limited,
    // and when none qualifies the last candidate is used. Other modes take the first draw.
    for (int candidate = 1; candidate <= TrainingRules::kFlickCandidates; ++candidate) {
        const double u1 = host_.uniform();
        const double u2 = host_.uniform();
        corner = QPointF(10 + (wp - size - 20) * u1, 10 + (hp - size - 20) * u2);
        if (!flick) break;
        const QPointF centre = corner + QPointF(size / 2, size / 2);
        // The distance is measured against the width only: in a field 800 px wide, the centres
        // must be more than 360 px apart.
        if (Distance(centre, previous) > 0.45 * wp) break;
    }
    // The hit test uses this unrounded centre; only the widgets are moved to whole pixels.
    aim_.centre = corner + QPointF(size / 2, size / 2);
    aim_.target->move(static_cast<int>(std::lround(corner.x())), static_cast<int>(std::lround(corner.y())));
    aim_.dot->move(static_cast<int>(std::lround(aim_.centre.x() - 4)),
                   static_cast<int>(std::lround(aim_.centre.y() - 4)));
    aim_.target->show();
    aim_.dot->show();
    // Raised in this order so that the dot ends up on top of the target.
    aim_.target->raise();
    aim_.dot->raise();
    // Read last, so that the work of placing the target isn't charged to the player.
    aim_.appeared = Clock::Monotonic();
}

// Needs at least one time in the list, as the mean divides by its size and the minimum is
// dereferenced. AimPress meets this by adding the time of the last hit before calling.
void TestsPage::AimFinish() {
    aim_.running = false;
    aim_.target->hide();
    aim_.dot->hide();
    const std::vector<double>& times = aim_.times;
    const double sum = std::accumulate(times.begin(), times.end(), 0.0);
    const double mean = sum / static_cast<double>(times.size());
    const double fastest = *std::min_element(times.begin(), times.end());
    const double accuracy = TrainingRules::AimAccuracy(aim_.hits, aim_.misses);
    // The mark is compared as a whole number of milliseconds, and lower is better. The mode goes
    // into the key, so a mark is filed under the mode it was played in.
    const bool record =
        Record(TrainingRules::AimKey(aim_.mode), RoundHalfEven(mean, 0), true,
               Num(mean, "0").toStdString() + " ms por diana, precisión " + Num(accuracy, "0").toStdString() + " %");
    if (aim_.surface) {
        aim_.surface->Overlay()->show();
        aim_.surface->SetTexts(Num(mean, "0") + QStringLiteral(" ms por diana"),
                               QStringLiteral("Precisión ") + Num(accuracy, "0") +
                                   QStringLiteral(" % (%1 fallos) · total ").arg(aim_.misses) + Num(sum / 1000, "0.0") +
                                   QStringLiteral(" s · más rápida ") + Num(fastest, "0") + QStringLiteral(" ms") +
                                   (record ? QStringLiteral(" · ¡nueva marca!") : QString()) +
                                   QStringLiteral(". Pulsa para repetir."));
    }
    PaintRecords();
}

// ---- Tracking

QWidget* TestsPage::Tracking() {
    auto* field = new TrainingSurface(kFieldHeight, Qt::CrossCursor, QStringLiteral("Pulsa para empezar"),
                                      QStringLiteral("Mantén el puntero dentro del círculo mientras se mueve. Mide qué "
                                                     "porcentaje del tiempo lo sigues."));
    field->setObjectName(QStringLiteral("trackingField"));
    tracking_.surface = field;
    tracking_.circle = new TrainingCircle(TrainingRules::kCircle, field);
    tracking_.circle->SetFill(Th::WithAlpha(Th::Accent, 0.16));
    // Only remembers where the pointer is. Scoring happens at the timer's pace in TrackingTick, so
    // moving the mouse faster doesn't add samples.
    field->moved = [this](QPointF at) { tracking_.pointer = at; };
    field->pressed = [this](QPointF at) { TrackingPress(at); };

    QComboBox* speed = U::Combo({{QStringLiteral("0.6"), QStringLiteral("Lento")},
                                 {QStringLiteral("1"), QStringLiteral("Medio")},
                                 {QStringLiteral("1.8"), QStringLiteral("Rápido")}},
                                QStringLiteral("1"), {}, 120);
    speed->setObjectName(QStringLiteral("trackingSpeed"));
    QPointer<QComboBox> guard = speed;
    QObject::connect(speed, &QComboBox::currentIndexChanged, speed, [this, guard](int) {
        if (!guard) return;
        if (tracking_.running) {
            const QSignalBlocker quiet(guard);
            // Maps the speeds 0.6, 1 and 1.8 back to entries 0, 1 and 2 through thresholds between
            // them, which avoids comparing doubles for equality.
            guard->setCurrentIndex(tracking_.speed < 0.7 ? 0 : tracking_.speed > 1.6 ? 2 : 1);
            return;
        }
        // A key that can't be read as a number leaves the previous speed in force.
        if (const auto value = TrainingRules::ReadNumber(U::ComboKey(guard))) tracking_.speed = *value;
    });
    QWidget* card = TestCard(QStringLiteral("Pulso (seguimiento)"),
                             QStringLiteral("Entrena seguir a un enemigo que se mueve, como en Apex, Overwatch o "
                                            "Fortnite. 15 segundos por intento."),
                             speed, field);
    QWidget* tips =
        Tips(QStringLiteral("Cómo mejorar tu pulso"),
             {QStringLiteral("Mueve el brazo de forma continua; las correcciones bruscas te sacan del círculo."),
              QStringLiteral("Si superas el 85 % en Medio, pasa a Rápido."),
              QStringLiteral("Baja un poco la sensibilidad si el puntero «tiembla»."),
              QStringLiteral("Una alfombrilla grande y estable ayuda más que cualquier ajuste.")});
    return U::Col(14, {card, Below(ProgressBox("tracking", QStringLiteral("%"), false), tips)});
}

void TestsPage::TrackingPress(QPointF at) {
    if (tracking_.running) return;
    tracking_.running = true;
    tracking_.samples = 0;
    tracking_.hits = 0;
    if (tracking_.surface) tracking_.surface->Overlay()->hide();
    tracking_.circle->show();
    tracking_.start = Clock::Monotonic();
    // Starts from the press position, so a mouse that hasn't moved yet is still scored where it
    // really is.
    tracking_.pointer = at;
    // A new timer for each run, owned by context_. Using context_ as the connection's receiver
    // also ends the callback when that object is destroyed.
    trackingTimer_ = new QTimer(context_.get());
    // About 62 ticks a second, each giving one sample.
    trackingTimer_->setInterval(16);
    trackingTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(trackingTimer_, &QTimer::timeout, context_.get(), [this] { TrackingTick(); });
    trackingTimer_->start();
}

// Places the circle by elapsed time and not by counting ticks, so a late tick makes it jump ahead
// instead of slowing the run. Late ticks only reduce the number of samples.
void TestsPage::TrackingTick() {
    if (!tracking_.running || !tracking_.surface) return;
    const double t = Ms(tracking_.start, Clock::Monotonic()) / 1000;
    // Checked before sampling, so the tick that ends the run adds no sample.
    if (t >= TrainingRules::kTrackingSeconds) {
        TrackingFinish();
        return;
    }
    const TrainingRules::Point corner =
        TrainingRules::TrackingCorner(tracking_.surface->width(), tracking_.surface->height(), t, tracking_.speed);
    tracking_.circle->move(static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)));
    tracking_.centre = QPointF(corner.x + TrainingRules::kCircle / 2, corner.y + TrainingRules::kCircle / 2);
    ++tracking_.samples;
    // Uses the last position reported, and the edge of the circle counts as inside.
    const bool on = Distance(tracking_.pointer, tracking_.centre) <= TrainingRules::kCircle / 2;
    if (on) ++tracking_.hits;
    tracking_.circle->SetFill(on ? Th::WithAlpha(Th::Good, 0.35) : Th::WithAlpha(Th::Accent, 0.16));
}

// Can be called at any time, and does nothing when no timer or run exists. An abandoned run is not
// recorded.
void TestsPage::StopTracking() {
    if (trackingTimer_) {
        trackingTimer_->stop();
        // Deleted later because TrackingFinish gets here from inside the timer's own timeout
        // signal, where deleting the sender at once would pull it from under the running call.
        trackingTimer_->deleteLater();
        trackingTimer_ = nullptr;
    }
    // A run left unfinished is abandoned: the drill goes back to its start.
    if (tracking_.running) {
        tracking_.running = false;
        if (tracking_.circle) tracking_.circle->hide();
        if (tracking_.surface) {
            tracking_.surface->Overlay()->show();
            tracking_.surface->SetTexts(
                QStringLiteral("Pulsa para empezar"),
                QStringLiteral("Mantén el puntero dentro del círculo mientras se mueve. Mide qué "
                               "porcentaje del tiempo lo sigues."));
        }
    }
}

void TestsPage::TrackingFinish() {
    const int samples = tracking_.samples;
    const int hits = tracking_.hits;
    // Counted before the stop puts the drill back; the counters stay as they were.
    tracking_.running = false;
    // With running already false, this only disposes of the timer, which is why the circle is
    // hidden separately below.
    StopTracking();
    if (tracking_.circle) tracking_.circle->hide();
    // A run without samples scores 0 instead of dividing by zero. For example, 700 hits in 930
    // samples give 75.27, recorded as 75.
    const double percent = samples > 0 ? hits * 100.0 / samples : 0;
    // Here a higher value is better, as in the progress box built by Tracking.
    const bool record = Record(TrainingRules::TrackingKey(tracking_.speed), RoundHalfEven(percent, 0), false,
                               Num(percent, "0").toStdString() + " % del tiempo sobre el objetivo");
    if (tracking_.surface) {
        tracking_.surface->Overlay()->show();
        // The rating receives the unrounded percentage, while the heading shows it without
        // decimals.
        tracking_.surface->SetTexts(Num(percent, "0") + QStringLiteral(" % en el objetivo"),
                                    TrainingRules::TrackingRating(percent) +
                                        (record ? QStringLiteral(" · ¡nueva marca!") : QString()) +
                                        QStringLiteral(". Pulsa para repetir."));
    }
    PaintRecords();
}

}  // namespace kz::ui
