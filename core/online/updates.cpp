/*
 * Finds out whether a newer release exists and which parts of its manifest may be used. Check
 * fetches the JSON from the official host and hands it to Parse, which compares versions and
 * copies only the fields that pass their tests into a Release. IsOfficial is the common gate for
 * addresses, applied to the final response address as well as to the links in the manifest.
 * CanDownload then adds the signature test. Host, fallback notes and signing tag come from the
 * settings on each call, and one mutex-guarded slot can replace the HTTP client and other seams.
 */
#include "core/online/updates.h"

#include <charconv>
#include <mutex>

#include "core/base/ascii.h"
#include "core/online/updates_seams.h"
#include "core/platform/http.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"

namespace kz::Updates {
namespace {

constexpr const char* kBadVersion = "Formato de versión inválido";

std::mutex& SeamsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<testing::Seams>& SeamsSlot() {
    static std::optional<testing::Seams> seams;
    return seams;
}

// Accepts "0" but not "", "01" or "-1"; the digit loop is needed because from_chars would take a
// minus sign. 2147483648 does not fit and is refused too.
bool ParsePart(std::string_view digits, std::int32_t& out) {
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size();
}

std::optional<VersionNumber> TryParseVersion(std::string_view text) {
    VersionNumber v;
    std::int32_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        if (!ParsePart(text.substr(0, dot), *parts[i])) return std::nullopt;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::string StrOf(const JsonValue& manifest, std::string_view key) {
    return Json::Str(manifest, key, "");
}

bool IsHash(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Items that are not strings are shown as their JSON text, so 5 becomes "5", and null becomes an
// empty entry. The limit counts UTF-16 units, not bytes.
std::string ChangeText(const JsonValue& item) {
    std::string text = item.is_string() ? item.get<std::string>() : item.is_null() ? std::string() : item.dump();
    return Utf16Length(text) > MaxChangeLength ? Utf16Prefix(text, MaxChangeLength) : text;
}

}  // namespace

namespace detail {

// Returns a copy, so callers work on it without holding the lock, and defaults when nothing is
// set.
testing::Seams CurrentSeams() {
    std::lock_guard lock(SeamsMutex());
    return SeamsSlot().value_or(testing::Seams{});
}

// Only the pointer is copied out of the seams, so a replacement client must live as long as the
// returned reference is used.
const HttpClient& Client() {
    const HttpClient* client = CurrentSeams().client;
    return client ? *client : Api::Http();
}

}  // namespace detail

namespace testing {
ScopedSeams::ScopedSeams(Seams seams) {
    std::lock_guard lock(SeamsMutex());
    SeamsSlot() = std::move(seams);
}
// Empties the slot instead of restoring an earlier value, so these scopes must not be nested.
ScopedSeams::~ScopedSeams() {
    std::lock_guard lock(SeamsMutex());
    SeamsSlot().reset();
}
}  // namespace testing

std::string OfficialHost() {
    return Ascii::Lower(Settings::Text("updates", "official_host"));
}
std::string FallbackNotesUrl() {
    return Settings::Text("updates", "fallback_notes_url");
}
std::string SigningTag() {
    return Settings::Text("updates", "signing_tag");
}

VersionNumber ParseVersion(std::string_view text) {
    std::optional<VersionNumber> v = TryParseVersion(text);
    if (!v) throw FormatException(kBadVersion);
    return *v;
}

bool IsVersion(std::string_view text) {
    return TryParseVersion(text).has_value();
}

bool IsOfficial(std::string_view url) {
    const std::string official = OfficialHost();
    // Without a configured host no address is official, so nothing can be fetched or offered.
    if (official.empty()) return false;
    for (char c : url) {
        // Printable ASCII only: no blanks, controls, non-ASCII or backslash.
        if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
    }
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size() || !Ascii::EqualsIgnoreCase(url.substr(0, scheme.size()), scheme)) return false;
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Text before an "@" is user information and the real host follows it, so such an address
    // could show the official name and lead elsewhere.
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        int value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The port must be 1 to 65535 in at most five digits: an empty one, 0, 99999 and 000443
        // are refused. The empty test comes before port[0] is read.
        if (port.empty() || port.size() > 5 || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
            value > 65535 || port[0] == '+' || port[0] == '-')
            return false;
    }
    if (host.empty() || host.back() == '.' || host.front() == '.') return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    const std::string lower = Ascii::Lower(host);
    return lower == official || lower == "www." + official;
}

// Gives no value for every kind of failure it tests: no host, transport error, status other than
// 200, foreign final address, oversized body or text that is not a JSON object.
std::optional<JsonValue> FetchManifest(int timeoutSeconds) {
    const testing::Seams seams = detail::CurrentSeams();
    const std::string host = OfficialHost();
    if (host.empty()) return std::nullopt;
    HttpRequest request;
    request.url = "https://" + host + (seams.manifestPort > 0 ? ":" + std::to_string(seams.manifestPort) : "") +
                  std::string(ManifestPath);
    request.headers = {{"Accept", "application/json"}};
    request.completion = HttpCompletion::HeadersRead;
    // Zero or a negative timeout becomes one second.
    request.cancelAfter = std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 1);
    HttpResult result = detail::Client().Send(request);
    if (!result.ok() || result.response->Status() != 200) return std::nullopt;
    // The answer must come from the release service itself, wherever the
    // redirects (https only, by the client's rules) led.
    if (!IsOfficial(result.response->Url())) return std::nullopt;

