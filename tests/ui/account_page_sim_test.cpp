// The account page inside the program's own window: its texts and buttons as
// rules, then the page with the window's services and a fake Updates (the
// check, the download and the start of the installer), and its states as
// pictures for the look review.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error_types.h"
#include "core/platform/culture.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/page_registry.h"
#include "ui/pages/account/account_page.h"
#include "ui/pages/account/account_rules.h"
#include "ui/progress.h"
#include "ui/text_block.h"

namespace kz::ui {
namespace {

namespace fs = std::filesystem;
namespace R = AccountRules;
using testing::Click;
using testing::WaitUntil;

// A release with every field the page reads. The signature is filler, since the fake decides the
// signature status. The size is 50 × 1,048,576 = 52,428,800 bytes, which the page shows as 50,0
// MB.
Release Offer(std::vector<std::string> changes = {"Menos tirones en juegos DX12", "Nuevo modo competitivo"}) {
    Release r;
    r.Version = "18.5.0";
    r.Url = "https://localhost/descargas/18.5.0";
    r.Notes = "https://localhost/notas";
    r.MinimumVersion = "18.0.0";
    r.FileUrl = "https://localhost/f/KorvaneZorariviv-18.5.0.exe";
    r.Sha256 = std::string(64, 'a');
    r.Size = 52'428'800;
    r.Changes = std::move(changes);
    r.Signature = "c2ln";
    return r;
}

// The contact state has three values: empty before a check, false when the service did not answer,
// true when it answered without a newer release. Of these, false alone turns the row into a
// warning.
TEST(AccountRulesTest, TheVersionRowForEachContactState) {
    const QString title = QStringLiteral("KORVANE Zorariviv 18.4.1");
    EXPECT_EQ(R::NoRelease(std::nullopt, "localhost"),
              (R::StatusRow{"ok", title, "Pulsa «Buscar ahora» para comprobar si hay una versión nueva."}));
    EXPECT_EQ(
        R::NoRelease(false, "localhost"),
        (R::StatusRow{"warn", title,
                      "No se pudo contactar con localhost. Comprueba Internet y pulsa «Buscar ahora» de nuevo."}));
    EXPECT_EQ(R::NoRelease(true, "localhost"), (R::StatusRow{"ok", title, "Tienes la última versión publicada."}));
    EXPECT_EQ(R::Checking("localhost"), "Consultando localhost…");
}

// A required release changes the row's kind from info to bad and adds a suffix to the title, while
// the detail stays the same. A status text the rules do not know, such as "otra cosa", reads as
// not valid rather than as unsigned.
TEST(AccountRulesTest, TheReleaseRowAndItsSignatureLine) {
    struct Case {
        bool required;
        const char* signature;
        R::StatusRow row;
    } cases[] = {
        {false,
         "valid",
         {"info", "Versión 18.5.0 disponible",
          "• Menos tirones en juegos DX12\n• Nuevo modo competitivo\nFirma: verificada (Ed25519)"}},
        {true,
         "valid",
         {"bad", "Versión 18.5.0 disponible (obligatoria)",
          "• Menos tirones en juegos DX12\n• Nuevo modo competitivo\nFirma: verificada (Ed25519)"}},
        {false,
         "unsigned",
         {"info", "Versión 18.5.0 disponible",
          "• Menos tirones en juegos DX12\n• Nuevo modo competitivo\nFirma: sin firma"}},
        {false,
         "invalid",
         {"info", "Versión 18.5.0 disponible",
          "• Menos tirones en juegos DX12\n• Nuevo modo competitivo\nFirma: NO VÁLIDA"}},
        {false,
         "otra cosa",
         {"info", "Versión 18.5.0 disponible",
          "• Menos tirones en juegos DX12\n• Nuevo modo competitivo\nFirma: NO VÁLIDA"}},
    };
    for (const auto& c : cases) EXPECT_EQ(R::Offered(Offer(), c.required, c.signature), c.row) << c.signature;
    // Without change lines the detail starts with the line feed.
    EXPECT_EQ(R::Offered(Offer({}), false, "valid").detail, "\nFirma: verificada (Ed25519)");
}

// The argument moves the first flag alone. The other two buttons are offered in both cases.
TEST(AccountRulesTest, TheDownloadButtonOnlyForADownloadableRelease) {
    EXPECT_EQ(R::ButtonsFor(true), (R::Buttons{true, true, true}));
    EXPECT_EQ(R::ButtonsFor(false), (R::Buttons{false, true, true}));
}

TEST(AccountRulesTest, DownloadProgressInMegabytesOfTheUsersCulture) {
    ScopedCulture spanish("es-ES");
    EXPECT_EQ(R::Downloading(52'428'800, 52'428'800), "Descargando 50,0 / 50,0 MB");
    EXPECT_EQ(R::Downloading(0, 52'428'800), "Descargando 0,0 / 50,0 MB");
    // 1,153,434 / 1,048,576 is just over 1.1, so a megabyte here is 1,048,576 bytes. With
    // 1,000,000 the text would be 1,2.
    EXPECT_EQ(R::Downloading(1'153'434, 52'428'800), "Descargando 1,1 / 50,0 MB");
    // The inner culture takes over from the Spanish one still in scope, and the decimal comma
    // becomes a point.
    ScopedCulture english("en-US");
    EXPECT_EQ(R::Downloading(52'428'800, 52'428'800), "Descargando 50.0 / 50.0 MB");
}

// A stand-in for Updates: what each call answers, and what it was asked.
struct FakeUpdates {
    // Empty stands for a service that did not answer.
    std::optional<JsonValue> manifest;
    bool malformed = false;  // parse throws as a bad version text does
    // Empty together with a manifest means the installed version is the latest.
    std::optional<Release> release;
    bool required = false;
    std::string signature = "valid";
    bool downloadable = true;
    std::optional<std::string> downloadError;  // an UpdateException's text
    bool verified = true;
    // While held, the manifest fetch and the download wait for the gate.
    std::promise<void> gate;
    // Invalid until the first Hold, so calls pass straight through. After Go it stays valid but
    // ready, and later waits return at once.
    std::shared_future<void> held;
    // Atomic because the calls run off the test's thread: the test thread is the one that opens
    // the gate while a call waits.
    std::atomic<int> fetches{0};
    std::atomic<int> downloads{0};
    std::vector<fs::path> opened;

