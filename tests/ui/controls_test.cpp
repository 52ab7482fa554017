#include <gtest/gtest.h>

#include <QConicalGradient>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "tests/ui/qt_app.h"
#include "ui/anim.h"
#include "ui/border.h"
#include "ui/brand.h"
#include "ui/btn.h"
#include "ui/decorations.h"
#include "ui/icons.h"
#include "ui/kept_shadow.h"
#include "ui/plain_text.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/turning_outline.h"

namespace kz::ui {
namespace {

using testing::CountNear;
using testing::Near;
using testing::Render;
using testing::ThemeTest;

// Runs the event loop until `done` holds (the timers of the controls are
// real); fails the test when it never does.
template <typename F>
void WaitFor(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) QTest::qWait(5);
    ASSERT_TRUE(done());
}

// ---- Icons ----

TEST_F(ThemeTest, IconTableHoldsNinetySixOutlinesThatAllParse) {
    const QStringList names = Icons::Names();
    ASSERT_EQ(names.size(), 96);
    EXPECT_EQ(names.front(), "accessibility");
    EXPECT_EQ(names[94], "zap");
    // The measurement's "antes" button's icon, added after the first 95.
    EXPECT_EQ(names.back(), "camera");
    for (const QString& name : names) EXPECT_NE(Icons::Get(name), nullptr) << name.toStdString();
    // Parsed once: the same drawing every time.
    EXPECT_EQ(Icons::Get("cpu"), Icons::Get("cpu"));
    EXPECT_EQ(Icons::Get("no-such-icon"), nullptr);
    EXPECT_EQ(Icons::Get(""), nullptr);
}

TEST_F(ThemeTest, IconStrokesInItsBrushAndAnUnknownNameDrawsNothing) {
    Icon known("square", 24, QBrush(QColor(255, 0, 0)));
    known.resize(24, 24);
    const QImage image = Render(known);
    // "square" is a rounded 18 x 18 outline: its left edge at x = 3 is a
    // 2-unit stroke; the centre stays empty (no fill).
    EXPECT_GT(CountNear(image, QColor(255, 0, 0), 40, QRect(2, 8, 3, 8)), 10);
    EXPECT_EQ(image.pixelColor(12, 12).alpha(), 0);

    Icon unknown("no-such-icon", 24);
    unknown.resize(24, 24);
    const QImage blank = Render(unknown);
    for (int y = 0; y < blank.height(); ++y) {
        for (int x = 0; x < blank.width(); ++x) ASSERT_EQ(blank.pixelColor(x, y).alpha(), 0);
    }
}

TEST_F(ThemeTest, IconWithoutStrokeUsesText2AtPaintTime) {
    Icon icon("square", 24);
    icon.resize(24, 24);
    Th::Text2 = QColor(0, 200, 0);
    EXPECT_GT(CountNear(Render(icon), QColor(0, 200, 0), 40, QRect(2, 8, 3, 8)), 10);
    icon.SetIconName("nothing-here");
    EXPECT_EQ(CountNear(Render(icon), QColor(0, 200, 0), 60), 0);
}

TEST_F(ThemeTest, IconIsSharpAtTwiceTheScale) {
    Icon icon("minus", 24, QBrush(Qt::white));
    icon.resize(24, 24);
    const QImage image = Render(icon, 2.0);
    ASSERT_EQ(image.width(), 48);
    // The horizontal bar, 2 units = 4 device pixels thick, fully opaque in its core.
    EXPECT_TRUE(Near(image.pixelColor(24, 23), Qt::white, 10));
    EXPECT_TRUE(Near(image.pixelColor(24, 24), Qt::white, 10));
    EXPECT_EQ(image.pixelColor(24, 18).alpha(), 0);
}

// Drawn icons are kept: the same icon drawn again in another colour, size or
// scale is that colour, size and scale, not the kept picture.
TEST_F(ThemeTest, KeptIconsFollowColourSizeAndScale) {
    Icon icon("square", 24, QBrush(QColor(255, 0, 0)));
    icon.resize(24, 24);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass is drawn from what was kept
        EXPECT_GT(CountNear(Render(icon), QColor(255, 0, 0), 40, QRect(2, 8, 3, 8)), 10) << pass;
        icon.SetStroke(QBrush(QColor(0, 0, 255)));
        EXPECT_GT(CountNear(Render(icon), QColor(0, 0, 255), 40, QRect(2, 8, 3, 8)), 10) << pass;
        EXPECT_EQ(CountNear(Render(icon), QColor(255, 0, 0), 40), 0) << pass;
        icon.SetStroke(QBrush(QColor(255, 0, 0)));
    }
    const QImage sharp = Render(icon, 2.0);
    EXPECT_GT(CountNear(sharp, QColor(255, 0, 0), 40, QRect(5, 16, 4, 16)), 20) << "drawn at twice the pixels";
    Icon small("square", 12, QBrush(QColor(255, 0, 0)));
    small.resize(12, 12);
    // Its right edge lies within 12 pixels, where a kept 24-pixel picture has none.
    EXPECT_GT(CountNear(Render(small), QColor(255, 0, 0), 60, QRect(9, 4, 3, 4)), 2) << "its own picture";
}

// ---- Btn ----

