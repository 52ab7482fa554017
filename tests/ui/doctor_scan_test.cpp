// The shared problems scan: one scan at a time over a fake runner and a
// hand-driven clock, and the action buttons of its items.
#include "ui/pages/analysis/doctor_scan.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/main_window.h"
#include "ui/page.h"

namespace kz::ui {
namespace {

using namespace std::chrono;
using testing::ThemeTest;
using testing::WaitUntil;

// The scans asked of the runner, each finished by the test.
struct FakeRunner {
    struct Job {
        std::function<void(Doctor::Result)> done;
        std::function<void(const RunError&)> fail;
    };
    // The list sits behind a shared pointer because the runner lambda captures it by value.
    // Whatever copy of the runner is called, its jobs land in the list the test reads.
    std::shared_ptr<std::vector<Job>> jobs = std::make_shared<std::vector<Job>>();

    // The scan function, the unnamed first argument, is dropped and never called. Asking for a
    // scan only queues its two callbacks, so it stays running until the test calls done or fail on
    // that job.
    DoctorScan::Runner Runner() const {
        return [jobs = jobs](std::function<Doctor::Result()>, std::function<void(Doctor::Result)> done,
                             std::function<void(const RunError&)> fail) {
            jobs->push_back({std::move(done), std::move(fail)});
        };
    }
};

// The title is the only part that varies, so it tells which scan an answer came from: a caller "2"
// served from ResultNamed("A") records "2:A".
Doctor::Result ResultNamed(const std::string& title) {
    return {{DoctorItem{"Sistema", "info", title, "", std::nullopt, std::nullopt}},
            {DriverInfo{"GPU", "DISPLAY", "1", std::nullopt, "NVIDIA"}}};
}

class DoctorScanTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The scan state is static and outlives a fixture, so a result or waiter left by an
        // earlier test is dropped before the fake runner goes in.
        DoctorScan::ForgetForTests();
        previous_ = DoctorScan::SetRunnerForTests(runner_.Runner());
    }
    void TearDown() override {
        DoctorScan::SetRunnerForTests(previous_);
        DoctorScan::ForgetForTests();
        ThemeTest::TearDown();
    }

    // A callback that records which caller got which first title.
    DoctorScan::Callback Caller(const std::string& name) {
        // The callback needs at least one item, since at(0) throws on an empty list. It also
        // captures the fixture, so it must not be called after the test has ended.
        return [this, name](const Doctor::Result& r) { served_.push_back(name + ":" + r.Items.at(0).Title); };
    }
    std::size_t Scans() const { return runner_.jobs->size(); }
    // Jobs are numbered from 0 in the order the scans were asked for. The tests read served_ right
    // after this call, so they rely on the callers being answered before it returns.
    void Finish(std::size_t job, const Doctor::Result& r) { runner_.jobs->at(job).done(r); }

    ScopedManualClock clock_;
    FakeRunner runner_;
    DoctorScan::Runner previous_;
    std::vector<std::string> served_;
};

TEST_F(DoctorScanTest, CallersDuringOneScanShareItInTheOrderTheyCame) {
    DoctorScan::Get(Caller("problemas"));
    DoctorScan::Get(Caller("controladores"));
    DoctorScan::Get(Caller("otra"), true);  // forced while running: joins it
    ASSERT_EQ(Scans(), 1u);
    EXPECT_TRUE(served_.empty());
    Finish(0, ResultNamed("A"));
    EXPECT_EQ(served_, (std::vector<std::string>{"problemas:A", "controladores:A", "otra:A"}));
}

