/*
 * Samples the machine on a thread of its own while a game runs, then names what held the frame
 * rate back. Start launches Run, which appends samples to a shared state under its lock until Stop
 * raises the stop flag and copies them out. Analyze works on its arguments alone: it condenses the
 * samples into a few figures, picks one verdict and then adds tips from the CPU clock and the
 * frame statistics. Run owns a share of the state, so Stop can give up on a slow sample and leave
 * the thread behind. A second Start does nothing, and later Stops return the first result.
 */
#include "core/performance/game_analyzer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/analysis/live_sampler.h"
#include "core/base/stats.h"
#include "core/platform/threads.h"

namespace kz {

std::string ToString(const Bottleneck& b) {
    std::ostringstream out;
    out << "Bottleneck { Kind = " << b.Kind << ", Title = " << b.Title << ", Detail = " << b.Detail
        << ", Level = " << b.Level << ", Tips = [";
    for (std::size_t i = 0; i < b.Tips.size(); ++i) out << (i ? ", " : "") << b.Tips[i];
    out << "] }";
    return out.str();
}

namespace {

// A figure as a whole number, halves away from zero, no grouping.
std::string Whole(double value) {
    // Rounding is for the text only: a GPU average of 94.6 is printed as 95 yet does not pass the
    // test for 95.
    const long long n = std::llround(value);
    return std::to_string(n);
}

// The two Known flags tell a measured 0 from no reading at all. gpuTempMax has no flag: without a
// reading it stays 0 and cannot reach the temperature tip.
struct Figures {
    bool gpuKnown = false;
    double gpuAvg = 0;
    double cpuAvg = 0;
    double coreAvg = 0;
    double ramMax = 0;
    double diskMax = 0;
    bool perfKnown = false;
    double perfP10 = 0;
    double gpuTempMax = 0;
};

// Needs at least one sample, since the averages divide by their number; Analyze calls it with
// three or more.
Figures Compute(const std::vector<LiveSample>& samples) {
    Figures f;
    double gpuSum = 0, cpuSum = 0, coreSum = 0;
    int gpuCount = 0;
    std::vector<double> perf;
    bool first = true;
    for (const LiveSample& s : samples) {
        if (s.Gpu) {
            gpuSum += *s.Gpu;
            // The GPU average covers only the samples that have a reading: two readings of 90 in
            // five samples give 90, not 36.
            ++gpuCount;
        }
        cpuSum += s.Cpu;
        // The busiest thread of each sample is averaged, whichever it is. Samples of {100, 0} and
        // {0, 100} give 100 although each thread averages 50, so a load that moves between cores
        // still shows.
        coreSum += s.PerThread.empty() ? s.Cpu : *std::max_element(s.PerThread.begin(), s.PerThread.end());
        const double disk = s.DiskReadMbs + s.DiskWriteMbs;
        f.ramMax = first ? s.Ram : std::max(f.ramMax, s.Ram);
        f.diskMax = first ? disk : std::max(f.diskMax, disk);
        first = false;
        if (s.CpuPerf) perf.push_back(*s.CpuPerf);
        if (s.GpuTemp) f.gpuTempMax = std::max(f.gpuTempMax, *s.GpuTemp);
    }
    const double n = static_cast<double>(samples.size());
    f.gpuKnown = gpuCount > 0;
    f.gpuAvg = f.gpuKnown ? gpuSum / gpuCount : 0;
    f.cpuAvg = cpuSum / n;
    f.coreAvg = coreSum / n;
    f.perfKnown = !perf.empty();
    if (f.perfKnown) {
        std::sort(perf.begin(), perf.end());
        // A low percentile instead of the minimum, so that in a long session one brief dip does
        // not decide the figure.
        f.perfP10 = Stats::Percentile(perf, 0.1);
    }
    return f;
}

}  // namespace

Bottleneck GameAnalyzer::Analyze(const std::optional<FrameStats>& frames, const std::vector<LiveSample>& samples,
                                 const std::optional<Snapshot>& snapshot) {
    if (samples.size() < 3)
        return {"unknown",
                "Sin datos suficientes",
                "La sesión fue demasiado corta para analizarla.",
                "info",
                {"Mide al menos 30 segundos jugando."}};
    const Figures f = Compute(samples);
    Bottleneck b;
    // The first matching branch wins, so the order ranks the causes: with RAM at 93 % and the GPU
    // at 97 % the verdict is memory.
    if (f.ramMax >= 92) {
        b = {"ram",
             "La RAM se queda corta",
             "La memoria llegó al " + Whole(f.ramMax) + " %. Windows mueve datos al disco y eso causa tirones grandes.",
             "bad",
             {"Cierra navegadores y launchers antes de jugar (Turbo o perfil del juego con «cerrar programas»)."}};
        if (snapshot && snapshot->RamGb < 16)
            b.Tips.push_back("Tienes " + Whole(snapshot->RamGb) +
                             " GB: para juegos actuales se recomiendan 16 GB en doble canal.");
        if (snapshot && snapshot->RamModules == 1)
            b.Tips.push_back(
                "Usas un solo módulo de RAM: con dos (doble canal) la CPU recibe datos el doble de rápido.");
    } else if (f.gpuKnown && f.gpuAvg >= 95) {
        b = {"gpu",
             "Limitado por la tarjeta gráfica",
             "La GPU trabajó al " + Whole(f.gpuAvg) +
                 " % de media: está dando todo. Es la situación normal en juegos exigentes.",
             "info",
             {"Para más FPS baja ajustes gráficos que cargan la GPU: resolución, sombras, reflejos, trazado de "
              "rayos.",
              "Activa DLSS, FSR o XeSS en modo Calidad o Equilibrado si el juego lo permite."}};
        if (f.gpuTempMax >= 83)
            b.Tips.push_back("La GPU llegó a " + Whole(f.gpuTempMax) +
                             " °C: limpia el polvo y revisa la curva de ventiladores (puede bajar frecuencias).");
    } else if (f.coreAvg >= 90 && (!f.gpuKnown || f.gpuAvg < 85)) {
        // A busy core alone is not enough; the GPU must also have room left or be unknown. With a
        // core at 92 % and the GPU at 88 %, neither this branch nor the GPU one applies and the
        // verdict is balanced.
        b = {"cpu",
             "Limitado por el procesador (hilo principal)",
             "Un núcleo estuvo al " + Whole(f.coreAvg) + " % mientras la GPU solo llegaba al " +
                 (f.gpuKnown ? Whole(f.gpuAvg) : std::string("?")) + " %. El juego espera a la CPU.",
             "warn",
             {"Baja ajustes que cargan la CPU: distancia de visión, densidad de multitudes, físicas y simulación.",
              "Activa el modo Competitivo o Ultimate y el perfil del juego (prioridad alta y navegadores en modo "
              "eficiencia)."}};
        if (snapshot && snapshot->RamModules == 1)
            b.Tips.push_back("Un solo módulo de RAM limita mucho a la CPU en juegos: usa doble canal.");
        if (snapshot && snapshot->RamSpeedMhz && *snapshot->RamSpeedMhz < 3000)
            b.Tips.push_back("La RAM funciona a " + std::to_string(*snapshot->RamSpeedMhz) +
                             " MHz: activa XMP/EXPO en la BIOS si tus módulos lo admiten.");
    } else if (f.gpuKnown && f.gpuAvg < 70 && f.coreAvg < 80 && frames && frames->AvgFps < 200) {
        // Low load points to a limit only when frame statistics confirm a rate below 200; without
        // them the same loads end up as balanced.
        b = {"limit",
             "Ni la CPU ni la GPU están al límite",
             "GPU al " + Whole(f.gpuAvg) + " % y núcleo más cargado al " + Whole(f.coreAvg) +
                 " %. Probablemente hay un límite de FPS, V-Sync o el motor del juego está esperando.",
             "info",
             {"Revisa si el juego tiene límite de FPS, V-Sync o «FPS en segundo plano» activado.",
              "En portátiles, comprueba que el juego usa la GPU dedicada (Configuración > Pantalla > Gráficos)."}};
    } else {
        b = {"balanced",
             "Equilibrado",
             "CPU media " + Whole(f.cpuAvg) + " % (núcleo más cargado " + Whole(f.coreAvg) + " %), GPU " +
                 (f.gpuKnown ? Whole(f.gpuAvg) : std::string("sin datos")) +
                 " %. Ningún componente frena claramente al otro.",
             "info",
             {}};
    }

    // The clock tip is added after the verdict and leaves its kind alone. The CPU verdict is
    // already "warn", so only a balanced one changes level here.
    if (f.perfKnown && f.perfP10 < 80 && (b.Kind == "cpu" || b.Kind == "balanced")) {
        b.Tips.push_back("La CPU bajó al " + Whole(f.perfP10) +
                         " % de su frecuencia en algunos momentos: puede ser temperatura o el plan de energía. "
                         "Activa el modo Gaming y revisa la refrigeración.");
        if (b.Level == "info") b.Level = "warn";
    }

    if (frames) {
        // Both kinds of stutter together must reach 1 % of the frames: 20 stutters and 10
        // micro-stutters in 3000 frames just do. Testing Frames first avoids a division by zero.
        const bool stuttery =
            frames->Frames > 0 && (frames->Stutters + frames->MicroStutters) * 100.0 / frames->Frames >= 1;
        // Catches uneven runs with few counted stutters: a 1 % low of 55 against an average of 100
        // qualifies.
        if (stuttery || frames->Low1 < 0.6 * frames->AvgFps) {
            b.Tips.push_back("Frametime irregular: " + std::to_string(frames->Stutters) + " tirones y " +
                             std::to_string(frames->MicroStutters) +
                             " microtirones. Ejecuta Análisis > Microtirones y DPC por controlador.");
            // Disk peaks are mentioned only beside irregular frame times; with smooth frames they
            // add no tip.
            if (f.diskMax > 150)
                b.Tips.push_back("Hubo picos de disco de " + Whole(f.diskMax) +
                                 " MB/s durante la sesión: el juego carga datos o compila sombreadores. Instálalo "
                                 "en un SSD y espera a que termine la compilación inicial.");
            // Only "info" is raised, so the "bad" of the memory verdict is never lowered.
            if (b.Level == "info") b.Level = "warn";
        }
    }
    return b;
}

GameAnalyzer::GameAnalyzer()
    : GameAnalyzer(
          [] {
              // The sampler lives exactly as long as the source, so it is
              // disposed by the sampling thread when that thread ends.
              auto sampler = std::make_shared<LiveSampler>();
              // This runs when Run calls the factory, so the sampler is also created on the
              // sampling thread.
              return SampleSource([sampler]() -> std::optional<LiveSample> { return sampler->Sample(); });
          },
          kInterval) {}

GameAnalyzer::GameAnalyzer(SourceFactory factory, std::chrono::milliseconds interval)
    : factory_(std::move(factory)), interval_(interval) {}

GameAnalyzer::~GameAnalyzer() {
    // Destroying a std::thread that is neither joined nor detached ends the program; Stop does one
    // or the other.
    if (started_ && !stopped_) Stop();
}

void GameAnalyzer::Start() {
    if (started_) return;
    started_ = true;
    // The thread gets its own copies of these and no pointer to the analyzer, so it can outlive
    // it.
    thread_ = std::thread(&GameAnalyzer::Run, shared_, factory_, interval_);
}

void GameAnalyzer::Run(std::shared_ptr<Shared> shared, SourceFactory factory, std::chrono::milliseconds interval) {
    Threads::NameCurrent(kThreadName);
    {
        SampleSource source;
        try {
            // If the factory throws, source stays empty, the loop is skipped and Stop still sees
            // finished, with no samples. An exception that left the thread would end the program.
            source = factory();
        } catch (...) {
        }
        std::unique_lock lock(shared->lock);
        while (source && !shared->stop) {
            // The lock is released while sampling, so a slow sample does not keep Stop from
            // setting its flag or running out its wait.
            lock.unlock();
            std::optional<LiveSample> sample;
            try {
                sample = source();
            } catch (...) {
                // a failing sample is skipped
            }
            lock.lock();
            // Once Stop has taken its copy, a sample that arrives late is dropped.
            if (sample && !shared->closed) shared->samples.push_back(std::move(*sample));
            // The predicate is checked before sleeping, so a stop raised during the sample is not
            // missed, and a later one cuts the pause short. The pause comes on top of the time the
            // sample took.
            shared->wake.wait_for(lock, interval, [&] { return shared->stop; });
        }
    }  // the source (and the sampler in it) goes here, on this thread
    std::lock_guard lock(shared->lock);
    // Set only after the source is destroyed, so a Stop that sees it has just the thread's last
    // steps to wait for in join.
    shared->finished = true;
    shared->wake.notify_all();
}

std::vector<LiveSample> GameAnalyzer::Stop() {
    if (stopped_) return result_;
    stopped_ = true;
    if (!started_) return result_;
    bool finished = false;
    {
        std::unique_lock lock(shared_->lock);
        shared_->stop = true;
        shared_->wake.notify_all();
        // Waiting releases the lock, which Run needs to leave its loop and report that it has
        // finished.
        finished = shared_->wake.wait_for(lock, kStopWait, [&] { return shared_->finished; });
        // Closed under the same lock as the copy, so the returned samples are final even when the
        // wait ran out.
        shared_->closed = true;
        result_ = shared_->samples;
    }
    if (finished)
        thread_.join();
    else
        thread_.detach();  // it holds its own share of the state and adds nothing more
    return result_;
}

}  // namespace kz
