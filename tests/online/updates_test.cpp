// The release check's rules: versions, official addresses, manifest
// validation, signatures and the checks before and after a download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/online/updates.h"
#include "core/storage/settings.h"
#include "tests/online/release_signer.h"

namespace {

using kz::JsonValue;
using kz::Release;
namespace Updates = kz::Updates;

JsonValue TestSettings() {
    return JsonValue::parse(R"({"updates": {"official_host": "Releases.Example",
        "fallback_notes_url": "https://releases.example/novedades",
        "signing_tag": "KORVANE-ZORARIVIV-RELEASE-V1"}})");
}

class UpdatesTest : public ::testing::Test {
protected:
    kz::Settings::ScopedOverride settings_{TestSettings()};
};

JsonValue GoodManifest() {
    return JsonValue::parse(R"({
        "version": "18.5.0",
        "download_url": "https://releases.example/descargas/18.5.0",
        "notes_url": "https://www.releases.example/notas",
        "minimum_version": "18.0.0",
        "download_file_url": "https://releases.example/f/KorvaneZorariviv-18.5.0.exe",
        "sha256": "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789",
        "size": 1234,
        "changes": ["uno", 2, null, {"a": 1}],
        "signature": "c2ln"})");
}

std::string FormatError(const JsonValue& manifest, const char* current) {
    try {
        Updates::Parse(manifest, current);
    } catch (const kz::FormatException& e) {
        return e.what();
    }
    return "";
}

TEST_F(UpdatesTest, SettingsComeFromTheDocument) {
    EXPECT_EQ(Updates::OfficialHost(), "releases.example");
    EXPECT_EQ(Updates::SigningTag().size(), 28u);
}

TEST(UpdatesSettings, EmbeddedDocumentHasTheReleaseSettings) {
    EXPECT_FALSE(Updates::OfficialHost().empty());
    EXPECT_TRUE(Updates::FallbackNotesUrl().starts_with("https://"));
    EXPECT_EQ(Updates::SigningTag(), "KORVANE-ZORARIVIV-RELEASE-V1");
    EXPECT_TRUE(Updates::IsOfficial(Updates::FallbackNotesUrl()));
}

TEST(UpdatesVersion, OrderAndFormat) {
    EXPECT_GT(Updates::ParseVersion("18.4.10"), Updates::ParseVersion("18.4.9"));
    EXPECT_GT(Updates::ParseVersion("19.0.0"), Updates::ParseVersion("18.99.99"));
    EXPECT_EQ(Updates::ParseVersion("0.0.0"), (Updates::VersionNumber{0, 0, 0}));
    EXPECT_EQ(Updates::ParseVersion("2147483647.1.2"), (Updates::VersionNumber{2147483647, 1, 2}));
    for (const char* bad : {"", "01.2.3", "1.2", "1.2.3-beta", "1.2.3.4", " 1.2.3", "1.2.3 ", "1..3", "+1.2.3",
                            "-1.2.3", "1.2.a", "2147483648.0.0", "١.2.3"}) {
        SCOPED_TRACE(bad);
        try {
            Updates::ParseVersion(bad);
            ADD_FAILURE() << "accepted";
        } catch (const kz::FormatException& e) {
            EXPECT_STREQ(e.what(), "Formato de versión inválido");
        }
    }
}

