// The look review: every control and chart in its main states, dark and
// light, at 1x and 2x, written as PNG files under the build folder
// (ui-gallery/). Nothing is compared with a stored image; whoever changes a
// control looks at these pictures.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "core/platform/culture.h"
#include "tests/ui/qt_app.h"
#include "ui/brand.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/decorations.h"
#include "ui/icons.h"
#include "ui/panels.h"
#include "ui/switch.h"
#include "ui/theme.h"

#ifndef KZ_UI_GALLERY_DIR
// A fallback for when the build gives no folder. It is relative, so the pictures then go below the
// directory the test process runs in.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

// Sends the enter event straight to the widget, so the hover look needs no real pointer. sendEvent
// handles it before returning, which is why the event can live on the stack. The global point
// comes from the widget's place on screen, so call this once the sheet is shown and laid out.
void Hover(QWidget* w) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(w, &enter);
}

// The colour is copied from Th::Muted into the palette here, so a caption keeps the theme that was
// active when it was built. PlainText keeps Qt from reading the text as markup.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Th::Font(Th::Sans, 11, 600));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Th::Muted);
    label->setPalette(p);
    return label;
}

// A card: Surface fill and a Line border, with a neon edge when highlighted.
class Card : public QWidget {
public:
    // The line is a child of the card, so Qt deletes it with the card. Without neon, line_ stays
    // null and must be tested before use.
    explicit Card(QWidget* parent, bool neon = false) : QWidget(parent) {
        if (neon) {
            line_ = new NeonLine(this);
            line_->SetPhase(0.12);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Th::Line, 1));
        p.setBrush(Th::Surface);
        // The 1.5 inset keeps the whole border inside the widget: the one-unit pen is centred on
        // the outline, so its stroke runs from 1 to 2 units in from the edge and is not clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 13, 13);
    }
    void resizeEvent(QResizeEvent*) override {
        // The line is in no layout, so it has to follow the size of the card here.
        if (line_) line_->setGeometry(rect());
    }

private:
    NeonLine* line_ = nullptr;
};

// Puts the items side by side in a new widget. setParent gives their ownership to the row, which
// is why callers can create them without a parent. The row itself is not placed: the caller adds
// it to its own layout.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* w : items) {
        w->setParent(row);
        layout->addWidget(w, 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width, so the items stay together at the left.
    layout->addStretch(1);
    return row;
}

