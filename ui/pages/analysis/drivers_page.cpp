/*
 * Lists the drivers found by the shared problem scan, each with its age and an update button,
 * below the device and driver problems of that same scan. Build lays out the fixed parts (tool
 * buttons, maker assistants, advice) around an empty body and calls Load, which asks the host for
 * a result and passes it to Paint. Paint filters the items and builds one DriverRow for each
 * driver. As on the problems page, context_ and the loads_ counter discard answers that come after
 * the page is gone or after a newer request.
 */
#include "ui/pages/analysis/drivers_page.h"

#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/base/date_time.h"
#include "core/platform/culture.h"
#include "core/storage/settings.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/pages/optimization/row_layout.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The device problems that belong on this page.
bool DriverArea(const std::string& area) {
    return area == "Dispositivos" || area == "Controladores";
}

}  // namespace

namespace DriversRules {

// Months are whole blocks of 30 days: 200 days gives 200 / 30 = 6 months. Under 30 days the
// division gives 0, which is raised to 1. From a year on, dividing by 365.0 keeps the fraction, so
// 400 days is 1.09… and shows one decimal, with the separator of the current culture.
Age AgeOf(std::optional<std::int32_t> days) {
    if (!days) return {QStringLiteral("fecha desconocida"), Th::Muted};
    if (*days < 180) return {QString::number(std::max(1, *days / 30)) + QStringLiteral(" meses"), Th::Good};
    if (*days < 365) return {QString::number(*days / 30) + QStringLiteral(" meses"), Th::Warn};
    return {Q(Culture::Current().Format(*days / 365.0, "0.#")) + QStringLiteral(" años"), Th::Bad};
}

// An unknown age does not count as stale. 180 days gives false, 181 gives true.
bool Stale(std::optional<std::int32_t> days) {
    return days && *days > 180;
}

QString Line(const DriverInfo& driver) {
    QString line = Q(driver.Maker) + QStringLiteral(" · versión ") + Q(driver.Version);
    if (driver.Date) line += QStringLiteral(" · del ") + Q(DateTime::Format(*driver.Date, "dd/MM/yyyy"));
    return line;
}

std::vector<std::pair<QString, std::string>> Assistants() {
    return {
        {QStringLiteral("NVIDIA App"), Settings::Text("driver_assistants", "nvidia")},
        {QStringLiteral("AMD Software"), Settings::Text("driver_assistants", "amd")},
        {QStringLiteral("Intel Driver & Support Assistant"), Settings::Text("driver_assistants", "intel")},
    };
}

}  // namespace DriversRules

DriversPage::DriversPage(DriversHost host) : host_(std::move(host)), context_(std::make_unique<QObject>()) {}

DriversPage::~DriversPage() = default;

QString DriversPage::Subtitle() const {
    return QStringLiteral(
        "Tus controladores de gráficos, red, audio y Bluetooth, con su antigüedad y el enlace oficial para "
        "actualizarlos.");
}

QString DriversPage::ClassName(const std::string& deviceClass) {
    if (deviceClass == "DISPLAY") return QStringLiteral("Gráficos");
    if (deviceClass == "NET") return QStringLiteral("Red");
    if (deviceClass == "MEDIA") return QStringLiteral("Audio");
    if (deviceClass == "BLUETOOTH") return QStringLiteral("Bluetooth");
    return Q(deviceClass);
}

QWidget* DriversPage::Build() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("driversBody"));
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    bodyPanel_ = body;

    // Makes a click handler with its own copy of the target. host_.open is looked up at the click,
    // and an unset one makes the button do nothing.
    auto open = [this](std::string target) {
        return [this, target] {
            if (host_.open) host_.open(target);
        };
    };
    auto* reread = new Btn(
        QStringLiteral("Volver a leer"), [this] { Load(true); }, BtnKind::Ghost, QStringLiteral("refresh-cw"),
        QStringLiteral("sm"));
    reread->setObjectName(QStringLiteral("driversAgain"));
    QWidget* top = U::Row(
        8, {new Btn(QStringLiteral("Buscar en Windows Update"), open("ms-settings:windowsupdate-optionalupdates"),
                    BtnKind::Secondary, QStringLiteral("refresh-cw"), QStringLiteral("sm")),
            new Btn(QStringLiteral("Administrador de dispositivos"), open("devmgmt.msc"), BtnKind::Ghost,
                    QStringLiteral("settings"), QStringLiteral("sm")),
            reread});

    std::vector<QWidget*> assistants;
    for (const auto& [label, address] : DriversRules::Assistants()) {
        // The address is copied into the click because the list behind these bindings is a
        // temporary that ends with the loop. It comes from settings, so it goes through openUrl
        // and not through open, which is for the program's own fixed targets.
        auto* b = new Btn(
            label,
            [this, address = address] {
                if (host_.openUrl) host_.openUrl(address);
            },
            BtnKind::Secondary, QStringLiteral("external-link"), QStringLiteral("sm"));
        b->setObjectName(QStringLiteral("driversAssistant"));
        assistants.push_back(b);
    }
    QWidget* assistantCard = U::Card(
        U::Col(10, {U::H3(QStringLiteral("Asistentes oficiales")),
                    U::P(QStringLiteral("Detectan tu hardware y te ofrecen el controlador correcto. Descárgalos solo "
                                        "desde la web del fabricante."),
                         12.5),
                    U::Row(8, assistants)}),
        false, 18, std::nullopt, 14);
    QWidget* advice = U::Card(
        U::T(QStringLiteral("Consejo: actualiza primero el de gráficos, que es el que más influye en FPS y cierres de "
                            "juegos. Si un controlador nuevo da problemas, en el Administrador de dispositivos puedes "
                            "«Revertir al controlador anterior»."),
             12, Th::Muted, 400, true),
        false, 14, std::nullopt, 14);

    QWidget* view = U::Col(16, {top, body, assistantCard, advice});
    // Must follow the creation of the body, which Load fills. A reused result may be painted
    // during this very call.
    Load(false);
    return view;
}

