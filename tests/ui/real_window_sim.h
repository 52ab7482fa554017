#pragma once
// The program's own window on a fresh simulated machine, for the tests that
// drive its pages as a user does: the page table with the services the
// window builds for it, the machine's background services less what would
// leave the test process, a fake elevation, and a tick period that never
// comes (the test calls Tick() itself).
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/sim_machine.h"
#include "tests/ui/qt_app.h"
#include "ui/main_window.h"
#include "ui/main_window_services.h"

class QWidget;

namespace kz::ui {

class Btn;
class ToastCard;

namespace testing {

// A left click in the middle of `w`.
void Click(QWidget* w);

// The button under `root` labelled `label` that `root` shows; null when none.
Btn* ButtonIn(QWidget* root, const QString& label);

// Whether the state document records the tweak as applied.
bool Applied(const std::string& id);

// A confirmation as the layer's card shows it.
struct Confirmation {
    QString title;
    QString body;  // empty for a confirmation with a control for a body
    QString ok;
    bool danger = false;
    QStringList details;
};

// A toast as it came, kept after the stack let it go.
struct ToastSeen {
    QString message;
    QString kind;
    bool button = false;  // it offered an action
};

class RealWindow : public ThemeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The machine's own background services, less what would leave the test
    // process: the hot key, presence, the update check, the tray and the exit.
    static BackgroundServices Services();

    // Opens and shows the window; every toast it shows from now on goes into Seen().
    MainWindow& Open(BackgroundServices services = Services());

    // Shows the page under `key` as the sidebar does; null (and a failure)
    // when it is not of type P.
    template <class P>
    P* Show(const char* key) {
        window_->Navigate(QString::fromLatin1(key));
        auto* page = dynamic_cast<P*>(window_->Current);
        EXPECT_NE(page, nullptr) << key;
        return page;
    }

    // The open confirmation's OK button, once its card is up.
    Btn* WaitForConfirmation();
    // What the open confirmation says (empty when none is open).
    Confirmation ShownConfirmation() const;
    // Answer the open confirmation (Enter once the OK button has the focus,
    // or a click) and wait until its card is gone: the layer hides, or shows
    // the next question the answer led to.
    void ConfirmWithEnter();
    void ConfirmWithClick();
    void CancelWithClick();

    // The toasts the stack shows now, oldest first.
    QStringList ToastTexts() const;
    ToastCard* ToastStarting(const QString& start) const;
    // Whether no toast since Open said that something failed.
    bool NoFailureToast() const;
    // Every toast shown since Open, oldest first.
    const std::vector<ToastSeen>& Seen() const { return *seen_; }
    bool ToastArrived(std::size_t count) const;

    sim::testing::FreshMachine machine_;
    std::unique_ptr<MainWindow> window_;
    bool admin_ = true;
    bool relaunchStarts_ = false;
    int relaunches_ = 0;

private:
    bool Answered(const QWidget* card) const;

    std::shared_ptr<std::vector<ToastSeen>> seen_ = std::make_shared<std::vector<ToastSeen>>();
};

}  // namespace testing
}  // namespace kz::ui
