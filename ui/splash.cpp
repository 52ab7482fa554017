#include "ui/splash.h"

#include <QApplication>
#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <variant>

#include "core/base/version.h"
#include "core/platform/registry.h"
#include "core/storage/settings.h"
#include "ui/anim.h"
#include "ui/brand.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

QString WindowsBuild() {
    const auto value =
        Reg::Get(Hive::LocalMachine, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)", "CurrentBuildNumber");
    if (value && std::holds_alternative<std::string>(*value))
        return QString::fromStdString(std::get<std::string>(*value));
    if (value && std::holds_alternative<std::int64_t>(*value)) return QString::number(std::get<std::int64_t>(*value));
    return QStringLiteral("?");
}

QColor Alpha(QColor color, double a) {
    return Th::WithAlpha(color, a);
}

}  // namespace

SplashCanvas::SplashCanvas(bool animated, QWidget* parent)
    : QWidget(parent), start_(Anim::Now()), animated_(animated), build_(WindowsBuild()) {
    site_ = QString::fromStdString(Settings::Text("community", "site_label"));
    redraw_ = new QTimer(this);
    redraw_->setInterval(animated ? 16 : 120);
    connect(redraw_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    redraw_->start();
}

void SplashCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!redraw_->isActive()) redraw_->start();
}

void SplashCanvas::hideEvent(QHideEvent* event) {
    // Off screen the canvas needs no redraws.
    redraw_->stop();
    QWidget::hideEvent(event);
}

void SplashCanvas::Step(const QString& text, double progress) {
    if (!lines_.empty()) lines_.back().done = true;
    lines_.push_back({text, false});
    while (static_cast<int>(lines_.size()) > kMaxLines) lines_.erase(lines_.begin());
    current_ = text;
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
    const bool even = static_cast<long long>(std::floor(t * 3)) % 2 == 0;
    return (even ? QStringLiteral("[ >> ]  ") : QStringLiteral("[ .. ]  ")) + line.text;
}

QString SplashCanvas::StatusText(double t) const {
    QString text = QStringLiteral("> ") + current_.toUpper();
    if (target_ < 1) text += QString(static_cast<int>(static_cast<long long>(std::floor(t * 3)) % 4), QChar('.'));
    return text;
}

QString SplashCanvas::PercentText() const {
    return QStringLiteral("%1%").arg(static_cast<int>(shown_ * 100), 3);
}

QString SplashCanvas::FooterLeft() const {
    return QStringLiteral("WINDOWS ") + build_ + QStringLiteral(" · X64");
}

QString SplashCanvas::FooterRight() const {
    return site_.toUpper();
}

QPixmap SplashCanvas::Layer(QSizeF size, const std::function<void(QPainter&)>& draw) const {
    const qreal ratio = devicePixelRatioF();
    QPixmap layer((size * ratio).toSize().expandedTo(QSize(1, 1)));
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(p);
    return layer;
}

void SplashCanvas::PrepareLayers() {
    const QColor a = Th::Accent;
    const LayerKey key{size(), devicePixelRatioF(), a.rgba(), Th::Glow};
    if (layersKey_ && *layersKey_ == key) return;
    layersKey_ = key;
    const QRectF panel(14, 14, width() - 28, height() - 28);
    panelPath_ = QPainterPath();
    panelPath_.addRoundedRect(panel, 22, 22);

    // What never moves is drawn once: the outer glow, the fill and the grid.
    backdrop_ = Layer(size(), [&](QPainter& p) {
        const double glowAlpha[] = {.04, .06, .09};
        const double inflate[] = {6, 4, 2};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(Alpha(a, glowAlpha[i]), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(panel.adjusted(-inflate[i], -inflate[i], inflate[i], inflate[i]), 26, 26);
        }
        QLinearGradient fill(panel.topLeft(), panel.bottomRight());
        fill.setColorAt(0, QColor(0x0D, 0x0D, 0x10));
        fill.setColorAt(1, QColor(0x04, 0x04, 0x05));
        p.fillPath(panelPath_, fill);
        // The grid, clipped to the panel: one 28-pixel cell with a line on its
        // top and left edges, tiled from the panel's corner (much cheaper
        // than drawing each line).
        QImage cell(28, 28, QImage::Format_ARGB32_Premultiplied);
        cell.fill(Qt::transparent);
        {
            QPainter c(&cell);
            const QColor line(255, 255, 255, 10);
            c.fillRect(QRect(0, 0, 1, 28), line);
            c.fillRect(QRect(0, 0, 28, 1), line);
        }
        QBrush grid(cell);
        grid.setTransform(QTransform::fromTranslate(panel.left(), panel.top()));
        p.fillPath(panelPath_, grid);
    });

    // The arcs' three pens, as outlines to fill with the turning gradient.
    arcOutlines_.clear();
    for (const double width : {10.0, 5.0, 2.0}) {
        QPainterPathStroker stroker(QPen(Qt::black, width));
        arcOutlines_.push_back(stroker.createStroke(panelPath_));
    }

    // The logo with its glow: each look (bright, dimmed by the flicker) is
    // drawn once, when first needed.
    logoLayers_[0] = logoLayers_[1] = QPixmap();
    logoBox_ = {};
    const auto logo = Brand::Logo();
    if (!logo || logo->isNull()) return;
    const double h = kLogoWidth * logo->height() / std::max(1, logo->width());
    logoRect_ = QRectF(panel.center().x() - kLogoWidth / 2, panel.top() + 60, kLogoWidth, h);
    const QRectF glowBox(logoRect_.center() - QPointF(235.6, 0.95 * h), QSizeF(2 * 235.6, 2 * 0.95 * h));
    logoBox_ = logoRect_.united(glowBox).toAlignedRect();
}

