#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/known_folders.h"

namespace kz::CleanPaths {

// An absolute local path taken apart and normalised: the volume ("C:" on
// Windows, "" on POSIX) and the folder names below its root, "." dropped and
// ".." applied.
struct LocalPath {
    std::string Volume;
    std::vector<std::string> Parts;
};

// Only an absolute local path parses: "X:\..." on Windows, "/..." on POSIX.
// Relative, drive-relative ("C:x"), rooted without a drive ("\x"), UNC and
// device ("\\?\", "\\.\") forms, a NUL, ".." above the root, and on Windows
// a ":" after the drive, wildcard characters or a name ending in a dot or a
// blank (Windows would drop them and reach another folder) give nothing.
std::optional<LocalPath> Parse(std::string_view text, PathStyle style);

std::string Format(const LocalPath& path, PathStyle style);

// Whether `inner` is `outer` or lies below it (letter case ignored on Windows).
bool SameOrInside(const LocalPath& inner, const LocalPath& outer, PathStyle style);

// Whether a folder may be emptied by a clean: it parses; it is neither, nor
// holds, a volume root or one of `protectedFolders`; and it ends in `tail`
// (the target's fixed names), or, for a target without a fixed tail (the
// user's temporary folder), lies at least two levels below its volume root.
// `why` gets a short Spanish reason on refusal.
bool MayClean(std::string_view path, const std::vector<std::string>& tail,
              const std::vector<std::string>& protectedFolders, PathStyle style, std::string* why = nullptr);

// Where a folder named by a variable the user can set (TEMP, APPDATA, ...)
// must never be: it may not be, hold or lie inside any of `Closed`, nor lie
// in `Users` outside `Profile` (another user's profile, Public).
struct Fence {
    std::vector<std::string> Closed;
    std::string Users;
    std::string Profile;
};

// Whether `path` keeps out of the fence; `why` gets a short Spanish reason
// naming the folder on refusal. A path that does not parse is refused.
bool KeepsOut(std::string_view path, const Fence& fence, PathStyle style, std::string* why = nullptr);

}  // namespace kz::CleanPaths