// Builds the sheet from top to bottom, shows it, then brings it to the state to be pictured.
// Colours are read from Th while the widgets are made, so the theme must be configured before the
// call. The caller owns the sheet, and the widgets below it are deleted with it.
std::unique_ptr<QWidget> BuildSheet() {
    auto sheet = std::make_unique<QWidget>();
    sheet->resize(980, 1120);
    // Created before its siblings, so it lies under them in the stacking order. It stays out of
    // the column layout, and its geometry is therefore set by hand.
    auto* background = new CyberBackground(sheet.get());
    background->setGeometry(sheet->rect());
    auto* column = new QVBoxLayout(sheet.get());
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(12);
    QWidget* root = sheet.get();

    column->addWidget(Brand::LogoImage(34, root), 0, Qt::AlignLeft);

    column->addWidget(Caption("BOTONES", root));
    // These four are kept in variables because Hover needs them after the sheet is shown.
    auto* hoveredPrimary = new Btn("Optimizar", {}, BtnKind::Primary, "rocket");
    auto* hoveredSecondary = new Btn("Secundario", {}, BtnKind::Secondary);
    auto* hoveredGhost = new Btn("Fantasma", {}, BtnKind::Ghost, "settings");
    auto* hoveredDanger = new Btn("Revertir", {}, BtnKind::Danger, "rotate-ccw");
    auto* disabled = new Btn("Desactivado", {}, BtnKind::Primary);
    disabled->setEnabled(false);
    column->addWidget(Row(
        root, {new Btn("Aplicar", {}, BtnKind::Primary, "zap"), new Btn("Analizar", {}, BtnKind::Secondary, "activity"),
               new Btn("Más opciones", {}, BtnKind::Ghost, "sliders-horizontal"),
               new Btn("Eliminar", {}, BtnKind::Danger, "trash-2"), disabled}));
    column->addWidget(Row(root, {hoveredPrimary, hoveredSecondary, hoveredGhost, hoveredDanger}));
    // Sizes and contents: "sm", "lg" and the default when no size is given, then empty texts that
    // leave just the icon, then a text without an icon.
    column->addWidget(Row(
        root,
        {new Btn("Pequeño", {}, BtnKind::Secondary, "check", "sm"), new Btn("Mediano", {}, BtnKind::Secondary, "check"),
         new Btn("Grande", {}, BtnKind::Primary, "play", "lg"), new Btn("", {}, BtnKind::Ghost, "x"),
         new Btn("", {}, BtnKind::Secondary, "copy", "sm"), new Btn("Sin icono", {}, BtnKind::Secondary)}));

    column->addWidget(Caption("INTERRUPTORES Y CONTROLES ESTÁNDAR", root));
    auto* disabledSwitch = new Switch(true);
    disabledSwitch->setEnabled(false);
    auto* half = new Switch(false);
    auto* combo = new QComboBox;
    combo->addItems({"Equilibrado", "Alto rendimiento", "Ahorro"});
    auto* edit = new QLineEdit;
    edit->setPlaceholderText("Buscar ajustes…");
    edit->setFixedWidth(200);
    auto* check = new QCheckBox("Crear punto de restauración");
    check->setChecked(true);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(60);
    slider->setFixedWidth(140);
    auto* progress = new QProgressBar;
    // A QProgressBar runs from 0 to 100 by default, so 45 needs no range call.
    progress->setValue(45);
    progress->setFixedWidth(140);
    column->addWidget(Row(root, {new Switch(false), new Switch(true), disabledSwitch, half, combo, edit}));
    column->addWidget(Row(root, {check, slider, progress}));

    column->addWidget(Caption("ICONOS", root));
    auto* icons = new QWidget(root);
    auto* iconGrid = new QGridLayout(icons);
    iconGrid->setContentsMargins(0, 0, 0, 0);
    iconGrid->setSpacing(10);
    // The grid follows the list of names, so a newly listed icon appears in the pictures without a
    // change here.
    const QStringList names = Icons::Names();
    for (int i = 0; i < names.size(); ++i) {
        const bool accent = i % 12 == 0;
        // Fills rows of 32: icon 40 goes to row 1, column 8. Indexes 0, 12, 24 and so on get the
        // accent brush, the others pass no brush.
        iconGrid->addWidget(new Icon(names[i], 20, accent ? std::optional<QBrush>(Th::Accent) : std::nullopt, icons),
                            i / 32, i % 32);
    }
    column->addWidget(icons, 0, Qt::AlignLeft);

    column->addWidget(Caption("GRÁFICOS", root));
    auto* cards = new QWidget(root);
    auto* grid = new AutoGrid(cards);
    auto* chartCard = new Card(cards, true);
    auto* chartLayout = new QVBoxLayout(chartCard);
    chartLayout->setContentsMargins(16, 14, 16, 14);
    auto* chart = new LiveChart(60, 96, chartCard);
    std::vector<double> samples;
    // A sine wave with a seven-step sawtooth on top, the same on each run. Sample 0 is 38 and
    // sample 8 is about 38 + 22 + 2.5 = 62.5. No sample can leave the range 16 to 75.
    for (int i = 0; i < 48; ++i) samples.push_back(38 + 22 * std::sin(i / 5.0) + (i % 7) * 2.5);
    chart->SetAll(samples);
    chartLayout->addWidget(Caption("CPU", chartCard));
    chartLayout->addWidget(chart);
    auto* ringCard = new Card(cards);
    auto* ringLayout = new QHBoxLayout(ringCard);
    ringLayout->setContentsMargins(12, 8, 12, 8);
    auto* ring = new Ring(128, ringCard);
    ring->Label = "Puntuación";
    ring->Value(72);
    auto* ringLow = new Ring(96, ringCard);
    ringLow->Color = Th::Warn;
    ringLow->Label = "Disco";
    ringLow->Value(8);
    ringLayout->addWidget(ring);
    ringLayout->addWidget(ringLow);
    auto* barsCard = new Card(cards);
    auto* barsLayout = new QVBoxLayout(barsCard);
    barsLayout->setContentsMargins(16, 14, 16, 14);
    auto* bars = new BarList(barsCard);
    // The third name is long, to show what the row does when the label needs more room than the
    // others.
    bars->SetRows({{"Procesador", 42, "42 %"},
                   {"Memoria", 74, "74 %"},
                   {"Disco del sistema con un nombre muy largo", 93, "93 %"},
                   {"Red", 12, "12 %"}});
    auto* glow = new GlowBar(6, barsCard);
    // A GlowBar is given a fraction, while the rows above are given numbers such as 42. The bar
    // after this one gets no value and shows the initial state.
    glow->SetValue(0.62);
    auto* empty = new GlowBar(6, barsCard);
    barsLayout->addWidget(bars);
    barsLayout->addWidget(glow);
    barsLayout->addWidget(empty);
    grid->addWidget(chartCard);
    grid->addWidget(ringCard);
    grid->addWidget(barsCard);
    column->addWidget(cards);

    column->addWidget(Caption("PANEL REPARTIDO", root));
    auto* spread = new QWidget(root);
    auto* spreadLayout = new SpreadPanel(spread);
    auto* text = new QLabel("Plan de energía: Alto rendimiento (recomendado para juegos)", spread);
    text->setTextFormat(Qt::PlainText);
    // Lets the text break over several lines when the button beside it leaves too little width.
    text->setWordWrap(true);
    spreadLayout->addWidget(text);
    spreadLayout->addWidget(new Btn("Cambiar", {}, BtnKind::Secondary, "refresh-cw", "sm"));
    column->addWidget(spread);
    column->addStretch(1);

    // Sizes are settled by showing the sheet and handling the pending events. The steps below
    // depend on that: they read the width of the chart and the screen positions of widgets.
    sheet->show();
    QApplication::processEvents();
    // The layout can make the sheet larger than the size asked for at the start, so the background
    // is fitted again.
    background->setGeometry(sheet->rect());
    for (Btn* b : {hoveredPrimary, hoveredSecondary, hoveredGhost, hoveredDanger}) Hover(b);
    // A shared theme setting, not one of this sheet: it is still on when the function returns.
    Th::ReduceMotion = true;  // the ring and switches at their end values
    // The values are set a second time because the first calls came before ReduceMotion was on.
    ring->Value(72);
    ringLow->Value(8);
    // The hover read-out of the chart, over its 40th sample.
    const QPointF at(chart->width() * 40.0 / 59.0, 40);
    // The point lies at 40/59 of the width, so x is 400 on a chart 590 wide. Sent directly, the
    // move reaches the chart even if mouse tracking is off.
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    // The test gets just the sheet back and finds the cards by this name.
    cards->setObjectName("cards");
    return sheet;
}

