#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// The parts with `separator` between each two (empty parts included).
inline std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace kz
