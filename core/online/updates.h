#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error_types.h"
#include "core/base/json.h"

namespace kz {

class HttpClient;

// A release offered by the manifest, validated by Updates::Parse.
struct Release {
    std::string Version;
    std::string Url;    // the release's official page
    std::string Notes;  // official notes page (or the fallback setting)
    std::string MinimumVersion;
    // The installer: all three present or all absent.
    std::optional<std::string> FileUrl;
    std::optional<std::string> Sha256;  // 64 lower-case hex digits
    std::optional<std::int64_t> Size;
    std::vector<std::string> Changes;
    std::optional<std::string> Signature;  // Base64

    bool Verifiable() const { return FileUrl && Sha256 && Size && *Size > 0; }
    bool operator==(const Release&) const = default;
    // "Release { Version = …, Url = …, … }"
    std::string ToString() const;
};

// The only error Updates::Download lets out of its guarded part: a Spanish
// message for the user.
class UpdateException : public Exception {
public:
    using Exception::Exception;
    const char* Name() const noexcept override { return "UpdateException"; }
};

namespace Updates {

inline constexpr std::string_view ManifestPath = "/api/zorariviv/release";
inline constexpr std::size_t ManifestLimit = 64'000;
inline constexpr std::int64_t InstallerLimit = 314'572'800;  // 300 MiB
inline constexpr std::size_t DownloadChunk = 262'144;
inline constexpr std::size_t MaxChanges = 10;
inline constexpr std::size_t MaxChangeLength = 240;
inline constexpr std::size_t MaxSignatureLength = 199;

inline constexpr std::string_view StatusValid = "valid";
inline constexpr std::string_view StatusInvalid = "invalid";
inline constexpr std::string_view StatusUnsigned = "unsigned";

// The settings ("updates" in the settings document).
std::string OfficialHost();
std::string FallbackNotesUrl();
std::string SigningTag();

struct VersionNumber {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    auto operator<=>(const VersionNumber&) const = default;
};

// "1.2.3" without leading zeros; anything else (or a part beyond 32 bits)
// throws FormatException "Formato de versión inválido".
VersionNumber ParseVersion(std::string_view text);
bool IsVersion(std::string_view text);

// An https:// address whose host is the official host or "www." + it. The
// address is read strictly: printable ASCII only, no backslash, no
// userinfo, no percent-encoded or bracketed host, no trailing dot.
bool IsOfficial(std::string_view url);

// The manifest as a JSON object; none on any failure (status other than 200,
// body over 64,000 bytes, not a JSON object, an answer from an unofficial
// address after redirects, time-out).
std::optional<JsonValue> FetchManifest(int timeoutSeconds);

// The release when the manifest offers a version newer than `current`;
// throws FormatException when either version text is malformed.
std::optional<Release> Parse(const JsonValue& manifest, std::string_view current);

// FetchManifest(5) and Parse; blocking, for a worker.
std::optional<Release> Check(std::string_view current);

// Whether `current` is below the release's minimum version; false when a
// version does not parse.
bool IsRequired(const Release& release, std::string_view current);

// The bytes the release service signs: tag, version, minimum version,
// installer address, hash and size, one per line.
std::string SigningInput(const Release& release);

// StatusValid, StatusInvalid or StatusUnsigned. Without a release key in
// the program every release is "unsigned".
std::string_view SignatureStatus(const Release& release);

// Only a validly signed release with installer data may be downloaded; the
// others are offered through their official page only.
bool CanDownload(const Release& release);

using Progress = std::function<void(std::int64_t received, std::int64_t size)>;

// Downloads the installer into `folder` as "KorvaneZorariviv-<version>.exe"
// and returns its path after the size and SHA-256 checks. Throws
// UpdateException with the user's message; a folder that cannot be created
// throws IOException. One download at a time.
std::filesystem::path Download(const Release& release, const std::filesystem::path& folder,
                               const Progress& progress = {}, std::stop_token cancel = {});

// Checks a downloaded installer again (size and SHA-256) right before it is
// opened.
bool VerifyDownloaded(const Release& release, const std::filesystem::path& file);

// The holding form of VerifyDownloaded, right before the installer starts:
// the file is opened once, its size and SHA-256 are checked through that
// handle, and `start` runs while it is still held, so the checked bytes are
// the ones that start. Windows holds it without write or delete sharing (no
// one may change, replace or delete it meanwhile); Linux refuses a link and
// hashes through the open descriptor. False, without calling `start`, when
// the release has no installer data or the file is missing or differs;
// otherwise what `start` returned.
bool OpenVerified(const Release& release, const std::filesystem::path& file,
                  const std::function<bool(const std::filesystem::path&)>& start);

// Deletes the file; every error is ignored.
void TryDelete(const std::filesystem::path& path);

// ~/Downloads when it exists, else the home folder.
std::filesystem::path DownloadsDir();

// Tests: what the program would otherwise take from itself.
namespace testing {

struct Seams {
    const HttpClient* client = nullptr;              // instead of Api::Http()
    int manifestPort = 0;                            // the official host's port for the manifest
    std::optional<std::string> publicKeyPem;         // instead of the embedded key
    std::chrono::milliseconds downloadIdle{60'000};  // no bytes for this long fails a download
};

// Puts the seams in place for the life of the object.
class ScopedSeams {
public:
    explicit ScopedSeams(Seams seams);
    ~ScopedSeams();
    ScopedSeams(const ScopedSeams&) = delete;
    ScopedSeams& operator=(const ScopedSeams&) = delete;
};

}  // namespace testing
}  // namespace Updates
}  // namespace kz
