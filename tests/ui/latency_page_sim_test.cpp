// The latency page inside the program's own window on a fresh simulated
// machine, driven through its controls: the timer measurement and the hold
// switch, the boot values, the PCI devices and their four actions through the
// gate, the priority rules, and the links to the tweaks page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>

#include <string>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/msi_irq.h"
#include "core/engine/timer_resolution.h"
#include "core/games/priority_rules.h"
#include "core/platform/culture.h"
#include "core/platform/registry.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/page_registry.h"
#include "ui/pages/optimization/latency_page.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::SavePagePicture;
using testing::WaitUntil;

// The tests find a device's row by this display name, so it has to equal the name the simulated
// machine gives the device whose key stands below.
const QString kGpu = QStringLiteral("NVIDIA GeForce RTX 4070");
const QString kAudio = QStringLiteral("NVIDIA High Definition Audio");
// Instance key below HKEY_LOCAL_MACHINE, without a closing backslash because the suffixes below
// start with one. The tests join the two to reach a device's interrupt values.
const std::string kGpuKey =
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_10DE&DEV_2786&SUBSYS_51011462&REV_A1\\4&2a7c4e1b&0&0008";
const std::string kAudioKey =
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_10DE&DEV_22BC&SUBSYS_51011462&REV_A1\\4&2a7c4e1b&0&0108";
// Suffix for a device key. DevicePriority and AssignmentSetOverride are read under this one,
// MSISupported under the next.
const std::string kAffinityPolicy = "\\Device Parameters\\Interrupt Management\\Affinity Policy";
const std::string kMsiProperties = "\\Device Parameters\\Interrupt Management\\MessageSignaledInterruptProperties";

// An empty result is how the tests recognise a value that is not set, which they keep apart from a
// value that is set to 0.
std::optional<RegValue> Registry(const std::string& key, const char* name) {
    return Reg::Get(Hive::LocalMachine, key, name);
}

// A value of another kind gives the same empty result as a missing one, so a comparison with an
// expected number fails in both cases instead of throwing.
std::optional<std::int64_t> Dword(const std::string& key, const char* name) {
    const auto value = Registry(key, name);
    // The kind is checked before std::get, which throws when the variant holds another
    // alternative.
    if (!value || !std::holds_alternative<std::int64_t>(*value)) return std::nullopt;
    return std::get<std::int64_t>(*value);
}

// Collects the text of the blocks at any depth below the root, in the order findChildren gives
// them; an empty name takes them all. A null root gives an empty list, so a missing panel shows up
// as a failed comparison and not as a crash.
QStringList Texts(QWidget* root, const QString& name = {}) {
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>())
        if (name.isEmpty() || t->objectName() == name) out << t->text();
    return out;
}

