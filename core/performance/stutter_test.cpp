/*
 * Samples four processor counters every half second while a second thread sleeps 1 ms at a time
 * and records how late it wakes, then grades both sets of numbers. Run starts the probe through
 * ProbeRun, waits until it holds the timer resolution, collects the counters, stops the probe and
 * hands everything to Grade. Grade drops the warm-up, computes the figures and asks Classify for
 * the level and Tips for the advice. The two threads share one Probe object: its flags go through
 * stateLock and stateSignal, its lateness list through a lock of its own.
 */
#include "core/performance/stutter_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/base/rounding.h"
#include "core/base/stats.h"
#include "core/engine/timer_resolution.h"
#include "core/network/ping.h"
#include "core/platform/pdh.h"
#include "core/platform/threads.h"
#include "core/platform/win32.h"

namespace kz {

std::string ToString(const StutterResult& r) {
    std::ostringstream out;
    out << "StutterResult { Samples = " << r.Samples << ", DpcAvg = " << r.DpcAvg << ", DpcMax = " << r.DpcMax
        << ", IrqAvg = " << r.IrqAvg << ", IrqMax = " << r.IrqMax << ", DpcRate = " << r.DpcRate
        << ", IrqRate = " << r.IrqRate << ", JitterP99Us = " << r.JitterP99Us << ", JitterMaxUs = " << r.JitterMaxUs
        << ", Hitches = " << r.Hitches << ", Level = " << r.Level << ", Summary = " << r.Summary << ", Tips = [";
    for (std::size_t i = 0; i < r.Tips.size(); ++i) out << (i ? ", " : "") << r.Tips[i];
    out << "] }";
    return out.str();
}

namespace StutterTest {
namespace {

constexpr const char* kDpcTime = "\\Processor(_Total)\\% DPC Time";
constexpr const char* kIrqTime = "\\Processor(_Total)\\% Interrupt Time";
constexpr const char* kDpcRate = "\\Processor(_Total)\\DPCs Queued/sec";
constexpr const char* kIrqRate = "\\Processor(_Total)\\Interrupts/sec";

double Mean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

double Maximum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

constexpr const char* kOwner = "stutter";

// The holder keeps owner names, not requests: two probes under one name would
// share one entry, and the first to release would end the other's hold. A
// probe therefore holds this lock from its hold to its release, so that probes
// (also one that outlived its run's wait) run one at a time in the process.
std::mutex& ProbeHoldLock() {
    static std::mutex lock;
    return lock;
}

// What the probe thread and the run share. Owned by both, so that a probe
// that outlives the run's wait never touches freed memory.
struct Probe {
    std::mutex lock;
    std::vector<double> lateness;
    std::atomic<bool> stop{false};
    std::atomic<int> hitches{0};
    std::mutex stateLock;
    std::condition_variable_any stateSignal;
    bool started = false;  // holding (or refused), about to measure
    bool done = false;
};

// Sets the started or the done flag, whichever the member pointer names. The write happens under
// stateLock, so a waiter that has just found the flag false cannot miss the wake-up before it goes
// to sleep.
void Signal(Probe& probe, bool Probe::*flag) {
    std::lock_guard guard(probe.stateLock);
    probe.*flag = true;
    probe.stateSignal.notify_all();
}

void ProbeLoop(const std::shared_ptr<Probe>& probe) {
    Threads::NameCurrent(kProbeThreadName);
    std::unique_lock oneAtATime(ProbeHoldLock());
    // The run may have given up during the wait for the lock. Nothing is held yet, so the probe
    // only reports done; started stays false.
    if (probe->stop.load()) {  // its run ended while an earlier probe held the lock
        oneAtATime.unlock();
        Signal(*probe, &Probe::done);
        return;
    }
    TimerResolution::Hold(kOwner, TimerResolution::kHalfMillisecond);
    Signal(*probe, &Probe::started);
    try {
        Threads::RaiseCurrentToHighest();
        auto t0 = std::chrono::steady_clock::now();
        while (!probe->stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto t1 = std::chrono::steady_clock::now();
            // Measured from wake to wake, so the loop's own work counts as lateness too. A gap of
            // 5200 µs is 4200 µs late, which is above kHitchUs and counts as a hitch.
            const double late = std::chrono::duration<double, std::micro>(t1 - t0).count() - 1000.0;
            {
                // Held only for the append, because the run may copy the list while a probe that
                // outlived its wait is still adding to it.
                std::lock_guard guard(probe->lock);
                probe->lateness.push_back(std::max(0.0, late));
            }
            if (late > kHitchUs) ++probe->hitches;
            t0 = t1;
        }
    } catch (...) {
    }
    TimerResolution::Release(kOwner);
    // The order matters: the hold is released, then the lock, and only then is done signalled. A
    // run that sees done knows that the timer and the turn are free again.
    oneAtATime.unlock();
    Signal(*probe, &Probe::done);
}

}  // namespace

// The worst single figure decides. The higher limits are tested first, because a value that passes
// them passes the lower ones as well. For example, averages of 0.5 and 1.2 with peaks of 3 and a
// jitter of 200 give a load of 1.2, which reaches 1 but not 3: "warn".
std::pair<std::string, std::string> Classify(double dpcAvg, double dpcMax, double irqAvg, double irqMax,
                                             double jitter) {
    const double load = std::max(dpcAvg, irqAvg);
    const double peak = std::max(dpcMax, irqMax);
    if (load >= 3 || peak >= 10 || jitter >= 4000)
        return {"bad",
                "Alto: algún controlador o proceso acapara la CPU. Es una causa probable de tirones y audio "
                "entrecortado."};
    if (load >= 1 || peak >= 4 || jitter >= 1500)
        return {"warn", "Moderado: hay picos que pueden notarse en juegos competitivos."};
    return {"good", "Bajo: el sistema responde a tiempo; los controladores no están causando tirones ahora mismo."};
}

std::vector<std::string> Tips(const std::string& level, std::optional<bool> onWifi, bool hasBattery) {
    if (level == "good")
        return {
            "Si notas tirones solo en un juego, mide los FPS en Análisis de juego: puede ser la GPU, la CPU o la "
            "caché de sombreadores."};
    std::vector<std::string> tips;
    // An unknown connection (nullopt) compares unequal to true, so the Wi-Fi advice appears only
    // when Wi-Fi was positively detected.
    if (onWifi == true)
        tips.emplace_back(
            "Estás por Wi-Fi: el controlador inalámbrico es la causa más común. Prueba con cable o actualiza el "
            "driver Wi-Fi del fabricante.");
    tips.emplace_back(
        "Ejecuta «DPC por controlador» (como administrador) para ver exactamente qué driver causa los picos.");
    tips.emplace_back(
        "Actualiza el controlador de la tarjeta gráfica desde la web del fabricante (NVIDIA, AMD o Intel).");
    tips.emplace_back(
        "Actualiza el chipset y el audio (Realtek u otro) desde la web del fabricante de tu placa o portátil.");
    tips.emplace_back("Desconecta USB que no uses (hubs, adaptadores, RGB) y vuelve a medir para ver si baja.");
    if (hasBattery)
        tips.emplace_back(
            "En portátiles, el ahorro de energía del Wi-Fi y del USB sube los picos: prueba el plan de alto "
            "rendimiento enchufado.");
    return tips;
}

StutterResult Grade(const Readings& r, std::vector<double> lateness, int hitches, std::optional<bool> onWifi,
                    bool hasBattery) {
    // The first 20 values are discarded as warm-up. With 25 values the last 5 remain; with 20 or
    // fewer none do, and the erase below would run past the end of a shorter list.
    if (lateness.size() <= kWarmUpSamples)
        lateness.clear();
    else
        lateness.erase(lateness.begin(), lateness.begin() + kWarmUpSamples);
    StutterResult result;
    // Gives up only when both sources are empty; Level then keeps its default "unknown". With one
    // source missing the result is still graded, the missing figures being 0.
    if (lateness.empty() && r.dpc.empty()) {
        result.Summary = "No se pudieron tomar muestras.";
        return result;
    }
    if (!lateness.empty()) {
        result.JitterMaxUs = RoundHalfEven(*std::max_element(lateness.begin(), lateness.end()), 0);
        result.JitterP99Us = RoundHalfEven(Stats::PercentileUnsorted(lateness, 0.99), 0);
    }
    result.DpcAvg = RoundHalfEven(Mean(r.dpc), 2);
    result.DpcMax = RoundHalfEven(Maximum(r.dpc), 2);
    result.IrqAvg = RoundHalfEven(Mean(r.irq), 2);
    result.IrqMax = RoundHalfEven(Maximum(r.irq), 2);
    // Grades the rounded figures, so the level agrees with the numbers in the result: a DPC
    // average of 2.996 is stored as 3 and is graded "bad".
    std::tie(result.Level, result.Summary) =
        Classify(result.DpcAvg, result.DpcMax, result.IrqAvg, result.IrqMax, result.JitterP99Us);
    result.DpcRate = RoundHalfEven(Mean(r.dpcRate), 0);
    result.IrqRate = RoundHalfEven(Mean(r.irqRate), 0);
    result.Hitches = hitches;
    result.Tips = Tips(result.Level, onWifi, hasBattery);
    // Counts the DPC readings that succeeded, not the steps attempted and not the probe's sleeps.
    result.Samples = static_cast<int>(r.dpc.size());
    return result;
}

namespace {

// Owns the probe thread for a run: stops it and waits for it (at most 2 s)
// whichever way the run leaves, also when sampling throws.
class ProbeRun {
public:
    ProbeRun() : probe_(std::make_shared<Probe>()), thread_([probe = probe_] { ProbeLoop(probe); }) {}
    ~ProbeRun() { Finish(); }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    // Waits until the probe measures under its hold, which may mean waiting
    // for another run's probe to let go; false when cancelled first.
    bool WaitStarted(std::stop_token cancel) {
        // The stop token wakes this wait as well. The return value is the state of the flag, so a
        // probe that had already started gives true even after a cancellation.
        std::unique_lock lock(probe_->stateLock);
        return probe_->stateSignal.wait(lock, cancel, [&] { return probe_->started; });
    }

