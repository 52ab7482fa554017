/*
 * Turns readings of the network set-up into checklist rows, with texts in Spanish, and changes no
 * setting. Audit takes its readings one after another and hands each to a small row builder, which
 * gets plain values and does no reading itself. DiagnoseWith walks from the local adapter to the
 * router, DNS and the HTTPS service, calling probes it is given; Diagnose supplies the real ones.
 * Probes and builders use an empty optional or an empty text for "no reading", which becomes
 * either a missing row or a row that says so.
 */
#include "core/network/audit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "core/base/ascii.h"
#include "core/base/rounding.h"
#include "core/network/ping.h"
#include "core/platform/culture.h"
#include "core/platform/http.h"
#include "core/platform/icmp.h"
#include "core/platform/net_interfaces.h"
#include "core/platform/reach.h"
#include "core/platform/registry.h"
#include "core/platform/shell.h"
#include "core/storage/settings.h"

namespace kz::Network {
namespace {

std::string AddressText(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) + "." +
           std::to_string(a & 0xFF);
}

std::string WholeMs(double ms) {
    return Culture::Current().Format(ms, "0");
}

}  // namespace

// A binary search over payload sizes that relies on every size below a working one working too. It
// needs at most 10 probes for the 925 sizes. If payloads up to 1464 pass, it tries 1010, 1241,
// 1357, 1415, 1444 and 1458, fails at 1465, then passes 1461, 1463 and 1464, and returns 1464 + 28
// = 1492.
std::optional<int> PathMtuWith(const std::function<bool(int payloadBytes)>& answered) {
    int low = 548, high = 1472, best = 0;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (answered(mid)) {
            // best holds the largest size answered so far. Moving each bound past mid shrinks the
            // range every time, which is what ends the loop; if no probe is answered, best stays 0
            // and there is no result.
            best = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    if (best <= 0) return std::nullopt;
    return best + 28;  // 20 bytes of IPv4 header, 8 of ICMP header
}

std::optional<int> PathMtu(std::string_view host) {
    // A literal address is used as it is, and only other text needs a name lookup. An unresolved
    // host or a sender that cannot send gives nothing, so MtuRow adds no row.
    std::optional<std::uint32_t> address = ParseIpv4(host);
    if (!address) address = Reach::Resolve(host);
    if (!address) return std::nullopt;
    Icmp::EchoSender sender;
    if (!sender.CanSend()) return std::nullopt;
    return PathMtuWith([&](int payload) {
        // A probe that gets no answer, for whatever reason, counts as too large and moves the
        // search to smaller sizes.
        return sender.Send(*address, 1200, Icmp::EchoOptions{payload, 128, true}).answered;
    });
}

AuditItem MediumRow(std::optional<bool> onWifi) {
    if (onWifi.value_or(false)) {
        return {"Medio", "Tipo de conexión", "warn",
                "Estás por Wi-Fi. El cable siempre da menos ping, menos jitter y cero pérdidas por interferencias.",
                "Si puedes, usa cable o un adaptador PLC/MoCA."};
    }
    return {"Medio", "Tipo de conexión", "ok", "Conexión por cable: lo mejor para jugar.", ""};
}

// The first line containing the field decides, even if it has no colon, in which case the result
// is empty. "Receive Window Auto-Tuning Level : normal\r" gives "normal", the trim taking the
// spaces and the carriage return.
std::string NetshField(std::string_view output, std::string_view field) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        // On a last line without a line break this goes one past the size, which ends the loop.
        start = end + 1;
        if (!Ascii::ContainsIgnoreCase(line, field)) continue;
        const std::size_t colon = line.rfind(':');
        return colon == std::string_view::npos ? std::string() : std::string(Ascii::Trim(line.substr(colon + 1)));
    }
    return {};
}

