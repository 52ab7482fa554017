#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "ui/page.h"
#include "ui/pages/optimization/window_services.h"
#include "ui/progress.h"

class QWidget;

namespace kz::ui {

class WrapRow;

// The usage modes as cards; one click switches the machine to a mode after a
// confirmation that lists what the switch does.
class ModesPage : public Page {
public:
    // `strip` is the progress strip the window hands over (the page makes
    // its own when none is given); the page places it in its view.
    explicit ModesPage(WindowServices services, Progress* strip = nullptr);
    ~ModesPage() override;

    QString Key() const override { return QStringLiteral("modes"); }
    QString Title() const override { return QStringLiteral("Modos"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("flame"); }
    void OnShow() override;

    // Rebuilds the cards (nothing before the view exists).
    void Fill();
    // Confirms and switches to the mode; an unknown id means "normal".
    void Activate(const QString& modeId);

    Progress* Strip() const { return strip_; }
    QWidget* CardPanel() const { return panel_; }
    // Whether a switch is running.
    bool Switching() const { return switching_; }

protected:
    QWidget* Build() override;

private:
    void Switch(const std::string& modeId, const QString& name);

    WindowServices services_;
    QPointer<Progress> strip_;
    QPointer<QWidget> panel_;
    WrapRow* flow_ = nullptr;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
    bool switching_ = false;
};

}  // namespace kz::ui