    // Run calls this before it reads the results, and the destructor calls it again. After a join
    // or a detach the thread is no longer joinable, so the second call returns at once.
    void Finish() {
        if (!thread_.joinable()) return;
        // No notification is needed: a measuring probe checks the flag after each sleep. One still
        // queued behind another probe sees it only when its turn comes, which can be later than
        // the wait below allows.
        probe_->stop = true;
        bool ended = false;
        {
            std::unique_lock lock(probe_->stateLock);
            ended = probe_->stateSignal.wait_for(lock, std::chrono::milliseconds(2000), [&] { return probe_->done; });
        }
        if (ended)
            thread_.join();
        else
            thread_.detach();  // it keeps its share of the probe state alive
    }
    Probe& State() { return *probe_; }

private:
    // Must stay declared before thread_: members are initialised in this order, and the thread's
    // lambda copies this pointer.
    std::shared_ptr<Probe> probe_;
    std::thread thread_;
};

}  // namespace

StutterResult Run(int seconds, const std::function<void(double)>& progress, std::stop_token cancel) {
    ProbeRun run;

    Readings readings;
    if (run.WaitStarted(cancel)) {
        Pdh query({kDpcTime, kIrqTime, kDpcRate, kIrqRate});
        // Two steps per second: 10 seconds give 20 steps, and 0 still gives one.
        const int steps = std::max(1, 2 * seconds);
        std::mutex waitLock;
        std::condition_variable_any waitSignal;
        for (int i = 0; i < steps; ++i) {
            if (cancel.stop_requested()) break;
            {
                std::unique_lock lock(waitLock);
                // The predicate is constantly false, so this is a 500 ms sleep that a cancellation
                // cuts short. The check after it keeps such a shortened step out of the readings.
                waitSignal.wait_for(lock, cancel, std::chrono::milliseconds(500), [] { return false; });
            }
            if (cancel.stop_requested()) break;
            // One collection serves all four counters, so the values of a step belong to the same
            // moment.
            Pdh::PdhCollectQueryData(query.Query());
            const std::pair<const char*, std::vector<double>*> counters[] = {{kDpcTime, &readings.dpc},
                                                                             {kIrqTime, &readings.irq},
                                                                             {kDpcRate, &readings.dpcRate},
                                                                             {kIrqRate, &readings.irqRate}};
            for (const auto& [path, list] : counters) {
                // A failed reading is left out rather than stored as 0, which would pull the
                // average down. The four lists can therefore differ in length.
                const PdhReading reading = query.Value(path, true);
                if (reading.ok) list->push_back(reading.value);
            }
            if (progress) progress(static_cast<double>(i + 1) / steps);
        }
        query.Dispose();
    }

    run.Finish();
    Probe& probe = run.State();
    std::vector<double> lateness;
    {
        // The probe may have been detached and still be running, so the list is copied under its
        // lock instead of being moved out.
        std::lock_guard guard(probe.lock);
        lateness = probe.lateness;
    }
    return Grade(readings, std::move(lateness), probe.hitches.load(), Network::OnWifi(), Win32::HasBattery());
}

}  // namespace StutterTest
}  // namespace kz
