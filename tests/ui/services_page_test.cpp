// The services page over a fake service manager: the filter and its limit,
// searching without accents, protected services, the start-type choice and
// its toasts, restoring the original, and that painting never changes a
// service (nor does a wheel passing over a choice).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QWheelEvent>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/main_window_rules.h"
#include "ui/pages/tools/services_page.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// The defaults make a stopped, manual, unprotected service. The parameters come in another order
// than the struct's fields: status is last here but third there. The description stays empty, yet
// SysMain and Fax still count as described in these tests, because the page goes by its own table
// of names and not by this field.
ServiceInfo Service(const char* name, const char* display, const char* start = "manual", bool isProtected = false,
                    const char* status = "stopped") {
    return ServiceInfo{name, display, status, start, "", isProtected};
}

// What the fakes saw and answer, shared with their workers.
struct Fakes {
    // Each fake worker function holds this while it touches the fields. The tests fill the fields
    // before the page starts its work and read the results after waiting for that work to end.
    std::mutex mutex;
    std::vector<ServiceInfo> services;
    // Service name to the start type it had before its first change, as the real manager's list of
    // changes would give it. An entry here is what makes the page offer "Original".
    std::map<std::string, std::string> changed;
    int lists = 0;
    // Counts reads of the changed map, which the painting test uses as proof that the page really
    // was painted again and again.
    int changedReads = 0;
    std::vector<std::string> changes;  // "name mode"
    std::vector<std::string> restores;
    // While true, changeStart and restore answer false, as when Windows denies the change. The
    // attempt is still recorded.
    bool refuse = false;
};

// The page is built on the first call of Page(), so a test sets up fakes_ and elevated_ first and
// then calls Shown() to build the view and wait for the list.
class ServicesPageTest : public testing::ThemeTest {
protected:
    // The page must go first: toasts_ and gates_ are declared after page_ and so are destroyed
    // before it, while the page's host callbacks write to both. Resetting it here also means no
    // widget of it outlives the base class's own teardown.
    void TearDown() override {
        page_.reset();
        ThemeTest::TearDown();
    }

    ServicesPage& Page() {
        if (page_) return *page_;
        ServicesHost host;
        host.toast = [this](const QString& message, const QString& kind) {
            toasts_.push_back(kind + QStringLiteral(": ") + message);
        };
        // Stands in for the administrator gate: it notes the reason each time, and runs the action
        // at once, on the same thread, only when elevated_ is true.
        host.requireAdmin = [this](const QString& reason, std::function<void()> action) {
            gates_.push_back(reason);
            if (elevated_) action();
        };
        // The work functions capture this shared pointer by value instead of the fixture, so the
        // fakes stay alive for as long as a worker still holds one of them.
        auto f = fakes_;
        host.work.list = [f] {
            std::lock_guard lock(f->mutex);
            ++f->lists;
            return f->services;
        };
        host.work.changeStart = [f](const ServiceInfo& s, const std::string& mode) {
            std::lock_guard lock(f->mutex);
            f->changes.push_back(s.Name + " " + mode);
            // emplace leaves an existing entry alone, so the first start type is kept. Going from
            // disabled to automatic and then to manual still remembers "disabled" as the original.
            if (!f->refuse) f->changed.emplace(s.Name, s.StartType);
            return !f->refuse;
        };
        host.work.restore = [f](const std::string& name) {
            std::lock_guard lock(f->mutex);
            f->restores.push_back(name);
            f->changed.erase(name);
            return !f->refuse;
        };
        host.work.changed = [f] {
            std::lock_guard lock(f->mutex);
            ++f->changedReads;
            return f->changed;
        };
        page_ = std::make_unique<ServicesPage>(std::move(host));
        return *page_;
    }
    // Asking for the view sets the first read going, and the wait ends when it has been counted.
    // An ASSERT that fails in here leaves only this helper, not the test that called it.
    void Shown() {
        Page().View();
        ASSERT_TRUE(WaitUntil([&] { return page_->Loaded() >= 1; }));
    }
    // Reads the names back from the object names of the cards now in the list, so it reflects what
    // is painted and not what the filter returned.
    QStringList ShownNames() {
        QStringList names;
        for (QWidget* card : Page().List()->findChildren<QWidget*>()) {
            const QString name = card->objectName();
            // The prefix "service:" has eight characters, so "service:Fax" gives "Fax".
            if (name.startsWith(QStringLiteral("service:"))) names << name.mid(8);
        }
        return names;
    }
    QWidget* CardOf(const QString& name) {
        return Page().List()->findChild<QWidget*>(QStringLiteral("service:") + name);
    }
    // Look the choice up again after anything that paints the list, as painting replaces the cards
    // and their combo boxes.
    QComboBox* ChoiceOf(const QString& name) {
        return Page().List()->findChild<QComboBox*>(QStringLiteral("start:") + name);
    }

