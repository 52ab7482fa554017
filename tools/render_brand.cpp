// Renders the committed brand images from Assets/Brand/logo.svg:
//   Assets/Brand/korvane-logo.png  the wordmark (mark and "KORVANE"), 96 px high
//   Assets/korvane.ico             the window icon, 16 to 256 px (PNG entries)
// Run after changing the mark:
//   cmake --build build/linux --target kz_render_brand && build/linux/ui/kz_render_brand .
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

// Draws the vector mark afresh at each size instead of scaling one bitmap, so small icons keep
// their own antialiasing.
QImage Mark(QSvgRenderer& svg, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, side, side));
    return image;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Icon files store their numbers low byte first, so the value is converted before its bytes are
// copied: 32 becomes 20 00 in hex on any machine.
void Put16(QByteArray& out, quint16 v) {
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 2);
}
void Put32(QByteArray& out, quint32 v) {
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object, which picks the platform plugin; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kz_render_brand <repository root>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const char* face : {"Fonts/InterDisplay-Bold.otf"}) {
        // The font has to be registered before it is asked for by family name below, or Qt would
        // substitute another one.
        QFontDatabase::addApplicationFont(root + "/Assets/" + face);
    }
    QSvgRenderer svg(root + "/Assets/Brand/logo.svg");
    if (!svg.isValid()) {
        std::fprintf(stderr, "Assets/Brand/logo.svg does not parse\n");
        return 1;
    }

    // Wordmark: the mark, then the name in Inter Display Bold, light ink
    // (the interface puts it on a dark plate in the light appearance).
    const int height = 96;
    QFont font(QStringLiteral("Inter Display"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(54);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    const QString name = QStringLiteral("KORVANE");
    const QFontMetricsF metrics(font);
    const double gap = 22;
    // The name starts at x = 96 + 22 = 118. The 4 spare pixels at the right also absorb the
    // fraction that the cast cuts off.
    const int width = static_cast<int>(height + gap + metrics.horizontalAdvance(name) + 4);
    QImage logo(width, height, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        svg.render(&painter, QRectF(0, 0, height, height));
        painter.setFont(font);
        painter.setPen(QColor(0xF4, 0xF4, 0xF6));
        // Centres the capitals: half their height below the middle puts their tops equally far
        // above it.
        const double baseline = height / 2.0 + metrics.capHeight() / 2.0;
        painter.drawText(QPointF(height + gap, baseline), name);
    }
    if (!logo.save(root + "/Assets/Brand/korvane-logo.png", "PNG")) return 1;

    // The icon file: a directory of PNG entries (Windows Vista and later).
    std::vector<QByteArray> entries;
    const std::vector<int> sides = {16, 20, 24, 32, 40, 48, 64, 256};
    for (int side : sides) entries.push_back(Png(Mark(svg, side)));
    QByteArray ico;
    // The header is 6 bytes: a reserved 0, type 1 for an icon, and the number of images.
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, static_cast<quint16>(sides.size()));
    // Image data begins after the header and one 16-byte entry per size: with 8 sizes, 6 + 16 * 8
    // = 134.
    quint32 offset = 6 + 16 * static_cast<quint32>(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Width and height are one byte each, so 256 does not fit; the format writes it as 0.
        ico.append(static_cast<char>(sides[i] >= 256 ? 0 : sides[i]));
        ico.append(static_cast<char>(sides[i] >= 256 ? 0 : sides[i]));
        // Colour count and reserved byte, both 0; then one plane and 32 bits per pixel.
        ico.append('\0');
        ico.append('\0');
        Put16(ico, 1);
        Put16(ico, 32);
        Put32(ico, static_cast<quint32>(entries[i].size()));
        Put32(ico, offset);
        offset += static_cast<quint32>(entries[i].size());
    }
    // Same order as the entries, since each offset was summed from the sizes before it.
    for (const QByteArray& e : entries) ico.append(e);
    QFile file(root + "/Assets/korvane.ico");
    // A short write counts as failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) return 1;
    std::printf("korvane-logo.png %dx%d, korvane.ico %zu sizes\n", width, height, sides.size());
    return 0;
}
