/*
 * Turns the state of an update into the words and button choices of the updates card, without
 * widgets or stored state. The page calls NoRelease or Offered for its row, ButtonsFor for the
 * buttons below it, and Checking and Downloading while work is under way.
 */
#include "ui/pages/account/account_rules.h"

#include "core/base/version.h"
#include "core/platform/culture.h"

namespace kz::ui::AccountRules {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StatusRow NoRelease(std::optional<bool> contact, const QString& host) {
    const QString title = QStringLiteral("KORVANE Zorariviv ") + QString::fromUtf8(AppVersion);
    // Tests whether there is an answer at all before reading it; the next test dereferences the
    // optional and relies on this order.
    if (!contact)
        return {QStringLiteral("ok"), title,
                QStringLiteral("Pulsa «Buscar ahora» para comprobar si hay una versión nueva.")};
    if (!*contact)
        return {QStringLiteral("warn"), title,
                QStringLiteral("No se pudo contactar con ") + host +
                    QStringLiteral(". Comprueba Internet y pulsa «Buscar ahora» de nuevo.")};
    return {QStringLiteral("ok"), title, QStringLiteral("Tienes la última versión publicada.")};
}

StatusRow Offered(const Release& release, bool required, std::string_view signature) {
    QString detail;
    for (std::size_t i = 0; i < release.Changes.size(); ++i) {
        // The line feed goes before every change but the first, so "A" and "B" give "• A", a line
        // feed and "• B" with none left over.
        if (i > 0) detail += QLatin1Char('\n');
        detail += QStringLiteral("• ") + Q(release.Changes[i]);
    }
    detail += QStringLiteral("\nFirma: ");
    // Only the two known words get their own text; any other status, an unfamiliar one included,
    // reads as not valid.
    if (signature == Updates::StatusValid)
        detail += QStringLiteral("verificada (Ed25519)");
    else if (signature == Updates::StatusUnsigned)
        detail += QStringLiteral("sin firma");
    else
        detail += QStringLiteral("NO VÁLIDA");
    QString title = QStringLiteral("Versión ") + Q(release.Version) + QStringLiteral(" disponible");
    if (required) title += QStringLiteral(" (obligatoria)");
    return {required ? QStringLiteral("bad") : QStringLiteral("info"), title, detail};
}

// Sets only the download flag; the page and notes buttons keep their defaults of true.
Buttons ButtonsFor(bool canDownload) {
    Buttons b;
    b.download = canDownload;
    return b;
}

QString Checking(const QString& host) {
    return QStringLiteral("Consultando ") + host + QStringLiteral("…");
}

// Divides bytes by 1048576, so 1572864 bytes reads 1.5, with the decimal sign of the current
// culture.
QString Downloading(std::int64_t received, std::int64_t total) {
    const Culture culture = Culture::Current();
    constexpr double kMib = 1048576.0;
    return QStringLiteral("Descargando ") + Q(culture.Format(static_cast<double>(received) / kMib, "0.0")) +
           QStringLiteral(" / ") + Q(culture.Format(static_cast<double>(total) / kMib, "0.0")) + QStringLiteral(" MB");
}

}  // namespace kz::ui::AccountRules