    std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
    std::unique_ptr<ServicesPage> page_;
    bool elevated_ = true;
    QStringList toasts_;
    QStringList gates_;
};

TEST_F(ServicesPageTest, CommonOnlyWithAnEmptySearchListsTheDescribedAndTheChangedAndAnyTextSearchesAll) {
    const std::vector<ServiceInfo> rows{Service("AarSvc", "Agent Activation Runtime"),
                                        Service("sysmain", "SysMain", "automatic"),
                                        Service("XblGameSave", "Partida guardada en Xbox Live"), Service("Fax", "Fax"),
                                        Service("wuauserv", "Windows Update")};
    // The key is in lower case while the row is named "XblGameSave", which makes row 2 depend on
    // the comparison ignoring case.
    const std::map<std::string, std::string> changed{{"xblgamesave", "manual"}};
    using Shown = std::vector<std::size_t>;
    // Names compared ignoring case, the table's described services ("SysMain", "Fax") and the changed one.
    EXPECT_EQ(ServicesPage::Filter(rows, QString(), true, changed), (Shown{1, 2, 3}));
    // With the switch off and no text, every row is kept in the order it came, which is what the
    // indexes 0 to 4 say.
    EXPECT_EQ(ServicesPage::Filter(rows, QString(), false, changed), (Shown{0, 1, 2, 3, 4}));
    // Any text searches every service, whatever the switch says; name and display both count.
    EXPECT_EQ(ServicesPage::Filter(rows, QStringLiteral("update"), true, changed), (Shown{4}));
    // "aar" is found in the name "AarSvc", while "update" above is found only in the display name
    // "Windows Update".
    EXPECT_EQ(ServicesPage::Filter(rows, QStringLiteral("aar"), true, {}), (Shown{0}));
    EXPECT_EQ(ServicesPage::Filter(rows, QStringLiteral("nada"), false, {}), Shown{});

    // Only "automatic" is spelled differently as a mode, "auto"; the other two start types pass
    // through unchanged.
    EXPECT_EQ(ServicesPage::ModeOf(QStringLiteral("automatic")), "auto");
    EXPECT_EQ(ServicesPage::ModeOf(QStringLiteral("manual")), "manual");
    EXPECT_EQ(ServicesPage::ModeOf(QStringLiteral("disabled")), "disabled");
    // ChangedText takes the mode and not the start type, and names the service by its display
    // name.
    EXPECT_EQ(ServicesPage::ChangedText(rows[2], "auto"), QStringLiteral("Partida guardada en Xbox Live: automático."));
    EXPECT_EQ(ServicesPage::ChangedText(rows[2], "disabled"),
              QStringLiteral("Partida guardada en Xbox Live: deshabilitado."));
}

