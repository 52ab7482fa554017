// The raw mouse against the real API: registering a window of this test for
// the mouse's reports and removing it again, and reading messages that are
// not reports.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/platform/raw_mouse.h"

namespace kz {
namespace {

// A plain hidden window of a class this test registers.
class TestWindow {
public:
    TestWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KzRawMouseTest";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    }
    ~TestWindow() {
        if (window_) DestroyWindow(window_);
    }
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

TEST(RawMouseWin, RegistersAWindowForTheMouseAndUnregistersIt) {
    TestWindow window;
    ASSERT_NE(window.Handle(), nullptr) << GetLastError();
    EXPECT_FALSE(RawMouse::Register(0));
    EXPECT_FALSE(RawMouse::Registered());
    if (!RawMouse::Register(reinterpret_cast<std::uintptr_t>(window.Handle())))
        GTEST_SKIP() << "the system refused raw mouse input for this window (error " << GetLastError() << ")";
    EXPECT_TRUE(RawMouse::Registered());

    RAWINPUTDEVICE devices[8]{};
    UINT count = 8;
    const UINT listed = GetRegisteredRawInputDevices(devices, &count, sizeof(RAWINPUTDEVICE));
    if (listed != static_cast<UINT>(-1)) {
        bool found = false;
        for (UINT i = 0; i < listed; ++i)
            found = found || (devices[i].usUsagePage == 1 && devices[i].usUsage == 2 &&
                              devices[i].hwndTarget == window.Handle() && (devices[i].dwFlags & RIDEV_INPUTSINK));
        EXPECT_TRUE(found);
    }

    RawMouse::Unregister();
    EXPECT_FALSE(RawMouse::Registered());
    count = 8;
    const UINT after = GetRegisteredRawInputDevices(devices, &count, sizeof(RAWINPUTDEVICE));
    if (after != static_cast<UINT>(-1)) {
        for (UINT i = 0; i < after; ++i) EXPECT_FALSE(devices[i].usUsagePage == 1 && devices[i].usUsage == 2);
    }
    RawMouse::Unregister();  // nothing held: nothing happens
}

TEST(RawMouseWin, MessagesThatAreNoReportsAreNoMovement) {
    EXPECT_FALSE(RawMouse::Moved(0));
    // A handle no report ever had: the read fails.
    EXPECT_FALSE(RawMouse::Moved(0x7fff0000));
    MSG other{};
    other.message = WM_MOUSEMOVE;
    other.lParam = 0x7fff0000;
    EXPECT_FALSE(RawMouse::MovedInMessage(&other));
    MSG input{};
    input.message = WM_INPUT;
    input.lParam = 0;
    EXPECT_FALSE(RawMouse::MovedInMessage(&input));
    EXPECT_FALSE(RawMouse::MovedInMessage(nullptr));
}

}  // namespace
}  // namespace kz
