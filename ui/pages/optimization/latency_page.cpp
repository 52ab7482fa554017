/*
 * Shows and changes what affects input and timer latency: the timer resolution, boot values,
 * priority rules per program and device interrupts. Build lays out cards with empty panels and
 * starts one load for each; a load reads through U::Run and hands the answer to its Paint method,
 * which clears the panel and fills it again. Changes to devices and rules pass through Gated,
 * which asks for admin rights first, while the timer hold is set directly. Callbacks test a weak
 * pointer to alive_ before touching the page, and numbered tickets discard answers that a newer
 * load has overtaken.
 */
#include "ui/pages/optimization/latency_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "core/engine/timer_resolution.h"
#include "core/performance/sleep_test.h"
#include "core/platform/processors.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/panels.h"
#include "ui/plain_text.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {

namespace LR = LatencyRules;

namespace {

// Each measurement makes two passes, so 600 sleeps in all. The waiting text in MeasureTimer spells
// out "Sleep(1) 300 veces" by hand and has to change together with this and kSleepMs.
constexpr int kSleeps = 300;
constexpr double kTileMinWidth = 160;
constexpr int kDeviceNameWidth = 180;
constexpr unsigned kSleepMs = 1;

// The size is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A stack of rebuilt content: no margins, the given spacing.
QWidget* Panel(const char* name, double spacing, QVBoxLayout** list) {
    // Returns the panel for the card and its layout through list. The Paint methods empty and
    // refill only the layout, so the panel keeps its place in the card.
    auto* panel = new QWidget;
    panel->setObjectName(QString::fromLatin1(name));
    *list = new QVBoxLayout(panel);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(static_cast<int>(spacing));
    return panel;
}

// A card's content, kept at its top when the card is taller (the cards of
// one row share its height).
QWidget* Top(QWidget* column) {
    // The cast is unchecked, so the column must have a QVBoxLayout; both callers pass what U::Col
    // returned.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

// A card's heading and its paragraph.
QWidget* Heading(const QString& title, const QString& text) {
    return U::Col(2, {U::H3(title), U::P(text, 12)});
}

// The click comes last so that call sites can end in a lambda. It may be empty: the device rows'
// save button gets its handler afterwards through Click. Icon and size are read as Latin-1, so
// keep them plain ASCII.
Btn* Button(const QString& text, BtnKind kind, const char* icon, const char* size, std::function<void()> click) {
    return new Btn(text, std::move(click), kind, QString::fromLatin1(icon), QString::fromLatin1(size));
}

}  // namespace

LatencyPage::LatencyPage(WindowServices services) : services_(std::move(services)) {}

LatencyPage::~LatencyPage() = default;

// Asks for admin rights under the given name, then runs work through U::Run and passes its result
// to done. If work fails, failed is called when there is one, and the error is reported. Returns
// whether the work had been started when RequireAdmin came back, not whether it succeeded: a
// caller that changed a control beforehand uses false to put it back.
template <class Work, class Done>
bool LatencyPage::Gated(const QString& name, Work work, Done done, std::function<void()> failed) {
    // Shared, not a plain local, because the window may keep the lambda and call it after this
    // function has returned.
    auto started = std::make_shared<bool>(false);
    std::weak_ptr<int> alive = alive_;
    services_.RequireAdmin(name, [this, alive, started, work, done, failed] {
        *started = true;
        // Raised before the run and lowered in both callbacks, so it holds the number of actions
        // under way. It is a member, hence the alive test before each decrement.
        ++actionsPending_;
        U::Run(
            work,
            [this, alive, done](auto result) {
                if (alive.expired()) return;
                --actionsPending_;
                done(std::move(result));
            },
            [this, alive, failed](const RunError& error) {
                if (!alive.expired()) {
                    --actionsPending_;
                    if (failed) failed();
                }
                // Outside the alive test, so a failure is still reported after the page has
                // closed.
                U::ReportError(error);
            });
    });
    return *started;
}

QWidget* LatencyPage::Build() {
    // ---- Timer
    measure_ = Button(QStringLiteral("Medir precisión"), BtnKind::Primary, "timer", "md", [this] { MeasureTimer(); });
    measure_->setObjectName(QStringLiteral("latencyMeasure"));
    // The starting position is the hold already taken under kManualOwner, so a view built while it
    // is in force shows the switch on. The handler is attached afterwards, so setting this
    // position does not run ToggleHold.
    hold_ = new Switch(TimerResolution::Held(kManualOwner));
    hold_->setObjectName(QStringLiteral("latencyHold"));
    hold_->Toggled([this](bool on) { ToggleHold(on); });
    timerPanel_ = Panel("latencyTimer", 8, &timerList_);
    QWidget* timerCard = U::Card(
        U::Col(12,
               {U::Spread(Heading(QStringLiteral("Resolución del temporizador"),
                                  QStringLiteral("Con 0,5 ms el juego y el ratón responden con más precisión.")),
                          measure_),
                timerPanel_,
                U::SettingRow(QStringLiteral("Mantener 0,5 ms mientras KORVANE esté abierto"),
                              QStringLiteral("Los modos Gaming, Streaming, Competitivo y Ultimate ya lo hacen solos."),
                              hold_),
                U::SettingRow(QStringLiteral("Peticiones de temporizador globales (Windows 11)"),
                              QStringLiteral("Que la resolución pedida valga aunque la ventana esté minimizada. Es el "
                                             "ajuste «Timer Resolution alta» del catálogo."),
                              Button(QStringLiteral("Abrir ajuste"), BtnKind::Ghost, "chevron-right", "sm",
                                     [this] { OpenTweak("perf_timer_res"); }))}),
        true, 20, std::nullopt, 14);

    // ---- Boot values and rules
    bootPanel_ = Panel("latencyBoot", 6, &bootList_);
    QWidget* bootCard = U::Card(
        Top(U::Col(10, {U::Spread(Heading(QStringLiteral("Arranque y kernel (BCD)"),
                                          QStringLiteral("Cómo está configurado el arranque de tu PC. Se cambia desde "
                                                         "Optimización.")),
                                  U::Row(8, {Button(QStringLiteral("Leer"), BtnKind::Secondary, "refresh-cw", "sm",
                                                    [this] { ReadBcd(); }),
                                             Button(QStringLiteral("Abrir Kernel y timer"), BtnKind::Ghost,
                                                    "chevron-right", "sm", [this] { OpenTweak("k_dynamic_tick"); })})),
                        bootPanel_})),
        false, 18, std::nullopt, 14);
    rulesPanel_ = Panel("latencyRules", 6, &rulesList_);
    QWidget* rulesCard = U::Card(
        Top(U::Col(10, {Heading(QStringLiteral("Prioridad persistente por programa"),
                                QStringLiteral("El programa se abre siempre con esta prioridad, aunque KORVANE esté "
                                               "cerrado.")),
                        rulesPanel_})),
        false, 18, std::nullopt, 14);

    // ---- Devices
    devicePanel_ = Panel("latencyDevices", 6, &deviceList_);
    QWidget* deviceCard = U::Card(
        U::Col(10,
               {U::Spread(Heading(QStringLiteral("Interrupciones MSI y afinidad"),
                                  QStringLiteral("Hace que la tarjeta gráfica, la red y el USB respondan antes. Pide "
                                                 "reiniciar.")),
                          U::Row(8, {Button(QStringLiteral("Cargar dispositivos"), BtnKind::Secondary, "microchip",
                                            "sm", [this] { LoadMsi(); }),
                                     Button(QStringLiteral("Restaurar todo"), BtnKind::Ghost, "rotate-ccw", "sm",
                                            [this] { RestoreAll(); })})),
                devicePanel_}),
        false, 18, std::nullopt, 14);

    QWidget* body = U::Col(16, {timerCard, U::Columns(2, 14, {bootCard, rulesCard}), deviceCard});
    // The loads come last because each returns at once if its panel's layout does not exist yet.
    MeasureTimer();
    ReadBcd();
    LoadMsi();
    LoadRules();
    return body;
}

void LatencyPage::OpenTweak(const char* id) {
    services_.FocusTweak(id);
}

// ---- Timer

void LatencyPage::MeasureTimer() {
    // A request made while a measurement runs is dropped, not queued. The loads below use tickets
    // instead and let a newer request win.
    if (measuring_ || !timerList_) return;
    measuring_ = true;
    ++measurementsStarted_;
    if (measure_) measure_->setEnabled(false);
    U::ClearLayout(timerList_);
    timerList_->addWidget(U::P(QStringLiteral("Midiendo Sleep(1) 300 veces…"), 12));
    std::weak_ptr<int> alive = alive_;
    // Both callbacks call this first. It returns false when the page is gone, and otherwise ends
    // the measurement, so that a failed one also gives the button back.
    auto finished = [this, alive] {
        if (alive.expired()) return false;
        measuring_ = false;
        if (measure_) measure_->setEnabled(true);
        return true;
    };
    U::Run(
        [] {
            LR::TimerReading reading;
            // The resolution and the plain pass are taken before the pass with the last argument
            // true, so whatever that pass sets cannot colour them.
            reading.Resolution = TimerResolution::Query();
            reading.Plain = SleepTest::Measure(kSleeps, kSleepMs, false);
            reading.Held = SleepTest::Measure(kSleeps, kSleepMs, true);
            return reading;
        },
        [this, finished](const LR::TimerReading& reading) {
            if (finished()) PaintTimer(reading);
        },
        [this, finished](const RunError& error) {
            // The order of the test matters: finished() has to run even if there is no list, or
            // the button would stay disabled. Clearing removes the waiting text, which no result
            // will replace.
            if (finished() && timerList_) U::ClearLayout(timerList_);
            U::ReportError(error);
        });
}

void LatencyPage::PaintTimer(const LR::TimerReading& reading) {
    if (!timerList_) return;
    U::ClearLayout(timerList_);
    std::vector<QWidget*> tiles;
    for (const LR::Tile& tile : LR::TimerTiles(reading)) {
        TextBlock* value = nullptr;
        TextBlock* sub = nullptr;
        // U::Stat hands back its two text blocks through the pointers. They are used right away
        // without a test, so both must be set.
        QWidget* stat = U::Stat(tile.Caption, tile.Value, {}, &value, &sub);
        stat->setObjectName(QStringLiteral("latencyTile"));
        value->setObjectName(QStringLiteral("latencyTileValue"));
        value->setFont(Th::Font(Th::Display, 22, QFont::Bold));
        sub->setObjectName(QStringLiteral("latencyTileSub"));
        sub->setText(tile.Sub);
        tiles.push_back(stat);
    }
    QWidget* grid = U::Columns(4, 14, tiles);
    // Four short tiles fit where the grid's usual cell would allow three.
    if (auto* cells = qobject_cast<AutoGrid*>(grid->layout())) cells->SetMinCell(kTileMinWidth);
    timerList_->addWidget(grid);
    // Counted last, so a higher number means that the new tiles are in place.
    ++timerPainted_;
}

// Runs without admin rights or U::Run, so the result is known before returning and a refused hold
// can flip the switch back at once. Only the hold under kManualOwner is taken or released here.
void LatencyPage::ToggleHold(bool on) {
    if (!on) {
        TimerResolution::Release(kManualOwner);
        services_.Toast(QStringLiteral("Temporizador liberado."), QStringLiteral("ok"));
        return;
    }
    if (TimerResolution::Hold(kManualOwner, TimerResolution::kHalfMillisecond)) {
        services_.Toast(QStringLiteral("Temporizador a 0,5 ms mientras KORVANE esté abierto."), QStringLiteral("ok"));
        return;
    }
    services_.Toast(QStringLiteral("No se pudo fijar el temporizador a 0,5 ms."), QStringLiteral("bad"));
    if (hold_) hold_->SetChecked(false);
}

// ---- Boot values

void LatencyPage::ReadBcd() {
    if (!bootList_) return;
    // Every request takes the next number and only the latest may paint. If requests 1 and 2
    // overlap and 1 answers last, its ticket 1 no longer equals bcdAsked_, which is 2, and the
    // answer is dropped.
    const int ticket = ++bcdAsked_;
    std::weak_ptr<int> alive = alive_;
    U::Run([] { return Bcd::Current(); },
           [this, alive, ticket](const Bcd::Elements& elements) {
               // The alive test must come first, because bcdAsked_ belongs to the page.
               if (alive.expired() || ticket != bcdAsked_) return;
               PaintBcd(elements);
           });
}

void LatencyPage::PaintBcd(const Bcd::Elements& elements) {
    if (!bootList_) return;
    U::ClearLayout(bootList_);
    // An empty answer is shown as missing admin rights; no other cause is told apart here.
    if (elements.empty()) {
        bootList_->addWidget(U::P(QStringLiteral("bcdedit solo se puede leer como administrador."), 12));
    } else {
        for (const LR::BootRow& row : LR::BootRows(elements)) {
            TextBlock* value = U::Mono(row.Value, 12, row.Good ? Th::Good : Th::Text);
            value->setObjectName(QStringLiteral("bootValue"));
            QWidget* line = U::Spread(U::T(row.Label, 12.5, Th::Text2, 400), value);
            line->setObjectName(QStringLiteral("bootRow"));
            bootList_->addWidget(line);
        }
    }
    ++bcdPainted_;
}

// ---- Devices

void LatencyPage::LoadMsi() {
    if (!deviceList_) return;
    const int ticket = ++msiAsked_;
    std::weak_ptr<int> alive = alive_;
    // The processor count is fetched along with the devices because the affinity choices depend on
    // it, so one paint has all it needs.
    U::Run([] { return std::make_pair(MsiIrq::List(), Processors::LogicalCount()); },
           [this, alive, ticket](const std::pair<std::vector<MsiDevice>, int>& found) {
               if (alive.expired() || ticket != msiAsked_) return;
               PaintMsi(found.first, found.second);
           });
}

void LatencyPage::PaintMsi(const std::vector<MsiDevice>& devices, int logicalCount) {
    if (!deviceList_) return;
    U::ClearLayout(deviceList_);
    if (devices.empty())
        deviceList_->addWidget(U::P(QStringLiteral("No se encontraron dispositivos PCI compatibles."), 12));
    // The choices depend only on the processor count, so one list serves all the device boxes.
    const LR::Choices affinities = LR::AffinityChoices(logicalCount);
    for (const MsiDevice& device : devices) deviceList_->addWidget(DeviceBox(device, affinities));
    ++msiPainted_;
}

// Builds one device's row. The handlers keep a copy of the device as it was listed, since the
// vector it came from is gone by the time of a click; a new load replaces row and copies together.
QWidget* LatencyPage::DeviceBox(const MsiDevice& device, const LR::Choices& affinities) {
    const QString name = Q(device.Name);
    QString classLine = Q(device.Class);
    if (device.Changed) classLine += QStringLiteral(" · modificado por KORVANE");
    TextBlock* classText = U::T(classLine, 11, device.Changed ? Th::Accent : Th::Muted, 400);
    classText->setObjectName(QStringLiteral("msiClass"));
    // Every name asks for at least the width a spread keeps beside its
    // right side, so that all rows keep the controls beside it or all put
    // them under it; a cut name is whole in its tool tip.
    TextBlock* nameText = U::T(name, 13, Th::Text, 600);
    nameText->setToolTip(PlainToolTip(name));
    QWidget* left = U::Col(2, {nameText, classText});
    left->setMinimumWidth(kDeviceNameWidth);

    auto* msi = new Switch(device.MsiEnabled);
    msi->setObjectName(QStringLiteral("msiSwitch"));
    // A repaint can delete the box while a change is still under way, so the switch is handed on
    // as a guarded pointer.
    QPointer<Switch> msiGuard(msi);
    msi->Toggled([this, device, msiGuard](bool on) { SetMsi(device, on, msiGuard); });
    QComboBox* priority = U::Combo(LR::PriorityChoices(), LR::PriorityKey(device.Priority), {}, 150);
    priority->setObjectName(QStringLiteral("msiPriority"));
    QComboBox* affinity = U::Combo(affinities, LR::AffinityKey(device.AffinityMask, affinities), {}, 170);
    affinity->setObjectName(QStringLiteral("msiAffinity"));
    Btn* save = Button(QStringLiteral("Guardar"), BtnKind::Ghost, "save", "sm", {});
    save->setObjectName(QStringLiteral("msiSave"));
    QPointer<QComboBox> priorityGuard(priority), affinityGuard(affinity);
    // The combos are read at the click, so what gets saved is the current choice and not the one
    // the row was built with.
    save->Click([this, device, priorityGuard, affinityGuard] {
        if (priorityGuard && affinityGuard) SaveAffinity(device, priorityGuard, affinityGuard);
    });
    std::vector<QWidget*> controls{U::T(QStringLiteral("MSI"), 11.5, Th::Muted), msi, priority, affinity, save};
    // Only a device marked as changed gets a restore button, as any other has nothing to go back
    // to.
    if (device.Changed) {
        auto* restore = new Btn(
            QString(), [this, device] { RestoreDevice(device); }, BtnKind::Ghost, QStringLiteral("rotate-ccw"),
            QStringLiteral("sm"), QStringLiteral("Restaurar valores originales"));
        restore->setObjectName(QStringLiteral("msiRestore"));
        controls.push_back(restore);
    }

    auto* box = new Border(U::Spread(left, U::Row(10, controls)));
    box->setObjectName(QStringLiteral("msiDevice"));
    // DeviceRow finds the box again by this property.
    box->setProperty("deviceName", name);
    box->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    box->SetRadius(10);
    box->SetPadding(QMargins(12, 8, 12, 8));
    return box;
}

QWidget* LatencyPage::DeviceRow(const QString& name) const {
    if (!devicePanel_) return nullptr;
    // findChildren also searches deeper levels, so the parent test keeps only boxes placed
    // directly in the panel. If two devices share a name, the first match is returned.
    for (QWidget* row : devicePanel_->findChildren<QWidget*>(QStringLiteral("msiDevice")))
        if (row->property("deviceName").toString() == name && row->parent() == devicePanel_) return row;
    return nullptr;
}

void LatencyPage::SetMsi(const MsiDevice& device, bool on, QPointer<Switch> toggle) {
    const QString name = Q(device.Name);
    // The switch has already moved when this page hears of it, so undoing means setting the
    // opposite: after a refused switch to on, it is set to off. This is needed in three cases: the
    // work did not start, Windows refused the change, or the work failed.
    auto putBack = [toggle, on] {
        if (toggle) toggle->SetChecked(!on);
    };
    const bool started = Gated(
        QStringLiteral("Cambiar MSI"), [device, on] { return MsiIrq::SetMsi(device, on); },
        [this, name, on, putBack](bool changed) {
            if (changed) {
                services_.Toast(LR::MsiToast(on, name), QStringLiteral("ok"));
                return;
            }
            services_.Toast(QStringLiteral("Windows no permitió el cambio."), QStringLiteral("bad"));
            putBack();
        },
        putBack);
    // When the work was not started, neither callback of Gated runs, so the switch is put back
    // here.
    if (!started) putBack();
}

void LatencyPage::SaveAffinity(const MsiDevice& device, QComboBox* priority, QComboBox* affinity) {
    // Both combos are read before Gated is called. The work and its callbacks then hold plain
    // numbers and need not care whether a repaint has deleted the widgets.
    const std::int32_t level = LR::KeyNumber(U::ComboKey(priority));
    const std::uint64_t mask = LR::MaskOf(U::ComboKey(affinity));
    Gated(
        QStringLiteral("Cambiar afinidad"), [device, level, mask] { return MsiIrq::SetAffinity(device, level, mask); },
        [this](bool changed) {
            if (changed)
                services_.Toast(QStringLiteral("Guardado. Reinicia para aplicar."), QStringLiteral("ok"));
            else
                services_.Toast(QStringLiteral("Windows no permitió el cambio."), QStringLiteral("bad"));
        });
}

void LatencyPage::RestoreDevice(const MsiDevice& device) {
    // The key is all that the restore needs, so the rest of the device is not carried along.
    const std::string key = device.InstanceKey;
    Gated(
        QStringLiteral("Restaurar"), [key] { return MsiIrq::Restore(key); },
        [this](bool restored) {
            if (restored)
                services_.Toast(QStringLiteral("Restaurado. Reinicia para aplicar."), QStringLiteral("ok"));
            else
                services_.Toast(QStringLiteral("No se pudo restaurar."), QStringLiteral("bad"));
            // Reloaded after a refusal too, so that the row shows the values now in force and
            // whether a restore button still belongs there.
            LoadMsi();
        });
}

// Uses the same MsiIrq::RestoreAll as the history page's full restore, but shows the count it
// returns and then reloads the devices.
void LatencyPage::RestoreAll() {
    Gated(
        QStringLiteral("Restaurar MSI"), [] { return MsiIrq::RestoreAll(); },
        [this](int count) {
            services_.Toast(LR::RestoredAllToast(count), QStringLiteral("ok"));
            LoadMsi();
        });
}

// ---- Priority rules

void LatencyPage::LoadRules() {
    if (!rulesList_) return;
    // Adding and removing both end in a reload, so several can overlap; the ticket lets only the
    // newest list be painted.
    const int ticket = ++rulesAsked_;
    std::weak_ptr<int> alive = alive_;
    U::Run([] { return PriorityRules::List(); },
           [this, alive, ticket](const std::vector<PriorityRule>& rules) {
               if (alive.expired() || ticket != rulesAsked_) return;
               PaintRules(rules);
           });
}

// Rebuilds the whole panel: one row per rule, then the row for adding one. With no rules, only the
// adding row is left.
void LatencyPage::PaintRules(const std::vector<PriorityRule>& rules) {
    if (!rulesList_) return;
    U::ClearLayout(rulesList_);
    for (const PriorityRule& rule : rules) {
        // Copied for the button, which outlives the list of rules passed in.
        const std::string exe = rule.Exe;
        TextBlock* line = U::T(LR::RuleLine(rule), 11, Th::Muted, 400);
        line->setObjectName(QStringLiteral("ruleLine"));
        QWidget* row = U::Spread(
            U::Col(2, {U::T(Q(exe), 12.5, Th::Text, 600), line}),
            Button(QStringLiteral("Quitar"), BtnKind::Ghost, "trash-2", "sm", [this, exe] { RemoveRule(exe); }));
        row->setObjectName(QStringLiteral("ruleRow"));
        row->setProperty("program", Q(exe));
        rulesList_->addWidget(row);
    }

    // The input widgets are made anew on every paint, and these members then point to the new
    // ones. A name typed but not yet added is therefore lost when the list is repainted.
    programBox_ = new QLineEdit;
    programBox_->setObjectName(QStringLiteral("ruleProgram"));
    programBox_->setPlaceholderText(QStringLiteral("juego.exe"));
    programBox_->setFixedWidth(160);
    programBox_->setFont(Th::Font(Th::Sans, 12.5));
    // Enter does the same as the button. The box is sender and context at once, so the connection
    // ends with it.
    QObject::connect(programBox_, &QLineEdit::returnPressed, programBox_, [this] { AddRule(); });
    // The second argument is the key selected at first, here "3", and "3" and "5" in the next two
    // combos. AddRule turns the selected keys into numbers with LR::KeyNumber.
    cpuChoice_ = U::Combo(LR::CpuChoices(), QStringLiteral("3"), {}, 170);
    cpuChoice_->setObjectName(QStringLiteral("ruleCpu"));
    ioChoice_ = U::Combo(LR::IoChoices(), QStringLiteral("3"), {}, 130);
    ioChoice_->setObjectName(QStringLiteral("ruleIo"));
    memoryChoice_ = U::Combo(LR::MemoryChoices(), QStringLiteral("5"), {}, 150);
    memoryChoice_->setObjectName(QStringLiteral("ruleMemory"));
    auto* addRow = new QWidget;
    addRow->setObjectName(QStringLiteral("ruleAdd"));
    auto* flow = new WrapRow(8, 8, addRow);
    for (QWidget* w : std::initializer_list<QWidget*>{
             programBox_, cpuChoice_, ioChoice_, memoryChoice_,
             Button(QStringLiteral("Añadir"), BtnKind::Secondary, "check", "sm", [this] { AddRule(); })})
        flow->addWidget(w);
    rulesList_->addWidget(addRow);
    ++rulesPainted_;
}

void LatencyPage::AddRule() {
    // These widgets come with the first PaintRules, so before it there is nothing to read.
    if (!programBox_ || !cpuChoice_ || !ioChoice_ || !memoryChoice_) return;
    // The rule is filled in completely before Gated, so the work carries its own copy and does not
    // reach back to the input widgets.
    PriorityRule rule;
    const QString name = LR::ProgramName(programBox_->text());
    rule.Exe = name.toStdString();
    rule.CpuPriority = LR::KeyNumber(U::ComboKey(cpuChoice_));
    rule.IoPriority = LR::KeyNumber(U::ComboKey(ioChoice_));
    rule.PagePriority = LR::KeyNumber(U::ComboKey(memoryChoice_));
    Gated(
        QStringLiteral("Prioridad persistente"), [rule] { return PriorityRules::Set(rule); },
        [this, name](const std::optional<std::string>& error) {
            // A value here means failure and holds the text to show; an empty optional means that
            // the rule was stored. This is the reverse of the bool results elsewhere on the page.
            if (error)
                services_.Toast(Q(*error), QStringLiteral("bad"));
            else
                services_.Toast(name + QStringLiteral(": prioridad guardada. Se aplica al abrirlo."),
                                QStringLiteral("ok"));
            LoadRules();
        });
}

// The name is captured by value, because the reference belongs to the row's button and the repaint
// after the removal deletes that row. The result is not looked at: the reloaded list shows whether
// the rule is gone.
void LatencyPage::RemoveRule(const std::string& exe) {
    Gated(
        QStringLiteral("Quitar la regla"), [exe] { return PriorityRules::Remove(exe); }, [this](bool) { LoadRules(); });
}

}  // namespace kz::ui
