/*
 * Drives the running window through a series of PNG pictures: the pages, the tabs of pages that
 * have them, a reference picture, then the overlay in its styles. A step does its work, starts a
 * polling timer and returns; the timer's callback takes the picture and goes on with the next
 * step. CaptureRun keeps what the steps share, remembers the overlay style it has to put back, and
 * deletes itself when the sequence finishes or fails. The program is reached through hooks that
 * may be unset, so they are tested before being called.
 */
#include "ui/capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "ui/app.h"
#include "ui/main_window.h"
#include "ui/overlay_canvas.h"
#include "ui/overlay_window.h"
#include "ui/page.h"
#include "ui/theme.h"

namespace kz::ui {

namespace CaptureRules {
namespace {

// NaN, infinities, zero and negative values give 0, and the cap at 1e9 keeps the cast within int's
// range, since converting a double that does not fit is undefined. Callers raise the result to at
// least 1, so no picture is empty.
int Truncated(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    return static_cast<int>(std::min(value, 1e9));
}

}  // namespace

QSize ContentPictureSize(QSizeF content) {
    // A negative content width counts as 0 before the frame is added: -10 gives 64, and 800.7
    // gives 864.
    const int width = std::max(1, Truncated(std::max(0.0, content.width()) + kFrameWidth));
    const int height = std::clamp(Truncated(std::max(0.0, content.height()) + kFrameHeight), 1, kMaxContentHeight);
    return {width, height};
}

QSize WindowPictureSize(QSizeF window) {
    return {std::max(1, Truncated(window.width())), std::max(1, Truncated(window.height()))};
}

QSize OverlayPictureSize(QSizeF overlay) {
    // Doubling comes before truncation, so a width of 150.5 gives 301 and not 300.
    return {std::max(1, Truncated(overlay.width() * 2)), std::max(1, Truncated(overlay.height() * 2))};
}

int DotsPerMeter(int dpi) {
    // Rounded to the nearest whole number: 96 dpi is 3779.5 and gives 3780, 192 dpi gives 7559.
    return static_cast<int>(std::lround(dpi / 0.0254));
}

QString ContentFile(const QString& pageKey) {
    return pageKey + QStringLiteral(".png");
}

QString WindowFile(const QString& pageKey) {
    return QStringLiteral("win-") + pageKey + QStringLiteral(".png");
}

QString TabFile(const QString& tabKey) {
    return QStringLiteral("win-tests-") + tabKey + QStringLiteral(".png");
}

QString OverlayFile(const QString& style) {
    return QStringLiteral("_overlay-") + style + QStringLiteral(".png");
}

const QStringList& OverlayStyles() {
    static const QStringList styles{QStringLiteral("mini"), QStringLiteral("compact"), QStringLiteral("full")};
    return styles;
}

std::chrono::milliseconds PageWaitLimit(const QString& pageKey) {
    static const QStringList slow{QStringLiteral("doctor"),     QStringLiteral("tweaks"),  QStringLiteral("drivers"),
                                  QStringLiteral("network"),    QStringLiteral("latency"), QStringLiteral("uninstall"),
                                  QStringLiteral("pc_analysis")};
    return std::chrono::milliseconds(slow.contains(pageKey) ? 9000 : 2500);
}

}  // namespace CaptureRules

namespace PageCapture {
namespace {

using namespace CaptureRules;

// A transparent render target of `size` at `dpi`.
QImage Target(QSize size, int dpi, double scale = 1.0) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, whatever the widget leaves
    // unpainted would come out as garbage.
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(DotsPerMeter(dpi));
    image.setDotsPerMeterY(DotsPerMeter(dpi));
    // Painting then happens in logical units: at a scale of 2, an image of 600 x 200 pixels is
    // painted as 300 x 100, which doubles the detail without changing the widget's layout.
    image.setDevicePixelRatio(scale);
    return image;
}

void Save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    // save() reports failure only through its result; the exception hands it to the calling step,
    // which decides how much of the sequence to skip.
    if (!image.save(path, "PNG")) throw std::runtime_error("no se pudo guardar " + path.toStdString());
}

QImage RenderWindow(QWidget& window, QSize size) {
    QImage image = Target(size, kScreenDpi);
    window.render(&image);
    return image;
}

// The page's whole content on the theme background; nothing when its view
// is not a scroll view holding a control.
void SaveContentPicture(Page& page, const QString& folder) {
    auto* scroll = qobject_cast<QScrollArea*>(page.View());
    QWidget* content = scroll ? scroll->widget() : nullptr;
    // Not a failure: the page's window picture is still taken.
    if (!content) return;
    // Layout changes are normally applied by a later event; applying them now makes the sizes read
    // below current.
    if (QLayout* layout = content->layout()) layout->activate();
    // The frame's margins are the column's own; the content is what they hold.
    const QMargins margins = content->layout() ? content->layout()->contentsMargins() : QMargins();
    const int width = content->width();
    // Content that wraps has a height that depends on its width, so it is measured at the width it
    // has now.
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    // Takes off the margins because ContentPictureSize adds the frame back: a column 900 wide with
    // margins of 32 + 32 gives 836 here and a picture 900 wide again.
    const QSizeF inner(width - margins.left() - margins.right(),
                       std::max(height, 0) - margins.top() - margins.bottom());
    QImage image = Target(ContentPictureSize(inner), kScreenDpi);
    {
        // This painter must end before render() below, which opens its own on the same image; a
        // QImage takes one painter at a time.
        QPainter painter(&image);
        painter.fillRect(image.rect(), Th::Bg);
        painter.end();
    }
    // DrawChildren without DrawWindowBackground leaves out the content's own background, so the
    // theme colour filled in above stays visible.
    content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    Save(image, folder, ContentFile(page.Key()));
}

// The sequence: one step after another, each after a wait on the window's
// own event loop, so the window and its background tick keep running.
class CaptureRun : public QObject {
public:
    // As a child of the window, the run and its timers are destroyed with it. pages_ holds plain
    // pointers to pages owned by the window's Groups, so those must stay in place while the run
    // lasts.
    CaptureRun(MainWindow& window, QString folder, CaptureHooks hooks)
        : QObject(&window), window_(&window), folder_(std::move(folder)), hooks_(std::move(hooks)) {
        for (const auto& [group, pages] : window.Groups)
            for (const auto& page : pages) pages_.push_back(page.get());
    }

