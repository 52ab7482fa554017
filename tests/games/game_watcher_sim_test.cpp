// The game watcher on the simulated machine: games start and end in its
// process table, the apps it closes are its simulated windows, and the plan,
// timer and efficiency mode it holds are the machine's.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/engine/power.h"
#include "core/engine/timer_resolution.h"
#include "core/engine/turbo.h"
#include "core/games/game_watcher.h"
#include "core/games/processes.h"
#include "core/platform/clock.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kCs2 = 4199324;
constexpr std::uint32_t kHollowKnight = 4199060;
constexpr std::uint32_t kChrome = 4198268;
constexpr std::uint32_t kChromeChild = 4198400;
constexpr std::uint32_t kSpotify = 4198532;
constexpr std::uint32_t kOneDrive = 4197740;
constexpr std::uint32_t kDiscord = 4198136;
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kChromePath = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
constexpr const char* kSpotifyPath = "C:\\Users\\Jugador\\AppData\\Roaming\\Spotify\\Spotify.exe";
constexpr const char* kCs2Path =
    "D:\\SteamLibrary\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe";

// A closed-apps record of one exe.
JsonValue Record(const char* exe, std::vector<std::string> paths) {
    // ClosedJson and LoadClosed use this shape: each exe name maps to an array of full paths.
    JsonValue record = JsonValue::object();
    record[exe] = paths;
    return record;
}

GameProfile Cs2Profile() {
    GameProfile p;
    p.Exe = "cs2.exe";
    p.Name = "Counter-Strike 2";
    p.Priority = "Alta";
    // Set directly, the list skips the filter that FromJson applies, so the watcher itself has to
    // refuse Discord and the game.
    p.AppsToClose = {"chrome.exe", "Discord.exe", "cs2.exe"};  // Discord may never be closed; the game is spared
    p.Affinity = 0xF;
    p.EcoBackground = true;
    return p;
}

GameProfile HollowKnightProfile() {
    // The members left alone matter too: by default a profile wants the high performance plan and
    // the timer, but no affinity and no efficiency mode for other apps.
    GameProfile p;
    p.Exe = "hollow_knight.exe";
    p.Name = "Hollow Knight";
    p.AppsToClose = {"Spotify.exe"};
    return p;
}

class WatcherSim : public ::testing::Test {
protected:
    void SetUp() override {
        // The session starts with no game running; the tests start them.
        for (std::uint32_t pid : {kCs2, kHollowKnight}) {
            // The process and window rows are saved before End removes them, because Launch puts
            // these same rows back.
            games_[pid] = Process(pid);
            windows_[pid] = WindowOf(pid);
            End(pid);
        }
        // The timer request belongs to the whole test process. One left by an earlier test would
        // let the Held checks pass without the watcher doing anything.
        ASSERT_FALSE(TimerResolution::Held(GameWatcher::kTimerOwner));
    }
    // A test that stops at a failed ASSERT never reaches its own cleanup, so the request is
    // released here as well.
    void TearDown() override { TimerResolution::Release(GameWatcher::kTimerOwner); }

