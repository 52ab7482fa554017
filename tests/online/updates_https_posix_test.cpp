// The manifest fetch and the installer download against an HTTPS server on
// loopback whose certificate comes from a CA made by the test.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/online/updates.h"
#include "core/platform/http.h"
#include "core/storage/settings.h"
#include "tests/online/release_signer.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_tls_proxy.h"

namespace {

using namespace std::chrono_literals;
using kz::JsonValue;
using kz::Release;
using kz::test::LoopbackHttpServer;
using kz::test::LoopbackTlsProxy;
namespace Updates = kz::Updates;

std::string Installer() {
    std::string bytes;
    for (int i = 0; i < 300'000; ++i) bytes += static_cast<char>('a' + i % 23);
    return bytes;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
    std::string hex;
    for (unsigned char b : digest) {
        static const char* d = "0123456789abcdef";
        hex += d[b >> 4];
        hex += d[b & 15];
    }
    return hex;
}

class UpdatesHttps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listening());
        ASSERT_TRUE(proxy_.Listening());
        kz::HttpSettings s;
        s.trustedRootsPem = proxy_.CaPem();
        client_ = kz::Api::CreateClient(s);
        Updates::testing::Seams seams;
        seams.client = client_.get();
        seams.manifestPort = proxy_.Port();
        seams.publicKeyPem = signer_.PublicKeyPem();
        seams.downloadIdle = idle_;
        seams_ = std::make_unique<Updates::testing::ScopedSeams>(seams);
        folder_ = std::filesystem::temp_directory_path() / ("kz_updates_" + std::to_string(proxy_.Port()));
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The handler of the plain server behind the TLS front.
    virtual void Answer(LoopbackHttpServer::Exchange& ex) {
        const std::string& t = ex.request().target;
        if (t == "/api/zorariviv/release" && manifestRedirect_ && t.find('?') == std::string::npos) {
            ex.Reply(302, "", {{"Location", *manifestRedirect_}});
        } else if (t.starts_with("/api/zorariviv/release")) {
            ex.Reply(status_, manifestBody_, {{"Content-Type", "application/json"}});
        } else if (t == "/f/instalador.exe") {
            ex.Reply(200, installerBody_);
        } else if (t == "/f/parcial.exe") {
            ex.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(installerBody_.size()) + "\r\n\r\n");
            ex.Send(std::string_view(installerBody_).substr(0, 1000));
            ex.WaitStop(30s);
        } else if (t == "/f/a-otro-host.exe") {
            ex.Reply(302, "", {{"Location", proxy_.Url("/f/instalador.exe", "127.0.0.1")}});
        } else if (t == "/f/a-http.exe") {
            ex.Reply(302, "", {{"Location", server_.Url("/f/instalador.exe")}});
        } else {
            ex.Reply(404, "no");
        }
    }

    JsonValue Manifest(const std::string& file = "/f/instalador.exe") {
        JsonValue m;
        m["version"] = "18.5.0";
        m["download_url"] = proxy_.Url("/descargas");
        m["download_file_url"] = proxy_.Url(file);
        m["sha256"] = sha_;
        m["size"] = installer_.size();
        return m;
    }
    Release Signed(const std::string& file = "/f/instalador.exe") {
        auto r = Updates::Parse(Manifest(file), "18.4.1");
        EXPECT_TRUE(r);
        EXPECT_TRUE(r->Verifiable());
        r->Signature = signer_.Sign(*r);
        return *r;
    }
    std::string DownloadError(const Release& r, std::stop_token cancel = {}) {
        try {
            Updates::Download(r, folder_, {}, cancel);
        } catch (const kz::UpdateException& e) {
            return e.what();
        }
        return "(descargado)";
    }
    bool PartLeft() const {
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(folder_, ec)) {
            if (e.path().extension() == ".part") return true;
        }
        return false;
    }

    kz::Settings::ScopedOverride settings_{JsonValue::parse(
        R"({"updates": {"official_host": "localhost", "fallback_notes_url": "https://localhost/notas",
            "signing_tag": "KORVANE-ZORARIVIV-RELEASE-V1"}})")};
    int status_ = 200;
    std::string manifestBody_ = "{}";
    std::string installer_ = Installer();
    std::string installerBody_ = installer_;
    std::string sha_ = Sha256Hex(installer_);
    std::optional<std::string> manifestRedirect_;
    std::chrono::milliseconds idle_{60'000};
    LoopbackHttpServer server_{[this](LoopbackHttpServer::Exchange& ex) { Answer(ex); }};
    LoopbackTlsProxy proxy_{server_.Port()};
    kz::test::ReleaseSigner signer_;
    std::unique_ptr<kz::HttpClient> client_;
    std::unique_ptr<Updates::testing::ScopedSeams> seams_;
    std::filesystem::path folder_;
};

