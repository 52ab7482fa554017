#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kz::NativeLibs {

// The native drawing libraries the interface needs beside the program. The
// Qt build has none of its own to unpack (Qt's libraries ship beside the
// executable), so the list is empty; the mechanism stays for any that come.
const std::vector<std::string>& Names();

// What Prepare uses of the system; tests pass fakes.
struct Environment {
    std::filesystem::path exeDir;  // the program's own folder
    std::filesystem::path folder;  // LocalDataDir / "runtime" / version
    // The embedded gzip copy "native.<name>.gz"; nothing when missing.
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string& name)> resource;
    std::function<bool(const std::filesystem::path& folder)> setDllDirectory;
    std::function<bool(const std::filesystem::path& file)> load;
};

// The folder of this version's unpacked libraries.
std::filesystem::path Folder();

// Makes the libraries loadable or throws an IOException with a Spanish
// message. Copies beside the program are used when all are there; else the
// version's folder, whose files (the folder is writable by the user) are
// used only when their SHA-256 equals the embedded copy's, and are unpacked
// again otherwise.
void Prepare(const std::vector<std::string>& names, const Environment& environment);
void Prepare();

// Writes one library from its embedded copy through a temporary file.
void Extract(const std::string& name, const std::filesystem::path& target, const Environment& environment);

// gzip data decompressed; nothing when it is not valid gzip.
std::optional<std::vector<std::uint8_t>> Gunzip(const std::vector<std::uint8_t>& data);

}  // namespace kz::NativeLibs
