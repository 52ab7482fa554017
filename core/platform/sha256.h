#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kz {

// A SHA-256 digest fed in pieces (libgcrypt).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const std::uint8_t* data, std::size_t size);
    // The digest of everything fed so far as 64 upper-case hexadecimal
    // digits; "" when the hash could not be set up.
    std::string HexUpper();

private:
    void* handle_ = nullptr;
};

}  // namespace kz
