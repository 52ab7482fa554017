#pragma once
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/tools/uninstaller.h"
#include "ui/page.h"

class QLineEdit;

namespace kz::ui {

class Progress;
class TextBlock;

// The uninstaller's calls; System() gives the real ones (tests replace a
// part). All three block and run on workers.
struct UninstallServices {
    std::function<std::vector<InstalledApp>()> listPrograms;
    std::function<std::vector<InstalledApp>()> listStore;
    std::function<std::pair<bool, std::string>(const InstalledApp& app, std::stop_token cancel)> remove;

    static UninstallServices System();
};

// What the uninstall page needs from the main window.
struct UninstallHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // (title, body, ok label, danger, cancel label): true when confirmed.
    std::function<QFuture<bool>(const QString&, const QString&, const QString&, bool, const QString&)> confirm;
    // Opens one of the program's own addresses with the shell.
    std::function<void(const std::string& target)> open;
    UninstallServices services = UninstallServices::System();
};

// "Desinstalar aplicaciones": the installed programs and Store apps, with a
// search, a kind filter and a sort, shown 60 at a time; one uninstall at a
// time after a question, with a strip whose "Cancelar" stops the waiting.
class UninstallPage : public Page {
public:
    static constexpr int kPageRows = 60;
    static constexpr const char* kSettingsAddress = "ms-settings:appsfeatures";

    explicit UninstallPage(UninstallHost host = {});
    ~UninstallPage() override;

    QString Key() const override { return QStringLiteral("uninstall"); }
    QString Title() const override { return QStringLiteral("Desinstalar aplicaciones"); }
    QString Subtitle() const override {
        return QStringLiteral(
            "Todos los programas y apps de la Microsoft Store de este PC. Elige cuál quitar; se usa el "
            "desinstalador de su fabricante.");
    }
    QString IconName() const override { return QStringLiteral("trash-2"); }

    // Reads the programs, then the Store apps, painting after each; a newer
    // load drops what an older one still brings.
    void Load();
    void Paint();
    void Remove(const InstalledApp& app);

    // ---- Rules.
    // Kind ("all", "programs", "store"), then the search (culture, case
    // ignored) in the name or publisher, then the sort ("size" largest
    // first, "date" newest first and undated last, else the name); ties keep
    // the list order.
    static std::vector<InstalledApp> Filtered(const std::vector<InstalledApp>& apps, const QString& search,
                                              const QString& kind, const QString& sort);
    // "" for 0 or less, "0.0 GB" from 1024 on, else "0 MB" (the user's culture).
    static QString Size(double megabytes);
    // The name's first character, upper-cased by the user's culture; "?" when empty.
    static QString Avatar(const std::string& name);
    static QString Status(const std::vector<InstalledApp>& apps, std::size_t filtered, bool loadingStore);
    static QString Detail(const InstalledApp& app);
    static QString Question(const InstalledApp& app);
    static QString Waiting(const InstalledApp& app);

    UninstallHost& Host() { return host_; }
    Progress* Strip() const;
    QWidget* List() const { return list_; }
    TextBlock* StatusText() const;
    QLineEdit* SearchBox() const;
    bool Busy() const { return busy_; }
    int Shown() const { return shown_; }
    // Store readings come back so far, dropped ones included (tests wait on it).
    int StoreReadingsBack() const { return storeBack_; }
    void SetKind(const QString& kind);
    void SetSort(const QString& sort);

protected:
    QWidget* Build() override;

private:
    QWidget* Row(const InstalledApp& app);

    UninstallHost host_;
    std::vector<InstalledApp> apps_;
    QPointer<QWidget> list_;
    QPointer<TextBlock> status_;
    QPointer<Progress> strip_;
    QPointer<QLineEdit> searchBox_;
    QString search_;
    QString kind_ = QStringLiteral("all");
    QString sort_ = QStringLiteral("name");
    int shown_ = kPageRows;
    bool busy_ = false;
    bool loadingStore_ = false;
    int loads_ = 0;
    int storeBack_ = 0;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

}  // namespace kz::ui