TEST_F(UpdatesTest, IsOfficialTable) {
    struct Case {
        const char* url;
        bool official;
    };
    for (Case c : {
             Case{"https://releases.example/x", true},
             Case{"HTTPS://RELEASES.EXAMPLE/x", true},
             Case{"https://www.releases.example", true},
             Case{"https://releases.example:8443/x?y=1#z", true},
             Case{"http://releases.example/x", false},
             Case{"ftp://releases.example/x", false},
             Case{"//releases.example/x", false},
             Case{"releases.example/x", false},
             Case{"https://evil.example/releases.example", false},
             Case{"https://releases.example.evil.example/x", false},
             Case{"https://evilreleases.example/x", false},
             Case{"https://cdn.releases.example/x", false},
             Case{"https://www.www.releases.example/x", false},
             Case{"https://user@releases.example/x", false},
             Case{"https://releases.example@evil.example/x", false},
             Case{"https://releases.example\\@evil.example/", false},
             Case{"https://releases.example\\x", false},
             Case{"https://releases.example./x", false},
             Case{"https://releases%2eexample/x", false},
             Case{"https://re%6Ceases.example/x", false},
             Case{"https://releasés.example/x", false},
             Case{"https://xn--releases.example/x", false},
             Case{"https://releases.example /x", false},
             Case{" https://releases.example/x", false},
             Case{"https://releases.example/x y", false},
             Case{"https://releases.example\t/x", false},
             Case{"https://releases.example\n/x", false},
             Case{"https://[::1]/x", false},
             Case{"https://releases.example:/x", false},
             Case{"https://releases.example:99999/x", false},
             Case{"https://releases.example:-1/x", false},
             Case{"https:///x", false},
             Case{"https://", false},
             Case{"", false},
         }) {
        EXPECT_EQ(Updates::IsOfficial(c.url), c.official) << c.url;
    }
    EXPECT_FALSE(Updates::IsOfficial(std::string("https://releases.example\0.evil/", 31)));
}