    // Gives null when no row has the id, which is what Running tests. The row is a copy, so
    // editing it changes nothing on the machine; SetProcess does that.
    JsonValue Process(std::uint32_t pid) const {
        for (const auto& p : machine_.Get("/system/processes"))
            if (p.value("pid", 0u) == pid) return p;
        return nullptr;
    }
    JsonValue WindowOf(std::uint32_t pid) const {
        for (const auto& w : machine_.Get("/system/windows"))
            if (w.value("pid", 0u) == pid) return w;
        return nullptr;
    }
    bool Running(std::uint32_t pid) const { return !Process(pid).is_null(); }
    // The simulated processes of an exe, by name.
    std::vector<JsonValue> ProcessesNamed(std::string_view name) const {
        std::vector<JsonValue> out;
        for (const auto& p : machine_.Get("/system/processes"))
            if (p.value("name", "") == name) out.push_back(p);
        return out;
    }
    void SetProcess(std::uint32_t pid, std::string_view member, JsonValue value) const {
        // The whole table is read, changed and written back. An id that is not in it leaves the
        // table as it was.
        JsonValue list = machine_.Get("/system/processes");
        for (auto& p : list)
            if (p.value("pid", 0u) == pid) p[std::string(member)] = value;
        machine_.Set("/system/processes", list);
    }
    // Starts a seed game again, just now.
    void Launch(std::uint32_t pid) const {
        JsonValue process = games_.at(pid);
        // The start lies 30 s back, so the first tick reports a session of 30 seconds. It also
        // sets this instance apart from an earlier one with the same id.
        process["start_time"] = Clock::UnixSeconds() - 30;
        JsonValue list = machine_.Get("/system/processes");
        list.push_back(process);
        machine_.Set("/system/processes", list);
        JsonValue windows = machine_.Get("/system/windows");
        windows.push_back(windows_.at(pid));
        machine_.Set("/system/windows", windows);
    }
    void End(std::uint32_t pid) const {
        // Both tables are rebuilt without the id, so no window is left whose process has gone.
        JsonValue list = JsonValue::array();
        for (const auto& p : machine_.Get("/system/processes"))
            if (p.value("pid", 0u) != pid) list.push_back(p);
        machine_.Set("/system/processes", list);
        JsonValue windows = JsonValue::array();
        for (const auto& w : machine_.Get("/system/windows"))
            if (w.value("pid", 0u) != pid) windows.push_back(w);
        machine_.Set("/system/windows", windows);
    }
    // Only for a process that is running: the member is looked up on its row, and an ended process
    // has none.
    bool Eco(std::uint32_t pid) const { return Process(pid).value("efficiency_mode", false); }

    sim::testing::FreshMachine machine_;
    std::map<std::uint32_t, JsonValue> games_, windows_;
};

TEST_F(WatcherSim, AGamesSetUpTimeDoesNotCountAsItsProcessorTime) {
    // The manual clock moves only by Advance, which makes the processor share an exact number
    // instead of one that depends on the machine's speed.
    ScopedManualClock clock(Clock::Now());
    const std::vector<GameProfile> profiles = {Cs2Profile()};
    GameWatcher watcher;
    Launch(kCs2);
    // Setting the new game up takes two seconds (its affinity call here,
    // as closing apps can), after its processor time was read.
    Processes::testing::SetBetweenCheckAndChange([&] { clock->Advance(2000ms); });
    // The processor time is read first, then the hook moves the clock 2 s during set-up, and the
    // next tick comes 2 s later. The load thus covers 4 s; dividing it by only the last 2 s would
    // report 48 instead of 24, so the time must be taken together with the reading.
    watcher.Tick(profiles, std::nullopt);
    // The hook is global and refers to this test's clock, so it must be cleared before the clock
    // goes, and before the second tick, whose interval has to be just 2 s.
    Processes::testing::SetBetweenCheckAndChange({});
    clock->Advance(2000ms);
    watcher.Tick(profiles, std::nullopt);
    ASSERT_EQ(watcher.Sessions().size(), 1u);
    EXPECT_EQ(watcher.Sessions()[0].Cpu, 24.0);  // its load, not twice it
    watcher.Stop();
}