std::vector<AuditItem> TcpRows(std::string_view netshOutput) {
    std::vector<AuditItem> rows;
    std::string tuning = NetshField(netshOutput, "Receive Window Auto-Tuning");
    // netsh prints its labels in the language of Windows, so the Spanish label is tried when the
    // English one is not found. If neither is there, the row is left out instead of showing an
    // empty value.
    if (tuning.empty()) tuning = NetshField(netshOutput, "ajuste automático");
    if (!tuning.empty()) {
        rows.push_back({"TCP", "Ajuste automático de la ventana de recepción",
                        Ascii::StartsWithIgnoreCase(tuning, "normal") ? "ok" : "warn",
                        "Valor actual: " + tuning +
                            ". «normal» deja que Windows use toda tu velocidad; «disabled» puede limitar descargas "
                            "rápidas.",
                        "Optimización > Red"});
    }
    std::string rss = NetshField(netshOutput, "Receive-Side Scaling");
    if (rss.empty()) rss = NetshField(netshOutput, "escalado del lado de recepción");
    if (!rss.empty()) {
        // The value is translated as well as the label, so both words for "enabled" are accepted;
        // any other text gives a warning.
        const bool on = Ascii::StartsWithIgnoreCase(rss, "enabled") || Ascii::StartsWithIgnoreCase(rss, "habilitado");
        rows.push_back({"TCP", "Receive Side Scaling (RSS)", on ? "ok" : "warn",
                        "Valor actual: " + rss + ". Reparte el tráfico entre núcleos de la CPU.", ""});
    }
    return rows;
}

AuditItem ThrottlingRow(const std::optional<std::int64_t>& index) {
    // The comparison is false for an empty optional, so a missing registry value falls through to
    // the informational row. The number is 0xFFFFFFFF as an unsigned value; an index that came
    // sign-extended as -1 would not match.
    if (index == 4294967295LL) {
        return {"Windows", "Limitación de red multimedia", "ok",
                "Desactivada: Windows no limita la red mientras suena audio o vídeo.", "Optimización > Red"};
    }
    return {"Windows", "Limitación de red multimedia", "info",
            "Windows limita los paquetes de red mientras reproduce multimedia (valor por defecto).",
            "Optimización > Red"};
}

AuditItem DnsRow(const DnsServers& servers) {
    std::vector<std::string> all;
    for (const auto& [adapter, list] : servers) {
        for (const std::string& s : list) {
            // Adapters often share the same servers, so each address is kept once, in the order
            // first seen.
            if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
        }
    }
    std::string detail;
    if (all.empty()) {
        detail = "Automático.";
    } else {
        for (const DnsProvider& p : DnsProviders) {
            // One server in common is enough to name the provider. When the servers belong to
            // several providers, the order of DnsProviders decides, because the loop stops at the
            // first match.
            const bool used = std::any_of(p.Servers.begin(), p.Servers.end(), [&](std::string_view s) {
                return std::find(all.begin(), all.end(), s) != all.end();
            });
            if (used) {
                detail = "Usas " + std::string(p.Label) + ".";
                break;
            }
        }
        // Reached with an empty detail only when no known provider matched; the addresses
        // themselves are then listed.
        if (detail.empty()) {
            detail = "Usas el DNS de tu proveedor o del router: ";
            for (std::size_t i = 0; i < all.size(); ++i) detail += (i ? ", " : "") + all[i];
        }
    }
    return {"DNS", "Servidores DNS", "info", detail, "Red > DNS más rápido"};
}

std::vector<AuditItem> AdapterRows(const AdapterInfo& adapter, const std::vector<AdapterProperty>& properties) {
    std::vector<std::string> saving;
    for (const AdapterProperty& p : properties) {
        // A property is reported when its name suggests power saving, it is not off already and
        // the driver offers "disabled". The last condition fits the suggested action, since the
        // optimal profile can only set a value the driver offers. "Advanced EEE" at "Enabled" with
        // "Disabled" on offer is listed.
        const bool powerFeature =
            Ascii::ContainsIgnoreCase(p.DisplayName, "Energy") || Ascii::ContainsIgnoreCase(p.DisplayName, "Green") ||
            Ascii::ContainsIgnoreCase(p.DisplayName, "Power Saving") || Ascii::ContainsIgnoreCase(p.DisplayName, "EEE");
        // "Desactiv" is matched as a part of the text so that both Spanish endings, "Desactivado"
        // and "Desactivada", count as off.
        const bool off = Ascii::Lower(p.Value) == "disabled" || Ascii::ContainsIgnoreCase(p.Value, "Desactiv");
        const bool canDisable = std::any_of(p.ValidValues.begin(), p.ValidValues.end(),
                                            [](const std::string& v) { return Ascii::Lower(v) == "disabled"; });
        if (powerFeature && !off && canDisable) saving.push_back(p.DisplayName);
    }
    std::vector<AuditItem> rows;
    const std::string head = adapter.Description + " · " + adapter.LinkSpeed + ".";
    if (!saving.empty()) {
        std::string names;
        for (std::size_t i = 0; i < saving.size(); ++i) names += (i ? ", " : "") + saving[i];
        rows.push_back({"Adaptador", adapter.Name, "warn",
                        head + " Ahorro de energía activo: " + names + " (puede causar picos).",
                        "Red > Adaptador > Perfil óptimo"});
    } else {
        rows.push_back({"Adaptador", adapter.Name, "ok", head + " Sin ahorro de energía que cause picos.", ""});
    }
    // The space and the unit belong to the test: a bare "10" or "100" would also match the faster
    // "10 Gbps" and "100 Gbps".
    if (adapter.LinkSpeed.starts_with("100 Mbps") || adapter.LinkSpeed.starts_with("10 Mbps")) {
        rows.push_back(
            {"Adaptador", "Velocidad del enlace", "warn",
             "El cable negocia solo " + adapter.LinkSpeed + ". Un cable dañado o de categoría baja limita la conexión.",
             "Prueba otro cable Cat5e/Cat6."});
    }
    return rows;
}

