// The stability test's rules over injected echo series: the echo plan, the
// level rules at their edges, the run without answers and a cancelled run.
#include <gtest/gtest.h>

#include <stop_token>

#include "core/base/error_types.h"
#include "core/network/stability.h"

namespace {

using kz::LatencyResult;
using kz::StabilityResult;
namespace Network = kz::Network;
using Samples = std::vector<std::optional<double>>;

// Plays back samples through the progress callback, as Ping does, and
// remembers what it was asked for.
struct FakePinger {
    Samples samples;
    int count = -1, pause = -1;
    // The default -1 never equals i + 1, which starts at 1, so no stop is requested unless a test
    // sets this.
    int cancelAfter = -1;  // requests the stop after this many echoes
    // Not owned: it points at the test's own stop source, which has to outlive the run.
    std::stop_source* source = nullptr;

    // The returned callable writes count and pause into this object, so the fake has to stay alive
    // while it is used.
    Network::Pinger Pinger() {
        return [this](std::string_view target, int n, int pauseMs, const Network::PingProgress& progress,
                      std::stop_token cancel) {
            count = n;
            pause = pauseMs;
            std::vector<double> times;
            // Ends at the shorter of the request and the samples. An empty list therefore acts
            // like a host that never resolved: no echo and no progress.
            for (int i = 0; i < n && i < static_cast<int>(samples.size()); ++i) {
                if (cancel.stop_requested()) break;
                if (samples[i]) times.push_back(*samples[i]);
                // Called without a check even when the test gave no callback, so StabilityWith has
                // to pass a callable of its own. That is also how it learns of lost echoes, which
                // the returned times leave out.
                progress(i, samples[i]);
                if (i + 1 == cancelAfter && source) source->request_stop();
            }
            // Reports the n requested even after a stop, as Ping does. The number really sent has
            // to come from the progress calls.
            return LatencyResult(std::string(target), n, times);
        };
    }
};

Samples Steady(int n, double ms) {
    return Samples(static_cast<std::size_t>(n), ms);
}

StabilityResult Judge(const Samples& s) {
    return Network::JudgeStability("1.1.1.1", s);
}

TEST(Stability, PlansTwoEchoesASecondAndAtLeastTen) {
    // Two echoes a second: 60 s give 120. For 3 s that would be 6 and for 0 s none, so both are
    // raised to the minimum of 10.
    for (auto [seconds, expected] : {std::pair{3, 10}, std::pair{60, 120}, std::pair{0, 10}}) {
        FakePinger fake;
        fake.samples = Steady(expected, 20);
        std::vector<std::pair<int, int>> seen;
        const StabilityResult r = Network::StabilityWith(fake.Pinger(), "h.example", seconds,
                                                         [&](int index, int total, std::optional<double> time) {
                                                             seen.emplace_back(index, total);
                                                             EXPECT_EQ(time, 20.0);
                                                         },
                                                         {});
        EXPECT_EQ(fake.count, expected) << seconds;
        EXPECT_EQ(fake.pause, 500);
        EXPECT_EQ(r.Sent, expected);
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(expected));
        // The index starts at 0, so the last call carries total - 1, and the total stays the same
        // throughout.
        EXPECT_EQ(seen.back(), std::make_pair(expected - 1, expected));
        EXPECT_EQ(r.Level, "ok");
        EXPECT_EQ(r.Summary, "Conexión estable durante toda la prueba.");
    }
}

