// The bufferbloat test's rules over injected pings and loaded phases: the
// grades and their sentences, the stages, the idle and loaded phases without
// answers, and errors.
#include <gtest/gtest.h>

#include "core/base/error_types.h"
#include "core/network/bufferbloat.h"

namespace {

using kz::BufferbloatResult;
using kz::LatencyResult;
namespace Network = kz::Network;

// Feeds BufferbloatWith canned latencies and throughputs, so its rules run at once and without a
// network. The parts that Fake hands out capture it by pointer: a test can change the numbers
// between runs and read back how the parts were called, but the Fake has to outlive each run.
// RunTest wires the two together and collects the reported stages on request. Results are mostly
// compared as whole structs, so the zeros, the grade and the texts of a failed run are fixed as
// well.
struct Fake {
    std::vector<double> idle{20.0};
    std::optional<double> downMs = 24.9, upMs = 21.0;
    double downMbps = 93.44, upMbps = 18.26;
    std::vector<bool> loadedCalls;  // download flags, in order
    int idleCount = -1, idlePause = -1;

    Network::BufferbloatParts Parts() {
        Network::BufferbloatParts parts;
        parts.ping = [this](std::string_view target, int count, int pauseMs, const Network::PingProgress&,
                            std::stop_token) {
            // Thrown before the counters are set, as an invalid target would fail before any echo;
            // the test has to turn the exception into a result.
            if (target == "bad host") throw kz::ArgumentException("Destino no válido");
            idleCount = count;
            idlePause = pauseMs;
            return LatencyResult(std::string(target), count, idle);
        };
        // The host and the duration are ignored; only the direction chooses the figures. An empty
        // latency stands for a phase whose pings were not answered.
        parts.loaded = [this](std::string_view, int, bool download, std::stop_token) {
            loadedCalls.push_back(download);
            return download ? Network::LoadedFigures{downMs, downMbps} : Network::LoadedFigures{upMs, upMbps};
        };
        return parts;
    }
};

// The stage list is optional, and the callback checks for null so that tests without interest in
// the stages can leave it out.
BufferbloatResult RunTest(Fake& fake, std::vector<std::pair<std::string, double>>* stages = nullptr,
                          std::string_view host = "1.1.1.1") {
    return Network::BufferbloatWith(fake.Parts(), host, 8,
                                    [&](std::string_view text, double fraction) {
                                        if (stages) stages->emplace_back(std::string(text), fraction);
                                    },
                                    {});
}

constexpr const char* kCalm =
    "Tu router mantiene el ping estable aunque descargues o subas algo: ideal para jugar y hacer llamadas.";
constexpr const char* kBloat =
    "El ping se dispara cuando la conexión está ocupada (bufferbloat). Activa SQM / QoS / «Smart Queue» en tu router o "
    "limita la velocidad de descargas mientras juegas.";

TEST(Bufferbloat, GradesTheLargerGrowthOfTheTwoPhases) {
    Fake fake;
    std::vector<std::pair<std::string, double>> stages;
    const BufferbloatResult r = RunTest(fake, &stages);
    // Throughput is rounded to one decimal: 93.44 becomes 93.4 and 18.26 becomes 18.3.
    EXPECT_EQ(r, (BufferbloatResult{20.0, 24.9, 21.0, 93.4, 18.3, "A+", kCalm, std::nullopt}));
    EXPECT_EQ(fake.idleCount, 12);
    EXPECT_EQ(fake.idlePause, 150);
    // Checked before the later runs, because the list keeps growing with each use of the same
    // Fake.
    EXPECT_EQ(fake.loadedCalls, (std::vector<bool>{true, false}));
    const std::vector<std::pair<std::string, double>> expected{
        {"Ping en reposo", 0}, {"Ping con la bajada cargada", 0.25}, {"Ping con la subida cargada", 0.6}, {"Listo", 1}};
    EXPECT_EQ(stages, expected);

    fake.downMs = 80;
    const BufferbloatResult c = RunTest(fake);
    EXPECT_EQ(c.Grade, "C") << "60 ms added";
    EXPECT_EQ(c.Summary, kBloat);

    // The download now adds only 1 ms while the upload adds 75 − 20 = 55, which lies between 30
    // and 60 and gives B.
    fake.downMs = 21;
    fake.upMs = 75;  // the upload's growth counts as much
    EXPECT_EQ(RunTest(fake).Grade, "B");
    EXPECT_EQ(RunTest(fake).Summary,
              "El ping sube un poco con la conexión cargada. Se nota si alguien descarga mientras juegas.");
}

// Each limit belongs to the worse grade: 4.9 is still A+, 5 is already A. A negative growth, where
// the loaded ping is faster than the idle one, counts as A+, and there is no upper end to F.
TEST(Bufferbloat, GradeBoundaries) {
    const std::vector<std::pair<double, const char*>> cases{{-3, "A+"}, {4.9, "A+"},  {5, "A"},   {29.9, "A"},
                                                            {30, "B"},  {59.9, "B"},  {60, "C"},  {199, "C"},
                                                            {200, "D"}, {399.9, "D"}, {400, "F"}, {5000, "F"}};
    for (const auto& [added, grade] : cases) EXPECT_EQ(Network::BufferbloatGrade(added), grade) << added;
}

// Without an idle ping there is no base to compare with, so the run ends with a dash as its grade
// and never calls the loaded part.
TEST(Bufferbloat, AnIdlePhaseWithoutAnswersEndsBeforeAnyLoad) {
    Fake fake;
    fake.idle.clear();
    const BufferbloatResult r = RunTest(fake);
    EXPECT_EQ(r, (BufferbloatResult{0, 0, 0, 0, 0, "—", "", "No hay respuesta al ping; revisa la conexión."}));
    EXPECT_TRUE(fake.loadedCalls.empty());
}

// One phase without answers discards the whole result. Even the idle ping of 20 ms, already
// measured, is returned as 0, so a caller must look at the error before using the figures.
TEST(Bufferbloat, ALoadedPhaseWithoutAnswersCannotBeGraded) {
    const BufferbloatResult none{0, 0,   0,  0,
                                 0, "—", "", "Sin respuesta al ping con la conexión cargada; no se pudo calificar."};
    Fake down;
    down.downMs = std::nullopt;
    EXPECT_EQ(RunTest(down), none);
    EXPECT_EQ(down.loadedCalls, std::vector<bool>{true}) << "no upload after a download phase without answers";

    Fake up;
    up.upMs = std::nullopt;
    EXPECT_EQ(RunTest(up), none);
    EXPECT_EQ(up.loadedCalls, (std::vector<bool>{true, false}));
}

// An exception from the ping does not reach the caller: its message is appended to a fixed prefix
// and returned in the error field, with the other fields as in the failures above.
TEST(Bufferbloat, AnErrorEndsTheTestWithItsMessage) {
    Fake fake;
    const BufferbloatResult r = RunTest(fake, nullptr, "bad host");
    EXPECT_EQ(r, (BufferbloatResult{0, 0, 0, 0, 0, "—", "", "No se pudo completar la prueba: Destino no válido"}));

    // The real test: an invalid host is refused before anything is sent.
    const BufferbloatResult real = Network::Bufferbloat("no válido", 1);
    EXPECT_EQ(real.Error, "No se pudo completar la prueba: Destino no válido");
    EXPECT_EQ(real.Grade, "—");
}

}  // namespace
