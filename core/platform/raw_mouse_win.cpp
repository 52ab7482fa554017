/*
 * Connects a window to the system's raw mouse reports and reads each report back. Register comes
 * first; the window's messages then go through MovedInMessage, which hands the input handle to
 * Moved, which fetches the packet and leaves the verdict to the portable MovementIn. One atomic
 * flag, shared by the process, records whether a registration is held.
 */
#include <windows.h>

#include <atomic>
#include <cstddef>

#include "core/platform/raw_mouse.h"

namespace kz::RawMouse {
namespace {

// The layout the portable packet reading assumes.
static_assert(sizeof(RAWINPUTDEVICE) == 16);
static_assert(sizeof(RAWINPUTHEADER) == kHeaderSize);
static_assert(offsetof(RAWINPUT, data) == kHeaderSize);
static_assert(offsetof(RAWINPUT, data.mouse.lLastX) == kLastXOffset);
static_assert(offsetof(RAWINPUT, data.mouse.lLastY) == kLastYOffset);
static_assert(RIM_TYPEMOUSE == kTypeMouse);
static_assert(WM_INPUT == kWmInput);

constexpr USHORT kGenericDesktop = 1;
constexpr USHORT kMouse = 2;

std::atomic<bool>& Held() {
    static std::atomic<bool> held{false};
    return held;
}

}  // namespace

bool Register(std::uintptr_t window) {
    if (window == 0) return false;
    RAWINPUTDEVICE device{};
    device.usUsagePage = kGenericDesktop;
    device.usUsage = kMouse;
    // RIDEV_INPUTSINK delivers reports without the focus and requires a target window, hence the
    // zero check above.
    device.dwFlags = RIDEV_INPUTSINK;
    device.hwndTarget = reinterpret_cast<HWND>(window);
    if (!RegisterRawInputDevices(&device, 1, sizeof device)) return false;
    Held() = true;
    return true;
}

void Unregister() {
    // The exchange lets just one of several simultaneous calls go on to remove the registration.
    if (!Held().exchange(false)) return;
    RAWINPUTDEVICE device{};
    device.usUsagePage = kGenericDesktop;
    device.usUsage = kMouse;
    device.dwFlags = RIDEV_REMOVE;
    // RIDEV_REMOVE demands a null target; with a window set the call fails.
    device.hwndTarget = nullptr;
    RegisterRawInputDevices(&device, 1, sizeof device);
}

bool Registered() {
    return Held();
}

bool Moved(std::uintptr_t rawInput) {
    if (rawInput == 0) return false;
    // RAWINPUT needs 8-byte alignment on 64-bit. A packet larger than the buffer makes the call
    // return -1, which counts as no movement.
    alignas(8) std::byte buffer[kPacketBuffer]{};
    UINT size = sizeof buffer;
    const UINT read = GetRawInputData(reinterpret_cast<HRAWINPUT>(rawInput), RID_INPUT, buffer, &size,
                                      static_cast<UINT>(sizeof(RAWINPUTHEADER)));
    // Only the bytes the call wrote count.
    if (read == static_cast<UINT>(-1) || read == 0 || read > sizeof buffer) return false;
    return MovementIn(std::span<const std::byte>(buffer, read));
}

bool MovedInMessage(const void* nativeMessage) {
    if (!nativeMessage) return false;
    const MSG* message = static_cast<const MSG*>(nativeMessage);
    if (message->message != WM_INPUT) return false;
    return Moved(static_cast<std::uintptr_t>(message->lParam));
}

}  // namespace kz::RawMouse