    void Start() {
        Guarded([this] {
            if (!QDir().mkpath(folder_))
                throw std::runtime_error("no se pudo crear la carpeta " + folder_.toStdString());
            // Made absolute once, so later pictures land in the same folder even if the working
            // directory changes.
            folder_ = QDir(folder_).absolutePath();
            WaitSettled(kStartWaitLimit, [this] { NextPage(0); });
        });
    }

private:
    // Polls every 50 ms; settled means settled on two polls in a row, so the
    // results a finished work posted have run (and may have started more).
    void WaitSettled(std::chrono::milliseconds limit, std::function<void()> then) {
        auto* timer = new QTimer(this);
        timer->setInterval(50);
        // The counters live on the heap because the lambda is not mutable and could not count up
        // its own captured copies.
        auto polls = std::make_shared<int>(0);
        auto calm = std::make_shared<int>(0);
        const int maxPolls = std::max<int>(1, static_cast<int>(limit.count() / 50));
        connect(timer, &QTimer::timeout, this, [this, timer, polls, calm, maxPolls, then = std::move(then)] {
            *calm = window_ && Settled(*window_) ? *calm + 1 : 0;
            // Reaching the limit is not an error: the sequence goes on with whatever is on screen.
            // A limit of 2500 ms allows 50 polls, while a calm window goes on at the second, after
            // about 100 ms.
            if (*calm < 2 && ++*polls < maxPolls) return;
            timer->stop();
            // Deleted later, not at once, because the timer is still emitting the signal that runs
            // this lambda.
            timer->deleteLater();
            then();
        });
        timer->start();
    }

    // Polls `ready` every 50 ms until it holds or `limit` passes, then waits
    // for the pages to settle as WaitSettled does, within the time left.
    void WaitReady(std::chrono::milliseconds limit, std::function<bool()> ready, std::function<void()> then) {
        if (!ready) return WaitSettled(limit, std::move(then));
        auto* timer = new QTimer(this);
        timer->setInterval(50);
        auto waited = std::make_shared<std::chrono::milliseconds>(0);
        connect(timer, &QTimer::timeout, this,
                [this, timer, waited, limit, ready = std::move(ready), then = std::move(then)] {
                    *waited += std::chrono::milliseconds(50);
                    if (!ready() && *waited < limit) return;
                    timer->stop();
                    timer->deleteLater();
                    // Settling gets what is left of the limit, but at least one poll: ready after
                    // 1200 of 5000 ms leaves 3800, and running out of time leaves 50.
                    WaitSettled(std::max(std::chrono::milliseconds(50), limit - *waited), then);
                });
        timer->start();
    }

