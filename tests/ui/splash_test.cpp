/*
 * Checks the splash from its text rules up to the hand-over to the main window. The canvas tests
 * feed steps in and read back lines, progress and rendered pixels, and the art and arc tests
 * compare prepared drawings with ones made directly. The boot tests run the program's start-up
 * with a failing step and early errors, then look at the windows and the log. Theme colours and
 * the App pointers are shared state, so tests set the accent before painting, and the boot fixture
 * deletes the main window afterwards.
 */
#include <gtest/gtest.h>

#include <QConicalGradient>
#include <QDir>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/preferences.h"
#include "tests/ui/qt_app.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/overlay_window.h"
#include "ui/splash.h"
#include "ui/splash_art.h"
#include "ui/toasts.h"

#include <fstream>
#include <sstream>

#ifndef KZ_UI_GALLERY_DIR
// Used when the build names no folder. It has to be a literal, since the splash picture's path is
// joined to it at compile time.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

using testing::ThemeTest;
using testing::WaitUntil;

// Reads the whole log file. If it cannot be opened the result is empty, so a search in it finds
// nothing and the check fails instead of crashing.
std::string LogText() {
    std::ifstream in(Paths::LogFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Five steps follow the opening line and the canvas keeps the last four, from "dos" to "cinco".
// Progress is the highest fraction seen so far, limited to 1: 0.5, then 0.3, leaves 0.5.
TEST_F(ThemeTest, SplashStepsKeepFourLinesAndTheBarNeverGoesBack) {
    SplashCanvas canvas(true);
    EXPECT_EQ(canvas.CurrentText(), "Iniciando núcleo");
    EXPECT_DOUBLE_EQ(canvas.TargetProgress(), 0.04);
    canvas.Step("uno", 0.5);
    canvas.Step("dos", 0.3);  // lower: the bar stays
    EXPECT_DOUBLE_EQ(canvas.TargetProgress(), 0.5);
    canvas.Step("tres", 7);  // above 1 counts as 1
    EXPECT_DOUBLE_EQ(canvas.TargetProgress(), 1.0);
    canvas.Step("cuatro", 1);
    canvas.Step("cinco", 1);
    ASSERT_EQ(canvas.Lines().size(), 4u);
    EXPECT_EQ(canvas.Lines().front().text, "dos");
    // A new step marks the ones before it as done, so just the last line is still open.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(canvas.Lines()[i].done);
    EXPECT_FALSE(canvas.Lines().back().done);
    EXPECT_EQ(SplashCanvas::LineText(canvas.Lines().front(), 0), "[ OK ]  dos");
    // The second argument is the time that drives the blink: an open line alternates between two
    // marks, while a done line ignores it.
    EXPECT_EQ(SplashCanvas::LineText(canvas.Lines().back(), 0.1), "[ >> ]  cinco");
    EXPECT_EQ(SplashCanvas::LineText(canvas.Lines().back(), 0.4), "[ .. ]  cinco");
}

TEST_F(ThemeTest, SplashStatusPercentAndFooter) {
    SplashCanvas canvas(false);
    canvas.Step("Cargando la interfaz", 0.75);
    // The dots follow the time passed in: none at 0, two at 0.7, three at 1.0. After Done there
    // are none, even at 1.0.
    EXPECT_EQ(canvas.StatusText(0.0), "> CARGANDO LA INTERFAZ");
    EXPECT_EQ(canvas.StatusText(1.0), "> CARGANDO LA INTERFAZ...");
    EXPECT_EQ(canvas.StatusText(0.7), "> CARGANDO LA INTERFAZ..");
    canvas.Done();
    EXPECT_EQ(canvas.StatusText(1.0), "> LISTO");
    EXPECT_TRUE(canvas.Lines().back().done);
    // Not animated, the bar jumps to its target on the next paint.
    canvas.resize(780, 460);
    (void)canvas.grab();
    // The percentage follows the painted bar and not the target, so it is read after the grab.
    EXPECT_EQ(canvas.PercentText(), "100%");
    // The simulated machine's Windows build.
    EXPECT_TRUE(canvas.FooterLeft().startsWith("WINDOWS 2"));
    EXPECT_TRUE(canvas.FooterLeft().endsWith(" · X64"));
    EXPECT_EQ(canvas.FooterRight(), canvas.FooterRight().toUpper());
    EXPECT_EQ(canvas.RedrawTimer()->interval(), 120);
    SplashCanvas animated(true);
    // 16 ms is about 60 frames a second; the still splash redraws every 120 ms.
    EXPECT_EQ(animated.RedrawTimer()->interval(), 16);
}

// The still parts are drawn once, and again when what they show changes: a
// new size moves the panel, a new accent recolours the outer glow, and the
// freed caches are drawn again on the next paint.
TEST_F(ThemeTest, SplashStillPartsFollowSizeAndAccent) {
    // The canvas alone, over transparency (the splash window is translucent).
    auto frame = [](SplashCanvas& canvas) {
        // Needs an alpha channel, because the test tells the panel, its glow and the empty
        // surroundings apart by transparency.
        QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without the window background flag leaves unpainted pixels at alpha 0.
        canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Set before the first paint, so the first cached glow is already red.
    Th::PanelAccent = QColor(255, 0, 0);
    SplashCanvas canvas(false);
    canvas.resize(780, 460);
    const QImage wide = frame(canvas);
    // Just outside the panel's top edge: the red glow; inside, the opaque dark fill.
    EXPECT_GT(wide.pixelColor(390, 9).red(), wide.pixelColor(390, 9).blue());
    EXPECT_EQ(wide.pixelColor(700, 400).alpha(), 255);

    // The same canvas is reused on purpose: a cache kept from 780 by 460 would leave the panel's
    // old edges in the picture.
    canvas.resize(600, 300);
    const QImage narrow = frame(canvas);
    EXPECT_EQ(narrow.pixelColor(500, 200).alpha(), 255) << "the panel fills the new size";
    EXPECT_EQ(narrow.pixelColor(597, 150).alpha(), 0) << "outside the new panel and its glow, nothing";

    // The size stays the same here, so the accent alone has to cause the redraw.
    Th::PanelAccent = QColor(0, 0, 255);
    const QImage blue = frame(canvas);
    EXPECT_GT(blue.pixelColor(300, 9).blue(), blue.pixelColor(300, 9).red());

    canvas.ReleaseLayers();
    const QImage again = frame(canvas);
    for (const QPoint at : {QPoint(300, 9), QPoint(60, 150), QPoint(500, 200)})
        EXPECT_EQ(again.pixelColor(at), blue.pixelColor(at)) << "drawn again the same after the caches went";
}

// The splash's panel stays dark in the light appearance, so its bar, corner
// marks and arcs keep the dark appearance's accent there.
TEST_F(ThemeTest, TheLightAppearancesSplashKeepsAVisibleAccent) {
    // White on a light background would vanish, so Accent turns nearly black while PanelAccent
    // stays nearly white for the dark panel.
    Th::Configure(JsonValue{{"appearance", "light"}, {"accent", "white"}});
    EXPECT_EQ(Th::Accent, QColor(0x11, 0x11, 0x14));
    EXPECT_EQ(Th::PanelAccent, QColor(0xF4, 0xF4, 0xF6));
    SplashCanvas canvas(false);
    canvas.resize(780, 460);
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The top-left corner mark runs right from (32, 32).
    int brightest = 0;
    // Takes the brightest of three rows around y = 32, so the check holds however antialiasing
    // spreads the thin line.
    for (int y = 31; y <= 33; ++y) brightest = std::max(brightest, image.pixelColor(45, y).lightness());
    // PanelAccent has a lightness of 245 and Accent one of about 18, so 200 separates them
    // clearly.
    EXPECT_GT(brightest, 200) << "the corner mark shows on the dark panel";
}

// The still drawing made on workers before the splash exists is the one the
// canvas would make itself, and it is given once, only for what it was made for.
TEST_F(ThemeTest, SplashArtDrawnAheadIsTheSameAndGivenOnceForItsKey) {
    // Size, pixel ratio, accent and glow together decide whether a drawing made ahead fits.
    const SplashArtKey key{QSize(780, 460), 1.0, QColor(239, 35, 35).rgba(), true};
    SplashArt::DrawAhead(key);
    const auto ahead = SplashArt::TakeAhead(key);
    ASSERT_TRUE(ahead);
    EXPECT_FALSE(SplashArt::TakeAhead(key)) << "given once";
    const SplashArt here = SplashArt::Draw(key);
    EXPECT_EQ(ahead->backdrop, here.backdrop);
    // Two empty logos would also compare equal, so first make sure there is one.
    ASSERT_FALSE(here.logoBox.isEmpty());
    EXPECT_EQ(ahead->logoBox, here.logoBox);
    EXPECT_EQ(ahead->logo[0], here.logo[0]);
    EXPECT_EQ(ahead->logo[1], here.logo[1]);
    EXPECT_NE(here.logo[0], here.logo[1]) << "bright and dimmed";

    SplashArt::DrawAhead(key);
    // A request that does not match gets nothing and also discards the waiting drawing, so the
    // right key comes too late on the next line.
    EXPECT_FALSE(SplashArt::TakeAhead({key.size, 2.0, key.accent, key.glow})) << "another pixel ratio";
    EXPECT_FALSE(SplashArt::TakeAhead(key)) << "the unused drawing was dropped";
}

// The arcs are mixed from kept covers and angles; they must look as the
// plain way draws them: the panel outlined three times with the turning
// gradient as the pen.
TEST_F(ThemeTest, SplashArcsMatchTheGradientFilledIntoEachOutline) {
    const QColor accent(239, 35, 35);
    const QSize size(780, 460);
    QPainterPath panel;
    // The 780 by 460 canvas less 14 on each side: 752 by 432.
    panel.addRoundedRect(QRectF(14, 14, 752, 432), 22, 22);
    for (const qreal ratio : {1.0, 2.0}) {
        const SplashArcs arcs(panel, size, ratio, accent);
        for (const double degrees : {0.0, 37.5, 200.0, 359.0}) {
            // A transparent and an opaque base check both the alpha and the colour mixing. For
            // these two, the premultiplied pixel equals base.rgba(), which the skip below relies
            // on.
            for (const QColor base : {QColor(Qt::transparent), QColor(40, 40, 48)}) {
                auto canvas = [&] {
                    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                    // Lets both painters work in logical coordinates: at ratio 2 the image has
                    // 1560 by 920 pixels but still measures 780 by 460.
                    image.setDevicePixelRatio(ratio);
                    image.fill(base);
                    return image;
                };
                QImage expected = canvas();
                {
                    // The inner scope ends the painter before the image is read.
                    QPainter p(&expected);
                    p.setRenderHint(QPainter::Antialiasing);
                    // Qt measures conical angles counter-clockwise, so the minus sign turns the
                    // arcs clockwise.
                    QConicalGradient conic(panel.boundingRect().center(), -degrees);
                    SplashArcs::SetStops(conic, accent);
                    for (int i = 0; i < 3; ++i) {
                        p.setOpacity(SplashArcs::kOpacities[i]);
                        p.strokePath(panel, QPen(QBrush(conic), SplashArcs::kWidths[i]));
                    }
                }
                QImage mixed = canvas();
                {
                    QPainter p(&mixed);
                    // Draws with a copy, so one angle starts from the same state as the next and
                    // their order cannot matter.
                    SplashArcs(arcs).Draw(p, degrees);
                }
                // Both ways look the colour up in a table of the gradient, so
                // on its steepest slopes a pixel can land one or two entries
                // apart; everywhere else they agree.
                int worst = 0, lit = 0, touched = 0, far = 0;
                double total = 0;
                for (int y = 0; y < expected.height(); ++y) {
                    const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                    const auto* m = reinterpret_cast<const QRgb*>(mixed.constScanLine(y));
                    for (int x = 0; x < expected.width(); ++x) {
                        // The difference of a pixel is that of its worst channel, alpha included.
                        const int d =
                            std::max({std::abs(qRed(e[x]) - qRed(m[x])), std::abs(qGreen(e[x]) - qGreen(m[x])),
                                      std::abs(qBlue(e[x]) - qBlue(m[x])), std::abs(qAlpha(e[x]) - qAlpha(m[x]))});
                        // Skips pixels that neither way painted; counting them would pull the
                        // average towards 0 and hide real differences.
                        if (e[x] == base.rgba() && m[x] == base.rgba()) continue;
                        ++touched;
                        total += d;
                        worst = std::max(worst, d);
                        if (d > 8) ++far;
                        // Counts pixels whose red is far from the base. Without them, two nearly
                        // blank images would pass as equal.
                        if (std::abs(qRed(e[x]) - qRed(base.rgba())) > 100) ++lit;
                    }
                }
                const std::string where =
                    "ratio " + std::to_string(ratio) + ", " + std::to_string(degrees) + " degrees";
                EXPECT_LT(total / std::max(1, touched), 2.5) << where;
                EXPECT_LE(worst, 24) << where;
                // Fewer than one touched pixel in fifty may differ by more than 8: with 10000
                // touched, at most 199.
                EXPECT_LT(far, touched / 50) << where;
                EXPECT_GT(lit, 50) << "the bright arc is there to compare";
            }
        }
    }
}

TEST_F(ThemeTest, SplashFinishFadesOutThenHandsOver) {
    // On the heap because WA_DeleteOnClose deletes it when it closes.
    auto* splash = new SplashWindow(false);
    QPointer<SplashWindow> alive = splash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    int handed = 0;
    double opacityAtHandOver = 1;
    splash->Finish([&] {
        ++handed;
        // The window must still exist when the callback runs, since its opacity is read here.
        opacityAtHandOver = splash->windowOpacity();
    });
    EXPECT_EQ(splash->Canvas()->CurrentText(), "Listo");
    EXPECT_DOUBLE_EQ(splash->Canvas()->TargetProgress(), 1.0);
    // The callback captures locals by reference, so the test waits until the splash is gone before
    // it ends.
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(handed, 1);
    EXPECT_LE(opacityAtHandOver, 0.05);
}

// Plain functions that need no theme or window. Animation needs the first argument false and the
// second true.
TEST(AppRules, SplashAnimationAndWindowSwitches) {
    EXPECT_FALSE(App::SplashAnimated(true, true));
    EXPECT_FALSE(App::SplashAnimated(false, false));
    EXPECT_TRUE(App::SplashAnimated(false, true));

    // A switch that lacks its folder counts as not given. Unknown words such as "x" are passed
    // over, and switches must match in case.
    EXPECT_EQ(ParseWindowSwitches({"--capturas"}), WindowSwitches{});
    EXPECT_EQ(ParseWindowSwitches({"--capturas", "C:\\a b"}).capturesFolder, QString("C:\\a b"));
    const WindowSwitches both = ParseWindowSwitches({"--overlay", "x", "--estrecho"});
    EXPECT_TRUE(both.narrow);
    EXPECT_TRUE(both.overlay);
    EXPECT_FALSE(ParseWindowSwitches({"--ESTRECHO"}).narrow);
}

// Deletes the main window a test left in App::Main before the theme is torn down, so that it does
// not reach the next test.
class BootTest : public ThemeTest {
protected:
    void TearDown() override {
        if (App::Main) delete App::Main.data();
        ThemeTest::TearDown();
    }
};

TEST_F(BootTest, AFailingStartupStepStillOpensTheMainWindow) {
    // The start-up step throws on purpose; the error must end up in the log and not stop the boot.
    App::Boot({"--estrecho", "--overlay"}, [] { throw std::runtime_error("turbo roto"); });
    ASSERT_TRUE(App::Splash);
    EXPECT_TRUE(App::Splash->isVisible());
    // The hand-over is complete when the main window is visible and the splash pointer has
    // cleared.
    ASSERT_TRUE(WaitUntil([] { return App::Main && App::Main->isVisible() && !App::Splash; }));
    EXPECT_EQ(App::Main->size(), QSize(1100, 720));
    ASSERT_TRUE(WaitUntil([] { return App::Main->windowOpacity() >= 1.0; }));
    // "--overlay" shows the in-game overlay.
    ASSERT_TRUE(App::Main->Overlay);
    EXPECT_TRUE(App::Main->Overlay->isVisible());
    EXPECT_NE(LogText().find("Error en tarea: turbo roto"), std::string::npos);
}

TEST_F(BootTest, AnInterfaceErrorIsLoggedAndToastedOnceTheWindowExists) {
    // No main window exists yet, so the log is the one place this error can go.
    App::OnInterfaceError(std::make_exception_ptr(std::runtime_error("antes")));
    EXPECT_NE(LogText().find("Error de interfaz: "), std::string::npos);
    App::Main = new MainWindow;
    App::OnInterfaceError(std::make_exception_ptr(std::runtime_error("botón")));
    // One toast, not two: the earlier error is not replayed when the window appears.
    ASSERT_EQ(App::Main->Toasts()->Count(), 1);
    EXPECT_EQ(App::Main->Toasts()->Toasts().back()->Message(), "Algo falló: botón");
    EXPECT_EQ(App::Main->Toasts()->Toasts().back()->Kind(), "bad");
    EXPECT_NE(LogText().find("Error de interfaz: Exception: botón"), std::string::npos);
}

TEST_F(ThemeTest, SplashPictureForTheLookReview) {
    ASSERT_EQ(LoadEmbeddedFonts(), QStringLiteral("Inter"));
    SplashWindow splash(true);
    splash.Step("Iniciando núcleo", 0.1);
    splash.Step("Cargando la interfaz", 0.75);
    splash.show();
    // Each poll paints the splash, which lets the animated bar move on towards its target of 0.75;
    // past 0.7 it is close enough for the picture.
    ASSERT_TRUE(WaitUntil([&] {
        (void)splash.grab();
        return splash.Canvas()->ShownProgress() > 0.7;
    }));
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    ASSERT_TRUE(splash.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/splash.png")));
}

}  // namespace
}  // namespace kz::ui