TEST_F(ThemeTest, ButtonColoursFollowKindAndState) {
    Th::Configure(JsonValue{{"accent", "cyan"}});
    struct Case {
        BtnKind kind;
        bool hovered, pressed, focused;
        QColor fill, text, border;
    };
    const QColor clear(Qt::transparent);
    const Case cases[] = {
        {BtnKind::Primary, false, false, false, Th::Accent, Th::AccentInk, Th::Accent},
        {BtnKind::Primary, true, false, false, Th::AccentHi, Th::AccentInk, Th::AccentHi},
        {BtnKind::Primary, true, true, true, Th::AccentLo, Th::AccentInk, Th::AccentLo},  // focus: no accent border
        {BtnKind::Secondary, false, false, false, Th::Surface2, Th::Text, Th::LineStrong},
        {BtnKind::Secondary, true, false, false, Th::Surface3, Th::Text, Th::Muted},
        {BtnKind::Secondary, false, false, true, Th::Surface2, Th::Text, Th::Accent},
        {BtnKind::Ghost, false, false, false, clear, Th::Text2, clear},
        {BtnKind::Ghost, true, false, false, Th::Surface2, Th::Text, clear},
        {BtnKind::Ghost, true, true, false, Th::Surface3, Th::Text, clear},
        {BtnKind::Danger, false, false, false, Th::WithAlpha(Th::Bad, 0.08), Th::Bad, Th::WithAlpha(Th::Bad, 0.5)},
        {BtnKind::Danger, true, true, false, Th::WithAlpha(Th::Bad, 0.18), Th::Bad, Th::WithAlpha(Th::Bad, 0.5)},
        {BtnKind::Danger, false, false, true, Th::WithAlpha(Th::Bad, 0.08), Th::Bad, Th::Accent},
    };
    for (const Case& c : cases) {
        const BtnColors got = Btn::ColorsFor(c.kind, c.hovered, c.pressed, c.focused);
        const std::string what = std::to_string(static_cast<int>(c.kind)) + (c.hovered ? " hovered" : "") +
                                 (c.pressed ? " pressed" : "") + (c.focused ? " focused" : "");
        EXPECT_EQ(got.fill.rgba(), c.fill.rgba()) << what;
        EXPECT_EQ(got.text.rgba(), c.text.rgba()) << what;
        EXPECT_EQ(got.border.rgba(), c.border.rgba()) << what;
    }
}

TEST_F(ThemeTest, ButtonGlowIsAnOuterShadowOnlyWithGlowOn) {
    const auto primaryRest = Btn::GlowFor(BtnKind::Primary, true, false);
    ASSERT_TRUE(primaryRest);
    EXPECT_EQ(primaryRest->blur, 16);
    EXPECT_EQ(primaryRest->color, Th::WithAlpha(Th::Accent, 0.45));
    EXPECT_EQ(Btn::GlowFor(BtnKind::Primary, true, true)->blur, 26);
    EXPECT_FALSE(Btn::GlowFor(BtnKind::Secondary, true, false));
    EXPECT_EQ(Btn::GlowFor(BtnKind::Danger, true, true)->color, Th::WithAlpha(Th::Bad, 0.18));
    EXPECT_EQ(Btn::GlowFor(BtnKind::Ghost, true, true)->blur, 14);
    EXPECT_FALSE(Btn::GlowFor(BtnKind::Primary, false, false)) << "disabled";

    Btn glowing("Aplicar", {}, BtnKind::Primary);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(glowing.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->offset(), QPointF(0, 0));
    EXPECT_EQ(shadow->blurRadius(), 16);

    Th::Glow = false;
    Btn flat("Aplicar", {}, BtnKind::Primary);
    EXPECT_EQ(flat.graphicsEffect(), nullptr);
}

TEST_F(ThemeTest, ButtonGlowPaintsAHaloAroundThePrimaryButtonOnlyWithGlow) {
    for (bool glow : {true, false}) {
        Th::Glow = glow;
        QWidget host;
        host.resize(120, 60);
        Btn button("", {}, BtnKind::Primary, "check", {}, {}, &host);
        button.setGeometry(30, 15, 60, 30);
        host.show();
        const QImage image = Render(host, 1.0, QColor(0, 0, 0));
        // Just outside the face, the accent shows only through the shadow.
        const QColor outside = image.pixelColor(28, 30);
        EXPECT_EQ(outside.red() > 20, glow) << "glow " << glow << " red " << outside.red();
    }
}

// The kept glow looks as the toolkit's shadow does, at one and two times,
// and is blurred again only when the button it shadows changes.
TEST_F(ThemeTest, ButtonGlowIsKeptUntilTheButtonChanges) {
    for (const double scale : {1.0, 2.0}) {
        QWidget host;
        host.resize(160, 80);
        Btn button("Aplicar", {}, BtnKind::Primary, {}, {}, {}, &host);
        button.setGeometry(40, 25, 80, 30);
        QWidget plainHost;
        plainHost.resize(160, 80);
        Btn plain("Aplicar", {}, BtnKind::Primary, {}, {}, {}, &plainHost);
        plain.setGeometry(40, 25, 80, 30);
        auto* toolkit = new QGraphicsDropShadowEffect(&plain);
        toolkit->setOffset(0, 0);
        toolkit->setBlurRadius(16);
        toolkit->setColor(Th::WithAlpha(Th::Accent, 0.45));
        plain.setGraphicsEffect(toolkit);
        host.show();
        plainHost.show();

        auto* kept = qobject_cast<KeptShadowEffect*>(button.graphicsEffect());
        ASSERT_NE(kept, nullptr);
        const QImage first = Render(host, scale, QColor(0, 0, 0));
        const QImage expected = Render(plainHost, scale, QColor(0, 0, 0));
        int worst = 0, lit = 0;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                const QColor a = first.pixelColor(x, y), b = expected.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
                if (b.green() > 20) ++lit;
            }
        }
        EXPECT_LE(worst, 2) << scale;
        EXPECT_GT(lit, 100) << "the glow is there to compare";
        const int blurs = kept->Blurs();
        EXPECT_GE(blurs, 1);
        EXPECT_EQ(Render(host, scale, QColor(0, 0, 0)), first);
        EXPECT_EQ(kept->Blurs(), blurs) << "nothing changed, nothing blurred";
        button.Text(QStringLiteral("Aplicar todo"));
        const QImage changed = Render(host, scale, QColor(0, 0, 0));
        EXPECT_NE(changed, first);
        EXPECT_EQ(kept->Blurs(), blurs + 1);
    }
}

