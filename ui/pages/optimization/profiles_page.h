#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/profiles/config_profiles.h"
#include "ui/page.h"
#include "ui/pages/optimization/window_services.h"

class QLineEdit;
class QWidget;
class QVBoxLayout;

namespace kz::ui {

class Progress;

// The saved configuration profiles: save the setup as it is now, see how
// each profile differs from the machine, compare one in detail, restore it
// (tweaks through the shared apply flow, game profiles on request), export,
// import and delete.
class ProfilesPage : public Page {
public:
    // (title, suggested file name): the chosen local path, or nothing.
    using SavePicker = std::function<std::optional<QString>(const QString& title, const QString& suggested)>;
    // (title): the chosen local path, or nothing.
    using OpenPicker = std::function<std::optional<QString>(const QString& title)>;

    explicit ProfilesPage(WindowServices services);
    ~ProfilesPage() override;

    QString Key() const override { return QStringLiteral("profiles"); }
    QString Title() const override { return QStringLiteral("Perfiles de configuración"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("layers"); }
    void OnShow() override;

    // Reads the profiles and their comparisons off the interface thread and
    // repaints the list when they come back (a paint overtaken by a newer
    // one is dropped).
    void Paint();
    void SaveCurrent();
    void ShowDiff(const ConfigProfile& profile);
    void Restore(const ConfigProfile& profile);
    void Export(const ConfigProfile& profile);
    void Import();
    void Delete(const ConfigProfile& profile);

    // The system's file dialogs unless replaced (tests give the path).
    void SetFilePickers(SavePicker save, OpenPicker open);

    // "KORVANE-perfil-" + the name's letters and digits + ".json".
    static QString ExportFileName(const QString& name);
    // The trimmed name cut to ConfigProfile::kMaxName UTF-16 code units,
    // never halving a character.
    static QString CleanName(const QString& typed);

    QLineEdit* NameBox() const;
    QWidget* ListPanel() const { return panel_; }
    Progress* Strip() const;
    // Paints finished since the page was made (tests wait on it).
    int PaintsDone() const { return paintsDone_; }
    bool PaintPending() const { return paintsAsked_ != paintsSeen_; }

protected:
    QWidget* Build() override;

private:
    struct Row;
    void Fill(const std::vector<Row>& rows);
    void RestoreSettings(const ConfigProfile& profile, const ProfileDiff& diff);
    std::string RiskProfile() const;

    WindowServices services_;
    SavePicker savePicker_;
    OpenPicker openPicker_;
    QPointer<Progress> strip_;
    QPointer<QWidget> panel_;
    QPointer<QLineEdit> nameBox_;
    QVBoxLayout* list_ = nullptr;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
    int paintsAsked_ = 0;
    int paintsSeen_ = 0;
    int paintsDone_ = 0;
};

}  // namespace kz::ui
