// The release signature against a key made and a manifest signed at test
// time by OpenSSL's command line, when this machine has it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/base/base64.h"
#include "core/online/updates.h"
#include "core/storage/settings.h"
#include "tests/support/test_env.h"

namespace {

using kz::JsonValue;
namespace Updates = kz::Updates;

// True only when the command exits with 0. The redirection is appended to the end, so it silences
// a single command; in a list it would cover just the last one.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(OpensslSignatureNow, AManifestSignedNowByOpensslIsValidAndAnotherKeyIsNot) {
    // A machine without the tool skips the test and does not fail it.
    if (!Shell("command -v openssl")) GTEST_SKIP() << "openssl is not installed on this machine";
    kz::Settings::ScopedOverride settings(JsonValue::parse(R"({"updates": {"official_host": "releases.example",
        "fallback_notes_url": "https://releases.example/novedades", "signing_tag": "KORVANE-ZORARIVIV-RELEASE-V1"}})"));
    const auto release = Updates::Parse(JsonValue::parse(R"({
        "version": "19.0.2", "download_url": "https://releases.example/descargas",
        "download_file_url": "https://releases.example/f/KorvaneZorariviv-19.0.2.exe",
        "sha256": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", "size": 77})"),
                                        "18.5.0");
    ASSERT_TRUE(release);

    kz::test::TempDir dir;
    const std::string d = dir.path().string();
    { std::ofstream(dir.path() / "firmado.txt", std::ios::binary) << Updates::SigningInput(*release); }
    // Two key pairs are made, but only "clave" signs; "otra" is there to show that a well-formed
    // key of the same kind is refused.
    for (const char* name : {"clave", "otra"}) {
        ASSERT_TRUE(Shell("openssl genpkey -algorithm ed25519 -out '" + d + "/" + name + ".pem'"));
        ASSERT_TRUE(Shell("openssl pkey -in '" + d + "/" + name + ".pem' -pubout -out '" + d + "/" + name + ".pub'"));
    }
    // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin. The
    // temporary stream that wrote firmado.txt was destroyed at the end of its statement, so the
    // file is complete by now.
    ASSERT_TRUE(Shell("openssl pkeyutl -sign -inkey '" + d + "/clave.pem' -rawin -in '" + d + "/firmado.txt' -out '" +
                      d + "/firma.bin'"));
    const std::string signature = kz::test::ReadBytes(dir.path() / "firma.bin");
    // An Ed25519 signature is 64 raw bytes; the manifest carries it in Base64.
    ASSERT_EQ(signature.size(), 64u);

    kz::Release signedRelease = *release;
    signedRelease.Signature = kz::Base64::Encode(std::vector<std::uint8_t>(signature.begin(), signature.end()));
    // The release and its signature stay the same in both turns and only the key changes. The
    // seams are scoped to one turn, so the first key is withdrawn before the second is installed.
    for (const auto& [key, status] : {std::pair{"clave.pub", "valid"}, std::pair{"otra.pub", "invalid"}}) {
        Updates::testing::Seams seams;
        seams.publicKeyPem = kz::test::ReadBytes(dir.path() / key);
        Updates::testing::ScopedSeams scoped(seams);
        EXPECT_EQ(Updates::SignatureStatus(signedRelease), status) << key;
    }
}

}  // namespace
