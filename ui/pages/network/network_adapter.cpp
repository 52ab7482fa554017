// The network page's adapter card: the connected adapter's advanced
// settings, one change at a time or a whole profile, and their restore.
#include <QComboBox>
#include <QLayout>
#include <QSignalBlocker>

#include "core/base/case_mapping.h"
#include "ui/btn.h"
#include "ui/pages/network/network_page.h"
#include "ui/pages/network/network_rules.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The value a combo's adapter setting has now: read at loading, or the last
// one this card applied.
constexpr const char* kInEffect = "kzInEffect";

// What one load brings back from the worker. With no connected adapter, `adapter` is none and both
// lists are empty.
struct AdapterLoad {
    std::optional<AdapterInfo> adapter;
    std::vector<AdapterProperty> properties;
    std::vector<std::pair<std::string, std::string>> originals;
};

// Puts the combo on `value` without that counting as a pick.
void Select(QComboBox* combo, const QString& value) {
    const QSignalBlocker blocker(combo);
    // Each value is its own label.
    const int index = combo->findText(value);
    // An unknown value leaves the combo as it is; passing the -1 from findText on would clear the
    // selection.
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

// Places the panel made in the constructor under a header. Building the card reads nothing: the
// panel stays empty until LoadAdapter runs, from this button or after a profile or a restore.
QWidget* NetworkPage::AdapterCard() {
    auto* load = new Btn(
        QStringLiteral("Cargar"), [this] { LoadAdapter(); }, BtnKind::Secondary, QStringLiteral("network"),
        QStringLiteral("md"));
    QWidget* header = Header(
        QStringLiteral("Adaptador de red"),
        QStringLiteral("Opciones de tu tarjeta de red. Al cambiar una, la conexión se corta unos segundos."), load);
    return U::Card(U::Col(10, {header, adapterPanel_}), false, 18, std::nullopt, 14);
}

// Finds the connected adapter on a worker, reads its settings and hands everything to FillAdapter.
// Profile and RestoreAdapter call it again to show what the adapter really holds after their
// changes.
void NetworkPage::LoadAdapter() {
    if (!adapterPanel_) return;
    U::ClearLayout(adapterPanel_->layout());
    adapterPanel_->layout()->addWidget(U::P(QStringLiteral("Leyendo adaptadores…"), 12));
    // Goes null when the object in context_ is destroyed, at the latest together with the page.
    // Completion callbacks test it before they touch `this`.
    QPointer<QObject> alive = context_.get();
    U::Run(
        [s = services_] {
            // Runs on the worker with a copy of the services and a local result, so no page member
            // is used here.
            AdapterLoad load;
            // Takes the first adapter that is up, whatever the case of the word: from
            // "Disconnected", "Up" and "Up" it picks the second and ignores the third.
            for (AdapterInfo& a : s.adapters())
                if (CaseMapping::Lower(a.Status, false) == "up") {
                    // Moving out of the list is fine because the list is a temporary and the loop
                    // ends here.
                    load.adapter = std::move(a);
                    break;
                }
            // Both reads need the adapter's name, so they are skipped when none is connected.
            if (load.adapter) {
                load.properties = s.properties(load.adapter->Name);
                load.originals = s.changedProperties(load.adapter->Name);
            }
            return load;
        },
        [this, alive](const AdapterLoad& load) {
            if (!alive) return;
            FillAdapter(load.adapter, load.properties, load.originals);
            // Counted after the panel is filled, so a watcher of the counter finds the rows in
            // place.
            ++ends_.adapter;
        });
}

// Rebuilds the panel from scratch: name and buttons first, then one row for each setting that
// offers a choice. `originals` holds pairs of setting name and earlier value, and decides whether
// restoring is possible.
void NetworkPage::FillAdapter(const std::optional<AdapterInfo>& adapter, const std::vector<AdapterProperty>& properties,
                              const std::vector<std::pair<std::string, std::string>>& originals) {
    // Stored before the panel is tested, because Pick, Profile and RestoreAdapter work from these
    // members and not from the widgets.
    adapter_ = adapter;
    properties_ = properties;
    if (!adapterPanel_) return;
    QLayout* panel = adapterPanel_->layout();
    U::ClearLayout(panel);
    // adapter_ is empty now as well, so those three methods return at their first test.
    if (!adapter) {
        panel->addWidget(U::P(QStringLiteral("No hay adaptadores físicos conectados."), 13));
        return;
    }
    auto* restore = new Btn(
        QStringLiteral("Restaurar"), [this] { RestoreAdapter(); }, BtnKind::Ghost, QStringLiteral("rotate-ccw"),
        QStringLiteral("sm"));
    // With no recorded originals there is nothing to go back to.
    restore->setEnabled(!originals.empty());
    QWidget* buttons = U::Row(8, {new Btn(
                                      QStringLiteral("Perfil óptimo"), [this] { Profile(Network::OptimalProfile); },
                                      BtnKind::Secondary, QStringLiteral("sparkles"), QStringLiteral("sm")),
                                  new Btn(
                                      QStringLiteral("Baja latencia"), [this] { Profile(Network::LowLatencyProfile); },
                                      BtnKind::Secondary, QStringLiteral("zap"), QStringLiteral("sm")),
                                  restore});
    QWidget* left =
        U::Col(2, {U::T(Q(adapter->Name), 14, Th::Text, 600),
                   U::P(NetworkRules::AdapterLine(adapter->Description, adapter->LinkSpeed, adapter->Wireless), 12)});
    panel->addWidget(U::Spread(left, buttons));

    for (const AdapterProperty& property : properties) {
        // A setting with fewer than two valid values leaves nothing to choose, so it gets no row.
        if (property.ValidValues.size() < 2) continue;
        QString description;
        // A known tip comes first; the original value is shown just for settings without one.
        for (const auto& [name, tip] : Network::Tips)
            if (name == property.DisplayName) description = Q(tip);
        if (description.isEmpty())
            for (const auto& [name, original] : originals)
                if (name == property.DisplayName) description = QStringLiteral("Original: ") + Q(original);
        U::ComboItems items;
        // The value serves as both key and label. Select depends on this when it searches by text,
        // and so does Pick, which receives the key as the value to write.
        for (const std::string& value : property.ValidValues) items.emplace_back(Q(value), Q(value));
        QComboBox* combo = U::Combo(items, Q(property.Value), {}, 200);
        combo->setObjectName(Q(property.DisplayName));
        // Each combo carries its own baseline. Pick compares against it, and puts it back when a
        // change is refused.
        combo->setProperty(kInEffect, Q(property.Value));
        QPointer<QComboBox> guarded(combo);
        // Connected after U::Combo has set the starting value, so filling the panel does not
        // trigger Pick. The combo is also the context object, which ends the connection when the
        // panel is cleared. The property is captured by value because the loop's reference does
        // not last.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this, property, guarded] {
            if (guarded) Pick(property, guarded, U::ComboKey(guarded));
        });
        panel->addWidget(U::SettingRow(Q(property.DisplayName), description, combo));
    }
}

