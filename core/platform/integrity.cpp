#include "core/platform/integrity.h"

#include <gcrypt.h>

#include <fstream>
#include <mutex>

namespace kz::Integrity {
namespace {

void EnsureGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        // Leave the set-up to whoever finished it first; hashing needs no
        // secure memory.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

std::string Quoted(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return "«" + std::string(u8.begin(), u8.end()) + "»";
}

}  // namespace

std::optional<std::string> Sha256File(const std::filesystem::path& path, std::string* error) {
    EnsureGcrypt();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "No se pudo abrir el archivo " + Quoted(path) + ".";
        return std::nullopt;
    }
    gcry_md_hd_t hd = nullptr;
    if (gcry_md_open(&hd, GCRY_MD_SHA256, 0) != 0) {
        if (error) *error = "No se pudo calcular el SHA-256 de " + Quoted(path) + ".";
        return std::nullopt;
    }
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n > 0) gcry_md_write(hd, buffer, static_cast<std::size_t>(n));
    }
    if (in.bad()) {
        gcry_md_close(hd);
        if (error) *error = "No se pudo leer el archivo " + Quoted(path) + ".";
        return std::nullopt;
    }
    const unsigned char* digest = gcry_md_read(hd, GCRY_MD_SHA256);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (int i = 0; i < 32; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    gcry_md_close(hd);
    return hex;
}

}  // namespace kz::Integrity