// Fixture for the tests that drive the page. Work runs on the global thread pool and comes back
// through the event loop, so the helpers poll the page's counters with WaitUntil instead of
// sleeping for a fixed time. Widgets are found by object name, and a null result means that the
// widget is not there.
class LatencyPageSim : public testing::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        // The expected texts are Spanish and use a decimal comma. The culture is set here, before
        // a test opens the window, so that the page is built with it.
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    // The order matters: first the pool drains, then the test overrides go, and the base fixture
    // comes last. A worker still running would otherwise meet changed calls or a machine that is
    // gone.
    void TearDown() override {
        // No reading or action may outlive the machine it reads.
        EXPECT_TRUE(WaitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        // Clears the refusing timer calls that the hold switch test installs, so that the next
        // test in the same process does not inherit them.
        TimerResolution::SetCallsForTests(nullptr);
        Culture::SetCurrentForTests(std::nullopt);
        RealWindow::TearDown();
    }

    // The page shown with its four readings painted.
    LatencyPage* OpenPage() {
        Open();
        auto* page = Show<LatencyPage>("latency");
        // A fatal gtest assertion needs a function that returns void, so a failed opening is
        // handed back as null and the caller asserts on it.
        if (!page) return nullptr;
        EXPECT_TRUE(Painted(page));
        return page;
    }
    // Good for the first paint after opening. The counters stay above zero from then on, so a
    // later reload has to be awaited by comparing with a count saved before it was started.
    static bool Painted(LatencyPage* page) {
        return WaitUntil([page] {
            return page->TimerPainted() > 0 && page->BcdPainted() > 0 && page->MsiPainted() > 0 &&
                   page->RulesPainted() > 0 && !page->Measuring();
        });
    }
    // Waits until the page has handled every action it sent to a worker and
    // the reloads those started.
    static bool Idle(LatencyPage* page) {
        // Both conditions are needed. A worker may have finished while the page has not yet
        // handled its result, and a handled action may have started a reload that still runs on
        // the pool.
        return WaitUntil(
            [page] { return page->ActionsPending() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; });
    }
    // Looks through every toast in Seen(), not just the latest, and wants both text and kind to
    // match exactly. A message expected twice in one test could therefore be satisfied by its
    // first showing.
    bool Toasted(const QString& message, const QString& kind) const {
        return WaitUntil([&] {
            for (const auto& t : Seen())
                if (t.message == message && t.kind == kind) return true;
            return false;
        });
    }
    static QComboBox* Combo(QWidget* root, const char* name) {
        return root ? root->findChild<QComboBox*>(QString::fromLatin1(name)) : nullptr;
    }
    // The row is looked up again on each call, so the result belongs to the list as it is now and
    // not to the one before a reload.
    static Switch* MsiSwitch(LatencyPage* page, const QString& device) {
        QWidget* row = page->DeviceRow(device);
        return row ? row->findChild<Switch*>(QStringLiteral("msiSwitch")) : nullptr;
    }
    // Null is a meaningful answer here: a listed device without this button has no change to
    // restore. The tests use it in that sense after a restore.
    static Btn* RestoreButton(LatencyPage* page, const QString& device) {
        QWidget* row = page->DeviceRow(device);
        return row ? row->findChild<Btn*>(QStringLiteral("msiRestore")) : nullptr;
    }
    static std::vector<QWidget*> RuleRows(LatencyPage* page) {
        std::vector<QWidget*> rows;
        // findChildren searches at any depth, so the parent test keeps just the rows that sit
        // directly in the panel.
        for (QWidget* w : page->RulesPanel()->findChildren<QWidget*>(QStringLiteral("ruleRow")))
            if (w->parent() == page->RulesPanel()) rows.push_back(w);
        return rows;
    }
};

// Covers the measurement from its automatic start to a second one begun by hand.
// MeasurementsStarted counts the starts and TimerPainted the results shown, which lets the test
// tell an ignored request from one that is merely slow.
TEST_F(LatencyPageSim, BuildingTheViewStartsTheFourReadingsAndASecondPressStartsNoMeasurement) {
    Open();
    auto* page = Show<LatencyPage>("latency");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Title(), "Latencia");
    EXPECT_EQ(page->IconName(), "timer");
    // The measurement the view started is still running: its result can only
    // come back through the event loop.
    EXPECT_TRUE(page->Measuring());
    EXPECT_EQ(page->MeasurementsStarted(), 1);
    EXPECT_FALSE(page->MeasureButton()->isEnabled());
    // No object name is given, so this covers all the text in the panel: while measuring, the
    // waiting line stands there alone, without tiles.
    EXPECT_EQ(Texts(page->TimerPanel()), QStringList{"Midiendo Sleep(1) 300 veces…"});
    // Two attempts to start again: a click on the disabled button, then a direct call. The direct
    // call does not pass through the button, so the method itself has to turn down a second run.
    Click(page->MeasureButton());
    page->MeasureTimer();
    EXPECT_EQ(page->MeasurementsStarted(), 1);

    ASSERT_TRUE(Painted(page));
    EXPECT_TRUE(page->MeasureButton()->isEnabled());
    // The tiles come in the order current resolution, plain average, held average and gain. A gain
    // ending in × also shows that something was measured, since averages of zero give a dash
    // there.
    const QStringList values = Texts(page->TimerPanel(), "latencyTileValue");
    ASSERT_EQ(values.size(), 4);
    EXPECT_TRUE(values[0].endsWith(" ms")) << values[0].toStdString();
    EXPECT_TRUE(values[3].endsWith("×")) << values[3].toStdString();
    for (TextBlock* value : page->TimerPanel()->findChildren<TextBlock*>("latencyTileValue"))
        EXPECT_EQ(value->font(), Th::Font(Th::Display, 22, QFont::Bold));
    // No hold under this name may remain after the measurement, or the timer would stay at the
    // finer resolution with nobody asking for it.
    EXPECT_FALSE(TimerResolution::Held("sleeptest"));

    Click(page->MeasureButton());
    EXPECT_EQ(page->MeasurementsStarted(), 2);
    EXPECT_FALSE(page->MeasureButton()->isEnabled());
    // Waits for the exact count, 2, because the counter was already above zero from the first
    // measurement.
    ASSERT_TRUE(WaitUntil([page] { return page->TimerPainted() == 2; }));
    EXPECT_TRUE(page->MeasureButton()->isEnabled());
}