TEST_F(WatcherSim, ScriptedSessionAppliesHoldsAndGivesEverythingBack) {
    ScopedManualClock clock(Clock::Now());
    const std::vector<GameProfile> profiles = {Cs2Profile(), HollowKnightProfile()};
    GameWatcher watcher;
    // With no game running a tick neither reports nor changes anything, even with profiles at
    // hand.
    EXPECT_TRUE(watcher.Tick(profiles, std::nullopt).empty());
    EXPECT_TRUE(watcher.Sessions().empty());

    // The first game starts.
    Launch(kCs2);
    // The vector fixes the order of the steps too: apps are closed first, then come the game's
    // affinity and priority, and last the machine-wide plan and timer.
    EXPECT_EQ(
        watcher.Tick(profiles, std::nullopt),
        (std::vector<std::string>{
            "Counter-Strike 2 detectado. Perfil activo.", "Modo Juego: cerrados chrome.exe. Se reabrirán al salir.",
            "Counter-Strike 2: afinidad de núcleos aplicada.", "Counter-Strike 2: prioridad alta.",
            "Plan de alto rendimiento activado mientras juegas.",
            "Temporizador de alta precisión (0,5 ms) activo mientras juegas."}));
    EXPECT_FALSE(Running(kChrome));
    EXPECT_FALSE(Running(kChromeChild)) << "the browser's helper ends with it";
    EXPECT_TRUE(Running(kDiscord)) << "never closed";
    // 128 is HIGH_PRIORITY_CLASS, and 15 below is the profile's 0xF, the first four logical
    // processors.
    EXPECT_EQ(Process(kCs2)["priority"], 128);
    EXPECT_EQ(Process(kCs2)["affinity"], 15);
    EXPECT_EQ(Power::ActiveScheme(), GameWatcher::kHighPerformanceScheme);
    EXPECT_TRUE(TimerResolution::Held("juego"));
    // Efficiency mode goes to the background apps that are its targets. Discord is running as well
    // and shows that not every other process gets it.
    EXPECT_TRUE(Eco(kSpotify));
    EXPECT_TRUE(Eco(kOneDrive));
    EXPECT_FALSE(Eco(kDiscord));
    // Two Chrome processes ended, yet a single path is recorded, so the later reopening starts the
    // browser once.
    EXPECT_EQ(watcher.ClosedJson(), Record("chrome.exe", {kChromePath}));
    ASSERT_EQ(watcher.Sessions().size(), 1u);
    // The processor share is 0.0 on the first tick because it needs two readings, and there is no
    // earlier one yet.
    EXPECT_EQ(watcher.Sessions()[0], (GameSession{"cs2.exe", "Counter-Strike 2", static_cast<std::int32_t>(kCs2), 0.0,
                                                  3276, 30, "Alta", kCs2Path}));

    // A steady tick says nothing and measures the processor share.
    clock->Advance(2000ms);
    // Nothing changed, so the tick is silent, but it still refreshes the sessions: 30 + 2 = 32
    // seconds, and a share measured over the 2 s since the first reading.
    EXPECT_TRUE(watcher.Tick(profiles, std::nullopt).empty());
    ASSERT_EQ(watcher.Sessions().size(), 1u);
    EXPECT_EQ(watcher.Sessions()[0].Cpu, 24.0);
    EXPECT_EQ(watcher.Sessions()[0].Seconds, 32);

    // A second game.
    Launch(kHollowKnight);
    // The plan and the timer are already held for the first game, so they are not announced again.
    // This profile sets no affinity, so that line is absent as well.
    EXPECT_EQ(watcher.Tick(profiles, std::nullopt),
              (std::vector<std::string>{"Hollow Knight detectado. Perfil activo.",
                                        "Modo Juego: cerrados Spotify.exe. Se reabrirán al salir.",
                                        "Hollow Knight: prioridad por encima de lo normal."}));
    EXPECT_EQ(watcher.Sessions().size(), 2u);

    // The first one exits: the plan and the timer stay for the second; its
    // efficiency mode goes.
    End(kCs2);
    EXPECT_EQ(watcher.Tick(profiles, std::nullopt),
              (std::vector<std::string>{"Counter-Strike 2: perfil desactivado o juego cerrado."}));
    // What the machine holds is decided from all the running games together. Hollow Knight wants
    // the plan and the timer but not efficiency mode, so only the last one ends with
    // Counter-Strike 2.
    EXPECT_EQ(Power::ActiveScheme(), GameWatcher::kHighPerformanceScheme);
    EXPECT_TRUE(TimerResolution::Held("juego"));
    EXPECT_FALSE(Eco(kOneDrive));
    // 32 is NORMAL_PRIORITY_CLASS: leaving efficiency mode must also leave the app at its normal
    // priority.
    EXPECT_EQ(Process(kOneDrive)["priority"], 32);
    // Chrome was closed for the game that has just ended, but reopening waits until no session is
    // left.
    EXPECT_FALSE(Running(kChrome)) << "a game is still running";

    // The last one exits: everything is let go and the apps come back.
    End(kHollowKnight);
    EXPECT_EQ(watcher.Tick(profiles, std::nullopt),
              (std::vector<std::string>{"Hollow Knight: perfil desactivado o juego cerrado.",
                                        "Plan de energía anterior restaurado.",
                                        "Modo Juego terminado: reabiertos chrome.exe, Spotify.exe."}));
    EXPECT_EQ(Power::ActiveScheme(), kBalanced);
    EXPECT_FALSE(TimerResolution::Held("juego"));
    for (const auto& [name, path] : {std::pair{"chrome.exe", kChromePath}, std::pair{"Spotify.exe", kSpotifyPath}}) {
        // Reopened apps have new process ids, so they are found by name. Exactly one process of
        // each is expected: the browser's helper is not started on its own.
        const auto started = ProcessesNamed(name);
        ASSERT_EQ(started.size(), 1u) << name;
        EXPECT_EQ(started[0]["path"], path);
        EXPECT_EQ(started[0]["elevated"], false) << "the user's own rights, though the program is elevated";
        EXPECT_FALSE(WindowOf(started[0]["pid"].get<std::uint32_t>()).is_null()) << "it can be closed again";
    }
    EXPECT_TRUE(watcher.Sessions().empty());
    EXPECT_TRUE(watcher.ClosedJson().empty());
    // A further idle tick is silent, which shows that the plan and the apps are given back just
    // once.
    EXPECT_TRUE(watcher.Tick(profiles, std::nullopt).empty());
}

