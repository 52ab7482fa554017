#pragma once
#include <QColor>
#include <QComboBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/text_block.h"

namespace kz::ui {

class Border;

// An error thrown by a background work, as handed to its fail callback.
struct RunError {
    std::string typeName;  // the stable name of the error's type
    std::string message;
    std::exception_ptr exception;
};

namespace detail {
void StartOnPool(std::function<void()> job);
// Inside a catch block: the error being handled.
RunError CurrentRunError();
// On the worker: logs the error, then posts `fail` (or the default reporter).
void RunFailed(RunError error, std::function<void(const RunError&)> fail);
}  // namespace detail

// The builders every screen makes its controls with, so that sizes, weights,
// colours and spacing stay uniform, and the interface's two threading
// primitives. The builders keep no state and give the new control to the caller.
class U {
public:
    // ---- Text. Sizes are multiplied by Th.TextScale, rounded to one decimal.
    static TextBlock* T(const QString& text, double size, std::optional<QColor> color = std::nullopt, int weight = 400,
                        bool wrap = false, std::optional<QString> family = std::nullopt);
    static TextBlock* P(const QString& text, double size = 12, std::optional<QColor> color = std::nullopt);
    static TextBlock* H1(const QString& text);
    static TextBlock* H2(const QString& text);
    static TextBlock* H3(const QString& text);
    static TextBlock* Mono(const QString& text, double size = 12, std::optional<QColor> color = std::nullopt);
    static TextBlock* Eyebrow(const QString& text, std::optional<QColor> color = std::nullopt);

    // ---- Layout. Absent (null) children are skipped.
    static QWidget* Col(double spacing, const std::vector<QWidget*>& children);
    static QWidget* Row(double spacing, const std::vector<QWidget*>& children);
    static QWidget* Spread(QWidget* left, QWidget* right = nullptr);
    static QWidget* Columns(int maxColumns, double gap, const std::vector<QWidget*>& children);
    static QWidget* Divider();
    // Empties a layout: its widgets leave the widget tree at once (nothing
    // finds the old controls any more) and are deleted once control is back
    // in the event loop, so a handler of one of them may call this.
    static void ClearLayout(QLayout* layout);
    // A child's own vertical alignment in a U::Row (else it is centred).
    static void VAlign(QWidget* child, Qt::Alignment alignment);

    // ---- Surfaces.
    static QWidget* Card(QWidget* content, bool neon = false, double padding = 18,
                         std::optional<QColor> borderColor = std::nullopt, double radius = 14);
    static QWidget* Badge(const QString& text, std::optional<QColor> color = std::nullopt,
                          const QString& iconName = {});
    // `value` and `sub` receive the value and sub-text blocks (either may be null).
    static QWidget* Stat(const QString& label, const QString& valueText, const QString& iconName = {},
                         TextBlock** value = nullptr, TextBlock** sub = nullptr);
    static QWidget* Finding(const QString& word, const QString& title, const QString& detail, QWidget* right = nullptr);
    static QWidget* SettingRow(const QString& title, const QString& description, QWidget* control);

    // ---- Choices and colours.
    using ComboItems = std::vector<std::pair<QString, QString>>;  // (key, label)
    static QComboBox* Combo(const ComboItems& items, const QString& selectedKey,
                            std::function<void(const QString&)> changed = {}, int width = 160);
    // The key of the selected pair; "" when nothing is selected or the
    // drop-down was not made by Combo.
    static QString ComboKey(const QComboBox* combo);
    static QColor StatusColor(const QString& word);
    static QString StatusIcon(const QString& word);

    // ---- Threads.
    // Queues `action` on the interface thread; callable from any thread.
    static void Post(std::function<void()> action);

    // Runs `work` on the thread pool; `done` gets its result on the interface
    // thread. When it throws, the error is logged ("Error en tarea: ") and
    // `fail` gets it there, or the default reporter when there is no `fail`.
    // Results and errors come back in the order the works finished. A
    // cancellable work checks its own std::stop_token.
    template <class Work, class Done>
    static void Run(Work work, Done done, std::function<void(const RunError&)> fail = {});

    // Starts `work` on the same pool as Run and gives its result (or its
    // error) through a future, for what the interface thread will wait for
    // itself rather than be called back with.
    template <class Work>
    static auto Ahead(Work work) -> std::future<std::invoke_result_t<Work&>>;

    // The default reporter's toast, set by the main window while it exists
    // (message, kind); without it the start-up error box is shown.
    static void SetMainWindowToast(std::function<void(const QString&, const QString&)> toast);
    static bool HasMainWindowToast();
    // The start-up error box (caption, text); the platform message box unless
    // replaced (tests pass a fake; an empty function restores it).
    static void SetStartupErrorBox(std::function<void(const QString&, const QString&)> box);
    // What the runner does with an error that has no fail callback.
    static void ReportError(const RunError& error);
    // The same for an exception caught on the interface thread.
    static void ReportException(const std::exception& e);
};

template <class Work>
auto U::Ahead(Work work) -> std::future<std::invoke_result_t<Work&>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work&>()>>(std::move(work));
    auto result = task->get_future();
    detail::StartOnPool([task] { (*task)(); });
    return result;
}

template <class Work, class Done>
void U::Run(Work work, Done done, std::function<void(const RunError&)> fail) {
    using Result = std::invoke_result_t<Work&>;
    auto doneShared = std::make_shared<Done>(std::move(done));
    detail::StartOnPool([work = std::move(work), doneShared, fail = std::move(fail)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            try {
                work();
            } catch (...) {
                detail::RunFailed(detail::CurrentRunError(), std::move(fail));
                return;
            }
            Post([doneShared] { (*doneShared)(); });
        } else {
            std::shared_ptr<Result> result;
            try {
                result = std::make_shared<Result>(work());
            } catch (...) {
                detail::RunFailed(detail::CurrentRunError(), std::move(fail));
                return;
            }
            Post([doneShared, result] { (*doneShared)(std::move(*result)); });
        }
    });
}

}  // namespace kz::ui
