#pragma once
#include <QString>
#include <QWidget>

#include <optional>
#include <stop_token>

namespace kz::ui {

class Btn;
class GlowBar;
class TextBlock;

// The strip under a page's action buttons while a background job runs: a
// label with an optional "Cancelar" button over a thin glowing bar.
// Invisible until the first Set; its owner hides it when the job ends.
class Progress : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCancellingText = QStringLiteral("Cancelando… se termina el paso en curso y se para.");

    explicit Progress(QWidget* parent = nullptr);

    TextBlock* Label;
    Btn* CancelButton;
    GlowBar* Bar;
    // The current cancellation source; none until Cancellable.
    std::optional<std::stop_source> Source;

    // A new source (replacing any earlier one) with the cancel button shown
    // and enabled; the token goes into the background work.
    std::stop_token Cancellable();
    // Shows the strip, moves the bar to `fraction` clamped to 0..1 and sets
    // the label, unless cancellation has been asked for.
    void Set(double fraction, const QString& text);
    // Hides the strip and its cancel button and forgets its source.
    void Dismiss();

private:
    void Cancel();
};

}  // namespace kz::ui
