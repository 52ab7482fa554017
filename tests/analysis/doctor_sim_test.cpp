// A whole problems scan on the simulated machine: the script through the
// simulated PowerShell, the machine's Windows processes and its registered
// event providers; the host's own processes play no part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/doctor.h"
#include "core/analysis/event_providers.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/process_control.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace std::chrono;

std::vector<std::string> Titles(const Doctor::Result& result) {
    std::vector<std::string> out;
    for (const auto& i : result.Items) out.push_back(i.Title);
    return out;
}

// A host process named `name` (a copy of sleep), ended with the object.
class HostProcess {
public:
    // The process takes its name from the copied file. The 600 seconds bound its life should the
    // destructor never run.
    HostProcess(const std::filesystem::path& folder, const std::string& name) {
        const auto program = folder / name;
        std::filesystem::copy_file("/bin/sleep", program);
        pid_ = fork();
        if (pid_ == 0) {
            // execl returns only on failure. _exit then ends the child without running the exit
            // handlers it inherited from the test program.
            execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~HostProcess() {
        // After a failed fork the pid is -1, and kill(-1) would signal every process this user may
        // signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Reaps the child, which would otherwise stay in the process table as a zombie.
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Both must match: between fork and exec the child already has its pid but still carries the test
// program's name.
bool Lists(std::uint32_t pid, const std::string& name) {
    for (const auto& p : ProcessControl::Snapshot())
        if (p.Pid == pid && p.Name == name) return true;
    return false;
}

class DoctorSim : public ::testing::Test {
protected:
    DoctorSim() { Culture::SetCurrentForTests(Culture::FromName("es-ES")); }
    ~DoctorSim() override { Culture::SetCurrentForTests(std::nullopt); }

    // Reads the whole list, appends and writes it back, so the seed's processes stay, among them
    // the Afterburner the overlay rule needs.
    void AddProcess(std::uint32_t pid, const std::string& file) {
        JsonValue list = machine_.Get("/system/processes");
        list.push_back({{"pid", pid}, {"name", file}, {"path", "C:\\Program Files\\" + file}, {"priority", 32}});
        machine_.Set("/system/processes", list);
    }

    ScopedManualClock clock_{Clock::WallTime{hours(24 * 19875 + 10)}};  // 2024-06-01
    sim::testing::FreshMachine machine_;
};

TEST_F(DoctorSim, TheSeededProblemsThenConflictsAndMissingProviders) {
    // 30 hours is little more than one day, well short of the seven at which uptime is reported.
    machine_.Set("/system/boot_hours_ago", 30);
    const Doctor::Result seeded = Doctor::Scan();
    EXPECT_EQ(Titles(seeded), (std::vector<std::string>{"1 apagados inesperados en 14 días",
                                                        "Programas que se cerraron solos (14 días)",
                                                        "1 dispositivos con problemas", "Reinicio pendiente"}));
    EXPECT_EQ(seeded.Drivers.size(), 6u);

    // RivaTuner beside the seed's Afterburner, and both CCleaner processes.
    AddProcess(4199500, "RTSS.exe");
    AddProcess(4199632, "CCleaner64.exe");
    AddProcess(4199764, "CCleaner.exe");
    // Two of the registered providers disappear, yet the scan gives one item however many are
    // missing.
    for (std::size_t i : {0u, 3u})
        ASSERT_EQ(sim::registry::DeleteKey(std::string("HKLM\\") + std::string(Frames::kPublishersKey) + "\\" +
                                               std::string(Frames::kEventProviders[i].Guid),
                                           sim::RegView::Bit64, true),
                  sim::RegStatus::Ok);
    const Doctor::Result busy = Doctor::Scan();
    const auto titles = Titles(busy);
    // The four seeded items plus three new ones. Asserted, because the lines below index up to 6.
    ASSERT_EQ(titles.size(), 7u);
    EXPECT_EQ(titles[4], "Registro de eventos de Windows incompleto");
    EXPECT_EQ(titles[5], "2 programas de superposición abiertos");
    EXPECT_EQ(busy.Items[5].Detail.substr(0, 35), "RivaTuner (RTSS), MSI Afterburner. ");
    EXPECT_EQ(titles[6], "Otro optimizador en marcha");
    // The space right after the name shows that the two processes are named as one product.
    EXPECT_EQ(busy.Items[6].Detail.substr(0, 9), "CCleaner ");
}

// The scan must take its processes from the simulated machine, even though ProcessControl lists
// the host's own.
TEST_F(DoctorSim, TheHostsOwnProcessesRaiseNoConflict) {
    const std::filesystem::path folder = machine_.Folder() / "host";
    std::filesystem::create_directories(folder);
    // Either process would raise an item if the scan saw it: RTSS makes a second overlay beside
    // the seed's Afterburner, and one optimiser such as Hone is enough.
    HostProcess rtss(folder, "RTSS");
    HostProcess hone(folder, "Hone");
    ASSERT_GT(rtss.Pid(), 0);
    // The children reach exec in their own time, so this polls for up to 30 seconds. steady_clock
    // moves on while the fixture's manual clock stands still.
    const auto until = steady_clock::now() + seconds(30);
    while (!(Lists(rtss.Pid(), "RTSS") && Lists(hone.Pid(), "Hone")) && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(20));
    // Without this the test could pass merely because the process had not appeared yet.
    ASSERT_TRUE(Lists(rtss.Pid(), "RTSS"));

    for (const auto& item : Doctor::Scan().Items) EXPECT_NE(item.Area, "Conflictos") << item;
}

}  // namespace
}  // namespace kz
