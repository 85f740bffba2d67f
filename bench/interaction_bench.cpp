// One-frame interactions on the real main window against the simulated mouse, each next to the
// same action on bare Qt widgets of the same size, in one run of one process (same allocator,
// same platform plugin, same style):
//   PageSwitchFirst  a click on a page tab of a window that has never shown that page (a fresh
//                    window per measured click, built untimed); next to a fresh QTabWidget of
//                    four pages of 40 widgets each. Tab 1's page is the one a window opens
//                    with, so only tabs 2 to 4 have a first time.
//   PageSwitchFirstAfterIdle  the same on a fresh window that has stood for half a second first,
//                    the time in which the window does the work it leaves for idle time (such as
//                    building pages); the peer is the same fresh QTabWidget. built_before counts
//                    the iterations in which the page had been built before the click
//   PageSwitchAgain  a click on a page tab after every page has been shown, coming from another
//                    page (the switch away is untimed); next to the same QTabWidget
//   FunctionMenu     a click on the first key button of the button page until its function menu
//                    has painted, then Right on the first item with a submenu (reached with Down,
//                    untimed) until the submenu has painted; the time is the sum of both, and
//                    open_ms and submenu_ms hold the parts. Next to a QPushButton whose click
//                    pops up a QMenu with the same items, opened the same way
//   ColourDialog     a click on the first DPI stage's colour swatch until the colour chooser it
//                    runs modally has painted; the chooser is then cancelled from inside its loop,
//                    untimed. Next to a QPushButton that runs a QColorDialog the same way
//   SliderDrag       one mouse move of 4 pixels while a DPI slider's thumb is held (the press is
//                    untimed); next to a QSlider of the same size, held by its handle
//   ProfileSwitch    a click on a profile slot (no peer)
//   ApplyStall       the longest the user-interface thread went without handling a 2 ms precise
//                    timer during an Apply (as bench_apply_window measures it; no peer)
//
// What is timed. The input is delivered as the window system hands it to the widget under the
// pointer or with the keyboard focus: a QMouseEvent or QKeyEvent through
// QCoreApplication::sendEvent, so that application event filters see it as they see real input;
// a click is its press and its release, and both are timed. The clock starts before the first
// event. Then the event loop turns (one turn is one pass of a zero-time timer) until the window
// that shows the result has had a paint event since the clock started and two turns in a row
// have brought no paint event to any window; the clock stops at the first turn after the last
// paint. So the time holds the handling of the input, whatever it left to the event loop (posted
// events, zero-time timers, the expose of a new popup or dialog) and the painting of the frame:
// Qt paints the dirty region of each window into its backing store and flushes it (under the
// offscreen platform the flush is a copy into an image; a real screen adds the compositor). A
// modal dialog runs its own loop: the turns run there too, and end the dialog once its frame is
// done. Whatever puts a window into the state a case starts from is done untimed and followed
// by the same settling. Every case on the main window but PageSwitchFirst starts on a window that
// has stood for half a second after its first frame.
//
// At the end a table gives every interaction's mean and worst time, its ratio to the bare Qt
// peer and whether it keeps its target: a page switch the first time 16 ms, again 4 ms, the
// function menu with its submenu 16 ms, the longest stall during an Apply 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "abi/menu_ex.h"
#include "config/options.h"
#include "gui/app/startup.h"
#include "gui/dialogs/menu_library.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/button_page.h"
#include "gui/pages/macro_page.h"
#include "gui/pages/support_page.h"
#include "gui/windows/main_window.h"
#include "window_bench_setup.h"

