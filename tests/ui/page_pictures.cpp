#include "tests/ui/page_pictures.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>

#include <algorithm>

#include "tests/ui/qt_app.h"
#include "ui/theme.h"

#ifndef KZ_UI_GALLERY_DIR
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui::testing {

bool SavePagePicture(QWidget* view, const QString& name, int width) {
    auto* scroll = qobject_cast<QScrollArea*>(view);
    if (!scroll || !scroll->widget()) return false;
    QWidget* column = scroll->widget();
    view->resize(width, 900);
    view->show();
    QApplication::processEvents();
    // No control shows a focus ring in the picture.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const int height =
        std::max(column->hasHeightForWidth() ? column->heightForWidth(width) : 0, column->sizeHint().height());
    column->resize(width, height);
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR "/pages"));
    // Wrapped texts ask for more height than they use: cut the picture below
    // the last control, keeping the column's bottom margin.
    const int used = std::min(height, column->childrenRect().bottom() + 41);
    const QImage image = Render(*column, 1.0, Th::Bg).copy(0, 0, width, used);
    const bool saved = image.save(QStringLiteral(KZ_UI_GALLERY_DIR "/pages/") + name + ".png");
    view->hide();
    return saved;
}

}  // namespace kz::ui::testing
