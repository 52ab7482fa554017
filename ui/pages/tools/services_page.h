#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tools/service_manager.h"
#include "ui/page.h"
#include "ui/switch.h"

class QObject;

namespace kz::ui {

// The service manager as the services page reaches it: the machine's own
// unless a test replaces a member. All but `changed` run on workers.
struct ServicesWork {
    std::function<std::vector<ServiceInfo>()> list = &ServiceManager::List;
    // (service, "auto" | "manual" | "disabled"): whether the change was made.
    std::function<bool(const ServiceInfo&, const std::string& mode)> changeStart =
        [](const ServiceInfo& info, const std::string& mode) { return ServiceManager::ChangeStart(info, mode); };
    std::function<bool(const std::string& name)> restore = [](const std::string& name) {
        return ServiceManager::Restore(name);
    };
    // Service name -> remembered original start type (read once per paint).
    std::function<std::map<std::string, std::string>()> changed = &ServiceManager::Changed;
};

// What the services page needs from the main window.
struct ServicesHost {
    // (message, kind): "ok", "info", "warn", "bad".
    std::function<void(const QString& message, const QString& kind)> toast;
    // (reason, action): the action at once when elevated, else the restart offer.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    ServicesWork work;
};

// "Servicios": the Windows services with their state and a start-type
// choice, searched by name, the commonly changed ones by default; protected
// services cannot be changed, and a changed one can get its original start
// type back.
class ServicesPage : public Page {
public:
    explicit ServicesPage(ServicesHost host);
    ~ServicesPage() override;

    QString Key() const override { return QStringLiteral("services"); }
    QString Title() const override { return QStringLiteral("Servicios"); }
    QString Subtitle() const override {
        return QStringLiteral("Activa o desactiva servicios de Windows. Los imprescindibles están protegidos.");
    }
    QString IconName() const override { return QStringLiteral("server-cog"); }

    // Rebuilds the list from the rows read last, the search text and the switch.
    void Paint();
    // Reads the services on a worker, then paints (the newest read wins).
    void Load();
    // What the start-type choice and the "Original" button do.
    void ChangeStart(const ServiceInfo& service, const QString& comboKey);
    void Restore(const ServiceInfo& service);

    // ---- The rules, free of widgets.
    static constexpr std::size_t kMaxShown = 150;
    // The indexes of the rows shown for a query already normalised, in list
    // order, at most kMaxShown. With `commonOnly` and an empty query only the
    // described services and those changed before pass; any text searches all.
    static std::vector<std::size_t> Filter(const std::vector<ServiceInfo>& rows, const QString& normalizedQuery,
                                           bool commonOnly, const std::map<std::string, std::string>& changed);
    // The choice's key as the service manager's mode ("automatic" -> "auto").
    static std::string ModeOf(const QString& comboKey);
    // "{Display}: {label in lower case}."
    static QString ChangedText(const ServiceInfo& service, const std::string& mode);

    // ---- What tests drive and read.
    QLineEdit* SearchBox() const { return search_; }
    Switch* CommonSwitch() const { return common_; }
    QWidget* List() const { return list_; }
    bool CommonOnly() const { return commonOnly_; }
    const std::vector<ServiceInfo>& Rows() const { return rows_; }
    // Reads painted so far.
    int Loaded() const { return loaded_; }
    // Changes and restores whose outcome has not come back yet.
    int Pending() const { return pending_; }

protected:
    QWidget* Build() override;

private:
    QWidget* Card(const ServiceInfo& service, bool changedBefore);
    void Toast(const QString& message, const QString& kind);

    ServicesHost host_;
    std::vector<ServiceInfo> rows_;
    QPointer<QWidget> list_;
    QPointer<QLineEdit> search_;
    QPointer<Switch> common_;
    bool commonOnly_ = true;
    int asked_ = 0;
    int loaded_ = 0;
    int pending_ = 0;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
};

}  // namespace kz::ui