TEST_F(ServicesPageTest, ASearchWithoutAccentsFindsANameWithThemAndTheSwitchShowsEverything) {
    fakes_->services = {Service("lfsvc", "Servicio de geolocalización"), Service("SysMain", "SysMain"),
                        Service("Audiosrv", "Audio de Windows")};
    Shown();
    // The switch is on at first and the search is empty, so only SysMain, which the table
    // describes, is listed.
    EXPECT_EQ(ShownNames(), QStringList{QStringLiteral("SysMain")});
    // Upper case and without the accent, against "geolocalización": case and accents must both be
    // dropped before comparing.
    Page().SearchBox()->setText(QStringLiteral("GEOLOCALIZACION"));
    EXPECT_EQ(ShownNames(), QStringList{QStringLiteral("lfsvc")});
    Page().SearchBox()->clear();
    Click(Page().CommonSwitch());
    EXPECT_FALSE(Page().CommonOnly());
    EXPECT_EQ(ShownNames(), (QStringList{"lfsvc", "SysMain", "Audiosrv"}));
}

TEST_F(ServicesPageTest, MoreThanAHundredAndFiftyMatchesShowTheFirstHundredAndFifty) {
    for (int i = 0; i < 160; ++i) {
        // Starting at 1000 gives all 160 names the same length, Svc1000 to Svc1159, so the
        // expected ends are easy to work out.
        const std::string name = "Svc" + std::to_string(1000 + i);
        fakes_->services.push_back(ServiceInfo{name, "Servicio " + name, "stopped", "manual", "", false});
    }
    Shown();
    Page().SearchBox()->setText(QStringLiteral("svc"));
    const QStringList names = ShownNames();
    ASSERT_EQ(names.size(), 150);
    EXPECT_EQ(names.front(), QStringLiteral("Svc1000"));
    // The 150th name is 1000 + 149; the last ten matches are left out.
    EXPECT_EQ(names.back(), QStringLiteral("Svc1149"));
}

TEST_F(ServicesPageTest, AProtectedServiceShowsItsBadgeAndCannotBeChanged) {
    fakes_->services = {Service("RpcSs", "Llamada a procedimiento remoto (RPC)", "automatic", true, "running"),
                        Service("SysMain", "SysMain", "automatic", false, "running")};
    Shown();
    // Turns common-only off, so both cards are listed whether or not the table describes them.
    Click(Page().CommonSwitch());
    ASSERT_EQ(ShownNames().size(), 2);
    EXPECT_NE(CardOf(QStringLiteral("RpcSs"))->findChild<QWidget*>(QStringLiteral("serviceProtected")), nullptr);
    EXPECT_EQ(CardOf(QStringLiteral("SysMain"))->findChild<QWidget*>(QStringLiteral("serviceProtected")), nullptr);
    EXPECT_FALSE(ChoiceOf(QStringLiteral("RpcSs"))->isEnabled());
    EXPECT_TRUE(ChoiceOf(QStringLiteral("SysMain"))->isEnabled());
    QStringList badges;
    // The badge texts are gathered in one list because the card holds several text blocks and
    // their order does not matter here.
    for (TextBlock* t : CardOf(QStringLiteral("RpcSs"))->findChildren<TextBlock*>()) badges << t->text();
    EXPECT_TRUE(badges.contains(QStringLiteral("Protegido")));
    // The status "running" is shown as a translated label, which is why the row above was given
    // that status.
    EXPECT_TRUE(badges.contains(QStringLiteral("En ejecución")));
}

