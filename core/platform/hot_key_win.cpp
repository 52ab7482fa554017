#include <windows.h>

#include <thread>

#include "core/platform/hot_key.h"

namespace kz::HotKeys {
namespace {

void NameThread() {
    // SetThreadDescription exists from Windows 10 1607; looked up so that
    // older systems and Wine without it still run the thread.
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (describe) describe(GetCurrentThread(), L"KorvaneHotKey");
}

void Listen(Gesture gesture, std::function<void()> onHotKey, std::shared_ptr<Listener> listener) {
    NameThread();
    // A message queue exists before anyone posts to the thread.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const std::optional<std::uint32_t> key = VirtualKey(gesture.letter);
    if (!key || !RegisterHotKey(nullptr, kHotKeyId, Modifiers(gesture), *key)) {
        listener->state = ListenerState::Ended;
        return;
    }
    listener->registered = true;
    listener->threadId = GetCurrentThreadId();
    listener->state = ListenerState::Listening;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == kWmHotKey && onHotKey) onHotKey();
    }
    UnregisterHotKey(nullptr, kHotKeyId);
    listener->state = ListenerState::Ended;
}

}  // namespace

std::shared_ptr<const Listener> Register(const Gesture& gesture, std::function<void()> onHotKey) {
    auto listener = std::make_shared<Listener>();
    // Detached: the thread never keeps the process alive.
    std::thread(Listen, gesture, std::move(onHotKey), listener).detach();
    return listener;
}

}  // namespace kz::HotKeys
