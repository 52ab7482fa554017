/*
 * Drives the program's main window in a test through synthetic clicks and keys, and reads back its
 * confirmations and toasts. SetUp clears the stored state, Open builds the window and starts
 * noting toasts, and TearDown destroys the window before clearing the files again. The helpers
 * that touch the window need Open to have run. Answering a confirmation goes through
 * WaitForConfirmation, then the input, then a wait on Answered.
 */
#include "tests/ui/real_window_sim.h"

#include <QTest>

#include <algorithm>
#include <filesystem>

#include "core/engine/turbo.h"
#include "core/storage/app_prefs.h"
#include "core/storage/preferences.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "ui/btn.h"
#include "ui/modal_layer.h"
#include "ui/text_block.h"
#include "ui/toasts.h"

namespace kz::ui::testing {

// A null `w` fails the test but returns only from here; the caller carries on.
void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// isVisibleTo(root) disregards whether `root` itself is on screen, so a button on a page not yet
// shown still counts, while one hidden inside `root` does not.
Btn* ButtonIn(QWidget* root, const QString& label) {
    if (!root) return nullptr;
    for (Btn* b : root->findChildren<Btn*>())
        if (b->LabelText() == label && b->isVisibleTo(root)) return b;
    return nullptr;
}

bool Applied(const std::string& id) {
    const auto ids = State::AppliedIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

namespace {

// The error code makes a missing file no failure, as on the first run. App is spelled from the
// global namespace because here the plain name finds the function that returns the QApplication.
void ForgetFiles() {
    test::ForgetState();
    std::error_code ec;
    std::filesystem::remove(Turbo::StatePath(), ec);
    std::filesystem::remove(Preferences::Path(), ec);
    ::kz::App::ResetPrefsForTests();
}

}  // namespace

void RealWindow::SetUp() {
    ThemeTest::SetUp();
    ForgetFiles();
}

void RealWindow::TearDown() {
    window_.reset();
    ForgetFiles();
    ThemeTest::TearDown();
}

// An empty function stands for a service left out; the tray gets a real function that answers no.
BackgroundServices RealWindow::Services() {
    BackgroundServices s = BackgroundServices::Machine();
    s.registerHotKey = {};
    s.startPresence = {};
    s.checkUpdates = {};
    s.trayAvailable = [] { return false; };
    s.exitProcess = {};
    return s;
}

MainWindow& RealWindow::Open(BackgroundServices services) {
    MainWindow::Options options;
    // Both functions read the fixture's members when called, so a test may change admin_ or
    // relaunchStarts_ after opening. A relaunch is only counted, and by default reported as not
    // started.
    options.elevation = ElevationService{[this] { return admin_; },
                                         [this](std::string_view) {
                                             ++relaunches_;
                                             return relaunchStarts_;
                                         }};
    options.services = std::move(services);
    // The tests tick the window themselves.
    options.tickMs = 24 * 3600 * 1000;
    // Opening a second time builds the new window before the old one is destroyed; the list of
    // seen toasts is cleared after both.
    window_ = std::make_unique<MainWindow>(std::move(options));
    // A toast goes after a few seconds and the stack keeps four: each is
    // noted as it comes.
    seen_->clear();
    ToastStack* stack = window_->Toasts();
    // The lambda holds its own share of the list, because seen_ is declared after window_ and
    // would otherwise be destroyed before it. With the stack as context, the connection ends when
    // the stack does.
    QObject::connect(stack, &ToastStack::changed, stack, [stack, seen = seen_] {
        for (ToastCard* t : stack->Toasts()) {
            // The signal can come again while a card is still up, so a mark on the card keeps it
            // from being noted twice.
            if (t->property("kzSeen").toBool()) continue;
            t->setProperty("kzSeen", true);
            seen->push_back({t->Message(), t->Kind(), t->ActionButton() != nullptr});
        }
    });
    window_->show();
    window_->activateWindow();
    return *window_;
}

// Returns null after a failed wait, so callers assert on the result before using it.
Btn* RealWindow::WaitForConfirmation() {
    Btn* ok = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        // The card just answered may wait for its deletion: only the one shown counts.
        QWidget* card = window_->Layer()->isVisible() ? window_->Layer()->Card() : nullptr;
        ok = card ? card->findChild<Btn*>("confirmOk") : nullptr;
        return ok != nullptr;
    }));
    return ok;
}

// Parts are looked up by object name, and one that is absent keeps its default, such as an empty
// body.
Confirmation RealWindow::ShownConfirmation() const {
    Confirmation out;
    QWidget* card = window_->Layer()->isVisible() ? window_->Layer()->Card() : nullptr;
    if (!card) return out;
    if (auto* title = card->findChild<TextBlock*>("confirmTitle")) out.title = title->text();
    if (auto* body = card->findChild<TextBlock*>("confirmBody")) out.body = body->text();
    if (auto* ok = card->findChild<Btn*>("confirmOk")) {
        out.ok = ok->LabelText();
        out.danger = ok->Kind() == BtnKind::Danger;
    }
    for (TextBlock* line : card->findChildren<TextBlock*>("confirmDetail")) out.details << line->text();
    return out;
}

// The old card may already be deleted, so its address is compared and never followed.
bool RealWindow::Answered(const QWidget* card) const {
    return !window_->Layer()->isVisible() || window_->Layer()->Card() != card;
}

void RealWindow::ConfirmWithEnter() {
    Btn* ok = WaitForConfirmation();
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ok->hasFocus(); })) << "the OK button gets the focus";
    // Noted before the key goes out, since afterwards Card() may be the next question.
    const QWidget* answered = window_->Layer()->Card();
    QTest::keyClick(ok, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return Answered(answered); }));
}

void RealWindow::ConfirmWithClick() {
    Btn* ok = WaitForConfirmation();
    ASSERT_NE(ok, nullptr);
    const QWidget* answered = window_->Layer()->Card();
    Click(ok);
    ASSERT_TRUE(WaitUntil([&] { return Answered(answered); }));
}

void RealWindow::CancelWithClick() {
    ASSERT_NE(WaitForConfirmation(), nullptr);
    const QWidget* answered = window_->Layer()->Card();
    Click(window_->Layer()->Card()->findChild<Btn*>("confirmCancel"));
    ASSERT_TRUE(WaitUntil([&] { return Answered(answered); }));
}

QStringList RealWindow::ToastTexts() const {
    QStringList out;
    for (ToastCard* t : window_->Toasts()->Toasts()) out << t->Message();
    return out;
}

// Looks only at cards still in the stack; a toast that has expired gives null here but remains in
// Seen().
ToastCard* RealWindow::ToastStarting(const QString& start) const {
    for (ToastCard* t : window_->Toasts()->Toasts())
        if (t->Message().startsWith(start)) return t;
    return nullptr;
}

// Goes through the noted toasts, so a failure that has already left the screen still counts.
bool RealWindow::NoFailureToast() const {
    for (const ToastSeen& t : *seen_)
        if (t.message.startsWith("Algo falló") || t.message.startsWith("No se pudo completar")) return false;
    return true;
}

// `count` is the total since Open, not the number of new toasts: after two exports the test waits
// for 2.
bool RealWindow::ToastArrived(std::size_t count) const {
    return WaitUntil([&] { return seen_->size() >= count; });
}

}  // namespace kz::ui::testing
