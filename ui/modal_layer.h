#pragma once
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kz::ui {

class Btn;

// A one-shot answer: completes once, later completions are ignored.
class OneShotAnswer {
public:
    OneShotAnswer();
    ~OneShotAnswer();
    QFuture<bool> Future();
    void Complete(bool value);
    bool Completed() const { return completed_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool completed_ = false;
};

// The window's modal layer: a child overlay that covers its window with a
// dark scrim and shows one card in the middle, and the two confirmations
// built on it. At most one confirmation is open; a new one, the scrim,
// Escape and CloseLayer answer the open one with false.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    // `window` is the widget the layer covers; the layer follows its size.
    explicit ModalLayer(QWidget* window);

    // Shows `content` as a modal card `width` wide, replacing what was shown.
    void ShowLayer(QWidget* content, double width);
    // Hides the layer and answers an open confirmation with false.
    void CloseLayer();

    // true when the user pressed the OK button, false otherwise. Only the
    // first 12 detail lines are shown. All texts are shown as plain text.
    QFuture<bool> Confirm(const QString& title, const QString& body, const QString& okLabel, bool danger,
                          const QString& cancelLabel, const QStringList& details = {});
    // As Confirm with a control for a body, scrolling beyond the window's
    // height less 260 (at least 240), in a card `width` wide; the OK button
    // takes the keyboard focus 60 ms after the card is shown.
    QFuture<bool> ConfirmView(const QString& title, QWidget* body, const QString& okLabel, bool danger,
                              const QString& cancelLabel, double width);

    bool HasPendingConfirm() const { return pending_ != nullptr; }
    QWidget* Card() const { return card_; }
    QWidget* Scrim() const { return scrim_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ClearChildren();
    QFuture<bool> Open(QWidget* content, double width, Btn* ok, Btn* cancel);

    QPointer<QWidget> window_;
    QPointer<QWidget> scrim_;
    QPointer<QWidget> card_;
    std::shared_ptr<OneShotAnswer> pending_;
};

}  // namespace kz::ui
