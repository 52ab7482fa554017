// Crash torture: a child process runs batches of tweaks that go through every
// saved-original store (apply all, revert all, over and over) on a simulated
// machine and is killed (SIGKILL) N times, at a random moment inside an apply
// batch or inside a revert batch, in turn: the child tells the parent when
// each batch starts, and the parent kills it within the time a batch of that
// phase takes (measured on a first child that is not killed). After each kill
// the parent checks the files and does what the user would do next (apply
// everything again, then revert everything) and compares the machine with its
// factory state. Prints the kills, how many landed in each phase, the batches
// the children finished, and the losses, which must all be 0:
//   parse failures   the state document or the machine does not parse
//   lost keys        a key committed before the child started is gone
//   lost originals   the final revert did not give back the factory value
//
//   kz_crash_torture [kills]       500 kills by default
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/engine/bcd.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/power_options.h"
#include "core/engine/saved_service.h"
#include "core/platform/file_io.h"
#include "core/platform/registry.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"

namespace {
namespace fs = std::filesystem;
using kz::JsonValue;

constexpr const char* kRegKey = "Software\\KorvaneTests\\Tortura";
constexpr const char* kProcessor = "54533251-82be-4824-96c1-47b60b740d00";
constexpr const char* kMinState = "893dee8e-2bef-41e0-89c6-b55d0929964c";

kz::Tweak MakeTweak(const std::string& id, JsonValue apply, JsonValue revert) {
    kz::Tweak t;
    t.Id = id;
    t.Sec = "sistema";
    t.Title = "Tortura " + id;
    t.Apply = kz::ToOperations(std::move(apply));
    t.Revert = kz::ToOperations(std::move(revert));
    return t;
}

JsonValue RegOp(const char* kind, const char* name, JsonValue value = nullptr) {
    JsonValue op{
        {"k", kind}, {"tid", std::string("tortura_") + name}, {"hive", "HKCU"}, {"path", kRegKey}, {"name", name}};
    if (!value.is_null()) op["value"] = value;
    return op;
}

const std::vector<kz::Tweak>& Tweaks() {
    static const std::vector<kz::Tweak> tweaks = {
        MakeTweak(
            "tortura_reg",
            JsonValue::array(
                {RegOp("saved_dword_apply", "Prioridad", 38), RegOp("saved_dword_apply", "Respuesta", 10)}),
            JsonValue::array({RegOp("saved_dword_revert", "Prioridad"), RegOp("saved_dword_revert", "Respuesta")})),
        MakeTweak("tortura_svc",
                  JsonValue::array(
                      {{{"k", "svc_saved_apply"}, {"tid", "tortura_svc"}, {"name", "SysMain"}, {"mode", "disabled"}}}),
                  JsonValue::array({{{"k", "svc_saved_revert"}, {"tid", "tortura_svc"}, {"name", "SysMain"}}})),
        MakeTweak("tortura_power",
                  JsonValue::array({{{"k", "ac_setting_apply"},
                                     {"tid", "tortura_power"},
                                     {"subgroup", kProcessor},
                                     {"setting", kMinState},
                                     {"value", 100}}}),
                  JsonValue::array({{{"k", "ac_setting_revert"},
                                     {"tid", "tortura_power"},
                                     {"subgroup", kProcessor},
                                     {"setting", kMinState}}})),
        MakeTweak("tortura_bcd",
                  JsonValue::array(
                      {{{"k", "bcd_apply"}, {"tid", "tortura_bcd"}, {"key", "bootmenupolicy"}, {"value", "Legacy"}}}),
                  JsonValue::array({{{"k", "bcd_revert"}, {"tid", "tortura_bcd"}, {"key", "bootmenupolicy"}}})),
    };
    return tweaks;
}

std::vector<const kz::Tweak*> All() {
    std::vector<const kz::Tweak*> list;
    for (const kz::Tweak& t : Tweaks()) list.push_back(&t);
    return list;
}

// What the tweaks touch, as the stores would put it back.
JsonValue Reading() {
    auto reg = [](const char* name) -> JsonValue {
        auto v = kz::Reg::Get(kz::Hive::CurrentUser, kRegKey, name);
        if (!v) return nullptr;
        return std::holds_alternative<std::int64_t>(*v) ? JsonValue(std::get<std::int64_t>(*v)) : JsonValue("?");
    };
    JsonValue out = JsonValue::object();
    out["Prioridad"] = reg("Prioridad");
    out["Respuesta"] = reg("Respuesta");
    auto mode = kz::SavedService::StartMode("SysMain");
    out["SysMain"] = mode ? JsonValue(*mode) : JsonValue();
    auto scheme = kz::PowerOptions::ActiveScheme();
    auto index = scheme ? kz::PowerOptions::CurrentAcIndex(*scheme, kProcessor, kMinState) : std::nullopt;
    out["energia"] = index ? JsonValue(*index) : JsonValue();
    kz::Bcd::Elements boot = kz::Bcd::Current();
    auto it = boot.find("bootmenupolicy");
    out["arranque"] = it == boot.end() ? JsonValue() : JsonValue(kz::Bcd::Normalize(it->second));
    return out;
}

fs::path BatchesFile() {
    return kz::Paths::Home() / "tortura_lotes";
}

// The child's word to the parent, on its standard output: 'a' when an apply
// batch starts, 'r' when a revert batch starts.
void Tell(char phase) {
    while (::write(STDOUT_FILENO, &phase, 1) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void Child() {
    for (;;) {
        for (bool apply : {true, false}) {
            Tell(apply ? 'a' : 'r');
            const auto results = kz::Engine::ChangeMany(All(), apply);
            kz::Engine::RecordBatch(apply ? "Tortura aplicar" : "Tortura revertir",
                                    apply ? results : decltype(results){}, apply ? decltype(results){} : results);
            kz::FileIo::Append(BatchesFile(), "x", "");
        }
    }
}

bool Parses(const fs::path& file) {
    kz::FileIo::ReadResult read = kz::FileIo::ReadWhole(file);
    if (read.status == kz::FileIo::ReadStatus::Missing) return true;
    auto parsed = kz::JsonFile::Parse(read.bytes);
    return read.status == kz::FileIo::ReadStatus::Ok && parsed && parsed->is_object();
}

// A child started with its standard output on a pipe the parent reads.
struct Started {
    pid_t pid = -1;
    int words = -1;  // the read end
};

Started StartChild(const char* self) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        execl(self, self, "--hijo", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Waits for the child's next word; 0 when it said nothing within the bound
// (ended, or stuck).
char NextWord(int fd, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, static_cast<int>(bound.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? c : 0;
    }
}

// The last word the child said before it ended, reading what is left.
char LastWord(int fd, char last) {
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        last = buffer[n - 1];
    }
    return last;
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hijo") == 0) Child();
    const int kills = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    std::random_device rd;
    std::error_code ec;
    const fs::path home = fs::temp_directory_path(ec) / ("kz-torture-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(home, ec);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("KZ_SIM_MACHINE", (home / "sim_machine.json").c_str(), 1);

    kz::Reg::Set(kz::Hive::CurrentUser, kRegKey, "Prioridad", kz::RegKind::Dword, 2);
    const JsonValue factory = Reading();
    std::mt19937 random(rd());

    // How long a batch of each phase takes: a child that is left to run
    // three of each, then ended between batches and its round finished.
    using Ms = std::chrono::duration<double, std::milli>;
    Ms applyTime{0}, revertTime{0};
    {
        const Started calibration = StartChild(argv[0]);
        char word = NextWord(calibration.words);
        auto since = std::chrono::steady_clock::now();
        for (int batches = 0; word != 0 && batches < 6; ++batches) {
            const char next = NextWord(calibration.words);
            const auto now = std::chrono::steady_clock::now();
            (word == 'a' ? applyTime : revertTime) += (now - since) / 3;
            word = next;
            since = now;
        }
        KillAndReap(calibration.pid);
        close(calibration.words);
        kz::Engine::ChangeMany(All(), true);
        kz::Engine::ChangeMany(All(), false);
        if (word == 0) {
            std::printf("el hijo no avisa de sus lotes\n");
            return 1;
        }
    }

    long parseFailures = 0, lostKeys = 0, lostOriginals = 0, inApply = 0, inRevert = 0, elsewhere = 0;
    for (int kill = 0; kill < kills; ++kill) {
        kz::State::Update([&](JsonValue& doc) { doc["_tortura_clave_" + std::to_string(kill)] = kill; });
        // Every other kill aims at an apply batch, the rest at a revert batch.
        const char aim = kill % 2 == 0 ? 'a' : 'r';
        const Ms window = aim == 'a' ? applyTime : revertTime;
        std::uniform_real_distribution<double> moment(0.0, window.count());
        const Started child = StartChild(argv[0]);
        char word = NextWord(child.words);
        while (word != 0 && word != aim) word = NextWord(child.words);
        std::this_thread::sleep_for(Ms(moment(random)));
        KillAndReap(child.pid);
        word = LastWord(child.words, word);
        close(child.words);
        (word == 'a' ? inApply : word == 'r' ? inRevert : elsewhere) += 1;

        if (!Parses(kz::Paths::StateFile())) ++parseFailures;
        if (!Parses(home / "sim_machine.json")) ++parseFailures;
        const JsonValue doc = kz::State::Load();
        for (int k = 0; k <= kill; ++k)
            if (!doc.contains("_tortura_clave_" + std::to_string(k))) ++lostKeys;

        // What the user does next: everything on again, then off again.
        kz::Engine::ChangeMany(All(), true);
        kz::Engine::ChangeMany(All(), false);
        const JsonValue now = Reading();
        for (auto it = factory.begin(); it != factory.end(); ++it)
            if (now.value(it.key(), JsonValue()) != it.value()) ++lostOriginals;
        if (now != factory) {
            std::printf("corte %d: %s en lugar de %s\n", kill, now.dump().c_str(), factory.dump().c_str());
            kz::Reg::Set(kz::Hive::CurrentUser, kRegKey, "Prioridad", kz::RegKind::Dword, 2);
        }
    }
    kz::FileIo::ReadResult batches = kz::FileIo::ReadWhole(BatchesFile());
    std::printf(
        "cortes: %d (en aplicar: %ld, en revertir: %ld, fuera de un lote: %ld)\n"
        "duración de un lote: aplicar %.1f ms, revertir %.1f ms\n"
        "lotes: %zu\nfallos de lectura: %ld\nclaves perdidas: %ld\noriginales perdidos: %ld\n",
        kills, inApply, inRevert, elsewhere, applyTime.count(), revertTime.count(), batches.bytes.size(), parseFailures,
        lostKeys, lostOriginals);
    fs::remove_all(home, ec);
    return parseFailures + lostKeys + lostOriginals == 0 && inApply > 0 && inRevert > 0 ? 0 : 1;
}
