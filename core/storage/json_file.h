#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/platform/cross_process_lock.h"

namespace kz::JsonFile {

// The two writing styles. Indented: two spaces per level, lines ending in
// CR LF. Compact: no white space. Both write every character outside ASCII as
// a \u escape, so the files are plain ASCII; text that is not valid UTF-8 is
// written with U+FFFD in place of the bad bytes rather than failing.
inline constexpr bool Indented = true;
inline constexpr bool Compact = false;

// The document as the program writes it.
std::string ToText(const JsonValue& node, bool indented);

// Strict JSON (no comments, no trailing commas, valid UTF-8); a leading
// byte-order mark is skipped. Nothing when the text is not valid JSON or
// nests arrays and objects more than 256 levels deep.
std::optional<JsonValue> Parse(std::string_view text);

// Whether the brackets outside strings nest deeper than `levels`. Text that
// is not JSON may pass; the parser turns it down.
bool NestsDeeper(std::string_view text, int levels);

// The file's JSON, or null when it is missing, cannot be read, is not valid
// JSON or holds the literal null.
JsonValue Load(const std::filesystem::path& path);
// The loaded node when it is an object (an array), else a new empty one.
JsonValue LoadObject(const std::filesystem::path& path);
JsonValue LoadArray(const std::filesystem::path& path);

// Writes the node atomically: the folder is created, the text goes to the
// path plus ".tmp", which then replaces the target in one move. False on any
// error; the target is then the old file, whole. Never throws.
//
// Several processes of the user write the same files (preferences, profiles,
// history): the write holds the file's cross-process lock (LockPath), so two
// saves never share the temporary file. A lock that cannot be had within
// 15 seconds, or cannot be created or opened at all, fails the save (logged;
// the file stays as it was).
bool Save(const std::filesystem::path& path, const JsonValue& node, bool indented);

// Save for a caller that already holds the cross-process lock of the file
// (the state document, which holds it around its whole read and write).
bool SaveHoldingLock(const std::filesystem::path& path, const JsonValue& node, bool indented);
// The same with the text already made (ToText).
bool SaveTextHoldingLock(const std::filesystem::path& path, std::string_view text);

// The log's wording of why a file's cross-process lock could not be had.
std::string LockFailureText(CrossProcessLock::Failure failure);

// The file that names the cross-process lock of a JSON file: path + ".lock".
std::filesystem::path LockPath(const std::filesystem::path& path);

}  // namespace kz::JsonFile
