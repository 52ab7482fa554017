// The audit's rows from fixtures, the path-MTU search over injected echoes
// and the diagnosis over injected readings.
#include <gtest/gtest.h>

#include "core/network/audit.h"
#include "core/platform/culture.h"
#include "core/storage/settings.h"

namespace {

using kz::AuditItem;
namespace Network = kz::Network;

// Checks the audit piece by piece without touching a machine: text and values go straight into the
// row builders, a lambda stands in for the echo in the path-MTU search, and DiagnoseWith gets its
// readings through replaceable parts. The row tests compare the wording shown to the user, so a
// changed sentence in the audit has to be changed here too. The DiagnoseRules fixture records what
// each injected part was asked, which lets its tests check the input of a step as well as the
// resulting row.
constexpr const char* kNetshEnglish =
    "Querying active state...\r\n\r\nTCP Global Parameters\r\n----------------------------------------------\r\n"
    "Receive-Side Scaling State          : enabled\r\n"
    "Receive Window Auto-Tuning Level    : normal\r\n"
    "Add-On Congestion Control Provider  : default\r\n";
// Both fixtures put the receive-side scaling line before the auto-tuning line, while the rows come
// out with auto-tuning first; the order of the rows therefore does not follow the order of the
// netsh output.
constexpr const char* kNetshSpanish =
    "Consultando el estado activo...\r\n\r\nParámetros globales TCP\r\n"
    "Estado de escalado del lado de recepción       : disabled\r\n"
    "Nivel de ajuste automático de la ventana de recepción : highlyrestricted\r\n";

// The rows are found by their translated labels, while values such as normal or disabled stay in
// English in both outputs. The Spanish fixture also carries the unfavourable values, so it covers
// the warn branch of both rows.
TEST(AuditTcp, ReadsNetshInEitherLanguage) {
    const auto english = Network::TcpRows(kNetshEnglish);
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[0], (AuditItem{"TCP", "Ajuste automático de la ventana de recepción", "ok",
                                     "Valor actual: normal. «normal» deja que Windows use toda tu velocidad; "
                                     "«disabled» puede limitar descargas rápidas.",
                                     "Optimización > Red"}));
    EXPECT_EQ(english[1], (AuditItem{"TCP", "Receive Side Scaling (RSS)", "ok",
                                     "Valor actual: enabled. Reparte el tráfico entre núcleos de la CPU.", ""}));
    const auto spanish = Network::TcpRows(kNetshSpanish);
    ASSERT_EQ(spanish.size(), 2u);
    EXPECT_EQ(spanish[0].Status, "warn");
    // The first 31 characters are "Valor actual: " (14), "highlyrestricted" (16) and the full
    // stop; the explanation after them is already compared in full for the English text.
    EXPECT_EQ(spanish[0].Detail.substr(0, 31), "Valor actual: highlyrestricted.");
    EXPECT_EQ(spanish[1].Status, "warn");
    EXPECT_EQ(Network::TcpRows("").size(), 0u);
    // Text in a language whose labels are not known gives no rows at all, rather than a warning
    // about a value that was never read.
    EXPECT_EQ(Network::TcpRows("Paramètres globaux TCP\r\nÉtat : activé\r\n").size(), 0u);
}

// Each builder takes an optional reading, and a missing one is handled differently by each: the
// medium row falls back to the cable wording, the throttling row becomes info, and the MTU row is
// left out altogether.
TEST(AuditRows, MediumThrottlingAndMtu) {
    EXPECT_EQ(Network::MediumRow(true).Status, "warn");
    EXPECT_EQ(Network::MediumRow(false).Status, "ok");
    EXPECT_EQ(Network::MediumRow(std::nullopt).Detail, "Conexión por cable: lo mejor para jugar.");
    // 4294967295 is the largest unsigned 32-bit value and does not fit a signed 32-bit int, so the
    // reading has to travel as a 64-bit number to reach the ok case.
    EXPECT_EQ(Network::ThrottlingRow(4294967295LL).Status, "ok");
    EXPECT_EQ(Network::ThrottlingRow(10).Status, "info");
    EXPECT_EQ(Network::ThrottlingRow(std::nullopt).Status, "info");
    EXPECT_EQ(Network::MtuRow(std::nullopt), std::nullopt);
    // The arrow dereferences an optional, which holds a row here because a size was given; only
    // the nullopt reading gives none.
    EXPECT_EQ(Network::MtuRow(1500)->Status, "ok");
    EXPECT_EQ(Network::MtuRow(1492)->Detail,
              "1492 bytes (típico de PPPoE/VPN). Windows ya lo maneja; no hace falta cambiar el MTU salvo problemas "
              "concretos.");
}