// Writes a single setting: ask for administrator rights, set it on a worker, then either move the
// combo's baseline or roll the combo back.
void NetworkPage::Pick(const AdapterProperty& property, QComboBox* combo, const QString& value) {
    // Choosing the value already in effect would cut the connection for nothing, so it is ignored.
    if (!adapter_ || value == combo->property(kInEffect).toString()) return;
    QPointer<QObject> alive = context_.get();
    QPointer<QComboBox> guarded(combo);
    // The name is copied now because a reload may replace adapter_ before the change runs.
    const std::string adapter = adapter_->Name;
    // May run well after this method has returned, once the host grants the rights, so it carries
    // copies and guarded pointers. The combo can vanish through a reload while the page lives on,
    // hence its separate guard.
    auto change = [this, alive, guarded, adapter, property, value, s = services_] {
        if (!alive) return;
        U::Run([s, adapter, property, value] { return s.setProperty(adapter, property, value.toStdString()); },
               [this, alive, guarded, property, value](const std::optional<std::string>& message) {
                   if (!alive) return;
                   ++ends_.changes;
                   // A returned message means the change was refused; no value means success.
                   if (message) {
                       if (host_.toast) host_.toast(Q(*message), QStringLiteral("bad"));
                       // The adapter kept its value: so does the combo.
                       if (guarded) Select(guarded, guarded->property(kInEffect).toString());
                       return;
                   }
                   // From here on this is the value to compare with and to fall back to. With
                   // "Enabled" in effect and "Disabled" applied, a later refused pick returns the
                   // combo to "Disabled".
                   if (guarded) guarded->setProperty(kInEffect, value);
                   if (host_.toast)
                       host_.toast(Q(property.DisplayName) + QStringLiteral(": ") + value, QStringLiteral("ok"));
               });
    };
    if (host_.requireAdmin) host_.requireAdmin(QStringLiteral("Cambiar el adaptador"), change);
}