    // A failure outside one page's steps ends the sequence; the program stays open.
    void Guarded(const std::function<void()>& step) {
        try {
            // window_ is a QPointer, so it turns null by itself when the window is destroyed
            // between two steps.
            if (!window_) throw std::runtime_error("la ventana principal ya no existe");
            step();
        } catch (...) {
            Log::Write("Captura: " + App::Message(std::current_exception()));
            deleteLater();
        }
    }

    // A failure inside one page's steps skips the rest of that page.
    bool PageStep(const QString& key, const std::function<void()>& step) {
        try {
            if (!window_) throw std::runtime_error("la ventana principal ya no existe");
            step();
            return true;
        } catch (...) {
            Log::Write("Captura " + key.toStdString() + ": " + App::Message(std::current_exception()));
            return false;
        }
    }

    void NextPage(std::size_t index) {
        if (index >= pages_.size()) return Reference();
        Page* page = pages_[index];
        const QString key = page->Key();
        const bool shown = PageStep(key, [&] { window_->Navigate(key); });
        // A page that cannot be shown is passed over without waiting for it.
        if (!shown) return NextPage(index + 1);
        WaitSettled(PageWaitLimit(key), [this, page, key, index] {
            // Both pictures form one step: if the content picture throws, the window picture and
            // the tabs are skipped too.
            const bool pictured = PageStep(key, [&] {
                SaveContentPicture(*page, folder_);
                Save(RenderWindow(*window_, WindowPictureSize(window_->size())), folder_, WindowFile(key));
            });
            // A page takes part by also deriving from TabbedCapture; for the others the cast gives
            // null and the run moves to the next page.
            auto* tabbed = dynamic_cast<TabbedCapture*>(page);
            if (!pictured || !tabbed) return NextPage(index + 1);
            QStringList tabs;
            if (!PageStep(key, [&] { tabs = tabbed->TabKeys(); })) return NextPage(index + 1);
            NextTab(index, tabbed, tabs, 0);
        });
    }

    // The tab list is read once per page and travels by value, because the caller's copy is gone
    // by the time the timer's callback runs. A failing tab also skips the tabs after it.
    void NextTab(std::size_t pageIndex, TabbedCapture* page, QStringList tabs, qsizetype tab) {
        if (tab >= tabs.size()) return NextPage(pageIndex + 1);
        const QString key = pages_[pageIndex]->Key();
        if (!PageStep(key, [&] { page->ShowTab(tabs[tab]); })) return NextPage(pageIndex + 1);
        WaitSettled(kTabWaitLimit, [this, pageIndex, page, tabs, tab, key] {
            const bool saved = PageStep(key, [&] {
                Save(RenderWindow(*window_, WindowPictureSize(window_->size())), folder_, TabFile(tabs[tab]));
            });
            if (!saved) return NextPage(pageIndex + 1);
            NextTab(pageIndex, page, tabs, tab + 1);
        });
    }

    void Reference() {
        Guarded([this] {
            // Read before navigating, so the picture keeps this size even if the window changes
            // during the wait.
            const QSize size = WindowPictureSize(window_->size());
            window_->Navigate(QStringLiteral("overview"));
            WaitSettled(kReferenceWaitLimit, [this, size] {
                // The outer Guarded has already returned when this callback runs, so the work in
                // it needs a guard of its own.
                Guarded([this, size] {
                    Save(RenderWindow(*window_, size), folder_, QString::fromLatin1(kReferenceFile));
                    if (hooks_.showOverlay) hooks_.showOverlay(true);
                    WaitReady(kOverlayOpenWaitLimit, hooks_.overlayReady, [this] { Guarded([this] { Overlays(); }); });
                });
            });
        });
    }

    // Asked again at each use instead of being stored, since the overlay can close while the
    // sequence waits.
    QWidget* Overlay() const { return hooks_.overlay ? hooks_.overlay() : nullptr; }

    void Overlays() {
        const JsonValue prefs = ::kz::App::Prefs();
        const auto found = prefs.is_object() ? prefs.find("overlay_style") : prefs.end();
        // Has to happen before NextOverlay overwrites the style. It stays empty when the key is
        // absent, which tells RestoreStyle to erase the key instead of setting it.
        if (found != prefs.end()) rememberedStyle_ = *found;
        NextOverlay(0);
    }

