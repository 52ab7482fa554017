#pragma once
// The mouse's raw input reports, for measuring how often it reports: a
// window is registered for them (also while another program has the focus),
// each WM_INPUT message is read back as movement or not, and the report rate
// comes from the gaps between the movements' time stamps. Only Windows has
// raw input: elsewhere Register refuses and no message is a movement.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/platform/clock.h"

namespace kz::RawMouse {

inline constexpr std::uint32_t kWmInput = 0x00FF;
// The input packet as Windows lays it out on 64-bit: a 24-byte header whose
// first 32-bit field is the device type (0 for a mouse), then the mouse data
// with the signed relative motions 12 and 16 bytes into it.
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kLastXOffset = kHeaderSize + 12;
inline constexpr std::size_t kLastYOffset = kHeaderSize + 16;
inline constexpr std::size_t kPacketBuffer = 96;
inline constexpr std::uint32_t kTypeMouse = 0;

// Fewer stamps or usable gaps than these give no rate.
inline constexpr std::size_t kMinStamps = 200;
inline constexpr std::size_t kMinGaps = 150;

// Registers the window (its native handle) for the mouse's raw reports;
// true when the system accepted, and then remembered.
bool Register(std::uintptr_t window);
// Removes a remembered registration; nothing when there is none.
void Unregister();
bool Registered();

// Whether the raw-input handle of one WM_INPUT message holds a movement
// report (a button-only report, a failed read or another device is not).
bool Moved(std::uintptr_t rawInput);
// The same for a native message of the toolkit's event filter (a Windows
// MSG); false for anything that is not WM_INPUT, and always false where the
// system has no raw input.
bool MovedInMessage(const void* nativeMessage);

// Whether the bytes the system returned are a mouse packet with a motion:
// a packet shorter than the header and both motion fields, or of another
// device type, is no movement.
bool MovementIn(std::span<const std::byte> packet);

// The report rate in Hz from the movements' stamps in time order: the
// median of the gaps above 0 and below 20 ms; none with fewer than 200
// stamps or 150 such gaps.
std::optional<double> Rate(const std::vector<Clock::MonoTime>& stamps);

}  // namespace kz::RawMouse
