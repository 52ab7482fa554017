/*
 * Gives tests one lazily built QApplication, paints widgets into images, counts pixels close to a
 * colour and pumps the event loop until a condition holds. App() has to run before a widget is
 * built. An image from Render goes to CountNear, which asks Near about each pixel.
 */
#include "tests/ui/qt_app.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include <cstdlib>

#include "ui/fonts.h"

namespace kz::ui::testing {
namespace {

// A window a test built may leave jobs on the workers (the panel's figures,
// a scan); they end before the process's statics are torn down under them.
class WorkersDone : public ::testing::Environment {
public:
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(120000); }
};
[[maybe_unused]] ::testing::Environment* const kWorkersDone = ::testing::AddGlobalTestEnvironment(new WorkersDone);

}  // namespace

// Qt keeps using argc and argv for the application's whole life, so they are statics too. The
// application is never deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "kz_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        LoadEmbeddedFonts();
        return a;
    }();
    return *app;
}

QImage Render(QWidget& widget, double scale, QColor background) {
    const QSize size = widget.size();
    QImage image(QSize(qRound(size.width() * scale), qRound(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    // Without DrawWindowBackground, `background` stays visible wherever the widget paints nothing.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool Near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// `area` is in device pixels, not widget units: at scale 2 a widget 10 wide spans x 0 to 19. A
// null area means the whole image.
int CountNear(const QImage& image, QColor color, int tolerance, QRect area) {
    if (area.isNull()) area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Near(image.pixelColor(x, y), color, tolerance)) ++n;
        }
    }
    return n;
}

// The final call decides, so `done` runs at least twice and must bear repeating.
bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) QTest::qWait(5);
    return done();
}

}  // namespace kz::ui::testing