// Enters through the window's named action and not through Show, so it checks that the action name
// leads to this page. The cast gives null if another page is current.
TEST_F(LatencyPageSim, TheQuickFixesLatencyActionReachesThePage) {
    Open();
    window_->RunAction(QStringLiteral("latency"));
    auto* page = dynamic_cast<LatencyPage*>(window_->Current);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Painted(page));
}

// The boot values are read three times: on opening, then twice with "Leer" after the machine was
// changed. Each reading adds one to BcdPainted, hence the waits for 2 and 3.
TEST_F(LatencyPageSim, BootValuesWithTheirColoursAndTheNotElevatedParagraph) {
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    QStringList values = Texts(page->BootPanel(), "bootValue");
    ASSERT_EQ(values.size(), 5);
    EXPECT_EQ(values[0], "predeterminado");
    // Looks the block up at each use instead of keeping a pointer, because a new reading may
    // replace the blocks in the panel.
    auto firstValue = [page] { return page->BootPanel()->findChildren<TextBlock*>("bootValue").value(0); };
    // A value left at its default is not marked as good, so it keeps the ordinary text colour.
    EXPECT_EQ(firstValue()->Color(), Th::Text);
    SavePagePicture(page->View(), QStringLiteral("latency-full"));

    // A Spanish bcdedit shows the yes of "Yes" as "Sí": still the good value.
    machine_.Set("/bcd/{current}/disabledynamictick", "Yes");
    Click(ButtonIn(page->View(), QStringLiteral("Leer")));
    ASSERT_TRUE(WaitUntil([page] { return page->BcdPainted() == 2; }));
    EXPECT_EQ(firstValue()->text(), "Sí");
    EXPECT_EQ(firstValue()->Color(), Th::Good);

    machine_.Set("/system/is_admin", false);
    Click(ButtonIn(page->View(), QStringLiteral("Leer")));
    ASSERT_TRUE(WaitUntil([page] { return page->BcdPainted() == 3; }));
    // The single paragraph takes the place of all five rows; no value from the previous reading
    // may stay on screen.
    EXPECT_EQ(Texts(page->BootPanel()), QStringList{"bcdedit solo se puede leer como administrador."});
    SavePagePicture(page->View(), QStringLiteral("latency-not-admin"));
}

