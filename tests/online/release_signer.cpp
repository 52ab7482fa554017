/*
 * Makes a new Ed25519 key pair with libgcrypt and signs with it, so that tests can produce
 * signatures for releases they invent. The constructor generates the pair, keeping the private
 * part as a libgcrypt expression and the public part as raw bytes. Sign turns a release into its
 * signing text and passes it to SignBytes, whose Base64 result can be checked with the PEM from
 * the same object. Another signer has another key, so the two must not be mixed.
 */
#include "tests/online/release_signer.h"

#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/platform/gcrypt_setup.h"

namespace kz::test {
namespace {

// Element 0 of the token is its name and element 1 the value. The data pointer belongs to the
// token, so the bytes are copied before it is released. A missing token gives an empty vector,
// which the callers' size checks report.
std::vector<std::uint8_t> TokenBytes(gcry_sexp_t exp, const char* name) {
    std::vector<std::uint8_t> out;
    gcry_sexp_t token = gcry_sexp_find_token(exp, name, 0);
    if (!token) return out;
    std::size_t len = 0;
    const char* data = gcry_sexp_nth_data(token, 1, &len);
    if (data) out.assign(data, data + len);
    gcry_sexp_release(token);
    return out;
}

}  // namespace

ReleaseSigner::ReleaseSigner() {
    ::kz::detail::EnsureGcrypt();
    gcry_sexp_t params = nullptr;
    gcry_sexp_t pair = nullptr;
    EXPECT_EQ(gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"), 0);
    EXPECT_EQ(gcry_pk_genkey(&pair, params), 0);
    gcry_sexp_release(params);
    // The lookup returns a new expression, so the private key stays valid after the pair is
    // released and is freed only in the destructor.
    secretKey_ = gcry_sexp_find_token(pair, "private-key", 0);
    gcry_sexp_t pub = gcry_sexp_find_token(pair, "public-key", 0);
    publicKey_ = TokenBytes(pub, "q");
    gcry_sexp_release(pub);
    gcry_sexp_release(pair);
    EXPECT_EQ(publicKey_.size(), 32u);
}

ReleaseSigner::~ReleaseSigner() {
    gcry_sexp_release(static_cast<gcry_sexp_t>(secretKey_));
}

std::string ReleaseSigner::PublicKeyPem() const {
    static constexpr std::uint8_t prefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
    std::vector<std::uint8_t> der(std::begin(prefix), std::end(prefix));
    // The key goes straight after the fixed prefix: 12 + 32 = 44 bytes, or 60 Base64 characters,
    // which fit on one PEM line.
    der.resize(sizeof prefix + publicKey_.size());
    std::copy(publicKey_.begin(), publicKey_.end(), der.begin() + sizeof prefix);
    return "-----BEGIN PUBLIC KEY-----\n" + Base64::Encode(der) + "\n-----END PUBLIC KEY-----\n";
}

std::string ReleaseSigner::SignBytes(const std::string& message) const {
    gcry_sexp_t data = nullptr;
    gcry_sexp_t sig = nullptr;
    // %b takes a length and a pointer, so a message with zero bytes inside is signed whole.
    EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                              static_cast<int>(message.size()), message.data()),
              0);
    EXPECT_EQ(gcry_pk_sign(&sig, data, static_cast<gcry_sexp_t>(secretKey_)), 0);
    std::vector<std::uint8_t> r = TokenBytes(sig, "r");
    std::vector<std::uint8_t> s = TokenBytes(sig, "s");
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    EXPECT_EQ(r.size(), 32u);
    EXPECT_EQ(s.size(), 32u);
    // The order is r and then s, as Ed25519 defines it: 32 + 32 = 64 bytes, 88 characters in
    // Base64.
    r.insert(r.end(), s.begin(), s.end());
    return Base64::Encode(r);
}

std::string ReleaseSigner::Sign(const Release& release) const {
    return SignBytes(Updates::SigningInput(release));
}

}  // namespace kz::test
