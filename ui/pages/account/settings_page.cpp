/*
 * Builds the settings view as four cards whose controls store each change at once, with no
 * separate save step. Build takes one snapshot of the preferences to set most controls, and their
 * handlers write back under the same key, which also serves as the object name of most of them.
 * Changes that need a new start go on to Restart, whose toast offers RestartNow; overlay and
 * Discord changes are passed to the host straight after being stored. The risky profile is stored
 * only after a confirmation, and a refusal rebuilds the view from what is stored.
 */
#include "ui/pages/account/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSlider>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "core/base/rounding.h"
#include "core/platform/shell.h"
#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "ui/btn.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
    return text.toStdString();
}

// One round colour swatch of the accent table.
class AccentSwatch : public QWidget {
public:
    // Takes what it needs from `row` here and keeps no reference to it. `selected` is fixed for
    // the life of the swatch, so the ring and the glow show what was stored when the page was
    // built.
    AccentSwatch(const AccentRow& row, bool selected, std::function<void()> picked)
        : color_(QColor(row.accent)), selected_(selected), picked_(std::move(picked)) {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setToolTip(row.label);
        if (selected_ && Th::Glow) {
            auto* glow = new QGraphicsDropShadowEffect(this);
            glow->setBlurRadius(14);
            // No offset, so the glow spreads evenly round the circle; it reaches beyond the swatch
            // and needs the margins that AccentSwatches sets on the row.
            glow->setOffset(0, 0);
            glow->setColor(Th::WithAlpha(color_, 0.70));
            setGraphicsEffect(glow);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double border = selected_ ? 2.5 : 1.0;
        // A pen is centred on the outline, so the circle is drawn in by half its width to keep the
        // stroke inside the widget. With the 2.5 ring on a 30 pixel swatch the inset is 1.25 a
        // side, which leaves a circle 27.5 wide.
        const QRectF circle = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(selected_ ? Th::Text : Th::Line, border));
        p.setBrush(color_);
        p.drawEllipse(circle);
    }
    // Accepting the left press makes Qt send the matching release here; presses of other buttons
    // are left to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Picks on release, and only inside the swatch, so dragging off it before letting go
        // cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && picked_) picked_();
    }

private:
    QColor color_;
    bool selected_;
    std::function<void()> picked_;
};

// A setting row; a row whose description is empty shows only its label, so
// that the label lines up with the control.
QWidget* Row(const QString& title, const QString& description, QWidget* control) {
    QWidget* row = U::SettingRow(title, description, control);
    if (description.isEmpty()) {
        // Searches the row at every depth and hides only text blocks that are empty, so the title
        // stays visible.
        for (TextBlock* text : row->findChildren<TextBlock*>())
            if (text->text().isEmpty()) text->hide();
    }
    return row;
}

// The stored number as the numeric lists show it ("2", "10").
QString NumberKey(const JsonValue& prefs, std::string_view key, double def) {
    // Cuts the fraction off so that the text can equal a list key: a stored 10.0 gives "10". A
    // missing number gives the text of `def`.
    return QString::number(static_cast<long long>(Json::Num(prefs, key, def)));
}

}  // namespace

