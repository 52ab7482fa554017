/*
 * Gives the window its fixed data and its decisions as plain functions of their arguments, without
 * touching a widget. The page table is built once and stays constant, and the group names are
 * derived from its row order. Separate functions map key presses, choose the top-bar labels,
 * decide on the inspector and step the fade. For the palette, PaletteResults normalizes the typed
 * text, scores each entry's title and kind, and returns the best matches as indices, which
 * ClampSelection can keep a selection within.
 */
#include "ui/main_window_rules.h"

#include <algorithm>
#include <utility>

namespace kz::ui::MainWindowRules {

// Built on the first call and kept, so the returned reference stays valid. The keys are also
// written out in MapKey and in the window's Navigate calls, so renaming one here means changing it
// there too.
const std::vector<PageEntry>& PageTable() {
    static const std::vector<PageEntry> table = [] {
        // Shared by the pages that stand outside the named groups.
        const QString none;
        const QString optimize = QStringLiteral("Optimizar");
        const QString analysis = QStringLiteral("Análisis");
        const QString windows = QStringLiteral("Windows");
        const QString security = QStringLiteral("Seguridad");
        const QString account = QStringLiteral("Cuenta");
        // The literals hold accented letters, so their bytes must be UTF-8 for this conversion to
        // be right.
        auto s = [](const char* text) { return QString::fromUtf8(text); };
        return std::vector<PageEntry>{
            {s("overview"), none, s("Inicio"), s("layout-dashboard"), {}},
            {s("modes"), none, s("Modos"), s("flame"),
             s("Prepara tu PC para lo que vas a hacer con un solo clic. Al cambiar de modo se deshace lo que "
               "activó el anterior.")},
            {s("fixes"), none, s("Soluciones rápidas"), s("lightbulb"),
             s("Elige qué te pasa y KORVANE te dice cómo arreglarlo en segundos.")},
            {s("guide"), optimize, s("Asistente"), s("rocket"),
             s("En tres pasos: dinos para qué usas el PC, elige cuánto quieres cambiar y revisa lo que se va a "
               "hacer antes de aplicarlo.")},
            {s("tweaks"), optimize, s("Optimización"), s("sliders-horizontal"),
             s("Activa lo que quieras y pulsa «Aplicar». Todo se puede deshacer.")},
            {s("network"), optimize, s("Red y ping"), s("wifi"),
             s("Mide tu ping, a qué países y servidores de juego llegas mejor, el DNS más rápido y si tu router "
               "aguanta cuando la red está ocupada.")},
            {s("latency"), optimize, s("Latencia"), s("timer"),
             s("Opciones avanzadas para que el PC responda antes. Todas se pueden deshacer.")},
            {s("games"), optimize, s("Centro de juegos"), s("trophy"),
             s("KORVANE reconoce tus juegos y los optimiza al abrirlos. Cuando los cierras, todo vuelve a como "
               "estaba.")},
            {s("cleaner"), optimize, s("Limpieza"), s("trash-2"),
             s("Mira cuánto espacio ocupa cada cosa y borra solo lo que elijas.")},
            {s("pc_analysis"), analysis, s("Análisis del PC"), s("stethoscope"),
             s("Revisa los errores que guardó Windows, mide los microtirones y encuentra el controlador que frena "
               "tu PC. Solo mira, no cambia nada.")},
            {s("game_analysis"), analysis, s("Análisis de juego"), s("gamepad"),
             s("Mide los FPS de tu juego y te dice qué lo frena: el procesador, la tarjeta gráfica o la memoria. "
               "También cuenta los tirones.")},
            {s("tests"), analysis, s("Entrenamiento"), s("crosshair"),
             s("Mide y entrena tu reacción, puntería, pulso y teclado, y revisa tu mouse y tu monitor. Tus marcas "
               "y tu progreso quedan guardados.")},
            {s("doctor"), analysis, s("Problemas y conflictos"), s("stethoscope"),
             s("Pantallazos azules, apagados inesperados, errores de hardware, dispositivos con fallos y programas "
               "que chocan entre sí. Solo revisa: no cambia nada.")},
            {s("performance"), analysis, s("Rendimiento"), s("chart-line"),
             s("Pruebas rápidas para comparar tu PC antes y después de optimizar.")},
            {s("monitor"), analysis, s("Centro de salud"), s("activity"),
             s("El estado de tu PC en tiempo real, con avisos cuando algo se sale de lo normal. Pasa el ratón por "
               "un gráfico para ver cada valor.")},
            {s("diagnostics"), analysis, s("Diagnóstico"), s("list-checks"),
             s("Tu hardware y lo que conviene revisar, empezando por lo más importante.")},
            {s("apps"), windows, s("Aplicaciones"), s("download"),
             s("Instala tus programas favoritos con un clic, directamente desde su fabricante.")},
            {s("uninstall"), windows, s("Desinstalar aplicaciones"), s("trash-2"),
             s("Todos los programas y apps de la Microsoft Store de este PC. Elige cuál quitar; se usa el "
               "desinstalador de su fabricante.")},
            {s("drivers"), windows, s("Controladores"), s("microchip"),
             s("Tus controladores de gráficos, red, audio y Bluetooth, con su antigüedad y el enlace oficial para "
               "actualizarlos.")},
            {s("tools"), windows, s("Herramientas"), s("wrench"),
             s("Repara Windows y quita lo que no usas con las herramientas oficiales de Microsoft.")},
            {s("startup"), windows, s("Inicio de Windows"), s("power"),
             s("Elige qué programas se abren al encender el PC. No se borra nada.")},
            {s("services"), windows, s("Servicios"), s("server-cog"),
             s("Activa o desactiva servicios de Windows. Los imprescindibles están protegidos.")},
            {s("processes"), windows, s("Procesos"), s("list-checks"),
             s("Lo que está usando tu PC ahora mismo. Los procesos de Windows están protegidos.")},
            {s("backup"), security, s("Historial de cambios"), s("history"),
             s("Cada cambio que hizo KORVANE, con su fecha. Puedes deshacer cualquiera con un clic.")},
            {s("profiles"), security, s("Perfiles de configuración"), s("layers"),
             s("Guarda cómo tienes el PC ahora y vuelve a ese estado cuando quieras, o pásalo a otro equipo.")},
            {s("automation"), security, s("Automatización"), s("calendar-clock"),
             s("Limpia los archivos temporales de forma automática. Nunca aplica ajustes sin que tú lo pidas.")},
            {s("reports"), security, s("Reportes"), s("file-text"),
             s("Guarda un informe de tu PC para compartirlo con soporte. No incluye datos personales.")},
            {s("account"), account, s("Actualizaciones"), s("refresh-cw"), {}},
            {s("settings"), account, s("Ajustes"), s("settings"),
             s("Ajusta KORVANE a tu gusto. Estas opciones no cambian Windows.")},
        };
    }();
    return table;
}

std::vector<QString> GroupNames() {
    std::vector<QString> names;
    // The linear search keeps the groups in the order of their first row, where a sorted set would
    // lose it. The first three rows share one group and add one name, then "guide" adds
    // "Optimizar".
    for (const auto& entry : PageTable())
        if (std::find(names.begin(), names.end(), entry.group) == names.end()) names.push_back(entry.group);
    return names;
}

// Returns a default result when no shortcut matches. The caller passes in whether a layer is
// visible, as Escape depends on it.
KeyResult MapKey(int key, Qt::KeyboardModifiers modifiers, bool layerVisible) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Tested before the modifiers, so Escape closes a layer whichever modifiers are held. With no
    // layer visible it is left unmatched.
    if (key == Qt::Key_Escape) {
        if (layerVisible) return {KeyAction::CloseLayer, {}, true};
        return {};
    }
    // An exact comparison, not a bit test: Ctrl+Shift+K does not open the palette. Digits on the
    // numeric keypad do not match either, since Qt adds KeypadModifier to them.
    if (modifiers == ctrl) {
        switch (key) {
            case Qt::Key_K:
            case Qt::Key_P:
                return {KeyAction::Palette, {}, true};
            case Qt::Key_I:
                return {KeyAction::ToggleInspector, {}, true};
            case Qt::Key_1:
                return {KeyAction::Navigate, QStringLiteral("overview"), true};
            case Qt::Key_2:
                return {KeyAction::Navigate, QStringLiteral("modes"), true};
            case Qt::Key_3:
                return {KeyAction::Navigate, QStringLiteral("tweaks"), true};
            case Qt::Key_4:
                return {KeyAction::Navigate, QStringLiteral("pc_analysis"), true};
            case Qt::Key_5:
                return {KeyAction::Navigate, QStringLiteral("game_analysis"), true};
            default:
                return {};
        }
    }
    if (modifiers == ctrlShift && key == Qt::Key_O) return {KeyAction::ToggleOverlay, {}, true};
    return {};
}

