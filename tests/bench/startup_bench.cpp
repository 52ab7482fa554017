// What the user feels first, as ratios against a bare Qt program measured in
// the same run (so the figures hold on a noisy machine): process start to the
// splash's first frame (wall time and, where the kernel counts them, the main
// thread's user-space instructions), to the main window's first frame (less the splash's
// prescribed hold and fade), the peak resident memory at that moment, the
// whole process at rest (window active, inactive, minimised, hidden in the
// tray) with the main window's frames a second, and the processor time of
// the background tick's work. Each start-up figure is the
// median of alternating runs of the program and the bare one. Everything runs
// on the simulated machine of a private home; the endpoints are loopback.
// Prints its figures; not a test. Usage: kz_startup_bench [runs] [idle seconds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/alert_monitor.h"
#include "core/analysis/live_sampler.h"
#include "core/games/game_profiles.h"
#include "core/network/ping.h"
#include "tests/bench/bench_home.h"

extern char** environ;

namespace {

// The splash's hold after the last step (animated, the default) and its
// fade: the opacity falls from 1 by 0.08 every 16 ms until at most 0.05.
constexpr double kSplashHoldMs = 420;
constexpr double kSplashFadeMs = 12 * 16;
constexpr int kTickPeriodMs = 2000;  // "monitor_interval" 2

double MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One probed run: the figures relative to the moment before the spawn.
struct Run {
    double firstMs = -1;  // first frame of the first window
    double mainMs = -1;   // first frame of the main window
    double peakMb = -1;
    std::map<std::string, double> extra;
};

std::optional<Run> Launch(const std::string& home, const std::vector<std::string>& args, int idleMs = 0,
                          bool untilFirst = false) {
    const std::string out = home + "/probe.txt";
    std::remove(out.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("KZ_PROBE_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("LD_PRELOAD=" KZ_PROBE_LIBRARY);
    env.push_back("KZ_PROBE_OUT=" + out);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + home);  // the single-instance lock stays private
    if (untilFirst) env.push_back("KZ_PROBE_UNTIL=first");
    if (idleMs > 0) env.push_back("KZ_PROBE_IDLE_MS=" + std::to_string(idleMs));
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // The programs' own warnings (the offscreen platform has no opacity) would drown the figures.
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = args;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    const double start = MonotonicMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0) return std::nullopt;
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    // Four states at rest, each measured for idleMs.
    const double limit = start + 60000 + 5.0 * idleMs;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (MonotonicMs() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::fprintf(stderr, "%s: sin primer dibujo en 60 s\n", args[0].c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream in(out);
    std::string key;
    double value = 0;
    Run run;
    while (in >> key >> value) {
        if (key == "first_ms")
            run.firstMs = value - start;
        else if (key == "main_ms")
            run.mainMs = value - start;
        else if (key == "peak_kb")
            run.peakMb = value / 1024;
        else
            run.extra[key] = value;
    }
    if (run.firstMs < 0) return std::nullopt;
    return run;
}

void Line(const char* what, double program, double bare, const char* unit, double target) {
    const double ratio = bare > 0 ? program / bare : 0;
    std::printf("%-46s %9.1f %s  frente a %8.1f %s  = %.2fx (objetivo: como mucho %.1fx) %s\n", what, program, unit,
                bare, unit, ratio, target, ratio <= target ? "CUMPLE" : "NO CUMPLE");
}

// The work the background tick starts, at its default cadence, measured as
// processor time of this process: a live sample every tick, the ping every
// 5th, the alert checks when the count modulo 90 is 30.
void TickWork(int ticks) {
    kz::LiveSampler sampler;
    kz::AlertMonitor alerts(
        kz::AlertMonitor::MachineSources([] { return kz::GameProfiles::GameExecutables().Names(); }));
    const std::string target = kz::Network::DefaultTarget();
    double sampleMs = 0, pingMs = 0, alertsMs = 0;
    int pings = 0, checks = 0;
    const double cpuStart = ProcessCpuMs(), wallStart = MonotonicMs();
    for (int c = 1; c <= ticks; ++c) {
        const double due = wallStart + (c - 1) * kTickPeriodMs;
        const double wait = due - MonotonicMs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
        double t = ProcessCpuMs();
        sampler.Sample();
        sampleMs += ProcessCpuMs() - t;
        if (c % 5 == 0) {
            t = ProcessCpuMs();
            kz::Network::Ping(target, 3, 100);
            pingMs += ProcessCpuMs() - t;
            ++pings;
        }
        if (c % 90 == 30) {
            t = ProcessCpuMs();
            alerts.Tick(std::nullopt);
            alertsMs += ProcessCpuMs() - t;
            ++checks;
        }
    }
    const double cpuMs = ProcessCpuMs() - cpuStart;
    const double wallMs = MonotonicMs() - wallStart + kTickPeriodMs;
    const double perTick = cpuMs / ticks;
    const double share = perTick / kTickPeriodMs * 100;
    std::printf("\nTrabajo del tick (%d ticks cada %d ms, %.1f s):\n", ticks, kTickPeriodMs, wallMs / 1000);
    std::printf("  muestra en vivo: %.3f ms de CPU por tick\n", sampleMs / ticks);
    std::printf("  ping (%d, 3 ecos a %s): %.3f ms de CPU por ping\n", pings, target.c_str(),
                pings ? pingMs / pings : 0.0);
    std::printf("  avisos (%d comprobaciones): %.3f ms de CPU por comprobación\n", checks,
                checks ? alertsMs / checks : 0.0);
    std::printf("%-46s %9.3f ms por tick = %.4f %% de un núcleo (objetivo: menos de 0.5 %%) %s\n",
                "CPU del trabajo del tick", perTick, share, share < 0.5 ? "CUMPLE" : "NO CUMPLE");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int idleS = argc > 2 ? std::max(0, std::atoi(argv[2])) : 30;
    const std::string home = kz::bench::PrivateHome().string();
    chmod(home.c_str(), 0700);  // also the runtime folder, which Qt wants private
    // The private home is this run's only: gone however the run ends.
    struct RemoveHome {
        std::string path;
        ~RemoveHome() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeHome{home};
    const std::string program = KZ_PROGRAM, bare = KZ_BARE_PROGRAM;

    // One start first, so every measured run finds the files a returning user has.
    if (!Launch(home, {program})) {
        std::fprintf(stderr, "El programa no llegó a dibujar su ventana.\n");
        return 1;
    }
    std::vector<double> splash, bareSplash, main, bareMain, peak, barePeak, instructions, bareInstructions;
    int instructionsErrno = 0;
    for (int i = 0; i < runs; ++i) {
        auto p = Launch(home, {program});
        auto s = Launch(home, {bare, "splash"}, 0, true);
        auto m = Launch(home, {bare, "main"});
        if (!p || !s || !m || p->mainMs < 0 || m->mainMs < 0) {
            std::fprintf(stderr, "Una ejecución no dio sus cifras.\n");
            return 1;
        }
        splash.push_back(p->firstMs);
        bareSplash.push_back(s->firstMs);
        main.push_back(p->mainMs - kSplashHoldMs - kSplashFadeMs);
        bareMain.push_back(m->mainMs);
        peak.push_back(p->peakMb);
        barePeak.push_back(m->peakMb);
        if (p->extra.count("first_instructions") && s->extra.count("first_instructions")) {
            instructions.push_back(p->extra["first_instructions"]);
            bareInstructions.push_back(s->extra["first_instructions"]);
        } else if (p->extra.count("instructions_errno")) {
            instructionsErrno = static_cast<int>(p->extra["instructions_errno"]);
        }
    }
    std::printf("Arranque (mediana de %d ejecuciones alternas, plataforma offscreen):\n", runs);
    Line("Inicio del proceso a primer dibujo del splash", Median(splash), Median(bareSplash), "ms", 1.3);
    if (instructions.size() == static_cast<std::size_t>(runs))
        Line("  instrucciones (hilo principal, millones)", Median(instructions) / 1e6, Median(bareInstructions) / 1e6,
             "M ", 1.3);
    else
        std::printf("  instrucciones hasta ese dibujo: no disponibles (el núcleo no las cuenta aquí: código %d)\n",
                    instructionsErrno);
    std::printf(
        "  (al primer dibujo de la ventana principal sin descontar nada: %.1f ms; espera y fundido del splash: "
        "%.0f ms)\n",
        Median(main) + kSplashHoldMs + kSplashFadeMs, kSplashHoldMs + kSplashFadeMs);
    Line("Inicio a primer dibujo de la ventana principal", Median(main), Median(bareMain), "ms", 1.5);
    Line("Memoria residente máxima tras ese dibujo", Median(peak), Median(barePeak), "MB", 1.5);

    if (idleS > 0) {
        // The whole process at rest on the home page, in each state the
        // window can be in, with the main window's frames a second.
        auto idle = Launch(home, {program}, idleS * 1000);
        const struct {
            const char* key;
            const char* label;
            double target;
        } states[] = {{"active", "ventana activa", 2.0},
                      {"inactive", "ventana inactiva", 0.5},
                      {"minimised", "ventana minimizada", 0.1},
                      {"tray", "en la bandeja (oculta)", 0.1}};
        for (const auto& state : states) {
            const std::string key = state.key;
            if (!idle || !idle->extra.count(key + "_wall_ms")) {
                std::printf("En reposo, %s: sin medida\n", state.label);
                continue;
            }
            const double wall = idle->extra[key + "_wall_ms"];
            const double share = idle->extra[key + "_cpu_ms"] / wall * 100;
            const double frames = idle->extra[key + "_frames"] / (wall / 1000);
            std::printf(
                "En reposo en el panel, %-24s %6.3f %% de un núcleo, %5.1f dibujos/s (objetivo: como mucho %.1f %%) "
                "%s\n",
                (std::string(state.label) + ":").c_str(), share, frames, state.target,
                share <= state.target ? "CUMPLE" : "NO CUMPLE");
        }
    }
    TickWork(30);
    return 0;
}