TEST_F(WatcherSim, StopMidSessionRestoresTheSameInstanceAndEverythingHeld) {
    const std::vector<GameProfile> profiles = {Cs2Profile()};
    GameWatcher watcher;
    Launch(kCs2);
    ASSERT_FALSE(watcher.Tick(profiles, std::nullopt).empty());
    ASSERT_EQ(Process(kCs2)["priority"], 128);

    // Stop comes while the game is still running, so its own priority and affinity have to be put
    // back too; when a game exits there is no process left to restore.
    watcher.Stop();
    EXPECT_EQ(Process(kCs2)["priority"], 32);
    // 0xFFF is the twelve-processor mask the game had before the profile narrowed it to 0xF.
    EXPECT_EQ(Process(kCs2)["affinity"], 0xFFF);
    EXPECT_EQ(Power::ActiveScheme(), kBalanced);
    EXPECT_FALSE(TimerResolution::Held("juego"));
    EXPECT_FALSE(Eco(kSpotify));
    EXPECT_EQ(ProcessesNamed("chrome.exe").size(), 1u);
    EXPECT_TRUE(watcher.Sessions().empty());

    // Ticks after Stop change nothing.
    SetProcess(kCs2, "priority", 64);
    // Stop is final for a watcher: the game still runs and its profile still matches, yet the tick
    // does nothing.
    EXPECT_TRUE(watcher.Tick(profiles, std::nullopt).empty());
    EXPECT_EQ(Process(kCs2)["priority"], 64);
    EXPECT_EQ(Power::ActiveScheme(), kBalanced);
    EXPECT_FALSE(TimerResolution::Held("juego"));
}

TEST_F(WatcherSim, AReusedIdIsANewGameAndStopLeavesTheOtherInstanceAlone) {
    const std::vector<GameProfile> profiles = {Cs2Profile()};
    GameWatcher watcher;
    Launch(kCs2);
    ASSERT_FALSE(watcher.Tick(profiles, std::nullopt).empty());

    // The same id, another start: a new instance is optimised afresh.
    SetProcess(kCs2, "start_time", Clock::UnixSeconds() - 5);
    // The priority goes back to 32, as a fresh process would have it, so the profile has real work
    // to do again.
    SetProcess(kCs2, "priority", 32);
    const auto messages = watcher.Tick(profiles, std::nullopt);
    // An instance is known by its id together with its start time. Only the per-process steps are
    // repeated: Chrome is already closed, and the plan and the timer are still held from before.
    EXPECT_EQ(messages, (std::vector<std::string>{"Counter-Strike 2 detectado. Perfil activo.",
                                                  "Counter-Strike 2: afinidad de núcleos aplicada.",
                                                  "Counter-Strike 2: prioridad alta."}));

    // At Stop the id belongs to yet another process: not touched.
    SetProcess(kCs2, "start_time", Clock::UnixSeconds() - 1);
    watcher.Stop();
    // The last start time differs from the one the watcher recorded, so the 128 stays. Writing 32
    // here would change a process the watcher never set up.
    EXPECT_EQ(Process(kCs2)["priority"], 128);
    // The plan belongs to the machine, not to a process, so it is restored whatever became of the
    // id.
    EXPECT_EQ(Power::ActiveScheme(), kBalanced);
}