TopBarLabels LabelsForWidth(int width, bool turboActive) {
    // Below the limit both labels keep their defaults; a width equal to the limit already gets the
    // texts.
    if (width < kLabelsMinWidth) return {};
    return {turboActive ? QStringLiteral("Turbo activo") : QStringLiteral("Turbo"), QStringLiteral("Overlay")};
}

bool InspectorAtStart(bool rememberedOpen, int width) {
    // The remembered choice is not enough: a window narrower than the minimum starts with the
    // inspector closed.
    return rememberedOpen && width >= kInspectorMinWidth;
}

double NextFadeOpacity(double opacity, bool reduceMotion) {
    // From 0, twelve steps reach 0.96 and the thirteenth is cut from 1.04 to 1. With reduced
    // motion a single step gets there.
    return std::min(1.0, opacity + (reduceMotion ? 1.0 : 0.08));
}

// Makes the search ignore case and accents. Decomposition splits an accented letter into its base
// and a combining mark, and the loop drops the mark: "Análisis" becomes "analisis", and "ñ"
// becomes "n".
QString Normalize(const QString& text) {
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out;
}

// Expects a query that has already been through Normalize; only the title is normalized here. For
// "Red y ping", 10 characters long, "red" scores 990 as a prefix, "ping" 790 as the start of a
// word and "in" 590 as a part. The length is subtracted so that shorter titles win within a tier,
// and the tiers stay apart for titles under 200 characters.
int Score(const QString& query, const QString& title, const QString& kind) {
    // With nothing typed, pages come before actions, and the rest scores 0 and is left out. The
    // two kinds must match the texts in PaletteEntries exactly.
    if (query.isEmpty()) {
        if (kind == QStringLiteral("Ir a")) return 2;
        if (kind == QStringLiteral("Acción")) return 1;
        return 0;
    }
    const QString t = Normalize(title);
    const int length = static_cast<int>(t.size());
    if (t.startsWith(query)) return 1000 - length;
    // The words of t, split at each single space (so two spaces make an empty word).
    for (qsizetype start = 0; start <= t.size();) {
        qsizetype end = t.indexOf(QLatin1Char(' '), start);
        if (end < 0) end = t.size();
        if (QStringView(t).sliced(start, end - start).startsWith(query)) return 800 - length;
        // Steps over the space. After the last word `end` is the size, so `start` passes it and
        // the loop ends.
        start = end + 1;
    }
    if (t.contains(query)) return 600 - length;
    return 0;
}

