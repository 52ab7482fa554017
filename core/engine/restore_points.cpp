// Windows System Restore through PowerShell: listing the points, creating one
// with a cleaned description, the "a recent point exists" rule the apply flow
// relies on, and the Spanish explanation of PowerShell's errors.
#include "core/engine/restore_points.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/base/quoting.h"
#include "core/base/utf8.h"
#include "core/engine/restore_points_letters.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"

namespace kz {
namespace {

// One character of UTF-8 text: its code point (or none for a byte that
// starts no valid sequence) and the bytes it takes.
struct Char {
    char32_t cp = 0;
    bool valid = false;
    std::size_t offset = 0;
    std::size_t length = 1;

    std::size_t Utf16Units() const { return valid && cp >= 0x10000 ? 2 : 1; }
};

Char DecodeAt(std::string_view s, std::size_t i) {
    Char c;
    c.offset = i;
    std::size_t next = i;
    c.valid = Utf8::Decode(s, next, c.cp);
    if (!c.valid) c.cp = 0;
    c.length = next - i;
    return c;
}

std::vector<Char> Decode(std::string_view s) {
    std::vector<Char> chars;
    for (std::size_t i = 0; i < s.size();) {
        chars.push_back(DecodeAt(s, i));
        i += chars.back().length;
    }
    return chars;
}

// White space as the Unicode White_Space property lists it.
bool IsWhiteSpace(const Char& c) {
    if (!c.valid) return false;
    const char32_t cp = c.cp;
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view TrimWhiteSpace(std::string_view s) {
    const std::vector<Char> chars = Decode(s);
    std::size_t first = 0;
    while (first < chars.size() && IsWhiteSpace(chars[first])) ++first;
    std::size_t last = chars.size();
    while (last > first && IsWhiteSpace(chars[last - 1])) --last;
    if (first == last) return {};
    const std::size_t begin = chars[first].offset;
    const std::size_t end = chars[last - 1].offset + chars[last - 1].length;
    return s.substr(begin, end - begin);
}

// The first `units` UTF-16 units of a text, never splitting a character.
std::string_view Prefix(std::string_view s, std::size_t units) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Char c = DecodeAt(s, i);
        if (used + c.Utf16Units() > units) return s.substr(0, i);
        used += c.Utf16Units();
        i += c.length;
    }
    return s;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::mutex g_seamLock;
RestorePoints::Seam g_seam;  // guarded by g_seamLock; empty members mean the defaults

CommandResult RunPowerShell(std::string_view script, int timeoutSeconds) {
    std::function<CommandResult(std::string_view, int)> run;
    {
        std::lock_guard lock(g_seamLock);
        run = g_seam.PowerShell;
    }
    try {
        return run ? run(script, timeoutSeconds) : Shell::PowerShell(script, timeoutSeconds);
    } catch (const std::exception& e) {
        return CommandResult::Failed(e.what());
    } catch (...) {
        return CommandResult::Failed("no se pudo iniciar");
    }
}

// One element of the listing; throws when it is not an object or a member has
// a type Windows never prints there, which ends the reading.
RestorePoint ReadPoint(const JsonValue& element) {
    if (!element.is_object()) throw std::runtime_error("elemento que no es un objeto");
    RestorePoint point;
    auto seq = element.find("SequenceNumber");
    if (seq != element.end() && !seq->is_null()) {
        if (!seq->is_number()) throw std::runtime_error("SequenceNumber no es un número");
        const double value = seq->get<double>();
        if (value != static_cast<double>(static_cast<std::int64_t>(value)) || value < INT32_MIN || value > INT32_MAX)
            throw std::runtime_error("SequenceNumber fuera del intervalo de 32 bits");
        point.Sequence = static_cast<std::int32_t>(value);
    }
    auto description = element.find("Description");
    if (description != element.end() && !description->is_null()) {
        if (!description->is_string()) throw std::runtime_error("Description no es un texto");
        point.Description = description->get<std::string>();
    }
    auto created = element.find("CreationTime");
    if (created != element.end() && !created->is_null()) {
        point.Created = created->is_string() ? created->get<std::string>() : created->dump();
    }
    return point;
}

}  // namespace

std::string RestorePoint::CreatedDisplay() const {
    // Twelve decimal digits, each one UTF-16 unit (a digit outside the basic
    // plane is not one character but two halves, which are not digits).
    std::vector<std::string_view> digits;
    for (std::size_t i = 0; i < Created.size() && digits.size() < 12;) {
        const Char c = DecodeAt(Created, i);
        if (!c.valid || c.cp >= 0x10000 || !RestorePoints::detail::IsDecimalDigit(c.cp)) return Created;
        digits.push_back(std::string_view(Created).substr(i, c.length));
        i += c.length;
    }
    if (digits.size() < 12) return Created;
    auto join = [&](std::size_t from, std::size_t count) {
        std::string out;
        for (std::size_t k = from; k < from + count; ++k) out += digits[k];
        return out;
    };
    return join(6, 2) + "/" + join(4, 2) + "/" + join(0, 4) + " " + join(8, 2) + ":" + join(10, 2);
}

std::string RestorePoint::ToString() const {
    return "RestorePoint { Sequence = " + std::to_string(Sequence) + ", Description = " + Description +
           ", Created = " + Created + ", CreatedDisplay = " + CreatedDisplay() + " }";
}

std::ostream& operator<<(std::ostream& out, const RestorePoint& point) {
    return out << point.ToString();
}

namespace RestorePoints {

std::vector<RestorePoint> ParseList(std::string_view output) {
    std::vector<RestorePoint> points;
    if (TrimWhiteSpace(output).empty()) return points;
    try {
        JsonValue doc = JsonValue::parse(output);
        if (doc.is_object()) {
            points.push_back(ReadPoint(doc));
        } else if (doc.is_array()) {
            for (const JsonValue& element : doc) points.push_back(ReadPoint(element));
        } else if (!doc.is_null()) {
            throw std::runtime_error("documento que no es un objeto ni una lista");
        }
    } catch (...) {
        // A listing that cannot be read further gives what was read.
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const RestorePoint& a, const RestorePoint& b) { return a.Sequence > b.Sequence; });
    return points;
}

RestorePointList List() {
    const CommandResult r = RunPowerShell(kListScript, kListTimeoutSeconds);
    if (r.Code != 0) return RestorePointList{{}, Explain(r.Error)};
    return RestorePointList{ParseList(r.Output), std::nullopt};
}

std::string CleanDescription(std::string_view description) {
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < description.size();) {
        const Char c = DecodeAt(description, i);
        i += c.length;
        // Characters are UTF-16 units: one outside the basic plane is two
        // halves, neither of them a letter, so it is dropped.
        if (!c.valid || c.cp >= 0x10000) continue;
        const bool keep = detail::IsLetter(c.cp) || detail::IsDecimalDigit(c.cp) || c.cp == U' ' || c.cp == U'-' ||
                          c.cp == U'_' || c.cp == U'.';
        if (!keep) continue;
        if (++count > kMaxDescriptionLength) break;
        kept.append(description.substr(c.offset, c.length));
    }
    return kept.empty() ? std::string(kDefaultDescription) : kept;
}

