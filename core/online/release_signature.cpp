// The manifest's Ed25519 signature (RFC 8032, pure) against the release key
// carried in the program, through libgcrypt.
#include <array>
#include <cstring>

#include "core/base/ascii.h"
#include "core/base/base64.h"
#include "core/online/updates.h"
#include "core/online/updates_seams.h"
#include "core/platform/gcrypt_setup.h"
#include "core/storage/assets.h"

namespace kz::Updates {
namespace {

// DER of SubjectPublicKeyInfo { AlgorithmIdentifier { id-Ed25519 }, BIT STRING (32 bytes) }.
constexpr std::array<std::uint8_t, 12> kEd25519SpkiPrefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                             0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
// The 12 prefix bytes plus the 32-byte key.
constexpr std::size_t kSpkiLength = 44;
constexpr std::size_t kSignatureLength = 64;

// An override replaces the packaged key whenever it is set, even with empty text, which
// SignatureStatus then treats as having no key.
std::optional<std::string> KeyText() {
    std::optional<std::string> seam = detail::CurrentSeams().publicKeyPem;
    if (seam) return seam;
    return Assets::ReadText("release_public_key.pem");
}

// The raw 32-byte key of a PEM-wrapped Ed25519 SubjectPublicKeyInfo; none
// for anything else (another algorithm, another length, bad Base64).
std::optional<std::vector<std::uint8_t>> RawKey(std::string_view pem) {
    std::string base64;
    // Takes one line at a time. Trimming also removes the carriage return of CRLF files, and a
    // last line without a newline empties pem and ends the loop.
    while (!pem.empty()) {
        std::size_t nl = pem.find('\n');
        std::string_view line = Ascii::Trim(pem.substr(0, nl));
        pem = nl == std::string_view::npos ? std::string_view{} : pem.substr(nl + 1);
        if (line.empty() || line.starts_with("-----")) continue;
        base64 += line;
    }
    std::optional<std::vector<std::uint8_t>> der = Base64::Decode(base64);
    // The length is tested first, so the prefix comparison cannot run past the end of a short
    // buffer.
    if (!der || der->size() != kSpkiLength ||
        !std::equal(kEd25519SpkiPrefix.begin(), kEd25519SpkiPrefix.end(), der->begin()))
        return std::nullopt;
    return std::vector<std::uint8_t>(der->end() - 32, der->end());
}

// Needs a signature of exactly 64 bytes: r is read from the first 32 and s from the rest without a
// check here. The chain stops at the first step that fails, so a failed build counts as not
// verified.
bool Verify(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& sig, const std::string& message) {
    ::kz::detail::EnsureGcrypt();
    gcry_sexp_t keyExp = nullptr, sigExp = nullptr, dataExp = nullptr;
    bool ok = gcry_sexp_build(&keyExp, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                              static_cast<int>(key.size()), key.data()) == 0 &&
              gcry_sexp_build(&sigExp, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, sig.data(), 32,
                              sig.data() + 32) == 0 &&
              gcry_sexp_build(&dataExp, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                              static_cast<int>(message.size()), message.data()) == 0 &&
              gcry_pk_verify(sigExp, dataExp, keyExp) == 0;
    // Expressions that were never built are still null, which libgcrypt's release function
    // accepts.
    gcry_sexp_release(keyExp);
    gcry_sexp_release(sigExp);
    gcry_sexp_release(dataExp);
    return ok;
}

}  // namespace

std::string SigningInput(const Release& release) {
    return SigningTag() + "\n" + release.Version + "\n" + release.MinimumVersion + "\n" + release.FileUrl.value_or("") +
           "\n" + release.Sha256.value_or("") + "\n" + std::to_string(release.Size.value_or(0));
}

// Unsigned means there is nothing to check: no signature, or no key text. A key or signature that
// is present but cannot be decoded, or has the wrong length, is invalid instead, and Download
// gives each case its own message.
std::string_view SignatureStatus(const Release& release) {
    if (!release.Signature) return StatusUnsigned;
    std::optional<std::string> pem = KeyText();
    if (!pem || Ascii::Trim(*pem).empty()) return StatusUnsigned;
    std::optional<std::vector<std::uint8_t>> key = RawKey(*pem);
    std::optional<std::vector<std::uint8_t>> sig = Base64::Decode(*release.Signature);
    if (!key || !sig || sig->size() != kSignatureLength) return StatusInvalid;
    return Verify(*key, *sig, SigningInput(release)) ? StatusValid : StatusInvalid;
}

}  // namespace kz::Updates
