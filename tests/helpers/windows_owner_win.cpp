// A small Windows program for the window-enumeration tests. It creates two
// visible top-level windows, one hidden window and one visible window owned
// by the first, writes their handles to the file named by its first argument
// ("visible1 visible2 hidden owned", decimal) and runs until the first
// window is closed or a minute has passed.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Make(const wchar_t* title, HWND owner, bool visible) {
    HWND hwnd = CreateWindowExW(0, L"KzWindowsOwner", title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 120, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd && visible) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KzWindowsOwner";
    if (!RegisterClassW(&wc)) return 3;
    HWND first = Make(L"Primera", nullptr, true);
    HWND second = Make(L"Segunda", nullptr, true);
    HWND hidden = Make(L"Oculta", nullptr, false);
    HWND owned = Make(L"Dialogo", first, true);
    if (!first || !second || !hidden || !owned) return 4;

    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 5;
    std::fprintf(f, "%llu %llu %llu %llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(first)),
                 static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(second)),
                 static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hidden)),
                 static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(owned)));
    std::fclose(f);
    if (!MoveFileExA(tmp.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING)) return 6;

    SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
