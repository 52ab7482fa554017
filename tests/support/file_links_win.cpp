#include <windows.h>

#include <functional>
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

// Runs a host program under Wine and waits until `done` holds.
bool RunHost(const wchar_t* program, std::wstring line, const std::function<bool()>& done) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A Unix child's handle cannot be waited on under Wine: wait for its effect.
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        Sleep(50);
    }
    return false;
}

std::wstring Quoted(const std::string& unixPath) {
    return L"\"" + std::filesystem::path(unixPath).wstring() + L"\"";
}

bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (!UnderWine()) {
        DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
        return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0;
    }
    std::string t = UnixPath(target), l = UnixPath(link);
    if (t.empty() || l.empty()) return false;
    // Wine does not mark a link to a file as a reparse point: wait for the
    // link to exist.
    return RunHost(L"Z:\\bin\\ln", L"/bin/ln -s " + Quoted(t) + L" " + Quoted(l), [&] { return Exists(link); });
}

bool RemoveLink(const std::filesystem::path& link) {
    if (!UnderWine()) {
        DWORD a = GetFileAttributesW(link.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return true;
        return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(link.c_str()) != 0 : DeleteFileW(link.c_str()) != 0;
    }
    std::string l = UnixPath(link);
    if (l.empty()) return false;
    return RunHost(L"Z:\\bin\\rm", L"/bin/rm -f " + Quoted(l), [&] { return !Exists(link); });
}

}  // namespace kz::test
