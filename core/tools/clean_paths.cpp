/*
 * Decides from text alone whether a folder may be emptied; nothing here touches the disk. Parse
 * turns a path into a volume and a list of names, and the other checks compare those lists name by
 * name instead of comparing strings. MayClean and KeepsOut build on that: the first judges the
 * folder's shape and the protected folders it might hold, the second its position relative to a
 * fence.
 */
#include "core/tools/clean_paths.h"

#include "core/base/ascii.h"

namespace kz::CleanPaths {
namespace {

bool SameName(std::string_view a, std::string_view b, PathStyle style) {
    return style == PathStyle::Windows ? Ascii::EqualsIgnoreCase(a, b) : a == b;
}

bool IsSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

}  // namespace

std::optional<LocalPath> Parse(std::string_view text, PathStyle style) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    LocalPath out;
    std::string_view rest;
    if (style == PathStyle::Windows) {
        char d = text[0];
        bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
        if (text.size() < 3 || !letter || text[1] != ':' || !IsSeparator(text[2], style)) return std::nullopt;
        // The drive letter is stored in upper case, so "c:/Temp" and "C:\Temp" give the same
        // Volume.
        out.Volume = std::string(1, Ascii::Upper(d)) + ":";
        rest = text.substr(3);
        if (rest.find_first_of(":*?\"<>|") != std::string_view::npos) return std::nullopt;
    } else {
        if (text[0] != '/') return std::nullopt;
        rest = text.substr(1);
    }
    // Empty parts are dropped, so doubled and trailing separators do no harm.
    // "C:\Users\.\me\..\Public\" ends as Users, Public.
    size_t i = 0;
    while (i <= rest.size()) {
        size_t end = i;
        while (end < rest.size() && !IsSeparator(rest[end], style)) ++end;
        std::string_view part = rest.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (out.Parts.empty()) return std::nullopt;
            out.Parts.pop_back();
            continue;
        }
        // Must follow the "." and ".." cases, which also end in a dot and would otherwise be
        // refused here.
        if (style == PathStyle::Windows && (part.back() == '.' || part.back() == ' ')) return std::nullopt;
        out.Parts.emplace_back(part);
    }
    return out;
}

// A path without parts keeps its root separator, giving "C:\" or "/".
std::string Format(const LocalPath& path, PathStyle style) {
    const char sep = style == PathStyle::Windows ? '\\' : '/';
    std::string out = path.Volume + sep;
    for (size_t i = 0; i < path.Parts.size(); ++i) {
        if (i) out += sep;
        out += path.Parts[i];
    }
    return out;
}

// Compares whole names, so C:\Foobar is not inside C:\Foo, as a plain text prefix would suggest.
bool SameOrInside(const LocalPath& inner, const LocalPath& outer, PathStyle style) {
    if (!SameName(inner.Volume, outer.Volume, style) || inner.Parts.size() < outer.Parts.size()) return false;
    for (size_t i = 0; i < outer.Parts.size(); ++i)
        if (!SameName(inner.Parts[i], outer.Parts[i], style)) return false;
    return true;
}

bool MayClean(std::string_view path, const std::vector<std::string>& tail,
              const std::vector<std::string>& protectedFolders, PathStyle style, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    auto root = Parse(path, style);
    if (!root) return refuse("no es una ruta local absoluta");
    if (root->Parts.empty()) return refuse("es la raíz de una unidad");
    if (tail.empty()) {
        if (root->Parts.size() < 2) return refuse("está demasiado cerca de la raíz de la unidad");
    } else {
        // At least one folder must lie above the tail. With the tail Temp, C:\Windows\Temp passes
        // and C:\Temp is refused.
        if (root->Parts.size() <= tail.size()) return refuse("no termina en su carpeta propia");
        size_t offset = root->Parts.size() - tail.size();
        for (size_t i = 0; i < tail.size(); ++i)
            if (!SameName(root->Parts[offset + i], tail[i], style)) return refuse("no termina en su carpeta propia");
    }
    // Only the direction that would lose data is refused: a root that equals or holds a protected
    // folder. A root below one passes, and an entry that does not parse is skipped.
    for (const auto& p : protectedFolders) {
        auto guarded = Parse(p, style);
        if (guarded && SameOrInside(*guarded, *root, style)) return refuse("es o contiene una carpeta protegida");
    }
    return true;
}

bool KeepsOut(std::string_view path, const Fence& fence, PathStyle style, std::string* why) {
    auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    auto root = Parse(path, style);
    if (!root) return refuse("no es una ruta local absoluta");
    for (const auto& c : fence.Closed) {
        auto closed = Parse(c, style);
        if (!closed) continue;
        // Closed folders are tested both ways, unlike in MayClean: lying inside one is refused as
        // well.
        if (SameOrInside(*root, *closed, style) || SameOrInside(*closed, *root, style))
            return refuse("es, contiene o está dentro de " + Format(*closed, style));
    }
    if (auto users = Parse(fence.Users, style)) {
        if (SameOrInside(*users, *root, style)) return refuse("contiene " + Format(*users, style));
        // With Users as C:\Users and Profile as C:\Users\me, C:\Users\me\AppData passes and
        // C:\Users\Public is refused. If Profile does not parse, nothing below Users passes.
        auto profile = Parse(fence.Profile, style);
        if (SameOrInside(*root, *users, style) && !(profile && SameOrInside(*root, *profile, style)))
            return refuse("está en " + Format(*users, style) + " fuera del perfil del usuario");
    }
    return true;
}

}  // namespace kz::CleanPaths
