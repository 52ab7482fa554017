// The problems page and the drivers page: their rules as tables, the pages
// offscreen over the real shared scan with a counting fake runner and a
// manual clock, and an in-app link in the program's own window.
#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/settings.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/main_window.h"
#include "ui/pages/analysis/doctor_page.h"
#include "ui/pages/analysis/doctor_scan.h"
#include "ui/pages/analysis/drivers_page.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

// The detail is made from the title, so "1" gives "Detalle de 1". Without a label and an address
// the item has no action, and the pages give it no button.
DoctorItem Item(const char* area, const char* status, const char* title, std::optional<std::string> label = {},
                std::optional<std::string> uri = {}) {
    return DoctorItem{area, status, title, std::string("Detalle de ") + title, std::move(label), std::move(uri)};
}

// Flattens the groups to "area:title" strings, so a single comparison checks the order of the
// groups and of the items inside them. The area written is the group's, which also shows an item
// placed in the wrong group.
std::vector<std::string> Titles(const std::vector<std::pair<std::string, std::vector<DoctorItem>>>& groups) {
    std::vector<std::string> out;
    for (const auto& [area, items] : groups)
        for (const DoctorItem& i : items) out.push_back(area + ":" + i.Title);
    return out;
}

// ---- Rules.

TEST(DoctorRulesTest, Summaries) {
    using S = DoctorRules::Summary;
    // One serious problem outweighs three warnings, and the text counts just the serious ones. The
    // last field is true for "bad" and "warn" and false when the machine is in good state.
    EXPECT_EQ(DoctorRules::SummaryOf(
                  {Item("A", "bad", "1"), Item("B", "warn", "2"), Item("B", "warn", "3"), Item("C", "warn", "4")}),
              (S{"bad", "1 problema importante", true}));
    // In the plural both the noun and the adjective change.
    EXPECT_EQ(DoctorRules::SummaryOf({Item("A", "bad", "1"), Item("A", "bad", "2")}),
              (S{"bad", "2 problemas importantes", true}));
    EXPECT_EQ(DoctorRules::SummaryOf({Item("A", "warn", "1")}), (S{"warn", "1 aviso para revisar", true}));
    // Three items but two warnings: the "ok" one is left out of the count.
    EXPECT_EQ(DoctorRules::SummaryOf({Item("A", "warn", "1"), Item("A", "warn", "2"), Item("A", "ok", "3")}),
              (S{"warn", "2 avisos para revisar", true}));
    // Information does not spoil the good state, and an empty list, below, gives the same summary.
    EXPECT_EQ(DoctorRules::SummaryOf({Item("A", "info", "1"), Item("B", "ok", "2")}),
              (S{"ok", "Tu PC está en buen estado", false}));
    EXPECT_EQ(DoctorRules::SummaryOf({}), (S{"ok", "Tu PC está en buen estado", false}));
}

TEST(DoctorRulesTest, GroupsFollowTheirFirstItemAfterSortingByRank) {
    // Sorting by rank gives h1, e2 (bad), e1, h2 (warn), p1 (info) and p2, whose status is unknown
    // and goes last. Equal ranks keep the order they came in, so h1 stays ahead of e2. The groups
    // then open in the order their first item appears: Hardware, Estabilidad, Programas.
    const auto groups = DoctorRules::Groups({Item("Programas", "info", "p1"), Item("Estabilidad", "warn", "e1"),
                                             Item("Hardware", "bad", "h1"), Item("Estabilidad", "bad", "e2"),
                                             Item("Programas", "raro", "p2"), Item("Hardware", "warn", "h2")});
    EXPECT_EQ(Titles(groups), (std::vector<std::string>{"Hardware:h1", "Hardware:h2", "Estabilidad:e2",
                                                        "Estabilidad:e1", "Programas:p1", "Programas:p2"}));
}

class DriversRulesTest : public ::testing::Test {
protected:
    // Needed for the decimal comma in "1,4 años" and for the day/month/year dates.
    ScopedCulture culture_{"es-ES"};
};