namespace velmar {
namespace {

constexpr qint64 kFrameTimeoutNs = 3'000'000'000;
constexpr QSize kWindowSize(960, 700);    // the main window's background
const QRect kPageRect(38, 92, 912, 500);  // where the main window's pages stand
constexpr int kPeerWidgetsPerPage = 40;
constexpr int kSliderStep = 4;  // pixels of one drag step

// ---- input and frames ----

// Counts the paint events of every window (a top-level widget and its children) since Reset.
class PaintWatch : public QObject {
  public:
    PaintWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    void Reset() {
        total_ = 0;
        byWindow_.clear();
    }
    uint64_t Total() const { return total_; }
    int PaintsOf(const QWidget* window) const { return byWindow_.value(window); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++total_;
            ++byWindow_[static_cast<QWidget*>(watched)->window()];
        }
        return false;
    }

  private:
    uint64_t total_ = 0;
    QHash<const QWidget*, int> byWindow_;
};

PaintWatch* g_paints = nullptr;

// Milliseconds from the start of input() to the end of the frame it causes in the window that
// target() names (asked at every turn; it may give null until that window exists), as the file's
// header describes; -1 when no such frame came within the time-out. whenDone runs once the frame
// is done (or given up), from the loop that runs then: where a modal dialog is ended.
double TimeToFrame(const std::function<void()>& input, const std::function<QWidget*()>& target,
                   const std::function<void()>& whenDone = {}) {
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer turn;
    turn.setInterval(0);
    uint64_t seen = 0;
    qint64 lastPaintNs = -1;
    int quietTurns = 0;
    bool done = false;
    auto finish = [&](bool painted) {
        done = true;
        turn.stop();
        if (!painted) lastPaintNs = -1;
        if (whenDone) whenDone();
        loop.quit();
    };
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (g_paints->Total() != seen) {
            seen = g_paints->Total();
            lastPaintNs = now;
            quietTurns = 0;
            return;
        }
        const QWidget* window = target();
        if (window && g_paints->PaintsOf(window) > 0) {
            if (++quietTurns >= 2) finish(true);
        } else if (now > kFrameTimeoutNs) {
            finish(false);
        }
    });
    g_paints->Reset();
    clock.start();
    turn.start();
    input();
    if (!done) loop.exec();
    return lastPaintNs < 0 ? -1 : double(lastPaintNs) / 1e6;
}

