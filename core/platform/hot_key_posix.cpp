#include "core/platform/hot_key.h"

namespace kz::HotKeys {

// The Linux build has no system-wide keys: the window's own shortcut is the
// only way in, so the listener ends before it starts.
std::shared_ptr<const Listener> Register(const Gesture&, std::function<void()>) {
    auto listener = std::make_shared<Listener>();
    listener->state = ListenerState::Ended;
    return listener;
}

}  // namespace kz::HotKeys
