/*
 * Paints the start-up splash frame by frame and hands control on when loading ends.
 * SplashWindow::Prepare starts the slow inputs on workers, and the canvas collects them while
 * painting, waiting if they are not ready; it therefore has to run before the first paint to be of
 * use. Step and Done change the log, the status text and the bar's target, while paintEvent moves
 * the shown value towards that target and derives the other motion from elapsed time. The still
 * parts come from a cached SplashArt, so a frame adds only the moving parts and the texts.
 */
#include "ui/splash.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <future>
#include <variant>

#include "core/base/version.h"
#include "core/platform/registry.h"
#include "core/storage/settings.h"
#include "ui/anim.h"
#include "ui/brand.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// Accepts the registry value as a string or as an integer; a missing value or another type gives
// "?", so the footer always has something to show.
QString WindowsBuild() {
    const auto value =
        Reg::Get(Hive::LocalMachine, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)", "CurrentBuildNumber");
    if (value && std::holds_alternative<std::string>(*value))
        return QString::fromStdString(std::get<std::string>(*value));
    if (value && std::holds_alternative<std::int64_t>(*value)) return QString::number(std::get<std::int64_t>(*value));
    return QStringLiteral("?");
}

// Read on a worker by SplashWindow::Prepare; taken by the first canvas.
std::future<QString>& BuildAhead() {
    // Holds no result until Prepare fills it, which is why both users test valid() first.
    static std::future<QString> build;
    return build;
}

QColor Alpha(QColor color, double a) {
    return Th::WithAlpha(color, a);
}

}  // namespace

SplashCanvas::SplashCanvas(bool animated, QWidget* parent) : QWidget(parent), start_(Anim::Now()), animated_(animated) {
    site_ = QString::fromStdString(Settings::Text("community", "site_label"));
    redraw_ = new QTimer(this);
    // About 60 redraws a second when animated. The slower rate still refreshes the blinking
    // markers and dots, which depend on time in both modes.
    redraw_->setInterval(animated ? 16 : 120);
    connect(redraw_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    redraw_->start();
}

void SplashCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor has already started the timer, so this matters after a hide has stopped it.
    if (!redraw_->isActive()) redraw_->start();
}

void SplashCanvas::hideEvent(QHideEvent* event) {
    // Off screen the canvas needs no redraws.
    redraw_->stop();
    QWidget::hideEvent(event);
}

void SplashCanvas::Step(const QString& text, double progress) {
    // A new step implies that the one before it has ended, so only the last line can be
    // unfinished.
    if (!lines_.empty()) lines_.back().done = true;
    lines_.push_back({text, false});
    while (static_cast<int>(lines_.size()) > kMaxLines) lines_.erase(lines_.begin());
    current_ = text;
    // The bar never moves back: a step at 0.4 after one at 0.6 leaves the target at 0.6.
    target_ = std::max(target_, std::min(progress, 1.0));
    update();
}

void SplashCanvas::Done() {
    if (!lines_.empty()) lines_.back().done = true;
    current_ = QStringLiteral("Listo");
    target_ = 1;
    update();
}

QString SplashCanvas::LineText(const SplashLine& line, double t) {
    if (line.done) return QStringLiteral("[ OK ]  ") + line.text;
    // The marker changes three times a second: at t = 0.5, floor(1.5) is 1, which is odd and gives
    // the dotted one.
    const bool even = static_cast<long long>(std::floor(t * 3)) % 2 == 0;
    return (even ? QStringLiteral("[ >> ]  ") : QStringLiteral("[ .. ]  ")) + line.text;
}

QString SplashCanvas::StatusText(double t) const {
    QString text = QStringLiteral("> ") + current_.toUpper();
    // Cycles through 0 to 3 dots, a third of a second each: t = 0.5 gives one and t = 1 gives
    // three. They vanish once the target is full, even if the bar is still catching up.
    if (target_ < 1) text += QString(static_cast<int>(static_cast<long long>(std::floor(t * 3)) % 4), QChar('.'));
    return text;
}

QString SplashCanvas::PercentText() const {
    // Cut off rather than rounded, so 100 appears only when the shown value really reaches 1;
    // 0.996 reads 99. The field of three keeps the text's length steady.
    return QStringLiteral("%1%").arg(static_cast<int>(shown_ * 100), 3);
}

QString SplashCanvas::BuildNumber() const {
    if (!build_) {
        std::future<QString>& ahead = BuildAhead();
        // Taking the result empties the shared future, so a later canvas reads the registry
        // itself. The answer is kept in build_ because the footer asks for it on every paint.
        build_ = ahead.valid() ? ahead.get() : WindowsBuild();
    }
    return *build_;
}