TEST_F(DriversRulesTest, AgesTextsAndColours) {
    using A = DriversRules::Age;
    // Months are whole blocks of 30 days and at least 1: 20 gives 1, 179 gives 5, 364 gives 12.
    // From 365 days on the age is in years with at most one decimal: 500 / 365 is 1.37, shown as
    // "1,4". The colour changes at 180 and at 365 days. The unit stays plural even for 1.
    const std::pair<std::optional<std::int32_t>, A> cases[] = {
        {std::nullopt, {"fecha desconocida", Th::Muted}},
        {0, {"1 meses", Th::Good}},
        {20, {"1 meses", Th::Good}},
        {179, {"5 meses", Th::Good}},
        {180, {"6 meses", Th::Warn}},
        {181, {"6 meses", Th::Warn}},
        {364, {"12 meses", Th::Warn}},
        {365, {"1 años", Th::Bad}},
        {500, {"1,4 años", Th::Bad}},
    };
    // The days are printed when a case fails, with -1 for the unknown date.
    for (const auto& [days, age] : cases) EXPECT_EQ(DriversRules::AgeOf(days), age) << days.value_or(-1);
    EXPECT_FALSE(DriversRules::Stale(std::nullopt));
    // The limit here is above 180, one day later than the warning colour, which AgeOf already
    // gives at 180. An unknown date does not count as stale.
    EXPECT_FALSE(DriversRules::Stale(180));
    EXPECT_TRUE(DriversRules::Stale(181));
}

TEST_F(DriversRulesTest, ClassNamesAndLines) {
    EXPECT_EQ(DriversPage::ClassName("DISPLAY"), QStringLiteral("Gráficos"));
    EXPECT_EQ(DriversPage::ClassName("NET"), QStringLiteral("Red"));
    EXPECT_EQ(DriversPage::ClassName("MEDIA"), QStringLiteral("Audio"));
    EXPECT_EQ(DriversPage::ClassName("BLUETOOTH"), QStringLiteral("Bluetooth"));
    EXPECT_EQ(DriversPage::ClassName("USB"), QStringLiteral("USB"));
    // Class names match by exact case, and one that is not in the table is shown as it came.
    EXPECT_EQ(DriversPage::ClassName("display"), QStringLiteral("display"));
    // The date follows the culture, day first. Without a date the " · del …" part is left out, as
    // the next case shows.
    EXPECT_EQ(DriversRules::Line(DriverInfo{"GPU", "DISPLAY", "31.0", LocalDateTime{2023, 7, 5}, "NVIDIA"}),
              QStringLiteral("NVIDIA · versión 31.0 · del 05/07/2023"));
    EXPECT_EQ(DriversRules::Line(DriverInfo{"GPU", "DISPLAY", "31.0", std::nullopt, "NVIDIA"}),
              QStringLiteral("NVIDIA · versión 31.0"));
}

TEST_F(DriversRulesTest, TheAssistantPagesAreSettings) {
    const auto assistants = DriversRules::Assistants();
    ASSERT_EQ(assistants.size(), 3u);
    EXPECT_EQ(assistants[0].first, QStringLiteral("NVIDIA App"));
    EXPECT_EQ(assistants[1].first, QStringLiteral("AMD Software"));
    EXPECT_EQ(assistants[2].first, QStringLiteral("Intel Driver & Support Assistant"));
    for (const auto& [label, address] : assistants) EXPECT_TRUE(address.starts_with("https://")) << address;
    // Replaces the AMD address until the end of the test. The entry must keep its place in the
    // list, which is why index 1 is read again.
    Settings::ScopedOverride over(JsonValue{{"driver_assistants", JsonValue{{"amd", "https://x.test/amd"}}}});
    EXPECT_EQ(DriversRules::Assistants()[1].second, "https://x.test/amd");
}

// ---- Pages over the real shared scan.

