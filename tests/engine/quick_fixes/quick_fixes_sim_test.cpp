// Whole problems on the simulated machine of the Linux build, whose network
// layer reaches only loopback: the settings point the ping and the resolvers
// there, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/quick_fixes/quick_fixes.h"
#include "core/platform/culture.h"
#include "core/platform/reach.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

bool Loopback(const std::string& address) {
    const std::optional<std::uint32_t> ip = Network::ParseIpv4(address);
    return ip && (*ip >> 24) == 127;
}

class QuickFixesSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Loopback(Network::DefaultTarget())) << Network::DefaultTarget();
        for (const auto& [provider, address] : Network::BenchmarkResolvers())
            ASSERT_TRUE(Loopback(address)) << provider << " " << address;
    }

    ScopedCulture culture_{"es-ES"};
    sim::testing::FreshMachine machine_;
};

TEST_F(QuickFixesSim, RamOfTheMachineIsJudgedByItsFigures) {
    machine_.Set("/hardware/memory/total_bytes", 16ull * 1024 * 1024 * 1024);
    machine_.Set("/hardware/memory/available_bytes", 2ull * 1024 * 1024 * 1024);
    EXPECT_EQ(QuickFixes::Check("ram", nullptr),
              (std::vector<QuickFinding>{{"RAM casi llena",
                                          "88 % en uso. Windows empieza a usar el disco y todo va más lento.", "bad",
                                          "turbo", "Liberar RAM (Turbo)"}}));
}

TEST_F(QuickFixesSim, LagOnTheMachineWithoutInternet) {
    std::vector<std::string> labels;
    const auto findings =
        QuickFixes::Run("lag", nullptr, [&](double, const std::string& label) { labels.push_back(label); });
    EXPECT_EQ(labels, (std::vector<std::string>{"ping", "wifi", "updates", "dns", ""}));
    ASSERT_EQ(findings.size(), 4u);

    // No resolver answers on the loopback addresses, and the adapters' own
    // resolvers are out of reach.
    EXPECT_EQ(findings[0], (QuickFinding{"DNS sin respuesta", "Ningún servidor DNS público respondió.", "bad",
                                         "internet", "Diagnosticar Internet"}));
    const auto has = [&](const char* title) {
        return std::count_if(findings.begin(), findings.end(), [&](const QuickFinding& f) { return f.Title == title; });
    };
    EXPECT_EQ(has("Servicios de descarga de Windows activos"), 1);
    EXPECT_EQ(has("Conectado por cable"), 1);  // the machine's Ethernet adapter is up
    // The loopback ping answers where this system lets the tests send ICMP.
    EXPECT_EQ(has("Ping y estabilidad") + has("Sin respuesta de Internet"), 1);
    for (std::size_t i = 1; i < findings.size(); ++i)
        EXPECT_LE(QuickFixes::StatusRank(findings[i - 1].Status), QuickFixes::StatusRank(findings[i].Status));
}

TEST_F(QuickFixesSim, InternetGivesOneFindingPerDiagnosisRow) {
    std::vector<QuickFinding> expected;
    for (const AuditItem& row : Network::Diagnose()) {
        const bool ok = row.Status == "ok";
        expected.push_back({row.Title, "",
                            ok                     ? "ok"
                            : row.Status == "warn" ? "warn"
                                                   : "bad",
                            ok ? "" : "netreset", ok ? "" : "Restablecer la red"});
    }
    ASSERT_EQ(expected.size(), 4u);
    std::stable_sort(expected.begin(), expected.end(), [](const QuickFinding& a, const QuickFinding& b) {
        return QuickFixes::StatusRank(a.Status) < QuickFixes::StatusRank(b.Status);
    });

    std::vector<QuickFinding> findings = QuickFixes::Run("internet", nullptr);
    for (QuickFinding& f : findings) {
        EXPECT_FALSE(f.Detail.empty()) << f;
        f.Detail.clear();  // the details hold measured times
    }
    EXPECT_EQ(findings, expected);
    // The adapter is up; the release host on loopback serves no HTTPS.
    EXPECT_EQ(findings.back().Status, "ok");
    EXPECT_EQ(findings.front().Status, "bad");
}

}  // namespace
}  // namespace kz