TEST_F(LatencyPageSim, DevicesPreselectTheirValuesOrTheFirstChoice) {
    // The GPU has neither value; the audio device a priority of 2 and a mask of 3.
    machine_.Set("/system/logical_processors", 8);
    // Neither value matches a choice: 2 is not among the priority keys, and mask 3 has bits 0 and
    // 1 set, so it names two processors where a choice names one. Both are written before the page
    // opens, since opening it loads the devices.
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, kAudioKey + kAffinityPolicy, "DevicePriority", RegKind::Dword, 2));
    ASSERT_TRUE(
        Reg::SetBinary(Hive::LocalMachine, kAudioKey + kAffinityPolicy, "AssignmentSetOverride", RegBytes{3, 0, 0, 0}));
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    for (const QString& device : {kGpu, kAudio}) {
        QWidget* row = page->DeviceRow(device);
        ASSERT_NE(row, nullptr) << device.toStdString();
        EXPECT_EQ(Combo(row, "msiPriority")->currentText(), "Prioridad normal");
        EXPECT_EQ(Combo(row, "msiAffinity")->currentText(), "Sin afinidad fija");
    }
    QComboBox* affinity = Combo(page->DeviceRow(kGpu), "msiAffinity");
    // One entry for no fixed affinity and one for each of the 8 processors make 9. Index 8 is
    // therefore processor 7, whose key is 1 << 7 = 128.
    ASSERT_EQ(affinity->count(), 9);
    affinity->setCurrentIndex(8);
    EXPECT_EQ(affinity->currentText(), "Núcleo lógico 7");
    EXPECT_EQ(U::ComboKey(affinity), "128");
    EXPECT_TRUE(MsiSwitch(page, kGpu)->Checked());
    EXPECT_FALSE(MsiSwitch(page, kAudio)->Checked());

    // "Guardar" on the audio device writes what it shows: priority 0 and mask 0, both unset.
    Click(ButtonIn(page->DeviceRow(kAudio), QStringLiteral("Guardar")));
    ASSERT_TRUE(Toasted(QStringLiteral("Guardado. Reinicia para aplicar."), QStringLiteral("ok")));
    ASSERT_TRUE(Idle(page));
    // Both values existed before the save, so their absence shows that a choice of 0 deletes the
    // value and does not store a zero.
    EXPECT_FALSE(Registry(kAudioKey + kAffinityPolicy, "DevicePriority"));
    EXPECT_FALSE(Registry(kAudioKey + kAffinityPolicy, "AssignmentSetOverride"));

    // More processors than a mask has bits: the list ends at processor 63.
    machine_.Set("/system/logical_processors", 70);
    // The count is taken before the click; compared with zero, the wait would end at once on the
    // list already painted.
    const int painted = page->MsiPainted();
    Click(ButtonIn(page->View(), QStringLiteral("Cargar dispositivos")));
    ASSERT_TRUE(WaitUntil([&] { return page->MsiPainted() > painted; }));
    affinity = Combo(page->DeviceRow(kGpu), "msiAffinity");
    // The list stops at 64 processors, which with the first entry makes 65. The last key is 1 <<
    // 63 = 9223372036854775808, one more than a signed 64-bit number can hold, so keys must be
    // handled as text or unsigned numbers.
    ASSERT_EQ(affinity->count(), 65);
    EXPECT_EQ(affinity->itemText(64), "Núcleo lógico 63");
    affinity->setCurrentIndex(64);
    EXPECT_EQ(U::ComboKey(affinity), "9223372036854775808");
    MsiIrq::RestoreAll();
}