TEST(AuditRows, NamesTheDnsInUse) {
    EXPECT_EQ(Network::DnsRow({{"Ethernet", {"192.168.1.1"}}, {"Wi-Fi", {"1.0.0.1"}}}).Detail,
              "Usas Cloudflare 1.1.1.1.");
    EXPECT_EQ(Network::DnsRow({{"Ethernet", {"192.168.1.1", "10.0.0.1"}}, {"Wi-Fi", {"192.168.1.1"}}}).Detail,
              "Usas el DNS de tu proveedor o del router: 192.168.1.1, 10.0.0.1");
    EXPECT_EQ(Network::DnsRow({}).Detail, "Automático.");
    EXPECT_EQ(Network::DnsRow({{"Ethernet", {}}}).Action, "Red > DNS más rápido");
}

// AdapterRows gives one row for the adapter and adds a second when the link is slow. A property
// counts as active power saving by its current value together with its list of choices, not by its
// name alone.
TEST(AuditRows, AdapterPowerSavingAndSlowLinks) {
    const kz::AdapterInfo slow{"Ethernet", "Realtek", "Up", "100 Mbps", false};
    // Of the four properties only Green Ethernet is reported: it is Enabled and offers Disabled.
    // The third and fourth are already switched off, one with the Spanish word and one with the
    // English, and the first has no Disabled among its choices.
    const std::vector<kz::AdapterProperty> props = {
        {"Energy Efficient Ethernet", "", "Off", {"Off", "On"}},
        {"Green Ethernet", "", "Enabled", {"Disabled", "Enabled"}},
        {"Advanced EEE", "", "Desactivado", {"Disabled", "Desactivado"}},
        {"Power Saving Mode", "", "Disabled", {"Disabled", "Enabled"}},
    };
    const auto rows = Network::AdapterRows(slow, props);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (AuditItem{"Adaptador", "Ethernet", "warn",
                                  "Realtek · 100 Mbps. Ahorro de energía activo: Green Ethernet (puede causar picos).",
                                  "Red > Adaptador > Perfil óptimo"}));
    EXPECT_EQ(rows[1].Title, "Velocidad del enlace");
    EXPECT_EQ(rows[1].Detail,
              "El cable negocia solo 100 Mbps. Un cable dañado o de categoría baja limita la conexión.");
    const auto fast = Network::AdapterRows({"Ethernet", "Realtek", "Up", "1 Gbps", false}, {props[0]});
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(fast[0].Status, "ok") << "EEE \"Off\" without \"Disabled\" is not reported";
}

// The search varies the echo's payload, but the result is the size of the whole packet: 20 bytes
// of IPv4 header and 8 of ICMP header are added, 28 in all. A largest answered payload of 1464
// thus gives 1492, and the upper end of 1500 stands for a payload of 1472.
TEST(PathMtuSearch, FindsTheLargestAnsweredSize) {
    std::vector<int> sizes;
    EXPECT_EQ(Network::PathMtuWith([&](int payload) {
                  sizes.push_back(payload);
                  return true;
              }),
              1500);
    // Bounds the number of echoes, since each costs a wait on a real network. Ten halvings are
    // enough for about a thousand candidate sizes, whereas stepping through them one by one would
    // break this limit.
    EXPECT_LE(sizes.size(), 10u);
    EXPECT_EQ(Network::PathMtuWith([](int payload) { return payload <= 1464; }), 1492);
    // When no size is answered there is no MTU to report, so the result is empty and not the lower
    // end of the search.
    EXPECT_EQ(Network::PathMtuWith([](int) { return false; }), std::nullopt);
}