TEST_F(ThemeTest, ButtonClicksOnlyWhenReleasedInsideWhileEnabled) {
    int clicks = 0;
    Btn button("Guardar", [&] { ++clicks; });
    button.resize(button.sizeHint());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // Pressed, dragged out (which clears pressed), released outside: no click.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.Pressed());
    QTest::mouseMove(&button, QPoint(-20, -20));
    QMouseEvent move(QEvent::MouseMove, QPointF(-20, -20), button.mapToGlobal(QPointF(-20, -20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &move);
    EXPECT_FALSE(button.Pressed());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(clicks, 1);

    QApplication::setActiveWindow(&button);
    button.setFocus();
    ASSERT_TRUE(button.hasFocus());
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
}

TEST_F(ThemeTest, DisabledButtonIsDrawnAtFortyFivePercent) {
    Th::Glow = false;  // the face alone
    Th::Accent = QColor(200, 100, 0);
    Btn button("", {}, BtnKind::Primary);
    button.resize(60, 30);
    EXPECT_TRUE(Near(Render(button, 1.0, Qt::black).pixelColor(30, 15), QColor(200, 100, 0), 2));
    button.setEnabled(false);
    EXPECT_TRUE(Near(Render(button, 1.0, Qt::black).pixelColor(30, 15), QColor(90, 45, 0), 2));
}

TEST_F(ThemeTest, ButtonKindAndTextCanChangeAfterwards) {
    Btn button("", {}, BtnKind::Secondary, "x");
    button.resize(60, 30);
    EXPECT_TRUE(Near(Render(button, 1.0, Qt::black).pixelColor(8, 15), Th::Surface2));
    button.SetKind(BtnKind::Danger);
    EXPECT_EQ(button.Kind(), BtnKind::Danger);
    const QColor danger = Render(button, 1.0, Qt::black).pixelColor(8, 15);
    EXPECT_GT(danger.red(), danger.green()) << "a red tint";

    // Built icon-only: setting a text later adds no label.
    EXPECT_FALSE(button.HasLabel());
    const QSize iconOnly = button.sizeHint();
    button.Text("Borrar");
    EXPECT_EQ(button.sizeHint(), iconOnly);

    Btn labelled("Corto");
    const int shortWidth = labelled.sizeHint().width();
    labelled.Text("Un texto bastante más largo");
    EXPECT_GT(labelled.sizeHint().width(), shortWidth);
    labelled.Text("");
    EXPECT_LT(labelled.sizeHint().width(), shortWidth) << "an empty text hides the label";
}

TEST_F(ThemeTest, ButtonSizesFollowTheSizeClass) {
    Btn small("Texto", {}, BtnKind::Secondary, {}, "sm");
    Btn medium("Texto");
    Btn large("Texto", {}, BtnKind::Secondary, {}, "lg");
    EXPECT_LT(small.sizeHint().height(), medium.sizeHint().height());
    EXPECT_LT(medium.sizeHint().height(), large.sizeHint().height());
    EXPECT_LT(small.sizeHint().width(), medium.sizeHint().width());
}

TEST_F(ThemeTest, ButtonToolTipIsPlainText) {
    Btn button("Ver", {}, BtnKind::Ghost, {}, {}, "<b>Juego</b> & <i>amigos</i>");
    QTextDocument doc;
    doc.setHtml(button.toolTip());
    EXPECT_EQ(doc.toPlainText(), "<b>Juego</b> & <i>amigos</i>");
    EXPECT_EQ(PlainToolTip(""), "");
}

// ---- Switch ----

// The track's pixel between the knob positions, and the knob's centre.
QColor TrackPixel(const QImage& image) {
    return image.pixelColor(Switch::kMargin + Switch::kTrackWidth / 2, Switch::kMargin + 3);
}

TEST_F(ThemeTest, SwitchTrackAndKnobAtOffAndOn) {
    Th::Configure(JsonValue{{"accent", "cyan"}});
    Switch off(false);
    Switch on(true);
    EXPECT_EQ(off.Position(), 0);
    EXPECT_EQ(on.Position(), 1);
    const QImage offImage = Render(off, 1.0, Qt::black);
    const QImage onImage = Render(on, 1.0, Qt::black);
    EXPECT_TRUE(Near(TrackPixel(offImage), Th::Surface3, 3));
    EXPECT_TRUE(Near(TrackPixel(onImage), Th::Accent, 3));
    // The knob: 16 px, 3 px from the left end at 0 and from the right end at 1.
    const int y = Switch::kMargin + Switch::kTrackHeight / 2;
    EXPECT_TRUE(Near(offImage.pixelColor(Switch::kMargin + 11, y), Th::Text2, 3));
    EXPECT_TRUE(Near(offImage.pixelColor(Switch::kMargin + 29, y), Th::Surface3, 3));
    EXPECT_TRUE(Near(onImage.pixelColor(Switch::kMargin + 29, y), Th::AccentInk, 3));
    EXPECT_TRUE(Near(onImage.pixelColor(Switch::kMargin + 11, y), Th::Accent, 3));
    EXPECT_DOUBLE_EQ(Switch::KnobX(0), 3);
    EXPECT_DOUBLE_EQ(Switch::KnobX(1), 21);
}

TEST_F(ThemeTest, SwitchTrackColourIsTruncatedLinearMix) {
    Th::Surface3 = QColor(0, 100, 255);
    Th::Accent = QColor(255, 0, 0);
    EXPECT_EQ(Switch::TrackColor(0), QColor(0, 100, 255));
    EXPECT_EQ(Switch::TrackColor(1), QColor(255, 0, 0));
    EXPECT_EQ(Switch::TrackColor(0.5), QColor(127, 50, 127));
}

TEST_F(ThemeTest, SwitchHaloOnlyWhenOnWithGlow) {
    // The halo reaches 2 px outside the track, into the widget's margin.
    auto haloAt = [](bool checked) {
        Switch s(checked);
        const QImage image = Render(s, 1.0, Qt::black);
        return image.pixelColor(Switch::kMargin + Switch::kTrackWidth / 2, Switch::kMargin - 1);
    };
    EXPECT_GT(haloAt(true).red(), 20);
    EXPECT_LT(haloAt(false).red(), 5);
    Th::Glow = false;
    EXPECT_LT(haloAt(true).red(), 5);
}

TEST_F(ThemeTest, SwitchAnimatesToItsEndAndRaisesToggled) {
    Switch s(false);
    std::vector<bool> seen;
    s.Toggled([&](bool v) { seen.push_back(v); });
    s.SetChecked(false, true);
    EXPECT_FALSE(s.Animating()) << "same state: nothing happens";
    EXPECT_TRUE(seen.empty());

    s.SetChecked(true, true);
    EXPECT_TRUE(s.Checked());
    EXPECT_TRUE(s.Animating());
    ASSERT_EQ(seen, std::vector<bool>{true});
    WaitFor([&] { return !s.Animating(); });
    EXPECT_EQ(s.Position(), 1.0);

    s.SetChecked(false);  // without raise
    EXPECT_EQ(seen.size(), 1u);
    WaitFor([&] { return s.Position() == 0.0; });
    EXPECT_DOUBLE_EQ(Switch::EaseStep(0, 1), 0.35);
    EXPECT_DOUBLE_EQ(Switch::EaseStep(0.995, 1), 1.0);
}

TEST_F(ThemeTest, SwitchJumpsWithReducedMotion) {
    Th::ReduceMotion = true;
    Switch s(false);
    s.SetChecked(true);
    EXPECT_EQ(s.Position(), 1.0);
    EXPECT_FALSE(s.Animating());
}

TEST_F(ThemeTest, SwitchTogglesByPointerAndKeysOnlyWhenEnabled) {
    Th::ReduceMotion = true;
    Switch s(false);
    int raised = 0;
    s.Toggled([&](bool) { ++raised; });
    s.show();
    QTest::mouseClick(&s, Qt::LeftButton);
    EXPECT_TRUE(s.Checked());
    QApplication::setActiveWindow(&s);
    s.setFocus();
    ASSERT_TRUE(s.hasFocus());
    QTest::keyClick(&s, Qt::Key_Space);
    EXPECT_FALSE(s.Checked());
    QTest::keyClick(&s, Qt::Key_Return);
    EXPECT_TRUE(s.Checked());
    EXPECT_EQ(raised, 3);
    s.setEnabled(false);
    QTest::mouseClick(&s, Qt::LeftButton);
    QTest::keyClick(&s, Qt::Key_Space);
    EXPECT_TRUE(s.Checked());
    EXPECT_EQ(raised, 3);
}

// ---- Decorations and the animation clock ----

// A frame of the neon line repaints the band its outline is drawn in: every
// pixel that changes from one angle to the next lies in it, the card's inside
// does not.
TEST_F(ThemeTest, NeonLineFramesRepaintOnlyTheBandOfItsOutline) {
    Th::ReduceMotion = true;  // the angle is the phase alone
    for (const double radius : {8.0, 14.0, 24.0}) {
        NeonLine line(nullptr, radius);
        line.resize(320, 180);
        const QRegion band = line.NextFrameRegion();
        EXPECT_FALSE(band.contains(QPoint(160, 90))) << radius;
        long area = 0;
        for (const QRect& r : band) area += static_cast<long>(r.width()) * r.height();
        EXPECT_LT(area * 3, 320L * 180) << "a band, not the card";
        QImage previous;
        for (const double phase : {0.0, 0.13, 0.37, 0.61, 0.88}) {
            line.SetPhase(phase);
            const QImage frame = Render(line);
            if (!previous.isNull()) {
                for (int y = 0; y < frame.height(); ++y) {
                    for (int x = 0; x < frame.width(); ++x) {
                        if (frame.pixel(x, y) == previous.pixel(x, y)) continue;
                        ASSERT_TRUE(band.contains(QPoint(x, y))) << radius << " at " << x << "," << y;
                    }
                }
            }
            previous = frame;
        }
    }
}

// An outline turned frame by frame and repainted only where Changed says
// looks exactly as one drawn whole at each angle, and what it repaints is
// where the arcs were and are, not the whole band.
TEST_F(ThemeTest, TurningOutlineRepaintsOnlyTheSectorsItsArcsCross) {
    const QColor accent(34, 211, 238);
    const QSize size(320, 180);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1), 14, 14);
    const auto stops = [accent](QGradient& g) { NeonLine::SetStops(g, accent, 1.0); };
    const auto make = [&](qreal ratio) { return TurningOutline(shape, size, ratio, NeonLine::Pens(true), stops, 11); };
    const auto blank = [&](qreal ratio) {
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        return image;
    };
    const auto area = [](const QRegion& region) {
        long total = 0;
        for (const QRect& r : region) total += static_cast<long>(r.width()) * r.height();
        return total;
    };
    // Small steps as the clock takes them, a jump, and a whole turn.
    const std::vector<double> angles = {0, -2.9, -5.8, -120, -123, -483};
    for (const qreal ratio : {1.0, 2.0}) {
        TurningOutline turning = make(ratio);
        QImage shown = blank(ratio);
        {
            QPainter p(&shown);
            turning.Draw(p, angles[0]);
        }
        for (std::size_t k = 1; k < angles.size(); ++k) {
            const QRegion changed = turning.Changed(angles[k - 1], angles[k]);
            QImage whole = blank(ratio);
            {
                QPainter p(&whole);
                TurningOutline fresh = make(ratio);
                fresh.Draw(p, angles[k]);
            }
            QImage before = shown;
            {
                // As the window repaints a translucent control: what lies
                // under it is laid again (here nothing), then the outline.
                QPainter p(&shown);
                p.setClipRegion(changed);
                p.setCompositionMode(QPainter::CompositionMode_Clear);
                p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), Qt::transparent);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                turning.Draw(p, angles[k], changed);
            }
            const std::string where = "ratio " + std::to_string(ratio) + " step " + std::to_string(k);
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    ASSERT_EQ(shown.pixel(x, y), whole.pixel(x, y)) << where << " at " << x << "," << y;
                    if (before.pixel(x, y) == whole.pixel(x, y)) continue;
                    const QPoint at(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
                    ASSERT_TRUE(changed.contains(at)) << where << " at " << x << "," << y;
                }
            }
            if (std::abs(angles[k] - angles[k - 1]) < 10) {
                QRegion everySector;
                for (double d = 0; d < 360; d += 15) everySector += turning.Changed(d, d);
                EXPECT_LT(area(changed) * 2, area(everySector)) << where;
            }
        }
    }
}

