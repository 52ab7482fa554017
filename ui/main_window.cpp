/*
 * Assembles the application's main window in one long constructor and then runs it: page
 * navigation, keys, overlay, toasts and the restart as administrator. Construction order matters,
 * because each step uses what earlier ones made: pages feed the sidebar, the badges and buttons
 * feed the top bar, and the scroll areas are filled only once they hang from the window.
 * Afterwards control arrives through clicks and the event filter, and page changes end in
 * Navigate, which swaps the view in the host and moves the shared Current. Toasts and the modal
 * layer lie outside the layouts, so their place and stacking are redone by hand whenever sizes
 * change.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "core/analysis/diagnostics.h"
#include "core/base/error_types.h"
#include "core/base/version.h"
#include "core/engine/turbo.h"
#include "core/platform/dwm.h"
#include "core/platform/shell.h"
#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "core/storage/settings.h"
#include "ui/border.h"
#include "ui/brand.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/decorations.h"
#include "ui/icons.h"
#include "ui/live_rules.h"
#include "ui/main_window_rules.h"
#include "ui/modal_layer.h"
#include "ui/nav_item.h"
#include "ui/overlay_window.h"
#include "ui/page_registry.h"
#include "ui/plain_text.h"
#include "ui/release_filter.h"
#include "ui/shell_rules.h"
#include "ui/theme.h"
#include "ui/toasts.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using namespace MainWindowRules;

// Opens a new group whenever an entry's group differs from the one just before it, so the table's
// order is the sidebar's order. Entries of one group must stand together: the sequence A, A, B, A
// gives three groups, with A appearing twice.
MainWindow::PageGroups TablePages(MainWindow* window) {
    MainWindow::PageGroups groups;
    for (const auto& entry : PageTable()) {
        if (groups.empty() || groups.back().first != entry.group) groups.push_back({entry.group, {}});
        groups.back().second.push_back(MakePage(entry, window));
    }
    return groups;
}

// The maker's community pages, from the settings document.
void OpenCommunity(const char* key) {
    // The address is looked up at each click, while the button's tip is read once, when the
    // sidebar is built.
    Shell::OpenUrl(Settings::Text("community", key));
}

QString CommunityTip(const char* key) {
    return QString::fromStdString(Settings::Text("community", key));
}

}  // namespace

QString MainWindow::BuildErrorText(const QString& message) {
    return QStringLiteral("No se pudo abrir esta sección: ") + message;
}

// With nothing set in the options, the machine's own services, the period from the preferences and
// the pages of the table are used.
MainWindow::MainWindow() : MainWindow(Options{}) {}

// The services and the elevation functions are moved out of the options here, so the body may
// still read only the other fields; BuildPages uses just the page factory.
MainWindow::MainWindow(Options options)
    : services_(options.services ? std::move(*options.services) : BackgroundServices::Machine()),
      tickMs_(options.tickMs.value_or(LiveRules::TickPeriodMs(::kz::App::Prefs()))),
      elevation_(std::move(options.elevation)) {
    setObjectName(QStringLiteral("mainWindow"));
    // 1. The frame's holders.
    host_ = new QWidget;
    host_->setObjectName(QStringLiteral("pageHost"));
    hostStack_ = new QStackedLayout(host_);
    hostStack_->setContentsMargins(0, 0, 0, 0);
    // Made this early because BuildTopBar places the crumb and both badges, and Navigate later
    // writes the page title into the crumb.
    crumb_ = U::T({}, 13, Th::Text, 600);
    crumb_->setObjectName(QStringLiteral("crumb"));
    modeBadge_ = new Border;
    modeBadge_->setObjectName(QStringLiteral("modeBadge"));
    updateBadge_ = new Border;
    updateBadge_->setObjectName(QStringLiteral("updateBadge"));
    updateBadge_->hide();

    // 2. Window settings.
    setWindowTitle(QStringLiteral("KORVANE Zorariviv ") + QString::fromUtf8(AppVersion));
    setWindowIcon(AppIcon::Window());
    setMinimumSize(1100, 700);
    resize(1380, 880);
    // Centres the window in the area the taskbar leaves free; without a screen the platform picks
    // the place. For an area of 1920 x 1040 at the origin the centre is (959, 519), and taking off
    // half of 1380 x 880 puts the corner at (269, 79).
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Th::Bg);
    setPalette(palette);
    setAutoFillBackground(true);
    QFont font = this->font();
    font.setFamily(Th::Sans);
    setFont(font);

    // 3. The pages.
    BuildPages(options);

    // 4. The top-bar buttons.
    turbo_ = new Btn(
        QStringLiteral("Turbo"), [this] { ToggleTurbo(); }, BtnKind::Ghost, QStringLiteral("zap"), QStringLiteral("sm"),
        QStringLiteral("Modo Juego Turbo: libera RAM, pausa Windows Update y pone alto rendimiento. Al "
                       "desactivarlo todo vuelve a como estaba."));
    turbo_->setObjectName(QStringLiteral("turboButton"));
    overlay_ = new Btn(
        QStringLiteral("Overlay"), [this] { ToggleOverlay(); }, BtnKind::Ghost, QStringLiteral("monitor-play"),
        QStringLiteral("sm"),
        QStringLiteral("Overlay en juego: FPS, 1 % bajo, tirones, ping, CPU, GPU y temperatura "
                       "(Ctrl+Mayús+O)"));
    overlay_->setObjectName(QStringLiteral("overlayButton"));

    // 5. The inspector.
    inspector_ = BuildInspector();

    // 6. The main grid over the backdrop.
    auto* mainGrid = new QWidget;
    auto* grid = new QGridLayout(mainGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Still: repainted only when the toolkit redraws it, never on a clock.
    grid->addWidget(new CyberBackground(nullptr, 36, false), 0, 0, 1, 3);
    // Shares the grid's only row with the backdrop, which spans all three columns. The backdrop
    // was added first, so it stays beneath the siblings added after it.
    grid->addWidget(BuildSidebar(), 0, 0);
    auto* center = new QWidget;
    auto* centerColumn = new QVBoxLayout(center);
    centerColumn->setContentsMargins(0, 0, 0, 0);
    centerColumn->setSpacing(0);
    centerColumn->addWidget(BuildTopBar());
    centerColumn->addWidget(host_, 1);
    grid->addWidget(center, 0, 1);
    grid->addWidget(inspector_, 0, 2);
    // Only the centre takes spare width, as the sidebar is fixed at 252 and the inspector at 290.
    // At 1380 the centre gets 838, or 1128 with the inspector hidden.
    grid->setColumnStretch(1, 1);

    // 7. The window content: the grid, then the toasts, then the modal layer on top.
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(mainGrid);
    // Gives the sidebar's and the inspector's scroll areas the contents queued while they were
    // built. It has to come before the first Navigate, which scrolls the sidebar to the active
    // item.
    FillScrolls();
    // Not put in any layout, so PlaceOverlays has to size and position it. The filter below
    // catches the stack's own layout requests, and the signal catches changes in its toasts.
    toasts_ = new ToastStack(this);
    toasts_->setObjectName(QStringLiteral("toastStack"));
    toasts_->installEventFilter(this);
    connect(toasts_, &ToastStack::changed, this, [this] { PlaceOverlays(); });
    // PlaceOverlays tests only toasts_ before it uses both, so nothing that triggers it may run
    // between the making of the stack and of this layer.
    layer_ = new ModalLayer(this);
    gate_ = std::make_unique<AdminGate>(
        *layer_, [this](const QString& message, const QString& kind) { Toast(message, kind); },
        [this] {
            // Set before close(), so whatever handles the closing already sees that this is a
            // restart. The relaunch itself goes through RelaunchElevated, which runs the shutdown
            // steps first.
            Restarting = true;
            close();
        },
        ElevationService{elevation_.isAdmin, [this](std::string_view line) { return RelaunchElevated(line); }});

    // 8. Keys and width.
    qApp->installEventFilter(this);
    // This function and the application-wide event filter both hold the window's address; the
    // destructor takes both back.
    U::SetMainWindowToast([this](const QString& message, const QString& kind) { Toast(message, kind); });

    // The cached snapshot comes before the first page, so that it already
    // shows the machine.
    Snapshot = Diagnostics::LoadCached();

    // With a cache the collection is forced, so one always starts.
    LoadSnapshot(Snapshot.has_value());

    // 9-10.
    Navigate(QStringLiteral("overview"));
    // Runs after the resize above, since the starting state depends on the width as well as on the
    // stored preference.
    ToggleInspector(InspectorAtStart(Json::Bool(::kz::App::Prefs(), "inspector_open", true), width()));
    ApplyWidthRule();
    PlaceOverlays();

    // 12. The background work, the badges and the tray.
    StartBackground();
    RefreshBadges();
    SetupTray();
}

MainWindow::~MainWindow() {
    // The application outlives the window. Left in place, the filter and the toast function could
    // be called while the members are being torn down, or after.
    qApp->removeEventFilter(this);
    U::SetMainWindowToast({});
}

// Returns whether an elevated copy was started; the caller must then set Restarting and close this
// window, since nothing here ends it.
bool MainWindow::RelaunchElevated(std::string_view argumentLine) {
    // The new copy waits only briefly for this one to let go: the restore
    // steps (the overlay's capture stop among them) run before it starts.
    ShutdownSteps.Raise();
    // An unset relaunch function counts as a start that failed.
    const bool started = elevation_.relaunchAsAdmin && elevation_.relaunchAsAdmin(argumentLine);
    // The steps have already run by now, so a refused or failed start has to undo them for this
    // window to go on working.
    if (!started) ResumeAfterShutdown();
    return started;
}

// Groups keeps the pages in display order and Pages finds the same objects by key; with a
// duplicate key the last page wins the lookup, though both stay in the sidebar. This runs before
// the toasts, the modal layer and the gate exist, so a page must not call Toast, RequireAdmin or
// IsElevated while it is being made.
void MainWindow::BuildPages(const Options& options) {
    Groups = options.pages ? options.pages() : TablePages(this);
    for (auto& [group, pages] : Groups)
        for (auto& page : pages) {
            page->W = this;
            Pages[page->Key()] = page;
        }
}

// Stacks the logo, the navigation list and the footer. Only the list scrolls and takes the spare
// height, so the other two stay in view in a low window.
QWidget* MainWindow::BuildSidebar() {
    auto* nav = new QWidget;
    auto* navColumn = new QVBoxLayout(nav);
    navColumn->setContentsMargins(0, 0, 10, 0);
    navColumn->setSpacing(2);
    for (auto& [group, pages] : Groups) {
        // A group without a name adds its items with no heading above them.
        if (!group.isEmpty()) {
            TextBlock* heading = U::T(group.toUpper(), 10, Th::Muted, 600);
            QFont font = heading->font();
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
            heading->setFont(font);
            heading->setContentsMargins(12, 14, 0, 4);
            navColumn->addWidget(heading);
        }
        for (auto& page : pages) navColumn->addWidget(MakeNavItem(*page));
    }
    navColumn->addStretch(1);

    auto* scroll = new QScrollArea;
    // Kept for RevealActiveNavItem, which scrolls this area to the active item.
    navScroll_ = scroll;
    scroll->setObjectName(QStringLiteral("navScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    PutInScroll(scroll, nav);
    scroll->viewport()->setAutoFillBackground(false);

    TextBlock* wordmark = U::T(QStringLiteral("ZORARIVIV"), 10.5, Th::Muted, 400, false, Th::MonoFont());
    QFont markFont = wordmark->font();
    markFont.setLetterSpacing(QFont::AbsoluteSpacing, 5);
    wordmark->setFont(markFont);
    wordmark->setContentsMargins(4, 0, 0, 0);
    QWidget* header = U::Col(2, {Brand::LogoImage(44), wordmark});
    header->layout()->setContentsMargins(2, 0, 0, 14);

    // The click handler keeps the bare pointer to the key, so the key must live as long as the
    // button. The string literals passed below do; the text of a temporary string would not.
    auto social = [](const char* icon, const char* urlKey, const char* tipKey) {
        return new Btn(
            {}, [urlKey] { OpenCommunity(urlKey); }, BtnKind::Ghost, QString::fromLatin1(icon), QStringLiteral("sm"),
            CommunityTip(tipKey));
    };
    QWidget* socials =
        U::Row(2, {social("discord", "discord", "discord_tip"), social("instagram", "instagram", "instagram_tip"),
                   social("tiktok", "tiktok", "tiktok_tip"), social("external-link", "web", "web_tip")});
    TextBlock* version = U::T(QStringLiteral("Versión ") + QString::fromUtf8(AppVersion), 10.5, Th::Muted);
    version->setAlignment(Qt::AlignHCenter);
    version->setObjectName(QStringLiteral("sidebarVersion"));
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* footerColumn = new QVBoxLayout(footer);
    // A gap, so the last item scrolled to the end never sits against the icons.
    footerColumn->setContentsMargins(0, 8, 0, 0);
    footerColumn->setSpacing(4);
    footerColumn->addWidget(socials, 0, Qt::AlignHCenter);
    footerColumn->addWidget(version);

    auto* dock = new QWidget;
    auto* dockColumn = new QVBoxLayout(dock);
    dockColumn->setContentsMargins(12, 22, 12, 10);
    dockColumn->setSpacing(0);
    dockColumn->addWidget(header);
    dockColumn->addWidget(scroll, 1);
    dockColumn->addWidget(footer);

    auto* sidebar = new Border(dock);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(252);
    sidebar->SetFill(Th::WithAlpha(Th::Surface, .72));
    // The one-pixel line on its right.
    auto* line = new QWidget(sidebar);
    // Placed by hand at x = 251, the last pixel of the fixed 252, and far taller than any window.
    // The sidebar clips the excess, so no resize has to adjust it, and mouse events pass through
    // to what lies below.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, Th::Line);
    line->setPalette(linePalette);
    line->setGeometry(251, 0, 1, 10000);
    return sidebar;
}

// Only queues the pair: the scroll area stays empty until FillScrolls runs. A call made after the
// constructor's fill needs another one.
void MainWindow::PutInScroll(QScrollArea* scroll, QWidget* content) {
    pendingScrolls_.emplace_back(scroll, content);
}

void MainWindow::FillScrolls() {
    for (const auto& [scroll, content] : pendingScrolls_) {
        // setWidget switches the content's background fill on, so the fill has to be switched off
        // after this call; in the other order the backdrop would be hidden.
        scroll->setWidget(content);
        content->setAutoFillBackground(false);  // the backdrop shows through
    }
    pendingScrolls_.clear();
}

// The tip falls back to the title for a page without a subtitle. The item is remembered by page
// key so that PaintNav can find the one to light.
NavItem* MainWindow::MakeNavItem(Page& page) {
    const QString tip = page.Subtitle().isEmpty() ? page.Title() : page.Subtitle();
    auto* item =
        new NavItem(page.Key(), page.Title(), page.IconName(), tip, [this](const QString& key) { Navigate(key); });
    NavItems[page.Key()] = item;
    return item;
}

void MainWindow::PaintNav() {
    for (auto& [key, item] : NavItems) item->SetActive(Current && Current->Key() == key);
    RevealActiveNavItem();
}

// Does nothing before the first navigation, or when the current page has no sidebar item.
void MainWindow::RevealActiveNavItem() {
    if (!navScroll_ || !Current) return;
    const auto found = NavItems.find(Current->Key());
    if (found == NavItems.end()) return;
    // After the layout has placed the items (a new size moves them).
    QPointer<NavItem> item = found->second;
    // The scrolling waits for a later turn of the event loop, by which time either widget may be
    // gone; the guarded pointers then read as null. When it runs, it keeps 8 px free above and
    // below the item.
    QPointer<QScrollArea> scroll = navScroll_;
    QTimer::singleShot(0, navScroll_, [item, scroll] {
        if (item && scroll) scroll->ensureWidgetVisible(item, 0, 8);
    });
}

// Holds just an icon, a prompt and a key hint, with no input field; the box around it opens the
// palette when clicked.
QWidget* MainWindow::SearchContent() {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Icon(QStringLiteral("search"), 14, QBrush(Th::Muted)), 0, Qt::AlignVCenter);
    row->addWidget(U::T(QStringLiteral("Buscar o ejecutar…"), 12.5, Th::Muted, 400), 1, Qt::AlignVCenter);
    row->addWidget(U::Mono(QStringLiteral("Ctrl K"), 11, Th::Muted), 0, Qt::AlignVCenter);
    return content;
}

QWidget* MainWindow::BuildTopBar() {
    auto* search = new Border(SearchContent());
    search->setObjectName(QStringLiteral("searchBox"));
    search->setFixedSize(210, 32);
    search->SetRadius(8);
    search->SetFill(Th::Surface2);
    search->SetStroke(Th::LineStrong, 1);
    search->SetPadding(QMargins(10, 0, 10, 0));
    new ReleaseFilter(search, [this] { OpenPalette(); });
    search_ = search;

    // One line, never wrapped: a long page title is elided instead.
    auto* crumbs = new QWidget;
    auto* crumbLine = new QHBoxLayout(crumbs);
    crumbLine->setContentsMargins(0, 0, 0, 0);
    crumbLine->setSpacing(8);
    crumbLine->addWidget(U::T(QStringLiteral("KORVANE"), 13, Th::Muted, 500));
    crumbLine->addWidget(U::T(QStringLiteral("/"), 13, Th::Muted, 400));
    crumbLine->addWidget(crumb_, 1);

    // Asks elevation_ directly, because IsElevated goes through gate_, which is made only after
    // the top bar. An unset function counts as a standard user. One reading is enough, as a
    // Windows process does not gain administrator rights while it runs.
    const bool admin = elevation_.isAdmin && elevation_.isAdmin();
    if (admin) {
        elevationBadge_ = U::Badge(QStringLiteral("Administrador"), Th::Good, QStringLiteral("shield-check"));
        elevationBadge_->setToolTip(
            PlainToolTip(QStringLiteral("KORVANE tiene permisos de administrador en esta sesión.")));
    } else {
        elevationBadge_ = U::Badge(QStringLiteral("Usuario estándar"), Th::Text2, QStringLiteral("shield"));
        elevationBadge_->setToolTip(PlainToolTip(
            QStringLiteral("Las acciones que cambian el sistema piden permisos solo cuando hacen falta.")));
        // Only the standard user's badge reacts to a click; the restart it asks for goes through
        // the gate.
        new ReleaseFilter(elevationBadge_, [this] { RequireAdmin(QStringLiteral("Reiniciar como administrador")); });
    }
    elevationBadge_->setObjectName(QStringLiteral("elevationBadge"));

    auto* help = new Btn(
        {}, [] { OpenCommunity("discord"); }, BtnKind::Ghost, QStringLiteral("info"), QStringLiteral("sm"),
        QStringLiteral("Ayuda: abre un ticket en el Discord de KORVANE"));
    auto* inspectorButton = new Btn(
        {}, [this] { ToggleInspector(); }, BtnKind::Ghost, QStringLiteral("panel-right"), QStringLiteral("sm"),
        QStringLiteral("Mostrar u ocultar el inspector (Ctrl+I)"));
    inspectorButton->setObjectName(QStringLiteral("inspectorButton"));

    // The badges and the two buttons must already exist here. This row becomes their place in the
    // window.
    QWidget* right =
        U::Row(6, {updateBadge_, modeBadge_, elevationBadge_, turbo_, overlay_, help, search, inspectorButton});
    // The breadcrumb sits on the buttons' centre line.
    auto* crumbColumn = new QWidget;
    auto* crumbLayout = new QVBoxLayout(crumbColumn);
    crumbLayout->setContentsMargins(0, 0, 0, 0);
    crumbLayout->addWidget(crumbs, 0, Qt::AlignVCenter);
    crumbColumn->setMinimumHeight(right->sizeHint().height());
    auto* bar = new Border(U::Spread(crumbColumn, right));
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setMinimumHeight(56);
    bar->SetPadding(QMargins(28, 10, 14, 10));
    bar->SetFill(Th::WithAlpha(Th::Bg, .55));
    // Gets no geometry here, as the bar's width changes with the window. The event filter lays it
    // along the bottom edge at each resize and finds the bar and the line by their object names,
    // so renaming either means changing it there too.
    auto* line = new QWidget(bar);
    line->setObjectName(QStringLiteral("topBarLine"));
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, Th::Line);
    line->setPalette(linePalette);
    bar->installEventFilter(this);
    return bar;
}

// Builds the column with dashes in place of values and keeps pointers to the charts and texts, so
// that later samples change them without rebuilding anything.
QWidget* MainWindow::BuildInspector() {
    auto chart = [](std::optional<QColor> color) {
        auto* c = new LiveChart(60, 54);
        // Without a colour the chart keeps its own default, as the processor's does.
        if (color) c->Color = *color;
        return c;
    };
    CpuChart = chart(std::nullopt);
    MemoryChart = chart(Th::Good);
    GpuChart = chart(Th::Warn);
    DiskNetText = U::Mono(QStringLiteral("—"), 11.5, Th::Text2);
    DiskNetText->setWordWrap(true);
    TempText = U::Mono(QStringLiteral("—"), 11.5, Th::Text2);
    PingText = U::Mono(QStringLiteral("—"), 11.5, Th::Text2);
    ModeText = U::T(QStringLiteral("—"), 12.5, Th::Text, 600);

    auto statBlock = [](const QString& label, const QString& icon, LiveChart* c, TextBlock** value) {
        QWidget* stat = U::Stat(label, QStringLiteral("—"), icon, value);
        // U::Stat hands the value's label back through the pointer, which here is the address of a
        // member such as CpuText. The larger font can therefore be set only after that call.
        if (*value) (*value)->setFont(Th::Font(Th::Display, 22, QFont::Bold));
        return U::Col(6, {stat, c});
    };
    const QString pingTarget = QString::fromStdString(Settings::Text("network", "ping_target"));
    QWidget* column =
        U::Col(16, {U::Eyebrow(QStringLiteral("Estado en vivo"), Th::Accent),
                    statBlock(QStringLiteral("Procesador"), QStringLiteral("cpu"), CpuChart, &CpuText),
                    statBlock(QStringLiteral("Memoria"), QStringLiteral("memory-stick"), MemoryChart, &MemoryText),
                    statBlock(QStringLiteral("Gráficos"), QStringLiteral("monitor"), GpuChart, &GpuText), U::Divider(),
                    U::Eyebrow(QStringLiteral("Disco y red")), DiskNetText, U::Eyebrow(QStringLiteral("Temperatura")),
                    TempText, U::Eyebrow(QStringLiteral("Ping (") + pingTarget + QStringLiteral(")")), PingText,
                    U::Divider(), U::Eyebrow(QStringLiteral("Modo activo")), ModeText});
    // The cast is unchecked, so U::Col must go on using a vertical box layout. The stretch keeps
    // the blocks at the top when the panel is taller than they are.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("inspectorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    PutInScroll(scroll, column);
    scroll->viewport()->setAutoFillBackground(false);

    auto* inspector = new Border(scroll);
    inspector->setObjectName(QStringLiteral("inspector"));
    inspector->setFixedWidth(290);
    inspector->SetFill(Th::WithAlpha(Th::Surface, .72));
    inspector->SetPadding(QMargins(20, 18, 20, 18));
    auto* line = new QWidget(inspector);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, Th::Line);
    line->setPalette(linePalette);
    line->setGeometry(0, 0, 1, 10000);
    return inspector;
}

// Without a value the panel flips; with one it takes that state. Either way the result is stored
// as the preference the next start reads.
void MainWindow::ToggleInspector(std::optional<bool> show) {
    InspectorOpen = show.value_or(!InspectorOpen);
    inspector_->setVisible(InspectorOpen);
    ::kz::App::SetPref("inspector_open", InspectorOpen);
}

void MainWindow::ShowInHost(QWidget* view) {
    // A view is added to the stack on its first showing and kept there, so coming back to a page
    // only switches to it.
    if (hostStack_->indexOf(view) < 0) hostStack_->addWidget(view);
    hostStack_->setCurrentWidget(view);
    if (Th::ReduceMotion) return;
    // One 200 ms fade of the page; the effect goes once it has run, so that
    // scrolling later is not drawn through it.
    auto* effect = new QGraphicsOpacityEffect(host_);
    effect->setOpacity(0);
    // Installing an effect deletes the one before it, and its animation with it, since the
    // animation is the effect's child. Quick page changes therefore never leave two fades running.
    host_->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, host_, [this, effect] {
        // Clears the effect only if it is still this fade's own, so a newer one is left alone.
        if (host_->graphicsEffect() == effect) host_->setGraphicsEffect(nullptr);
    });
    fade->start();
}

// An unknown key changes nothing. The page being left is told first, then Current moves, and the
// new view is in place before its OnShow runs. Choosing the current page again skips OnHide but
// still calls View and OnShow.
void MainWindow::Navigate(const QString& key) {
    const auto found = Pages.find(key);
    if (found == Pages.end()) return;
    Page* page = found->second.get();
    if (Current && Current != page) Current->OnHide();
    Current = page;
    // The last failure's label goes first, so that a later non-null hostError_ means this very
    // build failed. The page's View is asked again on each visit, so a page that failed once gets
    // another try.
    if (hostError_) {
        hostStack_->removeWidget(hostError_);
        hostError_->deleteLater();
        hostError_ = nullptr;
    }
    QWidget* view = nullptr;
    try {
        view = page->View();
    } catch (const std::exception& e) {
        Log::Write("Error al construir " + key.toStdString() + ": " + ErrorTypeName(e) + ": " + e.what());
        hostError_ = U::P(BuildErrorText(QString::fromUtf8(e.what())), 13);
    } catch (...) {
        Log::Write("Error al construir " + key.toStdString() + ": Error desconocido.");
        hostError_ = U::P(BuildErrorText(QStringLiteral("Error desconocido.")), 13);
    }
    if (hostError_) {
        hostError_->setObjectName(QStringLiteral("pageError"));
        // These casts are unchecked too and rely on U::P returning a QLabel.
        static_cast<QLabel*>(hostError_.data())->setContentsMargins(32, 26, 32, 0);
        static_cast<QLabel*>(hostError_.data())->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view = hostError_;
    }
    ShowInHost(view);
    crumb_->setText(page->Title());
    PaintNav();
    // A failure here is only logged: the view is already showing and stays. This also runs when
    // View failed and the error text stands in its place.
    try {
        page->OnShow();
    } catch (const std::exception& e) {
        Log::Write("Error en " + key.toStdString() + ": " + e.what());
    } catch (...) {
        Log::Write("Error en " + key.toStdString() + ": Error desconocido.");
    }
    UpdatePresence();
}

// Raises the window's opacity one step about every 16 ms until it reaches 1. The timer is made
// once, and starting it while it runs only restarts its interval, so a second call does not double
// the speed.
void MainWindow::FadeIn() {
    if (!fade_) {
        fade_ = new QTimer(this);
        fade_->setInterval(16);
        connect(fade_, &QTimer::timeout, this, [this] {
            const double next = NextFadeOpacity(windowOpacity(), Th::ReduceMotion);
            setWindowOpacity(next);
            if (next >= 1) fade_->stop();
        });
    }
    fade_->start();
}

// Draws the hidden window once into pictures that are thrown away, so the work of a first painting
// is done before the window appears. Polishing and layout normally wait for the show, so they are
// forced here; otherwise the strips would be drawn with unsettled sizes.
void MainWindow::PrepareFirstFrame() {
    if (isVisible()) return;
    ensurePolished();
    if (layout()) layout()->activate();
    DrawAheadFrom(0);
}

void MainWindow::DrawAheadFrom(int top) {
    // A strip per turn of the event loop keeps the splash at its pace and the
    // scratch picture small.
    constexpr int kStrip = 96;
    // Ends when the window appears, as real painting takes over then, or when the bottom is
    // reached. A height of 880 takes ten strips, the last starting at 864 with 16 rows.
    if (isVisible() || top >= height()) return;
    if (host_->graphicsEffect()) {
        // The page is fading in: drawn now, the fade would keep a picture of
        // it. The fade is short; look again at the next frame.
        QTimer::singleShot(16, this, [this, top] { DrawAheadFrom(top); });
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const int rows = std::min(kStrip, height() - top);
    // Sized in device pixels: at a ratio of 1.5 a strip of 1380 x 96 needs 2070 x 144. Setting the
    // ratio on the picture lets the drawing keep using logical units.
    QImage scratch((QSizeF(width(), rows) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    // The region's top left corner lands at the target offset, so each strip is drawn from the top
    // of its own small picture.
    render(&scratch, QPoint(), QRegion(0, top, width(), rows));
    QTimer::singleShot(0, this, [this, top] { DrawAheadFrom(top + kStrip); });
}

// An overlay that was never made counts as hidden, so the first toggle shows it.
void MainWindow::ToggleOverlay() {
    ShowOverlay(!Overlay || !Overlay->isVisible());
}

// Gives the overlay functions to call instead of the window itself. Those that read the window
// hold a guarded pointer and answer with an empty result once it is gone; the last three are
// handed over straight from the services.
OverlayHost MainWindow::OverlayServices() {
    QPointer<MainWindow> self(this);
    OverlayHost host;
    host.lastSample = [self] { return self ? self->LastSample : nullptr; };
    host.pingAvg = [self] { return self ? self->PingAvg : std::nullopt; };
    host.toast = [self](const QString& message, const QString& kind) {
        if (self) self->Toast(message, kind);
    };
    host.detectedGames = [self] {
        std::vector<std::string> exes;
        if (self && self->Watcher.detected)
            for (const DetectedGame& game : self->Watcher.detected()) exes.push_back(game.Exe);
        return exes;
    };
    host.isAdmin = [self] { return self && self->IsElevated(); };
    host.frameTool = services_.frameTool;
    host.startCapture = services_.startFrameCapture;
    host.foregroundApp = services_.foregroundApp;
    return host;
}

// The overlay is made on the first showing and kept when stopped, so later ones reuse it. It
// starts even without administrator rights; the toast then merely offers the restart. Hiding one
// that was never made only refreshes the badges.
void MainWindow::ShowOverlay(bool show) {
    if (show) {
        if (!Overlay) Overlay = std::make_unique<OverlayWindow>(OverlayServices());
        Overlay->Start();
        if (!IsElevated()) {
            QPointer<MainWindow> self(this);
            Toast(OverlayNotElevatedText(), QStringLiteral("warn"),
                  ToastAction{QStringLiteral("Reiniciar como administrador"), [self] {
                                  if (self) self->RelaunchForOverlay();
                              }});
        }
    } else if (Overlay) {
        Overlay->Stop();
    }
    RefreshBadges();
}

// The argument goes to the new copy. If the start fails, RelaunchElevated has already resumed what
// it stopped, so the window stays open and only the toast is left to do.
void MainWindow::RelaunchForOverlay() {
    if (RelaunchElevated("--overlay")) {
        Restarting = true;
        close();
        return;
    }
    Toast(QStringLiteral("Windows canceló el permiso de administrador."), QStringLiteral("warn"));
}

void MainWindow::Toast(const QString& message, const QString& kind, std::optional<ToastAction> action) {
    toasts_->Toast(message, kind, std::move(action));
    // A new toast changes the stack's height, so its place at the bottom edge has to be worked out
    // again.
    PlaceOverlays();
}

void MainWindow::RequireAdmin(const QString& what, std::function<void()> action) {
    gate_->RequireAdmin(what, std::move(action));
}

bool MainWindow::IsElevated() const {
    return gate_->IsElevated();
}

void MainWindow::CloseLayer() {
    layer_->CloseLayer();
}

bool MainWindow::OnKey(int key, Qt::KeyboardModifiers modifiers) {
    // The mapping also depends on whether the modal layer is open. isHidden reports the layer's
    // own state, even while the window itself is not on screen.
    const KeyResult result = MapKey(key, modifiers, !layer_->isHidden());
    switch (result.action) {
        case KeyAction::None:
            break;
        case KeyAction::Palette:
            OpenPalette();
            break;
        case KeyAction::ToggleInspector:
            ToggleInspector();
            break;
        case KeyAction::ToggleOverlay:
            ToggleOverlay();
            break;
        case KeyAction::CloseLayer:
            CloseLayer();
            break;
        case KeyAction::Navigate:
            Navigate(result.page);
            break;
    }
    // Kept apart from the action, so the mapping alone decides whether the key is swallowed.
    return result.handled;
}

// Serves the whole application as well as the toasts and the top bar. Keys are taken only from
// widgets whose window is this one, so typing in another window of the program triggers no
// shortcut. The widget test must come before the cast, as objects that are not widgets also
// receive key events.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        // Seen once per widget on the way up; only a handled key stops it,
        // so an unhandled one reaching the parent maps to nothing again.
        auto* key = static_cast<QKeyEvent*>(event);
        if (OnKey(key->key(), key->modifiers())) {
            key->accept();
            return true;
        }
        return false;
    }
    if (watched == toasts_ && event->type() == QEvent::LayoutRequest) PlaceOverlays();
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("topBar")) {
        auto* bar = static_cast<QWidget*>(watched);
        if (auto* line = bar->findChild<QWidget*>(QStringLiteral("topBarLine"), Qt::FindDirectChildrenOnly))
            line->setGeometry(0, bar->height() - 1, bar->width(), 1);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::ApplyWidthRule() {
    // The turbo label depends on the width and on whether turbo is running; an unset function
    // counts as not running.
    const TopBarLabels labels = LabelsForWidth(width(), services_.turboActive ? services_.turboActive() : false);
    turbo_->Text(labels.turbo);
    overlay_->Text(labels.overlay);
}

void MainWindow::PlaceOverlays() {
    if (!toasts_) return;
    const int w = ShellRules::kToastStackWidth;
    // Wrapped messages make the height depend on the width, so it is asked for the fixed width
    // where the stack supports that.
    const int wanted = toasts_->hasHeightForWidth() ? toasts_->heightForWidth(w) : toasts_->sizeHint().height();
    // Leaves 20 px below the stack. In a window 880 high a wanted 150 puts its top at 710, while a
    // wanted 900 is cut to 860 and starts at 0. The lower bound keeps the height from going
    // negative in a very low window.
    const int h = std::min(wanted, std::max(0, height() - 20));
    toasts_->setGeometry(width() - 20 - w, height() - 20 - h, w, h);
    // Hidden when empty, so that it does not cover the corner and take the clicks meant for the
    // page.
    toasts_->setVisible(toasts_->Count() > 0);
    toasts_->raise();
    // Raised last, so an open layer covers the toasts as well as the page.
    layer_->raise();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before the buttons exist; PlaceOverlays makes its own test for the
    // toasts. The sidebar is scrolled again because a lower window can push the active item out of
    // view.
    if (turbo_) ApplyWidthRule();
    PlaceOverlays();
    RevealActiveNavItem();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done once, at the first show: winId() would force the native window into being if it were
    // asked for earlier.
    if (!darkened_) {
        darkened_ = true;
        Dwm::Dark(static_cast<Win32::Hwnd>(winId()), Th::Light);
    }
}

}  // namespace kz::ui