// Two appearances times two accents give four sheets. From each come two sheet pictures and one of
// the charts, twelve files in all.
TEST(Gallery, RendersEveryControlDarkAndLightAtOneAndTwoTimes) {
    QApplication& app = testing::App();
    Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    const QString dir = QStringLiteral(KZ_UI_GALLERY_DIR);
    // mkpath also creates missing parent folders and succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* appearance : {"dark", "light"}) {
        for (const char* accent : {"white", "cyan"}) {
            Th::ResetForTests();
            Th::Configure(JsonValue{{"appearance", appearance}, {"accent", accent}});
            Th::ApplyResources(app);
            // Built anew for each theme, after Configure, because captions and icons keep the
            // colours they were made with. The same sheet then serves both scales.
            auto sheet = BuildSheet();
            for (double scale : {1.0, 2.0}) {
                const QImage image = testing::Render(*sheet, scale, Th::Bg);
                // Gives names such as controls-dark-cyan-2x.png. They are the same on each run, so
                // new pictures replace the old ones.
                const QString file = QStringLiteral("%1/controls-%2-%3-%4x.png")
                                         .arg(dir, appearance, accent, QString::number(static_cast<int>(scale)));
                ASSERT_TRUE(image.save(file)) << file.toStdString();
                // A rough floor: a picture with hardly anything drawn on it compresses to a very
                // small PNG.
                EXPECT_GT(QFileInfo(file).size(), 10000) << file.toStdString();
            }
            // The charts alone at 2x, to look at their details.
            QWidget* cards = sheet->findChild<QWidget*>("cards");
            ASSERT_NE(cards, nullptr);
            // Twice the pixels with a device pixel ratio of 2, so painting still uses logical
            // units: cards of 300 x 200 fill 600 x 400 pixels.
            QImage detail(cards->size() * 2, QImage::Format_ARGB32_Premultiplied);
            detail.setDevicePixelRatio(2);
            // The image starts uninitialised, and DrawChildren alone paints no window background,
            // so the fill has to come first.
            detail.fill(Th::Bg);
            cards->render(&detail, QPoint(), QRegion(), QWidget::DrawChildren);
            ASSERT_TRUE(detail.save(QStringLiteral("%1/charts-%2-%3-2x.png").arg(dir, appearance, accent)));
        }
    }
    // Style sheet, theme and culture belong to the whole process, so they are put back for the
    // tests that follow.
    app.setStyleSheet(QString());
    Th::ResetForTests();
    Culture::SetCurrentForTests(std::nullopt);
}

}  // namespace
}  // namespace kz::ui
