#pragma once
#include "ui/main_window_rules.h"
#include "ui/page.h"

namespace kz::ui {

// A page whose section is not built yet: its heading and one line saying so.
class PlaceholderPage : public Page {
public:
    explicit PlaceholderPage(MainWindowRules::PageEntry entry) : entry_(std::move(entry)) {}

    QString Key() const override { return entry_.key; }
    QString Title() const override { return entry_.title; }
    QString Subtitle() const override { return entry_.subtitle; }
    QString IconName() const override { return entry_.icon; }

    static inline const QString kNotAvailable = QStringLiteral("Esta sección todavía no está disponible.");

protected:
    QWidget* Build() override;

private:
    MainWindowRules::PageEntry entry_;
};

}  // namespace kz::ui