QString SplashCanvas::FooterLeft() const {
    return QStringLiteral("WINDOWS ") + BuildNumber() + QStringLiteral(" · X64");
}

QString SplashCanvas::FooterRight() const {
    return site_.toUpper();
}

void SplashCanvas::PrepareLayers() {
    const SplashArtKey key{size(), devicePixelRatioF(), Th::PanelAccent.rgba(), Th::Glow};
    // Runs on every paint and normally ends here. Only a changed size, pixel ratio, accent or glow
    // setting goes on to fetch or draw the art.
    if (art_ && art_->key == key) return;
    auto ahead = SplashArt::TakeAhead(key);
    art_ = ahead ? std::move(*ahead) : SplashArt::Draw(key);
}

void SplashCanvas::ReleaseLayers() {
    // The timer stops first; another tick would paint and build the layers again.
    redraw_->stop();
    art_.reset();
}

void SplashCanvas::paintEvent(QPaintEvent*) {
    const double t = Anim::Now() - start_;
    // Each paint closes 12% of the remaining gap, so the speed follows the number of paints, not
    // the clock. From 0 towards 0.5 it goes 0.06, then 0.1128. Without animation it jumps straight
    // to the target.
    shown_ += (target_ - shown_) * (animated_ ? 0.12 : 1.0);
    const QColor a = Th::PanelAccent;
    PrepareLayers();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF panel(14, 14, width() - 28, height() - 28);
    p.drawImage(0, 0, art_->backdrop);

    if (animated_) {
        p.save();
        p.setClipPath(art_->panel);
        // The sweep starts and ends outside the panel, where the clip hides its jump back. In a
        // window 460 high the panel is 432 high, so the cycle is 592 pixels, just under 5 seconds
        // at 120 a second.
        const double y = std::fmod(t * 120, panel.height() + 160) + panel.top() - 80;
        const QRectF band(panel.left(), y - 70, panel.width(), 74);
        QLinearGradient sweep(band.topLeft(), band.bottomLeft());
        sweep.setColorAt(0, QColor(255, 255, 255, 0));
        sweep.setColorAt(.8, Alpha(a, .07));
        sweep.setColorAt(1, Alpha(a, .13));
        p.fillRect(band, sweep);
        p.restore();
    }

    // Border and the two arcs chasing round it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Th::LineStrong, 1));
    p.drawPath(art_->panel);
    // At 110 degrees a second a full turn takes about 3.3 seconds.
    art_->arcs.Draw(p, std::fmod(t * 110, 360.0));

    // Corner marks.
    p.setPen(QPen(a, 2));
    const double in = 18, len = 26;
    const QPointF corners[] = {{panel.left() + in, panel.top() + in},
                               {panel.right() - in, panel.top() + in},
                               {panel.left() + in, panel.bottom() - in},
                               {panel.right() - in, panel.bottom() - in}};
    for (const QPointF& c : corners) {
        // Both strokes of a mark run from its corner towards the panel's centre.
        const double dx = c.x() < panel.center().x() ? len : -len;
        const double dy = c.y() < panel.center().y() ? len : -len;
        p.drawLine(c, c + QPointF(dx, 0));
        p.drawLine(c, c + QPointF(0, dy));
    }

    // Logo, flickering during the first 0.9 s.
    if (!art_->logoBox.isEmpty()) {
        // The sine repeats about every 0.16 s and is below the threshold for a bit less than half
        // of that, which gives several short dips.
        const bool dim = animated_ && t <= 0.9 && std::sin(t * 40) <= -0.2;
        p.drawImage(art_->logoBox.topLeft(), art_->logo[dim ? 1 : 0]);
    }

    const QString mono = Th::MonoFont();
    // Here `y` is the top of the text; the ascent is added because drawText expects a baseline.
    // Right alignment ignores `x` and ends the text at `right`.
    auto text = [&](const QString& s, double x, double y, double size, const QColor& color, Qt::Alignment align,
                    double right = 0) {
        p.setFont(Th::FixedFont(mono, size));
        p.setPen(color);
        const QFontMetricsF m(p.font());
        double left = x;
        if (align & Qt::AlignHCenter) left = x - m.horizontalAdvance(s) / 2;
        if (align & Qt::AlignRight) left = right - m.horizontalAdvance(s);
        p.drawText(QPointF(left, y + m.ascent()), s);
    };

    text(QStringLiteral("O P T I M I Z E R   ·   v") + QString::fromUtf8(AppVersion), panel.center().x(),
         panel.top() + 186, 13, QColor(0xC8, 0xC8, 0xD2), Qt::AlignHCenter);

    double rowTop = panel.top() + 238;
    for (const SplashLine& line : lines_) {
        text(LineText(line, t), panel.left() + 56, rowTop, 13,
             line.done ? QColor(0x6E, 0x6E, 0x78) : QColor(0xEB, 0xEB, 0xF0), Qt::AlignLeft);
        rowTop += 22;
    }

    // Progress bar with its glowing head.
    const double barX = panel.left() + 56, barY = panel.bottom() - 70, barW = panel.width() - 112;
    p.fillRect(QRectF(barX, barY, barW, 3), QColor(255, 255, 255, 22));
    const double filled = barW * std::clamp(shown_, 0.0, 1.0);
    // The gradient spans only the filled part, so its bright end stays at the head. The minimum of
    // 1 keeps its two ends apart while the bar is empty.
    QLinearGradient bar(QPointF(barX, 0), QPointF(barX + std::max(filled, 1.0), 0));
    bar.setColorAt(0, Alpha(a, .27));
    bar.setColorAt(1, a);
    p.fillRect(QRectF(barX, barY, filled, 3), bar);
    QColor clear = a;
    clear.setAlpha(0);
    QRadialGradient head(QPointF(barX + filled, barY + 1.5), 18);
    head.setColorAt(0, Alpha(a, .8));
    head.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawEllipse(QRectF(barX + filled - 18, barY + 1.5 - 18, 36, 36));

    const QColor status(0xE6, 0xE6, 0xEC);
    text(StatusText(t), barX, barY - 28, 13, status, Qt::AlignLeft);
    text(PercentText(), 0, barY - 28, 13, status, Qt::AlignRight, barX + barW);
    const QColor footer(0x5A, 0x5A, 0x64);
    text(FooterLeft(), barX, barY + 17, 11, footer, Qt::AlignLeft);
    text(FooterRight(), 0, barY + 17, 11, footer, Qt::AlignRight, barX + barW);
}

