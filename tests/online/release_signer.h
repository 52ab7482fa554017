#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/online/updates.h"

namespace kz::test {

// An Ed25519 key pair made at run time, standing in for the release
// service's signer: its public half goes to Updates through the test seam,
// never into the program.
class ReleaseSigner {
public:
    ReleaseSigner();
    ~ReleaseSigner();
    ReleaseSigner(const ReleaseSigner&) = delete;
    ReleaseSigner& operator=(const ReleaseSigner&) = delete;

    // The public key as the asset would carry it: a PEM block of a 44-byte
    // DER SubjectPublicKeyInfo.
    std::string PublicKeyPem() const;
    // Base64 of the signature over Updates::SigningInput(release).
    std::string Sign(const Release& release) const;
    // Base64 of the signature over any bytes.
    std::string SignBytes(const std::string& message) const;

private:
    void* secretKey_ = nullptr;  // gcry_sexp_t
    std::vector<std::uint8_t> publicKey_;
};

}  // namespace kz::test