// One sequence in which each step builds on the state the last one left: switch MSI on, save
// priority and processor, reload, restore one device, restore the rest. Reordering the steps
// changes which restore buttons exist and the number in the last toast.
TEST_F(LatencyPageSim, EachDeviceActionPassesTheGateAndShowsItsToast) {
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(Dword(kAudioKey + kMsiProperties, "MSISupported"), 0);

    // The MSI switch.
    Switch* msi = MsiSwitch(page, kAudio);
    ASSERT_NE(msi, nullptr);
    Click(msi);
    ASSERT_TRUE(Toasted(QStringLiteral("MSI activado en NVIDIA High Definition Audio. Reinicia para aplicar."),
                        QStringLiteral("ok")));
    ASSERT_TRUE(Idle(page));
    EXPECT_EQ(Dword(kAudioKey + kMsiProperties, "MSISupported"), 1);
    EXPECT_TRUE(msi->Checked());

    // "Guardar" with the chosen priority and processor.
    QWidget* gpu = page->DeviceRow(kGpu);
    Combo(gpu, "msiPriority")->setCurrentIndex(1);  // "3" "Prioridad alta"
    Combo(gpu, "msiAffinity")->setCurrentIndex(2);  // "2" "Núcleo lógico 1"
    Click(ButtonIn(gpu, QStringLiteral("Guardar")));
    ASSERT_TRUE(Toasted(QStringLiteral("Guardado. Reinicia para aplicar."), QStringLiteral("ok")));
    ASSERT_TRUE(Idle(page));
    EXPECT_EQ(Dword(kGpuKey + kAffinityPolicy, "DevicePriority"), 3);
    const auto mask = Registry(kGpuKey + kAffinityPolicy, "AssignmentSetOverride");
    ASSERT_TRUE(mask && std::holds_alternative<RegBytes>(*mask));
    // The mask is stored as bytes with the lowest first. Processor 1 is bit 1, so the first byte
    // is 1 << 1 = 2.
    EXPECT_EQ(std::get<RegBytes>(*mask).at(0), 2);

    // Reloaded, both show as changed, with their restore buttons.
    Click(ButtonIn(page->View(), QStringLiteral("Cargar dispositivos")));
    // Waiting for both buttons doubles as the wait for the reload, because they belong to the
    // newly painted list.
    ASSERT_TRUE(WaitUntil([&] { return RestoreButton(page, kGpu) && RestoreButton(page, kAudio); }));
    EXPECT_TRUE(Texts(page->DeviceRow(kGpu), "msiClass").value(0).endsWith(" · modificado por KORVANE"));
    EXPECT_EQ(page->DeviceRow(kGpu)->findChild<TextBlock*>("msiClass")->Color(), Th::Accent);
    // The tooltip is HTML. Passing it through a document strips the markup, so the comparison
    // depends on the words alone.
    QTextDocument tip;
    tip.setHtml(RestoreButton(page, kGpu)->toolTip());
    EXPECT_EQ(tip.toPlainText(), "Restaurar valores originales");
    // This device was not changed by the test, so it offers nothing to restore.
    EXPECT_EQ(RestoreButton(page, QStringLiteral("Realtek PCIe 2.5GbE Family Controller")), nullptr);
    SavePagePicture(page->View(), QStringLiteral("latency-changed-devices"));

    // One device restored, then the list reloads.
    int painted = page->MsiPainted();
    Click(RestoreButton(page, kGpu));
    ASSERT_TRUE(Toasted(QStringLiteral("Restaurado. Reinicia para aplicar."), QStringLiteral("ok")));
    ASSERT_TRUE(WaitUntil([&] { return page->MsiPainted() > painted; }));
    ASSERT_TRUE(Idle(page));
    // The GPU had no priority at the start, so restoring it means removing the value again, not
    // writing a default.
    EXPECT_FALSE(Registry(kGpuKey + kAffinityPolicy, "DevicePriority"));
    EXPECT_EQ(RestoreButton(page, kGpu), nullptr);
    // Restoring the GPU must leave the audio device's change, and its button, in place.
    ASSERT_NE(RestoreButton(page, kAudio), nullptr);

    // Everything restored: the count, then the list reloads.
    painted = page->MsiPainted();
    Click(ButtonIn(page->View(), QStringLiteral("Restaurar todo")));
    // The number counts the devices still changed at this point. The GPU was restored above, so
    // the audio device alone makes it 1.
    ASSERT_TRUE(Toasted(QStringLiteral("1 dispositivos restaurados. Reinicia para aplicar."), QStringLiteral("ok")));
    ASSERT_TRUE(WaitUntil([&] { return page->MsiPainted() > painted; }));
    ASSERT_TRUE(Idle(page));
    // Unlike the GPU's priority, this value existed before the change, so restoring writes the old
    // 0 back.
    EXPECT_EQ(Dword(kAudioKey + kMsiProperties, "MSISupported"), 0);
    EXPECT_EQ(RestoreButton(page, kAudio), nullptr);
    EXPECT_FALSE(MsiSwitch(page, kAudio)->Checked());
    EXPECT_TRUE(NoFailureToast());
}

