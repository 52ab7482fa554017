/*
 * Builds the interface's widgets from theme values and brings background errors back to the
 * interface thread. The text and layout helpers return new widgets without a parent, which Card,
 * Stat, Finding and the like nest in layouts that take them over, so the caller is left with only
 * the outermost. RunFailed logs a task's error and posts it to the application's thread, where the
 * task's own handler or ReportError deals with it. ReportError tries the main window's toast, then
 * the startup box, then the platform's message box.
 */
#include "ui/u.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QThreadPool>
#include <QVBoxLayout>

#include "core/base/error_types.h"
#include "core/platform/win32.h"
#include "core/storage/log.h"
#include "ui/border.h"
#include "ui/decorations.h"
#include "ui/icons.h"
#include "ui/panels.h"
#include "ui/shell_rules.h"
#include "ui/theme.h"
#include "ui/wrap_row.h"

namespace kz::ui {

namespace {

// The dynamic property that holds a combo's keys in item order. Combo writes it, and its change
// handler and ComboKey look keys up in it by index.
constexpr const char* kComboTag = "kzComboKeys";

// Interface thread only.
std::function<void(const QString&, const QString&)>& MainToast() {
    static std::function<void(const QString&, const QString&)> toast;
    return toast;
}

std::function<void(const QString&, const QString&)>& StartupBox() {
    static std::function<void(const QString&, const QString&)> box;
    return box;
}

void PlatformErrorBox(const QString& caption, const QString& text) {
    // The text goes before the caption here, the reverse of this function's own order, which
    // matches the startup box's.
    Win32::MessageBox(0, text.toStdString(), caption.toStdString(), Win32::kMbOk | Win32::kMbIconError);
}

// A 1-high rule with 4 above and below.
class Rule : public QWidget {
public:
    // 4 + 1 + 4: paintEvent fills the row at y = 4, so this height and that offset must change
    // together.
    Rule() { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 4, width(), 1), Th::Line);
    }
};

}  // namespace

// ---- Text ----

TextBlock* U::T(const QString& text, double size, std::optional<QColor> color, int weight, bool wrap,
                std::optional<QString> family) {
    // Sizes are scaled here, so callers pass them unscaled; scaling beforehand would apply it
    // twice.
    auto* t = new TextBlock(text, family.value_or(Th::Sans), Th::Scaled(size), weight, color.value_or(Th::Text), wrap);
    t->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return t;
}

TextBlock* U::P(const QString& text, double size, std::optional<QColor> color) {
    return T(text, size, color.value_or(Th::Text2), 400, true);
}

TextBlock* U::H1(const QString& text) {
    return T(text, 26, Th::Text, 700, false, Th::Display);
}

TextBlock* U::H2(const QString& text) {
    return T(text, 17, Th::Text, 600, false, Th::Display);
}

TextBlock* U::H3(const QString& text) {
    return T(text, 14, Th::Text, 600, false, Th::Sans);
}

TextBlock* U::Mono(const QString& text, double size, std::optional<QColor> color) {
    return T(text, size, color.value_or(Th::Text), 400, false, Th::MonoFont());
}

TextBlock* U::Eyebrow(const QString& text, std::optional<QColor> color) {
    // QString::toUpper follows Unicode's default mapping, not the user's culture.
    auto* t = new TextBlock(text.toUpper(), Th::Sans, Th::Scaled(10.5), 600, color.value_or(Th::Muted), false);
    // font() returns a copy, so the spacing takes effect only once setFont hands it back.
    QFont f = t->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    t->setFont(f);
    return t;
}

// ---- Layout ----

QWidget* U::Col(double spacing, const std::vector<QWidget*>& children) {
    auto* col = new QWidget;
    auto* layout = new QVBoxLayout(col);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(spacing));
    // Null children are skipped, so a caller can pass an optional piece without a test, as
    // ToastCard does with its action button.
    for (QWidget* child : children)
        if (child) layout->addWidget(child);
    return col;
}

QWidget* U::Row(double spacing, const std::vector<QWidget*>& children) {
    auto* row = new QWidget;
    auto* layout = new WrapRow(spacing, 6, row);
    for (QWidget* child : children)
        if (child) layout->addWidget(child);
    return row;
}

void U::VAlign(QWidget* child, Qt::Alignment alignment) {
    WrapRow::SetVAlign(child, alignment);
}

QWidget* U::Spread(QWidget* left, QWidget* right) {
    auto* spread = new QWidget;
    auto* layout = new SpreadPanel(spread);
    if (left) layout->addWidget(left);
    if (right) layout->addWidget(right);
    return spread;
}

QWidget* U::Columns(int maxColumns, double gap, const std::vector<QWidget*>& children) {
    auto* host = new QWidget;
    auto* grid = new AutoGrid(host);
    grid->SetMaxColumns(maxColumns);
    grid->SetGap(gap);
    for (QWidget* child : children)
        if (child) grid->addWidget(child);
    return host;
}

