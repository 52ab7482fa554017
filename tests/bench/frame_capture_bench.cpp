// The capture's reading path over a long synthetic CSV stream: the test
// helper plays a tool that prints millions of rows as fast as it can, and a
// real FrameCapture reads them (line split, number parse, the two map updates
// under the lock, the live window). Prints the rows per second of each
// stretch of the run, early and late, which must not fall as the capture
// grows. Target: at least 100,000 rows a second. Not a test.
//
//   kz_frame_capture_bench [rows]   (default 5,000,000)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/performance/frame_capture.h"
#include "core/performance/frame_tool.h"
#include "core/platform/integrity.h"
#include "tests/bench/bench_home.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const long long rows = argc > 1 ? std::atoll(argv[1]) : 5000000;
    const fs::path home = kz::bench::PrivateHome();
    const fs::path folder = home / "tools";
    if (!kz::FrameTool::SecureFolder(folder)) {
        std::fprintf(stderr, "no se pudo preparar %s\n", folder.c_str());
        return 1;
    }
    const fs::path tool = folder / "PresentMon-2.6.0-x64.exe";
    fs::copy_file(fs::path(KZ_TEST_CHILD_PROGRAM), tool);
    const fs::path script = home / "script.txt";
    {
        std::ofstream out(script);
        out << "out Application,ProcessID,MsBetweenPresents,MsBetweenDisplayChange\n";
        // Four columns like the tool's, a game and a second application.
        for (long long done = 0; done < rows; done += 100000) {
            out << "rows game.exe," << 4242 << ",6.944 " << 8.5 << " " << 90000 << "\n";
            out << "rows chrome.exe,777,16.6 " << 16.6 << " " << 10000 << "\n";
        }
    }
    setenv("KZ_CHILD_SCRIPT", script.c_str(), 1);

    kz::FrameCapture capture(tool, "", 0, kz::Integrity::Sha256File(tool).value_or(""));
    const auto start = std::chrono::steady_clock::now();
    capture.Start();
    long long last = 0;
    auto lastTime = start;
    std::printf("%10s %12s %14s\n", "segundos", "filas", "filas/s");
    while (capture.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long long total = 0;
        for (const auto& [app, count] : capture.AppCounts()) total += count;
        const auto now = std::chrono::steady_clock::now();
        const double span = std::chrono::duration<double>(now - lastTime).count();
        if (total > last)
            std::printf("%10.1f %12lld %14.0f\n", std::chrono::duration<double>(now - start).count(), total,
                        (total - last) / span);
        last = total;
        lastTime = now;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long long total = 0;
    for (const auto& [app, count] : capture.AppCounts()) total += count;
    std::printf("total: %lld filas en %.2f s, %.0f filas/s%s\n", total, seconds, total / seconds,
                capture.Error() ? (" (" + *capture.Error() + ")").c_str() : "");
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