struct FakeRunner {
    // The two ways a scan can end. Nothing calls them until a test does, so a scan stays pending
    // for as long as the test wants.
    struct Job {
        std::function<void(Doctor::Result)> done;
        std::function<void(const RunError&)> fail;
    };
    // Shared so that the runner handed to DoctorScan and the fixture see the same list. The lambda
    // holds the list itself, not this struct, and stays valid wherever it is copied.
    std::shared_ptr<std::vector<Job>> jobs = std::make_shared<std::vector<Job>>();
    DoctorScan::Runner Runner() const {
        // The first argument, the real work of the scan, is ignored: no test here reads the
        // machine it runs on.
        return [jobs = jobs](std::function<Doctor::Result()>, std::function<void(Doctor::Result)> done,
                             std::function<void(const RunError&)> fail) {
            jobs->push_back({std::move(done), std::move(fail)});
        };
    }
};

// The version is the same for every driver; the tests tell them apart by device, class, date and
// maker.
DriverInfo Driver(const char* device, const char* cls, std::optional<LocalDateTime> date,
                  const char* maker = "NVIDIA") {
    return DriverInfo{device, cls, "31.0.15.5222", date, maker};
}

// The manual clock's day is 2024-01-01; these are the ages of the drivers.
Doctor::Result FullResult() {
    // One bad item, three warnings and one information, out of order so that the sorting shows,
    // and three of them with an action. The drivers are 20, 180, 181 and 500 days old, and the
    // last has no date: 180 and 181 stand on both sides of the stale limit.
    return {{Item("Programas", "info", "Antivirus de terceros"),
             Item("Dispositivos", "warn", "Un dispositivo con error", "Ver controladores", "korvane:drivers"),
             Item("Estabilidad", "bad", "Pantallazo azul", "Administrador de dispositivos", "devmgmt.msc"),
             Item("Controladores", "warn", "Driver de audio antiguo", "Windows Update",
                  "ms-settings:windowsupdate-optionalupdates"),
             Item("Estabilidad", "warn", "Apagado inesperado")},
            {Driver("NVIDIA GeForce RTX 3070", "DISPLAY", LocalDateTime{2023, 12, 12}),
             Driver("Intel(R) Wi-Fi 6 AX201", "NET", LocalDateTime{2023, 7, 5}, "Intel"),
             Driver("Realtek High Definition Audio", "MEDIA", LocalDateTime{2023, 7, 4}, "Realtek"),
             Driver("Controlador USB", "USB", LocalDateTime{2022, 8, 19}, "Microsoft"),
             Driver("Bluetooth genérico", "BLUETOOTH", std::nullopt, "Microsoft")}};
}

