// The release signature against a key and a signature that another
// implementation made: OpenSSL's command line, once, with
//   openssl genpkey -algorithm ed25519 -out key.pem
//   openssl pkey -in key.pem -pubout -out pub.pem
//   openssl pkeyutl -sign -inkey key.pem -rawin -in signed.txt -out sig.bin
// where signed.txt holds kSignedText exactly (no final newline) and the
// signature is sig.bin in Base64. The private key was thrown away.
#include <gtest/gtest.h>

#include "core/online/updates.h"
#include "core/storage/settings.h"

namespace {

using kz::JsonValue;
namespace Updates = kz::Updates;

constexpr const char* kOpensslPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAlGDzWf4Tgt1Cq1ZEkDGvTyEaxClmrj7DnwMauLKn0S4=\n"
    "-----END PUBLIC KEY-----\n";

constexpr const char* kSignedText =
    "KORVANE-ZORARIVIV-RELEASE-V1\n"
    "18.6.0\n"
    "18.0.0\n"
    "https://releases.example/f/KorvaneZorariviv-18.6.0.exe\n"
    "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b\n"
    "5242880";

// The manifest the release service publishes for that text (the hash in
// capitals, as the program accepts it).
JsonValue OpensslManifest() {
    return JsonValue::parse(R"({
        "version": "18.6.0",
        "download_url": "https://releases.example/descargas/18.6.0",
        "minimum_version": "18.0.0",
        "download_file_url": "https://releases.example/f/KorvaneZorariviv-18.6.0.exe",
        "sha256": "3A7BD3E2360A3D29EEA436FCFB7E44C735D117C42D1C1835420B6B9942DD4F1B",
        "size": 5242880,
        "signature": "n5Gm7Rh9ESyJH8ryX1Y4gMaYBuX/Ay1W7PvCt3b0dN6Iv/wAlBolCkKSD5zg+GagrtZa/Xo5KU7zjEQa9dNNCw=="})");
}

class OpensslSignature : public ::testing::Test {
protected:
    kz::Settings::ScopedOverride settings_{JsonValue::parse(R"({"updates": {"official_host": "releases.example",
        "fallback_notes_url": "https://releases.example/novedades",
        "signing_tag": "KORVANE-ZORARIVIV-RELEASE-V1"}})")};
    Updates::testing::ScopedSeams seams_{[] {
        Updates::testing::Seams s;
        s.publicKeyPem = kOpensslPublicKey;
        return s;
    }()};
};

TEST_F(OpensslSignature, AManifestSignedByOpensslIsValid) {
    const auto release = Updates::Parse(OpensslManifest(), "18.5.0");
    ASSERT_TRUE(release);
    ASSERT_EQ(Updates::SigningInput(*release), kSignedText);
    EXPECT_EQ(Updates::SignatureStatus(*release), "valid");
    EXPECT_TRUE(Updates::CanDownload(*release));
}

TEST_F(OpensslSignature, AnyChangeOfTheSignedFieldsOrTheSignatureIsInvalid) {
    const char* changes[][2] = {
        {"/version", "18.6.1"},
        {"/minimum_version", "17.0.0"},
        {"/download_file_url", "https://releases.example/f/otro.exe"},
        {"/sha256", "4A7BD3E2360A3D29EEA436FCFB7E44C735D117C42D1C1835420B6B9942DD4F1B"},
        // One bit of the signature's first half (R), then of its second (S).
        {"/signature", "m5Gm7Rh9ESyJH8ryX1Y4gMaYBuX/Ay1W7PvCt3b0dN6Iv/wAlBolCkKSD5zg+GagrtZa/Xo5KU7zjEQa9dNNCw=="},
        {"/signature", "n5Gm7Rh9ESyJH8ryX1Y4gMaYBuX/Ay1W7PvCt3b0dN6Iv/wAlBolCkKSD5zg+GagrtZa/Xo5KU7zjEQa9dNNCg=="},
    };
    for (const auto& [pointer, value] : changes) {
        JsonValue manifest = OpensslManifest();
        manifest[JsonValue::json_pointer(pointer)] = value;
        SCOPED_TRACE(manifest.dump());
        const auto release = Updates::Parse(manifest, "18.5.0");
        ASSERT_TRUE(release);
        EXPECT_EQ(Updates::SignatureStatus(*release), "invalid");
    }
    JsonValue manifest = OpensslManifest();
    manifest["size"] = 5242881;
    EXPECT_EQ(Updates::SignatureStatus(*Updates::Parse(manifest, "18.5.0")), "invalid");
}

}  // namespace
