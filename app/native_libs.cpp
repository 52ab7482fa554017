/*
 * Unpacks gzip-compressed libraries held as resources into a folder per version, then loads them
 * from there. Prepare leads: it returns early when the program's own folder has every listed file,
 * otherwise it compares each unpacked file with its embedded copy by hash, has Extract rewrite
 * those that differ, and loads them only when all are in place. The system is reached through
 * Environment, and failures that stop the work leave as IOException.
 */
#include "app/native_libs.h"

#include <zlib.h>

#include <gcrypt.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/error_types.h"
#include "core/base/version.h"
#include "core/storage/assets.h"
#include "core/storage/paths.h"

namespace kz::NativeLibs {
namespace fs = std::filesystem;
namespace {

std::optional<std::vector<std::uint8_t>> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::vector<std::uint8_t> Sha256(const std::vector<std::uint8_t>& bytes) {
    // libgcrypt wants gcry_check_version called before other functions; the static makes that
    // happen once, ahead of the first hash.
    static const bool ready = (gcry_check_version(nullptr), true);
    (void)ready;
    std::vector<std::uint8_t> digest(32);
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    return digest;
}

// No resource callback, no such resource and data that does not decompress all end in the same
// exception, so callers always get whole bytes.
std::vector<std::uint8_t> Embedded(const std::string& name, const Environment& environment) {
    const auto packed = environment.resource ? environment.resource(name) : std::nullopt;
    const auto bytes = packed ? Gunzip(*packed) : std::nullopt;
    if (!bytes) throw IOException("Falta una biblioteca gráfica dentro del ejecutable: " + name);
    return *bytes;
}

// Whether the file in the folder is exactly the embedded copy.
bool Matches(const fs::path& file, const std::vector<std::uint8_t>& embedded) {
    const auto bytes = ReadFile(file);
    return bytes && Sha256(*bytes) == Sha256(embedded);
}

}  // namespace

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names;
    return names;
}

fs::path Folder() {
    return Paths::LocalDataDir() / "runtime" / AppVersion;
}

std::optional<std::vector<std::uint8_t>> Gunzip(const std::vector<std::uint8_t>& data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept only the gzip wrapper, so a bare zlib stream
    // is refused.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        // Only the filled part of the chunk counts: with 384 bytes left free, 16000 are appended.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        // A chunk filled to the brim goes round again even with no input left, because zlib may
        // still hold output.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;  // truncated
    }
    inflateEnd(&stream);
    // zlib reports the stream's end only after the gzip trailer's checksum and length agree, so
    // damaged data gives nothing.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

void Extract(const std::string& name, const fs::path& target, const Environment& environment) {
    const std::vector<std::uint8_t> bytes = Embedded(name, environment);
    fs::path temporary = target;
    temporary += ".tmp";
    std::error_code ec;
    try {
        {
            // The inner block closes the stream before the rename, since Windows may refuse to
            // move a file that is still open.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) throw IOException("No se pudo escribir " + Paths::ToUtf8(temporary));
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) throw IOException("No se pudo escribir " + Paths::ToUtf8(temporary));
        }
        // The target is replaced only by a completely written file; a failed write leaves the
        // earlier one as it was.
        fs::rename(temporary, target, ec);
        if (ec) throw IOException("No se pudo colocar " + Paths::ToUtf8(target) + ": " + ec.message());
    } catch (...) {
        // The error code overload keeps a failed clean-up from replacing the exception being
        // rethrown.
        fs::remove(temporary, ec);
        throw;
    }
    fs::remove(temporary, ec);
}

void Prepare(const std::vector<std::string>& names, const Environment& environment) {
    std::error_code ec;
    bool allBeside = true;
    // An empty list leaves this true, so Prepare returns before touching the folder or the
    // callbacks. One missing file sends the whole list to the version's folder.
    for (const auto& name : names) allBeside = allBeside && fs::exists(environment.exeDir / name, ec);
    if (allBeside) return;

    // An error here is not tested; it shows up when Extract cannot open its temporary file.
    fs::create_directories(environment.folder, ec);
    for (const auto& name : names) {
        const fs::path file = environment.folder / name;
        // A missing or unreadable file counts as a mismatch too, so a first run unpacks everything
        // through this line.
        if (!Matches(file, Embedded(name, environment))) Extract(name, file, environment);
    }
    if (!environment.setDllDirectory || !environment.setDllDirectory(environment.folder))
        throw IOException("Windows no permitió preparar las bibliotecas gráficas.");
    // A second loop, so a library that depends on another in the list finds it already unpacked.
    for (const auto& name : names) {
        const fs::path file = environment.folder / name;
        if (environment.load(file)) continue;
        // A file that matched but would not load is written afresh and tried once more; the second
        // refusal is final.
        Extract(name, file, environment);
        if (!environment.load(file)) throw IOException("No se pudo cargar la biblioteca gráfica " + name);
    }
}

void Prepare() {
    Environment environment;
    environment.exeDir = Paths::ExePath().parent_path();
    environment.folder = Folder();
    environment.resource = [](const std::string& name) { return Assets::ReadBytes("native." + name + ".gz"); };
    // With no libraries listed these are never reached; a library added to
    // the list needs SetDllDirectoryW and LoadLibraryW here, and fails loudly
    // until then.
    environment.setDllDirectory = [](const fs::path&) { return false; };
    environment.load = [](const fs::path&) { return false; };
    Prepare(Names(), environment);
}

}  // namespace kz::NativeLibs