    // The functions capture this and read the fields when called, so a test can change an answer
    // after the page is open. The fake must outlive every page that uses them.
    AccountUpdates Make() {
        AccountUpdates u;
        u.host = [] { return std::string("localhost"); };
        u.fetchManifest = [this](int timeout) {
            EXPECT_EQ(timeout, 6);
            // Counted before the wait, so a held call already shows in the total.
            ++fetches;
            if (held.valid()) held.wait();
            return manifest;
        };
        u.parse = [this](const JsonValue&) -> std::optional<Release> {
            if (malformed) throw FormatException("Formato de versión inválido");
            return release;
        };
        u.isRequired = [this](const Release&) { return required; };
        u.signatureStatus = [this](const Release&) { return signature; };
        u.canDownload = [this](const Release&) { return downloadable; };
        u.download = [this](const Release& r, const Updates::Progress& progress, std::stop_token) {
            ++downloads;
            if (held.valid()) held.wait();
            // Thrown before the first progress report, so a failed download leaves no megabyte
            // text from this run.
            if (downloadError) throw UpdateException(*downloadError);
            progress(0, *r.Size);
            progress(*r.Size / 2, *r.Size);
            // The last report is the full size, and its text is what the strip's label still holds
            // after the download. r.Size must be set, as Offer does.
            progress(*r.Size, *r.Size);
            // Just a path: no file is written, so tests can check the name and place but not the
            // contents.
            return test::Home() / "Downloads" / ("KorvaneZorariviv-" + r.Version + ".exe");
        };
        u.openInstaller = [this](const Release&, const fs::path& file) {
            // Recorded even when the answer is false, so the list shows what was asked for, not
            // what was started.
            opened.push_back(file);
            return verified;
        };
        return u;
    }
};

// A control added to a shown layout appears once the event loop has run.
void Settle() {
    QCoreApplication::processEvents();
}

// Visibility is judged relative to root, so this also works for a page that was never shown. A
// null root gives an empty list, which lets a comparison fail instead of crashing.
QStringList Texts(QWidget* root) {
    Settle();
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>())
        if (t->isVisibleTo(root)) out << t->text();
    return out;
}

// Labels come in child order, so the lists the tests compare also fix the order of the buttons.
QStringList Buttons(QWidget* root) {
    Settle();
    QStringList out;
    if (!root) return out;
    for (Btn* b : root->findChildren<Btn*>())
        if (b->isVisibleTo(root)) out << b->LabelText();
    return out;
}

// Lets the event loop run before the search, because a button added by a repaint may not be
// visible yet.
Btn* ButtonIn(QWidget* root, const QString& label) {
    Settle();
    return testing::ButtonIn(root, label);
}

class AccountPageSim : public testing::RealWindow {
protected:
    void TearDown() override {
        // A test that stops at a failed assertion may leave a worker waiting at the gate. It is
        // released before the page is destroyed.
        if (holding_) Go();
        // The page holds a pointer to the window and services made from it, so it goes before the
        // base class takes the window down.
        page_.reset();
        RealWindow::TearDown();
    }
    // The page with the window's own services (`exit` included) and the fake Updates.
    AccountPage* OpenPage(BackgroundServices services = Services()) {
        // Replaces the real exit, which would end the test program, with an entry in steps_. The
        // shutdown step below writes to the same list, so the order of the two can be checked.
        services.exitProcess = [this] { steps_.push_back("salida"); };
        Open(std::move(services));
        window_->ShutdownSteps.Subscribe([this] { steps_.push_back("restaurar"); });
        AccountHost host = AccountServices(window_.get());
        // The window's own function would open a browser. The address is noted here and reported
        // as opened.
        host.openUrl = [this](const std::string& address) {
            opened_.push_back(address);
            return true;
        };
        // Set before the page is built, because the host is moved into it.
        host.updates = fake_.Make();
        page_ = std::make_unique<AccountPage>(std::move(host));
        page_->W = window_.get();
        QWidget* view = page_->View();
        view->resize(940, 700);
        view->show();
        return page_.get();
    }
    // The fake's next calls wait until Go (the earlier work has ended).
    void Hold() {
        // A promise can be fulfilled once, so each Hold needs a new one. Replacing held while a
        // worker still reads it would be a data race, hence the condition above.
        fake_.gate = std::promise<void>();
        fake_.held = fake_.gate.get_future().share();
        holding_ = true;
    }
    // Call it once per Hold: a second set_value on the same promise throws. Clearing holding_
    // keeps TearDown from doing that.
    void Go() {
        fake_.gate.set_value();
        holding_ = false;
    }
    QStringList Body() const { return Texts(page_->Body()); }
    // The counter runs over the page's whole life, so a test's second check waits for 2, not 1
    // again.
    bool Checked(int count = 1) const {
        return WaitUntil([&] { return page_->ChecksDone() >= count; });
    }
    bool Downloaded(int count = 1) const {
        return WaitUntil([&] { return page_->DownloadsDone() >= count; });
    }
    std::string LogText() const { return test::ReadBytes(Paths::LogFile()); }