// Turns the event loop, untimed, until it has painted nothing for a few turns in a row, with
// the objects left for deletion deleted.
void Settle() {
    QElapsedTimer clock;
    clock.start();
    uint64_t seen = g_paints->Total();
    for (int quiet = 0; quiet < 3 && clock.elapsed() < 3000;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (g_paints->Total() != seen) {
            seen = g_paints->Total();
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& local, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void Press(QWidget* widget, const QPoint& local) {
    SendMouse(widget, QEvent::MouseButtonPress, local, Qt::LeftButton);
}

void Release(QWidget* widget, const QPoint& local) {
    SendMouse(widget, QEvent::MouseButtonRelease, local, Qt::NoButton);
}

void Click(QWidget* widget, const QPoint& local) {
    Press(widget, local);
    Release(widget, local);
}

void Click(QWidget* widget) {
    Click(widget, widget->rect().center());
}

void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// The times of a benchmark's iterations, for its counters.
class Times {
  public:
    void Add(double ms) {
        sum_ += ms;
        max_ = std::max(max_, ms);
        ++n_;
    }
    void Report(benchmark::State& state, const char* prefix = "") const {
        if (n_ == 0) return;
        state.counters[std::string(prefix) + "mean_ms"] = sum_ / n_;
        state.counters[std::string(prefix) + "max_ms"] = max_;
    }

  private:
    double sum_ = 0, max_ = 0;
    int n_ = 0;
};

// Records one iteration; false (and the benchmark stopped with an error) when no frame came.
bool Record(benchmark::State& state, Times& times, double ms, const char* what) {
    if (ms < 0) {
        state.SkipWithError((std::string("no frame: ") + what).c_str());
        return false;
    }
    times.Add(ms);
    state.SetIterationTime(ms / 1000);
    return true;
}

// ---- the main window ----

// The child of window of type Page (the pages have no meta-object of their own, so findChild
// cannot tell them apart).
template <class Page>
Page* FindPage(QWidget* window) {
    for (QObject* child : window->children())
        if (auto* page = dynamic_cast<Page*>(child)) return page;
    return nullptr;
}

// How long a new window stands before a case starts: only until its first frame is painted, or
// also for the moment (kIdleMs) in which it does the work it leaves for idle time, as a window
// does by the time the user acts on it.
enum class Ready { FirstFrame, Idle };
constexpr int kIdleMs = 500;

// The main window for one benchmark; stray messages are cancelled and counted.
class Window {
  public:
    Window(benchmark::State& state, Ready ready) : state_(state) {
        std::string why;
        dlg_ = bench::OpenMainWindow(why);
        if (!dlg_) {
            state.SkipWithError(why.c_str());
            return;
        }
        Settle();
        if (ready == Ready::Idle) {
            QEventLoop idle;
            QTimer::singleShot(kIdleMs, &idle, &QEventLoop::quit);
            idle.exec();
            Settle();
        }
    }
    ~Window() {
        bench::CloseMainWindow(dlg_);
        if (strays_.Closed() > 0) state_.counters["stray_messages"] = strays_.Closed();
    }
    explicit operator bool() const { return dlg_ != nullptr; }
    CVelmarDlg& operator*() { return *dlg_; }
    CVelmarDlg* operator->() { return dlg_.get(); }

    // Shows every page once, ending on tab 1's.
    void ShowEveryPage() {
        for (int tab : {1, 2, 3, 0}) {
            Click(&dlg_->PageTab(tab));
            Settle();
        }
    }

    // The child widgets of the page now shown.
    int PageWidgets() {
        for (QObject* child : dlg_->children()) {
            auto* page = qobject_cast<QWidget*>(child);
            if (page && page->isVisible() && page->geometry() == kPageRect)
                return static_cast<int>(page->findChildren<QWidget*>().size());
        }
        return 0;
    }

  private:
    benchmark::State& state_;
    bench::StrayMessageCloser strays_;
    std::unique_ptr<CVelmarDlg> dlg_;
};

// ---- bare Qt peers ----

// A plain window of the main window's size.
std::unique_ptr<QWidget> PeerWindow() {
    auto window = std::make_unique<QWidget>();
    window->resize(kWindowSize);
    return window;
}

void ShowPeer(QWidget& window) {
    window.show();
    Settle();
}

// A window with a QTabWidget of four pages, each with kPeerWidgetsPerPage widgets of the kinds
// the settings pages have, where the main window has its tabs and pages.
struct PeerTabs {
    std::unique_ptr<QWidget> window = PeerWindow();
    QTabWidget* tabs = new QTabWidget(window.get());

    PeerTabs() {
        tabs->setGeometry(kPageRect.x(), kPageRect.y() - 30, kPageRect.width(),
                          kPageRect.height() + 30);
        for (int p = 0; p < 4; ++p) {
            auto* page = new QWidget;
            auto* grid = new QGridLayout(page);
            for (int i = 0; i < kPeerWidgetsPerPage; ++i) {
                const int row = i / 5, column = i % 5;
                QWidget* w = nullptr;
                switch (column) {
                    case 0:
                        w = new QLabel(QStringLiteral("Setting %1").arg(i));
                        break;
                    case 1: {
                        auto* slider = new QSlider(Qt::Horizontal);
                        slider->setRange(0, 20);
                        w = slider;
                        break;
                    }
                    case 2:
                        w = new QCheckBox(QStringLiteral("Enabled"));
                        break;
                    case 3:
                        w = new QPushButton(QStringLiteral("Left button"));
                        break;
                    default: {
                        auto* combo = new QComboBox;
                        combo->addItems({QStringLiteral("125 Hz"), QStringLiteral("250 Hz"),
                                         QStringLiteral("500 Hz"), QStringLiteral("1000 Hz")});
                        w = combo;
                        break;
                    }
                }
                grid->addWidget(w, row, column);
            }
            tabs->addTab(page, QStringLiteral("Page %1").arg(p + 1));
        }
        ShowPeer(*window);
    }

    void ClickTab(int tab) {
        QTabBar* bar = tabs->tabBar();
        Click(bar, bar->tabRect(tab).center());
    }
};

// ---- page switches ----

// Whether the page of a tab exists as a widget yet (the window may leave pages to be built when
// they are first needed or in idle time).
bool PageBuilt(QWidget* window, int tab) {
    switch (tab) {
        case 0:
            return FindPage<CKeyDlg>(window) != nullptr;
        case 1:
            return FindPage<CAdvDlg>(window) != nullptr;
        case 2:
            return FindPage<CMacroDlg>(window) != nullptr;
        default:
            return FindPage<CSupportDlg>(window) != nullptr;
    }
}

void PageSwitchFirstVelmar(benchmark::State& state, int tab, Ready ready) {
    Times times;
    int widgets = 0, builtBefore = 0;
    for (auto _ : state) {
        Window dlg(state, ready);
        if (!dlg) return;
        builtBefore += PageBuilt(&*dlg, tab) ? 1 : 0;
        const double ms = TimeToFrame([&] { Click(&dlg->PageTab(tab)); }, [&] { return &*dlg; });
        if (!Record(state, times, ms, "page")) return;
        widgets = dlg.PageWidgets();
    }
    times.Report(state);
    state.counters["widgets"] = widgets;
    // In how many of the iterations the page had been built before the click.
    state.counters["built_before"] = builtBefore;
}

void PageSwitchFirstQt(benchmark::State& state, int tab) {
    Times times;
    for (auto _ : state) {
        PeerTabs peer;
        const double ms =
            TimeToFrame([&] { peer.ClickTab(tab); }, [&] { return peer.window.get(); });
        if (!Record(state, times, ms, "page")) return;
    }
    times.Report(state);
    state.counters["widgets"] = kPeerWidgetsPerPage;
}

void PageSwitchAgainVelmar(benchmark::State& state, int tab) {
    Window dlg(state, Ready::Idle);
    if (!dlg) return;
    dlg.ShowEveryPage();
    Times times;
    for (auto _ : state) {
        Click(&dlg->PageTab((tab + 1) % 4));
        Settle();
        const double ms = TimeToFrame([&] { Click(&dlg->PageTab(tab)); }, [&] { return &*dlg; });
        if (!Record(state, times, ms, "page")) return;
    }
    times.Report(state);
    state.counters["widgets"] = dlg.PageWidgets();
}

void PageSwitchAgainQt(benchmark::State& state, int tab) {
    PeerTabs peer;
    for (int t : {1, 2, 3, 0}) {
        peer.ClickTab(t);
        Settle();
    }
    Times times;
    for (auto _ : state) {
        peer.ClickTab((tab + 1) % 4);
        Settle();
        const double ms =
            TimeToFrame([&] { peer.ClickTab(tab); }, [&] { return peer.window.get(); });
        if (!Record(state, times, ms, "page")) return;
    }
    times.Report(state);
    state.counters["widgets"] = kPeerWidgetsPerPage;
}

// ---- the function menu ----

// The function menu's items as the button page fills them, and the top-level position of the
// first item that opens a submenu (-1 when none does).
struct FunctionMenuItems {
    MenuExItem items[kMenuExMaxItems];
    int count = 0;
    int firstWithSubmenu = -1;

    FunctionMenuItems() {
        count = FillFunctionMenu(items, AppOptions.MDSW != 0);
        int top = 0;
        for (int i = 0; i < count && firstWithSubmenu < 0; ++i) {
            if (items[i].parent != kMenuExTopLevel) continue;
            for (int j = 0; j < count; ++j)
                if (items[j].parent == static_cast<uint32_t>(i)) {
                    firstWithSubmenu = top;
                    break;
                }
            ++top;
        }
    }
    static QString Caption(const MenuExItem& item) {
        const char16_t* text = item.caption;
        return QString::fromUtf16(text);
    }
};

void FunctionMenuVelmar(benchmark::State& state) {
    Window dlg(state, Ready::Idle);
    if (!dlg) return;
    if (!MenuLibraryLoaded()) {
        state.SkipWithError("no libMenuEx.so");
        return;
    }
    auto* page = FindPage<CKeyDlg>(&*dlg);
    if (!page || !page->isVisible()) {
        state.SkipWithError("no button page");
        return;
    }
    const FunctionMenuItems menu;
    if (menu.firstWithSubmenu < 0) {
        state.SkipWithError("no submenu in the function menu");
        return;
    }
    CPngBtn* button = &page->KeyButton(0);
    Times open, sub, both;
    for (auto _ : state) {
        const double openMs = TimeToFrame([&] { Click(button); }, [] { return OpenMenuPopup(0); });
        if (openMs < 0) return (void)Record(state, both, openMs, "menu");
        for (int i = 0; i <= menu.firstWithSubmenu; ++i)
            Key(OpenMenuPopup(0), Qt::Key_Down);
        Settle();
        const double subMs = TimeToFrame([&] { Key(OpenMenuPopup(0), Qt::Key_Right); },
                                         [] { return OpenMenuPopup(1); });
        if (subMs < 0) return (void)Record(state, both, subMs, "submenu");
        open.Add(openMs);
        sub.Add(subMs);
        Record(state, both, openMs + subMs, "menu");
        CloseMenu();
        Settle();
    }
    both.Report(state);
    open.Report(state, "open_");
    sub.Report(state, "submenu_");
}

void FunctionMenuQt(benchmark::State& state) {
    const FunctionMenuItems items;
    if (items.firstWithSubmenu < 0) {
        state.SkipWithError("no submenu in the function menu");
        return;
    }
    auto window = PeerWindow();
    QMenu menu(window.get());
    std::vector<QMenu*> byIndex(static_cast<size_t>(items.count), nullptr);
    for (int i = 0; i < items.count; ++i) {
        const MenuExItem& item = items.items[i];
        if (item.parent == kMenuExTopLevel) {
            bool opens = false;
            for (int j = 0; j < items.count; ++j)
                opens = opens || items.items[j].parent == static_cast<uint32_t>(i);
            if (opens)
                byIndex[static_cast<size_t>(i)] = menu.addMenu(FunctionMenuItems::Caption(item));
            else
                menu.addAction(FunctionMenuItems::Caption(item));
        } else if (item.parent < static_cast<uint32_t>(items.count) && byIndex[item.parent]) {
            byIndex[item.parent]->addAction(FunctionMenuItems::Caption(item));
        }
    }
    QAction* subAction = menu.actions().value(items.firstWithSubmenu);
    auto* button = new QPushButton(QStringLiteral("Left button"), window.get());
    button->setGeometry(kPageRect.x() + 60, kPageRect.y() + 60, 150, 30);
    QObject::connect(button, &QPushButton::clicked,
                     [&] { menu.popup(button->mapToGlobal(QPoint(0, button->height()))); });
    ShowPeer(*window);
    Times open, sub, both;
    for (auto _ : state) {
        const double openMs = TimeToFrame([&] { Click(button); }, [&] { return &menu; });
        if (openMs < 0) return (void)Record(state, both, openMs, "menu");
        for (int i = 0; i <= items.firstWithSubmenu; ++i)
            Key(&menu, Qt::Key_Down);
        Settle();
        if (menu.activeAction() != subAction) {
            state.SkipWithError("the submenu's item is not the active one");
            return;
        }
        const double subMs =
            TimeToFrame([&] { Key(&menu, Qt::Key_Right); }, [&] { return subAction->menu(); });
        if (subMs < 0) return (void)Record(state, both, subMs, "submenu");
        open.Add(openMs);
        sub.Add(subMs);
        Record(state, both, openMs + subMs, "menu");
        subAction->menu()->hide();
        menu.hide();
        Settle();
    }
    both.Report(state);
    open.Report(state, "open_");
    sub.Report(state, "submenu_");
}

// ---- the colour chooser ----

// The colour chooser now running modally, or null.
QWidget* OpenChooser() {
    return qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
}

void CancelChooser() {
    if (auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget()))
        chooser->reject();
}

void ColourDialogVelmar(benchmark::State& state) {
    Window dlg(state, Ready::Idle);
    if (!dlg) return;
    Click(&dlg->PageTab(1));
    Settle();
    auto* page = FindPage<CAdvDlg>(&*dlg);
    if (!page || !page->isVisible() || !page->Swatch(0).isVisible()) {
        state.SkipWithError("no colour swatch");
        return;
    }
    Times times;
    for (auto _ : state) {
        const double ms = TimeToFrame([&] { Click(&page->Swatch(0)); }, OpenChooser, CancelChooser);
        if (!Record(state, times, ms, "colour chooser")) return;
        Settle();
    }
    times.Report(state);
}

void ColourDialogQt(benchmark::State& state) {
    auto window = PeerWindow();
    auto* button = new QPushButton(window.get());
    button->setGeometry(kPageRect.x() + 77, kPageRect.y() + 78, 18, 18);
    QObject::connect(button, &QPushButton::clicked, [&] {
        QColorDialog chooser(QColor(255, 0, 0), button->window());
        chooser.exec();
    });
    ShowPeer(*window);
    Times times;
    for (auto _ : state) {
        const double ms = TimeToFrame([&] { Click(button); }, OpenChooser, CancelChooser);
        if (!Record(state, times, ms, "colour chooser")) return;
        Settle();
    }
    times.Report(state);
}

// ---- a slider drag step ----

// The held thumb moves by one step at a time, alternately toward the middle of the track and
// back, so that it never stops at an end.
void SliderDragVelmar(benchmark::State& state) {
    Window dlg(state, Ready::Idle);
    if (!dlg) return;
    Click(&dlg->PageTab(1));
    Settle();
    auto* page = FindPage<CAdvDlg>(&*dlg);
    if (!page || !page->Slider(0).isVisible()) {
        state.SkipWithError("no DPI slider");
        return;
    }
    QWidget* thumb = &page->Slider(0).Thumb1();
    const QPoint held = thumb->rect().center();
    const int room = page->Slider(0).width() - thumb->width();
    int direction = thumb->x() < room / 2 ? 1 : -1;
    Press(thumb, held);
    Settle();
    Times times;
    for (auto _ : state) {
        // The thumb follows the pointer, so the pointer stays at the held point after a step.
        const QPoint to = held + QPoint(direction * kSliderStep, 0);
        const double ms =
            TimeToFrame([&] { SendMouse(thumb, QEvent::MouseMove, to, Qt::LeftButton); },
                        [&] { return &*dlg; });
        if (!Record(state, times, ms, "slider")) return;
        direction = -direction;
        Settle();
    }
    Release(thumb, held);
    Settle();
    times.Report(state);
}

// QSlider keeps initStyleOption to itself; the handle's rectangle needs it.
class PeerSlider : public QSlider {
  public:
    using QSlider::QSlider;
    QRect Handle() {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

void SliderDragQt(benchmark::State& state) {
    auto window = PeerWindow();
    auto* slider = new PeerSlider(Qt::Horizontal, window.get());
    slider->setGeometry(kPageRect.x() + 110, kPageRect.y() + 69, 344, 36);
    slider->setRange(0, 1000);
    slider->setValue(300);
    ShowPeer(*window);
    const QPoint held = slider->Handle().center();
    Press(slider, held);
    Settle();
    bool away = false;  // the pointer is one step right of where it was pressed
    Times times;
    for (auto _ : state) {
        away = !away;
        const QPoint to = held + QPoint(away ? kSliderStep : 0, 0);
        const double ms =
            TimeToFrame([&] { SendMouse(slider, QEvent::MouseMove, to, Qt::LeftButton); },
                        [&] { return window.get(); });
        if (!Record(state, times, ms, "slider")) return;
        Settle();
    }
    Release(slider, held);
    Settle();
    times.Report(state);
}

// ---- a profile switch and an apply ----

void ProfileSwitchVelmar(benchmark::State& state) {
    Window dlg(state, Ready::Idle);
    if (!dlg) return;
    int slot = std::max(0, dlg->CurrentProfileIndex());
    Times times;
    for (auto _ : state) {
        slot = (slot + 1) % 5;
        const double ms =
            TimeToFrame([&] { Click(&dlg->ProfileButton(slot)); }, [&] { return &*dlg; });
        if (!Record(state, times, ms, "profile")) return;
        if (dlg->CurrentProfileIndex() != slot) {
            state.SkipWithError("the profile did not change");
            return;
        }
        Settle();
    }
    times.Report(state);
}

void ApplyStallVelmar(benchmark::State& state) {
    Window dlg(state, Ready::Idle);
    if (!dlg) return;
    double stallMax = 0, stallCpu = 0, stallFirst = -1, total = 0;
    for (auto _ : state) {
        const bench::ApplyTimes times = bench::TimeApply(*dlg);
        if (stallFirst < 0) stallFirst = times.stallMaxMs;
        if (times.stallMaxMs > stallMax) stallCpu = times.stallCpuMs;
        stallMax = std::max(stallMax, times.stallMaxMs);
        total += times.totalMs;
        state.SetIterationTime(times.totalMs / 1000);
        Settle();
    }
    state.counters["ui_stall_max_ms"] = stallMax;
    state.counters["ui_stall_first_ms"] = stallFirst;
    state.counters["ui_stall_cpu_ms"] = stallCpu;
    state.counters["apply_ms"] = total / double(state.iterations());
}

// ---- registration and the summary ----

constexpr const char* kOurs = "velmar";
constexpr const char* kPeer = "qt";

void RegisterAll() {
    auto reg = [](const std::string& name, int iterations, auto&& fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (int tab = 1; tab < 4; ++tab) {
        const std::string name = "PageSwitchFirst/tab" + std::to_string(tab + 1) + "/";
        reg(name + kOurs, 5,
            [tab](benchmark::State& s) { PageSwitchFirstVelmar(s, tab, Ready::FirstFrame); });
        reg(name + kPeer, 5, [tab](benchmark::State& s) { PageSwitchFirstQt(s, tab); });
    }
    for (int tab = 1; tab < 4; ++tab) {
        const std::string name = "PageSwitchFirstAfterIdle/tab" + std::to_string(tab + 1) + "/";
        reg(name + kOurs, 5,
            [tab](benchmark::State& s) { PageSwitchFirstVelmar(s, tab, Ready::Idle); });
        reg(name + kPeer, 5, [tab](benchmark::State& s) { PageSwitchFirstQt(s, tab); });
    }
    for (int tab = 0; tab < 4; ++tab) {
        const std::string name = "PageSwitchAgain/tab" + std::to_string(tab + 1) + "/";
        reg(name + kOurs, 20, [tab](benchmark::State& s) { PageSwitchAgainVelmar(s, tab); });
        reg(name + kPeer, 20, [tab](benchmark::State& s) { PageSwitchAgainQt(s, tab); });
    }
    reg(std::string("FunctionMenu/open+submenu/") + kOurs, 20, FunctionMenuVelmar);
    reg(std::string("FunctionMenu/open+submenu/") + kPeer, 20, FunctionMenuQt);
    reg(std::string("ColourDialog/open/") + kOurs, 10, ColourDialogVelmar);
    reg(std::string("ColourDialog/open/") + kPeer, 10, ColourDialogQt);
    reg(std::string("SliderDrag/step/") + kOurs, 30, SliderDragVelmar);
    reg(std::string("SliderDrag/step/") + kPeer, 30, SliderDragQt);
    reg(std::string("ProfileSwitch/slot/") + kOurs, 20, ProfileSwitchVelmar);
    reg(std::string("ApplyStall/longest/") + kOurs, 3, ApplyStallVelmar);
}

// The console output, then a table of each interaction's mean and worst time next to the bare
// Qt peer's, with the target where the interaction has one.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
            const std::string name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            auto counter = [&](const char* key) {
                auto it = run.counters.find(key);
                return it == run.counters.end() ? -1.0 : it->second.value;
            };
            Figure f;
            if (counter("ui_stall_max_ms") >= 0) {
                f.mean = f.max = counter("ui_stall_max_ms");
                f.busy = counter("ui_stall_cpu_ms");
            } else {
                f.mean = counter("mean_ms");
                f.max = counter("max_ms");
            }
            if (f.mean >= 0) figures_[name.substr(0, slash)][name.substr(slash + 1)] = f;
            order_.push_back(name.substr(0, slash));
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (figures_.empty()) return;
        std::printf(
            "\nInput to painted frame in ms: mean (worst) of the iterations; for ApplyStall the "
            "longest stall.\n%-30s %17s %17s %8s %8s\n",
            "interaction", kOurs, kPeer, "ratio", "target");
        std::vector<std::string> seen;
        for (const std::string& interaction : order_) {
            if (std::find(seen.begin(), seen.end(), interaction) != seen.end()) continue;
            seen.push_back(interaction);
            const auto& who = figures_[interaction];
            auto ours = who.find(kOurs), peer = who.find(kPeer);
            std::printf("%-30s", interaction.c_str());
            PrintFigure(who, kOurs);
            PrintFigure(who, kPeer);
            if (ours != who.end() && peer != who.end() && peer->second.mean > 0)
                std::printf(" %7.2fx", ours->second.mean / peer->second.mean);
            else
                std::printf(" %8s", "-");
            const double target = TargetMs(interaction);
            if (target > 0 && ours != who.end()) {
                std::printf(" %6.0f  %s", target,
                            ours->second.mean > target  ? "OVER"
                            : ours->second.max > target ? "ok (worst over)"
                                                        : "ok");
            }
            // A stall far longer than the work in it was the machine's doing (a busy processor).
            if (ours != who.end() && ours->second.busy >= 0)
                std::printf("  (UI thread busy %.1f ms of it)", ours->second.busy);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

  private:
    struct Figure {
        double mean = -1, max = -1;
        double busy = -1;  // of a stall, the processor time the UI thread used in it
    };

    static void PrintFigure(const std::map<std::string, Figure>& who, const char* name) {
        auto it = who.find(name);
        if (it == who.end()) {
            std::printf(" %17s", "-");
            return;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.2f (%.2f)", it->second.mean, it->second.max);
        std::printf(" %17s", text);
    }

    // The frame targets: one frame (16 ms) for the first page switch, the menu with its submenu
    // and the longest stall during an Apply; a quarter of one for a page switch after that.
    static double TargetMs(const std::string& interaction) {
        const std::string kind = interaction.substr(0, interaction.find('/'));
        if (kind == "PageSwitchFirst" || kind == "PageSwitchFirstAfterIdle" ||
            kind == "FunctionMenu" || kind == "ApplyStall")
            return 16;
        if (kind == "PageSwitchAgain") return 4;
        return 0;
    }

    std::map<std::string, std::map<std::string, Figure>> figures_;
    std::vector<std::string> order_;
};

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
    velmar::bench::PreferOffscreenPlatform();
    QApplication app(argc, argv);
    velmar::SetUpApplication();
    velmar::bench::WindowEnvironment environment;
    if (!environment.Error().empty()) {
        std::fprintf(stderr, "bench_interaction: %s\n", environment.Error().c_str());
        return 1;
    }
    velmar::PaintWatch paints;
    velmar::g_paints = &paints;
    velmar::RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    velmar::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    velmar::g_paints = nullptr;
    return 0;
}
