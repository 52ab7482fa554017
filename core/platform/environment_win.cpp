#include <windows.h>

#include <string>

#include "core/platform/environment.h"
#include "core/platform/win/native.h"

namespace kz::Environment {

std::optional<std::string> Variable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const std::wstring wide = win::Widen(name);
    std::wstring value(256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set, but empty
        }
        if (n < value.size()) {
            value.resize(n);
            return win::Narrow(value);
        }
        value.assign(n, L'\0');  // n counts the terminator when the buffer was short
    }
    return std::nullopt;
}

}  // namespace kz::Environment