TEST_F(WatcherSim, ATickRacingStopChangesNothing) {
    const std::vector<GameProfile> profiles = {Cs2Profile()};
    Launch(kCs2);
    for (int round = 0; round < 5; ++round) {
        // Each round needs its own watcher because a stopped one no longer works. The game keeps
        // running across rounds, and the Chrome reopened by one round is closed again by the next.
        GameWatcher watcher;
        ASSERT_FALSE(watcher.Tick(profiles, std::nullopt).empty());
        // Whichever takes the lock first, the end state is the restored one.
        std::thread tick([&] { watcher.Tick(profiles, std::nullopt); });
        watcher.Stop();
        // The join comes before any check, so a late tick cannot change the state while it is
        // read, and before the watcher that the thread refers to is destroyed.
        tick.join();
        EXPECT_EQ(Process(kCs2)["priority"], 32) << round;
        EXPECT_EQ(Power::ActiveScheme(), kBalanced) << round;
        EXPECT_FALSE(TimerResolution::Held("juego")) << round;
        EXPECT_FALSE(Eco(kOneDrive)) << round;
        EXPECT_EQ(ProcessesNamed("chrome.exe").size(), 1u) << round;
        EXPECT_TRUE(watcher.Sessions().empty()) << round;
    }
}

TEST_F(WatcherSim, ProfileMatchingTemplatesAndTheRefusedPriorityHint) {
    // A profile for another copy of the exe does not match; the one with no
    // path does.
    GameProfile elsewhere = Cs2Profile();
    elsewhere.Name = "Otra copia";
    // This path differs from the running game's in kCs2Path, while the exe name is the same.
    elsewhere.ExePath = "E:\\Juegos\\cs2.exe";
    GameProfile anyCopy = Cs2Profile();
    anyCopy.Name = "Cualquier copia";
    anyCopy.AppsToClose.clear();
    Launch(kCs2);
    {
        GameWatcher watcher;
        // The profile that does not match stands first, so the second one's name in the message
        // proves that the first was passed over and did not end the search.
        const auto messages = watcher.Tick({elsewhere, anyCopy}, std::nullopt);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], "Cualquier copia detectado. Perfil activo.");
        watcher.Stop();
    }
    // A detected game without a profile gets the template; one whose saved
    // profile is disabled gets nothing.
    Launch(kHollowKnight);
    GameProfile disabled = HollowKnightProfile();
    disabled.Enabled = false;
    GameProfile tmpl;
    // With the plan and the timer off too, the template leaves only the detection line and the
    // priority line to expect.
    tmpl.Priority = "Normal";
    tmpl.HighPerformancePlan = false;
    tmpl.UseTimerResolution = false;
    {
        GameWatcher watcher;
        // Both games run here. The disabled profile still counts as a match for Hollow Knight, so
        // the user's choice keeps the automatic template away from it.
        const auto messages = watcher.Tick({disabled}, tmpl);
        EXPECT_EQ(messages, (std::vector<std::string>{
                                "Counter-Strike 2 detectado. Optimización automática del modo activo aplicada.",
                                "Counter-Strike 2: prioridad normal."}));
        ASSERT_EQ(watcher.Sessions().size(), 1u);
        EXPECT_EQ(watcher.Sessions()[0].Pid, static_cast<std::int32_t>(kCs2));
        watcher.Stop();
    }
    // A game that refuses its priority gets the hint once; a changed
    // priority is applied on the next tick.
    End(kHollowKnight);
    // From here on the simulated game refuses changes of priority, as one guarded by an anticheat
    // would.
    SetProcess(kCs2, "protected", true);
    GameProfile plain = Cs2Profile();
    // Everything but the priority is switched off, so the first tick gives exactly two lines: the
    // detection and the hint.
    plain.AppsToClose.clear();
    plain.Affinity = 0;
    plain.HighPerformancePlan = false;
    plain.UseTimerResolution = false;
    plain.EcoBackground = false;
    GameWatcher watcher;
    const auto first = watcher.Tick({plain}, std::nullopt);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1],
              "Counter-Strike 2: su anticheat no deja cambiar la prioridad mientras está abierto. Activa «Prioridad "
              "nativa de Windows» en su perfil: se aplica sola al abrir el juego.");
    EXPECT_TRUE(watcher.Tick({plain}, std::nullopt).empty()) << "a refused priority is not retried";
    plain.Priority = "Baja";
    // A new label does cause another attempt, which is refused again; the tick is silent because
    // this exe has already had its hint.
    EXPECT_TRUE(watcher.Tick({plain}, std::nullopt).empty()) << "the hint is shown once per exe";
    SetProcess(kCs2, "protected", false);
    plain.Priority = "Por encima de lo normal";
    // The label changed once more, so it is tried again, and this time the process accepts it.
    // 0x8000 is ABOVE_NORMAL_PRIORITY_CLASS.
    EXPECT_EQ(watcher.Tick({plain}, std::nullopt),
              (std::vector<std::string>{"Counter-Strike 2: prioridad por encima de lo normal."}));
    EXPECT_EQ(Process(kCs2)["priority"], 0x8000);
}

