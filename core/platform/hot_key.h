#pragma once
// A system-wide hot key on a thread of its own ("KorvaneHotKey") that
// registers the key for no window and waits for its messages, so that the
// key works while another program (a game) has the focus. The thread touches
// nothing but the callback it was given.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kz::HotKeys {

inline constexpr int kHotKeyId = 45067;  // 0xB00B
inline constexpr std::uint32_t kModAlt = 0x1;
inline constexpr std::uint32_t kModControl = 0x2;
inline constexpr std::uint32_t kModShift = 0x4;
inline constexpr std::uint32_t kModNoRepeat = 0x4000;
inline constexpr std::uint32_t kWmHotKey = 786;

struct Gesture {
    char letter = 'O';
    bool alt = false;
    bool control = false;
    bool shift = false;
};

// The registration's modifier bits: Alt, Control, Shift and no-repeat.
std::uint32_t Modifiers(const Gesture& gesture);
// The virtual-key code of a letter (either case) 65..90; none for anything else.
std::optional<std::uint32_t> VirtualKey(char letter);

// What a started thread is doing, for tests and the log.
enum class ListenerState { Starting, Listening, Ended };
struct Listener {
    std::atomic<ListenerState> state{ListenerState::Starting};
    std::atomic<std::uint32_t> threadId{0};  // the system's id of the thread, once listening
    std::atomic<bool> registered{false};
};

// Starts the thread and returns at once. `onHotKey` runs on that thread for
// every hot-key message; a failed registration (another program owns the
// combination, no letter) ends the thread silently. Where the system has no
// global hot keys the listener ends at once.
std::shared_ptr<const Listener> Register(const Gesture& gesture, std::function<void()> onHotKey);

}  // namespace kz::HotKeys