TEST_F(UpdatesHttps, ManifestIsFetchedOverHttps) {
    manifestBody_ = Manifest().dump();
    auto m = Updates::FetchManifest(5);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["version"], "18.5.0");
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
    auto r = Updates::Check("18.4.1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Version, "18.5.0");
    EXPECT_FALSE(Updates::Check("18.5.0"));
    EXPECT_FALSE(Updates::Check("19.0.0"));
}

TEST_F(UpdatesHttps, ManifestFailuresGiveNone) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool some;
    };
    std::string exact = "{\"a\":\"" + std::string(64'000 - 8, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 64'000u);
    const Case cases[] = {
        {"64,000 bytes", 200, exact, true},
        {"64,001 bytes", 200, exact + " ", false},
        {"array", 200, "[1]", false},
        {"not JSON", 200, "<html>", false},
        {"trailing comma", 200, "{\"a\":1,}", false},
        {"404", 404, "{}", false},
        {"204", 204, "{}", false},
        {"500", 500, "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status_ = c.status;
        manifestBody_ = c.body;
        EXPECT_EQ(Updates::FetchManifest(5).has_value(), c.some);
    }
}

TEST_F(UpdatesHttps, ManifestRedirectsOffTheServiceGiveNone) {
    manifestBody_ = Manifest().dump();
    // The same server under another name (127.0.0.1): TLS is fine, the host is not.
    manifestRedirect_ = proxy_.Url("/api/zorariviv/release?otro", "127.0.0.1");
    EXPECT_FALSE(Updates::FetchManifest(5));
    // Down to plain http on the official host.
    manifestRedirect_ = "http://localhost:" + std::to_string(server_.Port()) + "/api/zorariviv/release?http";
    EXPECT_FALSE(Updates::FetchManifest(5));
    // Within the official host it is followed.
    manifestRedirect_ = proxy_.Url("/api/zorariviv/release?v=2");
    EXPECT_TRUE(Updates::FetchManifest(5));
}

TEST_F(UpdatesHttps, UntrustedCertificateGivesNone) {
    manifestBody_ = Manifest().dump();
    auto plain = kz::Api::CreateClient();
    Updates::testing::Seams seams;
    seams.manifestPort = proxy_.Port();
    seams.client = plain.get();
    Updates::testing::ScopedSeams untrusted(seams);
    EXPECT_FALSE(Updates::FetchManifest(5));
}

TEST_F(UpdatesHttps, ValidReleaseDownloadsAndReplacesTheTarget) {
    const Release r = Signed();
    std::filesystem::create_directories(folder_);
    const auto target = folder_ / "KorvaneZorariviv-18.5.0.exe";
    std::ofstream(target, std::ios::binary) << "viejo";
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto path =
        Updates::Download(r, folder_, [&](std::int64_t got, std::int64_t size) { progress.emplace_back(got, size); });
    EXPECT_EQ(path, target);
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, installer_);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(static_cast<std::int64_t>(installer_.size()),
                                              static_cast<std::int64_t>(installer_.size())));
    EXPECT_FALSE(PartLeft());
    EXPECT_TRUE(Updates::VerifyDownloaded(r, path));
}

TEST_F(UpdatesHttps, DownloadFailuresLeaveNothingBehind) {
    std::filesystem::create_directories(folder_);
    const auto target = folder_ / "KorvaneZorariviv-18.5.0.exe";
    struct Case {
        const char* name;
        std::string file;
        std::string body;  // what the server sends for /f/instalador.exe
        std::string message;
    };
    std::string tampered = installer_;
    tampered[1234] ^= 1;
    const std::string generic = "No se pudo descargar la actualización. Revisa tu conexión e inténtalo otra vez.";
    const Case cases[] = {
        {"tampered byte", "/f/instalador.exe", tampered,
         "La huella SHA-256 no coincide: el archivo se descartó por seguridad."},
        {"one byte more", "/f/instalador.exe", installer_ + "x",
         "El archivo es más grande de lo anunciado; se descartó."},
        {"one byte less", "/f/instalador.exe", installer_.substr(1),
         "La descarga quedó incompleta. Inténtalo otra vez."},
        {"404", "/f/no-existe.exe", installer_, generic},
        {"redirect to another host", "/f/a-otro-host.exe", installer_,
         "La descarga fue redirigida fuera de localhost y se canceló."},
        {"redirect to http", "/f/a-http.exe", installer_, generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(target, std::ios::binary) << "viejo";
        installerBody_ = c.body;
        EXPECT_EQ(DownloadError(Signed(c.file)), c.message);
        EXPECT_FALSE(PartLeft());
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "viejo");
    }
}

