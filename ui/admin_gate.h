#pragma once
#include <QString>

#include <functional>
#include <string_view>

namespace kz::ui {

class ModalLayer;

// Whether the program is elevated, and the restart through the elevation
// prompt; the system's by default, a fake in tests.
struct ElevationService {
    std::function<bool()> isAdmin;
    std::function<bool(std::string_view argumentLine)> relaunchAsAdmin;
    static ElevationService System();
};

// The gate every system-changing action passes: the action runs at once in
// an elevated program; otherwise the user is asked to restart it elevated.
class AdminGate {
public:
    // `toast` (message, kind) reports a refused prompt; `restarting` is called
    // once the elevated copy has started (the window marks itself as
    // restarting and closes).
    AdminGate(ModalLayer& layer, std::function<void(const QString&, const QString&)> toast,
              std::function<void()> restarting, ElevationService elevation = ElevationService::System());

    // Whether the program runs elevated: when false, RequireAdmin opens a
    // question instead of running the action.
    bool IsElevated() const;

    // Returns at once; the answer comes later. The action is never carried
    // over to the elevated copy: the user repeats it there.
    void RequireAdmin(const QString& what, std::function<void()> action = {});

    static QString QuestionBody(const QString& what);

private:
    ModalLayer& layer_;
    std::function<void(const QString&, const QString&)> toast_;
    std::function<void()> restarting_;
    ElevationService elevation_;
};

}  // namespace kz::ui