// Starts a detached process, which goes on after this one ends. It gets no arguments, so those of
// the current run are not carried over. False means it could not be started.
bool RestartSteps::RelaunchSelf() {
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

// _Exit runs no destructors or atexit handlers and need not flush open streams, so anything to be
// saved must be done in the shutdown step.
void RestartSteps::ExitNow(int code) {
    // At once: the window's closing sequence must not run again.
    std::_Exit(code);
}

// Runs the closing steps, starts the new process and only then ends this one, so the new one does
// not start while the closing steps are still running. Without a relaunch or exit step, those of
// RestartSteps are used. If the start fails this process stays alive: resume is called and
// `failed` receives the message for the user.
void RestartNow(const RestartSteps& steps, const std::function<void(const QString&)>& failed) {
    if (steps.shutdown) {
        // An exception here is logged and goes no further: a failed closing step does not prevent
        // the restart.
        try {
            steps.shutdown();
        } catch (const std::exception& e) {
            Log::Write(std::string("Reinicio: error en los pasos de cierre: ") + e.what());
        } catch (...) {
            Log::Write("Reinicio: error en los pasos de cierre");
        }
    }
    const bool started = steps.relaunch ? steps.relaunch() : RestartSteps::RelaunchSelf();
    if (!started) {
        Log::Write("Reinicio: no se pudo iniciar de nuevo KORVANE");
        if (steps.resume) steps.resume();
        if (failed) failed(QStringLiteral("No se pudo iniciar de nuevo KORVANE. Ciérralo y ábrelo tú."));
        return;
    }
    // Written before the exit step, since ExitNow does not return.
    Log::Write("Reinicio: KORVANE se reinicia");
    if (steps.exit)
        steps.exit(0);
    else
        RestartSteps::ExitNow(0);
}

SettingsPage::SettingsPage(SettingsHost host) : host_(std::move(host)) {}

QString SettingsPage::RestartMessage(const QString& word) {
    return QStringLiteral("Se aplicará el nuevo ") + word + QStringLiteral(" al reiniciar KORVANE.");
}

// Only offers the restart; callers store the new value first, so that the program started from the
// toast already reads it. Without a toast callback nothing is offered, and the stored value waits
// for the next start.
void SettingsPage::Restart(const QString& word) {
    if (!host_.toast) return;
    // The toast's action may be clicked after the page is gone, so it holds copies of the steps
    // and of the toast callback instead of `this`.
    const RestartSteps steps = host_.restart;
    auto toast = host_.toast;
    host_.toast(RestartMessage(word), QStringLiteral("info"),
                ToastAction{QStringLiteral("Reiniciar ahora"), [steps, toast] {
                                RestartNow(steps, [toast](const QString& message) {
                                    toast(message, QStringLiteral("bad"), std::nullopt);
                                });
                            }});
}

// The common way from a control to the preferences; only the opacity slider calls App::SetPref
// itself.
void SettingsPage::Set(std::string_view key, JsonValue value) {
    App::SetPref(key, std::move(value));
}

// Shows the stored value, or `def` when there is none, without writing the default back. On a
// change the value is stored before `then` runs, so a follow-up such as the restart offer finds it
// in place.
QWidget* SettingsPage::Bool(std::string_view key, bool def, std::function<void(bool)> then) {
    auto* toggle = new Switch(Json::Bool(App::Prefs(), key, def));
    toggle->setObjectName(Q(key));
    // The handler outlives this call and a string_view owns nothing, so the key is copied.
    const std::string name(key);
    toggle->Toggled([this, name, then = std::move(then)](bool on) {
        Set(name, on);
        if (then) then(on);
    });
    return toggle;
}

// Compares each key of the accent table with the stored one; a stored key that is not in the table
// leaves no swatch marked. A click stores the key and offers the restart that applies it.
QWidget* SettingsPage::AccentSwatches(const JsonValue& prefs) {
    const std::string stored = Json::Str(prefs, "accent", "white");
    std::vector<QWidget*> swatches;
    for (const AccentRow& row : Th::Accents()) {
        const std::string key(row.key);
        auto* swatch = new AccentSwatch(row, key == stored, [this, key] {
            Set("accent", key);
            Restart(QStringLiteral("color de acento"));
        });
        swatch->setObjectName(QStringLiteral("accent:") + Q(key));
        swatches.push_back(swatch);
    }
    QWidget* row = U::Row(8, swatches);
    // A child's glow is drawn only inside its parent: room for it all round,
    // or it is cut to the swatch's own square.
    constexpr int kGlowRoom = 10;
    row->layout()->setContentsMargins(kGlowRoom, kGlowRoom, kGlowRoom, kGlowRoom);
    return row;
}

// Ties the slider, its percent label and the overlay together. The initial value and label are set
// before valueChanged is connected, so building the page writes no preference and does not touch
// the overlay.
QWidget* SettingsPage::OpacitySlider(const JsonValue& prefs) {
    const int stored = static_cast<int>(Json::Num(prefs, "overlay_opacity", 80));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("overlay_opacity"));
    slider->setFixedWidth(180);
    slider->setRange(0, 100);
    slider->setTickInterval(10);
    slider->setSingleStep(10);
    slider->setPageStep(10);
    slider->setValue(stored);
    TextBlock* label = U::Mono(QString::number(stored) + QStringLiteral(" %"), 12.5, Th::Text2);
    label->setObjectName(QStringLiteral("overlay_opacity_label"));
    label->setFixedWidth(44);
    // Snaps every move to the ticks before the value changes, so the
    // preferences are written once per step.
    QObject::connect(slider, &QSlider::actionTriggered, slider, [slider](int) {
        // At this signal Qt has moved the slider position but not yet taken it over as the value,
        // so it can still be corrected. A drag to 47 gives 4.7, rounds to 5 and becomes 50; 43
        // becomes 40. Values set from code do not pass here.
        const int position = slider->sliderPosition();
        slider->setSliderPosition(static_cast<int>(RoundHalfEven(position / 10.0, 0)) * 10);
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [this, label](int value) {
        const int percent = static_cast<int>(RoundHalfEven(value, 0));
        label->setText(QString::number(percent) + QStringLiteral(" %"));
        // Stored before the overlay is told, because applyOverlayPrefs takes no argument and so
        // cannot be handed the new percentage.
        App::SetPref("overlay_opacity", percent);
        if (host_.applyOverlayPrefs) host_.applyOverlayPrefs();
    });
    return U::Row(10, {slider, label});
}

// Makes one box for each closable program, ticked if its file name is in turboClose_, which Build
// must have filled beforehand. Stored names with no box here stay in the list and are written back
// with it.
QWidget* SettingsPage::TurboCloseList() {
    auto* panel = new QWidget;
    auto* wrap = new WrapRow(6, 6, panel);
    for (const auto& [file, display] : host_.closableApps) {
        auto* box = new QCheckBox(Q(display));
        box->setObjectName(QStringLiteral("turbo:") + Q(file));
        box->setFont(Th::Font(Th::Sans, 12));
        // Set before the signal is connected, so ticking the stored boxes does not write the list
        // again.
        box->setChecked(std::find(turboClose_.begin(), turboClose_.end(), file) != turboClose_.end());
        const std::string name = file;
        QObject::connect(box, &QCheckBox::toggled, box, [this, name](bool checked) {
            if (checked)
                turboClose_.push_back(name);
            else
                std::erase(turboClose_, name);
            // Keeps the first of each name, in order, which also removes duplicates that were
            // already stored. With a, a, b stored, ticking c saves a, b, c.
            std::vector<std::string> unique;
            for (const std::string& item : turboClose_)
                if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(item);
            turboClose_ = unique;
            Set("turbo_close", JsonValue(unique));
        });
        wrap->addWidget(box);
    }
    TextBlock* caption =
        U::T(QStringLiteral("Programas que cierra el Turbo (cierre normal; se reabren al desactivarlo)"), 13, Th::Text,
             600, true);
    return U::Col(6, {caption, panel});
}

// Stores the other profiles at once, but the risky one only after the user agrees. If the host has
// no confirm callback, it is not stored at all.
void SettingsPage::ChooseRisk(const QString& value) {
    if (value != QLatin1String("risky")) {
        Set("risk_profile", S(value));
        return;
    }
    if (!host_.confirm) return;
    QFuture<bool> answer = host_.confirm(
        QStringLiteral("Perfil «Riesgoso»"),
        QStringLiteral("Permite ajustes que reducen protecciones de seguridad de Windows. Cada uno exige punto de "
                       "restauración y se aplica solo a mano. Úsalo solo si entiendes lo que hace cada uno."),
        QStringLiteral("Entiendo, activar"), true, QStringLiteral("Cancelar"));
    // Giving the application object as context runs the continuation on its thread, where the view
    // may be changed.
    answer.then(QCoreApplication::instance(), [this](bool confirmed) {
        if (confirmed) {
            Set("risk_profile", "risky");
            return;
        }
        // The list still shows «Riesgoso»: build the page again from what is stored.
        DropView();
        if (host_.navigate) host_.navigate(QStringLiteral("settings"));
    });
}

// Reads the preferences once and builds the sections from that copy. The helper lambdas hold
// `prefs` by reference and may be used only during this call; the change handlers they create
// outlive it, so those capture copies of the key and word.
QWidget* SettingsPage::Build() {
    const JsonValue prefs = App::Prefs();
    // Build runs again after DropView, so the list is emptied first. It must be filled before
    // TurboCloseList is called below.
    turboClose_.clear();
    // A missing or non-array value leaves the list empty. Strings are taken as they are, null
    // becomes an empty string and other items become their JSON text, so a number 5 turns into
    // "5".
    if (const auto it = prefs.find("turbo_close"); it != prefs.end() && it->is_array()) {
        for (const JsonValue& item : *it)
            turboClose_.push_back(item.is_string() ? item.get<std::string>() : item.is_null() ? "" : item.dump());
    }

    // The base of the text lists: selects the stored key, or `def` when none is stored, and leaves
    // what happens on a change to the caller. A caller's handler therefore has to store the value
    // itself.
    auto combo = [this, &prefs](std::string_view key, std::string_view def, const U::ComboItems& items, int width,
                                std::function<void(const QString&)> changed) {
        QComboBox* box = U::Combo(items, Q(Json::Str(prefs, key, def)), std::move(changed), width);
        box->setObjectName(Q(key));
        return box;
    };
    // For settings read at start-up: stores the choice, then offers the restart, in that order.
    auto restartCombo = [this, combo](std::string_view key, std::string_view def, const U::ComboItems& items, int width,
                                      const QString& word) {
        const std::string name(key);
        return combo(key, def, items, width, [this, name, word](const QString& value) {
            Set(name, S(value));
            Restart(word);
        });
    };
    // For settings that need neither a restart nor a call to the host: the choice is stored and
    // nothing else happens.
    auto saveCombo = [this, combo](std::string_view key, std::string_view def, const U::ComboItems& items, int width) {
        const std::string name(key);
        return combo(key, def, items, width, [this, name](const QString& value) { Set(name, S(value)); });
    };
    // Lists have text keys, but the preference is kept as a number: choosing "5" stores 5, which
    // NumberKey turns back into "5" the next time the page is built.
    auto numberCombo = [this, &prefs](std::string_view key, double def, const U::ComboItems& items) {
        const std::string name(key);
        QComboBox* box = U::Combo(
            items, NumberKey(prefs, key, def), [this, name](const QString& value) { Set(name, value.toInt()); }, 160);
        box->setObjectName(Q(key));
        return box;
    };
    // Offers the restart whichever way the switch is turned, since going back to the old value is
    // also a change to apply; Bool has stored it by then.
    auto restartSwitch = [this](std::string_view key, bool def, const QString& word) {
        return Bool(key, def, [this, word](bool) { Restart(word); });
    };

    // ---- Aspecto
    QWidget* look = U::Col(
        14,
        {
            U::H3(QStringLiteral("Aspecto")),
            Row(QStringLiteral("Tema"), QStringLiteral("Oscuro (negro neón), claro o el mismo que usa Windows."),
                restartCombo("appearance", "dark", {{"dark", "Oscuro"}, {"light", "Claro"}, {"system", "Como Windows"}},
                             180, QStringLiteral("tema"))),
            Row(QStringLiteral("Color de acento"), QStringLiteral("El color de los brillos, botones y líneas de luz."),
                AccentSwatches(prefs)),
            Row(QStringLiteral("Brillo neón"),
                QStringLiteral("Halos y líneas de luz. Desactívalo en equipos muy justos."),
                restartSwitch("glow", true, QStringLiteral("brillo"))),
            Row(QStringLiteral("Reducir animaciones"), QStringLiteral("Sin líneas animadas, barridos ni transiciones."),
                restartSwitch("reduce_motion", false, QStringLiteral("animaciones"))),
            Row(QStringLiteral("Pantalla de carga animada"),
                QStringLiteral("La animación de arranque con los pasos reales."), Bool("splash", true)),
            Row(QStringLiteral("Alto contraste"), QStringLiteral("Bordes y textos más marcados."),
                restartSwitch("high_contrast", false, QStringLiteral("contraste"))),
            Row(QStringLiteral("Tamaño del texto"), QString(),
                restartCombo(
                    "text_size", "standard",
                    {{"small", "Pequeño"}, {"standard", "Normal"}, {"large", "Grande"}, {"xlarge", "Muy grande"}}, 160,
                    QStringLiteral("tamaño del texto"))),
        });

    // ---- Seguridad de los ajustes
    QWidget* safety = U::Col(
        14, {
                U::H3(QStringLiteral("Seguridad de los ajustes")),
                Row(QStringLiteral("Perfil de riesgo"),
                    QStringLiteral("Qué ajustes del catálogo puedes activar. Los modos nunca usan los riesgosos."),
                    combo("risk_profile", "safe",
                          {{"safe", "Seguro: solo ajustes de riesgo bajo y medio"},
                           {"advanced", "Avanzado: también kernel, entrada y servicios"},
                           {"risky", "Riesgoso: también VBS, Spectre e hipervisor (manual)"}},
                          380, [this](const QString& value) { ChooseRisk(value); })),
                Row(QStringLiteral("Duración del modo «probar»"),
                    QStringLiteral("Tras aplicar puedes probar los cambios y se deshacen solos si no los "
                                   "confirmas."),
                    numberCombo("trial_minutes", 10,
                                {{"2", "2 minutos"}, {"5", "5 minutos"}, {"10", "10 minutos"}, {"30", "30 minutos"}})),
            });

    // ---- Funcionamiento
    QWidget* behaviour = U::Col(
        14,
        {
            U::H3(QStringLiteral("Funcionamiento")),
            Row(QStringLiteral("Minimizar a la bandeja al cerrar"),
                QStringLiteral("KORVANE sigue vigilando juegos y avisos."), Bool("minimize_to_tray", false)),
            Row(QStringLiteral("Avisos automáticos"),
                QStringLiteral("Disco casi lleno, RAM al límite, driver antiguo, programas gastando CPU."),
                Bool("alerts", true)),
            Row(QStringLiteral("Actividad en Discord"),
                QStringLiteral("Tu perfil de Discord muestra la sección que tienes abierta y tu porcentaje "
                               "de optimización."),
                Bool("discord_presence", true,
                     [this](bool on) {
                         // Hands the new state to the host directly, so this switch takes effect
                         // without a restart.
                         if (host_.setDiscord) host_.setDiscord(on);
                     })),
            Row(QStringLiteral("Intervalo del monitor"), QString(),
                numberCombo("monitor_interval", 2, {{"1", "1 segundo"}, {"2", "2 segundos"}, {"5", "5 segundos"}})),
            Row(QStringLiteral("Esquina del overlay"),
                QStringLiteral("Ctrl+Mayús+O lo muestra u oculta desde cualquier juego."),
                saveCombo("overlay_corner", "top-left",
                          {{"top-left", "Arriba a la izquierda"},
                           {"top-right", "Arriba a la derecha"},
                           {"bottom-left", "Abajo a la izquierda"},
                           {"bottom-right", "Abajo a la derecha"}},
                          200)),
            Row(QStringLiteral("Tamaño del overlay"),
                QStringLiteral("Mini: FPS, 1 % bajo y ping en una línea. Compacto: añade la gráfica y "
                               "CPU/GPU. Completo: todo, con tirones y temperatura."),
                combo(
                    "overlay_style", "compact", {{"mini", "Mini"}, {"compact", "Compacto"}, {"full", "Completo"}}, 160,
                    [this](const QString& value) {
                        // As with the opacity, the style must be stored before the overlay is told
                        // to apply the preferences.
                        Set("overlay_style", S(value));
                        if (host_.applyOverlayPrefs) host_.applyOverlayPrefs();
                    })),
            Row(QStringLiteral("Opacidad del fondo del overlay"),
                QStringLiteral("0 % deja solo los números sobre el juego."), OpacitySlider(prefs)),
            Row(QStringLiteral("Abrir siempre como administrador"),
                QStringLiteral("Necesario para medir FPS reales y aplicar ajustes sin que Windows pregunte "
                               "cada vez. Windows lo confirma al abrir."),
                Bool("always_admin", false)),
            TurboCloseList(),
        });

    // ---- Privacidad
    auto open = [this](const std::filesystem::path& path) {
        // Uses the host's openPath when there is one and the shell otherwise. The buttons below
        // ask for their path inside the click handler, so it is the one valid at that moment.
        const std::string target = Paths::ToUtf8(path);
        if (host_.openPath)
            host_.openPath(target);
        else
            Shell::Open(target);
    };
    QWidget* privacy = U::Col(
        8, {
               U::H3(QStringLiteral("Privacidad")),
               U::P(QStringLiteral("KORVANE no recoge ningún dato sobre ti. Solo se conecta al servicio de versiones "
                                   "de su creador para buscar actualizaciones y a los servidores que tú eliges al "
                                   "medir la red."),
                    12.5),
               U::Row(8, {new Btn(
                              QStringLiteral("Abrir carpeta de datos"), [open] { open(Paths::DataDir()); },
                              BtnKind::Ghost, QStringLiteral("folder-open"), QStringLiteral("md")),
                          new Btn(
                              QStringLiteral("Abrir registro"), [open] { open(Paths::LogFile()); }, BtnKind::Ghost,
                              QStringLiteral("file-text"), QStringLiteral("md"))}),
           });

    // Gives the four sections the same frame, so a change to the padding or corner values here
    // alters them all together.
    auto card = [](QWidget* content) { return U::Card(content, false, 20, std::nullopt, 14); };
    return U::Col(14, {card(look), card(safety), card(behaviour), card(privacy)});
}

}  // namespace kz::ui