TEST_F(UpdatesHttps, CancelAndStalledDownloads) {
    std::stop_source stop;
    Release r = Signed("/f/parcial.exe");
    std::thread canceller([&] {
        // Cancel once the first bytes are in the ".part" file.
        while (!PartLeft()) std::this_thread::yield();
        stop.request_stop();
    });
    EXPECT_EQ(DownloadError(r, stop.get_token()), "Descarga cancelada.");
    canceller.join();
    EXPECT_FALSE(PartLeft());

    // A server that stops sending: the idle limit ends it (shortened here).
    Updates::testing::Seams seams;
    seams.client = client_.get();
    seams.publicKeyPem = signer_.PublicKeyPem();
    seams.downloadIdle = 300ms;
    Updates::testing::ScopedSeams shortIdle(seams);
    EXPECT_EQ(DownloadError(r), "No se pudo descargar la actualización. Revisa tu conexión e inténtalo otra vez.");
    EXPECT_FALSE(PartLeft());
}

TEST_F(UpdatesHttps, OneDownloadAtATime) {
    Release stalled = Signed("/f/parcial.exe");
    std::stop_source stop;
    std::thread first([&] { EXPECT_EQ(DownloadError(stalled, stop.get_token()), "Descarga cancelada."); });
    while (!PartLeft()) std::this_thread::yield();
    EXPECT_EQ(DownloadError(Signed()), "Ya hay una descarga de la actualización en curso.");
    stop.request_stop();
    first.join();
    EXPECT_EQ(DownloadError(Signed()), "(descargado)");
}

TEST_F(UpdatesHttps, AnOldPartOrAPlantedLinkIsRemovedNeverWrittenThrough) {
    std::filesystem::create_directories(folder_);
    const auto target = folder_ / "KorvaneZorariviv-18.5.0.exe";
    auto part = target;
    part += ".part";
    const auto victim = folder_ / "victima.txt";
    std::ofstream(victim, std::ios::binary) << "intacto";
    std::filesystem::create_symlink(victim, part);
    EXPECT_EQ(DownloadError(Signed()), "(descargado)");
    std::ifstream v(victim, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(v)), {}), "intacto");
    EXPECT_TRUE(Updates::VerifyDownloaded(Signed(), target));
    EXPECT_FALSE(std::filesystem::is_symlink(target));

    // A killed run's ".part", longer than the new installer.
    std::ofstream(part, std::ios::binary) << std::string(installer_.size() + 5000, 'z');
    EXPECT_EQ(DownloadError(Signed()), "(descargado)");
    EXPECT_TRUE(Updates::VerifyDownloaded(Signed(), target));
    EXPECT_FALSE(PartLeft());
}

TEST_F(UpdatesHttps, AChangeMadeToThePartFileDuringTheDownloadFailsTheHash) {
    std::filesystem::create_directories(folder_);
    const auto target = folder_ / "KorvaneZorariviv-18.5.0.exe";
    auto part = target;
    part += ".part";
    bool changed = false;
    std::string error;
    try {
        Updates::Download(Signed(), folder_, [&](std::int64_t, std::int64_t) {
            if (changed) return;
            // Another writer of the same user opens the file by name.
            std::fstream other(part, std::ios::in | std::ios::out | std::ios::binary);
            if (!other) return;
            other.seekp(0);
            other.write("Z", 1);
            changed = static_cast<bool>(other.flush());
        });
    } catch (const kz::UpdateException& e) {
        error = e.what();
    }
    ASSERT_TRUE(changed);
    EXPECT_EQ(error, "La huella SHA-256 no coincide: el archivo se descartó por seguridad.");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(PartLeft());
}

}  // namespace
