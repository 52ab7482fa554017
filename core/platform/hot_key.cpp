/*
 * Turns a gesture into the modifier bits and the key code that a hot-key registration takes.
 */
#include "core/platform/hot_key.h"

namespace kz::HotKeys {

std::uint32_t Modifiers(const Gesture& gesture) {
    std::uint32_t bits = kModNoRepeat;
    if (gesture.alt) bits |= kModAlt;
    if (gesture.control) bits |= kModControl;
    if (gesture.shift) bits |= kModShift;
    return bits;
}

std::optional<std::uint32_t> VirtualKey(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    // Windows key codes for letters equal their capital ASCII codes: 'o' gives 79.
    return static_cast<std::uint32_t>(letter);
}

}  // namespace kz::HotKeys