void U::ClearLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding the control with the keyboard focus hands the focus to
            // the next one, which a scroll view then scrolls to: going
            // piece by piece, that is the end of the list. Let go of it first.
            if (QWidget* focus = QApplication::focusWidget(); focus && (focus == w || w->isAncestorOf(focus)))
                focus->clearFocus();
            w->hide();
            // Detached at once, because deleteLater waits for the event loop and the old widget
            // would until then remain a child beside its replacements. It is hidden first, since a
            // widget without a parent is a window of its own. The delay also lets a handler still
            // running inside the widget finish.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the item over to the caller; deleting it leaves the widget itself to
        // deleteLater.
        delete item;
    }
}

QWidget* U::Divider() {
    return new Rule;
}

// ---- Surfaces ----

QWidget* U::Card(QWidget* content, bool neon, double padding, std::optional<QColor> borderColor, double radius) {
    auto* card = new Border(content);
    card->setObjectName(QStringLiteral("card"));
    card->SetFill(Th::WithAlpha(Th::Surface, 0.86));
    card->SetStroke(borderColor ? Th::WithAlpha(*borderColor, 0.45) : Th::Line, 1);
    card->SetRadius(radius);
    const int pad = static_cast<int>(padding);
    card->SetPadding(QMargins(pad, pad, pad, pad));
    if (!neon) return card;
    // With neon the result is this plain host, so the object name "card" is on a child of the
    // returned widget, not on the widget itself.
    auto* host = new QWidget;
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(card, 0, 0);
    auto* line = new NeonLine(nullptr, radius);
    line->SetColor(borderColor);
    // Both widgets share cell (0, 0) and the line, added last, lies on top; without this flag it
    // would take the clicks meant for the card's content.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(line, 0, 0);
    return host;
}

QWidget* U::Badge(const QString& text, std::optional<QColor> color, const QString& iconName) {
    const QColor c = color.value_or(Th::Text2);
    QWidget* icon = iconName.isEmpty() ? nullptr : new Icon(iconName, 12, QBrush(c));
    auto* pill = new Border(Row(5, {icon, T(text, 11, c, 600)}));
    pill->SetFill(Th::WithAlpha(c, 0.10));
    pill->SetStroke(Th::WithAlpha(c, 0.35), 1);
    pill->SetRadius(20);
    pill->SetPadding(QMargins(8, 3, 8, 3));
    // At most its natural width and exactly its natural height, so a layout with room to spare
    // does not stretch the pill.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

QWidget* U::Stat(const QString& label, const QString& valueText, const QString& iconName, TextBlock** value,
                 TextBlock** sub) {
    QWidget* icon = iconName.isEmpty() ? nullptr : new Icon(iconName, 13, QBrush(Th::Muted));
    TextBlock* v = T(valueText, 26, Th::Text, 700, false, Th::Display);
    TextBlock* s = T(QString(), 11.5, Th::Muted, 400);
    // Handed out so the caller can change the texts later. The returned widget owns both, so the
    // pointers must not be used after it is gone.
    if (value) *value = v;
    if (sub) *sub = s;
    return Col(4, {Row(6, {icon, Eyebrow(label)}), v, s});
}

QWidget* U::Finding(const QString& word, const QString& title, const QString& detail, QWidget* right) {
    const QColor c = StatusColor(word);
    auto* iconBox = new Border;
    iconBox->setObjectName(QStringLiteral("findingIcon"));
    iconBox->setFixedSize(30, 30);
    iconBox->SetFill(Th::WithAlpha(c, 0.12));
    iconBox->SetRadius(8);
    auto* icon = new Icon(StatusIcon(word), 16, QBrush(c));
    // Border's own layout must be a QVBoxLayout for this cast, which checks nothing at run time;
    // ToastCard relies on the same kind of cast for its column.
    static_cast<QVBoxLayout*>(iconBox->layout())->addWidget(icon, 0, Qt::AlignCenter);

    QWidget* text = Col(3, {T(title, 13.5, Th::Text, 600, true), P(detail, 12.5)});
    text->setMaximumWidth(900);

    auto* left = new QWidget;
    auto* h = new QHBoxLayout(left);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(iconBox, 0, Qt::AlignTop);
    h->addWidget(text, 1);

    auto* row = new Border(Spread(left, right));
    row->setObjectName(QStringLiteral("finding"));
    row->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    row->SetStroke(Th::Line, 1);
    row->SetRadius(10);
    row->SetPadding(QMargins(12, 12, 12, 12));
    return row;
}

QWidget* U::SettingRow(const QString& title, const QString& description, QWidget* control) {
    QWidget* text = Col(2, {T(title, 13.5, Th::Text, 600, true), P(description, 12)});
    text->layout()->setContentsMargins(0, 0, 16, 0);
    return Spread(text, control);
}

// ---- Choices and colours ----

QComboBox* U::Combo(const ComboItems& items, const QString& selectedKey, std::function<void(const QString&)> changed,
                    int width) {
    auto* combo = new QComboBox;
    combo->setFixedWidth(width);
    combo->setFont(Th::Font(Th::Sans, 12.5));
    QStringList keys;
    std::vector<QString> keyList;
    for (const auto& [key, label] : items) {
        combo->addItem(label);
        keys << key;
        keyList.push_back(key);
    }
    combo->setProperty(kComboTag, keys);
    // Set before the handler is connected, so the initial choice does not call changed.
    combo->setCurrentIndex(ShellRules::ComboSelectedIndex(keyList, selectedKey));
    if (changed) {
        // The combo is also the context object, so the connection ends with it. An index of -1
        // means no selection and is dropped by the range test; with keys "a" and "b", index 1
        // reports "b", whatever its label says.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo, changed](int index) {
            const QStringList list = combo->property(kComboTag).toStringList();
            if (index >= 0 && index < list.size()) changed(list.at(index));
        });
    }
    return combo;
}

