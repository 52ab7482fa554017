#pragma once
// The games and processes pages' texts and choices, free of widgets.
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/games/game_profiles.h"
#include "core/games/game_watcher.h"

namespace kz::ui::GamesRules {

// The processor-mask choices for `processors` logical processors, in order,
// as (mask written in decimal, label): all cores ("0") always; beyond 64
// processors nothing else, as one mask cannot name them all.
std::vector<std::pair<QString, QString>> ProcessorMasks(int processors);

// "Prioridad alta (nativa) · 0,5 ms · alto rendimiento · ..." of a profile.
QString Summary(const GameProfile& profile);

// What "Añadir" makes of the typed text: trimmed, ".exe" added unless it
// already ends so in any case; nothing for an empty box.
std::optional<QString> TypedExe(const QString& typed);

// Seconds as "hh:mm:ss" (hours keep counting past a day).
QString Elapsed(std::int64_t seconds);
// "{cpu} % CPU · {ram} MB · {hh:mm:ss} · prioridad {label}" of an optimised game.
QString SessionDetail(const GameSession& session);

// The note after "GPU dedicada" and "pantalla completa" for a profile
// without a path (empty with one).
QString PathNote(const GameProfile& profile);

// The toast after "Optimizar": its text and kind ("warn" when Windows
// refused something).
struct Toast {
    QString text;
    QString kind;
    bool operator==(const Toast&) const = default;
};
Toast OptimizeToast(const GameProfile& profile, const std::vector<std::string>& messages);

// The label in lower case, as the texts name it.
QString LowerLabel(const std::string& label);

}  // namespace kz::ui::GamesRules

namespace kz::ui::ProcessesRules {

inline constexpr double kBusyShare = 20.0;

// The processor share, one decimal right-aligned in 5 characters, + " %".
QString ShareText(double cpu);
// The memory in MiB, no decimals, right-aligned in 8 characters, + " MB".
QString MemoryText(double megabytes);
// The share's colour: the warning colour above 20 %, else the text colour.
QColor ShareColor(double cpu);

}  // namespace kz::ui::ProcessesRules
