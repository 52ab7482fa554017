/*
 * Computes a file's SHA-256 by streaming it through a fixed 64 KiB buffer, so memory use does not
 * grow with the file, and turns a failure into an empty result plus an optional message naming the
 * path.
 */
#include "core/platform/integrity.h"

#include <fstream>

#include "core/base/ascii.h"
#include "core/platform/sha256.h"

namespace kz::Integrity {
namespace {

std::string Quoted(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return "«" + std::string(u8.begin(), u8.end()) + "»";
}

}  // namespace

std::optional<std::string> Sha256File(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "No se pudo abrir el archivo " + Quoted(path) + ".";
        return std::nullopt;
    }
    Sha256 hash;
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        // The final, short read sets the fail state yet still delivers bytes, so gcount decides
        // what is hashed: 70,000 bytes arrive as 65,536 and then 4,464.
        if (n > 0) hash.Update(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
    }
    // Reaching the end also stops the loop; only bad() marks a read error.
    if (in.bad()) {
        if (error) *error = "No se pudo leer el archivo " + Quoted(path) + ".";
        return std::nullopt;
    }
    const std::string hex = hash.HexUpper();
    if (hex.empty()) {
        if (error) *error = "No se pudo calcular el SHA-256 de " + Quoted(path) + ".";
        return std::nullopt;
    }
    return Ascii::Lower(hex);
}

}  // namespace kz::Integrity