TEST_F(WatcherSim, OnBatteryThePlanIsHeldWhenEitherGameWantsIt) {
    // A line status of 0 is how Windows reports that the machine is off mains power.
    machine_.Set("/system/ac_line_status", 0);
    machine_.Set("/system/battery_flag", 1);
    // OnlyOnAc is on by default, so this profile needs no change to be the mains-only one.
    GameProfile onlyOnAc = Cs2Profile();
    onlyOnAc.AppsToClose.clear();
    GameProfile always = HollowKnightProfile();
    always.AppsToClose.clear();
    always.OnlyOnAc = false;
    Launch(kCs2);
    GameWatcher watcher;
    watcher.Tick({onlyOnAc, always}, std::nullopt);
    EXPECT_EQ(Power::ActiveScheme(), kBalanced) << "only the mains-only game runs";
    Launch(kHollowKnight);
    watcher.Tick({onlyOnAc, always}, std::nullopt);
    // One running game that accepts battery power is enough to hold the plan; the mains-only game
    // beside it does not veto it.
    EXPECT_EQ(Power::ActiveScheme(), GameWatcher::kHighPerformanceScheme);
    End(kHollowKnight);
    const auto messages = watcher.Tick({onlyOnAc, always}, std::nullopt);
    // Only this line is searched for because the tick also reports the closed game. The plan goes
    // back although a game is still running, since the one left wants it on mains power only.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Plan de energía anterior restaurado."), messages.end());
    EXPECT_EQ(Power::ActiveScheme(), kBalanced);
    watcher.Stop();
}

TEST_F(WatcherSim, AnAppTheUserStartedAgainIsNotReopenedTwice) {
    GameWatcher watcher;
    // The first list asks for apps to close and the second names those to spare, matched ignoring
    // case. The result lists only what was really closed, and no game session is needed for the
    // call.
    EXPECT_EQ(watcher.CloseApps({"chrome.exe", "Spotify.exe", "OneDrive.exe", "Discord.exe", "explorer.exe"},
                                {"spotify.EXE"}),
              (std::vector<std::string>{"chrome.exe"}))
        << "OneDrive has no window; Spotify is spared; Discord and Explorer are never closed";
    EXPECT_TRUE(Running(kSpotify));
    EXPECT_TRUE(Running(kOneDrive));
    // The user opens the browser again before the game ends.
    JsonValue list = machine_.Get("/system/processes");
    list.push_back({{"pid", 4300000}, {"name", "chrome.exe"}, {"path", kChromePath}});
    machine_.Set("/system/processes", list);
    // An app that already has a running process is skipped, so the result is empty and the user's
    // own browser stays the only one. Its record is dropped anyway and cannot start a second copy
    // later.
    EXPECT_TRUE(watcher.ReopenApps().empty());
    EXPECT_EQ(ProcessesNamed("chrome.exe").size(), 1u);
    EXPECT_TRUE(watcher.ClosedJson().empty()) << "forgotten all the same";
}

