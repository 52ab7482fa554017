#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/base/ascii.h"
#include "core/online/updates.h"
#include "core/platform/sha256.h"
#include "core/platform/win/native.h"

namespace kz::Updates {

bool OpenVerified(const Release& release, const std::filesystem::path& file,
                  const std::function<bool(const std::filesystem::path&)>& start) {
    if (!release.Verifiable() || !start) return false;
    // Read sharing only: the shell may read and map the image to start it,
    // nobody may write, rename or delete it while it is held.
    win::Handle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held.Valid()) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(held.Get(), &size) || size.QuadPart != *release.Size) return false;
    Sha256 hash;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        DWORD n = 0;
        if (!ReadFile(held.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return false;
        if (n == 0) break;
        hash.Update(buffer.data(), n);
    }
    if (Ascii::Lower(hash.HexUpper()) != *release.Sha256) return false;
    return start(file);
}

}  // namespace kz::Updates
