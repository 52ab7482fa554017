/*
 * A strip with a label, a bar and a cancel button, hidden until Set is called. Cancellable shows
 * the button and gives out a token from a new stop source, Cancel requests the stop, and Dismiss
 * hides the strip and drops the source.
 */
#include "ui/progress.h"

#include <QVBoxLayout>

#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/shell_rules.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

Progress::Progress(QWidget* parent) : QWidget(parent) {
    Label = U::T(QString(), 12, Th::Text2, 400, false);
    CancelButton = new Btn(QStringLiteral("Cancelar"), {}, BtnKind::Ghost, QStringLiteral("x"), QStringLiteral("sm"));
    CancelButton->setVisible(false);
    Bar = new GlowBar(4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(U::Spread(Label, CancelButton));
    layout->addWidget(Bar);
    CancelButton->Click([this] { Cancel(); });
    setVisible(false);
}

std::stop_token Progress::Cancellable() {
    Source.emplace();
    CancelButton->setVisible(true);
    CancelButton->setEnabled(true);
    return Source->get_token();
}

void Progress::Set(double fraction, const QString& text) {
    setVisible(true);
    Bar->SetValue(ShellRules::ClampFraction(fraction));
    Bar->update();
    // After a stop request the cancelling text stays, while the bar can still move.
    if (!(Source && Source->stop_requested())) Label->setText(text);
}

void Progress::Dismiss() {
    setVisible(false);
    CancelButton->setVisible(false);
    // Tokens already given out remain usable, as they share the stop state.
    Source.reset();
}

void Progress::Cancel() {
    if (Source) Source->request_stop();
    CancelButton->setEnabled(false);
    Label->setText(kCancellingText);
}

}  // namespace kz::ui
