#pragma once

namespace kz::RestorePoints::detail {

// Unicode general categories Lu, Ll, Lt, Lm and Lo.
bool IsLetter(char32_t c);
// Unicode general category Nd.
bool IsDecimalDigit(char32_t c);

}  // namespace kz::RestorePoints::detail
