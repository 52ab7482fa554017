/*
 * Starts the built program as a child process in its picture-taking mode and judges it by what it
 * leaves behind. The test first fills a temporary home with preferences and stored results, then
 * points the child at that home, a simulated machine and a local proxy through its environment.
 * Once the child has ended, the picture names are compared with the program's own page table, and
 * each picture is checked for size, resolution and content. Last come the preferences, the proxy's
 * record and the log. Home, machine and proxy have to stay alive until the child is done, as it
 * knows them only by path or address.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <filesystem>
#include <string>

#include "core/storage/json_file.h"
#include "core/storage/preferences.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"
#include "ui/main_window_rules.h"

#ifndef KZ_PROGRAM_PATH
#error "KZ_PROGRAM_PATH names the program under test"
#endif
#ifndef KZ_CAPTURES_DIR
#error "KZ_CAPTURES_DIR names the folder the pictures go to"
#endif

namespace kz {
namespace {

namespace fs = std::filesystem;

// How many different colours a picture holds: a blank or single-fill picture
// has one or two, any drawn text and controls give many more.
int DistinctColours(const QImage& image, int enough) {
    // Looks at every second pixel in both directions, a quarter of the picture, and stops as soon
    // as enough colours are found. The result is therefore capped at that number and is not a full
    // count. Converting first gives pixel values of one format, whatever the file used.
    QSet<QRgb> colours;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); y += 2)
        for (int x = 0; x < argb.width(); x += 2) {
            colours.insert(argb.pixel(x, y));
            if (colours.size() >= enough) return enough;
        }
    return static_cast<int>(colours.size());
}

// Tells pictures of the whole window, which must all have one size, from those of a page column
// alone, whose size varies.
bool WindowPicture(const QString& name) {
    return name.startsWith("win-") || name == "_ventana.png";
}

// The Linux program run with "--capturas" offscreen, in a private home on a
// fresh simulated machine; every outside address goes to a loopback proxy
// that records what reached it. The pictures stay in the build folder for
// whoever changes a page to look at.
TEST(CaptureRun, TheProgramPicturesEveryPageAndExitsWithPreferencesUnchanged) {
    sim::testing::FreshMachine machine;
    test::TempDir home;
    const fs::path prefsFile = home.path() / ".config" / "Korvane" / "preferences.json";
    // Starts from the defaults that Clean gives for an empty object. The changed object is cleaned
    // again when saved, so the file holds only values that Clean has passed.
    JsonValue prefs = Preferences::Clean(JsonValue::object());
    prefs["overlay_style"] = "full";
    ASSERT_TRUE(JsonFile::Save(prefsFile, Preferences::Clean(prefs), JsonFile::Indented));
    // Taken from the file and not from the object, so that the comparison at the end is byte for
    // byte.
    const std::string prefsBefore = test::ReadBytes(prefsFile);
    // Two stored runs of a game, so the game analysis page lists them with their change.
    JsonValue runs = JsonValue::array();
    // The other speed figures are derived from the average so that each run agrees with itself:
    // 131.4 FPS gives a 1% low of about 93.3 and a mean frame time of about 7.61 ms. The second
    // run is about 8.7% faster, which gives the page a change to show.
    for (const auto& [when, fps] :
         {std::pair<const char*, double>{"2026-01-10 21:15", 131.4}, {"2026-01-12 20:40", 142.8}})
        runs.push_back({{"frames", 8200},
                        {"seconds", 60.1},
                        {"avg_fps", fps},
                        {"low_1", fps * 0.71},
                        {"low_01", fps * 0.55},
                        {"frametime_avg_ms", 1000 / fps},
                        {"frametime_p99_ms", 11},
                        {"stutters", 4},
                        {"micro_stutters", 9},
                        {"frametime_std_ms", 0.9},
                        {"pacing_score", 87},
                        {"app", "cs2.exe"},
                        {"when", when},
                        {"bottleneck", "gpu"}});
    ASSERT_TRUE(JsonFile::Save(prefsFile.parent_path() / "fps_runs.json", runs, JsonFile::Indented));
    // Two benchmarks and a before-and-after pair for the performance page.
    JsonValue benchmarks = JsonValue::array();
    // The multi-core figure follows the single-core one, 512 giving 2969.6 and 548 giving 3178.4,
    // so both improve together.
    for (const auto& [created, cpu] :
         {std::pair<const char*, double>{"2026-01-09T18:02:11", 512}, {"2026-01-12T19:30:45", 548}})
        benchmarks.push_back({{"created", created},
                              {"cpu_single_mb_s", cpu},
                              {"cpu_multi_mb_s", cpu * 5.8},
                              {"memory_gb_s", 17.9},
                              {"disk_write_mb_s", 1480},
                              {"disk_read_mb_s", 2950},
                              {"timer_latency_us", 48},
                              {"label", ""},
                              {"notes", JsonValue::array()}});
    ASSERT_TRUE(JsonFile::Save(prefsFile.parent_path() / "benchmarks.json", benchmarks, JsonFile::Indented));
    const JsonValue measurements = JsonValue::array(
        {{{"label", "antes"}, {"processes", 182}, {"ram_used_gb", 7.4}, {"startup_enabled", 9}, {"ping_ms", 14.2}},
         {{"label", "después"}, {"processes", 141}, {"ram_used_gb", 5.9}, {"startup_enabled", 4}, {"ping_ms", 13.8}}});
    ASSERT_TRUE(JsonFile::Save(prefsFile.parent_path() / "results.json", measurements, JsonFile::Indented));
    // The runtime directory must be open to its owner only, as the XDG rules ask and Qt checks.
    // Replacing the permissions drops whatever the umask had left to group and others.
    fs::create_directories(home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all, fs::perm_options::replace);

    // Answers each request with 502, so a stray one fails at once instead of going out, and is
    // kept for the check at the end.
    test::LoopbackHttpServer proxy([](test::LoopbackHttpServer::Exchange& exchange) { exchange.Reply(502, ""); });
    ASSERT_TRUE(proxy.Listening());
    const QString proxyUrl = QString::fromStdString(proxy.Url(""));

    const QString folder = QStringLiteral(KZ_CAPTURES_DIR);
    std::error_code ec;
    // Old pictures must go first: a leftover could hide a page that was not drawn, or be reported
    // as unexpected. The overload with an error code does not throw.
    fs::remove_all(folder.toStdString(), ec);

    // Starts empty instead of copying the test's own environment, so the user's desktop, language
    // or proxy settings do not reach the child. Whatever the child needs has to be added here.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home.path() / "run").string()));
    env.insert("KZ_SIM_MACHINE", QString::fromStdString(machine.File().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Both spellings are set because libraries differ in which one they read.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        env.insert(name, proxyUrl);
    env.insert("no_proxy", "127.0.0.1,localhost");
    QProcess program;
    program.setProcessEnvironment(env);
    // The child's error output goes straight to the test's own, so its messages show beside a
    // failure.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KZ_PROGRAM_PATH), {"--capturas", folder});
    ASSERT_TRUE(program.waitForStarted());
    // Generous: the run waits on its own for the pages to settle.
    if (!program.waitForFinished(10 * 60 * 1000)) {
        // The child is killed and waited for, so it does not go on writing into the folder. FAIL
        // then leaves the test before a half-finished set of pictures is checked.
        program.kill();
        program.waitForFinished();
        FAIL() << "the capture run did not end";
    }
    // Checked before the exit code, which means nothing after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The list is built from the program's page table, two pictures for each page and one of the
    // window, so a new page is demanded here without a change to the test.
    QStringList expected{"_ventana.png"};
    for (const auto& page : ui::MainWindowRules::PageTable())
        expected << page.key + ".png" << QStringLiteral("win-") + page.key + ".png";
    const QStringList written = QDir(folder).entryList(QDir::Files);
    for (const QString& name : expected) EXPECT_TRUE(written.contains(name)) << "missing " << name.toStdString();
    // The training page's tabs, each in the whole window.
    for (const char* tab : {"reaction", "aim", "tracking", "keyboard", "clicks", "hardware", "sens"}) {
        const QString file = QStringLiteral("win-tests-") + QString::fromLatin1(tab) + QStringLiteral(".png");
        EXPECT_TRUE(written.contains(file)) << "missing " << file.toStdString();
    }
    // The reverse check: nothing beyond the expected names may be written. Tabs and overlays are
    // let through by prefix, so an additional one of these is not reported.
    for (const QString& name : written)
        EXPECT_TRUE(expected.contains(name) || name.startsWith("win-tests-") || name.startsWith("_overlay-"))
            << "unexpected " << name.toStdString();

    // The in-game overlay in its three sizes, at twice its size.
    const std::pair<const char*, QSize> overlays[] = {
        {"_overlay-mini.png", {356, 84}}, {"_overlay-compact.png", {408, 208}}, {"_overlay-full.png", {452, 428}}};
    // The sizes are in pixels, so 356 by 84 is an overlay of 178 by 42. A picture that cannot be
    // loaded has size 0 by 0 and fails here too.
    for (const auto& [name, size] : overlays) {
        EXPECT_TRUE(written.contains(name)) << "missing " << name;
        EXPECT_EQ(QImage(QDir(folder).filePath(name)).size(), size) << name;
    }

    // This picture sets the size that all other whole-window pictures must match below.
    const QSize window = QImage(QDir(folder).filePath("_ventana.png")).size();
    EXPECT_GE(window.width(), 1100);
    EXPECT_GE(window.height(), 700);
    for (const QString& name : written) {
        // Adds the file name to each failure inside the loop, since the checks themselves do not
        // say which picture they are about.
        SCOPED_TRACE(name.toStdString());
        const QImage picture(QDir(folder).filePath(name));
        ASSERT_FALSE(picture.isNull());
        if (name.startsWith("_overlay-")) {
            // 192 dots per inch is 192 / 0.0254, or 7559 dots per metre, twice the density of the
            // other pictures. The overlays then skip the checks for opacity and colours.
            EXPECT_EQ(picture.dotsPerMeterX(), 7559);
            continue;
        }
        // 96 dots per inch is 96 / 0.0254 = 3779.5, rounded to 3780, so these pictures are at
        // normal scale.
        EXPECT_EQ(picture.dotsPerMeterX(), 3780);
        if (WindowPicture(name)) {
            EXPECT_EQ(picture.size(), window);
        } else {
            // The page column: narrower than the window, the frame at least.
            EXPECT_GE(picture.width(), 64);
            EXPECT_LT(picture.width(), window.width());
            EXPECT_GE(picture.height(), 66);
            EXPECT_LE(picture.height(), 6000);
        }
        // Opaque in the corner (the theme background) and drawn on.
        EXPECT_EQ(qAlpha(picture.pixel(1, picture.height() - 2)), 255);
        // The count stops at 24, so the check passes exactly when that cap is reached.
        EXPECT_GE(DistinctColours(picture, 24), 24) << "blank picture";
    }

    // Even a rewrite with the same values but another layout would fail, as the bytes are
    // compared.
    EXPECT_EQ(test::ReadBytes(prefsFile), prefsBefore);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(proxy.Requests().empty()) << "traffic left the machine: " << proxy.Requests().front().target;
    const std::string log = test::ReadBytes(home.path() / "korvane.log");
    EXPECT_EQ(log.find("Error de interfaz"), std::string::npos) << log;
    // A log line with a page's key followed by a colon counts as a failed capture, and the whole
    // log is printed to show the cause.
    for (const auto& page : ui::MainWindowRules::PageTable())
        EXPECT_EQ(log.find("Captura " + page.key.toStdString() + ":"), std::string::npos) << log;
}

}  // namespace
}  // namespace kz