// A change can fail at two places: after the gate, when Windows refuses the write, and at the
// gate, before anything is sent. In both cases the switch has to return to the state the registry
// still holds.
TEST_F(LatencyPageSim, AnMsiChangeThatDidNotHappenPutsItsSwitchBack) {
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);

    // Windows refuses the write.
    machine_.Set("/system/is_admin", false);
    Switch* msi = MsiSwitch(page, kAudio);
    Click(msi);
    ASSERT_TRUE(Toasted(QStringLiteral("Windows no permitió el cambio."), QStringLiteral("bad")));
    ASSERT_TRUE(Idle(page));
    // The click moves the switch before the outcome is known, so a failure has to move it back to
    // off.
    EXPECT_FALSE(msi->Checked());
    EXPECT_EQ(Dword(kAudioKey + kMsiProperties, "MSISupported"), 0);

    // The gate does not let it through: it asks to restart elevated instead.
    admin_ = false;
    // The roles are now swapped: the machine would accept the write and the gate stops it. An
    // unchanged registry thus shows that the action did not get past the gate.
    machine_.Set("/system/is_admin", true);
    Click(msi);
    EXPECT_FALSE(msi->Checked());
    EXPECT_TRUE(ShownConfirmation().body.startsWith("«Cambiar MSI»"));
    CancelWithClick();
    // Checked without waiting: an action stopped at the gate was not handed to a worker, so
    // nothing can be pending.
    EXPECT_EQ(page->ActionsPending(), 0);
    EXPECT_EQ(Dword(kAudioKey + kMsiProperties, "MSISupported"), 0);

    // The other actions name themselves at the gate and change nothing.
    for (const auto& [button, name] :
         {std::pair{"Guardar", "«Cambiar afinidad»"}, std::pair{"Restaurar todo", "«Restaurar MSI»"}}) {
        Click(ButtonIn(button == std::string("Guardar") ? page->DeviceRow(kGpu) : page->View(),
                       QString::fromUtf8(button)));
        EXPECT_TRUE(ShownConfirmation().body.startsWith(QString::fromUtf8(name))) << button;
        CancelWithClick();
    }
    EXPECT_EQ(page->ActionsPending(), 0);
    EXPECT_FALSE(Registry(kGpuKey + kAffinityPolicy, "DevicePriority"));
}

