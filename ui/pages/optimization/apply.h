#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

#include "core/engine/apply_work.h"
#include "ui/pages/optimization/window_services.h"

namespace kz::ui {

class Progress;

// The one road by which the optimisation pages change tweaks: a preview in a
// confirmation view, the administrator gate when needed, the worker with the
// page's cancellable strip, and one summary toast that may offer the timed
// try-out. No state of its own between runs.
class Apply {
public:
    using TweakList = ApplyWork::TweakList;
    static constexpr int kConfirmWidth = 680;
    static constexpr int kPreviewCards = 60;
    static constexpr int kPreviewLines = 5;

    // Returns once the confirmation (or the empty-list toast) is shown. `done`
    // runs on the interface thread exactly once for a run that reached the
    // worker, never for one declined or stopped at the gate.
    static void Run(Progress& progress, TweakList enable, TweakList disable, const QString& label,
                    const WindowServices& window, std::function<void()> done, bool offerTrial);

    // The body of the confirmation: badges, warnings and one card per change
    // (at most kPreviewCards).
    static QWidget* Preview(const TweakList& enable, const TweakList& disable);

    static bool Allowed(const Tweak& tweak, std::string_view riskProfile) {
        return ApplyWork::Allowed(tweak, riskProfile);
    }
    // Th.Bad for "Riesgoso"; Th.Warn for "Avanzado", "Alto" and "Medio"; else Th.Good.
    static QColor RiskColor(const Tweak& tweak);

    // The steps after the answer, on the interface thread.
    static void Go(Progress& progress, TweakList enable, TweakList disable, const QString& label,
                   const WindowServices& window, std::function<void()> done, bool offerTrial);
    static void Completion(Progress* progress, const ApplyWork::WorkResult& result, std::size_t total,
                           const WindowServices& window, const std::function<void()>& done, bool offerTrial);
    static void Failure(Progress* progress, const QString& message, const WindowServices& window,
                        const std::function<void()>& done);
};

}  // namespace kz::ui
