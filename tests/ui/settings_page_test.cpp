/*
 * Drives the settings page through its real controls and checks where each change ends up: the
 * preferences file, the preferences in memory, the toasts and the calls to the host. Each test has
 * its own temporary folders, and stored values must be written with Store before the page is first
 * asked for, because the controls are built from them. Page() builds the page on first use with
 * fake host functions that only record, and Find and Choose work on its view. A confirmation is
 * left open until the test answers it through promise_. The last part covers the restart: the
 * order of its steps, a relaunch that fails and a step that throws.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QPromise>
#include <QSlider>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/preferences.h"
#include "tests/support/test_env.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/pages/account/settings_page.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/toasts.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

// A settings page on its own preferences file, with fakes for what the main
// window does and a real toast stack.
class SettingsPageTest : public testing::ThemeTest {
protected:
    // The folders are switched before the preferences are reset, so that the next read comes from
    // the temporary folder and not from the user's own file.
    void SetUp() override {
        ThemeTest::SetUp();
        Paths::UseFoldersForTests(dir_.path() / "home", dir_.path() / "roaming", dir_.path() / "local");
        App::ResetPrefsForTests();
    }
    // The same in reverse: the page goes while its folders still apply, then the process's folders
    // come back, and the reset keeps values read from the temporary file out of later tests.
    void TearDown() override {
        page_.reset();
        Paths::UseFoldersForTests(home_, roaming_, local_);
        App::ResetPrefsForTests();
        ThemeTest::TearDown();
    }

    // Writes the preferences file as a user (or an older version) left it.
    void Store(const JsonValue& document) {
        // The temporary folder starts without the preferences' own folder, and writing a file does
        // not create it.
        std::filesystem::create_directories(Preferences::Path().parent_path());
        // Written as raw JSON, past the code that saves preferences, so a test can store values
        // the page would never write, such as an opacity of 250.
        test::WriteBytes(Preferences::Path(), document.dump());
        App::ResetPrefsForTests();
    }
    // Parses the file on each call instead of asking App::Prefs(), so a change that was made only
    // in memory is noticed.
    static JsonValue OnDisk() { return JsonFile::LoadObject(Preferences::Path()); }

    SettingsPage& Page() {
        if (!page_) {
            SettingsHost host;
            host.toast = [this](const QString& message, const QString& kind, std::optional<ToastAction> action) {
                toasts_.Toast(message, kind, std::move(action));
            };
            // Notes the title, the button and the danger flag, then hands back a future that has
            // no result yet. The test plays the user by calling addResult and finish on promise_;
            // the two unnamed texts are not checked.
            host.confirm = [this](const QString& title, const QString&, const QString& ok, bool danger,
                                  const QString&) {
                asked_.push_back(title + " / " + ok + (danger ? " / danger" : ""));
                promise_ = std::make_shared<QPromise<bool>>();
                promise_->start();
                return promise_->future();
            };
            host.navigate = [this](const QString& key) {
                navigated_.push_back(key);
                // Does the main window's part on going to this page, which is to ask for its view
                // again. After a cancelled risky choice that call is what builds the new view.
                if (key == QLatin1String("settings")) page_->View();
            };
            host.setDiscord = [this](bool on) { discord_.push_back(on); };
            host.applyOverlayPrefs = [this] { ++overlayApplied_; };
            host.openPath = [this](const std::string& path) { opened_.push_back(path); };
            // A fixed list, so the check boxes do not depend on which programs the machine has.
            host.closableApps = {
                {"chrome.exe", "Google Chrome"}, {"Spotify.exe", "Spotify"}, {"Teams.exe", "Microsoft Teams"}};
            page_ = std::make_unique<SettingsPage>(std::move(host));
        }
        // Asks for the view on each call, so that the controls exist before a test looks for them.
        page_->View();
        return *page_;
    }
    // A missing child is reported but does not stop the test, so callers get null back and need an
    // ASSERT before they use it. The type has to match as well as the name.
    template <class T>
    T* Find(const QString& name) {
        T* found = Page().View()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Picks an item by its stored key and not by its label or place, so a test survives a change
    // of wording or order.
    void Choose(const QString& combo, const QString& key) {
        QComboBox* box = Find<QComboBox>(combo);
        ASSERT_NE(box, nullptr);
        // The keys Combo keeps beside the labels.
        const int index = box->property("kzComboKeys").toStringList().indexOf(key);
        ASSERT_GE(index, 0) << key.toStdString();
        // A combo box signals nothing when its current index is set again. Choosing what is
        // already chosen would therefore test nothing, and it fails here instead.
        ASSERT_NE(index, box->currentIndex()) << key.toStdString();
        box->setCurrentIndex(index);
        if (U::ComboKey(box) == key) return;
        FAIL() << "no item " << key.toStdString() << " in " << combo.toStdString();
    }
    std::vector<QString> ToastTexts() const {
        std::vector<QString> texts;
        for (ToastCard* card : toasts_.Toasts()) texts.push_back(card->Message());
        return texts;
    }

    // The stack below is a widget: the application comes first.
    QApplication& app_ = testing::App();
    // The process's folders, put back after each test.
    const std::filesystem::path home_ = Paths::Home(), roaming_ = Paths::Roaming(), local_ = Paths::Local();
    test::TempDir dir_;
    ToastStack toasts_;
    std::unique_ptr<SettingsPage> page_;
    // The question asked last; each new confirmation replaces it. It is null until the page has
    // asked something, which a test can check.
    std::shared_ptr<QPromise<bool>> promise_;
    std::vector<QString> asked_;
    std::vector<QString> navigated_;
    std::vector<bool> discord_;
    std::vector<std::string> opened_;
    int overlayApplied_ = 0;
};

TEST_F(SettingsPageTest, EachSettingIsWrittenAtOnceWithItsLiveEffectOrRestartToast) {
    struct Case {
        const char* key;
        const char* choice;  // a list's stored value, or nullptr for a switch (flipped)
        JsonValue stored;
        const char* restartWord;  // nullptr: no toast
    };
    // Each value must differ from the default, since the cases start without a stored file: a
    // switch is flipped once from its default, and Choose refuses the item already shown.
    const Case cases[] = {
        {"appearance", "light", "light", "tema"},
        {"glow", nullptr, false, "brillo"},
        {"reduce_motion", nullptr, true, "animaciones"},
        {"splash", nullptr, false, nullptr},
        {"high_contrast", nullptr, true, "contraste"},
        {"text_size", "xlarge", "xlarge", "tamaño del texto"},
        {"risk_profile", "advanced", "advanced", nullptr},
        {"trial_minutes", "30", 30, nullptr},
        {"minimize_to_tray", nullptr, true, nullptr},
        {"alerts", nullptr, false, nullptr},
        {"discord_presence", nullptr, false, nullptr},
        {"monitor_interval", "5", 5, nullptr},
        {"overlay_corner", "bottom-right", "bottom-right", nullptr},
        {"overlay_style", "full", "full", nullptr},
        {"always_admin", nullptr, true, nullptr},
    };
    // All cases share one page and one file, so toasts and stored values add up from case to case.
    // That is why the toasts are compared with the count from before.
    for (const Case& c : cases) {
        const int toastsBefore = toasts_.Count();
        if (c.choice) {
            Choose(QString::fromUtf8(c.key), QString::fromUtf8(c.choice));
        } else {
            Switch* toggle = Find<Switch>(QString::fromUtf8(c.key));
            ASSERT_NE(toggle, nullptr);
            QTest::mouseClick(toggle, Qt::LeftButton);
        }
        const JsonValue disk = OnDisk();
        EXPECT_EQ(disk[c.key], c.stored) << c.key;
        // JSON numbers compare by value, so 5 and 5.0 count as equal above. This line is what
        // catches an interval or a number of minutes stored as a fraction.
        EXPECT_EQ(disk[c.key].is_number_integer(), c.stored.is_number_integer()) << c.key;
        EXPECT_EQ(App::Prefs()[c.key], c.stored) << c.key;
        if (c.restartWord) {
            // The stack holds four toasts at most. Five cases ask for a restart, so at the fifth,
            // the text size, the count goes from 4 to min(5, 4) = 4 and stays there.
            ASSERT_EQ(toasts_.Count(), std::min(toastsBefore + 1, 4)) << c.key;
            // The newest toast is at the back, also when an older one has had to make room.
            ToastCard* toast = toasts_.Toasts().back();
            EXPECT_EQ(toast->Message(), QStringLiteral("Se aplicará el nuevo ") + QString::fromUtf8(c.restartWord) +
                                            QStringLiteral(" al reiniciar KORVANE."));
            EXPECT_EQ(toast->Kind(), QStringLiteral("info"));
            ASSERT_NE(toast->ActionButton(), nullptr);
            EXPECT_EQ(toast->ActionButton()->LabelText(), QStringLiteral("Reiniciar ahora"));
        } else {
            // A setting without a restart word must leave the stack exactly as it was.
            EXPECT_EQ(ToastTexts().size(), static_cast<std::size_t>(toastsBefore)) << c.key << " raised a toast";
        }
    }
    // The live effects.
    EXPECT_EQ(discord_, std::vector<bool>{false});
    // Two of the cases concern the overlay, its corner and its style, and together they give a
    // single call.
    EXPECT_EQ(overlayApplied_, 1);  // the overlay size
}

TEST_F(SettingsPageTest, AnAccentSwatchStoresItsKeyAndOffersTheRestartButKeepsTheRingUntilRebuilt) {
    Store(JsonValue{{"accent", "cyan"}});
    QWidget* cyan = Find<QWidget>("accent:cyan");
    QWidget* red = Find<QWidget>("accent:red");
    ASSERT_TRUE(cyan && red);
    // The glow is a graphics effect on the swatch, so whether a swatch has one tells which is
    // marked as stored.
    EXPECT_NE(cyan->graphicsEffect(), nullptr);  // the stored one glows
    EXPECT_EQ(red->graphicsEffect(), nullptr);
    EXPECT_EQ(red->toolTip(), QStringLiteral("Rojo"));
    QTest::mouseClick(red, Qt::LeftButton);
    EXPECT_EQ(OnDisk()["accent"], "red");
    ASSERT_EQ(ToastTexts(),
              std::vector<QString>{QStringLiteral("Se aplicará el nuevo color de acento al reiniciar KORVANE.")});
    // The click has already stored red, but the marks stay as they were built: the new accent only
    // takes effect after a restart.
    EXPECT_NE(cyan->graphicsEffect(), nullptr);
    EXPECT_EQ(red->graphicsEffect(), nullptr);
}

// The stored swatch's glow is round: as strong straight above the circle as
// on its diagonal at the same distance, nowhere cut off by the swatch's square.
TEST_F(SettingsPageTest, TheStoredSwatchGlowsRoundAboutItsCircle) {
    Store(JsonValue{{"accent", "red"}});
    QWidget* red = Find<QWidget>("accent:red");
    ASSERT_NE(red, nullptr);
    QWidget* view = Page().View();
    view->resize(940, 900);
    view->show();
    // Lets the layout and the first paint run, since mapTo below needs the swatch in its final
    // place.
    QApplication::processEvents();
    // A scale of 1.0 makes one widget unit one pixel of the image, so mapped positions can be used
    // as pixel positions.
    const QImage image = testing::Render(*view, 1.0, Th::Bg);
    const QPoint centre = red->mapTo(view, QPoint(15, 15));
    // Red minus blue measures colour and not brightness: any grey gives 0, and the red glow raises
    // it.
    const auto redness = [&](QPointF offset) {
        const QColor c = image.pixelColor((QPointF(centre) + offset).toPoint());
        return c.red() - c.blue();
    };
    const double reach = 15 + 4;  // 4 beyond the circle's edge
    // 19 / 1.414 is about 13.4 each way, so the diagonal point is as far from the centre as the
    // other two but still inside the swatch's square, which ends at 15. The points above and
    // below, at 19, are outside it. A glow cut off at the square would light the corner and leave
    // those two dark.
    const double diagonal = reach / std::sqrt(2.0);
    const int above = redness({0, -reach});
    const int below = redness({0, reach});
    const int corner = redness({diagonal, -diagonal});
    EXPECT_GT(corner, 6) << "the glow shows on the diagonal";
    EXPECT_GT(above, 6) << "and straight above, outside the swatch's square";
    EXPECT_GT(below, 6);
    // Positions are rounded to whole pixels, so the corner is really read at (13, -13), about 18.4
    // from the centre instead of 19. The tolerance allows for that difference.
    EXPECT_NEAR(above, corner, 12);
}

TEST_F(SettingsPageTest, ToggledTwiceRaisesTwoRestartToasts) {
    Switch* glow = Find<Switch>("glow");
    ASSERT_NE(glow, nullptr);
    QTest::mouseClick(glow, Qt::LeftButton);
    QTest::mouseClick(glow, Qt::LeftButton);
    // The same message twice is not merged into one toast.
    EXPECT_EQ(toasts_.Count(), 2);
    // Back at its default of true, yet the value is written out and not dropped from the file.
    EXPECT_EQ(OnDisk()["glow"], true);
}

TEST_F(SettingsPageTest, OutOfRangeStoredValuesShowTheCleanedDefaults) {
    // Wrong in different ways: a number beyond its range, numbers no list offers, an unknown word,
    // and values of the wrong type, such as a single string where a list of programs belongs.
    Store(JsonValue{{"overlay_opacity", 250},
                    {"monitor_interval", 7},
                    {"trial_minutes", 3},
                    {"appearance", "purple"},
                    {"overlay_corner", 4},
                    {"splash", "yes"},
                    {"turbo_close", "chrome.exe"}});
    QSlider* slider = Find<QSlider>("overlay_opacity");
    ASSERT_NE(slider, nullptr);
    // 250 falls back to the default of 80; it is not cut down to the slider's end at 100.
    EXPECT_EQ(slider->value(), 80);
    EXPECT_EQ(Find<QLabel>("overlay_opacity_label")->text(), QStringLiteral("80 %"));
    EXPECT_EQ(U::ComboKey(Find<QComboBox>("monitor_interval")), QStringLiteral("2"));
    EXPECT_EQ(U::ComboKey(Find<QComboBox>("trial_minutes")), QStringLiteral("10"));
    EXPECT_EQ(U::ComboKey(Find<QComboBox>("appearance")), QStringLiteral("dark"));
    EXPECT_EQ(U::ComboKey(Find<QComboBox>("overlay_corner")), QStringLiteral("top-left"));
    EXPECT_TRUE(Find<Switch>("splash")->Checked());
    // A lone string is not read as a list with one entry, so the box stays unticked although the
    // name matches.
    EXPECT_FALSE(Find<QCheckBox>("turbo:chrome.exe")->isChecked());
    // Building the page writes nothing.
    EXPECT_EQ(OnDisk()["overlay_opacity"], 250);
}

TEST_F(SettingsPageTest, RiskyAsksFirstCancelKeepsTheStoredProfileAndRebuilds) {
    Store(JsonValue{{"risk_profile", "advanced"}});
    // Kept only to compare addresses later; it is not used as a widget again, since the page
    // builds a new view.
    QWidget* firstView = Page().View();
    Choose("risk_profile", "risky");
    ASSERT_EQ(asked_, std::vector<QString>{QStringLiteral("Perfil «Riesgoso» / Entiendo, activar / danger")});
    // Nothing is stored while the question is open, so closing the program at this point would
    // keep the old profile.
    EXPECT_EQ(OnDisk()["risk_profile"], "advanced");
    promise_->addResult(false);
    promise_->finish();
    // The page reacts to the answer through the event loop, not inside finish(), so the test has
    // to wait for it.
    ASSERT_TRUE(testing::WaitUntil([&] { return !navigated_.empty(); }));
    EXPECT_EQ(navigated_, std::vector<QString>{QStringLiteral("settings")});
    EXPECT_EQ(OnDisk()["risk_profile"], "advanced");
    QWidget* rebuilt = page_->View();
    EXPECT_NE(rebuilt, firstView);
    // The combo box had already moved to "risky" when the question came up. The rebuilt view is
    // what makes it show the stored profile again.
    EXPECT_EQ(U::ComboKey(rebuilt->findChild<QComboBox*>("risk_profile")), QStringLiteral("advanced"));
}

TEST_F(SettingsPageTest, RiskyConfirmedIsStoredWithoutToast) {
    Choose("risk_profile", "risky");
    // An ASSERT that fails inside Choose only leaves Choose, so this makes sure a question was
    // really asked before promise_ is used.
    ASSERT_TRUE(promise_);
    promise_->addResult(true);
    promise_->finish();
    ASSERT_TRUE(testing::WaitUntil([&] { return OnDisk()["risk_profile"] == "risky"; }));
    // A confirmed choice already matches what the combo box shows, so no rebuild is needed.
    EXPECT_TRUE(navigated_.empty());
    EXPECT_EQ(toasts_.Count(), 0);
}

TEST_F(SettingsPageTest, TheOpacitySliderSnapsToTicksAndWritesOncePerStep) {
    // Starting at 0 leaves room for exactly ten steps of 10 up to 100.
    Store(JsonValue{{"overlay_opacity", 0}});
    QSlider* slider = Find<QSlider>("overlay_opacity");
    QLabel* label = Find<QLabel>("overlay_opacity_label");
    ASSERT_TRUE(slider && label);
    EXPECT_EQ(label->text(), QStringLiteral("0 %"));
    for (int step = 1; step <= 10; ++step) {
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(OnDisk()["overlay_opacity"], step * 10);
        EXPECT_TRUE(OnDisk()["overlay_opacity"].is_number_integer());
        EXPECT_EQ(label->text(), QString::number(step * 10) + QStringLiteral(" %"));
        // One call for each step: a step that set the value twice, first raw and then snapped,
        // would show up here.
        EXPECT_EQ(overlayApplied_, step);
    }
    // A drag between ticks lands on the nearest one, and one write per step.
    slider->setSliderPosition(44);
    // 44 lies between the ticks 40 and 50 and is nearer to 40.
    EXPECT_EQ(slider->value(), 40);
    slider->setSliderPosition(43);
    EXPECT_EQ(OnDisk()["overlay_opacity"], 40);
    // Ten steps and the move from 100 to 40 make 11. The position 43 also lands on 40, which is no
    // change, so it adds no write and no call.
    EXPECT_EQ(overlayApplied_, 11);
}

TEST_F(SettingsPageTest, TurboCloseStoresTheListOnceEachAndKeepsNamesWithoutABox) {
    // A list with a duplicate and with a name that is not among the closable apps, so it has no
    // check box.
    Store(JsonValue{{"turbo_close", {"chrome.exe", "custom.exe", "chrome.exe"}}});
    QCheckBox* chrome = Find<QCheckBox>("turbo:chrome.exe");
    QCheckBox* spotify = Find<QCheckBox>("turbo:Spotify.exe");
    ASSERT_TRUE(chrome && spotify);
    EXPECT_TRUE(chrome->isChecked());
    EXPECT_FALSE(spotify->isChecked());
    EXPECT_EQ(spotify->text(), QStringLiteral("Spotify"));
    spotify->click();
    // The second chrome.exe is gone, the rest keeps its order and the new name goes to the end.
    // custom.exe must survive, because the page cannot show it and the user would not see it
    // vanish.
    EXPECT_EQ(OnDisk()["turbo_close"], (JsonValue{"chrome.exe", "custom.exe", "Spotify.exe"}));
    chrome->click();
    EXPECT_EQ(OnDisk()["turbo_close"], (JsonValue{"custom.exe", "Spotify.exe"}));
}

TEST_F(SettingsPageTest, PrivacyButtonsOpenTheDataFolderAndTheLog) {
    std::vector<Btn*> buttons;
    // Chosen by the start of their label, and clicked in the order they stand in the view: the
    // data folder first, then the log.
    for (Btn* b : Page().View()->findChildren<Btn*>())
        if (b->LabelText().startsWith(QStringLiteral("Abrir"))) buttons.push_back(b);
    ASSERT_EQ(buttons.size(), 2u);
    for (Btn* b : buttons) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{Paths::ToUtf8(Paths::DataDir()), Paths::ToUtf8(Paths::LogFile())}));
}

TEST_F(SettingsPageTest, RestartNowRunsTheRestoreStepsThenTheRelaunchThenExits) {
    std::vector<std::string> order;
    bool relaunches = true;
    // Set after the page was built, so the page must take the steps from its host when the button
    // is clicked and not keep an earlier copy.
    Page().Host().restart = RestartSteps{[&] { order.push_back("restore"); },
                                         [&] {
                                             order.push_back("relaunch");
                                             return relaunches;
                                         },
                                         [&](int code) { order.push_back("exit " + std::to_string(code)); },
                                         [&] { order.push_back("resume"); }};
    // Any setting that needs a restart would do here; it is flipped only to get a toast with the
    // restart button.
    QTest::mouseClick(Find<Switch>("high_contrast"), Qt::LeftButton);
    ASSERT_EQ(toasts_.Count(), 1);
    QTest::mouseClick(toasts_.Toasts().back()->ActionButton(), Qt::LeftButton);
    // Restoring comes before the new copy starts, and leaving comes last, once the relaunch has
    // reported success.
    EXPECT_EQ(order, (std::vector<std::string>{"restore", "relaunch", "exit 0"}));

    // A copy that does not start leaves this one open, resumed, and says so.
    order.clear();
    relaunches = false;
    QTest::mouseClick(Find<Switch>("high_contrast"), Qt::LeftButton);
    // At least one and not an exact count, so the check does not depend on whether the first toast
    // is still there after its button was used.
    ASSERT_GE(toasts_.Count(), 1);
    QTest::mouseClick(toasts_.Toasts().back()->ActionButton(), Qt::LeftButton);
    // No exit step: leaving after a failed relaunch would close the program with nothing in its
    // place. Resume takes up again what the restore step had ended.
    EXPECT_EQ(order, (std::vector<std::string>{"restore", "relaunch", "resume"}));
    EXPECT_EQ(toasts_.Toasts().back()->Kind(), QStringLiteral("bad"));
    EXPECT_EQ(toasts_.Toasts().back()->Message(),
              QStringLiteral("No se pudo iniciar de nuevo KORVANE. Ciérralo y ábrelo tú."));
}

TEST_F(SettingsPageTest, Pictures) {
    Store(JsonValue{{"accent", "cyan"}, {"turbo_close", {"chrome.exe", "Teams.exe"}}, {"overlay_opacity", 60}});
    // The style sheet belongs to the application and not to the page, so it is applied before the
    // view is drawn.
    Th::ApplyResources(testing::App());
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("settings-dark")));
    // The old page is dropped before the theme changes, so that the next picture comes from a view
    // built wholly with the light colours.
    page_.reset();
    Th::Configure(JsonValue{{"appearance", "light"}, {"accent", "violet"}});
    Th::ApplyResources(testing::App());
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("settings-light")));
    page_.reset();
    // The style sheet would otherwise stay on the shared application and change how later tests
    // draw.
    testing::App().setStyleSheet(QString());
}

// Restoring is a best effort: an exception from it is swallowed, and the relaunch and the exit
// follow as usual. The resume step is left empty, which works here because the relaunch succeeds
// and resume is only for a failed one.
TEST(RestartNow, AThrowingRestoreStepStillRestarts) {
    std::vector<std::string> order;
    RestartNow(RestartSteps{[&] { throw std::runtime_error("x"); },
                            [&] {
                                order.push_back("relaunch");
                                return true;
                            },
                            [&](int) { order.push_back("exit"); },
                            {}});
    EXPECT_EQ(order, (std::vector<std::string>{"relaunch", "exit"}));
}

}  // namespace
}  // namespace kz::ui