TEST_F(LatencyPageSim, PriorityRulesAreAddedThroughTheNameCheckAndRemoved) {
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(RuleRows(page).empty());
    // These preselected keys are what a rule gets when the user touches nothing: high CPU, high
    // I/O and normal memory. They return below as 3, 3, 5 in the stored rule.
    EXPECT_EQ(U::ComboKey(page->CpuChoice()), "3");
    EXPECT_EQ(U::ComboKey(page->IoChoice()), "3");
    EXPECT_EQ(U::ComboKey(page->MemoryChoice()), "5");

    // Types a name, presses the button and waits for the rules to be painted again. It serves for
    // refused names too, because the page repaints the rules in that case as well.
    auto add = [&](const QString& typed) {
        const int rules = page->RulesPainted();
        page->ProgramBox()->setText(typed);
        // A repainted add row shows once the event loop has run.
        Btn* button = nullptr;
        // The assignment inside the condition is intended: it keeps the button that was found, and
        // a non-null pointer ends the wait.
        EXPECT_TRUE(WaitUntil([&] { return (button = ButtonIn(page->RulesPanel(), QStringLiteral("Añadir"))); }));
        Click(button);
        EXPECT_TRUE(WaitUntil([&] { return page->RulesPainted() > rules; })) << typed.toStdString();
    };
    add(QStringLiteral("Juego"));
    EXPECT_TRUE(Toasted(QStringLiteral("Juego.exe: prioridad guardada. Se aplica al abrirlo."), QStringLiteral("ok")));
    // The extension is recognised whatever its case, so the name stays as typed and does not
    // become "JUEGO2.EXE.exe".
    add(QStringLiteral("JUEGO2.EXE"));
    EXPECT_TRUE(Toasted(QStringLiteral("JUEGO2.EXE: prioridad guardada. Se aplica al abrirlo."), QStringLiteral("ok")));
    EXPECT_EQ(page->ProgramBox()->text(), "") << "the reload empties the add row";
    const std::vector<PriorityRule> rules = PriorityRules::List();
    ASSERT_EQ(rules.size(), 2u);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(rules[0], (PriorityRule{"Juego.exe", 3, 3, 5}));
    EXPECT_EQ(rules[1].Exe, "JUEGO2.EXE");
    ASSERT_EQ(RuleRows(page).size(), 2u);
    EXPECT_EQ(Texts(page->RulesPanel(), "ruleLine").value(0), "CPU Alta · E/S Alta · Memoria Normal");

    // An empty box is ".exe", which the name check refuses.
    add(QString());
    EXPECT_TRUE(Toasted(QString::fromUtf8(PriorityRules::kInvalidName.data(), PriorityRules::kInvalidName.size()),
                        QStringLiteral("bad")));
    EXPECT_EQ(PriorityRules::List().size(), 2u);

    // A value outside the tables.
    ASSERT_TRUE(
        Reg::Set(Hive::LocalMachine, PriorityRules::KeyPath("Juego.exe"), "CpuPriorityClass", RegKind::Dword, 4));
    // The value was written straight to the registry, past the page, so the page has to be told to
    // load the rules before it can show it. No CPU choice has the key 4, which is why the line
    // begins with a question mark.
    const int painted = page->RulesPainted();
    page->LoadRules();
    ASSERT_TRUE(WaitUntil([&] { return page->RulesPainted() > painted; }));
    EXPECT_TRUE(Texts(page->RulesPanel(), "ruleLine").value(0).startsWith("CPU ? · "));
    SavePagePicture(page->View(), QStringLiteral("latency-rules"));

    // "Quitar" removes the rule and reloads.
    QWidget* first = RuleRows(page).at(0);
    // The row carries its program name in a property; checking it first makes certain which rule
    // the next click removes.
    ASSERT_EQ(first->property("program").toString(), "Juego.exe");
    const int before = page->RulesPainted();
    Click(ButtonIn(first, QStringLiteral("Quitar")));
    ASSERT_TRUE(WaitUntil([&] { return page->RulesPainted() > before; }));
    ASSERT_TRUE(Idle(page));
    ASSERT_EQ(RuleRows(page).size(), 1u);
    EXPECT_EQ(RuleRows(page).at(0)->property("program").toString(), "JUEGO2.EXE");
    EXPECT_EQ(PriorityRules::List().size(), 1u);
    // Takes away the last rule directly, so that the test leaves none behind.
    EXPECT_TRUE(PriorityRules::Remove("JUEGO2.EXE"));
}

// A system timer that refuses every request.
std::int32_t RefusingSet(std::uint32_t, bool, std::uint32_t& current) {
    // Fills in the current value even though the request fails, so the caller receives a coarse
    // reading together with the negative status.
    current = 156250;
    return -1;
}
// Succeeds and reports a current value equal to the minimum resolution, as if nobody held the
// timer. With the query working, the refused set request is the one cause of failure in the test.
std::int32_t CoarseQuery(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& current) {
    minimum = 156250;
    maximum = 5000;
    current = 156250;
    return 0;
}

