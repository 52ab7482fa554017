#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/doctor.h"
#include "ui/page.h"

class QVBoxLayout;

namespace kz::ui {

class Btn;

// What the problems page and the drivers page need: the shared scan and the
// buttons of its items (DoctorScan::Get and DoctorScan::Action in the program).
struct DoctorHost {
    std::function<void(std::function<void(const Doctor::Result&)> callback, bool force)> get;
    // The item's button, or null when it has none.
    std::function<Btn*(const DoctorItem& item)> action;
};

// The problems page's texts and order, as plain rules.
namespace DoctorRules {

struct Summary {
    QString level;  // "bad", "warn" or "ok"
    QString text;
    bool accent = false;  // an accent border: something to look at
    bool operator==(const Summary&) const = default;
};
Summary SummaryOf(const std::vector<DoctorItem>& items);

// "bad" 0, "warn" 1, "info" 2, anything else 3.
int Rank(const std::string& status);

// The items by rank (stable), grouped by area in the order of each area's
// first item after sorting.
std::vector<std::pair<std::string, std::vector<DoctorItem>>> Groups(std::vector<DoctorItem> items);

}  // namespace DoctorRules

// "Problemas y conflictos": the scan's summary and its items by area, most
// serious first, each with its button.
class DoctorPage : public Page {
public:
    explicit DoctorPage(DoctorHost host);
    ~DoctorPage() override;

    QString Key() const override { return QStringLiteral("doctor"); }
    QString Title() const override { return QStringLiteral("Problemas y conflictos"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("stethoscope"); }

    // Shows the waiting card and starts or joins a scan (a result younger
    // than ten minutes is reused unless forced); paints it when it comes.
    void Load(bool force);

    QWidget* Body() const { return bodyPanel_; }
    int Painted() const { return painted_; }

protected:
    QWidget* Build() override;

private:
    void Paint(const Doctor::Result& result);

    DoctorHost host_;
    QPointer<QWidget> bodyPanel_;
    QVBoxLayout* body_ = nullptr;
    std::unique_ptr<QObject> context_;
    int loads_ = 0;
    int painted_ = 0;
};

}  // namespace kz::ui