// Puts both pages over the real DoctorScan, replacing just its runner. A test builds a page, which
// asks for a scan, and then ends that scan with Finish or Fail. Jobs are numbered from 0 in the
// order they were started.
class ScanPagesTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        // DoctorScan keeps its last result outside the pages. A result left by an earlier test
        // would be served again, no job would be started and Finish(0) would have nothing to end.
        DoctorScan::ForgetForTests();
        previous_ = DoctorScan::SetRunnerForTests(runner_.Runner());
    }
    void TearDown() override {
        // The pages go first, while the fake runner and the fields their callbacks use are still
        // in place. After that the earlier runner is put back and this test's result is forgotten.
        doctor_.reset();
        drivers_.reset();
        DoctorScan::SetRunnerForTests(previous_);
        DoctorScan::ForgetForTests();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }
    DoctorHost Scan() {
        DoctorHost h;
        // The scan may answer at once from a kept result or later, when its job ends, so the
        // callback is handed over whole.
        h.get = [](std::function<void(const Doctor::Result&)> callback, bool force) {
            DoctorScan::Get(std::move(callback), force);
        };
        // A button per item with a label, recording what it would open.
        h.action = [this](const DoctorItem& item) -> Btn* {
            // A null button tells the page to add none. Half an action, a label without an address
            // or the other way round, counts as no action.
            if (!item.ActionLabel || !item.ActionUri) return nullptr;
            // Copied, because the click comes long after this call and the item is just a
            // reference.
            const std::string uri = *item.ActionUri;
            return new Btn(QString::fromStdString(*item.ActionLabel), [this, uri] { actions_.push_back(uri); });
        };
        return h;
    }
    DoctorPage& Problems() {
        if (!doctor_) {
            // Building the page already asks for the scan; the tests count on a job being there
            // right after the first call.
            doctor_ = std::make_unique<DoctorPage>(Scan());
            doctor_->View()->resize(1000, 800);
        }
        return *doctor_;
    }
    DriversPage& DriverList() {
        if (!drivers_) {
            DriversHost h;
            h.scan = Scan();
            // Web addresses and shell targets are kept in separate lists, so a test can tell which
            // of the two ways a button took.
            h.openUrl = [this](const std::string& address) {
                urls_.push_back(address);
                return true;
            };
            h.open = [this](const std::string& target) { opened_.push_back(target); };
            drivers_ = std::make_unique<DriversPage>(std::move(h));
            drivers_->View()->resize(1000, 800);
        }
        return *drivers_;
    }
    std::size_t Scans() const { return runner_.jobs->size(); }
    // at() throws if that scan was not started, which gives a clear failure instead of a read past
    // the end.
    void Finish(std::size_t job, const kz::Doctor::Result& r) { runner_.jobs->at(job).done(r); }
    void Fail(std::size_t job) { runner_.jobs->at(job).fail(RunError{"IOException", "sin PowerShell", nullptr}); }

    static QStringList Texts(QWidget* root, const char* name) {
        QStringList out;
        for (TextBlock* t : root->findChildren<TextBlock*>(QString::fromLatin1(name))) out << t->text();
        return out;
    }
    // The finding rows' titles under `root`, in layout order.
    static QStringList RowTitles(QWidget* root) {
        QStringList out;
        // Rows are found by their object name, which both pages use for findings, so the same
        // helper reads either page. Driver rows have another name and do not appear.
        for (QWidget* row : root->findChildren<QWidget*>(QStringLiteral("finding"))) {
            const QList<TextBlock*> texts = row->findChildren<TextBlock*>();
            if (!texts.isEmpty()) out << texts.front()->text();
        }
        return out;
    }

    // Rules both the drivers' ages and how long a finished scan may be reused.
    ScopedManualClock clock_;
    FakeRunner runner_;
    DoctorScan::Runner previous_;
    std::vector<std::string> actions_, urls_, opened_;
    std::unique_ptr<DoctorPage> doctor_;
    std::unique_ptr<DriversPage> drivers_;
};

TEST_F(ScanPagesTest, TheProblemsPageSummarisesAndGroupsMostSeriousFirst) {
    Problems();
    EXPECT_EQ(Texts(Problems().Body(), "doctorWaiting").size(), 1);
    ASSERT_EQ(Scans(), 1u);
    Finish(0, FullResult());
    // Checked before the body is read: without a paint the checks below would be looking at the
    // waiting text.
    ASSERT_EQ(Problems().Painted(), 1);
    EXPECT_EQ(Texts(Problems().Body(), "doctorSummary"), QStringList{"1 problema importante"});
    // Looked up by object name as a plain widget; the cast is unchecked and relies on that name
    // belonging to a Border.
    auto* card = static_cast<Border*>(Problems().Body()->findChild<QWidget*>(QStringLiteral("doctorSummaryCard")));
    ASSERT_NE(card, nullptr);
    // A serious problem gives the card an accent outline; in good state it has the ordinary line
    // colour, as the next test checks.
    EXPECT_EQ(card->Stroke(), Th::WithAlpha(Th::Accent, 0.45));
    // The area captions, as the page writes them.
    EXPECT_EQ(Texts(Problems().Body(), "doctorArea"),
              (QStringList{"ESTABILIDAD", "DISPOSITIVOS", "CONTROLADORES", "PROGRAMAS"}));
    // "Pantallazo azul" is the one bad item and brings its area to the top, along with "Apagado
    // inesperado", which was last in the scan. The two other warnings keep the scan's order, and
    // the information item goes from first to last.
    EXPECT_EQ(RowTitles(Problems().Body()),
              (QStringList{"Pantallazo azul", "Apagado inesperado", "Un dispositivo con error",
                           "Driver de audio antiguo", "Antivirus de terceros"}));
    // Each item carries the button of its action.
    for (Btn* b : Problems().Body()->findChildren<Btn*>()) QTest::mouseClick(b, Qt::LeftButton);
    // Five items, but two of them carry no label or address and so have no button.
    EXPECT_EQ(actions_.size(), 3u);
}