TEST_F(DoctorScanTest, AResultIsReusedForTenMinutesUnlessForced) {
    DoctorScan::Get(Caller("1"));
    Finish(0, ResultNamed("A"));
    // One second short of the ten minutes, so the second caller still gets "A" and the scan count
    // stays at 1.
    clock_->Advance(seconds(599));
    DoctorScan::Get(Caller("2"));  // served at once
    EXPECT_EQ(served_.back(), "2:A");
    EXPECT_EQ(Scans(), 1u);

    DoctorScan::Get(Caller("3"), true);  // forced while idle: a new scan, no cached answer
    ASSERT_EQ(Scans(), 2u);
    // Still the two earlier answers. The forced caller must wait for "B" and not be handed the
    // stored "A" in the meantime.
    EXPECT_EQ(served_.size(), 2u);
    Finish(1, ResultNamed("B"));
    EXPECT_EQ(served_.back(), "3:B");

    // The age counts from "B", which was stored after the first 599 seconds. Its age is therefore
    // 600 seconds here, not 1199, and this checks the exact limit.
    clock_->Advance(seconds(600));  // exactly ten minutes: too old
    DoctorScan::Get(Caller("4"));
    ASSERT_EQ(Scans(), 3u);
    Finish(2, ResultNamed("C"));
    EXPECT_EQ(served_.back(), "4:C");
}

TEST_F(DoctorScanTest, AWallClockSetBackDoesNotKeepAResultFresh) {
    DoctorScan::Get(Caller("1"));
    Finish(0, ResultNamed("A"));
    // Measured on the wall clock, the result would now be 24 hours minus 601 seconds younger than
    // new and would stay fresh. The second scan shows that the age comes from a clock the date
    // change does not touch.
    clock_->SetNow(clock_->Now() - hours(24));  // the user moves the date back a day
    clock_->Advance(seconds(601));
    DoctorScan::Get(Caller("2"));
    EXPECT_EQ(Scans(), 2u);
    EXPECT_EQ(served_.size(), 1u);
}

TEST_F(DoctorScanTest, AFailedScanGivesEveryWaiterTheErrorAndCachesNothing) {
    std::vector<Doctor::Result> got;
    DoctorScan::Get([&](const Doctor::Result& r) { got.push_back(r); });
    DoctorScan::Get([&](const Doctor::Result& r) { got.push_back(r); });
    // The message of the error becomes the detail of a single "info" item, and the driver list
    // stays empty. The error's type name does not appear in the result.
    runner_.jobs->at(0).fail(RunError{"IOException", "No se pudo leer el registro de eventos.", nullptr});
    const Doctor::Result failure{{DoctorItem{"Sistema", "info", "No se pudo completar el análisis",
                                             "No se pudo leer el registro de eventos.", std::nullopt, std::nullopt}},
                                 {}};
    EXPECT_EQ(got, (std::vector<Doctor::Result>{failure, failure}));

    DoctorScan::Get([&](const Doctor::Result& r) { got.push_back(r); });
    ASSERT_EQ(Scans(), 2u);  // nothing was kept
    Finish(1, ResultNamed("A"));
    EXPECT_EQ(got.back(), ResultNamed("A"));
}

TEST_F(DoctorScanTest, ACallbackThatAsksAgainStartsTheNextScan) {
    // The inner request is made while "A" is being delivered. It must not join the scan that is
    // just ending, or the scan count would stay at 1 and the caller would wait for nothing.
    DoctorScan::Get([&](const Doctor::Result&) { DoctorScan::Get(Caller("otra vez"), true); });
    Finish(0, ResultNamed("A"));
    ASSERT_EQ(Scans(), 2u);
    Finish(1, ResultNamed("B"));
    EXPECT_EQ(served_, std::vector<std::string>{"otra vez:B"});
}

TEST_F(DoctorScanTest, TheDefaultRunnerScansOnAWorker) {
    // An empty runner selects the default one, which answers from a worker. That is why this test
    // waits for the result, unlike the others.
    DoctorScan::SetRunnerForTests({});
    // Every command the scan asks for is answered with the text "[]", so the outcome does not
    // depend on the computer running the test. The expected result is then Doctor::Unfinished().
    Doctor::ScopedSeam seam({[](std::string_view, int) { return CommandResult{0, "[]", ""}; }});
    std::optional<Doctor::Result> got;
    DoctorScan::Get([&](const Doctor::Result& r) { got = r; });
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, Doctor::Unfinished());
}

class DoctorActionTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The opener is swapped for one that only records its target, so no click in these tests
        // opens anything on the desktop.
        previous_ = DoctorScan::SetOpenerForTests([this](const std::string& t) { opened_.push_back(t); });
    }
    void TearDown() override {
        DoctorScan::SetOpenerForTests(previous_);
        ThemeTest::TearDown();
    }
    static void ClickOn(Btn* button) {
        // The button is in no layout that would give it a size, so it takes its own size hint
        // before the click is aimed at its centre.
        button->resize(button->sizeHint());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    }

    DoctorScan::Opener previous_;
    std::vector<std::string> opened_;
};

// The program's page table, without elevation or background work.
MainWindow::Options WindowOptions() {
    ElevationService elevation{[] { return false; }, [](std::string_view) { return false; }};
    return MainWindow::Options{{}, std::move(elevation), BackgroundServices{}, {}};
}

DoctorItem WithAction(std::optional<std::string> label, std::optional<std::string> uri) {
    return DoctorItem{"Controladores", "warn", "T", "D", std::move(label), std::move(uri)};
}

TEST_F(DoctorActionTest, InAppLinksNavigateAndTheRestGoesToTheShell) {
    MainWindow window(WindowOptions());
    // The test owns the returned button. It is declared after the window, so it is destroyed
    // first.
    std::unique_ptr<Btn> drivers(DoctorScan::Action(window, WithAction("Ver controladores", "korvane:drivers")));
    ASSERT_NE(drivers, nullptr);
    EXPECT_EQ(drivers->LabelText(), "Ver controladores");
    EXPECT_EQ(drivers->Kind(), BtnKind::Secondary);
    EXPECT_EQ(drivers->IconName(), "chevron-right");
    // The small size is checked indirectly: a button built with the same text, icon and "sm" must
    // give the same size hint.
    const Btn small(QStringLiteral("Ver controladores"), {}, BtnKind::Secondary, QStringLiteral("chevron-right"),
                    QStringLiteral("sm"));
    EXPECT_EQ(drivers->sizeHint(), small.sizeHint());
    ClickOn(drivers.get());
    ASSERT_NE(window.Current, nullptr);
    EXPECT_EQ(window.Current->Key(), "drivers");
    EXPECT_TRUE(opened_.empty());

    std::unique_ptr<Btn> console(
        DoctorScan::Action(window, WithAction("Administrador de dispositivos", "devmgmt.msc")));
    ASSERT_NE(console, nullptr);
    ClickOn(console.get());
    // A target without the "korvane:" prefix reaches the opener unchanged, and the window stays on
    // the page it had.
    EXPECT_EQ(opened_, std::vector<std::string>{"devmgmt.msc"});
    EXPECT_EQ(window.Current->Key(), "drivers");
}

TEST_F(DoctorActionTest, NoLabelNoTargetOrAnUnknownTargetGivesNoButton) {
    MainWindow window(WindowOptions());
    EXPECT_EQ(DoctorScan::Action(window, WithAction(std::nullopt, "korvane:drivers")), nullptr);
    EXPECT_EQ(DoctorScan::Action(window, WithAction("Ver", std::nullopt)), nullptr);
    // An empty label counts the same as a missing one.
    EXPECT_EQ(DoctorScan::Action(window, WithAction("", "korvane:drivers")), nullptr);
    // A label is not enough: a target that is neither a page link nor a known tool gives no
    // button, so arbitrary command text never reaches the opener.
    EXPECT_EQ(DoctorScan::Action(window, WithAction("Abrir", "cmd.exe /c del")), nullptr);
    EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace kz::ui
