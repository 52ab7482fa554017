#pragma once
// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::Base64 {

std::string Encode(const std::vector<std::uint8_t>& bytes);

// The bytes of a padded Base64 text; nothing when the text has a character
// outside the alphabet, a length that is not a multiple of four, or padding
// anywhere but at the end. An empty text is no bytes.
std::optional<std::vector<std::uint8_t>> Decode(std::string_view text);

}  // namespace kz::Base64