SplashWindow::SplashWindow(bool animated) {
    setObjectName(QStringLiteral("splash"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Lets the desktop show outside the rounded panel, where the backdrop is transparent apart
    // from its faint glow.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("KORVANE Zorariviv"));
    setWindowIcon(AppIcon::Window());
    setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    canvas_ = new SplashCanvas(animated, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
}

void SplashWindow::Prepare() {
    const QScreen* screen = QApplication::primaryScreen();
    // This key must equal the one PrepareLayers builds at the first paint, or the finished drawing
    // is discarded. The window's fixed size and the layout's zero margins make the canvas exactly
    // this size.
    SplashArt::DrawAhead(
        {QSize(kWidth, kHeight), screen ? screen->devicePixelRatio() : 1.0, Th::PanelAccent.rgba(), Th::Glow});
    std::future<QString>& build = BuildAhead();
    if (!build.valid()) build = U::Ahead(WindowsBuild);
    // The first question for the monospace family takes the font database a
    // while; a worker asks it meanwhile (the canvas's own call then waits or
    // finds it answered).
    static std::future<QString> mono = U::Ahead([] { return Th::MonoFont(); });
}

void SplashWindow::Finish(std::function<void()> handOver) {
    // A second call is ignored together with its `handOver`; only the first one's runs.
    if (finishing_) return;
    finishing_ = true;
    canvas_->Done();
    // The hold gives the bar time to fill: 420 ms allows about 26 paints, which leave under 4% of
    // the gap. With `this` as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(canvas_->Animated() ? 420 : 10, this, [this, handOver = std::move(handOver)]() mutable {
        setWindowOpacity(1);
        auto* fade = new QTimer(this);
        fade->setInterval(16);
        connect(fade, &QTimer::timeout, this, [this, fade, handOver = std::move(handOver)] {
            const double next = windowOpacity() - 0.08;
            setWindowOpacity(next);
            // Reached on the twelfth tick, about 0.2 s after the fade starts.
            if (next > 0.05) return;
            // Stopped before `handOver`, so that a nested event loop in there cannot bring another
            // tick into this code.
            fade->stop();
            // The window no longer changes: its drawing caches go before the
            // main window takes memory for its own first frame.
            canvas_->ReleaseLayers();
            // Runs before the close because Qt by default quits when the last visible window
            // closes; `handOver` has the chance to show another one first.
            if (handOver) handOver();
            close();
        });
        fade->start();
    });
}

}  // namespace kz::ui
