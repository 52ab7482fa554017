#pragma once
#include <QString>
#include <QWidget>

namespace kz::ui::testing {

// Lays out a page view (Page::View, a scroll area) at `width` and saves its
// whole column, however tall, as <gallery>/pages/<name>.png for the look
// review. Whether the file was written.
bool SavePagePicture(QWidget* view, const QString& name, int width = 940);

}  // namespace kz::ui::testing