std::string CreateScript(std::string_view cleanedDescription) {
    // The cleaned text holds no quote; the literal form keeps it so even if a
    // caller passes a text that was not cleaned.
    return std::string(kCreatePrefix) + Quoting::PsLiteral(cleanedDescription) + std::string(kCreateSuffix);
}

bool IsFrequencyRefusal(std::string_view text, std::string_view cleanedDescription) {
    std::string searched;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // "+ Checkpoint-Computer -Description '...'" and its continuation
        // lines are PowerShell's echo of the script, not Windows' words.
        if (TrimWhiteSpace(line).starts_with('+')) continue;
        searched.append(line).push_back('\n');
    }
    if (!cleanedDescription.empty()) {
        for (std::size_t at = searched.find(cleanedDescription); at != std::string::npos;
             at = searched.find(cleanedDescription, at))
            searched.erase(at, cleanedDescription.size());
    }
    return Contains(searched, "1440") || Ascii::ContainsIgnoreCase(searched, "frequency") ||
           Ascii::ContainsIgnoreCase(searched, "frecuencia");
}

std::optional<std::string> Create(std::string_view description) {
    const std::string cleaned = CleanDescription(description);
    const CommandResult r = RunPowerShell(CreateScript(cleaned), kCreateTimeoutSeconds);
    // Within its frequency window Checkpoint-Computer only warns, creates
    // nothing and lets the script go on to print OK; PowerShell writes
    // warnings to standard output. So the refusal is looked for there too,
    // before the OK counts as success.
    const bool refusedInOutput = IsFrequencyRefusal(r.Output, cleaned);
    if (r.Code == 0 && Contains(r.Output, "OK") && !refusedInOutput) {
        Log::Write("Punto de restauración creado: " + cleaned);
        return std::nullopt;
    }
    if (refusedInOutput || IsFrequencyRefusal(r.Error, cleaned)) return std::string(kFrequencyRefusal);
    return Explain(r.Error);
}

std::optional<std::string> EnsureRecent() {
    const RestorePointList listed = List();
    if (!listed.Error && !listed.Points.empty()) {
        const std::string& created = listed.Points.front().Created;
        if (Utf16Length(created) >= 14) {
            const std::optional<LocalDateTime> when =
                DateTime::ParseExact(std::string_view(created).substr(0, 14), "yyyyMMddHHmmss");
            if (when && Clock::Now() - Clock::FromLocal(*when) < std::chrono::hours(24)) return std::nullopt;
        }
    }
    std::optional<std::string> error = Create(kRecentDescription);
    if (error && error->starts_with("Windows solo permite")) return std::nullopt;
    return error;
}

std::string Explain(std::string_view errorText) {
    const std::string lower = Culture::Current().ToLower(errorText);
    if (Contains(lower, "access") || Contains(lower, "acceso") || Contains(lower, "privileg"))
        return std::string(kAdminMessage);
    if (Contains(lower, "disabled") || Contains(lower, "deshabilit") || Contains(lower, "service cannot be started"))
        return std::string(kProtectionOffMessage);
    std::string_view part = TrimWhiteSpace(errorText);
    // PowerShell ends its lines in CR LF: the CR before the line feed is no
    // part of the message.
    part = TrimWhiteSpace(part.substr(0, part.find('\n')));
    part = Prefix(part, 160);
    if (part.empty()) return std::string(kGenericFailure);
    return std::string(kGenericFailure) + " (" + std::string(part) + ")";
}

void OpenSystemRestore() {
    std::function<void(std::string_view)> open;
    {
        std::lock_guard lock(g_seamLock);
        open = g_seam.Open;
    }
    try {
        if (open)
            open("rstrui.exe");
        else
            Shell::Open("rstrui.exe");
    } catch (...) {
    }
}

Seam SetSeamForTests(Seam seam) {
    std::lock_guard lock(g_seamLock);
    return std::exchange(g_seam, std::move(seam));
}

}  // namespace RestorePoints
}  // namespace kz
