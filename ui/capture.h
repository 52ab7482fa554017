#pragma once
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>

namespace kz::ui {

class MainWindow;

// The rules of the screenshot run ("--capturas"), free of widgets.
namespace CaptureRules {

// The page frame's margins (32 + 32 across, 26 + 40 down) and the height cap.
inline constexpr int kFrameWidth = 64;
inline constexpr int kFrameHeight = 66;
inline constexpr int kMaxContentHeight = 6000;
inline constexpr int kScreenDpi = 96;
inline constexpr int kOverlayDpi = 192;

// A page's content picture: the content plus the frame, each side truncated
// and at least 1, the height at most 6000.
QSize ContentPictureSize(QSizeF content);
// The window pictures: its size truncated.
QSize WindowPictureSize(QSizeF window);
// The overlay pictures: twice its width and height settings, truncated.
QSize OverlayPictureSize(QSizeF overlay);
// Dots per metre for a resolution in dots per inch (PNG metadata).
int DotsPerMeter(int dpi);

QString ContentFile(const QString& pageKey);  // key + ".png"
QString WindowFile(const QString& pageKey);   // "win-" + key + ".png"
QString TabFile(const QString& tabKey);       // "win-tests-" + tab + ".png"
QString OverlayFile(const QString& style);    // "_overlay-" + style + ".png"
inline constexpr const char* kReferenceFile = "_ventana.png";

// The overlay styles in the order they are pictured.
const QStringList& OverlayStyles();

// The longest a step waits for the pages' background work to settle: 9 s
// for the pages that read the system at length, 2.5 s for the rest.
std::chrono::milliseconds PageWaitLimit(const QString& pageKey);
inline constexpr std::chrono::milliseconds kStartWaitLimit{4000};
inline constexpr std::chrono::milliseconds kTabWaitLimit{1200};
inline constexpr std::chrono::milliseconds kReferenceWaitLimit{1500};
inline constexpr std::chrono::milliseconds kOverlayOpenWaitLimit{5000};
inline constexpr std::chrono::milliseconds kOverlayStyleWaitLimit{1500};

}  // namespace CaptureRules

// A page with tabs of its own, each pictured in the whole window after the
// page's own two pictures (the training page).
class TabbedCapture {
public:
    virtual ~TabbedCapture() = default;
    virtual QStringList TabKeys() const = 0;
    virtual void ShowTab(const QString& tabKey) = 0;
};

// What the run reaches of the program besides the window's pages.
struct CaptureHooks {
    // Opens (true) or closes (false) the in-game overlay.
    std::function<void(bool)> showOverlay;
    // The overlay window, null when there is none.
    std::function<QWidget*()> overlay;
    // Its width and height settings.
    std::function<QSizeF()> overlaySize;
    // Makes the overlay take the live preferences again.
    std::function<void()> applyOverlayPrefs;
    // Whether the shown overlay has its figures (its capture's frames come
    // on a thread of their own, which the settling does not see); none: ready.
    std::function<bool()> overlayReady;
    // The shut-down restore steps, run before the end.
    std::function<void()> shutdownSteps;
    // Ends the process with the code.
    std::function<void(int)> exit;
};

namespace PageCapture {

// The hooks of the running program: the window's overlay switch and
// shut-down steps, and the end of the process.
CaptureHooks ProgramHooks(MainWindow& window);

// Starts the whole screenshot sequence into `folder` and returns at once;
// the steps run on the interface thread between the window's own events.
// On success it ends with hooks.exit(0); a failure outside one page's steps
// is logged and leaves the program open.
void CaptureAll(MainWindow& window, const QString& folder, CaptureHooks hooks);

// Whether the pages' background work has settled: no work in the runner's
// pool and no page fade in progress.
bool Settled(const MainWindow& window);

}  // namespace PageCapture

}  // namespace kz::ui
