// The simulated frame-capture tool as a Linux program: the Linux build
// carries it as its frame-capture tool, so the whole road from the verified
// copy to the statistics runs here. It reads the simulated machine the
// program uses (KZ_SIM_MACHINE, else the data folder) and is elevated as the
// program is (the machine's system.is_admin, or a relaunched elevated copy).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/tools/frame_capture_tool.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away ends the tool through a failed write.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    const kz::JsonValue system = kz::sim::Machine::ReadMember("system", [](const kz::JsonValue& s) { return s; });
    const char* marked = std::getenv("KZ_SIM_ELEVATED");
    const bool elevated = (marked && std::strcmp(marked, "1") == 0) || kz::sim::IsAdminBySystem(system);
    kz::sim::FrameCaptureTool::Io io;
    io.write = [](const std::string& text) { return WriteAll(STDOUT_FILENO, text); };
    io.writeError = [](const std::string& text) { WriteAll(STDERR_FILENO, text); };
    io.sleepSeconds = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    io.now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    return kz::sim::FrameCaptureTool::Run(args, system, elevated, io);
}
