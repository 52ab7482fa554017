/*
 * Computes a SHA-256 digest through a libgcrypt handle that the constructor opens and the
 * destructor closes. If opening fails the handle stays null, and Update then does nothing.
 */
#include "core/platform/sha256.h"

#include "core/platform/gcrypt_setup.h"

namespace kz {

Sha256::Sha256() {
    detail::EnsureGcrypt();
    gcry_md_hd_t hd = nullptr;
    if (gcry_md_open(&hd, GCRY_MD_SHA256, 0) == 0) handle_ = hd;
}

Sha256::~Sha256() {
    if (handle_) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
    if (handle_ && size) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, size);
}

std::string Sha256::HexUpper() {
    if (!handle_) return {};
    // Reading finalizes the digest, so all data must be fed before this call.
    const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_SHA256);
    if (!digest) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        // High half first: the byte 0xA7 gives "A7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace kz