const QPixmap& SplashCanvas::LogoLayer(bool dim) {
    QPixmap& layer = logoLayers_[dim ? 1 : 0];
    if (!layer.isNull() || logoBox_.isEmpty()) return layer;
    const auto logo = Brand::Logo();
    if (!logo || logo->isNull()) return layer;
    const QRectF box = logoRect_;
    layer = Layer(logoBox_.size(), [&](QPainter& p) {
        p.translate(-logoBox_.topLeft());
        if (Th::Glow) {
            QRadialGradient glow(box.center(), 1);
            glow.setColorAt(0, QColor(239, 35, 35, dim ? 24 : 70));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.save();
            p.translate(box.center());
            p.scale(235.6, 0.95 * box.height());
            p.translate(-box.center());
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(box.center(), 1.0, 1.0);
            p.restore();
        }
        p.setOpacity(dim ? 0.35 : 1);
        p.drawImage(box, *logo);
    });
    return layer;
}

void SplashCanvas::ReleaseLayers() {
    redraw_->stop();
    layersKey_.reset();
    backdrop_ = QPixmap();
    logoLayers_[0] = logoLayers_[1] = QPixmap();
    arcOutlines_.clear();
}

void SplashCanvas::paintEvent(QPaintEvent*) {
    const double t = Anim::Now() - start_;
    shown_ += (target_ - shown_) * (animated_ ? 0.12 : 1.0);
    const QColor a = Th::Accent;
    PrepareLayers();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF panel(14, 14, width() - 28, height() - 28);
    p.drawPixmap(0, 0, backdrop_);

    if (animated_) {
        p.save();
        p.setClipPath(panelPath_);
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
    p.drawPath(panelPath_);
    QConicalGradient conic(panel.center(), -std::fmod(t * 110, 360.0));
    QColor clear = a;
    clear.setAlpha(0);
    conic.setColorAt(0, clear);
    conic.setColorAt(.06, a);
    conic.setColorAt(.14, clear);
    conic.setColorAt(.5, clear);
    conic.setColorAt(.56, Alpha(a, .55));
    conic.setColorAt(.62, clear);
    conic.setColorAt(1, clear);
    const double opacities[] = {.1, .28, 1};
    for (size_t i = 0; i < arcOutlines_.size(); ++i) {
        p.setOpacity(opacities[i]);
        p.fillPath(arcOutlines_[i], conic);
    }
    p.setOpacity(1);

    // Corner marks.
    p.setPen(QPen(a, 2));
    const double in = 18, len = 26;
    const QPointF corners[] = {{panel.left() + in, panel.top() + in},
                               {panel.right() - in, panel.top() + in},
                               {panel.left() + in, panel.bottom() - in},
                               {panel.right() - in, panel.bottom() - in}};
    for (const QPointF& c : corners) {
        const double dx = c.x() < panel.center().x() ? len : -len;
        const double dy = c.y() < panel.center().y() ? len : -len;
        p.drawLine(c, c + QPointF(dx, 0));
        p.drawLine(c, c + QPointF(0, dy));
    }

    // Logo, flickering during the first 0.9 s.
    if (!logoBox_.isEmpty()) {
        const bool dim = animated_ && t <= 0.9 && std::sin(t * 40) <= -0.2;
        p.drawPixmap(logoBox_.topLeft(), LogoLayer(dim));
    }

    const QString mono = Th::MonoFont();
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
    QLinearGradient bar(QPointF(barX, 0), QPointF(barX + std::max(filled, 1.0), 0));
    bar.setColorAt(0, Alpha(a, .27));
    bar.setColorAt(1, a);
    p.fillRect(QRectF(barX, barY, filled, 3), bar);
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
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("KORVANE Zorariviv"));
    setWindowIcon(AppIcon::Window());
    setFixedSize(780, 460);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(390, 230));
    canvas_ = new SplashCanvas(animated, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
}

void SplashWindow::Finish(std::function<void()> handOver) {
    if (finishing_) return;
    finishing_ = true;
    canvas_->Done();
    QTimer::singleShot(canvas_->Animated() ? 420 : 10, this, [this, handOver = std::move(handOver)]() mutable {
        setWindowOpacity(1);
        auto* fade = new QTimer(this);
        fade->setInterval(16);
        connect(fade, &QTimer::timeout, this, [this, fade, handOver = std::move(handOver)] {
            const double next = windowOpacity() - 0.08;
            setWindowOpacity(next);
            if (next > 0.05) return;
            fade->stop();
            // The window no longer changes: its drawing caches go before the
            // main window takes memory for its own first frame.
            canvas_->ReleaseLayers();
            if (handOver) handOver();
            close();
        });
        fade->start();
    });
}

}  // namespace kz::ui