// Applies a whole profile in one go: work out the differences, list them for confirmation, ask for
// administrator rights, write them on a worker and reload the card.
void NetworkPage::Profile(const Network::NamedValues& profile) {
    if (!adapter_) return;
    const std::vector<std::pair<AdapterProperty, std::string>> changes = Network::ProfileChanges(properties_, profile);
    // No differences means no question, no request for rights and no restart of the adapter.
    if (changes.empty()) {
        if (host_.toast) host_.toast(QStringLiteral("El adaptador ya tiene estos valores."), QStringLiteral("info"));
        return;
    }
    // One line for each change with old and new value, such as "Flow Control: Enabled → Disabled".
    QStringList details;
    for (const auto& [property, value] : changes)
        details << Q(property.DisplayName) + QStringLiteral(": ") + Q(property.Value) + QStringLiteral(" → ") +
                       Q(value);
    // Without a way to ask, nothing is applied, since the change interrupts the connection.
    if (!host_.confirm) return;
    const std::string adapter = adapter_->Name;
    QPointer<QObject> alive = context_.get();
    host_
        .confirm(QStringLiteral("Cambiar el adaptador"),
                 QStringLiteral("La conexión se cortará unos segundos mientras el adaptador se reinicia."),
                 QStringLiteral("Aplicar"), false, QStringLiteral("Cancelar"), details)
        .then(context_.get(), [this, alive, adapter, changes](bool yes) {
            // Time has passed while the dialog was open, so the page is tested again along with
            // the answer.
            if (!yes || !alive || !host_.requireAdmin) return;
            host_.requireAdmin(QStringLiteral("Cambiar el adaptador"), [this, alive, adapter, changes, s = services_] {
                if (!alive) return;
                U::Run(
                    [s, adapter, changes] {
                        // A refused change never stops the others.
                        std::vector<std::string> messages;
                        // The changes are written one after another in a single worker run, and
                        // the messages of the refused ones are collected on the way.
                        for (const auto& [property, value] : changes)
                            if (auto message = s.setProperty(adapter, property, value)) messages.push_back(*message);
                        return messages;
                    },
                    [this, alive, n = changes.size()](const std::vector<std::string>& messages) {
                        if (!alive) return;
                        ++ends_.changes;
                        if (host_.toast) {
                            // The count is the number of changes asked for, so it is shown only if
                            // none was refused. Otherwise the messages appear as a warning, as
                            // some of the changes may have gone through.
                            if (messages.empty())
                                host_.toast(QStringLiteral("%1 propiedades cambiadas.").arg(n), QStringLiteral("ok"));
                            else
                                host_.toast(NetworkRules::DistinctMessages(messages), QStringLiteral("warn"));
                        }
                        // Reloading after success and refusal alike rebuilds the combos and
                        // properties_ from the adapter, so no row has to be corrected by hand.
                        LoadAdapter();
                    });
            });
        });
}

// Gives the adapter its original values back through the same steps as a profile, without the
// confirmation dialog.
void NetworkPage::RestoreAdapter() {
    if (!adapter_ || !host_.requireAdmin) return;
    const std::string adapter = adapter_->Name;
    QPointer<QObject> alive = context_.get();
    host_.requireAdmin(QStringLiteral("Restaurar el adaptador"), [this, alive, adapter, s = services_] {
        if (!alive) return;
        U::Run([s, adapter] { return s.restoreDefaults(adapter); },
               [this, alive](const std::optional<std::string>& message) {
                   if (!alive) return;
                   ++ends_.changes;
                   if (host_.toast) {
                       if (message)
                           host_.toast(Q(*message), QStringLiteral("warn"));
                       else
                           host_.toast(QStringLiteral("Valores originales restaurados."), QStringLiteral("ok"));
                   }
                   // Reads the adapter again even after a message. The new originals also decide
                   // whether the restore button stays enabled.
                   LoadAdapter();
               });
    });
}

}  // namespace kz::ui