TEST_F(LatencyPageSim, TheHoldSwitchHoldsAndReleasesTheManualOwner) {
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Switch* hold = page->HoldSwitch();
    ASSERT_FALSE(hold->Checked());
    Click(hold);
    // Needs no wait: the hold is taken while the click is being handled, not on a worker.
    EXPECT_TRUE(TimerResolution::Held(LatencyPage::kManualOwner));
    EXPECT_TRUE(Toasted(QStringLiteral("Temporizador a 0,5 ms mientras KORVANE esté abierto."), QStringLiteral("ok")));
    Click(hold);
    EXPECT_FALSE(TimerResolution::Held(LatencyPage::kManualOwner));
    EXPECT_TRUE(Toasted(QStringLiteral("Temporizador liberado."), QStringLiteral("ok")));

    // A refused hold: the switch goes back off.
    static constexpr TimerResolution::Calls kRefusing{&CoarseQuery, &RefusingSet};
    // Installed after the release, so no hold is open when the calls change. The table is static
    // because its address stays in use until TearDown clears it.
    TimerResolution::SetCallsForTests(&kRefusing);
    Click(hold);
    EXPECT_FALSE(hold->Checked());
    EXPECT_FALSE(TimerResolution::Held(LatencyPage::kManualOwner));
    EXPECT_TRUE(Toasted(QStringLiteral("No se pudo fijar el temporizador a 0,5 ms."), QStringLiteral("bad")));
}

// The hold is made first and the page opened second, so the switch has to take its state from the
// timer and not from an assumed off. The click then releases that earlier hold, which shows that
// both use the same owner name.
TEST_F(LatencyPageSim, TheSwitchShowsAHoldMadeBeforeTheViewWasBuilt) {
    ASSERT_TRUE(TimerResolution::Hold(LatencyPage::kManualOwner));
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HoldSwitch()->Checked());
    Click(page->HoldSwitch());
    EXPECT_FALSE(TimerResolution::Held(LatencyPage::kManualOwner));
}

TEST_F(LatencyPageSim, BothLinksOpenTheTweaksPageOnTheirTweak) {
    LatencyPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const std::pair<const char*, const char*> links[] = {{"Abrir ajuste", "perf_timer_res"},
                                                         {"Abrir Kernel y timer", "k_dynamic_tick"}};
    for (const auto& [label, id] : links) {
        // Checked first because the same lookup is dereferenced below for the section.
        ASSERT_TRUE(Catalog::ById(id)) << id;
        // The previous pass ended on the tweaks page, so the latency page has to be shown again
        // before its link can be clicked.
        Show<LatencyPage>("latency");
        Click(ButtonIn(page->View(), QString::fromUtf8(label)));
        auto* tweaks = dynamic_cast<TweaksPage*>(window_->Current);
        ASSERT_NE(tweaks, nullptr) << label;
        EXPECT_EQ(tweaks->FocusedId(), std::optional<std::string>(id)) << label;
        EXPECT_EQ(tweaks->CurrentSection(), Catalog::ById(id)->Sec) << label;
    }
    // An unknown id shows the tweaks page as it was.
    auto* tweaks = dynamic_cast<TweaksPage*>(window_->Current);
    // The window still shows the tweaks page from the last link, so this is the section of
    // "k_dynamic_tick", which an unknown id must leave alone.
    const std::string section = tweaks->CurrentSection();
    Show<LatencyPage>("latency");
    // Called directly, since no link on the page carries an unknown id. The window still changes
    // to the tweaks page; what stays is the earlier focus and section.
    PageServices(window_.get()).FocusTweak("no_existe");
    EXPECT_EQ(window_->Current, tweaks);
    EXPECT_EQ(tweaks->FocusedId(), std::optional<std::string>("k_dynamic_tick"));
    EXPECT_EQ(tweaks->CurrentSection(), section);
}

}  // namespace
}  // namespace kz::ui