    // One byte more than allowed, so that a body of exactly ManifestLimit bytes passes and a
    // longer one is noticed without reading all of it.
    std::string body(ManifestLimit + 1, '\0');
    std::size_t filled = 0;
    // A read may return less than was asked for, so it repeats until the end of the body or a full
    // buffer.
    while (filled < body.size()) {
        HttpRead read = result.response->Read(body.data() + filled, body.size() - filled);
        if (read.error) return std::nullopt;
        if (read.size == 0) break;
        filled += read.size;
    }
    if (filled > ManifestLimit) return std::nullopt;
    body.resize(filled);
    // With exceptions switched off, a syntax error yields a discarded value, which the next line
    // tests.
    JsonValue doc = JsonValue::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return doc;
}

// No value means not newer, or a download page that is not official. A malformed version on either
// side throws FormatException, which Check lets through.
std::optional<Release> Parse(const JsonValue& manifest, std::string_view current) {
    const std::string version = StrOf(manifest, "version");
    if (ParseVersion(version) <= ParseVersion(current)) return std::nullopt;

    Release r;
    r.Version = version;
    r.Url = StrOf(manifest, "download_url");
    if (!IsOfficial(r.Url)) return std::nullopt;
    const std::string notes = StrOf(manifest, "notes_url");
    r.Notes = IsOfficial(notes) ? notes : FallbackNotesUrl();
    const std::string minimum = Json::Str(manifest, "minimum_version", "0.0.0");
    // An unusable minimum becomes the lowest version, so it can never make the update required.
    r.MinimumVersion = IsVersion(minimum) ? minimum : "0.0.0";

    const std::string fileUrl = StrOf(manifest, "download_file_url");
    const std::string sha = Ascii::Lower(StrOf(manifest, "sha256"));
    // Only a JSON integer is a size: 1.5 or "5" is none.
    std::int64_t size = 0;
    // Unsigned values are handled first because is_number_integer is true for them too. A number
    // above INT64_MAX leaves size at 0, and a negative one is copied; both then fail the range
    // test below.
    if (auto it = manifest.find("size"); it != manifest.end()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
            size = static_cast<std::int64_t>(it->get<std::uint64_t>());
        else if (it->is_number_integer() && !it->is_number_unsigned())
            size = it->get<std::int64_t>();
    }
    // All three are set or none: one bad value leaves a release that is still announced but has no
    // direct download.
    if (IsOfficial(fileUrl) && IsHash(sha) && size >= 1 && size <= InstallerLimit) {
        r.FileUrl = fileUrl;
        r.Sha256 = sha;
        r.Size = size;
    }
    if (auto it = manifest.find("changes"); it != manifest.end() && it->is_array()) {
        for (std::size_t i = 0; i < it->size() && i < MaxChanges; ++i) r.Changes.push_back(ChangeText((*it)[i]));
    }
    std::optional<std::string> signature = Json::StrOrNull(manifest, "signature");
    // An empty or overlong signature is dropped, so the release counts as unsigned rather than
    // invalid.
    if (signature && !signature->empty() && Utf16Length(*signature) <= MaxSignatureLength) r.Signature = signature;
    return r;
}

std::optional<Release> Check(std::string_view current) {
    std::optional<JsonValue> manifest = FetchManifest(5);
    if (!manifest) return std::nullopt;
    return Parse(*manifest, current);
}

bool IsRequired(const Release& release, std::string_view current) {
    std::optional<VersionNumber> now = TryParseVersion(current);
    std::optional<VersionNumber> minimum = TryParseVersion(release.MinimumVersion);
    return now && minimum && *now < *minimum;
}

// The cheap tests run first, and the signature is verified only when they pass.
bool CanDownload(const Release& release) {
    return release.Verifiable() && IsOfficial(*release.FileUrl) && SignatureStatus(release) == StatusValid;
}

// Ignores the error, so it can run in a catch block on a file that may not exist.
void TryDelete(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Uses the home folder itself when it has no Downloads directory or that cannot be examined.
std::filesystem::path DownloadsDir() {
    const std::filesystem::path home = Paths::Home();
    std::error_code ec;
    if (std::filesystem::is_directory(home / "Downloads", ec)) return home / "Downloads";
    return home;
}

}  // namespace kz::Updates

namespace kz {
namespace {
// Adds no quotation marks; it only writes an absent value as null.
std::string Quote(const std::optional<std::string>& s) {
    return s ? *s : "null";
}
}  // namespace

std::string Release::ToString() const {
    std::string changes;
    for (const std::string& c : Changes) changes += (changes.empty() ? "" : ", ") + c;
    return "Release { Version = " + Version + ", Url = " + Url + ", Notes = " + Notes +
           ", MinimumVersion = " + MinimumVersion + ", FileUrl = " + Quote(FileUrl) + ", Sha256 = " + Quote(Sha256) +
           ", Size = " + (Size ? std::to_string(*Size) : "null") + ", Changes = [" + changes +
           "], Signature = " + Quote(Signature) + " }";
}

}  // namespace kz
