#pragma once
// The problems scan shared by the problems page and the drivers page: one
// scan at a time, its result reused for ten minutes, and the action button
// of a problem item.
#include <chrono>
#include <functional>

#include "core/analysis/doctor.h"
#include "ui/u.h"

namespace kz::ui {

class Btn;
class MainWindow;

class DoctorScan {
public:
    using Callback = std::function<void(const Doctor::Result&)>;
    // Runs `scan` off the interface thread and hands its result to `done`,
    // or its error to `fail`, back on the interface thread.
    using Runner = std::function<void(std::function<Doctor::Result()> scan, std::function<void(Doctor::Result)> done,
                                      std::function<void(const RunError&)> fail)>;
    // Opens a program, console or settings page outside the program.
    using Opener = std::function<void(const std::string& target)>;

    // How long a result is reused, on the monotonic clock: a wall clock set
    // back cannot keep an old result fresh.
    static constexpr std::chrono::seconds kReuse{600};

    // Hands `callback` a scan result on the interface thread: at once with a
    // result younger than kReuse unless `force`; otherwise once the running
    // scan ends (a forced call joins it too), or a new scan is started.
    // Waiting callbacks are served in the order they came. A scan that
    // fails gives every waiter one "No se pudo completar el análisis" item
    // with the error's message and caches nothing. Interface thread only.
    static void Get(Callback callback, bool force = false);

    // The item's button (secondary, "chevron-right", small), or null when it
    // has no label or no target, or a target the scan never gives. A
    // "korvane:" link shows that page of `window`; the rest is opened by
    // the shell.
    static Btn* Action(MainWindow& window, const DoctorItem& item);

    // Tests: what runs the scan (empty: U::Run over Doctor::Scan) and what
    // opens outside targets (empty: Shell::Open); each returns the one it
    // replaces. ForgetForTests drops the cached result and the waiters.
    static Runner SetRunnerForTests(Runner runner);
    static Opener SetOpenerForTests(Opener opener);
    static void ForgetForTests();
};

}  // namespace kz::ui
