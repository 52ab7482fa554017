#include "ui/fonts.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QStringList>

#include "core/storage/assets.h"

namespace kz::ui {

QString LoadEmbeddedFonts() {
    QString family;
    for (const char* name :
         {"Fonts/Inter-Regular.otf", "Fonts/Inter-Medium.otf", "Fonts/Inter-SemiBold.otf", "Fonts/Inter-Bold.otf"}) {
        auto bytes = Assets::ReadBytes(name);
        if (!bytes) continue;
        QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        int id = QFontDatabase::addApplicationFontFromData(data);
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty()) family = families.first();
    }
    return family;
}

}  // namespace kz::ui