TEST_F(ScanPagesTest, TwoWarningsAndOnlyInfoItems) {
    Problems();
    Finish(0, {{Item("A", "warn", "1"), Item("A", "warn", "2")}, {}});
    EXPECT_EQ(Texts(Problems().Body(), "doctorSummary"), QStringList{"2 avisos para revisar"});
    // The clock has not moved, so an ordinary request would get the first result again; the button
    // has to ask for a new scan.
    QTest::mouseClick(Problems().View()->findChild<Btn*>(QStringLiteral("doctorAgain")), Qt::LeftButton);
    ASSERT_EQ(Scans(), 2u);  // forced
    Finish(1, {{Item("A", "info", "Nada grave"), Item("B", "ok", "Todo bien")}, {}});
    EXPECT_EQ(Texts(Problems().Body(), "doctorSummary"), QStringList{"Tu PC está en buen estado"});
    auto* card = static_cast<Border*>(Problems().Body()->findChild<QWidget*>(QStringLiteral("doctorSummaryCard")));
    EXPECT_EQ(card->Stroke(), Th::Line);
    // Items that need no attention are still listed below the good summary.
    EXPECT_EQ(RowTitles(Problems().Body()), (QStringList{"Nada grave", "Todo bien"}));
}

TEST_F(ScanPagesTest, OneScanServesBothPagesAndAForcedReloadStartsANewOne) {
    Problems();
    DriverList();  // both waiting on the same scan
    ASSERT_EQ(Scans(), 1u);
    // Ending the single job must reach both callbacks.
    Finish(0, FullResult());
    EXPECT_EQ(Problems().Painted(), 1);
    EXPECT_EQ(DriverList().Painted(), 1);
    // Within ten minutes a page built again reuses the result.
    clock_->Advance(std::chrono::minutes(9));
    drivers_.reset();
    DriverList();
    EXPECT_EQ(Scans(), 1u);
    // Painted on being built, from the kept result: no job was added and none was ended.
    EXPECT_EQ(DriverList().Painted(), 1);
    QTest::mouseClick(DriverList().View()->findChild<Btn*>(QStringLiteral("driversAgain")), Qt::LeftButton);
    EXPECT_EQ(Scans(), 2u);
    // The list gives way to the waiting text. Job 1 is left pending, and TearDown has to cope with
    // that.
    EXPECT_EQ(Texts(DriverList().Body(), "driversWaiting").size(), 1);
}

TEST_F(ScanPagesTest, AFailedScanPaintsItsItem) {
    Problems();
    DriverList();
    // The failure reaches the pages as a result with an item of its own, so both paint and neither
    // is left waiting.
    Fail(0);
    EXPECT_EQ(RowTitles(Problems().Body()).front(), QStringLiteral("No se pudo completar el análisis"));
    // The drivers page lists no driver: the failure leaves it with the empty-list row.
    EXPECT_EQ(RowTitles(DriverList().Body()).back(), QStringLiteral("No se pudieron leer los controladores"));
}

