#pragma once
// The per-game settings that live in Windows itself and stay after the game
// exits (a persistent priority rule, the dedicated-GPU preference, the
// fullscreen-optimisations switch), and the profile templates of the usage
// modes.
#include <string>
#include <string_view>
#include <vector>

#include "core/games/game_profiles.h"

namespace kz::GameTweaks {

// HKCU keys whose values are named by the game's full path.
inline constexpr std::string_view kGpuPreferencesKey = "Software\\Microsoft\\DirectX\\UserGpuPreferences";
inline constexpr std::string_view kGpuHighPerformanceData = "GpuPreference=2;";
inline constexpr std::string_view kLayersKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr std::string_view kDisableFsoFlag = "DISABLEDXMAXIMIZEDWINDOWEDMODE";

inline constexpr std::string_view kPathNeeded =
    "Para «GPU dedicada» y «pantalla completa» hace falta la ruta del juego: añádelo con «Elegir .exe» o ábrelo y "
    "pulsa «Crear perfil».";

// On: asks Windows to run the executable on the high-performance GPU; off:
// removes the preference. False for an empty path or when the registry
// refused.
bool SetGpuHighPerformance(std::string_view exePath, bool on);

// On: adds the flag that turns fullscreen optimisations off to the path's
// compatibility layers; off: removes it (and the value, when no other layer
// word is left). False for an empty path or when the registry refused.
bool SetDisableFso(std::string_view exePath, bool on);

// What turning the flag on or off does to the current layer text (empty
// when the value is absent): leave it, write the new text, or delete the
// value.
struct LayersChange {
    enum Kind { Keep, Write, Delete } Action = Keep;
    std::string Text;  // for Write
    bool operator==(const LayersChange&) const = default;
};
LayersChange ChangeLayers(std::string_view current, bool on);

// The template of a usage mode (ids compared exactly): "competitive" and
// "ultimate" high priority with everything on, "efficient" normal priority
// with everything off, any other id (or none) the defaults.
GameProfile Template(std::string_view modeId);

// Writes (or removes) the profile's persistent Windows settings; the Spanish
// messages of what could not be done, empty when all went well.
std::vector<std::string> ApplyPersistent(const GameProfile& profile);

}  // namespace kz::GameTweaks
