/*
 * Tests the rules that pick a combo entry and lay out wrapping rows, the widget helpers built on
 * them, and the runner that moves work off the interface thread. The widget tests build real Qt
 * objects and read back their fonts, heights and positions, while the layout rules are also
 * checked as plain numbers. In the runner tests a work runs on another thread, and its result or
 * error comes back through a callback on the interface thread or through a future. Those callbacks
 * write into locals of the test, so a test has to wait for them before it checks the outcome.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/base/error_types.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "ui/shell_rules.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

using testing::ThemeTest;

// A duplicate key resolves to its first position, so "b" in a, b, b gives 1. An unknown or empty
// selection falls back to index 0, and -1 appears just when there are no keys to select.
TEST(ShellRules, ComboSelectsTheFirstMatchingKeyElseTheFirstElseNone) {
    struct Case {
        std::vector<QString> keys;
        QString selected;
        int expected;
    } cases[] = {
        {{"a", "b", "c"}, "b", 1},
        {{"a", "b", "b"}, "b", 1},
        {{"a", "b"}, "zz", 0},
        {{"a", "b"}, "", 0},
        {{"a", "B"}, "b", 0},  // exact, case-sensitive
        {{}, "a", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellRules::ComboSelectedIndex(c.keys, c.selected), c.expected) << c.selected.toStdString();
}

// Colour and icon are looked up separately: "done" and "Alto" have a status colour but keep the
// plain "info" icon. Matching is on the whole word and its exact case, so "Warn", "medio" and
// "importante" fall back to Text2 and "info".
TEST_F(ThemeTest, StatusWordsGiveTheirColourAndIcon) {
    struct Case {
        const char* word;
        QColor color;
        const char* icon;
    } cases[] = {
        {"ok", Th::Good, "circle-check"},  {"good", Th::Good, "circle-check"},
        {"done", Th::Good, "info"},        {"warn", Th::Warn, "triangle-alert"},
        {"Medio", Th::Warn, "info"},       {"Avanzado", Th::Warn, "info"},
        {"bad", Th::Bad, "circle-x"},      {"error", Th::Bad, "circle-x"},
        {"Alto", Th::Bad, "info"},         {"Riesgoso", Th::Bad, "info"},
        {"info", Th::Info, "info"},        {"Warn", Th::Text2, "info"},
        {"medio", Th::Text2, "info"},      {"", Th::Text2, "info"},
        {"importante", Th::Text2, "info"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U::StatusColor(QString::fromUtf8(c.word)), c.color) << c.word;
        EXPECT_EQ(U::StatusIcon(QString::fromUtf8(c.word)), QString::fromUtf8(c.icon)) << c.word;
    }
}

// Sizes are kept to one decimal after scaling. 12.5 at 1.1 is 13.75, a tie that goes to the even
// tenth, 13.8; 10.5 at 1.25 is 13.125, which is below the half and gives 13.1.
TEST_F(ThemeTest, TextSizesAreScaledAndRoundedHalfToEven) {
    struct Case {
        double scale;
        std::function<TextBlock*()> make;
        double px;
        const char* what;
    } cases[] = {
        {1.0, [] { return U::P("x", 12.5); }, 12.5, "P 12.5 at 1"},
        {1.1, [] { return U::P("x", 12.5); }, 13.8, "P 12.5 at 1.1 (13.75)"},
        {1.1, [] { return U::Eyebrow("x"); }, 11.6, "Eyebrow at 1.1 (11.55 just above half)"},
        {1.22, [] { return U::H1("x"); }, 31.7, "H1 at 1.22"},
        {1.22, [] { return U::H3("x"); }, 17.1, "H3 at 1.22"},
        {1.25, [] { return U::T("x", 10.5); }, 13.1, "10.5 at 1.25 (13.125)"},
    };
    for (const auto& c : cases) {
        // The scale is shared state and must be set before the block is made. That is why the
        // table holds factories: blocks built inside the table would all be made under the scale
        // in force before the loop.
        Th::TextScale = c.scale;
        std::unique_ptr<TextBlock> t(c.make());
        EXPECT_DOUBLE_EQ(t->Px(), c.px) << c.what;
    }
}

TEST_F(ThemeTest, TextHelpersTakeTheirDefaultsAndShowPlainText) {
    // The markup has to come back as literal characters, so text that happens to contain tags is
    // displayed and not interpreted.
    std::unique_ptr<TextBlock> p(U::P("<b>uno</b>"));
    EXPECT_EQ(p->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->text(), "<b>uno</b>");
    EXPECT_EQ(p->Color(), Th::Text2);
    EXPECT_TRUE(p->wordWrap());
    std::unique_ptr<TextBlock> h2(U::H2("Título"));
    EXPECT_EQ(h2->Family(), Th::Display);
    EXPECT_EQ(h2->Weight(), 600);
    EXPECT_FALSE(h2->wordWrap());
    std::unique_ptr<TextBlock> brow(U::Eyebrow("estado ñandú"));
    // Upper-casing has to cover accented letters too, ñ to Ñ and ú to Ú.
    EXPECT_EQ(brow->text(), "ESTADO ÑANDÚ");
    EXPECT_EQ(brow->Color(), Th::Muted);
    // 1.6 is 102.4 sixty-fourths, so the stored value can only be near it; 102/64 is 1.59375, well
    // inside the tolerance of one sixty-fourth.
    EXPECT_NEAR(brow->font().letterSpacing(), 1.6, 1.0 / 64) << "Qt keeps it in 64ths";
    std::unique_ptr<TextBlock> mono(U::Mono("1.2.3", 12, Th::Good));
    EXPECT_EQ(mono->Family(), Th::MonoFont());
    EXPECT_EQ(mono->Color(), Th::Good);
}

TEST_F(ThemeTest, LongSingleLineTextIsCutWithAnEllipsis) {
    std::unique_ptr<TextBlock> t(U::T(QString(80, QChar('m')), 13));
    t->resize(120, 24);
    // Elided() is read after a render at every step here, so the answer belongs to the current
    // text, font and width.
    testing::Render(*t);
    EXPECT_TRUE(t->Elided());
    t->setText("m");
    testing::Render(*t);
    EXPECT_FALSE(t->Elided());
    // The same text in a larger font no longer fits.
    t->setText(QString(8, QChar('m')));
    testing::Render(*t);
    EXPECT_FALSE(t->Elided());
    // Only the font changes from here on. Eight letters at 40 pixels overflow the 120 wide block
    // once they average more than 15 pixels each, so an answer kept from the smaller font would be
    // wrong.
    QFont larger = t->font();
    larger.setPixelSize(40);
    t->setFont(larger);
    testing::Render(*t);
    EXPECT_TRUE(t->Elided());
}

// A wrapping text keeps its heights per width, and every change that moves
// its lines gives new ones: each answer matches a plain label set the same way.
TEST_F(ThemeTest, WrappingTextHeightsFollowWhatChangesTheLines) {
    const QString shortText = QStringLiteral("Una línea");
    const QString longText = QString(QStringLiteral("Un texto largo que ocupa varias líneas. ")).repeated(5);
    std::unique_ptr<TextBlock> t(U::T(shortText, 13, Th::Text, 400, true));
    QLabel plain;
    plain.setWordWrap(true);
    plain.setFont(t->font());
    plain.setText(shortText);
    auto same = [&](const char* step) {
        // 120 is asked again after 300, so a height remembered for one width must not leak into
        // another. Since the widths repeat in every step, a height kept from before the last
        // change would show up as a mismatch with the plain label.
        for (const int width : {120, 300, 120})
            EXPECT_EQ(t->heightForWidth(width), plain.heightForWidth(width)) << step;
    };
    same("at first");
    t->setText(longText);
    plain.setText(longText);
    same("longer text");
    QFont bigger = t->font();
    bigger.setPixelSize(22);
    t->setFont(bigger);
    plain.setFont(bigger);
    same("bigger font");
    t->setContentsMargins(10, 10, 10, 10);
    plain.setContentsMargins(10, 10, 10, 10);
    same("margins");
    t->setMargin(6);
    plain.setMargin(6);
    same("label margin");
    // Guards the comparisons above: the text really wraps differently at the two widths, so the
    // heights were not equal merely because nothing depended on the width.
    EXPECT_GT(t->heightForWidth(120), t->heightForWidth(300));
}

TEST_F(ThemeTest, ComboSelectsByKeyAndReportsTheUsersChoice) {
    std::vector<QString> seen;
    // The selected key "zz" is not in the list, so the first entry is chosen. The callback must
    // stay silent during that initial selection, or opening a page would look like an edit.
    std::unique_ptr<QComboBox> combo(U::Combo(
        {{"es", "Español"}, {"en", "Inglés"}}, "zz", [&](const QString& key) { seen.push_back(key); }, 180));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(U::ComboKey(combo.get()), "es");
    EXPECT_EQ(combo->width(), 180);
    EXPECT_TRUE(seen.empty()) << "building it is not a change";
    // A change of index made in code reports the key as well, not the label, and does so once.
    combo->setCurrentIndex(1);
    EXPECT_EQ(seen, std::vector<QString>{"en"});
    EXPECT_EQ(U::ComboKey(combo.get()), "en");

    std::unique_ptr<QComboBox> empty(U::Combo({}, "es"));
    EXPECT_EQ(empty->currentIndex(), -1);
    EXPECT_EQ(U::ComboKey(empty.get()), "");
    // An item added directly has a label but no key from Combo, so the lookup yields an empty
    // string and not "x".
    QComboBox foreign;
    foreign.addItem("x");
    EXPECT_EQ(U::ComboKey(&foreign), "") << "not made by Combo";
    EXPECT_EQ(U::ComboKey(nullptr), "");
}

TEST(ShellRules, WrapRowFlowsOntoLinesAndAlignsOnEachLine) {
    using ShellRules::WrapItem;
    // Three 40-wide children in 100: two on the first line, one on the second.
    std::vector<WrapItem> items{{40, 10}, {40, 20}, {40, 10}};
    // -1 puts the item at the top of its line; the other two keep the default, which centres them.
    items[2].valign = -1;
    // 40 + 8 + 40 = 88 fits in 100, but a third child would need 136, so it wraps. The first line
    // is 20 high, which puts the 10-high first child at y 5. The second line starts at 20 + 6 = 26
    // and ends at 36, and the width is that of the widest line, 88.
    auto r = ShellRules::WrapLayout(items, 100, 8, 6, {});
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.items[0].x, 0);
    EXPECT_EQ(r.items[0].y, 5) << "centred on a 20-high line";
    EXPECT_EQ(r.items[1].x, 48);
    EXPECT_EQ(r.items[2].x, 0);
    EXPECT_EQ(r.items[2].y, 26) << "next line 6 below, at its top";
    EXPECT_EQ(r.height, 36);
    EXPECT_EQ(r.width, 88);

    // A wrapping child narrows onto the rest of its line.
    std::vector<WrapItem> text{{10, 10}, {300, 10, 50, true}};
    // The second child prefers 300 but gets what is left of the line, 200 - 10 - 8 = 182. The
    // callback gives the height for that final width, 30 and not 10, and the line grows to match.
    r = ShellRules::WrapLayout(text, 200, 8, 6, [](int, double w) { return w < 300 ? 30.0 : 10.0; });
    EXPECT_EQ(r.items[1].x, 18);
    EXPECT_EQ(r.items[1].width, 182);
    EXPECT_EQ(r.items[1].height, 30);
    EXPECT_EQ(r.height, 30);
}

TEST_F(ThemeTest, RowAndColumnSkipAbsentChildrenAndRowWraps) {
    auto* a = new QWidget;
    a->setFixedSize(40, 10);
    auto* b = new QWidget;
    b->setFixedSize(40, 30);
    auto* c = new QWidget;
    c->setFixedSize(40, 10);
    U::VAlign(c, Qt::AlignBottom);
    // At width 100, a and b take 88 and c wraps. The first line is 30 high, so a sits at (30 - 10)
    // / 2 = 10, c starts at 30 + 6 = 36, and the row ends at 46. Counting the null child would add
    // a gap and push b beyond 48.
    std::unique_ptr<QWidget> row(U::Row(8, {a, nullptr, b, c}));
    EXPECT_EQ(row->layout()->count(), 3);
    row->resize(100, row->layout()->heightForWidth(100));
    row->layout()->activate();
    // The static cast is unchecked and holds only while U::Row installs a WrapRow as its layout.
    EXPECT_EQ(static_cast<WrapRow*>(row->layout())->Lines(), 2);
    EXPECT_EQ(a->y(), 10) << "centred by default";
    EXPECT_EQ(b->x(), 48) << "no gap for the absent child";
    EXPECT_EQ(c->y(), 36) << "second line 6 below the first";
    EXPECT_EQ(row->height(), 46);

    std::unique_ptr<QWidget> col(U::Col(5, {nullptr, new QWidget, nullptr}));
    EXPECT_EQ(col->layout()->count(), 1);
    EXPECT_EQ(col->layout()->spacing(), 5);
}

// ---- The runner ----

std::string LogTail(std::size_t from) {
    const std::string log = test::ReadBytes(Paths::LogFile());
    // The size check also keeps substr from throwing when the log is now shorter than the given
    // offset.
    return log.size() > from ? log.substr(from) : std::string();
}

// Records what the runner shows to the user instead of showing it. The error box hook is set for
// every test, while the toast hook is left out unless a test calls WithMainWindow, which is how a
// test chooses between running before and after the main window exists.
class RunnerTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The log may already hold lines from earlier tests; remembering its size in bytes lets
        // LogTail return only what this test added.
        logStart_ = test::ReadBytes(Paths::LogFile()).size();
        U::SetStartupErrorBox([this](const QString& caption, const QString& text) {
            boxes_.push_back({caption, text});
        });
    }
    // Both hooks capture this fixture, so they are cleared before it is destroyed; otherwise a
    // later error would call into a dead object.
    void TearDown() override {
        U::SetMainWindowToast({});
        U::SetStartupErrorBox({});
        ThemeTest::TearDown();
    }
    void WithMainWindow() {
        U::SetMainWindowToast([this](const QString& m, const QString& k) { toasts_.push_back({m, k}); });
    }
    std::size_t logStart_ = 0;
    std::vector<std::pair<QString, QString>> boxes_;
    std::vector<std::pair<QString, QString>> toasts_;
};

TEST_F(RunnerTest, DoneGetsTheResultOnTheInterfaceThread) {
    std::optional<std::pair<int, std::string>> got;
    QThread* doneThread = nullptr;
    QThread* workThread = nullptr;
    U::Run(
        [&] {
            // Written on the worker and read by the test only after got is set, which happens
            // after the work has returned, so it needs no lock.
            workThread = QThread::currentThread();
            return std::make_pair(42, std::string("cuarenta y dos"));
        },
        [&](std::pair<int, std::string> r) {
            doneThread = QThread::currentThread();
            got = r;
        });
    ASSERT_TRUE(testing::WaitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->first, 42);
    EXPECT_EQ(doneThread, QCoreApplication::instance()->thread());
    EXPECT_NE(workThread, doneThread);

    bool voidDone = false;
    U::Run([] {}, [&] { voidDone = true; });
    ASSERT_TRUE(testing::WaitUntil([&] { return voidDone; }));
    bool movedDone = false;
    // unique_ptr cannot be copied, so this compiles and passes only if the runner moves the result
    // all the way to the callback.
    U::Run([] { return std::make_unique<int>(7); }, [&](std::unique_ptr<int> p) { movedDone = p && *p == 7; });
    ASSERT_TRUE(testing::WaitUntil([&] { return movedDone; }));
}

TEST_F(RunnerTest, AheadGivesTheResultOrTheErrorOfAWorkOnThePool) {
    QThread* workThread = nullptr;
    std::future<std::string> answer = U::Ahead([&] {
        workThread = QThread::currentThread();
        return std::string("listo");
    });
    // get() blocks the calling thread, so the answer has to arrive without the interface thread
    // handling events meanwhile.
    EXPECT_EQ(answer.get(), "listo");
    EXPECT_NE(workThread, QCoreApplication::instance()->thread());

    // The exception is kept in the future and rethrown by get() with its own type, so the caller
    // can catch it as if the work had run in place.
    std::future<int> failing = U::Ahead([]() -> int { throw std::runtime_error("sin datos"); });
    try {
        failing.get();
        ADD_FAILURE() << "the work's error reaches the one who waits";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sin datos");
    }
}

TEST_F(RunnerTest, ResultsComeBackInTheOrderTheWorksFinished) {
    // Started 0, 1, 2, but work i may only finish once the result of work
    // i + 1 has come back: a runner that answered in start order would
    // never deliver anything.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The three works wait for one another and must be running at the same time. With two threads,
    // works 0 and 1 would occupy both and work 2, the one allowed to finish first, would never
    // start.
    pool->setMaxThreadCount(std::max(3, pool->maxThreadCount()));
    // Names the work allowed to finish. It starts at 2, and each delivered result k stores k - 1,
    // which releases the next one down. It is atomic because workers read it while the callback
    // writes it; order is touched only by callbacks and the waiting test.
    std::atomic<int> mayFinish{2};
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        U::Run(
            [&mayFinish, i] {
                while (mayFinish.load() != i) QThread::yieldCurrentThread();
                return i;
            },
            [&](int k) {
                order.push_back(k);
                mayFinish.store(k - 1);
            });
    }
    ASSERT_TRUE(testing::WaitUntil([&] { return order.size() == 3u; })) << order.size();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

TEST_F(RunnerTest, AnErrorWithAFailCallbackIsLoggedAndHandedToIt) {
    // With the toast hook in place, an empty toasts_ later shows that the fail callback took over,
    // not that there was nowhere to show a toast.
    WithMainWindow();
    std::optional<RunError> failed;
    bool doneCalled = false;
    U::Run([]() -> int { throw TimeoutException("la red no contestó"); }, [&](int) { doneCalled = true; },
           [&](const RunError& e) { failed = e; });
    ASSERT_TRUE(testing::WaitUntil([&] { return failed.has_value(); }));
    EXPECT_FALSE(doneCalled);
    EXPECT_EQ(failed->message, "la red no contestó");
    EXPECT_EQ(failed->typeName, "TimeoutException");
    EXPECT_TRUE(failed->exception);
    EXPECT_TRUE(toasts_.empty()) << "the callback replaces the toast";
    EXPECT_TRUE(boxes_.empty());
    const std::string log = LogTail(logStart_);
    EXPECT_NE(log.find("] Error en tarea: la red no contestó\n"), std::string::npos) << log;
}

TEST_F(RunnerTest, WithoutAFailCallbackTheMainWindowShowsABadToast) {
    WithMainWindow();
    U::Run([]() -> int { throw std::runtime_error("disco lleno"); }, [](int) {});
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 1u; })) << toasts_.size();
    EXPECT_EQ(toasts_[0].first, "No se pudo completar: disco lleno");
    EXPECT_EQ(toasts_[0].second, "bad");
    EXPECT_TRUE(boxes_.empty());
    const std::string log = LogTail(logStart_);
    // A single newline means the error was logged once and on one line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("Error en tarea: disco lleno"), std::string::npos);
}

TEST_F(RunnerTest, BeforeTheMainWindowExistsTheErrorBoxIsShown) {
    // An int is not a std::exception and carries no message, so the runner must still catch it and
    // fall back to a generic text. WithMainWindow is not called, which sends the error to the box.
    U::Run([] { throw 17; }, [] {});
    ASSERT_TRUE(testing::WaitUntil([&] { return boxes_.size() == 1u; })) << boxes_.size();
    EXPECT_EQ(boxes_[0].first, "KORVANE Zorariviv");
    EXPECT_EQ(boxes_[0].second, "KORVANE encontró un error al iniciar.\n\nError desconocido.");
    EXPECT_TRUE(toasts_.empty());
}

TEST_F(RunnerTest, PostFromAnotherThreadRunsOnTheInterfaceThread) {
    QThread* ranOn = nullptr;
    std::thread worker([&] { U::Post([&] { ranOn = QThread::currentThread(); }); });
    // The join blocks the interface thread, so Post must only queue the call and return; the
    // queued call runs later, during WaitUntil.
    worker.join();
    ASSERT_TRUE(testing::WaitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace kz::ui