TEST_F(ServicesPageTest, ChoosingAutomaticSendsAutoAndToastsTheLowerCaseLabel) {
    fakes_->services = {Service("SysMain", "SysMain", "disabled")};
    Shown();
    QComboBox* choice = ChoiceOf(QStringLiteral("SysMain"));
    ASSERT_EQ(U::ComboKey(choice), QStringLiteral("disabled"));
    // Index 0 is automatic. The service starts as disabled, so this is a real change and the page
    // hears of it.
    choice->setCurrentIndex(0);
    // Checked before any waiting: the gate is asked during the pick itself, and only the change
    // runs on a worker.
    EXPECT_EQ(gates_, QStringList{QStringLiteral("Cambiar un servicio")});
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.isEmpty(); }));
    EXPECT_EQ(fakes_->changes, std::vector<std::string>{"SysMain auto"});
    EXPECT_EQ(toasts_, QStringList{QStringLiteral("ok: SysMain: automático.")});
    // The list is not painted again: "Original" comes with the next paint.
    EXPECT_EQ(ButtonIn(Page().List(), QStringLiteral("Original")), nullptr);
    // The fake recorded "disabled" as the original when it accepted the change, so this paint
    // finds an entry and adds the button.
    Page().Paint();
    EXPECT_NE(ButtonIn(Page().List(), QStringLiteral("Original")), nullptr);

    // A refusal keeps the new choice and says so.
    fakes_->refuse = true;
    // Looked up again because Paint() has replaced the card. Index 1 is manual, again different
    // from the automatic now shown.
    ChoiceOf(QStringLiteral("SysMain"))->setCurrentIndex(1);
    ASSERT_TRUE(WaitUntil([&] { return toasts_.size() == 2; }));
    EXPECT_EQ(toasts_.back(), QStringLiteral("bad: Windows no permitió el cambio."));
    // The combo box is not put back after a refusal, so it then shows what was picked and not what
    // the service has.
    EXPECT_EQ(U::ComboKey(ChoiceOf(QStringLiteral("SysMain"))), QStringLiteral("manual"));
}

TEST_F(ServicesPageTest, UnelevatedAChoiceOnlyAsksForTheGate) {
    elevated_ = false;
    fakes_->services = {Service("SysMain", "SysMain", "automatic")};
    Shown();
    ChoiceOf(QStringLiteral("SysMain"))->setCurrentIndex(2);
    EXPECT_EQ(gates_, QStringList{QStringLiteral("Cambiar un servicio")});
    // The action was never run, so no work was started and there is nothing to wait for before the
    // checks below.
    EXPECT_EQ(Page().Pending(), 0);
    EXPECT_TRUE(fakes_->changes.empty());
    // The pick stays visible even though nothing was sent; the page does not turn the combo box
    // back.
    EXPECT_EQ(U::ComboKey(ChoiceOf(QStringLiteral("SysMain"))), QStringLiteral("disabled"));
}

TEST_F(ServicesPageTest, OriginalRestoresThenReadsTheListAgain) {
    fakes_->services = {Service("DiagTrack", "Experiencias del usuario y telemetría asociadas", "disabled")};
    // Sets the scene of an earlier change: the service is disabled now and was automatic before.
    fakes_->changed = {{"DiagTrack", "automatic"}};
    Shown();
    EXPECT_EQ(fakes_->lists, 1);
    // The fake restore only drops the remembered entry and leaves the services alone. The list
    // must therefore hold the restored start type before the click, for the second read to find
    // it.
    fakes_->services[0].StartType = "automatic";
    Click(ButtonIn(Page().List(), QStringLiteral("Original")));
    EXPECT_EQ(gates_, QStringList{QStringLiteral("Restaurar servicio")});
    // Waits for the second read and not just for the toast, since the checks on the painted list
    // need the new rows.
    ASSERT_TRUE(WaitUntil([&] { return page_->Loaded() == 2; }));
    EXPECT_EQ(fakes_->restores, std::vector<std::string>{"DiagTrack"});
    EXPECT_EQ(toasts_, QStringList{QStringLiteral("ok: Servicio restaurado.")});
    EXPECT_EQ(fakes_->lists, 2);
    // Painted from the new list: the original start type, no "Original" any more.
    EXPECT_EQ(U::ComboKey(ChoiceOf(QStringLiteral("DiagTrack"))), QStringLiteral("automatic"));
    EXPECT_EQ(ButtonIn(Page().List(), QStringLiteral("Original")), nullptr);
}

