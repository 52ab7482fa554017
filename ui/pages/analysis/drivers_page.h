#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/analysis/doctor.h"
#include "ui/page.h"
#include "ui/pages/analysis/doctor_page.h"

class QVBoxLayout;

namespace kz::ui {

// What the drivers page needs beyond the shared scan.
struct DriversHost {
    DoctorHost scan;
    // Opens an address that came from data (http, https, ms-settings only).
    std::function<bool(const std::string& address)> openUrl;
    // Opens one of the program's own fixed targets (a settings page, a console).
    std::function<void(const std::string& target)> open;
};

// The drivers page's texts, as plain rules.
namespace DriversRules {

struct Age {
    QString text;
    QColor color;
    bool operator==(const Age&) const = default;
};
// "fecha desconocida" (muted), months below 180 days (good, at least 1),
// months up to 364 (warn), years with "0.#" from 365 (bad).
Age AgeOf(std::optional<std::int32_t> days);
// Whether the driver's update button is the accent one: older than 180 days.
bool Stale(std::optional<std::int32_t> days);
// maker + " · versión " + version + (" · del " + dd/MM/yyyy when dated).
QString Line(const DriverInfo& driver);

// The official download pages of the three makers' driver assistants
// (settings "driver_assistants"): (label, address), in display order.
std::vector<std::pair<QString, std::string>> Assistants();

}  // namespace DriversRules

// "Controladores": the scan's drivers with their age and update link, under
// the device and driver problems of the same scan.
class DriversPage : public Page {
public:
    explicit DriversPage(DriversHost host);
    ~DriversPage() override;

    QString Key() const override { return QStringLiteral("drivers"); }
    QString Title() const override { return QStringLiteral("Controladores"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("microchip"); }

    // "DISPLAY" -> "Gráficos", "NET" -> "Red", "MEDIA" -> "Audio",
    // "BLUETOOTH" -> "Bluetooth"; anything else as it is (exact).
    static QString ClassName(const std::string& deviceClass);

    void Load(bool force);

    QWidget* Body() const { return bodyPanel_; }
    int Painted() const { return painted_; }

protected:
    QWidget* Build() override;

private:
    void Paint(const Doctor::Result& result);
    QWidget* DriverRow(const DriverInfo& driver);

    DriversHost host_;
    QPointer<QWidget> bodyPanel_;
    QVBoxLayout* body_ = nullptr;
    std::unique_ptr<QObject> context_;
    int loads_ = 0;
    int painted_ = 0;
};

}  // namespace kz::ui
