// The installer download: streamed in chunks into a ".part" file that this
// program alone writes, hashed as it lies on disk once the last byte is in,
// and moved onto the target only after the size and hash checks.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/online/updates.h"
#include "core/online/updates_seams.h"
#include "core/platform/exclusive_file.h"
#include "core/platform/gcrypt_setup.h"
#include "core/platform/http.h"
#include "core/platform/integrity.h"

namespace kz::Updates {
namespace {

constexpr const char* kNotVerifiable =
    "Esta versión no publica datos de verificación. Descárgala desde la página oficial.";
constexpr const char* kInvalidSignature =
    "La firma de la versión no es válida. No se descargó nada; usa la página oficial.";
constexpr const char* kUnsigned = "Esta versión no está firmada. No se descargó nada; usa la página oficial.";
constexpr const char* kBusy = "Ya hay una descarga de la actualización en curso.";
constexpr const char* kCancelled = "Descarga cancelada.";
constexpr const char* kTooLarge = "El archivo es más grande de lo anunciado; se descartó.";
constexpr const char* kIncomplete = "La descarga quedó incompleta. Inténtalo otra vez.";
constexpr const char* kShaMismatch = "La huella SHA-256 no coincide: el archivo se descartó por seguridad.";
constexpr const char* kGeneric = "No se pudo descargar la actualización. Revisa tu conexión e inténtalo otra vez.";

// Stops the transfer when no bytes arrived for `idle`, and says so.
class IdleWatch {
public:
    // The thread starts in the constructor body, when the mutex, the clock value and the flags it
    // uses already exist.
    IdleWatch(std::stop_source& stop, std::chrono::milliseconds idle) : stop_(stop), idle_(idle) {
        thread_ = std::thread([this] { Watch(); });
    }
    // Joins the thread, so the watch must be destroyed before the stop source it refers to. done_
    // is set under the mutex so the watcher cannot miss it between its test and its sleep.
    ~IdleWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Does not wake the watcher. With an idle limit of 30 s and bytes at 20 s, it wakes at 30 s,
    // finds the deadline moved to 50 s and sleeps again.
    void Activity() {
        std::lock_guard lock(mutex_);
        last_ = std::chrono::steady_clock::now();
    }
    bool Expired() const { return expired_.load(); }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            auto deadline = last_ + idle_;
            if (std::chrono::steady_clock::now() >= deadline) {
                // Set before the stop is requested, so whoever sees the stopped transfer can
                // already tell that idleness caused it.
                expired_ = true;
                stop_.request_stop();
                return;
            }
            cv_.wait_until(lock, deadline);
        }
    }
    std::stop_source& stop_;
    std::chrono::milliseconds idle_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool done_ = false;
    std::atomic<bool> expired_{false};
    std::thread thread_;
};

// Owns one SHA-256 handle. A null hd means that it could not be opened, and must be ruled out
// before writing or calling Hex.
struct Digest {
    gcry_md_hd_t hd = nullptr;
    Digest() {
        ::kz::detail::EnsureGcrypt();
        if (gcry_md_open(&hd, GCRY_MD_SHA256, 0) != 0) hd = nullptr;
    }
    ~Digest() {
        if (hd) gcry_md_close(hd);
    }
    // Reading finalises the hash, so all data must be written first. The digits are lower case, as
    // in the Sha256 that Parse stores.
    std::string Hex() {
        static const char* digits = "0123456789abcdef";
        const unsigned char* d = gcry_md_read(hd, GCRY_MD_SHA256);
        std::string out;
        for (int i = 0; i < 32; ++i) {
            out += digits[d[i] >> 4];
            out += digits[d[i] & 15];
        }
        return out;
    }
};

[[noreturn]] void Fail(const char* message) {
    throw UpdateException(message);
}

// The user's message for a failed request or read.
[[noreturn]] void FailHttp(const HttpError& error, const IdleWatch& idle) {
    // Tested first because an idle stop also ends the request through its cancel token and would
    // otherwise be reported as the user's cancellation.
    if (idle.Expired()) Fail(kGeneric);
    if (error.kind == HttpErrorKind::Cancelled || error.kind == HttpErrorKind::Timeout) Fail(kCancelled);
    Fail(kGeneric);
}