TEST_F(UpdatesTest, ParseKeepsTheValidatedFields) {
    auto r = Updates::Parse(GoodManifest(), "18.4.1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Version, "18.5.0");
    EXPECT_EQ(r->Url, "https://releases.example/descargas/18.5.0");
    EXPECT_EQ(r->Notes, "https://www.releases.example/notas");
    EXPECT_EQ(r->MinimumVersion, "18.0.0");
    EXPECT_EQ(r->Sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(r->Size, 1234);
    EXPECT_TRUE(r->Verifiable());
    EXPECT_EQ(r->Changes, (std::vector<std::string>{"uno", "2", "", "{\"a\":1}"}));
    EXPECT_EQ(r->Signature, "c2ln");
    EXPECT_EQ(Updates::SigningInput(*r),
              "KORVANE-ZORARIVIV-RELEASE-V1\n18.5.0\n18.0.0\nhttps://releases.example/f/KorvaneZorariviv-18.5.0.exe\n"
              "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\n1234");
    EXPECT_TRUE(r->ToString().starts_with("Release { Version = 18.5.0, Url = https://releases.example/"));
    EXPECT_TRUE(Updates::IsRequired(*r, "17.9.9"));
    EXPECT_FALSE(Updates::IsRequired(*r, "18.0.0"));
    EXPECT_FALSE(Updates::IsRequired(*r, "no"));
}

TEST_F(UpdatesTest, ParseVersionRules) {
    JsonValue m = GoodManifest();
    EXPECT_FALSE(Updates::Parse(m, "18.5.0"));
    EXPECT_FALSE(Updates::Parse(m, "18.6.0"));
    m["version"] = "18.4.10";
    EXPECT_TRUE(Updates::Parse(m, "18.4.9"));
    m.erase("version");
    EXPECT_EQ(FormatError(m, "18.4.1"), "Formato de versión inválido");
    m["version"] = 18;
    EXPECT_EQ(FormatError(m, "18.4.1"), "Formato de versión inválido");
    m["version"] = "1.2.3-beta";
    EXPECT_EQ(FormatError(m, "18.4.1"), "Formato de versión inválido");
    EXPECT_EQ(FormatError(GoodManifest(), "18.4"), "Formato de versión inválido");
}

TEST_F(UpdatesTest, ParseFieldFallbacks) {
    struct Case {
        const char* name;
        const char* key;
        JsonValue value;  // null: the key is removed
        bool release;
        bool verifiable;
    };
    const Case cases[] = {
        {"page on another host", "download_url", "https://evil.example/d", false, false},
        {"page over http", "download_url", "http://releases.example/d", false, false},
        {"page on www", "download_url", "https://www.releases.example/d", true, true},
        {"installer on another host", "download_file_url", "https://evil.example/f.exe", true, false},
        {"installer over http", "download_file_url", "http://releases.example/f.exe", true, false},
        {"short hash", "sha256", "abc", true, false},
        {"size 0", "size", 0, true, false},
        {"size over the limit", "size", 314572801, true, false},
        {"size at the limit", "size", 314572800, true, true},
        {"size as text", "size", "1234", true, false},
        {"size with a fraction", "size", 12.5, true, false},
        {"size negative", "size", -4, true, false},
        {"no size", "size", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue m = GoodManifest();
        if (c.value.is_null())
            m.erase(c.key);
        else
            m[c.key] = c.value;
        auto r = Updates::Parse(m, "18.4.1");
        ASSERT_EQ(r.has_value(), c.release);
        if (!r) continue;
        EXPECT_EQ(r->Verifiable(), c.verifiable);
        if (!c.verifiable) {
            EXPECT_FALSE(r->FileUrl || r->Sha256 || r->Size);
            EXPECT_TRUE(Updates::SigningInput(*r).ends_with("\n18.0.0\n\n\n0"));
        }
    }
}

TEST_F(UpdatesTest, ParseNotesMinimumChangesAndSignature) {
    JsonValue m = GoodManifest();
    m["notes_url"] = "https://evil.example/n";
    m["minimum_version"] = "18.0";
    JsonValue changes = JsonValue::array();
    for (int i = 0; i < 12; ++i) changes.push_back(i == 0 ? std::string(300, 'x') : "c" + std::to_string(i));
    m["changes"] = changes;
    m["signature"] = std::string(200, 'A');
    auto r = Updates::Parse(m, "18.4.1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Notes, "https://releases.example/novedades");
    EXPECT_EQ(r->MinimumVersion, "0.0.0");
    EXPECT_EQ(Updates::SigningInput(*r).substr(0, 42), "KORVANE-ZORARIVIV-RELEASE-V1\n18.5.0\n0.0.0\n");
    ASSERT_EQ(r->Changes.size(), 10u);
    EXPECT_EQ(r->Changes[0], std::string(240, 'x'));
    EXPECT_EQ(r->Changes[9], "c9");
    EXPECT_FALSE(r->Signature);
    EXPECT_EQ(Updates::SignatureStatus(*r), "unsigned");

    m["changes"] = "uno";
    m["signature"] = std::string(199, 'A');
    m.erase("notes_url");
    r = Updates::Parse(m, "18.4.1");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Changes.empty());
    EXPECT_EQ(r->Notes, "https://releases.example/novedades");
    EXPECT_EQ(r->Signature->size(), 199u);
}

class SignedReleaseTest : public UpdatesTest {
protected:
    Release SignedRelease() {
        auto r = Updates::Parse(GoodManifest(), "18.4.1");
        EXPECT_TRUE(r);
        r->Signature = signer_.Sign(*r);
        return *r;
    }
    Updates::testing::Seams WithKey(std::optional<std::string> pem) {
        Updates::testing::Seams s;
        s.publicKeyPem = std::move(pem);
        return s;
    }
    kz::test::ReleaseSigner signer_;
};

TEST_F(SignedReleaseTest, NoKeyInTheProgramMeansUnsigned) {
    // The program carries no release key yet.
    EXPECT_EQ(Updates::SignatureStatus(SignedRelease()), "unsigned");
    for (const char* blank : {"", "  \n\t\n"}) {
        Updates::testing::ScopedSeams seams(WithKey(blank));
        EXPECT_EQ(Updates::SignatureStatus(SignedRelease()), "unsigned");
    }
}

TEST_F(SignedReleaseTest, SignatureStatusTable) {
    Updates::testing::ScopedSeams seams(WithKey(signer_.PublicKeyPem()));
    const Release good = SignedRelease();
    EXPECT_EQ(Updates::SignatureStatus(good), "valid");
    EXPECT_TRUE(Updates::CanDownload(good));

    struct Case {
        const char* name;
        std::function<void(Release&)> change;
        const char* status;
    };
    const Case cases[] = {
        {"no signature", [](Release& r) { r.Signature.reset(); }, "unsigned"},
        {"not Base64", [](Release& r) { r.Signature = "no es base64!"; }, "invalid"},
        {"short signature", [](Release& r) { r.Signature = "c2ln"; }, "invalid"},
        {"another version", [](Release& r) { r.Version = "18.5.1"; }, "invalid"},
        {"another minimum", [](Release& r) { r.MinimumVersion = "0.0.0"; }, "invalid"},
        {"another installer", [](Release& r) { r.FileUrl = "https://releases.example/f/otro.exe"; }, "invalid"},
        {"another hash", [](Release& r) { (*r.Sha256)[0] = 'b'; }, "invalid"},
        {"another size", [](Release& r) { r.Size = 1235; }, "invalid"},
        {"unsigned fields changed",
         [](Release& r) {
             r.Url = "https://releases.example/otra";
             r.Changes = {"x"};
         },
         "valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = good;
        c.change(r);
        EXPECT_EQ(Updates::SignatureStatus(r), c.status);
        EXPECT_EQ(Updates::CanDownload(r), std::string_view(c.status) == "valid");
    }
}

TEST_F(SignedReleaseTest, KeyMustBeAnEd25519SubjectPublicKeyInfo) {
    const Release good = SignedRelease();
    const std::string pem = signer_.PublicKeyPem();
    const std::string body = pem.substr(pem.find('\n') + 1, 60);
    kz::test::ReleaseSigner other;
    struct Case {
        const char* name;
        std::string pem;
        const char* status;
    };
    const Case cases[] = {
        {"CRLF and indentation", "-----BEGIN PUBLIC KEY-----\r\n  " + body + "  \r\n-----END PUBLIC KEY-----\r\n",
         "valid"},
        {"another key", other.PublicKeyPem(), "invalid"},
        {"bad Base64", "-----BEGIN PUBLIC KEY-----\n" + body.substr(1) + "\n-----END PUBLIC KEY-----\n", "invalid"},
        // The raw 32 bytes alone, and an X25519 prefix with the same key.
        {"raw key", "AAAA" + body.substr(16), "invalid"},
        {"another algorithm", "MCowBQYDK2VuAyEA" + body.substr(16), "invalid"},
        {"longer DER", "AAAA" + body, "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updates::testing::ScopedSeams seams(WithKey(c.pem));
        EXPECT_EQ(Updates::SignatureStatus(good), c.status);
    }
}

// Downloads refused before anything is sent: the installer address is not
// even reachable, so a request would fail with another message.
TEST_F(SignedReleaseTest, DownloadRefusesWhatIsNotValidlySigned) {
    Updates::testing::ScopedSeams seams(WithKey(signer_.PublicKeyPem()));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kz_updates_refused";
    std::filesystem::remove_all(folder);
    Release good = SignedRelease();
    struct Case {
        const char* name;
        std::function<void(Release&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no installer",
         [](Release& r) {
             r.FileUrl.reset();
             r.Sha256.reset();
             r.Size.reset();
         },
         "Esta versión no publica datos de verificación. Descárgala desde la página oficial."},
        {"unofficial installer", [](Release& r) { r.FileUrl = "https://evil.example/f.exe"; },
         "Esta versión no publica datos de verificación. Descárgala desde la página oficial."},
        {"invalid", [](Release& r) { r.Size = 99; },
         "La firma de la versión no es válida. No se descargó nada; usa la página oficial."},
        {"unsigned", [](Release& r) { r.Signature.reset(); },
         "Esta versión no está firmada. No se descargó nada; usa la página oficial."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = good;
        c.change(r);
        try {
            Updates::Download(r, folder);
            ADD_FAILURE() << "downloaded";
        } catch (const kz::UpdateException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SignedReleaseTest, VerifyDownloadedChecksSizeAndHashAgain) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "kz_verify_downloaded.exe";
    const std::string bytes = "instalador de prueba";
    std::ofstream(file, std::ios::binary) << bytes;
    Release r = SignedRelease();
    r.Size = static_cast<std::int64_t>(bytes.size());
    r.Sha256 = std::string(64, 'a');
    EXPECT_FALSE(Updates::VerifyDownloaded(r, file));
    // SHA-256 of "instalador de prueba".
    r.Sha256 = "662feeabc5da1a89940380b1d87127fdead764aa90f6f22e75c25a700be65e17";
    EXPECT_TRUE(Updates::VerifyDownloaded(r, file));
    std::ofstream(file, std::ios::binary) << "instalador de pruebA";
    EXPECT_FALSE(Updates::VerifyDownloaded(r, file));
    std::ofstream(file, std::ios::binary) << bytes << "!";
    EXPECT_FALSE(Updates::VerifyDownloaded(r, file));
    std::filesystem::remove(file);
    EXPECT_FALSE(Updates::VerifyDownloaded(r, file));
}

}  // namespace
