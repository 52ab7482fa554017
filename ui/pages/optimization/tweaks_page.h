#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "ui/page.h"
#include "ui/pages/optimization/tweak_rules.h"
#include "ui/pages/optimization/window_services.h"

class QLineEdit;
class QVBoxLayout;

namespace kz::ui {

class Btn;
class Progress;
class TextBlock;

// The tweak catalogue: browse by section, search, filter by risk, mark tweaks
// with a switch per row or a preset, and apply the marks in one batch.
class TweaksPage : public Page {
public:
    static constexpr int kInProgressDelayMs = 400;

    explicit TweaksPage(WindowServices window);
    ~TweaksPage() override;

    QString Key() const override { return QStringLiteral("tweaks"); }
    QString Title() const override { return QStringLiteral("Optimización"); }
    QString Subtitle() const override {
        return QStringLiteral("Activa lo que quieras y pulsa «Aplicar». Todo se puede deshacer.");
    }
    QString IconName() const override { return QStringLiteral("sliders-horizontal"); }
    void OnShow() override;

    void Paint();
    // Brings a tweak into view (the command palette); an unknown id does nothing.
    void Focus(const std::string& tweakId);
    bool IsOn(const Tweak& tweak) const;
    bool Visible(const Tweak& tweak) const;
    void Preset(const std::string& presetId);
    void ApplyPending();

    QWidget* Row(const Tweak& tweak, const std::string& riskProfile);
    QWidget* StateBadge(const Tweak& tweak);
    QWidget* Details(const Tweak& tweak);

    // The page state, for the palette and tests.
    const std::string& CurrentSection() const { return section_; }
    const std::optional<std::string>& FocusedId() const { return focused_; }
    const TweakRules::Marks& PendingMarks() const { return marks_; }
    const TweakRules::IdSet& Applied() const { return applied_; }
    bool PreCheckDone() const { return preCheckDone_; }
    Progress* Strip() const { return progress_; }
    Btn* ApplyButton() const { return applyButton_; }
    QLineEdit* SearchBox() const { return search_; }
    TextBlock* Heading() const { return heading_; }
    TextBlock* SubHeading() const { return subheading_; }
    QWidget* RowList() const { return rowHost_; }
    QWidget* SectionList() const { return sectionHost_; }
    // The rows and section entries as last painted, in order.
    std::vector<QWidget*> Rows() const;
    std::vector<QWidget*> SectionEntries() const;
    // The row of a tweak as last painted, or null.
    QWidget* RowOf(const std::string& tweakId) const;

protected:
    QWidget* Build() override;

private:
    void StartPreCheck();
    void UpdateApplyButton();
    void ReloadApplied();
    QWidget* SectionEntry(const CatalogSection& section, int on, int count);

    WindowServices window_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::string section_ = "rendimiento";
    TweakRules::Marks marks_;
    TweakRules::IdSet applied_;
    TweakRules::IdSet inProgress_;
    std::map<std::string, LastResult> last_;
    std::string riskFilter_ = "all";
    bool gamingOnly_ = false;
    std::optional<std::string> focused_;
    bool preCheckDone_ = false;

    QPointer<QWidget> root_;
    QWidget* sectionHost_ = nullptr;
    QVBoxLayout* sectionList_ = nullptr;
    QWidget* rowHost_ = nullptr;
    QVBoxLayout* rowList_ = nullptr;
    Progress* progress_ = nullptr;
    Btn* applyButton_ = nullptr;
    QLineEdit* search_ = nullptr;
    TextBlock* heading_ = nullptr;
    TextBlock* subheading_ = nullptr;
};

}  // namespace kz::ui