void DriversPage::Load(bool force) {
    if (!body_) return;
    // Numbers this request. After a second load loads_ is 2, so the answer to request 1 is ignored
    // whenever it arrives.
    const int ticket = ++loads_;
    U::ClearLayout(body_);
    TextBlock* waiting = U::P(QStringLiteral("Leyendo tus controladores…"), 12.5);
    waiting->setObjectName(QStringLiteral("driversWaiting"));
    body_->addWidget(U::Card(waiting, false, 18, std::nullopt, 14));
    // Without a scan source the page stays on the waiting card.
    if (!host_.scan.get) return;
    QPointer<QObject> alive = context_.get();
    host_.scan.get(
        [this, alive, ticket](const Doctor::Result& result) {
            // The pointer is tested before loads_, which can be read only while the page exists.
            if (alive && ticket == loads_) Paint(result);
        },
        force);
}

// The age is read once and drives two things: the badge's text and color, and whether the update
// button stands out. A driver of 400 days gets a Th::Bad badge and a primary button; one of 60
// days gets "2 meses" in Th::Good and a ghost button.
QWidget* DriversPage::DriverRow(const DriverInfo& driver) {
    const std::optional<std::int32_t> days = driver.AgeDays();
    const DriversRules::Age age = DriversRules::AgeOf(days);
    TextBlock* name = U::T(Q(driver.Device), 13.5, Th::Text, 600);
    name->setObjectName(QStringLiteral("driverName"));
    QWidget* classBadge = U::Badge(ClassName(driver.Class), Th::Info);
    classBadge->setObjectName(QStringLiteral("driverClass"));
    QWidget* ageBadge = U::Badge(age.text, age.color);
    ageBadge->setObjectName(QStringLiteral("driverAge"));
    TextBlock* line = U::T(DriversRules::Line(driver), 11.5, Th::Muted, 400, true);
    line->setObjectName(QStringLiteral("driverLine"));
    QWidget* left = U::Col(3, {U::Row(8, {name, classBadge, ageBadge}), line});

    // Worked out now and copied into the click, since the driver belongs to a result that is only
    // lent to Paint.
    const std::string url = Doctor::VendorUrl(driver);
    auto* update = new Btn(
        QStringLiteral("Buscar actualización"),
        [this, url] {
            if (host_.openUrl) host_.openUrl(url);
        },
        DriversRules::Stale(days) ? BtnKind::Primary : BtnKind::Ghost, QStringLiteral("download"),
        QStringLiteral("sm"));
    update->setObjectName(QStringLiteral("driverUpdate"));

    auto* box = new Border(SideBySide(left, update, 12));
    box->setObjectName(QStringLiteral("driverRow"));
    box->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    box->SetStroke(Th::Line, 1);
    box->SetRadius(10);
    box->SetPadding(QMargins(12, 10, 12, 10));
    return box;
}

// Problems come first, in the order the scan gave them, with no sorting or summary like those of
// the problems page. Items of other areas are skipped here.
void DriversPage::Paint(const Doctor::Result& result) {
    if (!body_) return;
    U::ClearLayout(body_);
    for (const DoctorItem& item : result.Items) {
        if (!DriverArea(item.Area)) continue;
        // A link to this very page gets no button.
        const bool here = item.ActionUri && *item.ActionUri == "korvane:drivers";
        // The link is checked before the host is asked, so no button is created only to be left
        // out.
        QWidget* button = here || !host_.scan.action ? nullptr : host_.scan.action(item);
        body_->addWidget(U::Finding(Q(item.Status), Q(item.Title), Q(item.Detail), button));
    }
    // This is also what a failed scan looks like here: it carries no drivers, and its single item
    // belongs to "Sistema", an area this page filters out.
    if (result.Drivers.empty()) {
        body_->addWidget(U::Finding(QStringLiteral("info"), QStringLiteral("No se pudieron leer los controladores"),
                                    QStringLiteral("Vuelve a intentarlo o abre el Administrador de dispositivos.")));
    } else {
        for (const DriverInfo& driver : result.Drivers) body_->addWidget(DriverRow(driver));
    }
    // Goes up once for each result shown, including one without drivers.
    ++painted_;
}

}  // namespace kz::ui