    // Declared before page_, so it is destroyed after the page whose functions point into it.
    FakeUpdates fake_;
    bool holding_ = false;
    std::unique_ptr<AccountPage> page_;
    std::vector<std::string> opened_;
    std::vector<std::string> steps_;
};

TEST_F(AccountPageSim, TheRegisteredPageIsTheAccountPageWithTheInvitation) {
    Open();
    // Goes through the window's page registry instead of building the page by hand as OpenPage
    // does, so it covers the registration as well.
    auto* page = Show<AccountPage>("account");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Title(), "Actualizaciones");
    EXPECT_TRUE(page->Subtitle().isEmpty());
    EXPECT_EQ(Texts(page->Body()), (QStringList{"KORVANE Zorariviv 18.4.1",
                                                "Pulsa «Buscar ahora» para comprobar si hay una versión nueva."}));
}

TEST_F(AccountPageSim, TheBodyStartsFromTheWindowsRelease) {
    BackgroundServices services = Services();
    Open(services);
    // Set before the page exists, in place of a start-up check. The page must show this release
    // without a Check of its own.
    window_->PendingRelease = Offer();
    AccountHost host = AccountServices(window_.get());
    fake_.required = true;
    // The required flag comes from the fake and not from the release, so it is set before the body
    // is painted.
    host.updates = fake_.Make();
    AccountPage page(std::move(host));
    page.View();
    EXPECT_EQ(Texts(page.Body()).first(), "Versión 18.5.0 disponible (obligatoria)");
    EXPECT_EQ(Buttons(page.Body()), (QStringList{"Descargar y verificar", "Página oficial", "Novedades"}));
}