TEST_F(ScanPagesTest, TheDriversPageListsDevicesAndDrivers) {
    DriverList();
    Finish(0, FullResult());
    // The device and driver problems first, in the scan's order; the one
    // that links here has no button.
    QWidget* body = DriverList().Body();
    // Of the five findings this page takes those about devices and drivers and leaves stability
    // and programs to the other page.
    EXPECT_EQ(RowTitles(body), (QStringList{"Un dispositivo con error", "Driver de audio antiguo"}));
    const QList<QWidget*> findings = body->findChildren<QWidget*>(QStringLiteral("finding"));
    // Its action is "korvane:drivers", this very page, so a button would lead nowhere; the
    // problems page does show it.
    EXPECT_TRUE(findings[0]->findChildren<Btn*>().isEmpty());
    EXPECT_EQ(findings[1]->findChildren<Btn*>().size(), 1);

    const QList<QWidget*> rows = body->findChildren<QWidget*>(QStringLiteral("driverRow"));
    ASSERT_EQ(rows.size(), 5);
    struct Expected {
        const char* name;
        const char* cls;
        const char* age;
        BtnKind button;
        const char* line;
    };
    // In the scan's order. The button is Primary for stale drivers, here 181 and 500 days, and
    // Ghost for the rest. At 180 days the age already has the warning colour but the button is
    // still Ghost, and so it is with no date.
    const Expected expected[] = {
        {"NVIDIA GeForce RTX 3070", "Gráficos", "1 meses", BtnKind::Ghost,
         "NVIDIA · versión 31.0.15.5222 · del 12/12/2023"},
        {"Intel(R) Wi-Fi 6 AX201", "Red", "6 meses", BtnKind::Ghost, "Intel · versión 31.0.15.5222 · del 05/07/2023"},
        {"Realtek High Definition Audio", "Audio", "6 meses", BtnKind::Primary,
         "Realtek · versión 31.0.15.5222 · del 04/07/2023"},
        {"Controlador USB", "USB", "1,4 años", BtnKind::Primary, "Microsoft · versión 31.0.15.5222 · del 19/08/2022"},
        {"Bluetooth genérico", "Bluetooth", "fecha desconocida", BtnKind::Ghost, "Microsoft · versión 31.0.15.5222"},
    };
    for (int i = 0; i < rows.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(Texts(rows[i], "driverName"), QStringList{e.name});
        EXPECT_EQ(Texts(rows[i], "driverLine"), QStringList{e.line});
        // Class and age are named boxes with the text inside, hence the second search; name and
        // line are text blocks that carry the name themselves.
        EXPECT_EQ(rows[i]->findChild<QWidget*>("driverClass")->findChild<TextBlock*>()->text(), e.cls);
        EXPECT_EQ(rows[i]->findChild<QWidget*>("driverAge")->findChild<TextBlock*>()->text(), e.age);
        Btn* update = rows[i]->findChild<Btn*>(QStringLiteral("driverUpdate"));
        // Even a recent driver or one without a date has its update button; what changes is the
        // emphasis.
        ASSERT_NE(update, nullptr);
        EXPECT_EQ(update->Kind(), e.button) << e.name;
    }
    // Each update button opens the vendor page of its driver through the safe opener.
    for (QWidget* row : rows) QTest::mouseClick(row->findChild<Btn*>(QStringLiteral("driverUpdate")), Qt::LeftButton);
    ASSERT_EQ(urls_.size(), 5u);
    const kz::Doctor::Result full = FullResult();
    // The expected addresses are asked of the same rule the program has, so the test checks that a
    // row opens the page of its own driver and does not fix the addresses.
    for (std::size_t i = 0; i < urls_.size(); ++i) EXPECT_EQ(urls_[i], kz::Doctor::VendorUrl(full.Drivers[i]));

    // The fixed targets go to the shell; the assistants' pages to the safe opener.
    QTest::mouseClick(testing::ButtonIn(DriverList().View(), QStringLiteral("Buscar en Windows Update")),
                      Qt::LeftButton);
    QTest::mouseClick(testing::ButtonIn(DriverList().View(), QStringLiteral("Administrador de dispositivos")),
                      Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{"ms-settings:windowsupdate-optionalupdates", "devmgmt.msc"}));
    // Emptied so that the comparison below sees just the assistants' addresses and not the five
    // from the rows.
    urls_.clear();
    for (Btn* b : DriverList().View()->findChildren<Btn*>(QStringLiteral("driversAssistant")))
        QTest::mouseClick(b, Qt::LeftButton);
    std::vector<std::string> assistants;
    for (const auto& [label, address] : DriversRules::Assistants()) assistants.push_back(address);
    EXPECT_EQ(urls_, assistants);
}

