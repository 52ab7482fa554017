#include <windows.h>

#include <string>

#include "tests/support/file_links.h"
#include "tests/support/wine_detect.h"

namespace kz::test {
namespace {

std::string UnixPath(const std::filesystem::path& p) {
    using Fn = char*(CDECL*)(LPCWSTR);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char* unix = fn(p.wstring().c_str());
    if (!unix) return {};
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

bool Exists(const std::filesystem::path& p) {
    return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (!UnderWine())
        return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    std::string t = UnixPath(target), l = UnixPath(link);
    if (t.empty() || l.empty()) return false;
    std::wstring cmd =
        L"/bin/ln -s \"" + std::filesystem::path(t).wstring() + L"\" \"" + std::filesystem::path(l).wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\ln", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A Unix child's handle cannot be waited on under Wine: wait for the link
    // itself (Wine does not mark a link to a file as a reparse point).
    for (int i = 0; i < 600; ++i) {
        if (Exists(link)) return true;
        Sleep(50);
    }
    return false;
}

}  // namespace kz::test