TEST_F(AccountPageSim, CheckShowsTheQueryThenTheResultAndLeavesTheWindowAlone) {
    AccountPage* page = OpenPage();
    // Without the gate the answer could arrive before the query text is read.
    Hold();
    Click(ButtonIn(page->View(), "Buscar ahora"));
    EXPECT_EQ(Body(), QStringList{"Consultando localhost…"});
    Go();
    ASSERT_TRUE(Checked());
    // The fake still has no manifest, which reads as no contact.
    EXPECT_EQ(Body(), (QStringList{"KORVANE Zorariviv 18.4.1",
                                   "No se pudo contactar con localhost. Comprueba Internet "
                                   "y pulsa «Buscar ahora» de nuevo."}));

    // An empty object counts as an answer, and with no release it means up to date. Changing the
    // fake here is sound because the previous check has ended.
    fake_.manifest = JsonValue::object();
    page->Check();
    ASSERT_TRUE(Checked(2));
    EXPECT_EQ(Body(), (QStringList{"KORVANE Zorariviv 18.4.1", "Tienes la última versión publicada."}));

    fake_.release = Offer();
    page->Check();
    ASSERT_TRUE(Checked(3));
    EXPECT_EQ(Body().first(), "Versión 18.5.0 disponible");
    // One fetch per check: the click and the two direct calls.
    EXPECT_EQ(fake_.fetches, 3);
    // The card's check is the card's: the window keeps what its start-up check found.
    EXPECT_FALSE(window_->PendingRelease.has_value());
    EXPECT_EQ(window_->findChild<QWidget*>("updateBadgePill"), nullptr);
}

TEST_F(AccountPageSim, AMalformedVersionIsLoggedByItsTypeAndReadsAsNoContact) {
    AccountPage* page = OpenPage();
    fake_.manifest = JsonValue::object();
    // The fetch succeeds and the parse throws, so this covers a failure after contact was made.
    fake_.malformed = true;
    page->Check();
    ASSERT_TRUE(Checked());
    // The line feed straight after the type shows that the exception's message is not written to
    // the log.
    EXPECT_NE(LogText().find("] Buscar actualización: FormatException\n"), std::string::npos) << LogText();
    EXPECT_EQ(Body().last(), "No se pudo contactar con localhost. Comprueba Internet y pulsa «Buscar ahora» de nuevo.");
}

