/*
 * Replaces %NAME% references in one left-to-right pass; inserted values are not scanned again.
 */
#include "core/platform/environment.h"

namespace kz::Environment::detail {

std::string ExpandWith(std::string_view text,
                       const std::function<std::optional<std::string>(std::string_view)>& lookup) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string_view::npos) break;
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        std::string_view name = text.substr(open + 1, close - open - 1);
        // An empty name never reaches the lookup, so "%%" comes out unchanged.
        auto value = name.empty() ? std::nullopt : lookup(name);
        if (value) {
            out += *value;
            i = close + 1;
        } else {
            // Not a variable: the first "%" is plain text and the second may
            // open the next reference.
            out += '%';
            out.append(name);
            // With "a" unknown, "%a%PATH%" emits "%a" and resumes at index 2, where %PATH% is then
            // looked up.
            i = close;
        }
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace kz::Environment::detail
