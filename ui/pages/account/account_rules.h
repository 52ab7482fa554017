#pragma once
// The updates card's texts and buttons as plain rules, apart from the page.
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/online/updates.h"

namespace kz::ui::AccountRules {

// One status row of the card (U::Finding): level word, title, detail.
struct StatusRow {
    QString level;
    QString title;
    QString detail;
    bool operator==(const StatusRow&) const = default;
};

// "KORVANE Zorariviv 18.4.1" and what the last contact said: not yet known
// (the invitation), false (the failed contact, naming `host`) or true.
StatusRow NoRelease(std::optional<bool> contact, const QString& host);

// "Versión X disponible" (" (obligatoria)" and "bad" when required, else
// "info"); the change lines as "• " lines, then a line feed and the
// signature line for `signature` ("valid", "unsigned", anything else).
StatusRow Offered(const Release& release, bool required, std::string_view signature);

// Which buttons a release row shows. The download only for a release that
// may be downloaded (Updates::CanDownload); the official page and the notes
// always.
struct Buttons {
    bool download = false;
    bool page = true;
    bool notes = true;
    bool operator==(const Buttons&) const = default;
};
Buttons ButtonsFor(bool canDownload);

// "Consultando {host}…".
QString Checking(const QString& host);

// "Descargando 12,5 / 50,0 MB" in the user's culture (MiB, one decimal).
QString Downloading(std::int64_t received, std::int64_t total);

}  // namespace kz::ui::AccountRules
