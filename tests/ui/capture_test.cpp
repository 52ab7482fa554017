/*
 * Checks page capture in two layers: the plain rules for picture sizes, file names and waits, then
 * whole runs of the capture against a real main window filled with small fake pages. The fixture
 * writes known preferences to disk and hands over hooks that record overlay, shutdown and exit
 * calls instead of acting on the program. A run reports its end through the exit hook, or through
 * the log when it cannot start, so the tests wait for that signal before they look at the picture
 * files, the log and the preferences.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/preferences.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "ui/capture.h"
#include "ui/main_window.h"
#include "ui/page.h"

namespace kz::ui {
namespace {

using namespace CaptureRules;
using testing::ThemeTest;
using testing::WaitUntil;

TEST(CaptureRules, PictureSizes) {
    struct Case {
        QSizeF content;
        QSize picture;
    };
    // The frame adds 64 to the width and 66 to the height, and the height then stops at 6000.
    // 1200.7 + 66 gives 1266.7 and is cut to 1266; 9000 + 66 gives 9066 and becomes 6000; 5934 +
    // 66 lands on 6000 without losing anything. Negative content counts as 0 before the frame is
    // added.
    const Case cases[] = {
        {{800, 1200}, {864, 1266}},      // content plus the frame
        {{800.9, 1200.7}, {864, 1266}},  // truncated, not rounded
        {{0, 0}, {64, 66}},              // a content 0 wide is still 64 wide
        {{-5, -5}, {64, 66}},            // a layout that reports less than nothing
        {{800, 9000}, {864, 6000}},      // the rest of a tall page is cut off
        {{800, 5934}, {864, 6000}},      // exactly at the cap
    };
    // The heights differ from row to row, so the streamed height is enough to tell which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(ContentPictureSize(c.content), c.picture) << c.content.height();
    EXPECT_EQ(WindowPictureSize({1380.9, 880.2}), QSize(1380, 880));
    // Doubling comes before the cut to whole pixels: 300.7 * 2 = 601.4 gives 601, while cutting
    // first would give 600.
    EXPECT_EQ(OverlayPictureSize({300.7, 120.2}), QSize(601, 240));
    // One inch is 0.0254 m, so 96 / 0.0254 = 3779.5 rounds up to 3780 and 192 / 0.0254 = 7559.1
    // rounds down to 7559. Unlike the sizes above, this value is rounded, not truncated.
    EXPECT_EQ(DotsPerMeter(96), 3780);
    EXPECT_EQ(DotsPerMeter(192), 7559);
}

TEST(CaptureRules, FileNamesAndWaits) {
    EXPECT_EQ(ContentFile("tweaks"), "tweaks.png");
    EXPECT_EQ(WindowFile("tweaks"), "win-tweaks.png");
    // The caller passes just the tab's key; the "tests" part of the name is built in.
    EXPECT_EQ(TabFile("cpu"), "win-tests-cpu.png");
    EXPECT_EQ(OverlayFile("mini"), "_overlay-mini.png");
    // The order counts too: the full run below expects the styles to be applied in this sequence.
    EXPECT_EQ(OverlayStyles(), (QStringList{"mini", "compact", "full"}));
    for (const char* slow : {"doctor", "tweaks", "drivers", "network", "latency", "uninstall", "pc_analysis"})
        EXPECT_EQ(PageWaitLimit(slow).count(), 9000) << slow;
    for (const char* other : {"overview", "tests", "settings", "pc"}) EXPECT_EQ(PageWaitLimit(other).count(), 2500);
}

// A page whose body is `height` pixels tall; its build may throw.
class FixedPage : public Page {
public:
    FixedPage(QString key, int height, bool throws = false) : key_(std::move(key)), height_(height), throws_(throws) {}
    QString Key() const override { return key_; }
    QString Title() const override { return key_; }
    QString IconName() const override { return QStringLiteral("circle"); }

protected:
    // Throws before the label is allocated, so a failing build leaves nothing behind. The label is
    // handed over without a parent, and its fixed height is what lets a test page exceed the
    // picture height cap.
    QWidget* Build() override {
        if (throws_) throw std::runtime_error("sin datos");
        auto* body = new QLabel(QStringLiteral("contenido"));
        body->setFixedHeight(height_);
        return body;
    }

private:
    QString key_;
    int height_;
    bool throws_;
};

// A page with tabs, recording which tab it showed.
class TabsPage : public FixedPage, public TabbedCapture {
public:
    // The key has to be "tests" so that the page's own pictures and the built-in prefix of the tab
    // pictures line up in the expected file list.
    TabsPage() : FixedPage(QStringLiteral("tests"), 200) {}
    QStringList TabKeys() const override { return {"cpu", "gpu", "ram"}; }
    // Records the request without changing the body, so the tab pictures prove order and naming,
    // not different content.
    void ShowTab(const QString& tab) override { shown << tab; }
    QStringList shown;
};

// Owns the fake pages, the window and the overlay, and collects what the hooks were told. The
// window's page callback and the hooks capture the fixture itself, so neither may be used after it
// is gone.
class CaptureRunTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The main window saves the cleaned preferences at start: start from that form.
        JsonValue prefs = Preferences::Clean(JsonValue::object());
        prefs["overlay_style"] = "full";
        JsonFile::Save(Preferences::Path(), Preferences::Clean(prefs), JsonFile::Indented);
        // Taken after the save, as raw bytes, so that even a rewrite with the same values in
        // another layout would show up in the final comparison.
        prefsBefore = test::ReadBytes(Preferences::Path());
        ::kz::App::ResetPrefsForTests();
        std::error_code ec;
        // The tests search the whole log, so lines left by an earlier test could satisfy them. The
        // error_code overload keeps a failed removal from throwing here.
        std::filesystem::remove(Paths::LogFile(), ec);
    }
    void TearDown() override {
        // The window goes first, while the preferences, the pages and the base fixture's setup it
        // was built on still exist.
        window.reset();
        ::kz::App::ResetPrefsForTests();
        ThemeTest::TearDown();
    }

    void MakeWindow() {
        MainWindow::Options options;
        options.pages = [this] {
            return MainWindow::PageGroups{{QString(), {overview, tall}}, {QStringLiteral("Análisis"), {tabs, broken}}};
        };
        // Fixed answers keep the result independent of the rights the test process happens to
        // have.
        options.elevation = {[] { return false; }, [](std::string_view) { return false; }};
        window = std::make_unique<MainWindow>(options);
        window->show();
    }

    CaptureHooks Hooks() {
        CaptureHooks hooks;
        hooks.showOverlay = [this](bool show) {
            overlayCalls << show;
            // When no overlay is possible the request is still recorded, but the overlay hook
            // below keeps returning null.
            if (show && overlayPossible) {
                overlayWindow = std::make_unique<QWidget>();
                overlayWindow->resize(300, 120);
                overlayWindow->setStyleSheet(QStringLiteral("background: #204060;"));
                overlayWindow->setAutoFillBackground(true);
            }
            if (!show) overlayWindow.reset();
        };
        hooks.overlay = [this] { return overlayWindow.get(); };
        // Slightly larger than the 300 x 120 widget on purpose: a picture 601 wide shows that this
        // size was used, since the widget's own width would double to 600.
        hooks.overlaySize = [] { return QSizeF(300.7, 120.2); };
        hooks.applyOverlayPrefs = [this] {
            // Reads the live preferences at the moment of the call, so the list shows which style
            // was in force each time the capture asked for it to be applied.
            styles << QString::fromStdString(Json::Str(::kz::App::Prefs(), "overlay_style", ""));
        };
        hooks.shutdownSteps = [this] { ++shutdowns; };
        // Recording the code keeps the test process alive. The optional tells "exit not called"
        // apart from exit code 0.
        hooks.exit = [this](int code) { exitCode = code; };
        return hooks;
    }

    std::string LogText() const { return test::ReadBytes(Paths::LogFile()); }

    std::shared_ptr<FixedPage> overview = std::make_shared<FixedPage>("overview", 100);
    // Well above the 6000 cap, so its content picture has to be cut.
    std::shared_ptr<FixedPage> tall = std::make_shared<FixedPage>("tall", 9000);
    std::shared_ptr<TabsPage> tabs = std::make_shared<TabsPage>();
    std::shared_ptr<FixedPage> broken = std::make_shared<FixedPage>("broken", 10, true);
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QWidget> overlayWindow;
    bool overlayPossible = true;
    QList<bool> overlayCalls;
    QStringList styles;
    int shutdowns = 0;
    std::optional<int> exitCode;
    std::string prefsBefore;
    test::TempDir dir;
};

TEST_F(CaptureRunTest, PicturesEveryPageTabAndOverlayThenExitsWithPreferencesUnchanged) {
    MakeWindow();
    // The test creates neither "a" nor "b", so the run has to create nested folders itself.
    const QString folder = QString::fromStdString((dir.path() / "a" / "b").string());
    PageCapture::CaptureAll(*window, folder, Hooks());
    ASSERT_TRUE(WaitUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(shutdowns, 1);

    // Sorted like the directory listing it is compared with. The comparison is exact, so a stray
    // picture of the broken page would fail it as well.
    const QStringList expected{"_overlay-compact.png", "_overlay-full.png", "_overlay-mini.png", "_ventana.png",
                               "overview.png",         "tall.png",          "tests.png",         "win-overview.png",
                               "win-tall.png",         "win-tests-cpu.png", "win-tests-gpu.png", "win-tests-ram.png",
                               "win-tests.png"};
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(tabs->shown, (QStringList{"cpu", "gpu", "ram"}));

    const QSize windowSize = window->size();
    const QImage overviewPicture(QDir(folder).filePath("overview.png"));
    const auto* scroll = qobject_cast<QScrollArea*>(overview->View());
    ASSERT_NE(scroll, nullptr);
    // The content picture is as wide as the column inside the scroll area, not as the visible
    // viewport.
    const QWidget* column = scroll->widget();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(overviewPicture.width(), column->width());
    EXPECT_EQ(overviewPicture.dotsPerMeterX(), 3780);
    // The content stands on the theme background, not on transparency.
    EXPECT_TRUE(testing::Near(overviewPicture.pixelColor(2, overviewPicture.height() - 2), Th::Bg));
    EXPECT_EQ(QImage(QDir(folder).filePath("tall.png")).height(), 6000);
    for (const char* name :
         {"win-overview.png", "win-tall.png", "win-tests.png", "win-tests-ram.png", "_ventana.png"}) {
        const QImage picture(QDir(folder).filePath(name));
        EXPECT_EQ(picture.size(), windowSize) << name;
        EXPECT_EQ(picture.dotsPerMeterX(), 3780) << name;
    }
    const QImage overlayPicture(QDir(folder).filePath("_overlay-mini.png"));
    EXPECT_EQ(overlayPicture.size(), QSize(601, 240));
    EXPECT_EQ(overlayPicture.dotsPerMeterX(), 7559);
    // (300, 120) is the middle of the 601 x 240 picture, where the overlay's background must show.
    EXPECT_TRUE(testing::Near(overlayPicture.pixelColor(300, 120), QColor("#204060")));

    // The broken page is logged and skipped; the rest went on.
    EXPECT_NE(LogText().find("Captura broken: sin datos"), std::string::npos);
    EXPECT_EQ(styles, (QStringList{"mini", "compact", "full"}));
    // One show and one hide: the three styles are applied to the same open overlay.
    EXPECT_EQ(overlayCalls, (QList<bool>{true, false}));
    EXPECT_EQ(Json::Str(::kz::App::Prefs(), "overlay_style", ""), "full");
    EXPECT_EQ(test::ReadBytes(Preferences::Path()), prefsBefore);
}

TEST_F(CaptureRunTest, WithoutAnOverlayNoOverlayPictureAndStillExitsWithZero) {
    overlayPossible = false;
    MakeWindow();
    const QString folder = QString::fromStdString(dir.path().string());
    PageCapture::CaptureAll(*window, folder, Hooks());
    ASSERT_TRUE(WaitUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
    EXPECT_TRUE(QDir(folder).entryList({"_overlay-*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("_ventana.png")));
    // Without an overlay no style is tried.
    EXPECT_TRUE(styles.isEmpty());
    EXPECT_EQ(Json::Str(::kz::App::Prefs(), "overlay_style", ""), "full");
    EXPECT_EQ(test::ReadBytes(Preferences::Path()), prefsBefore);
    EXPECT_NE(LogText().find("Captura overlay: "), std::string::npos);
}

TEST_F(CaptureRunTest, AFolderThatCannotBeCreatedIsLoggedAndTheProgramStaysOpen) {
    MakeWindow();
    // An ordinary file stands where a parent folder would be needed, so creating "pictures" below
    // it must fail.
    test::WriteBytes(dir.path() / "file", "x");
    const QString folder = QString::fromStdString((dir.path() / "file" / "pictures").string());
    PageCapture::CaptureAll(*window, folder, Hooks());
    // The exit hook is not expected here, so the log line is the signal to wait for.
    ASSERT_TRUE(WaitUntil([&] { return LogText().find("Captura: ") != std::string::npos; }));
    EXPECT_NE(LogText().find("no se pudo crear la carpeta"), std::string::npos);
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace kz::ui
