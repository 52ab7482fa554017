/*
 * Tests the callbacks one after another and returns the names of those still empty, in declaration
 * order. A callback added to the struct needs its own line here too.
 */
#include "ui/pages/optimization/window_services.h"

namespace kz::ui {

std::vector<std::string> WindowServices::Missing() const {
    std::vector<std::string> missing;
    // Generic because the members differ in signature; a std::function converts to false while it
    // holds no target.
    auto check = [&missing](const auto& member, const char* name) {
        if (!member) missing.emplace_back(name);
    };
    check(Toast, "Toast");
    check(ToastWithAction, "ToastWithAction");
    check(Confirm, "Confirm");
    check(ConfirmView, "ConfirmView");
    check(RequireAdmin, "RequireAdmin");
    check(IsElevated, "IsElevated");
    check(CachedSnapshot, "CachedSnapshot");
    check(ApplyModeRuntime, "ApplyModeRuntime");
    check(RefreshBadges, "RefreshBadges");
    check(TrialBusy, "TrialBusy");
    check(SetTrialBusy, "SetTrialBusy");
    check(ApplyFlow, "ApplyFlow");
    check(OpenFile, "OpenFile");
    check(RunAction, "RunAction");
    check(Reveal, "Reveal");

    check(FocusTweak, "FocusTweak");
    return missing;
}

}  // namespace kz::ui