QString U::ComboKey(const QComboBox* combo) {
    if (!combo) return {};
    const QVariant tag = combo->property(kComboTag);
    // A combo not made by Combo has no such property and gives an empty key, the same answer as no
    // selection.
    if (!tag.isValid()) return {};
    const QStringList keys = tag.toStringList();
    const int index = combo->currentIndex();
    return index >= 0 && index < keys.size() ? keys.at(index) : QString();
}

QColor U::StatusColor(const QString& word) {
    // Matches are exact, case included: "Alto" gives Th::Bad, but "alto" falls through to
    // Th::Text2.
    if (word == u"ok" || word == u"good" || word == u"done") return Th::Good;
    if (word == u"warn" || word == u"Medio" || word == u"Avanzado") return Th::Warn;
    if (word == u"bad" || word == u"error" || word == u"Alto" || word == u"Riesgoso") return Th::Bad;
    if (word == u"info") return Th::Info;
    return Th::Text2;
}

QString U::StatusIcon(const QString& word) {
    if (word == u"ok" || word == u"good") return QStringLiteral("circle-check");
    if (word == u"warn") return QStringLiteral("triangle-alert");
    if (word == u"bad" || word == u"error") return QStringLiteral("circle-x");
    return QStringLiteral("info");
}

// ---- Threads ----

void U::Post(std::function<void()> action) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !action) return;
    // Queued even when called on the application's own thread, so the action runs on a later turn
    // of the event loop and not inside Post. Without an application object the action is dropped
    // and the caller is not told.
    QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
}

void U::SetMainWindowToast(std::function<void(const QString&, const QString&)> toast) {
    // An empty function takes the toast away again: HasMainWindowToast turns false and ReportError
    // goes back to the boxes.
    MainToast() = std::move(toast);
}

bool U::HasMainWindowToast() {
    return static_cast<bool>(MainToast());
}

void U::SetStartupErrorBox(std::function<void(const QString&, const QString&)> box) {
    StartupBox() = std::move(box);
}

void U::ReportException(const std::exception& e) {
    // current_exception is null outside a catch block, so call this from the handler if the
    // exception itself is to be kept.
    ReportError(RunError{"Exception", e.what(), std::current_exception()});
}

void U::ReportError(const RunError& error) {
    const QString message = QString::fromStdString(error.message);
    // MainToast has no lock, so this must run on the interface thread; RunFailed gets here through
    // Post.
    if (MainToast()) {
        MainToast()(QStringLiteral("No se pudo completar: ") + message, QStringLiteral("bad"));
        return;
    }
    const QString caption = QStringLiteral("KORVANE Zorariviv");
    const QString text = QStringLiteral("KORVANE encontró un error al iniciar.\n\n") + message;
    if (StartupBox())
        StartupBox()(caption, text);
    else
        PlatformErrorBox(caption, text);
}

namespace detail {

void StartOnPool(std::function<void()> job) {
    // The job runs on a pool thread: it must reach widgets through U::Post and must not let an
    // exception escape.
    QThreadPool::globalInstance()->start(std::move(job));
}

RunError CurrentRunError() {
    RunError error;
    error.exception = std::current_exception();
    error.typeName = CurrentErrorTypeName();
    try {
        // Rethrows the exception being handled, only to sort it by type. Outside a catch block
        // there is none, and this would end the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        error.message = e.what();
    } catch (...) {
        error.message = "Error desconocido.";
    }
    return error;
}

void RunFailed(RunError error, std::function<void(const RunError&)> fail) {
    // Written on the calling thread before the message is moved away, so the log has the error
    // even if Post drops the action.
    Log::Write("Error en tarea: " + error.message);
    // Copies of a std::function copy its captures; sharing lets them all point at one RunError.
    auto shared = std::make_shared<RunError>(std::move(error));
    U::Post([shared, fail = std::move(fail)] {
        if (fail)
            fail(*shared);
        else
            U::ReportError(*shared);
    });
}

}  // namespace detail

}  // namespace kz::ui