TEST(Stability, LossAndRunsOfLossDecideTheLevel) {
    // One lost of 120 is 0.83 %, shown as 0.8, and that is already enough to leave "ok".
    Samples one = Steady(120, 20);
    one[50] = std::nullopt;
    const StabilityResult r1 = Judge(one);
    EXPECT_DOUBLE_EQ(r1.Loss, 0.8);
    EXPECT_EQ(r1.LongestLoss, 1);
    EXPECT_EQ(r1.Level, "warn");
    EXPECT_EQ(r1.Summary, "Conexión utilizable, con algunos picos o pérdidas sueltas.");

    Samples three = Steady(200, 20);
    three[10] = three[11] = three[12] = std::nullopt;  // 1.5 % lost, but in a row
    const StabilityResult r3 = Judge(three);
    EXPECT_EQ(r3.LongestLoss, 3);
    EXPECT_DOUBLE_EQ(r3.Loss, 1.5);
    EXPECT_EQ(r3.Level, "bad");

    // The same 1.5 % loss as above, but split into runs of two and one. It only warns, so it was
    // the run of three that made the other series bad.
    Samples apart = Steady(200, 20);
    apart[10] = apart[11] = apart[40] = std::nullopt;
    EXPECT_EQ(Judge(apart).LongestLoss, 2);
    EXPECT_EQ(Judge(apart).Level, "warn");

    Samples tail = Steady(120, 20);
    tail[117] = tail[118] = tail[119] = std::nullopt;  // a run at the end counts too
    EXPECT_EQ(Judge(tail).LongestLoss, 3);
}

TEST(Stability, ASpikeIsTwiceTheMedianAnd15MsAboveIt) {
    Samples s = Steady(120, 20);
    // With a median of 20, 41 is past twice it and 21 above it, so it counts. 39 is 19 above but
    // short of 40 and does not; both conditions must hold.
    s[5] = 41;
    s[6] = 39;
    const StabilityResult r = Judge(s);
    EXPECT_DOUBLE_EQ(*r.Median, 20);
    EXPECT_EQ(r.Spikes, 1);
    EXPECT_EQ(r.Level, "warn");

    // Median 5: 11 ms is more than twice it but not 15 above it.
    Samples low = Steady(120, 5);
    low[3] = 11;
    EXPECT_EQ(Judge(low).Spikes, 0);

    // 12 of 120 is exactly a tenth and still a warning; 13 is more than that and bad.
    for (auto [spikes, level] : {std::pair{12, "warn"}, std::pair{13, "bad"}}) {
        Samples many = Steady(120, 20);
        // Nine apart, the last spike falls on index 108, within the 120. They are also sparse
        // enough to keep the jitter near 6, below its own limit, so the spikes alone decide the
        // level.
        for (int i = 0; i < spikes; ++i) many[static_cast<std::size_t>(i * 9)] = 50;
        const StabilityResult m = Judge(many);
        EXPECT_EQ(m.Spikes, spikes);
        EXPECT_EQ(m.Level, level) << spikes;
    }
}

TEST(Stability, JitterAboveTenWarns) {
    // Alternating answers 10 ms apart give a jitter of exactly 10; no spike
    // (median 25, 30 is below twice it).
    Samples even, above;
    for (int i = 0; i < 20; ++i) even.push_back(i % 2 ? 30.0 : 20.0);
    for (int i = 0; i < 20; ++i) above.push_back(i % 2 ? 30.1 : 20.0);
    const StabilityResult r10 = Judge(even);
    EXPECT_DOUBLE_EQ(*r10.Jitter, 10.0);
    EXPECT_EQ(r10.Spikes, 0);
    EXPECT_EQ(r10.Level, "ok");
    // The limit itself is still fine: 10.0 stays "ok" and 10.1 warns.
    const StabilityResult r101 = Judge(above);
    EXPECT_DOUBLE_EQ(*r101.Jitter, 10.1);
    EXPECT_EQ(r101.Level, "warn");

    // Nine of ten are lost, so there is no pair of answers to compare.
    Samples single(10, std::nullopt);
    single[0] = 12.0;
    EXPECT_EQ(Judge(single).Jitter, 0.0) << "one answer: 0, not none";
}