TEST_F(AccountPageSim, TheButtonsFollowWhatMayBeDownloaded) {
    AccountPage* page = OpenPage();
    struct Case {
        const char* signature;
        bool downloadable;
        const char* line;
        QStringList buttons;
    } cases[] = {
        {"valid", true, "Firma: verificada (Ed25519)", {"Descargar y verificar", "Página oficial", "Novedades"}},
        {"unsigned", false, "Firma: sin firma", {"Página oficial", "Novedades"}},
        {"invalid", false, "Firma: NO VÁLIDA", {"Página oficial", "Novedades"}},
        {"valid", false, "Firma: verificada (Ed25519)", {"Página oficial", "Novedades"}},  // no installer data
    };
    for (const auto& c : cases) {
        fake_.signature = c.signature;
        fake_.downloadable = c.downloadable;
        // Paints the result directly, with no fetch. The page asks the fake for the status again
        // on each paint, so the new answers take effect.
        page->PaintUpdate(Offer(), true);
        EXPECT_TRUE(Body().last().endsWith(c.line)) << c.signature << ": " << Body().last().toStdString();
        EXPECT_EQ(Buttons(page->Body()), c.buttons) << c.signature;
    }
    // The body still shows the last case. The first button opens the release's Url and the second
    // its Notes, and opened_ keeps that order.
    Click(ButtonIn(page->Body(), "Página oficial"));
    Click(ButtonIn(page->Body(), "Novedades"));
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://localhost/descargas/18.5.0", "https://localhost/notas"}));
}

TEST_F(AccountPageSim, ADownloadReportsItsProgressAndOffersTheVerifiedFile) {
    ScopedCulture spanish("es-ES");
    AccountPage* page = OpenPage();
    page->PaintUpdate(Offer(), true);
    // Keeps the download running while the strip and the disabled button are examined.
    Hold();
    Btn* download = ButtonIn(page->Body(), "Descargar y verificar");
    Click(download);
    ASSERT_TRUE(page->Downloading());
    EXPECT_TRUE(page->Strip()->isVisible());
    EXPECT_EQ(page->Strip()->Label->text(), "Descargando…");
    // A second press while it runs starts nothing.
    EXPECT_FALSE(download->isEnabled());
    // Calls the method directly, past the disabled button, so the page's own guard is tested too.
    // The click after it covers the button.
    page->Download(Offer());
    Click(download);
    Go();
    ASSERT_TRUE(Downloaded());
    EXPECT_EQ(fake_.downloads, 1);
    // The strip is hidden by now, but its label keeps the last report, the one with the full size.
    EXPECT_EQ(page->Strip()->Label->text(), "Descargando 50,0 / 50,0 MB");
    EXPECT_FALSE(page->Strip()->isVisible());
    EXPECT_TRUE(download->isEnabled());

    // Must match the path the fake's download returns. The row shows it as UTF-8.
    const fs::path file = test::Home() / "Downloads" / "KorvaneZorariviv-18.5.0.exe";
    auto* row = page->Body()->findChild<QWidget*>("updateDownloaded");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Texts(row), (QStringList{"Descargado y verificado",
                                       QStringLiteral("La huella SHA-256 coincide con la publicada. Archivo: ") +
                                           QString::fromStdString(Paths::ToUtf8(file))}));
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(AccountPageSim, AFailedDownloadIsABadToastWithItsMessage) {
    AccountPage* page = OpenPage();
    page->PaintUpdate(Offer(), true);
    // The exception's text is expected in the toast unchanged.
    fake_.downloadError = "La huella SHA-256 no coincide. Se borró el archivo.";
    Click(ButtonIn(page->Body(), "Descargar y verificar"));
    ASSERT_TRUE(Downloaded());
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "La huella SHA-256 no coincide. Se borró el archivo.");
    EXPECT_EQ(Seen()[0].kind, "bad");
    EXPECT_EQ(page->Body()->findChild<QWidget*>("updateDownloaded"), nullptr);
    // The button must be usable again, so that the user can retry after a failure.
    EXPECT_TRUE(ButtonIn(page->Body(), "Descargar y verificar")->isEnabled());
}

