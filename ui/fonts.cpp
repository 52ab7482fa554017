#include "ui/fonts.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QStringList>

#include "core/storage/assets.h"

namespace kz::ui {

QString LoadEmbeddedFonts() {
    static const QString loaded = [] {
        QString family;
        // The text faces first: the family of the first one is the answer.
        for (const char* name :
             {"Fonts/Inter-Regular.otf", "Fonts/Inter-Medium.otf", "Fonts/Inter-SemiBold.otf", "Fonts/Inter-Bold.otf",
              "Fonts/InterDisplay-SemiBold.otf", "Fonts/InterDisplay-Bold.otf"}) {
            // The font is read where it lies in the program: no copy of it.
            const auto bytes = Assets::View(name);
            if (!bytes) continue;
            const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                            static_cast<qsizetype>(bytes->size()));
            int id = QFontDatabase::addApplicationFontFromData(data);
            if (id < 0) continue;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (family.isEmpty() && !families.isEmpty()) family = families.first();
        }
        return family;
    }();
    return loaded;
}

}  // namespace kz::ui