TEST_F(ScanPagesTest, AnEmptyDriverListSaysSo) {
    DriverList();
    // The stability problem belongs to the other page, so the empty-list row must stand alone
    // here.
    Finish(0, {{Item("Estabilidad", "bad", "Pantallazo azul")}, {}});
    EXPECT_EQ(RowTitles(DriverList().Body()), QStringList{"No se pudieron leer los controladores"});
}

TEST_F(ScanPagesTest, Pictures) {
    Th::ReduceMotion = true;
    Problems();
    DriverList();
    // Taken before the job is ended, while both pages show their waiting state.
    EXPECT_TRUE(testing::SavePagePicture(Problems().View(), QStringLiteral("doctor-loading")));
    EXPECT_TRUE(testing::SavePagePicture(DriverList().View(), QStringLiteral("drivers-loading")));
    Finish(0, FullResult());
    EXPECT_TRUE(testing::SavePagePicture(Problems().View(), QStringLiteral("doctor-full")));
    EXPECT_TRUE(testing::SavePagePicture(DriverList().View(), QStringLiteral("drivers-full")));
    // The kept result is still fresh, so the reload has to be forced. Job 0 is over: this load
    // starts job 1, which is ended below, and the next round ends job 2.
    DriverList().Load(true);
    Problems().Load(true);
    Finish(1, {{Item("Programas", "info", "Nada que revisar")}, {}});
    EXPECT_TRUE(testing::SavePagePicture(Problems().View(), QStringLiteral("doctor-empty")));
    EXPECT_TRUE(testing::SavePagePicture(DriverList().View(), QStringLiteral("drivers-empty")));
    DriverList().Load(true);
    Problems().Load(true);
    Fail(2);
    EXPECT_TRUE(testing::SavePagePicture(Problems().View(), QStringLiteral("doctor-error")));
    EXPECT_TRUE(testing::SavePagePicture(DriverList().View(), QStringLiteral("drivers-error")));
}

// ---- In the program's own window: an in-app link navigates.

class DoctorWindow : public testing::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        // The fake runner goes in before a test calls Open(), so a page shown in the window gets a
        // job the test controls and not a scan of this machine.
        DoctorScan::ForgetForTests();
        previous_ = DoctorScan::SetRunnerForTests(runner_.Runner());
    }
    void TearDown() override {
        // The window closes with the fake runner still installed; the earlier one comes back when
        // no page is left to use it.
        RealWindow::TearDown();
        DoctorScan::SetRunnerForTests(previous_);
        DoctorScan::ForgetForTests();
    }
    FakeRunner runner_;
    DoctorScan::Runner previous_;
};

TEST_F(DoctorWindow, AKorvaneLinkNavigates) {
    Open();
    auto* page = Show<DoctorPage>("doctor");
    ASSERT_NE(page, nullptr);
    // Showing the page is enough to start the scan.
    ASSERT_EQ(runner_.jobs->size(), 1u);
    runner_.jobs->at(0).done(FullResult());
    // Rows added to a shown page are shown once control is back in the event loop.
    Btn* link = nullptr;
    // The condition assigns as it tests: when the wait succeeds, link already points at the button
    // found.
    ASSERT_TRUE(
        WaitUntil([&] { return (link = testing::ButtonIn(page->Body(), QStringLiteral("Ver controladores"))); }));
    testing::Click(link);
    EXPECT_EQ(window_->Current->Key(), QStringLiteral("drivers"));
    // The drivers page was served by the same scan.
    auto* drivers = dynamic_cast<DriversPage*>(window_->Current);
    ASSERT_NE(drivers, nullptr);
    // Painted once without a second job being ended, so the result came from the scan the problems
    // page had asked for.
    EXPECT_EQ(drivers->Painted(), 1);
    EXPECT_EQ(runner_.jobs->size(), 1u);
}

}  // namespace
}  // namespace kz::ui