TEST_F(AccountPageSim, OpeningTheNewVersionRestoresThenLeaves) {
    AccountPage* page = OpenPage();
    page->PaintUpdate(Offer(), true);
    Click(ButtonIn(page->Body(), "Descargar y verificar"));
    ASSERT_TRUE(Downloaded());
    Click(ButtonIn(page->Body(), "Abrir la nueva versión"));
    ASSERT_TRUE(WaitUntil([&] { return !steps_.empty(); }));
    // The shutdown steps must run before the process ends, because nothing could be restored
    // afterwards.
    EXPECT_EQ(steps_, (std::vector<std::string>{"restaurar", "salida"}));
    // The installer is asked for with the path the download returned.
    EXPECT_EQ(fake_.opened, std::vector<fs::path>{test::Home() / "Downloads" / "KorvaneZorariviv-18.5.0.exe"});
}

TEST_F(AccountPageSim, AFileChangedAfterTheDownloadIsNotOpened) {
    AccountPage* page = OpenPage();
    page->PaintUpdate(Offer(), true);
    Click(ButtonIn(page->Body(), "Descargar y verificar"));
    ASSERT_TRUE(Downloaded());
    // Changed after the download has ended, so the download itself still counts as verified and
    // the refusal comes from the second check, when the file is opened.
    fake_.verified = false;
    Click(ButtonIn(page->Body(), "Abrir la nueva versión"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "El archivo descargado cambió; descárgalo de nuevo.");
    EXPECT_EQ(Seen()[0].kind, "bad");
    // A refusal must neither run the shutdown steps nor exit: the window stays open and the user
    // can download again.
    EXPECT_TRUE(steps_.empty());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(AccountPageSim, TheCommunityButtonsOpenTheirSettings) {
    AccountPage* page = OpenPage();
    QWidget* card = page->View()->findChild<QWidget*>("communityCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(Buttons(card), (QStringList{"Instagram", "TikTok", "Discord", "korvane.gg"}));
    // Clicked in the order of the card, so each recorded address can be matched to its button.
    for (const char* label : {"Instagram", "TikTok", "Discord", "korvane.gg"}) Click(ButtonIn(card, label));
    // The Linux build's loopback addresses.
    EXPECT_EQ(opened_,
              (std::vector<std::string>{"https://127.0.0.1/community/instagram", "https://127.0.0.1/community/tiktok",
                                        "https://127.0.0.1/community/discord", "https://127.0.0.1/community/web"}));
}

TEST_F(AccountPageSim, StatePictures) {
    ScopedCulture spanish("es-ES");
    AccountPage* page = OpenPage();
    QWidget* view = page->View();
    auto save = [&](const char* name) { EXPECT_TRUE(testing::SavePagePicture(view, QString::fromLatin1(name))); };
    save("account-invitation");
    // Holds the query text on screen long enough for its picture.
    Hold();
    page->Check();
    save("account-checking");
    Go();
    ASSERT_TRUE(Checked());
    save("account-no-contact");
    // No release but contact made: the up-to-date row, painted without another check.
    page->PaintUpdate(std::nullopt, true);
    save("account-up-to-date");
    // Three signature states, each optional and required, give six pictures, with names such as
    // account-release-valid-required.
    for (const char* signature : {"valid", "unsigned", "invalid"}) {
        for (bool required : {false, true}) {
            fake_.signature = signature;
            fake_.required = required;
            fake_.downloadable = std::string(signature) == "valid";
            page->PaintUpdate(Offer(), true);
            save((std::string("account-release-") + signature + (required ? "-required" : "")).c_str());
        }
    }
    // The loop ends on an invalid, required release that cannot be downloaded. Without this reset
    // there would be no download button to press.
    fake_.signature = "valid";
    fake_.required = false;
    fake_.downloadable = true;
    page->PaintUpdate(Offer(), true);
    // The earlier check has ended, so the gate may be replaced.
    Hold();
    Click(ButtonIn(page->Body(), "Descargar y verificar"));
    // The held download sends no progress, so the strip is set by hand. The values agree:
    // 20,971,520 of 52,428,800 bytes is 0.4, shown as 20,0 / 50,0 MB.
    page->Strip()->Set(0.4, R::Downloading(20'971'520, 52'428'800));
    save("account-downloading");
    Go();
    ASSERT_TRUE(Downloaded());
    save("account-downloaded");
}

}  // namespace
}  // namespace kz::ui
