#pragma once
#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace kz::ui {

// The product's logo, from the embedded brand images.
class Brand {
public:
    // The embedded image "Brand/<fileName>"; nothing on any failure.
    static std::optional<QImage> Load(const QString& fileName);
    // "korvane-logo.png", cached once loaded (a failed load is tried again);
    // safe to call from any thread.
    static std::optional<QImage> Logo();
    // The logo at `height`, left-aligned; on a dark plate in the light
    // appearance; the text "KORVANE" when there is no logo.
    static QWidget* LogoImage(double height, QWidget* parent = nullptr);
};

// The window icon ("korvane.ico"), loaded once; a null icon when it cannot
// be read (windows then keep Qt's default).
class AppIcon {
public:
    static QIcon Window();
};

// The logo picture of Brand::LogoImage: a smoothly scaled image, optionally
// on a rounded dark plate.
class LogoView : public QWidget {
    Q_OBJECT
public:
    LogoView(QImage image, double height, bool plate, QWidget* parent = nullptr);
    bool HasPlate() const { return plate_; }
    static inline const QColor PlateColor{0x0B, 0x0B, 0x0D};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    double height_;
    bool plate_;
};

}  // namespace kz::ui