// Supplies a working set of parts, of which a test replaces those it wants to fail. The lambdas
// capture this and write into the three strings, so an empty string afterwards means that the step
// was not run.
class DiagnoseRules : public ::testing::Test {
protected:
    // The expected sentences hold a decimal comma, as in "7,2 ms", which depends on the culture;
    // without this override the result would vary with the machine. TearDown lifts it so that
    // later tests are not affected.
    void SetUp() override { kz::Culture::SetCurrentForTests(kz::Culture::FromName("es-ES")); }
    void TearDown() override { kz::Culture::SetCurrentForTests(std::nullopt); }
    // The capitals are deliberate input: the tests expect the host in lower case both in the
    // resolver call and in the address that is fetched.
    kz::Settings::ScopedOverride settings_{kz::JsonValue::parse(R"({"updates": {"official_host": "Release.Test"}})")};
    std::string pinged, resolved, fetched;
    Network::DiagnoseParts parts_{[] {
                                      return Network::LocalNic{"Wi-Fi", 0xC0A80101};
                                  },
                                  [this](const std::string& a) -> std::optional<double> {
                                      pinged = a;
                                      return 7.25;
                                  },
                                  [this](const std::string& h) -> std::optional<double> {
                                      resolved = h;
                                      return 12.5;
                                  },
                                  [this](const std::string& u) -> std::optional<std::pair<int, double>> {
                                      fetched = u;
                                      return std::pair{503, 40.4};
                                  }};
};

// Follows one value from step to step: the gateway of the local adapter becomes the ping target,
// and the configured host is first resolved and then used for the HTTPS request.
TEST_F(DiagnoseRules, WalksTheRoadStepByStep) {
    const auto rows = Network::DiagnoseWith(parts_);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (AuditItem{"Conexión", "Adaptador local", "ok", "Conectado (Wi-Fi)", ""}));
    // The gateway number is read with its highest byte first: C0, A8, 01, 01 in hexadecimal is
    // 192, 168, 1, 1.
    EXPECT_EQ(pinged, "192.168.1.1");
    // 7.25 is printed with one decimal as 7,2, and being above 5 ms it brings the sentence about
    // weak Wi-Fi.
    EXPECT_EQ(rows[1].Detail,
              "El router responde en 7,2 ms. Más de 5 ms hasta tu router suele indicar Wi-Fi débil o saturado.");
    EXPECT_EQ(resolved, "release.test");
    // Resolution times are shown in whole milliseconds, and the half is rounded up: 12.5 becomes
    // 13.
    EXPECT_EQ(rows[2], (AuditItem{"Conexión", "DNS", "ok", "release.test resuelve correctamente (13 ms).", ""}));
    EXPECT_EQ(fetched, "https://release.test/api/zorariviv/release");
    // Status 503 still proves that the service can be reached, so the row is a warning and keeps
    // the time, 40.4 shown as 40.
    EXPECT_EQ(rows[3], (AuditItem{"Conexión", "Servicio Korvane", "warn", "Korvane responde por HTTPS (40 ms).", ""}));
}

// A failed step does not shorten the list, so callers can rely on four rows in a fixed order.
// Without an adapter there is no gateway address, and the router step reports that without calling
// its ping.
TEST_F(DiagnoseRules, EveryStepFailingStillGivesFourRows) {
    parts_.nic = [] { return std::nullopt; };
    parts_.resolveMs = [](const std::string&) { return std::nullopt; };
    parts_.release = [this](const std::string& u) -> std::optional<std::pair<int, double>> {
        fetched = u;
        return std::nullopt;
    };
    const auto rows = Network::DiagnoseWith(parts_);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Status, "error");
    EXPECT_EQ(rows[1], (AuditItem{"Conexión", "Puerta de enlace (router)", "error",
                                  "No se detectó una puerta de enlace IPv4 activa.", ""}));
    EXPECT_TRUE(pinged.empty());
    EXPECT_EQ(rows[2].Detail, "No se pudo resolver release.test. Revisa DNS o la configuración del router.");
    EXPECT_FALSE(fetched.empty()) << "the release request runs even after the resolution failed";
    EXPECT_EQ(rows[3].Status, "error");
}

TEST_F(DiagnoseRules, ASilentRouterAndAFastOne) {
    parts_.routerAverage = [](const std::string&) { return std::nullopt; };
    EXPECT_EQ(Network::DiagnoseWith(parts_)[1].Status, "warn");
    parts_.routerAverage = [](const std::string&) { return 1.04; };
    // 1.04 ms is printed as 1,0 and stays under the 5 ms limit, so the sentence ends without the
    // advice on Wi-Fi.
    EXPECT_EQ(Network::DiagnoseWith(parts_)[1].Detail, "El router responde en 1,0 ms.");
}

}  // namespace
