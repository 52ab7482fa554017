#pragma once
#include <QCheckBox>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/shell.h"
#include "core/tools/cleaner.h"
#include "ui/btn.h"
#include "ui/page.h"
#include "ui/progress.h"
#include "ui/text_block.h"

class QObject;

namespace kz::ui {

// The disk work the cleaner page starts on workers: the machine's own unless
// a test replaces a member.
struct CleanerWork {
    std::function<FolderSize(const CleanTarget&)> measure = &Cleaner::Measure;
    std::function<CleanResult(const CleanTarget&)> clean = &Cleaner::Clean;
    std::function<bool()> emptyRecycleBin = &Cleaner::EmptyRecycleBin;
    std::function<bool()> flushDns = &Cleaner::FlushDns;
    std::function<std::vector<LargeFile>(int minMb, int top)> largeFiles = &Cleaner::LargeFiles;
    std::function<std::vector<DuplicateGroup>(int minKb, int top)> duplicates = &Cleaner::Duplicates;
    // Opens Explorer with the file selected (interface thread; does not wait).
    std::function<void(const std::string& path)> reveal = [](const std::string& path) { Shell::Reveal(path); };
};

// What the cleaner page needs from the main window.
struct CleanerHost {
    // (message, kind): "ok", "info", "warn", "bad".
    std::function<void(const QString& message, const QString& kind)> toast;
    // (reason, action): the action at once when elevated, else the restart offer.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    std::function<bool()> isElevated;
    CleanerWork work;
};

// "Limpieza": the cleaner's targets with their measured sizes, a clean of the
// ticked ones with progress, the recycle bin, the DNS cache, and the large
// and duplicate files (read only). One measurement or clean runs at a time,
// and one search of the finders.
class CleanerPage : public Page {
public:
    explicit CleanerPage(CleanerHost host);
    ~CleanerPage() override;

    QString Key() const override { return QStringLiteral("cleaner"); }
    QString Title() const override { return QStringLiteral("Limpieza"); }
    QString Subtitle() const override {
        return QStringLiteral("Mira cuánto espacio ocupa cada cosa y borra solo lo que elijas.");
    }
    QString IconName() const override { return QStringLiteral("trash-2"); }

    // The button handlers; each starts one background run (nothing while a
    // run of its kind is going).
    void Measure();
    void Clean();
    void Large();
    void Dupes();
    void EmptyRecycleBin();
    void FlushDns();

    // ---- The rules, free of widgets.
    // The title, with " · administrador" when it needs administrator rights.
    static QString RowTitle(const CleanTarget& target);
    // "{size} · {files} archivos".
    static QString SizeText(const FolderSize& size);
    // The bytes of the ticked targets among the measured ones.
    static std::int64_t TickedTotal(const std::map<std::string, FolderSize>& sizes,
                                    const std::vector<std::string>& tickedIds);
    // "{size} para liberar".
    static QString TotalText(std::int64_t bytes);
    // Whether cleaning these targets must pass the administrator gate first.
    static bool NeedsGate(const std::vector<CleanTarget>& chosen, bool elevated);
    // "Liberados {size}.", then " {n} elementos en uso se dejaron." when n > 0.
    static QString CleanedText(const CleanResult& result);
    // "{n} copias de {size}".
    static QString DuplicateTitle(const DuplicateGroup& group);

    // ---- What tests read.
    TextBlock* TotalLabel() const { return total_; }
    QCheckBox* Tick(const std::string& id) const;
    TextBlock* SizeLabel(const std::string& id) const;
    Progress* Strip() const { return strip_; }
    QWidget* FindPanel() const { return findPanel_; }
    bool Busy() const { return busy_; }
    bool Searching() const { return searching_; }

protected:
    QWidget* Build() override;

private:
    struct Row {
        QPointer<QCheckBox> tick;
        QPointer<TextBlock> size;
    };
    QWidget* TargetRow(const CleanTarget& target);
    void SetBusy(bool busy);
    void SetSearching(bool searching);
    void ShowFindLine(const QString& text);
    void Toast(const QString& message, const QString& kind);

    CleanerHost host_;
    std::map<std::string, Row> rows_;
    QPointer<Progress> strip_;
    QPointer<QWidget> findPanel_;
    QPointer<TextBlock> total_;
    QPointer<Btn> measureButton_;
    QPointer<Btn> cleanButton_;
    QPointer<Btn> largeButton_;
    QPointer<Btn> dupesButton_;
    bool busy_ = false;
    bool searching_ = false;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
};

}  // namespace kz::ui
