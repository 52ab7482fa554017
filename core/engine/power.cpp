#include "core/engine/power.h"

#include "core/base/ascii.h"
#include "core/platform/culture.h"
#include "core/platform/shell.h"

namespace kz::Power {
namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a GUID of the 8-4-4-4-12 shape starts at `at`.
bool GuidAt(std::string_view text, std::size_t at) {
    static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
    std::size_t i = at;
    for (std::size_t g = 0; g < 5; ++g) {
        if (g > 0) {
            if (i >= text.size() || text[i] != '-') return false;
            ++i;
        }
        for (std::size_t k = 0; k < kGroups[g]; ++k, ++i)
            if (i >= text.size() || !IsHex(text[i])) return false;
    }
    return true;
}

constexpr std::size_t kGuidLength = 36;

std::optional<std::size_t> FindGuid(std::string_view text) {
    for (std::size_t at = 0; at + kGuidLength <= text.size(); ++at)
        if (GuidAt(text, at)) return at;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FirstGuid(std::string_view text) {
    const auto at = FindGuid(text);
    if (!at) return std::nullopt;
    return Ascii::Lower(text.substr(*at, kGuidLength));
}

bool IsSchemeArgument(std::string_view text) {
    if (text.size() == kGuidLength && GuidAt(text, 0)) return true;
    for (std::string_view alias : {"SCHEME_BALANCED", "SCHEME_MIN", "SCHEME_MAX"})
        if (Ascii::EqualsIgnoreCase(text, alias)) return true;
    return false;
}

std::vector<Scheme> ParseSchemes(std::string_view output) {
    std::vector<Scheme> schemes;
    std::size_t start = 0;
    while (start <= output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string_view line =
            output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (const auto at = FindGuid(line)) {
            Scheme s;
            s.Guid = Ascii::Lower(line.substr(*at, kGuidLength));
            const std::size_t open = line.find('(');
            const std::size_t close = line.rfind(')');
            s.Name = open != std::string_view::npos && close != std::string_view::npos && open < close
                         ? std::string(Ascii::Trim(line.substr(open + 1, close - open - 1)))
                         : std::string(line.substr(*at, kGuidLength));
            schemes.push_back(std::move(s));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return schemes;
}

std::optional<std::string> ActiveScheme() {
    const CommandResult r = Shell::Run("powercfg /getactivescheme", kTimeoutSeconds);
    if (r.Code != 0) return std::nullopt;
    return FirstGuid(r.Output);
}

bool SetActive(std::string_view guid) {
    if (!IsSchemeArgument(guid)) return false;
    return Shell::Run("powercfg /setactive " + std::string(guid), kTimeoutSeconds).Code == 0;
}

std::vector<Scheme> Schemes() {
    return ParseSchemes(Shell::Run("powercfg /list", kTimeoutSeconds).Output);
}

std::optional<std::string> EnsureUltimate() {
    const Culture invariant = Culture::Invariant();
    for (const Scheme& s : Schemes()) {
        if (invariant.ContainsIgnoreCase(s.Name, "Máximo rendimiento") ||
            invariant.ContainsIgnoreCase(s.Name, "Ultimate") || s.Guid == kUltimateTemplate)
            return s.Guid;
    }
    return FirstGuid(Shell::Run("powercfg -duplicatescheme " + std::string(kUltimateTemplate), kTimeoutSeconds).Output);
}

}  // namespace kz::Power