// After a frame is drawn, the next one marks the sectors its arcs lie in:
// inside the band, every lit pixel in it, and well short of the whole band.
TEST_F(ThemeTest, NeonLineMarksTheSectorsOfItsArcsOnceDrawn) {
    Th::ReduceMotion = true;  // the angle is the phase alone
    NeonLine line(nullptr, 14);
    line.resize(320, 180);
    const QRegion band = line.NextFrameRegion();
    line.SetPhase(0.2);
    const QImage frame = Render(line);
    const QRegion arcs = line.NextFrameRegion();
    EXPECT_TRUE(band.subtracted(arcs).intersects(band)) << "short of the whole band";
    EXPECT_TRUE(arcs.subtracted(band).isEmpty());
    int lit = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (qAlpha(frame.pixel(x, y)) == 0) continue;
            ++lit;
            ASSERT_TRUE(arcs.contains(QPoint(x, y))) << x << "," << y;
        }
    }
    EXPECT_GT(lit, 100);
    long bandArea = 0, arcsArea = 0;
    for (const QRect& r : band) bandArea += static_cast<long>(r.width()) * r.height();
    for (const QRect& r : arcs) arcsArea += static_cast<long>(r.width()) * r.height();
    EXPECT_LT(arcsArea * 3, bandArea * 2);
}

