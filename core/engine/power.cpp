/*
 * Runs powercfg through the shell and turns its text into scheme GUIDs and names. Parsing relies
 * on the shape of a GUID and on parentheses, not on the words around them, so it works in whatever
 * language powercfg prints. Scheme GUIDs leave the parsers in lower case, which lets them be
 * compared with ==. EnsureUltimate ties the parts together: it looks through the list for a usable
 * scheme and, failing that, records a fresh GUID in the state document and then has powercfg copy
 * the template under it.
 */
#include "core/engine/power.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/platform/culture.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"

namespace kz::Power {
namespace {

// The plain ranges do not depend on the C locale and accept a negative char, which isxdigit does
// not.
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
        // The end of the text is tested before the character, so a GUID cut short is refused
        // instead of read past.
        for (std::size_t k = 0; k < kGroups[g]; ++k, ++i)
            if (i >= text.size() || !IsHex(text[i])) return false;
    }
    // What follows the last group is not looked at: a further digit behind it still passes.
    // Callers that need a bare GUID therefore check the length as well.
    return true;
}

constexpr std::size_t kGuidLength = 36;

std::optional<std::size_t> FindGuid(std::string_view text) {
    // Adding to `at` instead of subtracting from the size matters: for a text shorter than 36 the
    // unsigned difference would wrap and the loop would run.
    for (std::size_t at = 0; at + kGuidLength <= text.size(); ++at)
        if (GuidAt(text, at)) return at;
    return std::nullopt;
}

// A new random (version 4) GUID in lower case.
std::string NewGuid() {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::uint64_t high, low;
    {
        // The generator is shared by all threads and does not lock itself, so both halves are
        // drawn under the lock.
        std::lock_guard guard(lock);
        high = generator();
        low = generator();
    }
    // Only the marked bits change. A third group of abcd becomes 4bcd, and a fourth group of f123
    // becomes b123.
    high = (high & ~0xF000ull) | 0x4000ull;                // version 4
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);  // RFC 4122 variant
    // 36 characters and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF), static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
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
        // A line without a GUID, such as a heading or a blank one, gives no scheme.
        if (const auto at = FindGuid(line)) {
            Scheme s;
            s.Guid = Ascii::Lower(line.substr(*at, kGuidLength));
            // From the first "(" to the last ")", so a name with its own parentheses stays whole:
            // "(Plan (2)) *" gives "Plan (2)" and the mark behind it is dropped. Without a proper
            // pair the GUID serves as the name.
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
    // The text is joined to a command line below, so this test has to come first.
    if (!IsSchemeArgument(guid)) return false;
    return Shell::Run("powercfg /setactive " + std::string(guid), kTimeoutSeconds).Code == 0;
}

std::vector<Scheme> Schemes() {
    return ParseSchemes(Shell::Run("powercfg /list", kTimeoutSeconds).Output);
}

std::optional<std::string> EnsureUltimate() {
    const std::vector<Scheme> schemes = Schemes();
    // The copy made here before, whatever the display language names it.
    const std::string stored = Json::Str(State::Load(), StateKeys::kUltimateScheme);
    // The record counts only while powercfg still lists that scheme. After the copy has been
    // deleted the search goes on by name.
    if (stored.size() == kGuidLength && GuidAt(stored, 0)) {
        const std::string guid = Ascii::Lower(stored);
        for (const Scheme& s : schemes)
            if (s.Guid == guid) return guid;
    }
    const Culture invariant = Culture::Invariant();
    for (const Scheme& s : schemes) {
        if (invariant.ContainsIgnoreCase(s.Name, "Máximo rendimiento") ||
            invariant.ContainsIgnoreCase(s.Name, "Ultimate") || s.Guid == kUltimateTemplate)
            return s.Guid;
    }
    // The copy's GUID is chosen and recorded before it is made: a copy the
    // program cannot find again would be made anew by every call.
    const std::string guid = NewGuid();
    if (!State::Update([&](JsonValue& doc) { doc[StateKeys::kUltimateScheme] = guid; })) {
        Log::Write("Energía: no se creó el plan Máximo rendimiento; " + std::string(State::kNotSavedMessage));
        return std::nullopt;
    }
    // Output without a GUID gives nothing. The record then names a scheme that does not exist; the
    // next call does not find it in the list and goes on as if there were none.
    return FirstGuid(
        Shell::Run("powercfg -duplicatescheme " + std::string(kUltimateTemplate) + " " + guid, kTimeoutSeconds).Output);
}

}  // namespace kz::Power