TEST(Stability, FiguresAreRoundedToOneDecimal) {
    // The lost echo is dropped before the steps are taken, so 10.1 and 10.3 become neighbours.
    // Nine answers make eight steps, and the average 90.4 / 9 = 10.04 shows as 10.0.
    Samples s{10.0, 10.1, std::nullopt, 10.3, 10.0, 10.0, 10.0, 10.0, 10.0, 10.0};
    const StabilityResult r = Judge(s);
    EXPECT_EQ(r.Sent, 10);
    EXPECT_EQ(r.Received, 9);
    EXPECT_DOUBLE_EQ(r.Loss, 10.0);
    EXPECT_DOUBLE_EQ(*r.Avg, 10.0);
    EXPECT_DOUBLE_EQ(*r.Median, 10.0);
    EXPECT_DOUBLE_EQ(*r.Jitter, 0.1);  // (0.1 + 0.2 + 0.3) / 8 = 0.075
}

TEST(Stability, NoAnswerIsBadWithTheNoAnswerSentence) {
    FakePinger fake;
    fake.samples = Samples(10, std::nullopt);
    // 5 s plan ten echoes, all of them lost. In this case the longest run of loss is reported as
    // 0, like the spikes, although ten were lost in a row; the level and the sentence carry the
    // verdict.
    const StabilityResult r = Network::StabilityWith(fake.Pinger(), "h.example", 5, {}, {});
    const StabilityResult expected{"h.example",
                                   10,
                                   0,
                                   100,
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   0,
                                   0,
                                   "bad",
                                   "Sin respuesta: no hay conexión con ese destino o bloquea el ping."};
    EXPECT_EQ(r, expected);

    // An unresolvable host: no echo attempted at all.
    FakePinger unresolved;
    // Nothing sent still counts as 100 % loss here, whereas a LatencyResult with 0 sent reports 0
    // %.
    const StabilityResult u = Network::StabilityWith(unresolved.Pinger(), "h.example", 5, {}, {});
    EXPECT_EQ(u.Sent, 0);
    EXPECT_EQ(u.Level, "bad");
    EXPECT_DOUBLE_EQ(u.Loss, 100);
}

TEST(Stability, ACancelledRunIsJudgedOnTheEchoesItSent) {
    std::stop_source source;
    FakePinger fake;
    fake.samples = Steady(120, 20);
    fake.samples[3] = std::nullopt;
    // The stop comes with the 30th progress call, and the fake ends before the 31st echo.
    fake.cancelAfter = 30;
    fake.source = &source;
    const StabilityResult r = Network::StabilityWith(fake.Pinger(), "h.example", 60, {}, source.get_token());
    // 120 were asked for but only 30 sent. The one loss is then 1 / 30 = 3.3 % and bad; measured
    // against 120 it would be 0.8 % and just a warning.
    EXPECT_EQ(fake.count, 120);
    EXPECT_EQ(r.Sent, 30);
    EXPECT_EQ(r.Received, 29);
    EXPECT_DOUBLE_EQ(r.Loss, 3.3);
    EXPECT_EQ(r.Level, "bad");
}

TEST(Stability, AnInvalidHostFailsWithPingsError) {
    try {
        // Ping's exception passes through unchanged, so a caller of Stability must expect it as
        // well.
        Network::Stability("no válido", 3);
        ADD_FAILURE() << "an invalid host was pinged";
    } catch (const kz::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Destino no válido");
    }
}

TEST(Stability, LoopbackAnswersForReal) {
    // Ten real echoes to this machine, 500 ms apart.
    int calls = 0;
    // 3 s are raised to ten echoes, so with nine pauses of 500 ms this test takes about 4.5 s.
    const StabilityResult r = Network::Stability("127.0.0.1", 3, [&](int, int total, std::optional<double>) {
        ++calls;
        EXPECT_EQ(total, 10);
    });
    // Comes before the counts are checked, because they are only certain where echoes can be sent.
    if (r.Received == 0) GTEST_SKIP() << "this machine lets the program send no echo";
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(r.Sent, 10);
    EXPECT_EQ(r.Host, "127.0.0.1");
    EXPECT_TRUE(r.Avg && r.Median && r.Jitter);
}

}  // namespace