// A surface repainted again and again is drawn from its kept corners and
// edges, and looks exactly as its rounded outline filled does, whole or in
// parts, at one and two times, over a background or none.
TEST_F(ThemeTest, BorderRepaintedFromItsTilesLooksAsItsOutline) {
    struct Case {
        QSize size;
        double radius;
        double stroke;
        QColor fill;
        QColor line;
    };
    const Case cases[] = {
        {{320, 180}, 14, 1, Th::WithAlpha(Th::Surface, 0.86), Th::Line},
        {{97, 41}, 20, 1, QColor(34, 211, 238, 26), QColor(34, 211, 238, 89)},
        {{150, 90}, 8, 1.5, QColor(20, 20, 24, 255), QColor(244, 63, 94, 200)},
        {{60, 60}, 0, 2, QColor(255, 255, 255, 40), QColor(255, 255, 255, 120)},
    };
    for (const Case& c : cases) {
        for (const double scale : {1.0, 2.0}) {
            for (const QColor background : {QColor(Qt::transparent), QColor(9, 9, 11)}) {
                Border border;
                border.SetFill(c.fill);
                border.SetStroke(c.line, c.stroke);
                border.SetRadius(c.radius);
                border.resize(c.size);
                const QImage outline = Render(border, scale, background);
                Render(border, scale, background);
                const QImage tiled = Render(border, scale, background);
                const std::string what = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                                         " radius " + std::to_string(c.radius) + " scale " + std::to_string(scale);
                ASSERT_EQ(tiled, outline) << what;
                // Strips across corners and edges, as a frame marks them.
                const QRegion parts = QRegion(0, 0, c.size.width(), 7) + QRegion(3, 10, 9, c.size.height() - 20) +
                                      QRegion(c.size.width() - 30, c.size.height() - 25, 30, 25);
                QImage partial((QSizeF(c.size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
                partial.setDevicePixelRatio(scale);
                partial.fill(background);
                border.render(&partial, QPoint(), parts, QWidget::DrawChildren);
                for (const QRect& r : parts)
                    for (int y = static_cast<int>(r.top() * scale); y < static_cast<int>((r.bottom() + 1) * scale); ++y)
                        for (int x = static_cast<int>(r.left() * scale); x < static_cast<int>((r.right() + 1) * scale);
                             ++x)
                            ASSERT_EQ(partial.pixel(x, y), outline.pixel(x, y)) << what << " at " << x << "," << y;
            }
        }
    }
}

// The neon line mixed from its kept covers looks as its pens stroked with the
// conic gradient would, with glow and without, at one and two times.
TEST_F(ThemeTest, NeonLineMatchesItsPensStrokedWithTheGradient) {
    Th::ReduceMotion = true;  // the angle is the phase alone
    const QColor accent(34, 211, 238);
    const QSize size(300, 140);
    for (const bool glow : {true, false}) {
        Th::Glow = glow;
        for (const qreal ratio : {1.0, 2.0}) {
            NeonLine line(nullptr, 14);
            line.SetColor(accent);
            line.resize(size);
            for (const double phase : {0.0, 0.3, 0.77}) {
                line.SetPhase(phase);
                const QImage mixed = Render(line, ratio);
                QImage expected(mixed.size(), QImage::Format_ARGB32_Premultiplied);
                expected.setDevicePixelRatio(ratio);
                expected.fill(Qt::transparent);
                {
                    QPainter p(&expected);
                    p.setRenderHint(QPainter::Antialiasing);
                    QPainterPath shape;
                    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1), 14, 14);
                    QConicalGradient conic(QRectF(QPointF(0, 0), QSizeF(size)).center(), phase * 360.0);
                    NeonLine::SetStops(conic, accent, 1.0);
                    for (const OutlinePen& pen : NeonLine::Pens(glow)) {
                        p.setOpacity(pen.opacity);
                        p.strokePath(shape, QPen(QBrush(conic), pen.width));
                    }
                }
                int worst = 0, touched = 0, lit = 0;
                double total = 0;
                for (int y = 0; y < expected.height(); ++y) {
                    for (int x = 0; x < expected.width(); ++x) {
                        const QRgb e = expected.pixel(x, y), m = mixed.pixel(x, y);
                        if (e == 0 && m == 0) continue;
                        const int d = std::max({std::abs(qRed(e) - qRed(m)), std::abs(qGreen(e) - qGreen(m)),
                                                std::abs(qBlue(e) - qBlue(m)), std::abs(qAlpha(e) - qAlpha(m))});
                        ++touched;
                        total += d;
                        worst = std::max(worst, d);
                        if (qAlpha(e) > 150) ++lit;
                    }
                }
                const std::string where = std::string(glow ? "glow" : "line") + " ratio " + std::to_string(ratio) +
                                          " phase " + std::to_string(phase);
                EXPECT_GT(lit, 10) << "the bright arc is there to compare: " << where;
                EXPECT_LT(total / std::max(1, touched), 3.0) << where;
                EXPECT_LE(worst, 40) << where;
            }
        }
    }
}

TEST_F(ThemeTest, NeonLineDrawsNothingBelowFourPixelsAndStaysStillWithReducedMotion) {
    NeonLine thin;
    thin.resize(3, 100);
    const QImage image = Render(thin);
    EXPECT_EQ(CountNear(image, Th::Accent, 250), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
    }

    NeonLine line;
    line.resize(200, 120);
    line.SetPhase(0.3);
    EXPECT_NEAR(line.AngleFraction(10.0), std::fmod(10.0 * 0.2 + 0.3, 1.0), 1e-12);
    Th::ReduceMotion = true;
    EXPECT_EQ(line.AngleFraction(10.0), 0.3);
    EXPECT_EQ(line.AngleFraction(99.0), 0.3);
    // A card-sized line draws its bright arcs on the edge, not inside.
    const QImage card = Render(line);
    int edge = 0;
    for (int x = 0; x < card.width(); ++x) edge += card.pixelColor(x, 1).alpha() > 60 ? 1 : 0;
    for (int y = 0; y < card.height(); ++y) edge += card.pixelColor(1, y).alpha() > 60 ? 1 : 0;
    for (int x = 0; x < card.width(); ++x) edge += card.pixelColor(x, card.height() - 2).alpha() > 60 ? 1 : 0;
    for (int y = 0; y < card.height(); ++y) edge += card.pixelColor(card.width() - 2, y).alpha() > 60 ? 1 : 0;
    EXPECT_GT(edge, 10);
    EXPECT_EQ(card.pixelColor(100, 60).alpha(), 0);
    EXPECT_TRUE(line.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ThemeTest, BackgroundFillsWithBgAndDrawsNoBandWithReducedMotion) {
    Th::Accent = QColor(255, 0, 0);
    CyberBackground still(nullptr, 36, false);
    CyberBackground animated(nullptr, 36, true);
    still.resize(200, 300);
    animated.resize(200, 300);
    // Between grid lines, near the bottom left (little glow), the vignette
    // darkens Bg towards itself: the pixel is Bg.
    EXPECT_TRUE(Near(Render(still).pixelColor(10, 290), Th::Bg, 3));
    Th::ReduceMotion = true;
    EXPECT_EQ(Render(animated), Render(still));
    EXPECT_DOUBLE_EQ(CyberBackground::BandY(0, 300), -80);
    EXPECT_DOUBLE_EQ(CyberBackground::BandY(1, 300), 10);
    EXPECT_NEAR(CyberBackground::BandY(461.0 / 90.0, 300), -79, 1e-9) << "wraps after h + 160";
    EXPECT_TRUE(Anim::IsRegistered(&animated));
    EXPECT_FALSE(Anim::IsRegistered(&still));
}

// The grid's lines fall on every step from the top-left pixel, whether the
// step is whole (drawn as one tiled cell) or not (drawn line by line); the
// glow lights the top and not the bottom.
// A repaint of a few rectangles draws in them what a whole paint draws (the
// gradients' rounding may differ by a level or two).
TEST_F(ThemeTest, BackgroundRepaintsOfPartsMatchTheWholePicture) {
    for (const double step : {36.0, 36.5}) {
        CyberBackground background(nullptr, step, false);
        background.resize(400, 300);
        const QImage whole = Render(background);
        const QRegion parts = QRegion(10, 5, 120, 9) + QRegion(250, 100, 40, 150) + QRegion(0, 290, 400, 10);
        QImage partial(background.size(), QImage::Format_ARGB32_Premultiplied);
        partial.fill(Qt::transparent);
        // The region's corner goes to the offset given: the same place here.
        background.render(&partial, parts.boundingRect().topLeft(), parts);
        for (const QRect& r : parts)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ASSERT_TRUE(testing::Near(partial.pixelColor(x, y), whole.pixelColor(x, y), 2))
                        << step << " at " << x << "," << y << ": " << std::hex << partial.pixel(x, y) << " for "
                        << whole.pixel(x, y);
    }
}

// The accent's glow, drawn small and scaled up, looks as the radial gradient
// filled at full size does, to a level or two.
TEST_F(ThemeTest, BackgroundGlowMatchesTheGradientAtFullSize) {
    Th::Accent = QColor(244, 63, 94);
    CyberBackground background(nullptr, 36.5, false);  // drawn lines: none on the sample rows below
    background.resize(640, 400);
    const QImage drawn = Render(background);
    QImage expected(background.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        p.fillRect(expected.rect(), Th::Bg);
        QRadialGradient glow(QPointF(0.55, -0.15), 0.6);
        glow.setColorAt(0, Th::WithAlpha(Th::Accent, 0.09));
        glow.setColorAt(1, Th::WithAlpha(Th::Accent, 0));
        QBrush brush(glow);
        brush.setTransform(QTransform::fromScale(640, 400));
        p.fillRect(QRectF(0, 0, 640, std::ceil(400 * 0.45) + 1), brush);
        QLinearGradient vignette(0, 0, 0, 400);
        vignette.setColorAt(0, Th::WithAlpha(Th::Bg, 0));
        vignette.setColorAt(1, Th::WithAlpha(Th::Bg, 0.67));
        p.fillRect(expected.rect(), vignette);
    }
    int lit = 0;
    // Away from the grid lines (at 0.5 + k x 36.5 both ways).
    const auto nearLine = [](int v) {
        const double off = std::fmod(v - 0.5, 36.5);
        return off < 2 || off > 34.5;
    };
    for (int y : {20, 55, 90, 128, 165}) {
        for (int x = 3; x < 640; x += 17) {
            if (nearLine(x)) continue;
            EXPECT_TRUE(testing::Near(drawn.pixelColor(x, y), expected.pixelColor(x, y), 2)) << x << "," << y;
            if (expected.pixelColor(x, y).red() > Th::Bg.red() + 6) ++lit;
        }
    }
    EXPECT_GT(lit, 20) << "the glow is there to compare";
}

TEST_F(ThemeTest, BackgroundGridLinesFallOnEveryStep) {
    Th::Accent = QColor(255, 0, 0);
    for (const double step : {36.0, 36.5}) {
        SCOPED_TRACE(step);
        CyberBackground background(nullptr, step, false);
        background.resize(200, 300);
        const QImage image = Render(background);
        const int y = 250;  // below the glow
        const QColor between = image.pixelColor(18, y);
        for (int k = 0; k < 4; ++k) {
            const int x = static_cast<int>(std::floor(0.5 + k * step));
            EXPECT_GT(image.pixelColor(x, y).lightness(), between.lightness()) << "a line at x=" << x;
        }
        EXPECT_EQ(image.pixelColor(18, y), image.pixelColor(20, y)) << "nothing between the lines";
        const int row = static_cast<int>(std::floor(0.5 + 6 * step));
        EXPECT_GT(image.pixelColor(18, row).lightness(), image.pixelColor(18, row + 2).lightness()) << "a row line";
    }
    CyberBackground background(nullptr, 36, false);
    background.resize(200, 300);
    const QImage image = Render(background);
    EXPECT_GT(image.pixelColor(110, 10).red(), image.pixelColor(110, 200).red()) << "the glow is at the top";
}

// The clock repaints only the band's old and new strips of the backdrop, and
// the band is drawn where the clock placed it, inside what was marked.
TEST_F(ThemeTest, AnimatedBackgroundRepaintsOnlyItsBand) {
    Th::Accent = QColor(255, 0, 0);
    CyberBackground animated(nullptr, 36, true);
    animated.resize(400, 600);
    const QRegion first = animated.NextFrameRegion();
    EXPECT_LE(first.boundingRect().height(), 75) << "nothing drawn yet: only where the band goes";
    const QImage frame = Render(animated);
    const QRect band = first.boundingRect();
    if (animated.rect().contains(QPoint(18, band.bottom() - 2))) {  // the band may be off the edge now
        // The band's bottom edge is the accent at 9 %: redder than the same row of a still backdrop.
        CyberBackground still(nullptr, 36, false);
        still.resize(400, 600);
        EXPECT_GT(frame.pixelColor(18, band.bottom() - 2).red(), Render(still).pixelColor(18, band.bottom() - 2).red());
    }
    const QRegion next = animated.NextFrameRegion();
    EXPECT_TRUE(next.contains(band)) << "the strip drawn last is repainted";
    EXPECT_LT(next.boundingRect().height(), 600 / 2) << "not the whole backdrop";
}

TEST_F(ThemeTest, AnimTicksEveryFifthTimeWithoutAnActiveWindow) {
    const std::tuple<std::uint64_t, bool, bool> cases[] = {{1, true, true},  {1, false, false}, {4, false, false},
                                                           {5, false, true}, {10, false, true}, {11, false, false},
                                                           {12, true, true}};
    for (const auto& [tick, active, runs] : cases) EXPECT_EQ(Anim::TickRuns(tick, active), runs) << tick;

    QWidget window;
    auto* line = new NeonLine(&window);
    EXPECT_TRUE(Anim::IsRegistered(line));
    EXPECT_FALSE(Anim::WantsRepaint(line)) << "its window is hidden";
    window.show();
    EXPECT_TRUE(Anim::WantsRepaint(line));
    line->hide();
    EXPECT_FALSE(Anim::WantsRepaint(line));
    // With nothing to draw the clock slows to its rest period, and is back at
    // its frame period at the first tick that finds something to draw.
    Anim::Tick();
    EXPECT_EQ(Anim::IntervalMs(), Anim::kRestMs);
    line->show();
    Anim::Tick();
    EXPECT_EQ(Anim::IntervalMs(), Anim::kFrameMs);
    window.showMinimized();
    Anim::Tick();
    EXPECT_EQ(Anim::IntervalMs(), Anim::kRestMs) << "a minimised window draws nothing";
    window.showNormal();
    Th::ReduceMotion = true;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Anim::Tick(), 0);
    EXPECT_EQ(Anim::IntervalMs(), Anim::kRestMs);
    Th::ReduceMotion = false;
    int marked = 0;
    for (int i = 0; i < 5; ++i) marked += Anim::Tick();
    EXPECT_GE(marked, 1);
    delete line;
    EXPECT_FALSE(Anim::IsRegistered(line));
    EXPECT_GE(Anim::Now(), 0.0);
}

// ---- Brand ----

TEST_F(ThemeTest, LogoLoadsAndSitsOnADarkPlateInTheLightAppearance) {
    const auto logo = Brand::Logo();
    ASSERT_TRUE(logo);
    EXPECT_GT(logo->width(), logo->height());
    EXPECT_FALSE(Brand::Load("missing.png"));

    std::unique_ptr<QWidget> dark(Brand::LogoImage(32));
    auto* darkView = qobject_cast<LogoView*>(dark.get());
    ASSERT_NE(darkView, nullptr);
    EXPECT_FALSE(darkView->HasPlate());
    EXPECT_EQ(dark->height(), 32);

    Th::Configure(JsonValue{{"appearance", "light"}});
    std::unique_ptr<QWidget> light(Brand::LogoImage(32));
    auto* lightView = qobject_cast<LogoView*>(light.get());
    ASSERT_NE(lightView, nullptr);
    EXPECT_TRUE(lightView->HasPlate());
    EXPECT_EQ(light->height(), 32 + 12);
    const QImage image = Render(*light, 1.0, Qt::white);
    EXPECT_TRUE(Near(image.pixelColor(4, light->height() / 2), QColor(0x0B, 0x0B, 0x0D)));
}

TEST_F(ThemeTest, WindowIconHoldsSeveralSizes) {
    const QIcon icon = AppIcon::Window();
    ASSERT_FALSE(icon.isNull());
    EXPECT_GE(icon.availableSizes().size(), 4);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    // Each size is decoded when asked for; an in-between size comes from the
    // next bigger one, a bigger one than the file holds from the biggest.
    const std::pair<QSize, QSize> asks[] = {
        {{16, 16}, {16, 16}}, {{32, 32}, {32, 32}}, {{20, 20}, {20, 20}}, {{300, 300}, {256, 256}}};
    for (const auto& [asked, given] : asks) {
        const QPixmap pixmap = icon.pixmap(asked);
        ASSERT_FALSE(pixmap.isNull()) << asked.width();
        EXPECT_EQ(pixmap.size(), given) << asked.width();
        const QImage image = pixmap.toImage();
        EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0) << "drawn, not empty";
    }
}

}  // namespace
}  // namespace kz::ui