// Returns positions in `entries`, not copies, so they hold only as long as that list is unchanged.
std::vector<std::size_t> PaletteResults(const QString& typed, const std::vector<PaletteEntry>& entries) {
    const QString query = Normalize(typed);
    std::vector<std::pair<int, std::size_t>> scored;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int score = Score(query, entries[i].title, entries[i].kind);
        if (score > 0) scored.emplace_back(score, i);
    }
    // Stable, so equal scores keep the order of the entries. With an empty query all pages score 2
    // and appear as the sidebar lists them.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::size_t> out;
    for (const auto& [score, index] : scored) {
        // The cut comes after the sorting, so it is the lowest scores that fall away.
        if (out.size() == static_cast<std::size_t>(kPaletteMaxResults)) break;
        out.push_back(index);
    }
    return out;
}

int ClampSelection(int index, int count) {
    // An empty list needs its own answer, because std::clamp is undefined when the upper bound,
    // here -1, lies below the lower. The 0 returned is then no valid index.
    if (count <= 0) return 0;
    // Stops at the ends without wrapping: with 5 entries, 7 becomes 4 and -1 becomes 0.
    return std::clamp(index, 0, count - 1);
}

QString OverlayNotElevatedText() {
    return QStringLiteral(
        "El overlay ya muestra ping, CPU y GPU. Para los FPS reales, KORVANE necesita permisos de administrador.");
}

}  // namespace kz::ui::MainWindowRules