// No measurement gives no row at all. PathMtuWith can return at most 1472 + 28 = 1500, so a
// full-size path lands exactly on the limit, while 1492 gets the informational row.
std::optional<AuditItem> MtuRow(std::optional<int> mtu) {
    if (!mtu) return std::nullopt;
    if (*mtu >= 1500) return AuditItem{"Ruta", "MTU de ruta", "ok", "1500 bytes: sin fragmentación.", ""};
    return AuditItem{"Ruta", "MTU de ruta", "info",
                     std::to_string(*mtu) +
                         " bytes (típico de PPPoE/VPN). Windows ya lo maneja; no hace falta cambiar el MTU salvo "
                         "problemas concretos.",
                     ""};
}

std::vector<AuditItem> Audit() {
    std::vector<AuditItem> rows;
    rows.push_back(MediumRow(OnWifi()));
    const CommandResult netsh = Shell::Run("netsh int tcp show global", 180);
    // The output is parsed whether or not netsh succeeded; text without the expected labels simply
    // adds no TCP rows.
    for (AuditItem& row : TcpRows(netsh.Output)) rows.push_back(std::move(row));
    std::optional<std::int64_t> index;
    const auto value =
        Reg::Get(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
                 "NetworkThrottlingIndex");
    // The registry value may be of another type, and std::get would throw on it, so the type is
    // checked first and a mismatch counts as no value.
    if (value && std::holds_alternative<std::int64_t>(*value)) index = std::get<std::int64_t>(*value);
    rows.push_back(ThrottlingRow(index));
    rows.push_back(DnsRow(CurrentDns()));
    for (const AdapterInfo& adapter : Adapters()) {
        // Filtering first also saves time: Properties starts a PowerShell of its own for each
        // adapter, with a limit of 30 seconds.
        if (Ascii::Lower(adapter.Status) != "up") continue;
        for (AuditItem& row : AdapterRows(adapter, Properties(adapter.Name))) rows.push_back(std::move(row));
    }
    if (auto row = MtuRow(PathMtu(DefaultTarget()))) rows.push_back(std::move(*row));
    return rows;
}

// Takes the first match in the order of the list. A missing gateway does not rule an interface
// out; it is left empty, and DiagnoseWith reports that in a row of its own. An unreadable list and
// a list without a match both give nothing.
std::optional<LocalNic> FirstLocalNic() {
    const auto list = NetInterfaces::List();
    if (!list) return std::nullopt;
    for (const NetInterfaces::Interface& i : *list) {
        if (!i.Up || i.Type == NetInterfaces::Kind::Loopback) continue;
        const bool hasAddress =
            std::any_of(i.Ipv4.begin(), i.Ipv4.end(), [](std::uint32_t a) { return (a >> 24) != 127; });
        if (!hasAddress) continue;
        LocalNic nic{i.Name, std::nullopt};
        if (!i.Gateways.empty()) nic.gateway = i.Gateways.front();
        return nic;
    }
    return std::nullopt;
}

