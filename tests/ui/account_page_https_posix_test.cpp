// The account page end to end, with Updates itself: a release signed at run
// time with a test key is found on an HTTPS server on loopback, downloaded
// and verified; the page asks nothing of any other address.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/ascii.h"
#include "core/online/updates.h"
#include "core/platform/http.h"
#include "core/platform/sha256.h"
#include "core/storage/settings.h"
#include "tests/online/release_signer.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_tls_proxy.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/pages/account/account_page.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

namespace fs = std::filesystem;
using test::LoopbackHttpServer;
using test::LoopbackTlsProxy;

// The manifest's digest comes from the same bytes the server later sends, so the download's check
// has a matching value. HexUpper gives capitals, and the manifest carries the lower-case form.
std::string Sha256Hex(const std::string& bytes) {
    Sha256 hash;
    hash.Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return Ascii::Lower(hash.HexUpper());
}

// Pending events run first so that controls just added to the page are in place. Hidden blocks are
// listed too, and the test below relies on the order: title first, detail second.
QStringList Texts(QWidget* root) {
    QCoreApplication::processEvents();
    QStringList out;
    for (TextBlock* t : root->findChildren<TextBlock*>()) out << t->text();
    return out;
}

class AccountPageHttps : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        ASSERT_TRUE(server_.Listening());
        ASSERT_TRUE(proxy_.Listening());
        HttpSettings s;
        // The client has to trust the proxy's own CA, or the TLS handshake on loopback would fail.
        s.trustedRootsPem = proxy_.CaPem();
        client_ = Api::CreateClient(s);
        Updates::testing::Seams seams;
        // The seams hold a bare pointer, so client_ must outlive them. It is declared before
        // seams_ and is therefore destroyed after it.
        seams.client = client_.get();
        seams.manifestPort = proxy_.Port();
        seams.publicKeyPem = signer_.PublicKeyPem();
        seams_ = std::make_unique<Updates::testing::ScopedSeams>(seams);

        JsonValue manifest;
        manifest["version"] = "18.5.0";
        manifest["download_url"] = proxy_.Url("/descargas");
        manifest["notes_url"] = proxy_.Url("/notas");
        manifest["download_file_url"] = proxy_.Url("/f/instalador.exe");
        manifest["sha256"] = Sha256Hex(installer_);
        manifest["size"] = installer_.size();
        manifest["changes"] = JsonValue::array({"Menos tirones"});
        // The signer works on a parsed Release, so the manifest is parsed once without a
        // signature. The signature made from that result is then added to the JSON the server
        // sends.
        auto release = Updates::Parse(manifest, "18.4.1");
        ASSERT_TRUE(release);
        manifest["signature"] = signer_.Sign(*release);
        manifest_ = manifest.dump();
        // A file left by an earlier run could make the final byte comparison pass without a
        // download.
        fs::remove_all(Updates::DownloadsDir() / "KorvaneZorariviv-18.5.0.exe");
    }
    void TearDown() override {
        // The page goes first, while the client, the seams and the servers it may still use are
        // alive.
        page_.reset();
        std::error_code ec;
        fs::remove(file_, ec);
        ThemeTest::TearDown();
    }

    // Paths other than these two get a 404. manifest_ is read at the time of the request, so SetUp
    // can fill it after the server has started.
    void Answer(LoopbackHttpServer::Exchange& ex) {
        const std::string& t = ex.request().target;
        if (t == "/api/zorariviv/release")
            ex.Reply(200, manifest_, {{"Content-Type", "application/json"}});
        else if (t == "/f/instalador.exe")
            ex.Reply(200, installer_);
        else
            ex.Reply(404, "no");
    }

    Settings::ScopedOverride settings_{JsonValue::parse(
        R"({"updates": {"official_host": "localhost", "fallback_notes_url": "https://localhost/notas",
            "signing_tag": "KORVANE-ZORARIVIV-RELEASE-V1"}})")};
    // The digest, the manifest's size and the server's reply all use this one string, so they
    // agree.
    std::string installer_ = std::string(300'000, 'k');
    std::string manifest_;
    // The handler reads manifest_ and installer_, which are declared above it and so exist before
    // the server starts and until after it has gone.
    LoopbackHttpServer server_{[this](LoopbackHttpServer::Exchange& ex) { Answer(ex); }};
    // Needs the port of server_, which must therefore be declared first.
    LoopbackTlsProxy proxy_{server_.Port()};
    test::ReleaseSigner signer_;
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<Updates::testing::ScopedSeams> seams_;
    std::unique_ptr<AccountPage> page_;
    fs::path file_ = Updates::DownloadsDir() / "KorvaneZorariviv-18.5.0.exe";
};

TEST_F(AccountPageHttps, ASignedReleaseIsFoundDownloadedAndVerifiedOnLoopback) {
    AccountHost host;
    host.pendingRelease = [] { return std::nullopt; };
    // A toast here would mean a failed step, so it fails the test and shows its text.
    host.toast = [](const QString& message, const QString&) { ADD_FAILURE() << message.toStdString(); };
    host.openUrl = [](const std::string&) { return true; };
    host.exit = [] {};
    page_ = std::make_unique<AccountPage>(std::move(host));
    page_->View()->resize(940, 700);
    page_->View()->show();

    page_->Check();
    // The check finishes later than the call, so the body is read once the counter shows it has
    // ended.
    ASSERT_TRUE(testing::WaitUntil([&] { return page_->ChecksDone() == 1; }));
    const QStringList offered = Texts(page_->Body());
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered[0], "Versión 18.5.0 disponible");
    EXPECT_EQ(offered[1], "• Menos tirones\nFirma: verificada (Ed25519)");

    Btn* download = nullptr;
    for (Btn* b : page_->Body()->findChildren<Btn*>())
        if (b->LabelText() == "Descargar y verificar") download = b;
    // The pointer stays null when no button has the label, and the click below would dereference
    // it.
    ASSERT_NE(download, nullptr);
    QTest::mouseClick(download, Qt::LeftButton, {}, QPoint(download->width() / 2, download->height() / 2));
    ASSERT_TRUE(testing::WaitUntil([&] { return page_->DownloadsDone() == 1; }));
    EXPECT_TRUE(Texts(page_->Body()).contains("Descargado y verificado"));
    EXPECT_EQ(test::ReadBytes(file_), installer_);

    // Only the release service was asked: the manifest, then the installer.
    const auto requests = server_.Requests();
    // Stops the test before the indexing below if the count differs. A request to another path
    // through this server would raise it above two.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/zorariviv/release");
    EXPECT_EQ(requests[1].target, "/f/instalador.exe");
}

}  // namespace
}  // namespace kz::ui
