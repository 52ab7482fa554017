#pragma once
#include <QColor>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/engine.h"

// The tweak page's rules, free of widgets.
namespace kz::ui::TweakRules {

using IdSet = std::set<std::string>;

// The sections that help in games.
bool IsGamingSection(std::string_view section);

// "low" for "Seguro" and "Bajo", "medium" for "Medio", "high" for anything else.
std::string RiskGroup(const Tweak& tweak);

// Under the risk filter ("all" or a group) and the gaming-only switch.
bool Visible(const Tweak& tweak, std::string_view riskFilter, bool gamingOnly);

// Lower case, diacritics removed: "Señal" gives "senal" (the window's own
// folding, MainWindowRules::Normalize, so that every search folds alike).
QString Normalize(const QString& text);

// The normalised text a search looks in: title, description, tip and the
// features it breaks, joined by single spaces.
QString SearchText(const Tweak& tweak);

// Whether the pre-check may look at the tweak: it has checks, and none of
// them is a boot-configuration or scheduled-task check (too slow to run 227
// times on opening the page).
bool PreCheckable(const Tweak& tweak);

// Marks kept in the order they were made; one per id.
class Marks {
public:
    std::optional<bool> Get(const std::string& id) const;
    void Set(const std::string& id, bool on);
    void Remove(const std::string& id);
    void Clear() { marks_.clear(); }
    bool Empty() const { return marks_.empty(); }
    std::size_t Size() const { return marks_.size(); }
    const std::vector<std::pair<std::string, bool>>& All() const { return marks_; }

private:
    std::vector<std::pair<std::string, bool>> marks_;
};

// What a switch change does to the marks: the mark goes when the new value
// equals the tweak's membership of the applied set, else it takes the value.
void Toggle(Marks& marks, const std::string& id, bool on, bool applied);

// The apply button's text: "Aplicar N cambios", or "Aplicar cambios" without marks.
QString ApplyButtonText(std::size_t marks);

// The marks a preset gives, in catalog order. `presetIds` are the preset's ids
// for this machine (none for "default"), `applied` the page's applied set,
// `stateApplied` the state document's applied ids read now.
std::vector<std::pair<std::string, bool>> PresetMarks(std::string_view presetId, const std::vector<Tweak>& tweaks,
                                                      const IdSet& presetIds, const IdSet& applied,
                                                      const IdSet& stateApplied);

// The state badge of a row: text, colour and icon ("" for none).
struct Badge {
    QString Text;
    QColor Color;
    QString Icon;
};
struct BadgeInputs {
    bool inProgress = false;  // in the in-progress set while the strip shows
    std::optional<bool> mark;
    bool applied = false;
    std::optional<LastResult> last;
    double bootUnix = 0;
};
Badge StateBadge(const BadgeInputs& in);

// The details panel's texts.
QString Drawbacks(const Tweak& tweak);
QString Requirements(const Tweak& tweak);

}  // namespace kz::ui::TweakRules