// Gives four rows in a fixed order: adapter, router, DNS and service. The nic, resolveMs and
// release functions are always called and must be set, as an empty std::function throws;
// routerAverage is called only when a gateway is known.
std::vector<AuditItem> DiagnoseWith(const DiagnoseParts& parts) {
    std::vector<AuditItem> rows;
    const std::optional<LocalNic> nic = parts.nic();
    if (nic) {
        rows.push_back({"Conexión", "Adaptador local", "ok", "Conectado (" + nic->name + ")", ""});
    } else {
        rows.push_back({"Conexión", "Adaptador local", "error", "No se detecta un adaptador IPv4 activo.", ""});
    }
    if (nic && nic->gateway) {
        if (std::optional<double> avg = parts.routerAverage(AddressText(*nic->gateway))) {
            // Rounding comes before the comparison, so the remark agrees with the figure shown:
            // 5.04 becomes 5.0 and gets no remark, 5.06 becomes 5.1 and does. The status stays
            // "ok" in both cases.
            avg = RoundHalfEven(*avg, 1);  // as the ping series rounds its mean
            std::string detail = "El router responde en " + Culture::Current().Format(*avg, "0.0") + " ms.";
            if (*avg > 5) detail += " Más de 5 ms hasta tu router suele indicar Wi-Fi débil o saturado.";
            rows.push_back({"Conexión", "Puerta de enlace (router)", "ok", detail, ""});
        } else {
            rows.push_back({"Conexión", "Puerta de enlace (router)", "warn",
                            "El router no responde al ping (algunos lo bloquean).", ""});
        }
    } else {
        rows.push_back(
            {"Conexión", "Puerta de enlace (router)", "error", "No se detectó una puerta de enlace IPv4 activa.", ""});
    }
    // The setting may carry a port. The lookup needs the bare name, so HostName strips the port
    // there, while the URL below keeps the full setting.
    const std::string host = Ascii::Lower(Settings::Text("updates", "official_host"));
    if (const std::optional<double> ms = parts.resolveMs(HostName(host))) {
        rows.push_back({"Conexión", "DNS", "ok", host + " resuelve correctamente (" + WholeMs(*ms) + " ms).", ""});
    } else {
        rows.push_back({"Conexión", "DNS", "error",
                        "No se pudo resolver " + host + ". Revisa DNS o la configuración del router.", ""});
    }
    if (const auto answer = parts.release("https://" + host + "/api/zorariviv/release")) {
        // Any HTTP answer shows that the service was reached, so a 404 or 500 gives a warning; the
        // error row is kept for no answer at all.
        const bool success = answer->first >= 200 && answer->first <= 299;
        rows.push_back({"Conexión", "Servicio Korvane", success ? "ok" : "warn",
                        "Korvane responde por HTTPS (" + WholeMs(answer->second) + " ms).", ""});
    } else {
        rows.push_back({"Conexión", "Servicio Korvane", "error",
                        "DNS funciona, pero HTTPS no responde. Revisa proxy, firewall o servicio.", ""});
    }
    return rows;
}

// Strips the port only when digits alone follow the last colon: "example.com:8443" gives
// "example.com". Text without a colon, with nothing after it or with other characters there comes
// back unchanged.
std::string HostName(std::string_view hostSetting) {
    const std::size_t colon = hostSetting.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == hostSetting.size()) return std::string(hostSetting);
    const std::string_view port = hostSetting.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::string(hostSetting);
    return std::string(hostSetting.substr(0, colon));
}

std::vector<AuditItem> Diagnose(const HttpClient* client) {
    using Clock = std::chrono::steady_clock;
    DiagnoseParts parts;
    parts.nic = &FirstLocalNic;
    parts.routerAverage = [](const std::string& address) -> std::optional<double> {
        // An exception from the ping series must not end the whole diagnosis; it becomes an empty
        // result, which DiagnoseWith shows as a router that does not answer.
        try {
            return Ping(address, 5, 100).Avg();
        } catch (...) {
            return std::nullopt;
        }
    };
    parts.resolveMs = [](const std::string& host) -> std::optional<double> {
        // The steady clock only moves forward, so a change of the system time during the lookup
        // cannot distort the duration.
        const auto start = Clock::now();
        const Reach::Lookup lookup = Reach::ResolveAll(host);
        if (!lookup.resolved) return std::nullopt;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // Captures the raw client pointer, so the client must live until Diagnose returns. The status
    // code is passed on unjudged, since DiagnoseWith decides what counts as success; nothing is
    // returned only when the request itself failed.
    parts.release = [client](const std::string& url) -> std::optional<std::pair<int, double>> {
        HttpRequest request;
        request.url = url;
        request.completion = HttpCompletion::ContentRead;
        request.cancelAfter = std::chrono::seconds(6);
        const auto start = Clock::now();
        const HttpResult result = (client ? *client : Api::Http()).Send(request);
        if (!result.ok()) return std::nullopt;
        return std::pair{result.response->Status(),
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
    };
    return DiagnoseWith(parts);
}

}  // namespace kz::Network