TEST_F(ServicesPageTest, PaintingAndScrollingPastAChoiceChangeNothing) {
    fakes_->services = {Service("SysMain", "SysMain", "automatic"), Service("Fax", "Fax", "manual"),
                        Service("WSearch", "Windows Search", "boot")};
    // The view itself is the scroll area. It is shown at a small size so that a wheel event over a
    // choice happens as it would in use.
    auto* scroll = qobject_cast<QScrollArea*>(Page().View());
    ASSERT_NE(scroll, nullptr);
    scroll->resize(900, 300);
    scroll->show();
    ASSERT_TRUE(WaitUntil([&] { return page_->Loaded() >= 1; }));
    // Three clicks take the switch from on to off, on and off again, so it ends off and all three
    // services are listed. The text goes from empty to "s" and back to empty.
    for (int i = 0; i < 3; ++i) {
        Click(Page().CommonSwitch());
        Page().SearchBox()->setText(i % 2 ? QStringLiteral("s") : QString());
        Page().Paint();
    }
    Page().SearchBox()->clear();
    // A start type the choice lacks shows its first item, without a pick.
    EXPECT_EQ(U::ComboKey(ChoiceOf(QStringLiteral("WSearch"))), QStringLiteral("automatic"));

    QComboBox* choice = ChoiceOf(QStringLiteral("SysMain"));
    // The rule under test is about a choice without focus, so the test stops here if it already
    // has it.
    ASSERT_FALSE(choice->hasFocus());
    const QPointF at(choice->width() / 2.0, choice->height() / 2.0);
    // An angle of -120 is one notch down, which would normally move a plain QComboBox to its next
    // item, here from automatic to manual.
    QWheelEvent wheel(at, choice->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(choice, &wheel);
    EXPECT_EQ(U::ComboKey(choice), QStringLiteral("automatic"));

    EXPECT_TRUE(fakes_->changes.empty());
    EXPECT_TRUE(gates_.isEmpty());
    EXPECT_TRUE(toasts_.isEmpty());
    // One paint after the first read, then two in each of the three rounds, from the switch and
    // from Paint(): 1 + 3 * 2 = 7. Changes of the text can add more.
    EXPECT_GE(fakes_->changedReads, 7);
    scroll->hide();
}

TEST_F(ServicesPageTest, StatePictures) {
    {
        // Holding the lock keeps the fake list from answering, so the page stays in its loading
        // state while the picture is taken. The block must end before the wait below, or the read
        // could never finish.
        std::unique_lock lock(fakes_->mutex);
        EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("services-loading")));
    }
    // The fakes hold no services yet, and a read that gives an empty list is what the page shows
    // as its error state.
    ASSERT_TRUE(WaitUntil([&] { return page_->Loaded() == 1; }));
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("services-error")));
    // A new page for each state: Page() builds another one next time, and its count of reads
    // starts over, so Shown() waits for the new read.
    page_.reset();

    // A service that is neither in the table nor changed is filtered out while common-only is on.
    // The read gives a row and yet nothing is listed, unlike the error state, where no rows came
    // at all.
    fakes_->services = {Service("Audiosrv", "Audio de Windows", "automatic", false, "running")};
    Shown();
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("services-empty")));
    page_.reset();

    fakes_->services = {
        ServiceInfo{"DiagTrack", "Experiencias del usuario y telemetría asociadas", "running", "automatic",
                    "Telemetría de Windows (Experiencias del usuario conectado). No afecta al funcionamiento.", false},
        ServiceInfo{"Fax", "Fax", "stopped", "manual", "Envío de fax.", false},
        ServiceInfo{"RpcSs", "Llamada a procedimiento remoto (RPC)", "running", "automatic", "", true},
        ServiceInfo{"Spooler", "Cola de impresión", "running", "automatic",
                    "Cola de impresión. Necesario solo si imprimes.", false},
        ServiceInfo{"SysMain", "SysMain", "stopped", "disabled",
                    "Precarga programas en memoria. En SSD con 16 GB o más su efecto es pequeño; en HDD ayuda.",
                    false}};
    // Changed services are listed under common-only too, so RpcSs gets a card whether or not the
    // table describes it, and the picture includes a protected service that has an original.
    fakes_->changed = {{"SysMain", "automatic"}, {"RpcSs", "automatic"}};
    Shown();
    EXPECT_TRUE(testing::SavePagePicture(Page().View(), QStringLiteral("services-full")));
}

}  // namespace
}  // namespace kz::ui
