// An HTTPS download through WinHTTP from a TLS server on loopback that the
// test starts: under Wine, the host's openssl command serves a folder over
// TLS with a certificate of a CA made for the test, which the client trusts
// in place of the system's roots; another CA, or the system's roots, refuse
// the server.
#include <gtest/gtest.h>
#include <winsock2.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/platform/http.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

// The host's shell and openssl, as Wine sees them (Z: is the host's root).
constexpr const wchar_t* kShell = L"Z:\\bin\\sh";
constexpr const wchar_t* kOpenssl = L"Z:\\usr\\bin\\openssl";

// A folder under the host's /tmp, seen by both sides: "Z:\tmp\<name>" here,
// "/tmp/<name>" to the host's programs.
struct SharedFolder {
    std::string name;
    fs::path Here() const { return fs::path(L"Z:\\tmp") / name; }
    std::string Host() const { return "/tmp/" + name; }
};

// Runs a shell script (no double quotes in it) on the host, in the folder.
// Wine starts host programs but hands out no handle to wait on, so the
// script leaves its exit code in a file, and this waits for that file (a
// bounded condition).
std::optional<int> RunOnHost(const std::string& script, const SharedFolder& folder) {
    static int runs = 0;
    const std::string rc = ".rc" + std::to_string(++runs);
    const std::string full =
        "cd " + folder.Host() + " && { " + script + "; }; echo $? > " + rc + ".tmp && mv " + rc + ".tmp " + rc;
    std::wstring line = L"\"" + std::wstring(kShell) + L"\" -c \"" + fs::path(full).wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(kShell, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return std::nullopt;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const fs::path done = folder.Here() / rc;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(done)) {
        if (std::chrono::steady_clock::now() > bound) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling, not a fixed wait
    }
    std::ifstream in(done);
    int code = -1;
    in >> code;
    return code;
}

int FreePort() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int length = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    closesocket(s);
    return port;
}

bool Accepts(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HttpsWin, ADownloadFromALoopbackTlsServerArrivesWhole) {
    if (!test::UnderWine()) GTEST_SKIP() << "the test's TLS server is the host's openssl, started through Wine";
    if (!fs::exists(kOpenssl) || !fs::exists(kShell)) GTEST_SKIP() << "openssl is not installed on the host";

    std::random_device rd;
    const SharedFolder shared{"kz-tls-" + std::to_string(rd()) + std::to_string(rd())};
    const fs::path folder = shared.Here();
    fs::create_directories(folder);
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{folder};

    // A CA of the test's, and a server certificate for localhost signed by it.
    {
        std::ofstream(folder / "servidor.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(RunOnHost("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                        "-subj /CN=KorvanePruebaCA -addext basicConstraints=critical,CA:TRUE "
                        "-addext keyUsage=critical,keyCertSign,cRLSign" +
                            quiet,
                        shared),
              0);
    ASSERT_EQ(RunOnHost("openssl req -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.csr "
                        "-subj /CN=localhost" +
                            quiet,
                        shared),
              0);
    ASSERT_EQ(RunOnHost("openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                        "-out servidor.pem -days 2 -extfile servidor.ext" +
                            quiet,
                        shared),
              0);
    ASSERT_EQ(RunOnHost("openssl req -x509 -newkey rsa:2048 -nodes -keyout otra.key -out otra.pem -days 2 "
                        "-subj /CN=OtraCA -addext basicConstraints=critical,CA:TRUE "
                        "-addext keyUsage=critical,keyCertSign,cRLSign" +
                            quiet,
                        shared),
              0);

    std::string body;
    for (int i = 0; i < 300'000; ++i) body += static_cast<char>('a' + i % 23);
    // Served as it stands (-HTTP): a whole response, whose length tells the
    // client where the body ends.
    {
        std::ofstream(folder / "descarga.bin", std::ios::binary)
            << "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " << body.size()
            << "\r\nConnection: close\r\n\r\n"
            << body;
    }

    // The server runs until the test stops it by its process id.
    const int port = FreePort();
    ASSERT_GT(port, 0);
    ASSERT_EQ(RunOnHost("openssl s_server -quiet -HTTP -accept 127.0.0.1:" + std::to_string(port) +
                            " -cert servidor.pem -key servidor.key </dev/null >/dev/null 2>&1 & echo $! > servidor.pid",
                        shared),
              0);
    struct Stop {
        const SharedFolder& shared;
        ~Stop() { RunOnHost("kill $(cat servidor.pid)", shared); }
    } stop{shared};
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(port) && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling, not a fixed wait
    ASSERT_TRUE(Accepts(port)) << "the TLS server never listened";

    const std::string url = "https://localhost:" + std::to_string(port) + "/descarga.bin";
    HttpSettings settings;
    settings.trustedRootsPem = ReadAll(folder / "ca.pem");
    const HttpResult result = Api::CreateClient(settings)->Get(url);
    ASSERT_TRUE(result.ok()) << result.error.message;
    EXPECT_EQ(result.response->Status(), 200);
    EXPECT_EQ(result.response->Body().size(), body.size());
    EXPECT_TRUE(result.response->Body() == body);

    // Neither the system's roots nor another CA vouch for this server.
    for (const char* roots : {"", "otra.pem"}) {
        SCOPED_TRACE(roots);
        HttpSettings other;
        if (*roots) other.trustedRootsPem = ReadAll(folder / roots);
        const HttpResult refused = Api::CreateClient(other)->Get(url);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error.kind, HttpErrorKind::Tls) << refused.error.message;
    }
}

}  // namespace
}  // namespace kz