// Expects Size, FileUrl and Sha256 to be set, which Download checks. Returns the target path or
// throws; removing a leftover part file is the caller's job.
std::filesystem::path Transfer(const Release& release, const std::filesystem::path& part,
                               const std::filesystem::path& target, const Progress& progress, std::stop_token cancel) {
    const std::int64_t size = *release.Size;
    // Joins two reasons to stop, the caller's cancel and the idle watch, into the one token the
    // request sees. It is declared first so that it outlives forward and idle, which both refer to
    // it.
    std::stop_source stop;
    std::stop_callback forward(cancel, [&stop] { stop.request_stop(); });
    IdleWatch idle(stop, detail::CurrentSeams().downloadIdle);

    HttpRequest request;
    request.url = *release.FileUrl;
    // Send returns before the body is read, so the status and the final address are checked before
    // a file is created.
    request.completion = HttpCompletion::HeadersRead;
    request.cancel = stop.get_token();
    HttpResult result = detail::Client().Send(request);
    if (!result.ok()) FailHttp(result.error, idle);
    HttpResponse& response = *result.response;
    if (!response.IsSuccess()) Fail(kGeneric);
    if (!IsOfficial(response.Url()))
        throw UpdateException("La descarga fue redirigida fuera de " + OfficialHost() + " y se canceló.");

    Digest digest;
    if (!digest.hd) Fail(kGeneric);
    // An old ".part" (a killed run's, or a planted link) is removed as an
    // entry, and the file is created new and held until it has been moved.
    std::unique_ptr<ExclusiveFile> file = ExclusiveFile::Create(part);
    if (!file) Fail(kGeneric);
    std::vector<char> chunk(DownloadChunk);
    std::int64_t total = 0;
    for (;;) {
        HttpRead read = response.Read(chunk.data(), chunk.size());
        if (read.error) FailHttp(read.error, idle);
        idle.Activity();
        if (read.size == 0) {
            // A connection that closes early also ends in an empty read: 900 bytes of an announced
            // 1000 stop here.
            if (total != size) Fail(kIncomplete);
            // The hash of what the file holds, not of what was received: a
            // change made to the file meanwhile cannot pass.
            std::int64_t held = 0;
            if (!file->ReadBack([&](const std::uint8_t* p, std::size_t n) {
                    gcry_md_write(digest.hd, p, n);
                    held += static_cast<std::int64_t>(n);
                }))
                Fail(kGeneric);
            if (held != size || digest.Hex() != *release.Sha256) Fail(kShaMismatch);
            if (!file->MoveTo(target)) Fail(kGeneric);
            return target;
        }
        // Looks at the caller's token, not the joined one, so an idle stop is not reported as a
        // cancellation.
        if (cancel.stop_requested()) Fail(kCancelled);
        total += static_cast<std::int64_t>(read.size);
        // Checked before writing, so the part file never grows beyond the announced size.
        if (total > size) Fail(kTooLarge);
        if (!file->Write(chunk.data(), read.size)) Fail(kGeneric);
        if (progress) progress(total, size);
    }
}

}  // namespace

std::filesystem::path Download(const Release& release, const std::filesystem::path& folder, const Progress& progress,
                               std::stop_token cancel) {
    // Verifiable() is evaluated before FileUrl is dereferenced. The version becomes part of a file
    // name below, and IsVersion limits it to digits and dots, so it cannot carry a path separator.
    if (!release.Verifiable() || !IsOfficial(*release.FileUrl) || !IsVersion(release.Version)) Fail(kNotVerifiable);
    // Only a validly signed manifest vouches for the hash: a release without
    // a signature is offered through its official page only.
    const std::string_view status = SignatureStatus(release);
    if (status == StatusInvalid) Fail(kInvalidSignature);
    if (status != StatusValid) Fail(kUnsigned);

    // One lock for the whole process, whatever the release or folder. It is tried rather than
    // waited for, and held until the function returns or throws, so two transfers never share a
    // part file.
    static std::mutex running;
    std::unique_lock one(running, std::try_to_lock);
    if (!one.owns_lock()) Fail(kBusy);

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw IOException("No se pudo crear la carpeta de descargas.");
    const std::filesystem::path target = folder / ("KorvaneZorariviv-" + release.Version + ".exe");
    std::filesystem::path part = target;
    part += ".part";

    // By the time a handler runs, Transfer's locals are gone and its file object is released, so
    // the delete comes after that. Messages meant for the user pass through; any other exception
    // becomes the generic one.
    try {
        return Transfer(release, part, target, progress, cancel);
    } catch (const UpdateException&) {
        TryDelete(part);
        throw;
    } catch (...) {
        TryDelete(part);
        throw UpdateException(kGeneric);
    }
}

bool VerifyDownloaded(const Release& release, const std::filesystem::path& file) {
    if (!release.Verifiable()) return false;
    std::error_code ec;
    // The size is compared first, which spares hashing a file of the wrong length. A missing or
    // unreadable file gives false, not an exception.
    const std::uintmax_t length = std::filesystem::file_size(file, ec);
    if (ec || length != static_cast<std::uintmax_t>(*release.Size)) return false;
    std::optional<std::string> hash = Integrity::Sha256File(file);
    return hash && *hash == *release.Sha256;
}

}  // namespace kz::Updates