    void NextOverlay(qsizetype index) {
        if (index >= OverlayStyles().size()) return Finish();
        // With no overlay at this point the sequence still ends through Finish and exits; one that
        // closes during the wait below is a failure and leaves the program open.
        if (!Overlay()) {
            Log::Write("Captura overlay: el overlay no está disponible.");
            return Finish();
        }
        const QString style = OverlayStyles()[index];
        JsonValue prefs = ::kz::App::Prefs();
        if (!prefs.is_object()) prefs = JsonValue::object();
        prefs["overlay_style"] = style.toStdString();
        ::kz::App::SetPrefs(prefs);
        // Comes after SetPrefs because the overlay takes its style from the live preferences.
        if (hooks_.applyOverlayPrefs) hooks_.applyOverlayPrefs();
        WaitSettled(kOverlayStyleWaitLimit, [this, index, style] {
            try {
                QWidget* overlay = Overlay();
                if (!overlay) throw std::runtime_error("el overlay se cerró");
                const QSizeF size = hooks_.overlaySize ? hooks_.overlaySize() : QSizeF(overlay->size());
                // A size setting of 320 x 90 makes an image of 640 x 180 pixels, painted as 320 x
                // 90 at a pixel ratio of 2.
                QImage image = Target(OverlayPictureSize(size), kOverlayDpi, 2.0);
                overlay->render(&image);
                Save(image, folder_, OverlayFile(style));
            } catch (...) {
                // The preference goes back before the sequence ends.
                RestoreStyle();
                Log::Write("Captura: " + App::Message(std::current_exception()));
                deleteLater();
                return;
            }
            NextOverlay(index + 1);
        });
    }

    void RestoreStyle() {
        // Reads the preferences afresh and changes only this key, so other changes made during the
        // run are kept.
        JsonValue prefs = ::kz::App::Prefs();
        if (!prefs.is_object()) return;
        if (rememberedStyle_)
            prefs["overlay_style"] = *rememberedStyle_;
        else
            prefs.erase("overlay_style");
        ::kz::App::SetPrefs(prefs);
    }

    void Finish() {
        // The style goes back before the shut-down steps and the exit, so the program does not end
        // with the last pictured style still set.
        RestoreStyle();
        if (hooks_.showOverlay) hooks_.showOverlay(false);
        if (hooks_.shutdownSteps) hooks_.shutdownSteps();
        Log::Write("Capturas guardadas en " + folder_.toStdString());
        if (hooks_.exit) hooks_.exit(0);
        deleteLater();
    }

    QPointer<MainWindow> window_;
    QString folder_;
    CaptureHooks hooks_;
    std::vector<Page*> pages_;
    std::optional<JsonValue> rememberedStyle_;
};

}  // namespace

bool Settled(const MainWindow& window) {
    return QThreadPool::globalInstance()->activeThreadCount() == 0 && !window.Host()->graphicsEffect();
}

CaptureHooks ProgramHooks(MainWindow& window) {
    // The hooks are called from later events, so they hold a QPointer and do nothing, or return an
    // empty result, once the window is gone.
    QPointer<MainWindow> target = &window;
    CaptureHooks hooks;
    hooks.showOverlay = [target](bool show) {
        if (target) target->ShowOverlay(show);
    };
    hooks.overlay = [target] { return target ? static_cast<QWidget*>(target->Overlay.get()) : nullptr; };
    hooks.overlaySize = [target] {
        return target && target->Overlay ? QSizeF(target->Overlay->SizeSetting()) : QSizeF();
    };
    hooks.applyOverlayPrefs = [target] {
        if (target && target->Overlay) target->Overlay->ApplyPrefs();
    };
    hooks.overlayReady = [target] {
        const OverlayWindow* overlay = target ? target->Overlay.get() : nullptr;
        // No overlay, or one that is not capturing, counts as ready, so the wait is not spent on
        // frames that will not come; otherwise a first Fps value is needed.
        return !overlay || !overlay->Capturing() || overlay->Canvas()->Fps.has_value();
    };
    hooks.shutdownSteps = [target] {
        if (target) target->ShutdownSteps.Raise();
    };
    hooks.exit = [](int code) { QCoreApplication::exit(code); };
    return hooks;
}

// The caller keeps no handle: the run belongs to the window and deletes itself at the end.
void CaptureAll(MainWindow& window, const QString& folder, CaptureHooks hooks) {
    (new CaptureRun(window, folder, std::move(hooks)))->Start();
}

}  // namespace PageCapture

}  // namespace kz::ui
