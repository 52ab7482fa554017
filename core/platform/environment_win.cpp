/*
 * Reads and expands variables through the Windows API, growing the buffer to the reported size for
 * at most four attempts.
 */
#include <windows.h>

#include <vector>

#include "core/platform/environment.h"
#include "core/platform/win/native.h"

namespace kz::Environment {

std::optional<std::string> Get(std::string_view name) {
    try {
        std::wstring wide = win::Widen(name);
        std::vector<wchar_t> buffer(512);
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Zero comes back both for an empty value and for a failure, so the error is cleared
            // first to tell them apart.
            SetLastError(ERROR_SUCCESS);
            DWORD n = GetEnvironmentVariableW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string();
            }
            // On success the count leaves out the terminator; for a short buffer it is the size
            // needed.
            if (n < buffer.size()) return win::Narrow(std::wstring_view(buffer.data(), n));
            buffer.resize(n + 1);
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::string Expand(std::string_view text) {
    try {
        std::wstring wide = win::Widen(text);
        std::vector<wchar_t> buffer(wide.size() + 256);
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD n = ExpandEnvironmentStringsW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) break;
            // This count includes the terminator, so an exact fit is complete and n - 1 drops it.
            if (n <= buffer.size()) return win::Narrow(std::wstring_view(buffer.data(), n - 1));
            buffer.resize(n);
        }
    } catch (...) {
    }
    // When expansion fails, the text is returned unexpanded.
    return std::string(text);
}

std::string Folder(std::string_view name) {
    return Get(name).value_or(std::string());
}

}  // namespace kz::Environment