TEST_F(WatcherSim, LoadClosedKeepsOnlyAppsThatAreSafeToStart) {
    // Every target exists on the machine, and none of the apps runs.
    machine_.Merge(JsonValue::parse(R"({"files": {"C:\\Juegos\\run.bat": {}, "C:\\WINDOWS\\explorer.exe": {},
                                                  "C:\\WINDOWS\\System32\\cmd.exe": {}}})"));
    // The apps are ended first, so a record is not passed over merely because its app is running.
    End(kChrome);
    End(kChromeChild);
    End(kSpotify);
    End(kDiscord);
    const auto before = machine_.Get("/system/processes").size();
    GameWatcher watcher;
    // Each entry breaks a rule: a web address, a bare name, a relative, network or drive-relative
    // path, a path with arguments, values that are no strings, a batch file, apps that are never
    // closed, a path whose file name differs from its key, and a plain string where an array
    // belongs.
    watcher.LoadClosed(JsonValue::parse(R"({
        "chrome.exe": ["https://ejemplo.invalid/chrome.exe", "chrome.exe",
                       "Program Files\\Google\\Chrome\\Application\\chrome.exe",
                       "\\\\servidor\\compartido\\chrome.exe", "C:chrome.exe",
                       "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\" --incognito", 7, null],
        "run.bat": ["C:\\Juegos\\run.bat"],
        "Discord.exe": ["C:\\Users\\Jugador\\AppData\\Local\\Discord\\app-1.0.9028\\Discord.exe"],
        "explorer.exe": ["C:\\WINDOWS\\explorer.exe"],
        "Spotify.exe": ["C:\\WINDOWS\\System32\\cmd.exe"],
        "OneDrive.exe": ["C:\\No\\Existe\\OneDrive.exe"],
        "Teams.exe": "C:\\Teams.exe"
    })"));
    EXPECT_TRUE(watcher.ClosedJson().empty()) << watcher.ClosedJson().dump();
    EXPECT_TRUE(watcher.ReopenApps().empty());
    // The count of processes shows that nothing was started, even something the returned list
    // failed to mention.
    EXPECT_EQ(machine_.Get("/system/processes").size(), before);

    // The one good record among them is kept and started.
    watcher.LoadClosed(Record("chrome.exe", {"https://x.invalid/", kChromePath, kChromePath}));
    // The filter works on each path: the web address is dropped, the repeated path is kept once,
    // and the good one does not suffer from its neighbours.
    EXPECT_EQ(watcher.ClosedJson(), Record("chrome.exe", {kChromePath}));
    EXPECT_EQ(watcher.ReopenApps(), (std::vector<std::string>{"chrome.exe"}));
    EXPECT_EQ(ProcessesNamed("chrome.exe").size(), 1u);
}

TEST_F(WatcherSim, TheTurboClosesAnAppAndItsStopReopensIt) {
    // A state file left by an earlier run would look like a Turbo already in progress, so it is
    // removed before the start and again at the end.
    std::filesystem::remove(Turbo::StatePath());
    // The companions let Turbo use the watcher's way of closing and reopening apps. They are
    // global, so the test clears them when it is done.
    Turbo::SetCompanions(GameWatcher::TurboCompanions());
    const TurboReport report = Turbo::Start({"Spotify.exe", "Discord.exe"}, false, false);
    // Discord was asked for too but may not be closed, so the report names Spotify alone.
    EXPECT_EQ(report.Closed, (std::vector<std::string>{"Spotify.exe"}));
    EXPECT_FALSE(Running(kSpotify));
    const std::vector<std::string> lines = Turbo::Stop();
    // Stop may return other lines as well, so the test looks for this one instead of comparing the
    // whole list.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Reabiertos: Spotify.exe"), lines.end());
    const auto spotify = ProcessesNamed("Spotify.exe");
    ASSERT_EQ(spotify.size(), 1u);
    EXPECT_EQ(spotify[0]["path"], kSpotifyPath);
    Turbo::SetCompanions({});
    std::filesystem::remove(Turbo::StatePath());
}

}  // namespace
}  // namespace kz
